/*
 * Tests the start of device sync and the handle the UI keeps over its worker. Key derivation from
 * a broker secret is checked against fixed public-key texts. start_device_sync_with is driven
 * through fake_start, whose broker and environment are lambdas, to cover each start failure, a
 * good start and a broker that holds its request on the worker's thread. The handle's draining,
 * command queueing, dropping and placeholders are tested on channels the tests build themselves. A
 * started handle shows WAITING until the worker sends a status over the update channel, and
 * drain_sync_events moves that status into latest_status.
 */
#include "src/sync/service.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "lib/base/log.h"
#include "src/sync/device_key.h"
#include "src/sync/invite.h"
#include "src/sync/peer_store.h"
#include "src/sync/start.h"
#include "src/sync/worker.h"
#include "support/test_support.h"

namespace zuno::sync {
namespace {

namespace fs = std::filesystem;

// X25519 public keys of SHA-256(label || secret), computed independently of this code; they freeze the label.
constexpr std::string_view KEY_OF_BYTES_0_TO_15 = "Bik8sNy7acfOBS4ZgTdPrvFphPAl4FYs2AZoo0s+HiA=";
constexpr std::string_view KEY_OF_BYTES_0_TO_63 = "tQxg0LSIpR0I6l+dXXJEgI1U12r6WwVtiaXtzcGD9Sg=";

// Byte i is i cast to unsigned char, so it wraps at 256. For the sizes used here (at most 64) the
// bytes are 0 to size-1, which the key constants' names refer to.
SecretBytes counting_bytes(std::size_t size) {
  SecretBytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes.data()[i] = static_cast<unsigned char>(i);
  return bytes;
}

// Both accepted sizes (16 and 64 bytes) and one refused size (15 bytes) go through the same loop.
// A refused row keeps its error text in `expected` in place of a key.
TEST(DeviceKey, FixedSecretGivesFixedPublicKeyText) {
  struct Row {
    std::size_t secret_bytes;
    std::string expected;
  };
  const std::vector<Row> rows = {
      {16, std::string(KEY_OF_BYTES_0_TO_15)},
      {64, std::string(KEY_OF_BYTES_0_TO_63)},
      {15, "device key unavailable: host secret broker returned insufficient key material"},
  };
  // The label is compared as 34 bytes, which is its 33 visible characters plus the terminating
  // zero. The derivation therefore includes that trailing NUL, and any change to it changes every
  // key the constants freeze.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(DEVICE_KEY_LABEL.data()), DEVICE_KEY_LABEL.size()),
            std::string("zuno.grayjay-sync.device-key.v001", 34));
  for (const auto& row : rows) {
    SCOPED_TRACE(row.secret_bytes);
    auto material = derive_device_key_material(counting_bytes(row.secret_bytes).view());
    // Only derive_device_key_material enforces the minimum secret length. A refusal here ends the
    // row before any keypair is built.
    if (!material.has_value()) {
      EXPECT_EQ(material.error().display(), row.expected);
      continue;
    }
    auto keys = derive_device_keypair(material->view());
    ASSERT_TRUE(keys.has_value());
    EXPECT_EQ(keys->public_key_text(), row.expected);
    // The keypair keeps the derived material unchanged as its private key. The public text is the
    // only value computed from it.
    EXPECT_EQ(keys->private_key, *material);
  }
  // derive_device_keypair checks the length of its input itself, apart from the material step.
  // Here 31 bytes are rejected with a different message.
  EXPECT_EQ(derive_device_keypair(counting_bytes(31).view()).error().display(),
            "device key unavailable: device key material has an invalid length");
}

// Drains until the latest status changes or thirty seconds pass.
bool wait_for_change(DeviceSyncHandle& handle) {
  // The deadline uses steady_clock, so changes to the wall clock cannot shorten or stretch the
  // wait.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline) {
    // changed is true only when a drained status differs from the latest one. Pulled snapshots
    // alone never end this wait.
    if (drain_sync_events(handle).changed) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

using Broker = std::function<tl::expected<SecretBytes, SecretRefusal>()>;

// retrieve_secret checks the name it is asked for and then defers to the broker. The environment
// answers only XDG_STATE_HOME and a HOME that does not exist, so a store path falling back to HOME
// would point nowhere.
DeviceSyncStart fake_start(const fs::path& state_home, Broker broker) {
  DeviceSyncStart start;
  // The broker is captured by value, so the start owns its copy. Brokers that refer to a test's
  // local object need that object to outlive the handle.
  start.retrieve_secret = [broker](std::string_view name) {
    EXPECT_EQ(name, "Vesk Zuno");
    return broker();
  };
  const std::string state = state_home.string();
  start.environment = [state](const char* name) -> std::optional<std::string> {
    if (std::string_view(name) == "XDG_STATE_HOME") return state;
    if (std::string_view(name) == "HOME") return std::string("/nonexistent-home");
    return std::nullopt;
  };
  return start;
}

// broker_answered separates a broker that was reached and refused from no broker at all. The rows
// below expect KEYRING_REFUSED_TEXT for the first case and SECRET_BROKER_UNAVAILABLE_TEXT for the
// second.
Broker refusing(bool broker_answered, std::string cause) {
  return [broker_answered, cause]() -> tl::expected<SecretBytes, SecretRefusal> {
    return tl::unexpected(SecretRefusal{broker_answered, cause});
  };
}

// The status a handle with a worker shows before the key arrives: the keyring wait text, no peers,
// no key, and phase Ready rather than Unavailable.
const SyncStatusEvent WAITING{std::string(KEYRING_WAIT_TEXT), {}, std::nullopt, SyncPhase::Ready};

TEST(StartDeviceSync, PlaceholdersForEveryStartFailure) {
  testing::TempDir dir;
  struct Row {
    std::string name;
    DeviceSyncStart start;
    std::string message;
    // The broker's own words, kept for the log only.
    std::string logged = {};
  };
  // Replacing spawn with one that fails means no worker thread can exist. The handle then comes
  // back without a worker and already carries the failure text.
  DeviceSyncStart no_thread = fake_start(dir.path(), [] { return counting_bytes(16); });
  no_thread.spawn = [](std::string, std::function<void()>) -> Result<WorkerThread> { return fail("no threads left"); };
  std::vector<Row> rows;
  rows.push_back({"15 bytes", fake_start(dir.path(), [] { return counting_bytes(15); }),
                  "device key unavailable: host secret broker returned insufficient key material"});
  rows.push_back({"no broker on the bus", fake_start(dir.path(), refusing(false, "no desktop secret service")),
                  std::string(SECRET_BROKER_UNAVAILABLE_TEXT), "no desktop secret service"});
  rows.push_back({"the keyring refused or its prompt was dismissed",
                  fake_start(dir.path(), refusing(true, "the prompt was dismissed")), std::string(KEYRING_REFUSED_TEXT),
                  "the prompt was dismissed"});
  rows.push_back({"thread not created", std::move(no_thread), "Could not start the device-sync worker."});
  for (auto& row : rows) {
    SCOPED_TRACE(row.name);
    log::Capture capture;
    DeviceSyncHandle handle = start_device_sync_with(DEVICE_SYNC_APP_NAME, std::move(row.start));
    // A failure of the key is the worker's to report, after the handle came back waiting for it.
    if (handle.has_worker()) {
      // Key failures are decided on the worker, so right after the start the handle still looks
      // like a good start.
      EXPECT_EQ(handle.latest_status(), WAITING);
      // One status change is the worker's report of the failure. If it never comes, the assertion
      // stops the row instead of checking stale text.
      ASSERT_TRUE(wait_for_change(handle));
    }
    // Every failure ends the same way: phase Unavailable, no peers and no key, with only the
    // message differing.
    EXPECT_EQ(handle.latest_status(), (SyncStatusEvent{row.message, {}, std::nullopt, SyncPhase::Unavailable}));
    // Only the two broker-refusal rows set logged. The 15-byte and no-thread rows skip the log
    // check.
    if (!row.logged.empty()) {
      const std::vector<log::Event> warnings =
          capture.find("zuno::sync", "the desktop secret broker gave no device secret");
      ASSERT_EQ(warnings.size(), 1u);
      // The broker's cause travels as the first field of the single warning, apart from the status
      // text shown to the user.
      EXPECT_EQ(warnings[0].fields.at(0).value, row.logged);
    }
    // Once the status says why there is no worker, no command is taken.
    EXPECT_FALSE(send_sync_command(handle, command::SyncNow{}));
    EXPECT_FALSE(queue_pair_device(handle, SecretText("invite")));
  }
}

// A store holding one approved-looking peer is written under the app's directory in the state home
// before each start. Running twice shows the first start leaves that store readable with the same
// peer.
TEST(StartDeviceSync, SixteenBytesStartTheWorkerWithTheStoreUnderXdgStateHome) {
  testing::TempDir dir;
  PeerRecord phone;
  phone.id = "phone";
  phone.name = "Phone";
  // The 64-byte key text serves only as a well-formed public key for the stored peer.
  phone.descriptor = {std::string(KEY_OF_BYTES_0_TO_63), {"192.168.1.20"}, 12315};
  ASSERT_TRUE(write_peer_store(dir / "vesk-zuno" / "grayjay-peers.json", {phone}).has_value());
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    DeviceSyncHandle handle =
        start_device_sync_with(DEVICE_SYNC_APP_NAME, fake_start(dir.path(), [] { return counting_bytes(16); }));
    EXPECT_TRUE(handle.has_worker());
    EXPECT_EQ(handle.latest_status(), WAITING);
    ASSERT_TRUE(wait_for_change(handle));
    // The device key is the 16-byte one because that is what the broker returns. The peer list
    // must equal the record written before the start.
    EXPECT_EQ(
        handle.latest_status(),
        (SyncStatusEvent{
            "Approved devices are ready to sync.", {phone}, std::string(KEY_OF_BYTES_0_TO_15), SyncPhase::Ready}));
  }
}

// A secret broker that holds the request for the key until the test answers it, as a keyring does while its
// prompt waits for a password, and that gives up when the thread it runs on is asked to stop (looking at the
// request every few milliseconds, as the real one does). It notes the thread it was asked on and why it returned.
class HeldBroker {
 public:
  // Gives up after a minute, so that a start that waits for it fails the test instead of hanging it.
  tl::expected<SecretBytes, SecretRefusal> ask() {
    std::unique_lock lock(m_mutex);
    // The asking thread is recorded and waiters are woken so that asked_on can return.
    m_asked_on = std::this_thread::get_id();
    m_changed.notify_all();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    // The wait times out every 5 ms rather than waiting on a predicate, because nothing notifies
    // m_changed when a stop is requested. Polling is how the request notices it.
    while (!m_answer.has_value() && !stop_requested() && std::chrono::steady_clock::now() < deadline) {
      m_changed.wait_for(lock, std::chrono::milliseconds(5));
    }
    // An answer that arrived together with a stop request is still returned, but stopped() reports
    // the stop.
    m_stopped = stop_requested();
    if (m_answer.has_value()) return std::move(*m_answer);
    // The refusal text tells a stop request apart from the minute running out. Both count as a
    // broker that answered.
    return tl::unexpected(SecretRefusal{true, m_stopped ? "given up" : "nobody answered"});
  }
  void answer(tl::expected<SecretBytes, SecretRefusal> answer) {
    std::lock_guard lock(m_mutex);
    m_answer = std::move(answer);
    m_changed.notify_all();
  }
  // The thread that asked, once one did (at most thirty seconds later).
  std::optional<std::thread::id> asked_on() {
    std::unique_lock lock(m_mutex);
    // Returns nullopt if no ask came within thirty seconds, which the callers treat as a failure.
    m_changed.wait_for(lock, std::chrono::seconds(30), [&] { return m_asked_on.has_value(); });
    return m_asked_on;
  }
  // Whether the request ended because its thread was asked to stop.
  bool stopped() {
    std::lock_guard lock(m_mutex);
    return m_stopped;
  }

