#pragma once
// GrayjayTransport: the SyncTransport that speaks Grayjay's device-sync protocol. Every operation opens a fresh
// TCP connection to the device (it only ever connects out, as the Noise initiator), exchanges protocol
// versions, runs the Noise handshake (IK, with the pairing code carried in a one-way N message when pairing),
// announces this device and waits for the device to authorize the connection, exchanges its records and closes.
// No connection outlives its operation.
//
// Owned and used by the device-sync worker thread only; every call blocks that thread within the time-outs.

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "lib/base/secret.h"
#include "src/sync/device_key.h"
#include "src/sync/transport.h"

namespace zuno::sync::transport {

class PeerConnection;
class Socket;

struct GrayjayTimeouts {
  // Per address.
  std::chrono::milliseconds connect{10'000};
  // Per socket read or write.
  std::chrono::milliseconds io{15'000};
  // Wait for the device's authorization; also how long a pull collects.
  std::chrono::milliseconds authorization{20'000};
};

inline constexpr std::int32_t LOCAL_PROTOCOL_VERSION = 5;
inline constexpr std::int32_t MINIMUM_PEER_PROTOCOL_VERSION = 4;
// Longest device name sent in the authorization; Grayjay refuses longer ones.
inline constexpr std::size_t MAX_DEVICE_NAME_BYTES = 64;

class GrayjayTransport final : public SyncTransport {
 public:
  GrayjayTransport(DeviceKeyPair keys, std::string device_name, GrayjayTimeouts timeouts = {});
  ~GrayjayTransport() override;

  std::string name() const override;
  bool is_available() const override { return true; }
  SyncResult<std::string> accept_invite(std::string_view invite) override;
  SyncResult<void> push_subscriptions(std::string_view peer_id, const SyncSnapshot& snapshot) override;
  SyncResult<SyncSnapshot> pull(std::string_view peer_id) override;
  SyncResult<void> register_peer(const PeerDescriptor& descriptor) override;
  void forget_peer(std::string_view peer_id) override;
  std::optional<PeerDescriptor> peer_route(std::string_view peer_id) const override;

  // An authorised connection to the device at `route`; `pairing_code` is sent when pairing.
  SyncResult<std::unique_ptr<PeerConnection>> connect_peer(const PeerDescriptor& route, const SecretText* pairing_code);

 private:
  SyncResult<std::unique_ptr<PeerConnection>> connect_route(std::string_view peer_id);
  SyncResult<std::unique_ptr<PeerConnection>> open_session(Socket socket, const PeerDescriptor& route,
                                                           const SecretText* pairing_code);
  SyncResult<void> authorize(PeerConnection& connection);
  SyncResult<SyncSnapshot> collect(PeerConnection& connection);

  DeviceKeyPair m_keys;
  std::string m_device_name;
  GrayjayTimeouts m_timeouts;
  // Peer id -> route. Pairing codes are never kept here: they are used during accept_invite only.
  std::map<std::string, PeerDescriptor, std::less<>> m_routes;
};

}  // namespace zuno::sync::transport
