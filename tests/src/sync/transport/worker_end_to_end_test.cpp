/*
 * End-to-end tests that start the device-sync service the way the application does and drive it
 * only through its handle. Commands go in through queue_pair_device, queue_approve_device and
 * send_sync_command. The tests then poll the latest status, collecting drained Pulled snapshots,
 * until an expected message appears. The first test pairs with a real peer process over loopback
 * and checks the push in the file that process records. The second builds its transport with
 * with_grayjay_transport and points the invite at a loopback port where nothing listens.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "src/sync/start.h"
#include "src/sync/transport/desktop_sync.h"
#include "src/sync/transport/grayjay_transport.h"
#include "support/test_support.h"
#include "test_peer_process.h"

namespace {

using namespace zuno::sync;
using zuno::sync::transport::GrayjayTransport;
using zuno::sync::transport::with_grayjay_transport;
using zuno::sync::transport::testing::PEER_TEST_TIMEOUTS;
using zuno::sync::transport::testing::TestPeerProcess;
using zuno::sync::transport::testing::wait_for_lines;

// Drains the handle until a status with `message` arrives, keeping the pulled snapshots on the way.
std::optional<SyncStatusEvent> wait_for_status(DeviceSyncHandle& handle, std::string_view message,
                                               std::vector<SyncSnapshot>& pulled) {
  // Each wait is bounded by 20 seconds. On expiry it records a non-fatal failure and returns
  // nullopt, so the caller's ASSERT_TRUE ends the test.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < until) {
    // Snapshots are appended on every poll, including polls before the wanted status, because a
    // Pulled update can arrive ahead of the status that ends the wait.
    DrainedSyncEvents events = drain_sync_events(handle);
    pulled.insert(pulled.end(), events.pulled.begin(), events.pulled.end());
    // Only the latest status is compared. The wanted message must still be current at some poll,
    // 20 ms apart; a message overwritten between two polls is not seen.
    if (handle.latest_status().message == message) return handle.latest_status();
    ::usleep(20'000);
  }
  // ADD_FAILURE lets the test continue and reports the last message reached, which shows where the
  // run stopped.
  ADD_FAILURE() << "last status: " << handle.latest_status().message;
  return std::nullopt;
}

// How many threads of this process carry that name (as the kernel keeps it).
int threads_named(std::string_view name) {
  int count = 0;
  // On Linux each thread of this process is a directory under /proc/self/task, and the thread's
  // name is in its comm file.
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string line;
    // The kernel keeps at most 15 characters of a thread name, so callers compare against the
    // cut-down form.
    if (std::getline(comm, line) && line == name) ++count;
  }
  return count;
}

// The device-sync service, started as the application starts it but with a test secret, a private state
// directory and short time-outs, pairs with the stand-in device, approves it and syncs both ways.
TEST(DeviceSyncEndToEnd, PairsApprovesAndSyncsWithAGrayjayPeer) {
  // The directory is declared before the peer, so the peer process is terminated before the
  // directory and its record file are removed.
  zuno::testing::TempDir dir;
  const std::string record = (dir / "pushed.jsonl").string();
  // With a record path the peer writes what it receives from pushes to that file, which the test
  // reads back after the sync.
  TestPeerProcess peer({}, record);
  {
    DeviceSyncStart start;
    // A fixed 32-byte secret replaces the secret lookup, so each run derives the same state.
    start.retrieve_secret = [](std::string_view) -> tl::expected<zuno::SecretBytes, SecretRefusal> {
      std::vector<unsigned char> secret(32, 7);
      return zuno::SecretBytes(secret);
    };
    const std::string state_dir = (dir / "state").string();
    // Only XDG_STATE_HOME is answered and every other variable reads as unset, so the service's
    // state is created under the temporary directory.
    start.environment = [state_dir](const char* name) -> std::optional<std::string> {
      if (std::string_view(name) == "XDG_STATE_HOME") return state_dir;
      return std::nullopt;
    };
    // The transport gets PEER_TEST_TIMEOUTS, so a stalled authorization or pull ends within
    // seconds.
    start.make_transport = [](DeviceKeyPair keys, std::string name) -> std::unique_ptr<SyncTransport> {
      return std::make_unique<GrayjayTransport>(std::move(keys), std::move(name), PEER_TEST_TIMEOUTS);
    };
    DeviceSyncHandle handle = start_device_sync_with("Vesk Zuno", start);
    std::vector<SyncSnapshot> pulled;
    ASSERT_TRUE(wait_for_status(handle, "Paste a Grayjay pairing invite to add your first device.", pulled));
    // This is checked while the handle is alive: exactly one thread carries the worker's truncated
    // name.
    EXPECT_EQ(threads_named("zuno-grayjay-sy"), 1) << "the worker named itself before its first status";

    ASSERT_TRUE(queue_pair_device(handle, zuno::SecretText(peer.invite)));
    // The peer id the service reports is the public key the peer printed at start-up.
    auto paired = wait_for_status(handle, "Device authenticated. Review its fingerprint and approve access.", pulled);
    ASSERT_TRUE(paired.has_value());
    ASSERT_EQ(paired->peers.size(), 1u);
    EXPECT_EQ(paired->peers[0].id, peer.public_key);
    EXPECT_TRUE(paired->peers[0].pending_approval);

    ASSERT_TRUE(queue_approve_device(handle, peer.public_key));
    ASSERT_TRUE(wait_for_status(handle, "Device approved. Sync is ready.", pulled));

    // The snapshot holds subscriptions and history and no settings.
    SyncSnapshot outgoing{{"https://www.youtube.com/@mine"}, {"https://www.youtube.com/watch?v=local"}, std::nullopt};
    ASSERT_TRUE(send_sync_command(handle, command::SyncNow{outgoing}));
    auto synced = wait_for_status(handle, "Device sync is up to date.", pulled);
    ASSERT_TRUE(synced.has_value());
    // Across all the waits, exactly one snapshot was pulled; it holds the peer's fixed data in the
    // order the peer sends it.
    ASSERT_EQ(pulled.size(), 1u);
    EXPECT_EQ(pulled[0].subscriptions, (std::vector<std::string>{"https://www.youtube.com/channel/UCgrayjay1",
                                                                 "https://www.youtube.com/@grayjay2"}));
    EXPECT_EQ(pulled[0].history, (std::vector<std::string>{"https://www.youtube.com/watch?v=abc123",
                                                           "https://www.youtube.com/watch?v=def456"}));
    EXPECT_TRUE(synced->peers[0].last_sync_at.has_value());
    EXPECT_FALSE(synced->peers[0].last_error.has_value());
    // The peer may write its record after the status arrives, so the file is polled for up to five
    // seconds.
    const auto lines = wait_for_lines(record, 1);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(R"("url":"https://www.youtube.com/@mine")"), std::string::npos);
  }
  // Leaving the scope destroys the handle; a count of zero shows the worker thread no longer
  // exists.
  EXPECT_EQ(threads_named("zuno-grayjay-sy"), 0) << "dropping the handle stopped the worker and joined it";
}

// The desktop's start builds the Grayjay transport: pairing connects to the invited device, and with nothing
// listening there the pairing reports the connection failure.
TEST(DeviceSyncEndToEnd, DesktopStartConnectsToTheInvitedDevice) {
  zuno::testing::TempDir dir;
  DeviceSyncStart start;
  start.retrieve_secret = [](std::string_view) -> tl::expected<zuno::SecretBytes, SecretRefusal> {
    return zuno::SecretBytes(std::vector<unsigned char>(32, 9));
  };
  const std::string state_dir = (dir / "state").string();
  start.environment = [state_dir](const char* name) -> std::optional<std::string> {
    if (std::string_view(name) == "XDG_STATE_HOME") return state_dir;
    return std::nullopt;
  };
  // with_grayjay_transport supplies the transport factory that the first test set by hand.
  DeviceSyncHandle handle = start_device_sync_with("Vesk Zuno", with_grayjay_transport(std::move(start)));
  std::vector<SyncSnapshot> pulled;
  ASSERT_TRUE(wait_for_status(handle, "Paste a Grayjay pairing invite to add your first device.", pulled));
  // Only the port matters in this invite. unused_loopback_port gives a port where nothing accepts,
  // so the connection attempt is refused.
  const std::string invite =
      "{\"publicKey\":\"Bik8sNy7acfOBS4ZgTdPrvFphPAl4FYs2AZoo0s+HiA=\",\"addresses\":[\"127.0.0.1\"],"
      "\"port\":" +
      std::to_string(zuno::testing::unused_loopback_port()) + ",\"pairingCode\":\"abcdefgh\"}";
  ASSERT_TRUE(queue_pair_device(handle, zuno::SecretText(invite)));
  // The refusal reaches the status with the transport-error and io prefixes.
  EXPECT_TRUE(wait_for_status(handle, "transport error: io: Connection refused", pulled).has_value());
}

}  // namespace
