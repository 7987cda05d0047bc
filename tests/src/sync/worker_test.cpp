/*
 * Table tests run device_sync_worker on the test thread against ScriptedTransport, which answers
 * from a shared Script and logs every call into Script::calls. run_worker queues a row's commands,
 * then Stop. It runs the worker until it returns, then drains the update channel into one text
 * line per Status or Pulled update. run_rows writes each row's initial store, runs the worker, and
 * compares the updates, the transport calls and the reloaded store, summarised one line per peer.
 * The worker's clock is fixed, so every time it records is NOW. FileSizeLimit makes every store
 * write fail.
 */
#include "src/sync/worker.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <fstream>
#include <map>
#include <set>

#include <fmt/format.h>

#include "src/sync/peer_store.h"
#include "support/test_support.h"

namespace zuno::sync {
namespace {

namespace fs = std::filesystem;

// This is the device key passed to the worker; every status it posts is expected to carry exactly
// this text as device_key.
constexpr std::string_view KEY_TEXT = "LOCALKEY=";
// Every approved_at, revoked_at and last_sync_at the worker writes equals this value. Rows use it
// to tell values written by the worker from those stored beforehand (7, 5, 9).
constexpr std::int64_t NOW = 1000;

// What the scripted transport answers, and what it was asked.
struct Script {
  // Invite text -> peer id (its route is entered) or an error.
  std::map<std::string, SyncResult<std::string>> invites;
  // Invites after which no route is entered, although the id is answered.
  std::set<std::string> invites_without_route;
  std::map<std::string, SyncResult<SyncSnapshot>> pulls;  // missing: empty snapshot
  // A failing push is still logged in calls before it returns the scripted error.
  std::map<std::string, SyncError> push_failures;
  std::map<std::string, SyncError> register_failures;  // by public key
  // Every transport call appends one entry in the order the worker made it, and rows compare the
  // whole list.
  std::vector<std::string> calls;
};

PeerDescriptor route_of(const std::string& id) { return {id, {"10.0.0.9"}, 12315}; }

// This transport answers from the shared Script and keeps its own map of routes. Only a successful
// accept or register adds a route; forget removes one; pull refuses any peer without a route.
class ScriptedTransport final : public SyncTransport {
 public:
  explicit ScriptedTransport(std::shared_ptr<Script> script) : m_script(std::move(script)) {}

  std::string name() const override { return "scripted"; }
  bool is_available() const override { return true; }

  SyncResult<std::string> accept_invite(std::string_view invite) override {
    m_script->calls.push_back("accept");
    auto it = m_script->invites.find(std::string(invite));
    // An invite missing from the script fails as a pairing error and records no route.
    if (it == m_script->invites.end()) return sync_fail(SyncError::pairing("unknown invite"));
    if (it->second.has_value() && m_script->invites_without_route.count(it->first) == 0) {
      m_routes[*it->second] = route_of(*it->second);
    }
    // The scripted result is returned unchanged, so a scripted error reaches the worker as it was
    // written.
    return it->second;
  }
  SyncResult<void> push_subscriptions(std::string_view peer_id, const SyncSnapshot& snapshot) override {
    m_script->calls.push_back(fmt::format("push {} [{}]", peer_id, fmt::join(snapshot.subscriptions, ",")));
    if (auto it = m_script->push_failures.find(std::string(peer_id)); it != m_script->push_failures.end()) {
      return sync_fail(it->second);
    }
    return {};
  }
  SyncResult<SyncSnapshot> pull(std::string_view peer_id) override {
    // The pull is logged before the route check, so refused pulls still appear in calls.
    m_script->calls.push_back(fmt::format("pull {}", peer_id));
    // Like the real transport, a device without a registered route cannot be reached.
    if (m_routes.count(std::string(peer_id)) == 0) {
      return sync_fail(SyncError::pairing("unknown peer " + std::string(peer_id)));
    }
    // A scripted failure is returned as the pull's result.
    if (auto it = m_script->pulls.find(std::string(peer_id)); it != m_script->pulls.end()) return it->second;
    return SyncSnapshot{};
  }
  SyncResult<void> register_peer(const PeerDescriptor& descriptor) override {
    m_script->calls.push_back("register " + descriptor.public_key);
    // A scripted register failure leaves no route, so later pulls of that peer fail.
    if (auto it = m_script->register_failures.find(descriptor.public_key); it != m_script->register_failures.end()) {
      return sync_fail(it->second);
    }
    // The route is keyed by the descriptor's public key, which stored() sets equal to the peer id.
    m_routes[descriptor.public_key] = descriptor;
    return {};
  }
  void forget_peer(std::string_view peer_id) override {
    m_script->calls.push_back(fmt::format("forget {}", peer_id));
    // After forget, pulls of this id fail until the peer is registered or accepted again.
    m_routes.erase(std::string(peer_id));
  }
  // The worker reads a newly paired device's address from here; the row without a route shows what
  // happens when it is missing.
  std::optional<PeerDescriptor> peer_route(std::string_view peer_id) const override {
    auto it = m_routes.find(std::string(peer_id));
    if (it == m_routes.end()) return std::nullopt;
    return it->second;
  }

