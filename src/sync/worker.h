#pragma once
// The device-sync worker: the body of the thread "zuno-grayjay-sync". It owns the list of paired devices (loaded
// from the peer store at start and written back after every change), keeps the transport told about the
// approved ones, and serves the command queue one command at a time: pairing from an invite, approving,
// revoking, and syncing with every approved device. Every step is reported as a status on the update queue;
// what peers sent during a sync comes back as one Pulled snapshot. When no command arrives for 300 seconds
// after a sync, that sync runs again.
//
// The worker is the only user of its transport, its peer list and the store file. It waits for the UI only to
// hand over a pulled snapshot when the update queue is full; statuses that do not fit are dropped.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "lib/base/channel.h"
#include "src/sync/service.h"
#include "src/sync/transport.h"

namespace zuno::sync {

inline constexpr std::chrono::seconds SYNC_RERUN_INTERVAL{300};

// The status texts of the worker.
inline constexpr std::string_view READY_WITH_DEVICES_TEXT = "Approved devices are ready to sync.";
inline constexpr std::string_view FIRST_DEVICE_HINT_TEXT = "Paste a Grayjay pairing invite to add your first device.";
inline constexpr std::string_view PAIRING_WAIT_TEXT = "Waiting for approval on the other device…";
inline constexpr std::string_view PAIRED_TEXT = "Device authenticated. Review its fingerprint and approve access.";
inline constexpr std::string_view APPROVED_TEXT = "Device approved. Sync is ready.";
inline constexpr std::string_view REVOKED_TEXT = "Device revoked. Its key can no longer sync.";
inline constexpr std::string_view SYNCING_TEXT = "Syncing approved devices…";
inline constexpr std::string_view UP_TO_DATE_TEXT = "Device sync is up to date.";

// Waits for the next command for at most the given time.
using CommandWait = std::function<RecvResult<SyncCommand>(Receiver<SyncCommand>& commands, std::chrono::seconds)>;

struct WorkerOptions {
  // The wait between commands; tests script it to stand for time passing.
  CommandWait wait = [](Receiver<SyncCommand>& commands, std::chrono::seconds timeout) {
    return commands.recv_timeout(timeout);
  };
  // "Now" in whole Unix seconds.
  std::function<std::int64_t()> clock = unix_now;
};

// Runs until Stop, until the command queue has no sender left, until its thread is asked to stop, or until
// the peer store cannot be loaded.
void device_sync_worker(Receiver<SyncCommand> commands, Sender<SyncUpdate> updates, std::filesystem::path store_path,
                        std::string key_text, std::unique_ptr<SyncTransport> transport, WorkerOptions options = {});

}  // namespace zuno::sync
