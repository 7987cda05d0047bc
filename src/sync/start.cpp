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
  std::string display_name;
  std::function<tl::expected<SecretBytes, SecretRefusal>(std::string_view name)> retrieve_secret;
  std::function<std::unique_ptr<SyncTransport>(DeviceKeyPair keys, std::string device_name)> make_transport;
  Receiver<SyncCommand> commands;
  Sender<SyncUpdate> updates;
  std::filesystem::path store_path;
  WorkerOptions options;
};

SyncResult<DeviceKeyPair> device_keys(const WorkerStart& start) {
  auto secret = start.retrieve_secret(start.display_name);
  if (!secret.has_value()) {
    log::warn(LOG_TARGET, "the desktop secret broker gave no device secret", {{"error", secret.error().cause}});
    return sync_fail(SyncError::unavailable(
        std::string(secret.error().broker_answered ? KEYRING_REFUSED_TEXT : SECRET_BROKER_UNAVAILABLE_TEXT)));
  }
  auto material = derive_device_key_material(secret->view());
  secret->wipe();
  if (!material.has_value()) return sync_fail(std::move(material).error());
  return derive_device_keypair(material->view());
}

// The body of the worker's thread: the device key first, however long the broker takes, then the worker itself.
// Without a key the worker closes its command queue, so that every command from then on answers false, and
// says why in its one status.
void run_worker(WorkerStart& start) {
  auto keys = device_keys(start);
  if (!keys.has_value()) {
    start.commands = Receiver<SyncCommand>();
    const SyncError& error = keys.error();
    // The broker's refusal is said in the screen's own words, not as an error display.
    std::string message = error.kind() == SyncError::Kind::Unavailable ? error.text() : error.display();
    (void)start.updates.try_send(
        update::Status{SyncStatusEvent{std::move(message), {}, std::nullopt, SyncPhase::Unavailable}});
    return;
  }
  std::string key_text = keys->public_key_text();
  std::unique_ptr<SyncTransport> transport = start.make_transport(std::move(*keys), start.display_name);
  device_sync_worker(std::move(start.commands), std::move(start.updates), std::move(start.store_path),
                     std::move(key_text), std::move(transport), std::move(start.options));
}

}  // namespace

DeviceSyncStart desktop_device_sync_start() {
  DeviceSyncStart start;
  start.retrieve_secret = [](std::string_view name) -> tl::expected<SecretBytes, SecretRefusal> {
    using Kind = vesk_portal_xdg::PortalError::Kind;
    auto secret = vesk_portal_xdg::Secret::retrieve(name);
    if (!secret.has_value()) {
      const Kind kind = secret.error().kind();
      return tl::unexpected(SecretRefusal{kind != Kind::NoBus && kind != Kind::NoBroker, secret.error().display()});
    }
    return std::move(*secret);
  };
  return start;
}

DeviceSyncHandle start_device_sync_with(std::string_view display_name, DeviceSyncStart start) {
  auto state_directory = private_state_directory(start.environment);
  if (!state_directory.has_value()) {
    return unavailable_device_sync(SyncError::peer_store("no private state directory is available").display());
  }
  auto [command_sender, command_receiver] = make_channel<SyncCommand>(SYNC_COMMAND_CAPACITY);
  auto [update_sender, update_receiver] = make_channel<SyncUpdate>(SYNC_UPDATE_CAPACITY);
  auto worker = std::make_shared<WorkerStart>(WorkerStart{std::string(display_name), std::move(start.retrieve_secret),
                                                          std::move(start.make_transport), std::move(command_receiver),
                                                          std::move(update_sender), peer_store_path(*state_directory),
                                                          std::move(start.worker)});
  auto spawned = start.spawn(std::string(SYNC_THREAD_NAME), [worker] { run_worker(*worker); });
  if (!spawned.has_value()) return unavailable_device_sync(std::string(WORKER_START_FAILED_TEXT));
  return DeviceSyncHandle(std::move(command_sender), std::move(update_receiver),
                          SyncStatusEvent{std::string(KEYRING_WAIT_TEXT), {}, std::nullopt, SyncPhase::Ready},
                          std::move(*spawned));
}

}  // namespace zuno::sync
