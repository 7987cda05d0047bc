#pragma once
// zuno::sync device-sync service: the application's one handle on device sync (DeviceSyncHandle), the commands
// it sends to the worker thread "zuno-grayjay-sync" and the updates it gets back.
//
// The handle lives on the UI thread, owned by the application object. It holds the sending end of the command
// queue (capacity 8, offered without blocking), the receiving end of the update queue (capacity 64, drained
// without blocking), the worker thread, the newest status and the shared buffer of the pairing-invite field.
// Nothing on the UI thread waits for the worker while it runs: the UI polls with drain_sync_events. Dropping the
// handle stops the worker and joins it: it queues Stop and drops the command sender, so the worker ends at its
// next receive even when Stop did not fit; it closes the update queue, so a worker waiting for room there wakes;
// and it asks the thread to stop, so that a device operation under way gives up within a tenth of a second
// (see src/sync/transport/socket.h), as does a request for the device key that the secret broker holds behind
// an unanswered prompt (vesk_portal_xdg::Secret). The join is bounded by SYNC_WORKER_STOP_BOUND.
//
// post_sync_status is the only function here that runs on the worker thread.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "lib/base/channel.h"
#include "lib/base/secret.h"
#include "lib/base/thread.h"
#include "platform/vesk_ui/widgets/external_buffer.h"
#include "src/sync/records.h"
#include "src/sync/sync_error.h"

namespace zuno::sync {

// Capacity of the command queue.
inline constexpr std::size_t SYNC_COMMAND_CAPACITY = 8;
// Capacity of the update queue. The UI drains it at every poll, so it only fills when the UI stops reading:
// statuses are then dropped (a newer one follows), pulled snapshots wait for room.
inline constexpr std::size_t SYNC_UPDATE_CAPACITY = 64;
// How long stopping the worker may take before it is reported as late (and still waited for).
inline constexpr std::chrono::milliseconds SYNC_WORKER_STOP_BOUND{3000};

// The display name under which the live application starts device sync.
inline constexpr std::string_view DEVICE_SYNC_APP_NAME = "Vesk Zuno";

// Commands from the UI to the worker, in their fixed order.
namespace command {

// Pair with the device a pasted Grayjay invite describes. The invite is a secret, wiped when the command is
// released; its debug form never shows it.
struct Pair {
  SecretText invite;
};
// Approve a paired device that awaits approval.
struct Approve {
  std::string peer_id;
};
// Revoke a device: its key can no longer sync.
struct Revoke {
  std::string peer_id;
};
// Pull from and push to every approved device.
struct SyncNow {
  SyncSnapshot snapshot;
};
// End the worker.
struct Stop {};

}  // namespace command

using SyncCommand = std::variant<command::Pair, command::Approve, command::Revoke, command::SyncNow, command::Stop>;

// Messages from the worker to the UI.
namespace update {

struct Status {
  SyncStatusEvent event;
};
// What all peers sent during one sync, merged.
struct Pulled {
  SyncSnapshot snapshot;
};

}  // namespace update

using SyncUpdate = std::variant<update::Status, update::Pulled>;

// The texts the application shows when a sender answers false.
inline constexpr std::string_view PAIR_REFUSED_TEXT = "Device pairing is busy or unavailable";
inline constexpr std::string_view SYNC_REFUSED_TEXT = "Device sync is busy or unavailable";
inline constexpr std::string_view APPROVE_REFUSED_TEXT = "Could not queue device approval";
inline constexpr std::string_view REVOKE_REFUSED_TEXT = "Could not queue device revocation";

struct DrainedSyncEvents {
  // The latest status was replaced by a different one.
  bool changed = false;
  // The pulled snapshots, in arrival order.
  std::vector<SyncSnapshot> pulled;
};

class DeviceSyncHandle;
DrainedSyncEvents drain_sync_events(DeviceSyncHandle& handle);

class DeviceSyncHandle {
 public:
  // A placeholder without worker: phase Unavailable, that message, no peers, no device key, no command sender.
  explicit DeviceSyncHandle(std::string message);
  // A live handle over the worker's queue ends, owning the worker's thread (none when a test serves the queues
  // itself).
  DeviceSyncHandle(Sender<SyncCommand> commands, Receiver<SyncUpdate> updates, SyncStatusEvent initial,
                   WorkerThread worker = {});
  // A handle without command sender showing a fixed status (the placeholders and the preview's sample state).
  static DeviceSyncHandle without_worker(SyncStatusEvent status);

  DeviceSyncHandle(const DeviceSyncHandle&) = delete;
  DeviceSyncHandle& operator=(const DeviceSyncHandle&) = delete;
  // Moving hands the queue ends over; the moved-from handle sends nothing when dropped.
  DeviceSyncHandle(DeviceSyncHandle&& other) noexcept;
  DeviceSyncHandle& operator=(DeviceSyncHandle&& other) noexcept;
  // Stops the worker and joins it (see the top of this file).
  ~DeviceSyncHandle();

  // The newest status received, or the initial one.
  const SyncStatusEvent& latest_status() const { return m_latest_status; }
  // True when a command sender exists (a live handle, even when its worker has ended since).
  bool has_worker() const { return m_commands.has_value(); }
  // Calls `notifier` on the worker's thread whenever it queues an update (Receiver::set_notifier).
  void set_update_notifier(std::function<void()> notifier) { m_updates.set_notifier(std::move(notifier)); }
  // The buffer the settings screen's invite field edits in place.
  const std::shared_ptr<vesk_ui::ExternalBuffer>& invite_buffer() const { return m_invite_buffer; }

 private:
  friend bool send_sync_command(DeviceSyncHandle& handle, SyncCommand command);
  friend DrainedSyncEvents drain_sync_events(DeviceSyncHandle& handle);

  void release() noexcept;

  WorkerThread m_worker;
  Receiver<SyncUpdate> m_updates;
  std::optional<Sender<SyncCommand>> m_commands;
  SyncStatusEvent m_latest_status;
  std::shared_ptr<vesk_ui::ExternalBuffer> m_invite_buffer;
};

// The placeholder until the live application starts device sync: "Start the live app to initialize device
// sync.".
DeviceSyncHandle offline_device_sync();
// The placeholder with that message.
DeviceSyncHandle unavailable_device_sync(std::string message);
// The demonstration state of the device-sync preview: two devices, one awaiting approval; no worker.
DeviceSyncHandle sample_device_sync_state();

// Offers the command to the worker without blocking: true when queued; false without a worker, with 8 commands
// waiting or once the worker has ended (the command is dropped).
bool send_sync_command(DeviceSyncHandle& handle, SyncCommand command);
// Build the command and send it. An empty invite is refused without sending.
bool queue_pair_device(DeviceSyncHandle& handle, SecretText invite);
bool queue_approve_device(DeviceSyncHandle& handle, std::string peer_id);
bool queue_revoke_device(DeviceSyncHandle& handle, std::string peer_id);

// Takes every waiting update without blocking. A status equal to the latest one is discarded.
DrainedSyncEvents drain_sync_events(DeviceSyncHandle& handle);

// The invite buffer's text without leading and trailing white space; the buffer is wiped and left empty.
SecretText take_pending_invite(DeviceSyncHandle& handle);

// Worker side: sends one status with the key text as device_key and a copy of the peers. A handle that is gone
// is ignored.
void post_sync_status(Sender<SyncUpdate>& updates, SyncPhase phase, std::string message, std::string_view key_text,
                      const std::vector<PeerRecord>& peers);

}  // namespace zuno::sync