 private:
  std::shared_ptr<Script> m_script;
  std::map<std::string, PeerDescriptor> m_routes;
};

std::string phase_name(SyncPhase phase) {
  // These names are the prefixes of the expected update lines, as in "Ready: …".
  switch (phase) {
    case SyncPhase::Unavailable: return "Unavailable";
    case SyncPhase::Ready: return "Ready";
    case SyncPhase::Pairing: return "Pairing";
    case SyncPhase::Syncing: return "Syncing";
    case SyncPhase::NeedsAttention: return "NeedsAttention";
  }
  return "?";
}

std::string optional_text(const std::optional<std::int64_t>& value) {
  // Absent times print as "-", matching the expected rows.
  return value.has_value() ? std::to_string(*value) : "-";
}

// One line per record: the fields a row checks.
std::string summary(const PeerRecord& peer) {
  return fmt::format("{} '{}' {}:{} approved_at={} pending={} revoked={} synced={} error={}", peer.id, peer.name,
                     fmt::join(peer.descriptor.addresses, ","), peer.descriptor.port, peer.approved_at,
                     peer.pending_approval, optional_text(peer.revoked_at), optional_text(peer.last_sync_at),
                     peer.last_error.value_or("-"));
}

std::vector<std::string> summaries(const std::vector<PeerRecord>& peers) {
  std::vector<std::string> lines;
  for (const auto& peer : peers) lines.push_back(summary(peer));
  return lines;
}

PeerRecord stored(std::string id, bool pending = false, std::optional<std::int64_t> revoked = std::nullopt) {
  PeerRecord peer;
  peer.id = id;
  peer.name = "Grayjay " + id;
  peer.descriptor = {id, {"192.0.2.1"}, 12315};
  peer.approved_at = 7;
  peer.pending_approval = pending;
  peer.revoked_at = revoked;
  return peer;
}

struct Outcome {
  std::vector<std::string> updates;
  std::vector<SyncStatusEvent> statuses;
  std::vector<std::string> calls;
};

WorkerOptions fixed_clock() {
  WorkerOptions options;
  options.clock = [] { return NOW; };
  return options;
}

// Queues the commands and Stop, runs the worker on this thread until it ends, and collects what it posted.
Outcome run_worker(const fs::path& store, std::shared_ptr<Script> script, std::vector<SyncCommand> commands,
                   WorkerOptions options = fixed_clock()) {
  // Commands go in with try_send, so the 256 slots must hold all of a row's commands plus Stop.
  // Updates are read only after the worker returns, so everything a row posts must fit in
  // SYNC_UPDATE_CAPACITY.
  auto [command_sender, command_receiver] = make_channel<SyncCommand>(256);
  auto [update_sender, update_receiver] = make_channel<SyncUpdate>(SYNC_UPDATE_CAPACITY);
  for (auto& command : commands) EXPECT_TRUE(command_sender.try_send(std::move(command)).sent());
  // Stop is queued last, so the worker ends after the row's commands. A Stop among the commands
  // ends it sooner, and the commands after it are never handled.
  EXPECT_TRUE(command_sender.try_send(command::Stop{}).sent());
  // The worker runs on this thread and returns once it reads Stop. The script is shared, so its
  // call log stays readable after the worker has released the transport.
  device_sync_worker(std::move(command_receiver), std::move(update_sender), store, std::string(KEY_TEXT),
                     std::make_unique<ScriptedTransport>(script), std::move(options));
  Outcome outcome;
  while (true) {
    auto received = update_receiver.try_recv();
    if (!received.received()) break;
    // Any update that is not a Status is read as Pulled.
    if (auto* status = std::get_if<update::Status>(&*received.value)) {
      EXPECT_EQ(status->event.device_key, std::optional<std::string>(KEY_TEXT));
      outcome.updates.push_back(phase_name(status->event.phase) + ": " + status->event.message);
      outcome.statuses.push_back(status->event);
    } else {
      const auto& pulled = std::get<update::Pulled>(*received.value).snapshot;
      // No row pulls settings, so a pulled snapshot never carries any.
      EXPECT_FALSE(pulled.settings.has_value());
      outcome.updates.push_back(fmt::format("Pulled: subscriptions [{}] history [{}]",
                                            fmt::join(pulled.subscriptions, ","), fmt::join(pulled.history, ",")));
    }
  }
  outcome.calls = script->calls;
  return outcome;
}

SyncCommand pair_command(std::string invite) { return command::Pair{SecretText(invite)}; }

SyncSnapshot snapshot_of(std::vector<std::string> subscriptions, std::vector<std::string> history = {}) {
  return SyncSnapshot{std::move(subscriptions), std::move(history), std::nullopt};
}

// Restores the file-size limit and the SIGXFSZ disposition.
class FileSizeLimit {
 public:
  // SIGXFSZ is ignored, so a write past the limit fails with EFBIG, reported as "File too large",
  // instead of ending the process.
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &m_old);
    m_old_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = m_old;
    // Only the soft limit is lowered and the hard limit is kept, so the destructor can raise it
    // back.
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &m_old);
    std::signal(SIGXFSZ, m_old_handler);
  }

 private:
  rlimit m_old{};
  void (*m_old_handler)(int) = nullptr;
};

