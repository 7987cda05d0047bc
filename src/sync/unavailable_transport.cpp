/*
 * Stands in for a device transport: every connection call fails with Unavailable, while peer
 * routes are still kept in a map keyed by the descriptor's public key, so registering, forgetting
 * and looking up approved devices work as they would with a real transport.
 */
#include "src/sync/unavailable_transport.h"

#include "src/sync/invite.h"

namespace zuno::sync {

std::string UnavailableTransport::name() const { return "unavailable (no device transport in this build)"; }

SyncResult<std::string> UnavailableTransport::accept_invite(std::string_view invite) {
  // Decoding first tells the user when the pasted text is not an invite at all.
  auto decoded = decode_invite(invite);
  // A decode failure is passed on unchanged, so only a well-formed invite reaches the Unavailable
  // answer.
  if (!decoded.has_value()) return sync_fail(std::move(decoded).error());
  return sync_fail(SyncError::unavailable(std::string(DEVICE_CONNECTIONS_UNAVAILABLE)));
}

SyncResult<void> UnavailableTransport::push_subscriptions(std::string_view, const SyncSnapshot&) {
  return sync_fail(SyncError::unavailable(std::string(DEVICE_CONNECTIONS_UNAVAILABLE)));
}

SyncResult<SyncSnapshot> UnavailableTransport::pull(std::string_view) {
  return sync_fail(SyncError::unavailable(std::string(DEVICE_CONNECTIONS_UNAVAILABLE)));
}

SyncResult<void> UnavailableTransport::register_peer(const PeerDescriptor& descriptor) {
  if (!check_pairing_metadata(descriptor).has_value()) {
    return sync_fail(SyncError::peer_store("stored peer connection metadata is invalid"));
  }
  // Registering the same key again replaces the stored descriptor.
  m_routes.insert_or_assign(descriptor.public_key, descriptor);
  return {};
}

void UnavailableTransport::forget_peer(std::string_view peer_id) {
  // An unknown id is ignored.
  if (auto it = m_routes.find(peer_id); it != m_routes.end()) m_routes.erase(it);
}

std::optional<PeerDescriptor> UnavailableTransport::peer_route(std::string_view peer_id) const {
  if (auto it = m_routes.find(peer_id); it != m_routes.end()) return it->second;
  return std::nullopt;
}

}  // namespace zuno::sync
