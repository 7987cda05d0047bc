/*
 * Implements the UI side of device sync. DeviceSyncHandle owns the command sender, the update
 * receiver, the worker thread, the newest status and the invite buffer, and the free functions
 * reach those members as friends. Commands are offered with try_send and are refused when there is
 * no sender. drain_sync_events takes every waiting update and folds statuses into m_latest_status.
 * Placeholders and the sample state are built from a status alone, so they answer false to every
 * command. Releasing a handle sends Stop, drops the sender, closes the update receiver and then
 * joins the worker, in that order.
 */
#include "src/sync/service.h"

#include <utility>

#include "lib/base/unicode.h"

namespace zuno::sync {

namespace {

constexpr std::string_view OFFLINE_MESSAGE = "Start the live app to initialize device sync.";

}  // namespace

DeviceSyncHandle::DeviceSyncHandle(std::string message)
    : m_latest_status{std::move(message), {}, std::nullopt, SyncPhase::Unavailable},
      m_invite_buffer(std::make_shared<vesk_ui::ExternalBuffer>()) {}

DeviceSyncHandle::DeviceSyncHandle(Sender<SyncCommand> commands, Receiver<SyncUpdate> updates, SyncStatusEvent initial,
                                   WorkerThread worker)
    : m_worker(std::move(worker)),
      m_updates(std::move(updates)),
      m_commands(std::move(commands)),
      m_latest_status(std::move(initial)),
      m_invite_buffer(std::make_shared<vesk_ui::ExternalBuffer>()) {}

DeviceSyncHandle DeviceSyncHandle::without_worker(SyncStatusEvent status) {
  // The message is discarded at once: the phase, peers and key all come from `status`, and
  // m_commands stays empty.
  DeviceSyncHandle handle(std::string{});
  handle.m_latest_status = std::move(status);
  return handle;
}

DeviceSyncHandle::DeviceSyncHandle(DeviceSyncHandle&& other) noexcept
    : m_worker(std::move(other.m_worker)),
      m_updates(std::move(other.m_updates)),
      m_commands(std::move(other.m_commands)),
      m_latest_status(std::move(other.m_latest_status)),
      m_invite_buffer(std::move(other.m_invite_buffer)) {
  // A moved-from optional still holds a (moved-from) sender: clear it so the source never sends Stop.
  other.m_commands.reset();
}

DeviceSyncHandle& DeviceSyncHandle::operator=(DeviceSyncHandle&& other) noexcept {
  if (this != &other) {
    // This stops and joins the worker this handle already owns before it takes over the other's,
    // so assigning onto a live handle can block for as long as that join takes.
    release();
    m_worker = std::move(other.m_worker);
    m_updates = std::move(other.m_updates);
    m_commands = std::move(other.m_commands);
    // As in the move constructor, this clears the source so that its own release sends no Stop.
    other.m_commands.reset();
    m_latest_status = std::move(other.m_latest_status);
    m_invite_buffer = std::move(other.m_invite_buffer);
  }
  return *this;
}

DeviceSyncHandle::~DeviceSyncHandle() { release(); }

void DeviceSyncHandle::release() noexcept {
  if (m_commands.has_value()) {
    (void)m_commands->try_send(command::Stop{});
    m_commands.reset();
  }
  // The update queue is closed before the join, so a worker waiting for room to send an update
  // wakes up and can reach its exit. Joining first could wait on that send.
  m_updates = Receiver<SyncUpdate>();
  (void)m_worker.stop_and_join(SYNC_WORKER_STOP_BOUND);
}

DeviceSyncHandle offline_device_sync() { return DeviceSyncHandle(std::string(OFFLINE_MESSAGE)); }

DeviceSyncHandle unavailable_device_sync(std::string message) { return DeviceSyncHandle(std::move(message)); }

DeviceSyncHandle sample_device_sync_state() {
  // The sample's one timestamp is the current time minus 180 seconds, so it always lies three
  // minutes in the past.
  const std::int64_t now = unix_now();
  PeerRecord phone{"6A:1C:92:7E:4B:80",
                   "Pixel phone",
                   {"izxpyw-iypxjj-znq", {"192.0.2.10"}, DEFAULT_SYNC_PORT},
                   1,
                   false,
                   std::nullopt,
                   now - 180,
                   std::nullopt};
  PeerRecord tablet{"B5:73:0D:11:9A:CE",
                    "Living-room tablet",
                    {"wsjzdc-ilotnyu-qhh", {"192.0.2.11"}, DEFAULT_SYNC_PORT},
                    0,
                    true,
                    std::nullopt,
                    std::nullopt,
                    std::nullopt};
  // The phase is Ready, yet has_worker() is false, so the preview shows a working state while
  // every command answers false.
  return DeviceSyncHandle::without_worker({"Two devices are ready; one awaits your approval.",
                                           {std::move(phone), std::move(tablet)},
                                           std::string("Zt5Kw2Rb8Nq4Lm7Hx3Vc"),
                                           SyncPhase::Ready});
}

bool send_sync_command(DeviceSyncHandle& handle, SyncCommand command) {
  // Placeholders and sample handles end here.
  if (!handle.m_commands.has_value()) return false;
  // sent() is false when 8 commands are already waiting or the worker's receiver is gone. In both
  // cases the command is dropped.
  return handle.m_commands->try_send(std::move(command)).sent();
}

bool queue_pair_device(DeviceSyncHandle& handle, SecretText invite) {
  // The empty check comes before anything is built, so the worker never receives an empty Pair.
  if (invite.empty()) return false;
  return send_sync_command(handle, command::Pair{std::move(invite)});
}

bool queue_approve_device(DeviceSyncHandle& handle, std::string peer_id) {
  return send_sync_command(handle, command::Approve{std::move(peer_id)});
}

bool queue_revoke_device(DeviceSyncHandle& handle, std::string peer_id) {
  return send_sync_command(handle, command::Revoke{std::move(peer_id)});
}

DrainedSyncEvents drain_sync_events(DeviceSyncHandle& handle) {
  DrainedSyncEvents drained;
  while (true) {
    auto received = handle.m_updates.try_recv();
    // The loop ends at the first receive that yields nothing, whether the queue is empty or
    // closed.
    if (!received.received()) break;
    if (auto* status = std::get_if<update::Status>(&*received.value)) {
      // A repeat of the current status is skipped, so a worker posting the same status twice
      // leaves `changed` false.
      if (status->event == handle.m_latest_status) continue;
      handle.m_latest_status = std::move(status->event);
      drained.changed = true;
    } else if (auto* pulled = std::get_if<update::Pulled>(&*received.value)) {
      // Snapshots are appended unmerged, in arrival order, for the caller to apply one by one.
      drained.pulled.push_back(std::move(pulled->snapshot));
    }
  }
  return drained;
}

SecretText take_pending_invite(DeviceSyncHandle& handle) {
  return handle.invite_buffer()->write([](vesk_ui::SecretText& text) {
    // The trimmed copy is made before the wipe. For example, "  abc \n" returns "abc" and leaves
    // the buffer empty.
    SecretText trimmed(trim(text.view()));
    text.wipe();
    return trimmed;
  });
}

void post_sync_status(Sender<SyncUpdate>& updates, SyncPhase phase, std::string message, std::string_view key_text,
                      const std::vector<PeerRecord>& peers) {
  (void)updates.try_send(update::Status{{std::move(message), peers, std::string(key_text), phase}});
}

}  // namespace zuno::sync