// Fields are given in declaration order in each row. A row with no store_unwritable value runs
// with normal writes.
struct WorkerRow {
  std::string name;
  std::vector<PeerRecord> initial;  // written to the store first unless empty
  // This callback is optional. It fills the script before the run.
  std::function<void(Script&)> prepare;
  std::vector<SyncCommand> commands;
  std::vector<std::string> updates;
  // The store afterwards; nullopt: no file.
  std::optional<std::vector<std::string>> store;
  std::vector<std::string> calls;
  // When set, the worker runs under a zero file-size limit, so every store write fails.
  bool store_unwritable = false;
};

// These are expected lines for common statuses, in the "Phase: message" form that run_worker
// builds.
const std::string FIRST_HINT = "Ready: Paste a Grayjay pairing invite to add your first device.";
const std::string READY_DEVICES = "Ready: Approved devices are ready to sync.";
const std::string WAITING = "Pairing: Waiting for approval on the other device…";
const std::string PAIRED = "Ready: Device authenticated. Review its fingerprint and approve access.";

void run_rows(const std::vector<WorkerRow>& rows) {
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    testing::TempDir dir;
    // The parent directories are not created here. A row whose store exists afterwards shows that
    // the writer made them.
    const fs::path store = dir / "state" / "vesk-zuno" / "grayjay-peers.json";
    // An empty initial list writes no file, so the worker starts from a missing store.
    if (!row.initial.empty()) {
      ASSERT_TRUE(write_peer_store(store, row.initial).has_value());
    }
    auto script = std::make_shared<Script>();
    if (row.prepare) row.prepare(*script);
    std::vector<SyncCommand> commands = row.commands;
    Outcome outcome;
    if (row.store_unwritable) {
      // The limit holds only during the run, so the initial write above and the reload below
      // succeed.
      FileSizeLimit limit(0);
      outcome = run_worker(store, script, std::move(commands));
    } else {
      outcome = run_worker(store, script, std::move(commands));
    }
    EXPECT_EQ(outcome.updates, row.updates);
    EXPECT_EQ(outcome.calls, row.calls);
    // Loading must succeed even when the file is missing, as the rows expecting no file require.
    auto loaded = load_peer_store(store);
    ASSERT_TRUE(loaded.has_value()) << loaded.error();
    if (row.store.has_value()) {
      EXPECT_TRUE(fs::exists(store));
      EXPECT_EQ(summaries(*loaded), *row.store);
    } else {
      EXPECT_FALSE(fs::exists(store));
    }
  }
}

