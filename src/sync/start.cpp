#include "src/sync/start.h"

#include "lib/base/log.h"
#include "lib/base/thread.h"
#include "platform/vesk_portal_xdg/secret.h"
#include "src/sync/device_key.h"

namespace zuno::sync {

namespace {

constexpr std::string_view LOG_TARGET = "zuno::sync";

// What the worker thread owns; shared only so that the thread body can be a copyable function.
struct WorkerStart {
  Receiver<SyncCommand> commands;
  Sender<SyncUpdate> updates;
  std::filesystem::path store_path;
  std::string key_text;
  std::unique_ptr<SyncTransport> transport;
  WorkerOptions options;
};

SyncResult<DeviceKeyPair> device_keys(std::string_view display_name, const DeviceSyncStart& start) {
  auto secret = start.retrieve_secret(display_name);
  if (!secret.has_value()) {
    log::warn(LOG_TARGET, "the desktop secret broker gave no device secret", {{"error", secret.error()}});
    return sync_fail(SyncError::unavailable(std::string(SECRET_BROKER_UNAVAILABLE_TEXT)));
  }
  auto material = derive_device_key_material(secret->view());
  secret->wipe();
  if (!material.has_value()) return sync_fail(std::move(material).error());
  return derive_device_keypair(material->view());
}

}  // namespace

DeviceSyncStart desktop_device_sync_start() {
  DeviceSyncStart start;
  start.retrieve_secret = [](std::string_view name) -> tl::expected<SecretBytes, std::string> {
    auto secret = vesk_portal_xdg::Secret::retrieve(name);
    if (!secret.has_value()) return tl::unexpected(secret.error().display());
    return std::move(*secret);
  };
  return start;
}

DeviceSyncHandle start_device_sync_with(std::string_view display_name, DeviceSyncStart start) {
  auto keys = device_keys(display_name, start);
  if (!keys.has_value()) {
    const SyncError& error = keys.error();
    // The broker's refusal is said in the screen's own words, not as an error display.
    return unavailable_device_sync(error.kind() == SyncError::Kind::Unavailable ? error.text() : error.display());
  }
  std::string key_text = keys->public_key_text();
  std::unique_ptr<SyncTransport> transport = start.make_transport(std::move(*keys), std::string(display_name));
  auto state_directory = private_state_directory(start.environment);
  if (!state_directory.has_value()) {
    return unavailable_device_sync(SyncError::peer_store("no private state directory is available").display());
  }
  auto [command_sender, command_receiver] = make_channel<SyncCommand>(SYNC_COMMAND_CAPACITY);
  auto [update_sender, update_receiver] = make_channel<SyncUpdate>(SYNC_UPDATE_CAPACITY);
  auto worker = std::make_shared<WorkerStart>(WorkerStart{std::move(command_receiver), std::move(update_sender),
                                                          peer_store_path(*state_directory), std::move(key_text),
                                                          std::move(transport), std::move(start.worker)});
  auto spawned = start.spawn(std::string(SYNC_THREAD_NAME), [worker] {
    device_sync_worker(std::move(worker->commands), std::move(worker->updates), std::move(worker->store_path),
                       std::move(worker->key_text), std::move(worker->transport), std::move(worker->options));
  });
  if (!spawned.has_value()) return unavailable_device_sync(std::string(WORKER_START_FAILED_TEXT));
  return DeviceSyncHandle(std::move(command_sender), std::move(update_receiver),
                          SyncStatusEvent{std::string(LOADING_DEVICES_TEXT), {}, std::nullopt, SyncPhase::Ready},
                          std::move(*spawned));
}

}  // namespace zuno::sync
