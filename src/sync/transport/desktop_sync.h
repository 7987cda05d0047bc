#pragma once
// start_desktop_device_sync: device sync as the desktop application runs it, keys from the desktop's secret
// broker and the Grayjay transport to reach devices. The service itself (src/sync) knows only the transport's
// interface; this is where the two meet.
//
// UI thread.

#include <string_view>

#include "src/sync/service.h"
#include "src/sync/start.h"

namespace zuno::sync::transport {

// `start` building the Grayjay transport, with its default time-outs, for the worker.
DeviceSyncStart with_grayjay_transport(DeviceSyncStart start);

// Finds the peer store and starts the worker, which obtains the device key from the desktop secret broker, builds
// the Grayjay transport and serves the handle. Returns at once, whatever the broker does. Never fails: a failure
// gives a placeholder, or a worker's status, whose message says what went wrong.
DeviceSyncHandle start_desktop_device_sync(std::string_view display_name);

}  // namespace zuno::sync::transport