TEST(DeviceSyncWorker, StartAndPairing) {
  const std::string a = "AAAAAAAAAAAA";
  // There are 64 stored records: even indices are pending, and every third is revoked at 5. Only
  // records where is_approved holds get registered at start. For example, P1 is registered, P2 is
  // pending and P3 is revoked, so neither of those is.
  std::vector<PeerRecord> sixty_four;
  std::vector<std::string> sixty_four_calls;
  for (int i = 0; i < 64; ++i) {
    const std::string id = fmt::format("P{}", i);
    const auto revoked = i % 3 == 0 ? std::optional<std::int64_t>(5) : std::nullopt;
    sixty_four.push_back(stored(id, i % 2 == 0, revoked));
    if (sixty_four.back().is_approved()) sixty_four_calls.push_back("register " + id);
  }
  // The 65th device is accepted and then forgotten, and the store stays as it was.
  sixty_four_calls.push_back("accept");
  sixty_four_calls.push_back("forget " + a);
  PeerRecord approved_a = stored(a);
  approved_a.last_error = "old failure";
  approved_a.last_sync_at = 9;
  // Newly paired devices are named "Grayjay " plus the first eight characters of the id, while
  // re-paired ones keep their stored name.
  const auto accept_a = [a](Script& script) { script.invites["invite-a"] = a; };
  run_rows({
      {"missing store", {}, nullptr, {}, {FIRST_HINT}, std::nullopt, {}},
      {"approved and pending at start",
       {stored("A"), stored("B", true), stored("C", false, 3)},
       nullptr,
       {},
       {READY_DEVICES},
       std::vector<std::string>{"A 'Grayjay A' 192.0.2.1:12315 approved_at=7 pending=false revoked=- synced=- error=-",
                                "B 'Grayjay B' 192.0.2.1:12315 approved_at=7 pending=true revoked=- synced=- error=-",
                                "C 'Grayjay C' 192.0.2.1:12315 approved_at=7 pending=false revoked=3 synced=- error=-"},
       {"register A"}},
      {"pair a new device",
       {},
       accept_a,
       {pair_command("invite-a")},
       {FIRST_HINT, WAITING, PAIRED},
       std::vector<std::string>{
           "AAAAAAAAAAAA 'Grayjay AAAAAAAA' 10.0.0.9:12315 approved_at=1000 pending=true revoked=- synced=- error=-"},
       {"accept"}},
      {"pairing refused by the device",
       {},
       [](Script& script) { script.invites["invite-x"] = sync_fail(SyncError::pairing("peer refused authorization")); },
       {pair_command("invite-x")},
       {FIRST_HINT, WAITING, "NeedsAttention: pairing failed: peer refused authorization"},
       std::nullopt,
       {"accept"}},
      {"re-pair an approved device",
       {approved_a},
       accept_a,
       {pair_command("invite-a")},
       {READY_DEVICES, WAITING, PAIRED},
       std::vector<std::string>{
           "AAAAAAAAAAAA 'Grayjay AAAAAAAAAAAA' 10.0.0.9:12315 approved_at=7 pending=true revoked=- synced=9 error=-"},
       {"register AAAAAAAAAAAA", "accept"}},
      {"re-pair a revoked device",
       {stored(a, false, 50)},
       accept_a,
       {pair_command("invite-a")},
       {FIRST_HINT, WAITING, "NeedsAttention: peer was revoked on this device"},
       std::vector<std::string>{
           "AAAAAAAAAAAA 'Grayjay AAAAAAAAAAAA' 192.0.2.1:12315 approved_at=7 pending=false revoked=50 synced=- "
           "error=-"},
       {"accept", "forget AAAAAAAAAAAA"}},
      {"re-pair a pending device",
       {stored(a, true)},
       accept_a,
       {pair_command("invite-a")},
       {FIRST_HINT, WAITING, "NeedsAttention: peer was revoked on this device"},
       std::vector<std::string>{
           "AAAAAAAAAAAA 'Grayjay AAAAAAAAAAAA' 192.0.2.1:12315 approved_at=7 pending=true revoked=- synced=- error=-"},
       {"accept", "forget AAAAAAAAAAAA"}},
      {"transport without a route for the device",
       {},
       [a](Script& script) {
         // The id is answered but no route is recorded. The worker stops with a store error and
         // writes no file.
         script.invites["invite-a"] = a;
         script.invites_without_route.insert("invite-a");
       },
       {pair_command("invite-a")},
       {FIRST_HINT, WAITING, "NeedsAttention: peer store error: transport did not expose a public peer route"},
       std::nullopt,
       {"accept"}},
      {"a 65th device",
       sixty_four,
       accept_a,
       {pair_command("invite-a")},
       {READY_DEVICES, WAITING, "NeedsAttention: peer store error: the approved-device limit has been reached"},
       summaries(sixty_four),
       sixty_four_calls},
      {"store that cannot be written",
       {},
       accept_a,
       {pair_command("invite-a")},
       {FIRST_HINT, WAITING, "NeedsAttention: peer store error: write peer store: File too large"},
       std::nullopt,
       {"accept"},
       true},
  });
}