 private:
  // Guards the asking thread, the answer and the stop flag. m_changed wakes both ask and asked_on.
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::optional<std::thread::id> m_asked_on;
  std::optional<tl::expected<SecretBytes, SecretRefusal>> m_answer;
  bool m_stopped = false;
};

// The handle comes back at once, waiting for the keyring, while the broker holds the request on the worker's
// thread; the broker's answer then decides what the status says. Nothing on the test's thread drains the handle
// until the broker was asked.
TEST(StartDeviceSync, TheKeyIsAskedForOnTheWorkersThreadAndItsAnswerReplacesTheWaitingStatus) {
  testing::TempDir dir;
  struct Row {
    std::string name;
    std::function<tl::expected<SecretBytes, SecretRefusal>()> answer;
    SyncStatusEvent status;
    bool takes_commands;
  };
  // Each row starts on its own empty directory, so a granted key with no stored peers gives
  // FIRST_DEVICE_HINT_TEXT.
  const std::vector<Row> rows = {
      {"the key comes", [] { return counting_bytes(16); },
       SyncStatusEvent{std::string(FIRST_DEVICE_HINT_TEXT), {}, std::string(KEY_OF_BYTES_0_TO_15), SyncPhase::Ready},
       true},
      {"the keyring refuses",
       [] {
         return tl::unexpected(SecretRefusal{true, "dismissed"});
       },
       SyncStatusEvent{std::string(KEYRING_REFUSED_TEXT), {}, std::nullopt, SyncPhase::Unavailable}, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    HeldBroker broker;
    DeviceSyncHandle handle =
        start_device_sync_with(DEVICE_SYNC_APP_NAME, fake_start(dir / row.name, [&broker] { return broker.ask(); }));
    EXPECT_EQ(handle.latest_status(), WAITING);
    const std::optional<std::thread::id> asked_on = broker.asked_on();
    ASSERT_TRUE(asked_on.has_value()) << "the broker was never asked";
    EXPECT_NE(*asked_on, std::this_thread::get_id()) << "the key was asked for on the UI thread";
    // While the broker holds the request, nothing reaches the update channel, so draining finds no
    // change.
    EXPECT_FALSE(drain_sync_events(handle).changed);
    EXPECT_EQ(handle.latest_status(), WAITING);
    // A command given while the keyring asks waits for the worker.
    EXPECT_TRUE(queue_approve_device(handle, "unknown device"));

    broker.answer(row.answer());
    ASSERT_TRUE(wait_for_change(handle));
    EXPECT_EQ(handle.latest_status(), row.status);
    // After a refusal the worker has ended and commands are refused. After the key comes they are
    // still queued.
    EXPECT_EQ(queue_approve_device(handle, "unknown device"), row.takes_commands);
  }
}

// Ending the run while the keyring still asks: dropping the handle asks the worker's thread to stop, which the
// broker's request looks at, and the handle goes once the worker has.
TEST(StartDeviceSync, DroppingTheHandleWhileTheKeyringAsksEndsTheWorker) {
  testing::TempDir dir;
  HeldBroker broker;
  // Atomic because it is written on the worker's thread and read here after the handle's
  // destructor has joined that thread.
  std::atomic<bool> returned{false};
  {
    DeviceSyncHandle handle = start_device_sync_with(DEVICE_SYNC_APP_NAME, fake_start(dir.path(), [&] {
                                                       auto answer = broker.ask();
                                                       returned = true;
                                                       return answer;
                                                     }));
    // Waiting until the broker is asked ensures the handle is dropped while the request is really
    // in progress.
    ASSERT_TRUE(broker.asked_on().has_value());
    EXPECT_EQ(handle.latest_status(), WAITING);
  }
  // The handle's destruction waits for its worker, so the broker has returned by the time the
  // scope closes.
  EXPECT_TRUE(returned) << "the handle went before its worker";
  EXPECT_TRUE(broker.stopped()) << "the request was not given up when the handle went";
}

TEST(DeviceSyncHandle, DrainKeepsOnlyChangedStatusesAndPulledSnapshotsInOrder) {
  PeerRecord peer;
  peer.id = "A";
  // Every row drains into a handle that starts with this status. A first status equal to it
  // changes nothing.
  const SyncStatusEvent initial = WAITING;
  const SyncStatusEvent ready{"Ready.", {peer}, std::string("K"), SyncPhase::Ready};
  SyncStatusEvent failed = ready;
  failed.peers[0].last_error = "transport error: io: refused";
  SyncStatusEvent no_key = ready;
  no_key.device_key.reset();
  const SyncSnapshot first{{"c1"}, {}, std::nullopt};
  const SyncSnapshot second{{}, {"v1"}, std::nullopt};
  struct Row {
    std::string name;
    std::vector<SyncUpdate> updates;
    bool changed;
    std::vector<SyncSnapshot> pulled;
    SyncStatusEvent latest;
  };
  const std::vector<Row> rows = {
      {"nothing waiting", {}, false, {}, initial},
      {"same status as the initial one", {update::Status{initial}}, false, {}, initial},
      {"two identical statuses", {update::Status{ready}, update::Status{ready}}, true, {}, ready},
      {"status then the same again and one peer's error",
       {update::Status{ready}, update::Status{ready}, update::Status{failed}},
       true,
       {},
       failed},
      {"absent key differs from a present one", {update::Status{ready}, update::Status{no_key}}, true, {}, no_key},
      {"status and pulled in one drain",
       {update::Pulled{first}, update::Status{ready}, update::Pulled{second}},
       true,
       {first, second},
       ready},
      {"pulled only", {update::Pulled{second}, update::Pulled{first}}, false, {second, first}, initial},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Fresh channels for each row keep one row's updates out of the next.
    auto [command_sender, command_receiver] = make_channel<SyncCommand>(SYNC_COMMAND_CAPACITY);
    auto [update_sender, update_receiver] = make_channel<SyncUpdate>(SYNC_UPDATE_CAPACITY);
    DeviceSyncHandle handle(std::move(command_sender), std::move(update_receiver), initial);
    // The update queue must hold all of a row's updates, at most three here, without a worker
    // draining it.
    for (const auto& update : row.updates) ASSERT_TRUE(update_sender.try_send(update).sent());
    auto drained = drain_sync_events(handle);
    EXPECT_EQ(drained.changed, row.changed);
    EXPECT_EQ(drained.pulled, row.pulled);
    EXPECT_EQ(handle.latest_status(), row.latest);
    // A second drain with nothing queued never reports a change.
    EXPECT_FALSE(drain_sync_events(handle).changed);
  }
}

// Duplicates are dropped by comparing with the latest status kept across drains, not only with
// statuses inside one drain.
TEST(DeviceSyncHandle, SecondIdenticalStatusInALaterDrainChangesNothing) {
  auto [command_sender, command_receiver] = make_channel<SyncCommand>(SYNC_COMMAND_CAPACITY);
  auto [update_sender, update_receiver] = make_channel<SyncUpdate>(SYNC_UPDATE_CAPACITY);
  DeviceSyncHandle handle(std::move(command_sender), std::move(update_receiver), SyncStatusEvent{});
  const SyncStatusEvent ready{"Ready.", {}, std::string("K"), SyncPhase::Ready};
  ASSERT_TRUE(update_sender.try_send(update::Status{ready}).sent());
  EXPECT_TRUE(drain_sync_events(handle).changed);
  ASSERT_TRUE(update_sender.try_send(update::Status{ready}).sent());
  EXPECT_FALSE(drain_sync_events(handle).changed);
}

// Collects the variant index of each queued command until try_recv yields nothing. closed then
// records whether the queue was closed rather than just empty.
std::vector<std::size_t> received_kinds(Receiver<SyncCommand>& receiver, bool& closed) {
  std::vector<std::size_t> kinds;
  while (true) {
    auto received = receiver.try_recv();
    if (!received.received()) {
      closed = received.closed();
      return kinds;
    }
    kinds.push_back(received.value->index());
  }
}

TEST(DeviceSyncHandle, SendersNeverBlockAndAnswerWhetherTheCommandWasQueued) {
  auto [command_sender, command_receiver] = make_channel<SyncCommand>(SYNC_COMMAND_CAPACITY);
  auto [update_sender, update_receiver] = make_channel<SyncUpdate>(SYNC_UPDATE_CAPACITY);
  DeviceSyncHandle handle(std::move(command_sender), std::move(update_receiver), SyncStatusEvent{});
  // An empty invite is refused before anything is queued.
  EXPECT_FALSE(queue_pair_device(handle, SecretText()));
  // Eight approvals fill the command queue. The next two sends show a full queue refuses at once
  // instead of waiting.
  for (int i = 0; i < 8; ++i) ASSERT_TRUE(queue_approve_device(handle, "A"));
  // Nothing drains the full queue meanwhile: a send that waited for room would wait for ever.
  EXPECT_FALSE(queue_revoke_device(handle, "A"));
  EXPECT_FALSE(send_sync_command(handle, command::SyncNow{}));

  bool closed = false;
  // Index 1 of SyncCommand is the approve command, so all eight queued commands came through in
  // order.
  EXPECT_EQ(received_kinds(command_receiver, closed), std::vector<std::size_t>(8, 1));
  // The invite is queued exactly as given, spaces included. Trimming belongs to
  // take_pending_invite.
  ASSERT_TRUE(queue_pair_device(handle, SecretText("  invite ")));
  auto pair = command_receiver.try_recv();
  ASSERT_TRUE(pair.received());
  EXPECT_EQ(std::get<command::Pair>(*pair.value).invite.view(), "  invite ");

  { Receiver<SyncCommand> gone = std::move(command_receiver); }
  EXPECT_FALSE(queue_approve_device(handle, "A"));

  DeviceSyncHandle offline = offline_device_sync();
  DeviceSyncHandle sample = sample_device_sync_state();
  // Placeholder handles have no worker, so they refuse every command.
  for (DeviceSyncHandle* placeholder : {&offline, &sample}) {
    EXPECT_FALSE(queue_pair_device(*placeholder, SecretText("invite")));
    EXPECT_FALSE(send_sync_command(*placeholder, command::SyncNow{}));
  }
}

TEST(DeviceSyncHandle, DroppingSendsStopOnce) {
  struct Row {
    std::string name;
    int queued_before;
    bool moved;
    std::vector<std::size_t> expected;
  };
  // Variant indexes of the approve and Stop commands in SyncCommand, as received_kinds reports
  // them.
  const std::size_t approve = 1;
  const std::size_t stop = 4;
  const std::vector<Row> rows = {
      {"empty queue", 0, false, {stop}},
      {"moved handle sends one Stop", 0, true, {stop}},
      {"full queue loses Stop but closes", 8, false, std::vector<std::size_t>(8, approve)},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto [command_sender, command_receiver] = make_channel<SyncCommand>(SYNC_COMMAND_CAPACITY);
    auto [update_sender, update_receiver] = make_channel<SyncUpdate>(SYNC_UPDATE_CAPACITY);
    {
      DeviceSyncHandle handle(std::move(command_sender), std::move(update_receiver), SyncStatusEvent{});
      for (int i = 0; i < row.queued_before; ++i) ASSERT_TRUE(queue_approve_device(handle, "A"));
      // The handle is moved twice, once by construction and once by assignment over a placeholder.
      // Only the last owner sends Stop, so moved-from handles stay silent on drop.
      if (row.moved) {
        DeviceSyncHandle moved = std::move(handle);
        DeviceSyncHandle assigned = offline_device_sync();
        assigned = std::move(moved);
      }
    }
    bool closed = false;
    EXPECT_EQ(received_kinds(command_receiver, closed), row.expected);
    // No sender is left: a worker waiting on the queue ends.
    EXPECT_TRUE(closed);
  }
}

TEST(DeviceSyncHandle, DroppingStopsTheWorkerAndJoinsIt) {
  // The worker is busy (a device operation that looks only at the stop request), or waits for room in a full
  // update queue: either way dropping the handle ends it, and the handle waits for it.
  for (const bool waits_for_room : {false, true}) {
    SCOPED_TRACE(waits_for_room ? "waiting for room" : "busy");
    auto [command_sender, command_receiver] = make_channel<SyncCommand>(SYNC_COMMAND_CAPACITY);
    auto [update_sender, update_receiver] = make_channel<SyncUpdate>(SYNC_UPDATE_CAPACITY);
    std::atomic<bool> returned{false};
    std::optional<SendStatus> last_send;
    // The worker copies the update sender. In the waiting case the queue is then closed only by
    // the handle dropping its receiver.
    Result<WorkerThread> worker = WorkerThread::start("zuno-grayjay-sync", [&, updates = update_sender]() mutable {
      if (waits_for_room) {
        // Fills the update queue until try_send fails, so that the blocking send below really
        // waits for room.
        while (updates.try_send(update::Pulled{}).sent()) {
        }
        // send blocks until there is room or the queue closes, and the status records which one
        // happened.
        last_send = updates.send(update::Pulled{}).status;
      } else {
        while (!stop_requested()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      returned = true;
    });
    ASSERT_TRUE(worker.has_value());
    {
      DeviceSyncHandle handle(std::move(command_sender), std::move(update_receiver), SyncStatusEvent{},
                              std::move(*worker));
      EXPECT_TRUE(handle.has_worker());
      // Gives the worker time to reach its busy loop or its blocked send before the handle is
      // dropped.
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(returned) << "the handle went only after its worker";
    if (waits_for_room) {
      EXPECT_EQ(last_send, SendStatus::Closed) << "closing the update queue woke the worker";
    }
  }
}

TEST(DeviceSyncHandle, TakePendingInviteTrimsAndWipes) {
  DeviceSyncHandle handle = offline_device_sync();
  // Puts an invite with spaces, a newline and a tab around it straight into the handle's buffer.
  handle.invite_buffer()->write([](auto& text) { text.assign(" \n abc \t "); });
  // Leading and trailing whitespace of every kind shown here is trimmed.
  EXPECT_EQ(take_pending_invite(handle).view(), "abc");
  // Taking the invite empties the buffer, so the secret does not stay behind in it.
  EXPECT_TRUE(handle.invite_buffer()->read([](const auto& text) { return text.empty(); }));
  EXPECT_EQ(take_pending_invite(handle).view(), "");
}

TEST(DeviceSyncHandle, PlaceholdersSampleAndFingerprints) {
  EXPECT_EQ(
      offline_device_sync().latest_status(),
      (SyncStatusEvent{"Start the live app to initialize device sync.", {}, std::nullopt, SyncPhase::Unavailable}));
  EXPECT_EQ(unavailable_device_sync("No.").latest_status(),
            (SyncStatusEvent{"No.", {}, std::nullopt, SyncPhase::Unavailable}));
  DeviceSyncHandle sample = sample_device_sync_state();
  const SyncStatusEvent& status = sample.latest_status();
  EXPECT_EQ(status.message, "Two devices are ready; one awaits your approval.");
  EXPECT_EQ(status.device_key, "Zt5Kw2Rb8Nq4Lm7Hx3Vc");
  EXPECT_EQ(status.phase, SyncPhase::Ready);
  ASSERT_EQ(status.peers.size(), 2u);
  EXPECT_EQ(status.peers[0].name, "Pixel phone");
  EXPECT_TRUE(status.peers[0].is_approved());
  // The sample's first peer last synced about 180 seconds before now. A 5-second margin allows for
  // the sample being built before unix_now is read here.
  EXPECT_NEAR(static_cast<double>(*status.peers[0].last_sync_at), static_cast<double>(unix_now() - 180), 5.0);
  EXPECT_EQ(status.peers[1].descriptor, (PeerDescriptor{"wsjzdc-ilotnyu-qhh", {"192.0.2.11"}, 12315}));
  EXPECT_TRUE(status.peers[1].pending_approval);
  // Any approved peer makes the list active. A list holding only a peer awaiting approval is not.
  EXPECT_TRUE(has_active_peer(status.peers));
  EXPECT_FALSE(has_active_peer({status.peers[1]}));

  struct Row {
    std::string id;
    std::string fingerprint;
  };
  for (const auto& row :
       std::vector<Row>{{"6A:1C:92:7E:4B:80", "6A:1C:92:7"}, {"abcde", "abcde"}, {"ÄÖÜäöüßéèêë", "ÄÖÜäöüßéèê"}}) {
    SCOPED_TRACE(row.id);
    PeerRecord peer;
    peer.id = row.id;
    EXPECT_EQ(peer_fingerprint(peer), row.fingerprint);
  }
  // Labels shown for phases, including the ellipsis character in the Pairing label.
  EXPECT_EQ(sync_phase_label(SyncPhase::Pairing), "Pairing…");
  EXPECT_EQ(sync_phase_label(SyncPhase::NeedsAttention), "Needs attention");
}

}  // namespace
}  // namespace zuno::sync
