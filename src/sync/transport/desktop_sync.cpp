#include "src/sync/transport.h"
#include "src/sync/transport/grayjay_transport.h"

namespace zuno::sync {

std::unique_ptr<SyncTransport> make_sync_transport(DeviceKeyPair keys, std::string device_name,
                                                   TransportTimeouts timeouts) {
  transport::GrayjayTimeouts limits;
  limits.connect = std::chrono::seconds(timeouts.connect_seconds);
  limits.io = std::chrono::seconds(timeouts.io_seconds);
  limits.authorization = std::chrono::seconds(timeouts.authorization_seconds);
  return std::make_unique<transport::GrayjayTransport>(std::move(keys), std::move(device_name), limits);
}

}  // namespace zuno::sync