TEST(DeviceSyncWorker, ApproveAndRevoke) {
  // Revoking this device sets revoked_at to 1000 and clears its last error, as the row's expected
  // store shows.
  PeerRecord failing = stored("A");
  failing.last_error = "transport error: io: refused";
  run_rows({
      {"approve a pending device",
       {stored("B", true)},
       nullptr,
       {command::Approve{"B"}},
       {FIRST_HINT, "Ready: Device approved. Sync is ready."},
       std::vector<std::string>{
           "B 'Grayjay B' 192.0.2.1:12315 approved_at=1000 pending=false revoked=- synced=- error=-"},
       {"register B"}},
      {"approve an unknown or revoked device",
       {stored("R", false, 5)},
       nullptr,
       {command::Approve{"R"}, command::Approve{"nobody"}},
       {FIRST_HINT},
       std::vector<std::string>{"R 'Grayjay R' 192.0.2.1:12315 approved_at=7 pending=false revoked=5 synced=- error=-"},
       {}},
      {"approve whose route the transport refuses",
       {stored("B", true)},
       [](Script& script) {
         // The approval is still written with approved_at 1000, but the device gets no route.
         // Later pulls of B are therefore refused before the transport is called.
         script.register_failures.emplace("B", SyncError::peer_store("stored peer connection metadata is invalid"));
       },
       // The approval stands in memory as in the store, so the sync's write keeps it; the device cannot be
       // reached until the next start registers it, so it is not pulled and its row keeps the reason.
       {command::Approve{"B"}, command::SyncNow{snapshot_of({})}},
       {FIRST_HINT, "NeedsAttention: peer store error: stored peer connection metadata is invalid",
        "Syncing: Syncing approved devices…", "NeedsAttention: 1 device operation(s) failed."},
       std::vector<std::string>{"B 'Grayjay B' 192.0.2.1:12315 approved_at=1000 pending=false revoked=- synced=- "
                                "error=peer store error: stored peer connection metadata is invalid"},
       {"register B"}},
      {"revoke an approved device",
       {failing},
       nullptr,
       {command::Revoke{"A"}, command::Revoke{"nobody"}},
       {READY_DEVICES, "Ready: Device revoked. Its key can no longer sync."},
       std::vector<std::string>{
           "A 'Grayjay A' 192.0.2.1:12315 approved_at=7 pending=false revoked=1000 synced=- error=-"},
       {"register A", "forget A"}},
      {"revoke that cannot be stored",
       {stored("A")},
       nullptr,
       {command::Revoke{"A"}, command::SyncNow{snapshot_of({"s"})}},
       {READY_DEVICES, "NeedsAttention: peer store error: write peer store: File too large",
        "Syncing: Syncing approved devices…", "NeedsAttention: 1 device operation(s) failed."},
       std::vector<std::string>{"A 'Grayjay A' 192.0.2.1:12315 approved_at=7 pending=false revoked=- synced=- error=-"},
       {"register A", "pull A", "push A [s]"},
       true},
      {"stop ends the worker before later commands",
       {stored("B", true)},
       nullptr,
       {command::Stop{}, command::Approve{"B"}},
       {FIRST_HINT},
       std::vector<std::string>{"B 'Grayjay B' 192.0.2.1:12315 approved_at=7 pending=true revoked=- synced=- error=-"},
       {}},
  });
}

