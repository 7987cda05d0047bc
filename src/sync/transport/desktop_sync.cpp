/*
 * Wires the Grayjay transport into a desktop start. with_grayjay_transport replaces only
 * make_transport and keeps the given start's broker, environment and spawner, and
 * start_desktop_device_sync passes the result to start_device_sync_with.
 */
#include "src/sync/transport/desktop_sync.h"

#include <memory>
#include <string>
#include <utility>

#include "src/sync/transport/grayjay_transport.h"

namespace zuno::sync::transport {

DeviceSyncStart with_grayjay_transport(DeviceSyncStart start) {
  start.make_transport = [](DeviceKeyPair keys, std::string device_name) -> std::unique_ptr<SyncTransport> {
    return std::make_unique<GrayjayTransport>(std::move(keys), std::move(device_name), GrayjayTimeouts{});
  };
  return start;
}

DeviceSyncHandle start_desktop_device_sync(std::string_view display_name) {
  return start_device_sync_with(display_name, with_grayjay_transport(desktop_device_sync_start()));
}

}  // namespace zuno::sync::transport
