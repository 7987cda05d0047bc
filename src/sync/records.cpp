/*
 * Implements the helpers declared with the sync records: phase labels, the approved-peer test, the
 * id fingerprint and the clock reading.
 */
#include "src/sync/records.h"

#include <algorithm>
#include <chrono>

#include "lib/base/unicode.h"

namespace zuno::sync {

std::string_view sync_phase_label(SyncPhase phase) {
  switch (phase) {
    case SyncPhase::Unavailable: return "Unavailable";
    case SyncPhase::Ready: return "Ready";
    case SyncPhase::Pairing: return "Pairing…";
    case SyncPhase::Syncing: return "Syncing…";
    case SyncPhase::NeedsAttention: return "Needs attention";
  }
  // Reached only for a value outside the listed enumerators, such as one cast from an unlisted
  // byte.
  return "Unavailable";
}

bool has_active_peer(const std::vector<PeerRecord>& peers) {
  return std::any_of(peers.begin(), peers.end(), [](const PeerRecord& peer) { return peer.is_approved(); });
}

// For a standard base64 id every character is one byte, so this is the first 10 bytes.
std::string peer_fingerprint(const PeerRecord& record) { return std::string(take_chars(record.id, 10)); }

std::int64_t unix_now() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count();
  // Clamped so a clock set before 1970 gives 0 instead of a negative time.
  return seconds < 0 ? 0 : static_cast<std::int64_t>(seconds);
}

}  // namespace zuno::sync