TEST(DeviceSyncWorker, SyncWithApprovedDevices) {
  // A and B share c2 and v1. One Pulled update carries the merge in first-seen order: c1,c2,c3 and
  // v1,v2.
  const auto two_pulls = [](Script& script) {
    script.pulls["A"] = snapshot_of({"c1", "c2"}, {"v1"});
    script.pulls["B"] = snapshot_of({"c2", "c3"}, {"v1", "v2"});
  };
  // The pending P is never registered, pulled or pushed, and keeps synced=-. The approved devices
  // are each pulled and then pushed, in store order.
  const std::vector<PeerRecord> a_and_b = {stored("A"), stored("P", true), stored("B")};
  run_rows({
      {"two devices merged in first-seen order",
       a_and_b,
       two_pulls,
       {command::SyncNow{snapshot_of({"mine"}, {"h"})}},
       {READY_DEVICES, "Syncing: Syncing approved devices…", "Pulled: subscriptions [c1,c2,c3] history [v1,v2]",
        "Ready: Device sync is up to date."},
       std::vector<std::string>{
           "A 'Grayjay A' 192.0.2.1:12315 approved_at=7 pending=false revoked=- synced=1000 error=-",
           "P 'Grayjay P' 192.0.2.1:12315 approved_at=7 pending=true revoked=- synced=- error=-",
           "B 'Grayjay B' 192.0.2.1:12315 approved_at=7 pending=false revoked=- synced=1000 error=-"},
       {"register A", "register B", "pull A", "push A [mine]", "pull B", "push B [mine]"}},
      {"nothing pulled sends no Pulled update",
       {stored("A")},
       nullptr,
       {command::SyncNow{snapshot_of({})}},
       {READY_DEVICES, "Syncing: Syncing approved devices…", "Ready: Device sync is up to date."},
       std::vector<std::string>{
           "A 'Grayjay A' 192.0.2.1:12315 approved_at=7 pending=false revoked=- synced=1000 error=-"},
       {"register A", "pull A", "push A []"}},
      {"an unreachable device and a refused push",
       a_and_b,
       [](Script& script) {
         // A's pull fails, so A is not pushed. B's pulled data is still delivered although B's
         // push fails, and both failures count.
         script.pulls["A"] = sync_fail(SyncError::transport("io: Connection refused"));
         script.pulls["B"] = snapshot_of({"c3"});
         script.push_failures.emplace("B", SyncError::pairing("peer refused authorization"));
       },
       {command::SyncNow{snapshot_of({"mine"})}},
       {READY_DEVICES, "Syncing: Syncing approved devices…", "Pulled: subscriptions [c3] history []",
        "NeedsAttention: 2 device operation(s) failed."},
       std::vector<std::string>{
           "A 'Grayjay A' 192.0.2.1:12315 approved_at=7 pending=false revoked=- synced=- error=transport error: io: "
           "Connection refused",
           "P 'Grayjay P' 192.0.2.1:12315 approved_at=7 pending=true revoked=- synced=- error=-",
           "B 'Grayjay B' 192.0.2.1:12315 approved_at=7 pending=false revoked=- synced=- error=pairing failed: peer "
           "refused authorization"},
       {"register A", "register B", "pull A", "pull B", "push B [mine]"}},
      {"one of two devices unreachable",
       {stored("A"), stored("B")},
       [](Script& script) { script.pulls["A"] = sync_fail(SyncError::transport("io: timed out")); },
       {command::SyncNow{snapshot_of({"mine"})}},
       {READY_DEVICES, "Syncing: Syncing approved devices…", "NeedsAttention: 1 device operation(s) failed."},
       std::vector<std::string>{
           "A 'Grayjay A' 192.0.2.1:12315 approved_at=7 pending=false revoked=- synced=- error=transport error: io: "
           "timed out",
           "B 'Grayjay B' 192.0.2.1:12315 approved_at=7 pending=false revoked=- synced=1000 error=-"},
       {"register A", "register B", "pull A", "pull B", "push B [mine]"}},
  });
}

