#pragma once
// The records of device sync shared by the service, the worker, the peer store and the transport: paired
// devices (PeerRecord with its PeerDescriptor), the snapshot that travels between the library and devices
// (SyncSnapshot), and the status the worker reports (SyncStatusEvent with its SyncPhase).
//
// Plain values: copied between threads, never shared.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/model/settings.h"

namespace zuno::sync {

// The TCP port Grayjay devices listen on.
inline constexpr std::int32_t DEFAULT_SYNC_PORT = 12315;

// The state of the service, as the settings screen shows it.
enum class SyncPhase : std::uint8_t {
  Unavailable = 0,
  Ready = 1,
  Pairing = 2,
  Syncing = 3,
  NeedsAttention = 4,
};

// "Unavailable", "Ready", "Pairing…", "Syncing…", "Needs attention".
std::string_view sync_phase_label(SyncPhase phase);

// How to reach a device.
struct PeerDescriptor {
  // Standard padded base64 of the device's 32-byte Curve25519 public key.
  std::string public_key;
  // Host names or IP addresses, tried in order.
  std::vector<std::string> addresses;
  std::int32_t port = DEFAULT_SYNC_PORT;

  bool operator==(const PeerDescriptor&) const = default;
};

// One paired device. Times are whole seconds since the Unix epoch.
struct PeerRecord {
  // The device's static public key in standard padded base64, as presented in the handshake; unique.
  std::string id;
  // "Grayjay " and the first 8 characters of the id when first paired.
  std::string name;
  PeerDescriptor descriptor;
  // Time of the approval (for a device still pending: of the pairing).
  std::int64_t approved_at = 0;
  bool pending_approval = false;
  std::optional<std::int64_t> revoked_at;
  // Time of the last successful pull and push.
  std::optional<std::int64_t> last_sync_at;
  // The last failure text, cleared by the next success.
  std::optional<std::string> last_error;

  // Not revoked and not awaiting approval: registered with the transport and synced.
  bool is_approved() const { return !revoked_at.has_value() && !pending_approval; }

  bool operator==(const PeerRecord&) const = default;
};

// True when at least one record is approved.
bool has_active_peer(const std::vector<PeerRecord>& peers);

// The library as exchanged with devices. Outgoing: one link text per subscription, the watch history and a
// copy of the settings. Pulled from devices: channel URLs, video URLs and no settings. Only the subscriptions
// are ever sent to a device.
struct SyncSnapshot {
  std::vector<std::string> subscriptions;
  std::vector<std::string> history;
  std::optional<model::Settings> settings;

  // True when a list is not empty or settings are present.
  bool holds_anything() const { return !subscriptions.empty() || !history.empty() || settings.has_value(); }

  bool operator==(const SyncSnapshot&) const = default;
};

// One status of the service for the user.
struct SyncStatusEvent {
  // One sentence.
  std::string message;
  // Every stored device, in store order.
  std::vector<PeerRecord> peers;
  // The local device's static public key in standard base64; present on every status the worker posts,
  // absent in the placeholders.
  std::optional<std::string> device_key;
  SyncPhase phase = SyncPhase::Unavailable;

  bool operator==(const SyncStatusEvent&) const = default;
};

// The first 10 characters (not bytes) of the record's id, or the whole id when shorter.
std::string peer_fingerprint(const PeerRecord& record);

// Whole seconds since the Unix epoch from the system clock; 0 when the clock is before the epoch.
std::int64_t unix_now();

}  // namespace zuno::sync
