#pragma once
// zuno::sync::UnavailableTransport: the transport used while this build cannot reach devices. It keeps routes
// like a real transport (so stored approvals survive and the worker serves approve and revoke as usual) but
// refuses every connection with Unavailable "this build cannot connect to devices yet".
//
// Owned and used by the worker thread only.

#include <map>
#include <string>

#include "src/sync/transport.h"

namespace zuno::sync {

inline constexpr std::string_view DEVICE_CONNECTIONS_UNAVAILABLE = "this build cannot connect to devices yet";

class UnavailableTransport final : public SyncTransport {
 public:
  std::string name() const override;
  bool is_available() const override { return false; }
  SyncResult<std::string> accept_invite(std::string_view invite) override;
  SyncResult<void> push_subscriptions(std::string_view peer_id, const SyncSnapshot& snapshot) override;
  SyncResult<SyncSnapshot> pull(std::string_view peer_id) override;
  SyncResult<void> register_peer(const PeerDescriptor& descriptor) override;
  void forget_peer(std::string_view peer_id) override;
  std::optional<PeerDescriptor> peer_route(std::string_view peer_id) const override;

 private:
  std::map<std::string, PeerDescriptor, std::less<>> m_routes;
};

}  // namespace zuno::sync
