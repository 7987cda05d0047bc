#pragma once
// How start_device_sync_with obtains what it needs, so that each piece can be replaced: the secret broker, the
// environment (for the state directory), the transport, the thread starter and the worker's options.
// The desktop application starts it with transport::start_desktop_device_sync, which adds the Grayjay transport.
//
// start_device_sync_with runs on the UI thread and never waits for the secret broker: the device key is asked for
// on the worker's thread, whose handle says KEYRING_WAIT_TEXT until the worker's first status replaces it. The
// broker may hold that call for as long as its prompt is not answered; retrieve_secret and make_transport run on
// the worker's thread.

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
// The status while the worker waits for the device key from the desktop's secret broker (the keyring).
inline constexpr std::string_view KEYRING_WAIT_TEXT = "Waiting for the desktop keyring…";
inline constexpr std::string_view WORKER_START_FAILED_TEXT = "Could not start the device-sync worker.";
// The status of a start without a device key, whose cause (a bus error name and its text) goes to the log: the
// first when no secret broker could be reached, the second when one was reached and did not give the key (it
// refused, its prompt was dismissed, or its collection stayed locked).
inline constexpr std::string_view SECRET_BROKER_UNAVAILABLE_TEXT =
    "Encrypted Grayjay sync is available when the desktop secret broker is unlocked.";
inline constexpr std::string_view KEYRING_REFUSED_TEXT =
    "The desktop keyring refused the device key or its prompt was dismissed.";

// Why the secret broker gave no secret.
struct SecretRefusal {
  // Whether a broker was reached at all.
  bool broker_answered = false;
  // The broker's own error, for the log.
  std::string cause;
};

struct DeviceSyncStart {
  // The broker's bytes for an application name, or why there are none. Called on the worker's thread.
  std::function<tl::expected<SecretBytes, SecretRefusal>(std::string_view name)> retrieve_secret;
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
