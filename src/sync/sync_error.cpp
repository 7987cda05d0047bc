/*
 * Maps each SyncError kind to its display text by prefixing the payload. Revoked ignores its
 * payload, and the final return only serves a kind value outside the enumerators.
 */
#include "src/sync/sync_error.h"

namespace zuno::sync {

std::string SyncError::display() const {
  switch (m_kind) {
    case Kind::Unavailable: return "Grayjay sync unavailable: " + m_text;
    case Kind::Pairing: return "pairing failed: " + m_text;
    case Kind::Transport: return "transport error: " + m_text;
    case Kind::DeviceKey: return "device key unavailable: " + m_text;
    case Kind::PeerStore: return "peer store error: " + m_text;
    case Kind::Revoked: return "peer was revoked on this device";
  }
  return m_text;
}

}  // namespace zuno::sync