// With every write refused, the error is attached only to the first record. Both records still
// carry last_sync_at NOW, and one failure is counted.
TEST(DeviceSyncWorker, SyncWhoseStoreWriteFailsMarksTheFirstRecord) {
  testing::TempDir dir;
  const fs::path store = dir / "grayjay-peers.json";
  ASSERT_TRUE(write_peer_store(store, {stored("A"), stored("B")}).has_value());
  auto script = std::make_shared<Script>();
  Outcome outcome;
  {
    FileSizeLimit limit(0);
    outcome = run_worker(store, script, {command::SyncNow{snapshot_of({})}});
  }
  EXPECT_EQ(outcome.updates, (std::vector<std::string>{READY_DEVICES, "Syncing: Syncing approved devices…",
                                                       "NeedsAttention: 1 device operation(s) failed."}));
  // The final status holds the in-memory records, since the store on disk could not be updated.
  const auto& peers = outcome.statuses.back().peers;
  ASSERT_EQ(peers.size(), 2u);
  EXPECT_EQ(peers[0].last_error, "peer store error: write peer store: File too large");
  EXPECT_EQ(peers[0].last_sync_at, NOW);
  EXPECT_EQ(peers[1].last_error, std::nullopt);
  EXPECT_EQ(peers[1].last_sync_at, NOW);
}

