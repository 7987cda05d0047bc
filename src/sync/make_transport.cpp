#include "src/sync/transport.h"
#include "src/sync/unavailable_transport.h"

namespace zuno::sync {

// No transport that reaches devices is built in yet: the worker runs over one that keeps routes and refuses
// connections with a clear message.
std::unique_ptr<SyncTransport> make_sync_transport(DeviceKeyPair /*keys*/, std::string /*device_name*/,
                                                   TransportTimeouts /*timeouts*/) {
  return std::make_unique<UnavailableTransport>();
}

}  // namespace zuno::sync
