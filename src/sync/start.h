#pragma once
// How start_device_sync_with obtains what it needs, so that each piece can be replaced: the secret broker, the
// environment (for the state directory), the transport, the thread starter and the worker's options.
// The desktop application starts it with transport::start_desktop_device_sync, which adds the Grayjay transport.
//
// UI thread.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "lib/base/result.h"
#include "lib/base/secret.h"
#include "lib/base/thread.h"
#include "src/sync/peer_store.h"
#include "src/sync/service.h"
#include "src/sync/transport.h"
#include "src/sync/unavailable_transport.h"
#include "src/sync/worker.h"

namespace zuno::sync {

// The name of the worker thread (cut to 15 bytes for the operating system).
inline constexpr std::string_view SYNC_THREAD_NAME = "zuno-grayjay-sync";
inline constexpr std::string_view LOADING_DEVICES_TEXT = "Loading approved devices…";
inline constexpr std::string_view WORKER_START_FAILED_TEXT = "Could not start the device-sync worker.";
// The status of a start the desktop secret broker refused; the broker's own error (a bus error name and its
// text) goes to the log.
inline constexpr std::string_view SECRET_BROKER_UNAVAILABLE_TEXT =
    "Encrypted Grayjay sync is available when the desktop secret broker is unlocked.";

struct DeviceSyncStart {
  // The broker's bytes for an application name, or the display text of its error.
  std::function<tl::expected<SecretBytes, std::string>(std::string_view name)> retrieve_secret;
  EnvironmentLookup environment = process_environment;
  // Without a transport of its own the worker keeps routes but reaches no device (UnavailableTransport).
  std::function<std::unique_ptr<SyncTransport>(DeviceKeyPair keys, std::string device_name)> make_transport =
      [](DeviceKeyPair, std::string) { return std::make_unique<UnavailableTransport>(); };
  // Starts the worker's thread; the handle owns it and joins it when it goes.
  std::function<Result<WorkerThread>(std::string name, std::function<void()> body)> spawn = WorkerThread::start;
  WorkerOptions worker;
};

// The desktop's secret broker (vesk_portal_xdg) and the process environment.
DeviceSyncStart desktop_device_sync_start();

DeviceSyncHandle start_device_sync_with(std::string_view display_name, DeviceSyncStart start);

}  // namespace zuno::sync