TEST(DeviceSyncWorker, StartFailures) {
  // A device whose stored route is refused is reported and marked; the worker still serves commands.
  const std::string refused = "peer store error: stored peer connection metadata is invalid";
  // Register fails only for A. A's start-up report names the device, and B still registers.
  const auto refuse_a = [refused](Script& script) {
    script.register_failures.emplace("A", SyncError::peer_store("stored peer connection metadata is invalid"));
  };
  run_rows({
      {"refused route at start",
       {stored("A"), stored("B")},
       refuse_a,
       {},
       {"NeedsAttention: Could not restore Grayjay A: " + refused},
       std::vector<std::string>{
           "A 'Grayjay A' 192.0.2.1:12315 approved_at=7 pending=false revoked=- synced=- error=" + refused,
           "B 'Grayjay B' 192.0.2.1:12315 approved_at=7 pending=false revoked=- synced=- error=-"},
       {"register A", "register B"}},
      {"a refused route keeps its reason through a sync",
       {stored("A"), stored("B")},
       refuse_a,
       {command::SyncNow{snapshot_of({"mine"})}},
       {"NeedsAttention: Could not restore Grayjay A: " + refused, "Syncing: Syncing approved devices…",
        "NeedsAttention: 1 device operation(s) failed."},
       std::vector<std::string>{
           "A 'Grayjay A' 192.0.2.1:12315 approved_at=7 pending=false revoked=- synced=- error=" + refused,
           "B 'Grayjay B' 192.0.2.1:12315 approved_at=7 pending=false revoked=- synced=1000 error=-"},
       {"register A", "register B", "pull B", "push B [mine]"}},
      {"commands served after a refused route",
       {stored("A")},
       refuse_a,
       {command::Revoke{"A"}},
       {"NeedsAttention: Could not restore Grayjay A: " + refused,
        "Ready: Device revoked. Its key can no longer sync."},
       std::vector<std::string>{
           "A 'Grayjay A' 192.0.2.1:12315 approved_at=7 pending=false revoked=1000 synced=- error=-"},
       {"register A", "forget A"}},
  });

  testing::TempDir dir;
  const fs::path store = dir / "grayjay-peers.json";
  // The store is written by hand with version 2, which the loader refuses.
  std::ofstream(store) << "{\"version\":2,\"peers\":[]}";
  auto outcome = run_worker(store, std::make_shared<Script>(), {command::Approve{"A"}});
  // The only update is the version error. The queued Approve produces nothing.
  EXPECT_EQ(outcome.updates,
            std::vector<std::string>{"NeedsAttention: peer store error: unsupported peer store version"});
  // The version-error status lists no peers.
  EXPECT_TRUE(outcome.statuses.front().peers.empty());
}

TEST(DeviceSyncWorker, RerunsTheLastSyncAfterThreeHundredQuietSeconds) {
  struct Row {
    std::string name;
    std::vector<SyncCommand> commands;
    std::vector<std::string> calls;
  };
  // After a SyncNow, each of the two quiet periods runs the same snapshot again, giving three
  // pull-and-push pairs. Without an earlier sync, the quiet periods trigger no calls.
  const std::vector<Row> rows = {
      {"after a sync",
       {command::SyncNow{snapshot_of({"mine"})}},
       {"register A", "pull A", "push A [mine]", "pull A", "push A [mine]", "pull A", "push A [mine]"}},
      {"without any sync", {}, {"register A"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    testing::TempDir dir;
    const fs::path store = dir / "grayjay-peers.json";
    ASSERT_TRUE(write_peer_store(store, {stored("A")}).has_value());
    // Each wait on an empty queue stands for 300 quiet seconds, twice; then the queue closes.
    auto waits = std::make_shared<std::vector<std::chrono::seconds>>();
    // The counter is shared, so every copy of the lambda held in options advances the same count.
    auto quiet_periods = std::make_shared<int>(0);
    WorkerOptions options = fixed_clock();
    // This replaces the blocking receive. A queued command is returned first; otherwise the first
    // two empty waits report Timeout and the third reports Closed.
    options.wait = [waits, quiet_periods](Receiver<SyncCommand>& commands, std::chrono::seconds timeout) {
      waits->push_back(timeout);
      auto received = commands.try_recv();
      if (received.received()) return received;
      if ((*quiet_periods)++ < 2) return RecvResult<SyncCommand>{RecvStatus::Timeout, std::nullopt};
      return RecvResult<SyncCommand>{RecvStatus::Closed, std::nullopt};
    };
    // No Stop is queued; the worker ends when the wait reports Closed.
    auto [sender, receiver] = make_channel<SyncCommand>(8);
    for (auto command : row.commands) ASSERT_TRUE(sender.try_send(std::move(command)).sent());
    auto script = std::make_shared<Script>();
    auto [update_sender, update_receiver] = make_channel<SyncUpdate>(SYNC_UPDATE_CAPACITY);
    device_sync_worker(std::move(receiver), std::move(update_sender), store, std::string(KEY_TEXT),
                       std::make_unique<ScriptedTransport>(script), options);
    EXPECT_EQ(script->calls, row.calls);
    // Every wait asked for the same 300-second timeout.
    for (const auto& wait : *waits) EXPECT_EQ(wait, std::chrono::seconds(300));
  }
}

}  // namespace
}  // namespace zuno::sync
