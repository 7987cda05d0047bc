/*
 * Tests the owner history: readers that pick visible entries and the latest clear, compaction, and
 * HistoryStore. HistoryStore loads a per-owner file under a data directory, applies each action
 * through an ActionHost, and writes the file back after every accepted change. The helpers build
 * SetEntry and Clear actions with mutation ids that are distinct for each id and time. document_of
 * replays actions straight into a Document without a store. The fixture gives each test a
 * temporary data directory, a dispatch host and a log capture. Later tests check file modes,
 * refusal of unusable targets, rollback on failed writes, the compaction threshold and merging
 * between concurrent writers.
 */
#include "src/history_store/history_store.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "lib/base/log.h"
#include "lib/blake3/blake3.h"
#include "lib/crdt/document.h"
#include "platform/dedi_riduze_zare/file_lock.h"
#include "platform/vesk_actions/executor.h"
#include "platform/vesk_ui/widget/action_host.h"
#include "src/actions/doc_values.h"
#include "support/crdt_files.h"
#include "support/lock_held_elsewhere.h"
#include "support/refused_modes.h"
#include "support/sync_failure.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using zuno::crdt::Document;
using zuno::crdt::ObjId;
using zuno::crdt::Scalar;
using zuno::history_store::compact_history;
using zuno::history_store::HistoryStore;
using zuno::history_store::latest_history_clear;
using zuno::history_store::OwnerHistoryAction;
using zuno::history_store::replay_history_mutation;
using zuno::history_store::visible_history_entries;
using zuno::history_store::VisibleHistoryEntry;

// OWNER is hashed into the file name. TARGET is the log target of the store's messages, and
// RECOVERY and PERSIST_FAILED are the exact texts the tests search the log for.
constexpr std::string_view OWNER = "user:0123456789abcdef";
constexpr std::string_view TARGET = "zuno::history_store";
constexpr std::string_view RECOVERY = "owner history recovery required; refusing to overwrite existing store";
constexpr std::string_view PERSIST_FAILED = "could not persist owner-local Zuno history";

// Reads the whole file as raw bytes, so tests can compare contents before and after an operation.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

// Creates missing parent folders and truncates, so a test can plant garbage, an oversized file or
// a regular file where a folder is expected.
void write_file(const fs::path& path, const std::string& content) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

// Uses lstat, so a symbolic link is inspected itself rather than its target. Masking with 07777
// keeps only the permission and special bits, for comparison with 0600, 0700 and 0644.
mode_t mode_of(const fs::path& path) {
  struct stat status {};
  EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
  return status.st_mode & 07777;
}

// A present entry. The mutation id joins the video id and time; for example watch("a", 10) gives
// "user:test:watch:a:10". Calls with different arguments therefore never share an id.
OwnerHistoryAction watch(std::string video_id, std::uint64_t at) {
  std::string mutation = "user:test:watch:" + video_id + ":" + std::to_string(at);
  return OwnerHistoryAction::SetEntry{std::move(video_id), at, true, std::move(mutation)};
}

// The same SetEntry with the present flag false, which hides the video and leaves a tombstone
// record in the entries map.
OwnerHistoryAction remove_entry(std::string video_id, std::uint64_t at) {
  std::string mutation = "user:test:remove:" + video_id + ":" + std::to_string(at);
  return OwnerHistoryAction::SetEntry{std::move(video_id), at, false, std::move(mutation)};
}

// Without an explicit id, the clear's id is derived from its time. Tests pass an id where they
// need a known key, such as "ok", "first" or "bad".
OwnerHistoryAction clear(std::uint64_t at, std::string id = {}) {
  if (id.empty()) id = "user:test:clear:all:" + std::to_string(at);
  return OwnerHistoryAction::Clear{at, std::move(id)};
}

// A document built by replaying `actions` directly.
Document document_of(const std::vector<OwnerHistoryAction>& actions) {
  // Each replay must succeed. The single commit at the end turns all replayed actions into one
  // change before the readers look at the document.
  Document document;
  for (const OwnerHistoryAction& action : actions) EXPECT_TRUE(replay_history_mutation(action, document).has_value());
  document.commit();
  return document;
}

// Builds the expected reader output from id and time pairs, in the order given.
std::vector<VisibleHistoryEntry> entries(std::initializer_list<std::pair<const char*, std::uint64_t>> list) {
  std::vector<VisibleHistoryEntry> result;
  for (const auto& [id, at] : list) result.push_back(VisibleHistoryEntry{id, at});
  return result;
}

// ---------------------------------------------------------------------------------------------------------------
// Reading the history

struct ReadCase {
  // name labels the row in SCOPED_TRACE. latest_clear and visible are the expected results of the
  // two readers.
  const char* name;
  std::vector<OwnerHistoryAction> actions;
  std::uint64_t latest_clear;
  std::vector<VisibleHistoryEntry> visible;
};

// An entry is visible only when present and strictly newer than the latest clear: with a clear at
// 1000, "at" (1000) is hidden and "after" (1001) shows. Results come sorted by video id, not by
// time. A removal wins even over a clear-free time, and a later watch re-shows a cleared video.
TEST(HistoryReaders, VisibleEntriesAreThosePresentAndNewerThanTheLatestClear) {
  const std::vector<ReadCase> cases = {
      {"empty document", {}, 0, {}},
      {"entries in key order", {watch("b", 5), watch("a", 9)}, 0, entries({{"a", 9}, {"b", 5}})},
      {"an entry at the clear is hidden, one ms later visible",
       {watch("at", 1000), watch("after", 1001), clear(1000)},
       1000,
       entries({{"after", 1001}})},
      {"the latest of two clears counts",
       {clear(100), clear(200), watch("x", 150), watch("y", 201)},
       200,
       entries({{"y", 201}})},
      {"a clear that is not a decimal number is ignored",
       {clear(100), OwnerHistoryAction::Clear{0, "bad"}, watch("x", 150)},
       100,
       entries({{"x", 150}})},
      {"a removal hides the video even when newer than every clear",
       {clear(10), watch("x", 20), remove_entry("x", 30), watch("y", 25)},
       10,
       entries({{"y", 25}})},
      {"a later watch makes a cleared video visible again",
       {watch("x", 5), clear(10), watch("x", 11)},
       10,
       entries({{"x", 11}})},
  };
  // Each row is replayed into a fresh document, so rows cannot affect one another.
  for (const ReadCase& row : cases) {
    SCOPED_TRACE(row.name);
    const Document document = document_of(row.actions);
    EXPECT_EQ(latest_history_clear(document), row.latest_clear);
    EXPECT_EQ(visible_history_entries(document), row.visible);
  }
}

// Clear values written by another replica that are not canonical decimal texts.
TEST(HistoryReaders, ClearsThatDoNotReadAsDecimalTimesAreSkipped) {
  Document document = document_of({clear(100, "ok")});
  // Walks root, then owner_history, then clears, so values can be written under clears without
  // going through replay, the way another writer could have stored them.
  auto history = zuno::actions::doc_get_map(document, ObjId::root(), "owner_history");
  ASSERT_TRUE(history.has_value());
  auto clears = zuno::actions::doc_get_map(document, *history, "clears");
  ASSERT_TRUE(clears.has_value());
  // The expected result is 150. That means the integer scalar 9000 and the text "5000x" are
  // skipped, while the "+150" text is read and beats the 100 stored under "ok".
  ASSERT_TRUE(document.put(*clears, "word", Scalar(std::string("5000x"))).has_value());
  ASSERT_TRUE(document.put(*clears, "number", Scalar(std::uint64_t{9000})).has_value());
  ASSERT_TRUE(document.put(*clears, "plus", Scalar(std::string("+150"))).has_value());
  document.commit();
  EXPECT_EQ(latest_history_clear(document), 150u);
}

// owner_history holds a text here instead of a map. Both readers then fall back to no clear (0)
// and no entries instead of failing.
TEST(HistoryReaders, AHistoryRootThatIsNotAMapHoldsNothing) {
  Document document;
  ASSERT_TRUE(document.put(ObjId::root(), "owner_history", Scalar(std::string("x"))).has_value());
  document.commit();
  EXPECT_EQ(latest_history_clear(document), 0u);
  EXPECT_TRUE(visible_history_entries(document).empty());
}

// ---------------------------------------------------------------------------------------------------------------
// Compaction

// "e00" .. "e59"
std::string numbered(int i) {
  return std::string("e") + static_cast<char>('0' + i / 10) + static_cast<char>('0' + i % 10);
}

// Compaction keeps at most 50 visible entries, newest first, and breaks ties by ascending video
// id. Here e12..e59 (48 entries) are newer than 2010. That leaves 2 slots for the four entries
// tied at 2010, which go to e08 and e09. e00..e07 are dropped. "hidden" at 1500 is not newer than
// the 1500 clear, and "tombstone" is a removal, so neither survives.
TEST(HistoryCompaction, KeepsTheFiftyNewestVisibleEntriesTiesByVideoId) {
  std::vector<OwnerHistoryAction> actions;
  // 60 visible entries e00..e59 at 2000 + i, except that e08..e11 share one time: 48 entries are newer than it,
  // so of the four tied ones only the first two by video id fit.
  for (int i = 0; i < 60; ++i) {
    const std::string id = numbered(i);
    const std::uint64_t at = (i >= 8 && i <= 11) ? 2010 : 2000 + static_cast<std::uint64_t>(i);
    actions.push_back(watch(id, at));
  }
  actions.push_back(watch("hidden", 1500));
  actions.push_back(remove_entry("tombstone", 9000));
  actions.push_back(clear(1000, "first"));
  actions.push_back(clear(1500, "second"));
  actions.push_back(OwnerHistoryAction::LegacyMigrationComplete{});
  const Document document = document_of(actions);

  // The outer result reports failure. The inner optional is empty when there is nothing to
  // compact, as the test of a document without a history map shows.
  auto compacted = compact_history(document);
  ASSERT_TRUE(compacted.has_value());
  ASSERT_TRUE(compacted->has_value());
  const Document& result = **compacted;
  // The compacted document comes back fully committed, so it can be saved straight away.
  EXPECT_FALSE(result.has_pending());

  // Reader output is sorted by video id, so e08 and e09 come before e12..e59.
  std::vector<VisibleHistoryEntry> expected = entries({{"e08", 2010}, {"e09", 2010}});
  for (int i = 12; i < 60; ++i) {
    const std::string id = numbered(i);
    expected.push_back(VisibleHistoryEntry{id, 2000 + static_cast<std::uint64_t>(i)});
  }
  EXPECT_EQ(visible_history_entries(result), expected);

  auto history = zuno::actions::doc_get_map(result, ObjId::root(), "owner_history");
  ASSERT_TRUE(history.has_value());
  auto entry_map = zuno::actions::doc_get_map(result, *history, "entries");
  ASSERT_TRUE(entry_map.has_value());
  // The entries map itself holds exactly 50 keys, so hidden entries and tombstones are deleted
  // rather than only filtered out when read.
  EXPECT_EQ(result.keys(*entry_map)->size(), 50u) << "hidden entries and tombstones are dropped";
  // A kept entry keeps its original present flag, time and mutation id.
  EXPECT_EQ(zuno::actions::winning_history_record(result, *entry_map, "e30"),
            (zuno::actions::HistoryEntryRecord{true, 2030, "user:test:watch:e30:2030"}));

  auto clears = zuno::actions::doc_get_map(result, *history, "clears");
  ASSERT_TRUE(clears.has_value());
  // The two clears, 1000 and 1500, collapse into one key named after the latest time, holding that
  // same time.
  EXPECT_EQ(*result.keys(*clears), std::vector<std::string>{"compacted-clear:1500"});
  EXPECT_EQ(zuno::actions::doc_map_u64(result, *clears, "compacted-clear:1500"), 1500u);

  // The legacy migration marker is carried over as the boolean true.
  auto marker = result.get(*history, "legacy_shared_migration_v1");
  ASSERT_TRUE(marker.has_value() && marker->has_value());
  EXPECT_EQ(zuno::actions::doc_value_as_bool(**marker), true);
}

// With no clear and no marker in the source, owner_history holds only the entries map, so
// compaction invents neither.
TEST(HistoryCompaction, WritesNoClearAndNoMarkerThatWereNotThere) {
  const Document document = document_of({watch("a", 1), watch("b", 2)});
  auto compacted = compact_history(document);
  ASSERT_TRUE(compacted.has_value() && compacted->has_value());
  const Document& result = **compacted;
  EXPECT_EQ(visible_history_entries(result), entries({{"a", 1}, {"b", 2}}));
  auto history = zuno::actions::doc_get_map(result, ObjId::root(), "owner_history");
  ASSERT_TRUE(history.has_value());
  EXPECT_EQ(*result.keys(*history), std::vector<std::string>{"entries"});
}

// A clear that does not read as a decimal time gives no latest clear, so compaction writes no
// clears map at all.
TEST(HistoryCompaction, ANonDecimalClearAloneCountsAsNoClear) {
  const Document document = document_of({OwnerHistoryAction::Clear{0, "bad"}, watch("a", 1)});
  auto compacted = compact_history(document);
  ASSERT_TRUE(compacted.has_value() && compacted->has_value());
  auto history = zuno::actions::doc_get_map(**compacted, ObjId::root(), "owner_history");
  ASSERT_TRUE(history.has_value());
  EXPECT_FALSE(zuno::actions::doc_get_map(**compacted, *history, "clears").has_value());
}

// An empty document has no owner_history. The call succeeds but returns no document, so the caller
// keeps the original.
TEST(HistoryCompaction, LeavesADocumentWithoutAHistoryMapAlone) {
  Document document;
  auto compacted = compact_history(document);
  ASSERT_TRUE(compacted.has_value());
  EXPECT_FALSE(compacted->has_value());
}

// ---------------------------------------------------------------------------------------------------------------
// The store

class HistoryStoreTest : public ::testing::Test {
 protected:
  // The file lives at data/vesk/zuno/history/<hex of the hashed owner>.automerge. These helpers
  // rebuild that path independently of history_file_path.
  fs::path data_dir() const { return m_dir.path() / "data"; }
  fs::path history_dir() const { return data_dir() / "vesk" / "zuno" / "history"; }
  fs::path history_file() const {
    return history_dir() / (zuno::blake3::to_hex(zuno::blake3::hash(OWNER)) + ".automerge");
  }

  // Tests pass a small threshold to force compaction. The default is the production value.
  HistoryStore open_store(std::size_t threshold = zuno::history_store::COMPACTION_THRESHOLD) {
    return HistoryStore::open(OWNER, data_dir(), threshold);
  }

  // A store whose file holds `actions`, written through the store itself.
  void seed(const std::vector<OwnerHistoryAction>& actions) {
    HistoryStore store = open_store();
    for (const OwnerHistoryAction& action : actions) ASSERT_TRUE(store.apply(m_host, action));
  }

  // A fresh temporary folder per test; each test's data directory sits inside it.
  zuno::testing::TempDir m_dir;
  vesk_ui::ActionHost m_host;
  // Captures every log event for the whole test, so tests can require either specific warnings or
  // none at all.
  zuno::log::Capture m_log;
};

// The file name is 64 hex characters of the hash plus the 10 characters of ".automerge", 74 in
// all.
TEST_F(HistoryStoreTest, TheFileNameIsTheBlake3HexOfTheOwnerId) {
  EXPECT_EQ(zuno::history_store::history_file_path("/d", "user:abc"),
            fs::path("/d/vesk/zuno/history") / (zuno::blake3::to_hex(zuno::blake3::hash("user:abc")) + ".automerge"));
  EXPECT_EQ(zuno::history_store::history_file_path("/d", "user:abc").filename().string().size(), 64u + 10u);
}

// Both constructors give a store with no path that is still not disabled. persist succeeds without
// writing, changes apply in memory, and the data directory is never created.
TEST_F(HistoryStoreTest, WithoutADataDirectoryHistoryLivesInMemory) {
  std::vector<HistoryStore> stores;
  stores.push_back(HistoryStore::open(OWNER, std::nullopt));
  stores.push_back(HistoryStore::empty_document());
  for (HistoryStore& store : stores) {
    EXPECT_FALSE(store.path().has_value());
    EXPECT_FALSE(store.persistence_disabled());
    EXPECT_TRUE(store.persist().has_value());
    EXPECT_TRUE(store.apply(m_host, watch("a", 5)));
    EXPECT_EQ(visible_history_entries(store.document()), entries({{"a", 5}}));
  }
  EXPECT_FALSE(fs::exists(data_dir()));
}

// Opening creates no file, and the first apply writes it with mode 0600 in a 0700 folder. After
// reopening, "a" (10) is hidden by the clear at 15, "b" (20) shows, and "c" is removed at 31. The
// migration marker survives, and no log event is raised.
TEST_F(HistoryStoreTest, AcceptedChangesSurviveARestart) {
  {
    HistoryStore store = open_store();
    EXPECT_EQ(store.path(), history_file());
    EXPECT_FALSE(store.persistence_disabled());
    EXPECT_FALSE(fs::exists(history_file())) << "opening writes nothing";
    EXPECT_FALSE(store.legacy_migration_done());
    ASSERT_TRUE(store.apply(m_host, watch("a", 10)));
    ASSERT_TRUE(store.apply(m_host, watch("b", 20)));
    ASSERT_TRUE(store.apply(m_host, clear(15)));
    ASSERT_TRUE(store.apply(m_host, watch("c", 30)));
    ASSERT_TRUE(store.apply(m_host, remove_entry("c", 31)));
    ASSERT_TRUE(store.apply(m_host, OwnerHistoryAction::LegacyMigrationComplete{}));
    EXPECT_TRUE(store.legacy_migration_done());
  }
  EXPECT_EQ(mode_of(history_file()), 0600);
  EXPECT_EQ(mode_of(history_dir()), 0700);

  HistoryStore reopened = open_store();
  EXPECT_FALSE(reopened.persistence_disabled());
  EXPECT_EQ(visible_history_entries(reopened.document()), entries({{"b", 20}}));
  EXPECT_EQ(latest_history_clear(reopened.document()), 15u);
  EXPECT_TRUE(reopened.legacy_migration_done());
  EXPECT_TRUE(m_log.events().empty());
}

TEST_F(HistoryStoreTest, DispatchesThroughTheHostUnderTheOwnerHistoryKey) {
  // Records each payload in typed_action_before and returns nullopt, so the test can see what the
  // store sends through the host's bound dispatch.
  struct Recorder : vesk_ui::BoundDispatch {
    std::optional<vesk_ui::TypedActionRecord> typed_action_before(const vesk_ui::widget::DocumentHook&,
                                                                  const vesk_actions::EncodedAction& payload) override {
      payloads.push_back(payload);
      return std::nullopt;
    }
    void report_typed_action(const vesk_ui::TypedActionRecord&, const vesk_actions::ActionResult<void>&) override {}
    std::vector<vesk_actions::EncodedAction> payloads;
  };
  auto recorder = std::make_shared<Recorder>();
  m_host.set_bound_dispatch(recorder);
  HistoryStore store = HistoryStore::empty_document();
  ASSERT_TRUE(store.apply(m_host, clear(7, "c")));
  ASSERT_EQ(recorder->payloads.size(), 1u);
  // apply sends exactly one action per call, under this key, with the Clear fields serialized as
  // JSON.
  EXPECT_EQ(recorder->payloads[0].key(), "zuno.owner-history.action");
  EXPECT_EQ(recorder->payloads[0].json(), R"({"Clear":{"cleared_at_ms":7,"clear_id":"c"}})");
}

// A history folder created earlier with 0755 is tightened to 0700 on the first write. The folders
// above it are only checked for the owner's rwx bits.
TEST_F(HistoryStoreTest, AnExistingHistoryDirectoryIsMadeOwnerOnlyOnWrite) {
  fs::create_directories(history_dir());
  fs::permissions(history_dir(), fs::perms(0755));
  HistoryStore store = open_store();
  ASSERT_TRUE(store.apply(m_host, watch("a", 1)));
  EXPECT_EQ(mode_of(history_dir()), 0700);
  EXPECT_EQ(mode_of(data_dir() / "vesk" / "zuno") & 0700, 0700) << "directories above keep the default mode";
}

// A file with a looser mode is made owner-only and loaded. Where the file system keeps its own modes (FAT, many
// network mounts show every file with the mount's mode and refuse a change) the file is loaded as it is, with a
// warning: refusing it would lose the history at every start there. Any other failure to change the mode is a
// file that cannot be used safely.
TEST_F(HistoryStoreTest, AnOpenFileWithLooserModeIsMadeOwnerOnlyAndLoaded) {
  // refused holds the errno that RefusedModes injects into every mode change. loaded, mode_after
  // and warnings are the expected outcome of the open.
  struct Row {
    const char* name;
    std::optional<int> refused;  // the errno of every mode change; none: the real one
    bool loaded;
    mode_t mode_after;
    std::size_t warnings;
  };
  const Row rows[] = {
      {"a file system that keeps modes: made owner-only", std::nullopt, true, 0600, 0},
      {"one that refuses mode changes (EPERM): loaded as it is", EPERM, true, 0644, 1},
      {"one that does not support them (ENOTSUP): loaded as it is, said once for the folder", ENOTSUP, true, 0644, 0},
      {"a mode change that fails otherwise (EIO): refused", EIO, false, 0644, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Each row starts from a fresh folder and a file written at 0600 by seed, then loosened to
    // 0644.
    fs::remove_all(data_dir());
    seed({watch("a", 10)});
    fs::permissions(history_file(), fs::perms(0644));
    // A capture local to the row, so the warning count covers this open only.
    zuno::log::Capture log;
    std::optional<zuno::testing::RefusedModes> refused;
    if (row.refused.has_value()) refused.emplace(*row.refused);
    HistoryStore store = open_store();
    // The injection ends right after the open, so the checks below see the real file system.
    refused.reset();
    // Only the EIO row disables the store. Its file stays at 0644 and loads nothing.
    EXPECT_EQ(store.persistence_disabled(), !row.loaded);
    EXPECT_EQ(mode_of(history_file()), row.mode_after);
    EXPECT_EQ(visible_history_entries(store.document()), row.loaded ? entries({{"a", 10}}) : entries({}));
    // Only EPERM logs this file-level warning, once. ENOTSUP keeps the file loaded without this
    // message.
    EXPECT_EQ(log.find("dedi_riduze_zare", "the file system keeps the history file's mode; it is read as it is").size(),
              row.warnings);
  }
}

// Every way the existing file can be unusable: the store opens disabled, says why, and leaves the file alone.
TEST_F(HistoryStoreTest, AnUnusableFileDisablesTheStoreAndIsNeverTouched) {
  // error is the exact text expected in the warning's error field. Empty means any error other
  // than the size-limit one.
  struct Case {
    const char* name;
    std::function<void(const fs::path& file)> prepare;
    std::string error;  // empty: any error
  };
  // The size limit is inclusive. 4 MiB + 1 bytes is rejected for size, while exactly 4 MiB
  // (4,194,304 bytes) passes the size check and fails later as a non-document.
  const std::vector<Case> cases = {
      {"a directory", [](const fs::path& file) { fs::create_directories(file); },
       "history target is not a regular file"},
      {"more than 4 MiB", [](const fs::path& file) { write_file(file, std::string(4 * 1024 * 1024 + 1, 'x')); },
       "history file exceeds size limit"},
      {"exactly 4 MiB of something else",
       [](const fs::path& file) { write_file(file, std::string(4 * 1024 * 1024, 'x')); }, ""},
      {"not a document", [](const fs::path& file) { write_file(file, "garbage"); }, ""},
      {"a document whose 4 MiB actor id is named by 10,000 operations",
       [](const fs::path& file) {
         const auto bytes = zuno::testing::crdt_files::long_actor_file(4u << 20, 10'000);
         write_file(file, std::string(bytes.begin(), bytes.end()));
       },
       "the document is corrupted"},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    zuno::testing::TempDir dir;
    const fs::path data = dir.path() / "data";
    const fs::path file = zuno::history_store::history_file_path(data, OWNER);
    fs::create_directories(file.parent_path());
    row.prepare(file);
    // Records whether the target is a regular file and its bytes, to show afterwards that the
    // store changed nothing.
    const bool regular = fs::is_regular_file(file);
    const std::string before = regular ? read_file(file) : std::string();

    zuno::log::Capture capture;
    HistoryStore store = HistoryStore::open(OWNER, data);
    EXPECT_TRUE(store.persistence_disabled());
    // A store disabled for recovery also reports no path.
    EXPECT_FALSE(store.path().has_value());
    auto warnings = capture.find(TARGET, RECOVERY);
    // Exactly one warning, whose fields are path then error, in that order.
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].level, zuno::log::Level::Warn);
    ASSERT_EQ(warnings[0].fields.size(), 2u);
    EXPECT_EQ(warnings[0].fields[0].name, "path");
    EXPECT_EQ(warnings[0].fields[0].value, file.string());
    EXPECT_EQ(warnings[0].fields[1].name, "error");
    if (!row.error.empty()) {
      EXPECT_EQ(warnings[0].fields[1].value, row.error);
    } else {
      EXPECT_NE(warnings[0].fields[1].value, "history file exceeds size limit");
    }

    // A disabled store rejects changes and keeps the document empty, so the refused change is not
    // held in memory.
    EXPECT_FALSE(store.apply(m_host, watch("a", 1)));
    EXPECT_TRUE(visible_history_entries(store.document()).empty());
    if (regular) {
      EXPECT_EQ(read_file(file), before);
    }
    // The kind of target is unchanged, so a directory is not replaced by a file.
    EXPECT_EQ(regular, fs::is_regular_file(file));
  }
}

// The link is seen through lstat as not a regular file, so the store neither loads the valid file
// behind it nor tightens that file's 0644 mode. Later applies fail with the
// disabled-pending-recovery error, and persist fails too.
TEST_F(HistoryStoreTest, ASymbolicLinkInPlaceOfTheFileIsNeitherFollowedNorReplaced) {
  // The link points at a valid history file with a loose mode: following it would load it and chmod it.
  seed({watch("a", 10)});
  const fs::path elsewhere = m_dir.path() / "elsewhere.automerge";
  fs::rename(history_file(), elsewhere);
  fs::permissions(elsewhere, fs::perms(0644));
  const std::string before = read_file(elsewhere);
  fs::create_symlink(elsewhere, history_file());

  HistoryStore store = open_store();
  EXPECT_TRUE(store.persistence_disabled());
  EXPECT_TRUE(visible_history_entries(store.document()).empty());
  auto warnings = m_log.find(TARGET, RECOVERY);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].fields[1].value, "history target is not a regular file");

  EXPECT_FALSE(store.apply(m_host, watch("b", 20)));
  auto persist_warnings = m_log.find(TARGET, PERSIST_FAILED);
  ASSERT_EQ(persist_warnings.size(), 1u);
  ASSERT_EQ(persist_warnings[0].fields.size(), 1u);
  EXPECT_EQ(persist_warnings[0].fields[0].name, "error");
  EXPECT_EQ(persist_warnings[0].fields[0].value, "owner history persistence is disabled pending recovery");
  EXPECT_TRUE(visible_history_entries(store.document()).empty()) << "the refused change is rolled back";
  EXPECT_FALSE(store.persist().has_value());

  EXPECT_TRUE(fs::is_symlink(history_file()));
  EXPECT_EQ(read_file(elsewhere), before);
  EXPECT_EQ(mode_of(elsewhere), 0644);
}

TEST_F(HistoryStoreTest, AFileOfAnotherUserIsRefused) {
  seed({watch("a", 10)});
  // The seed runs before the check, but the test itself needs root to hand the file to uid 12345.
  if (::geteuid() != 0) GTEST_SKIP() << "changing a file's owner needs root";
  ASSERT_EQ(::chown(history_file().c_str(), 12345, 12345), 0);
  fs::permissions(history_file(), fs::perms(0644));
  const std::string before = read_file(history_file());

  HistoryStore store = open_store();
  EXPECT_TRUE(store.persistence_disabled());
  auto warnings = m_log.find(TARGET, RECOVERY);
  ASSERT_EQ(warnings.size(), 1u);
  // Ownership is checked before any mode change, so the other user's 0644 file stays as it was.
  EXPECT_EQ(warnings[0].fields[1].value, "history file is not owned by the current user");
  EXPECT_FALSE(store.apply(m_host, watch("b", 20)));
  EXPECT_EQ(read_file(history_file()), before);
  EXPECT_EQ(mode_of(history_file()), 0644);
}

// A regular file where a folder is expected makes the path lookup itself fail. That gives a
// separate warning with a non-empty error and disables the store without touching the file.
TEST_F(HistoryStoreTest, APathThatCannotBeInspectedDisablesTheStore) {
  // "zuno" is a regular file, so looking up anything below it fails with "not a directory".
  write_file(data_dir() / "vesk" / "zuno", "x");
  HistoryStore store = open_store();
  EXPECT_TRUE(store.persistence_disabled());
  EXPECT_FALSE(store.path().has_value());
  auto warnings = m_log.find(TARGET, "could not inspect owner history store; persistence disabled");
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].fields[0].name, "path");
  EXPECT_EQ(warnings[0].fields[0].value, history_file().string());
  EXPECT_EQ(warnings[0].fields[1].name, "error");
  EXPECT_FALSE(warnings[0].fields[1].value.empty());
  EXPECT_FALSE(store.apply(m_host, watch("a", 1)));
  EXPECT_EQ(read_file(data_dir() / "vesk" / "zuno"), "x");
}

// The history folder is replaced by a regular file, so the write cannot happen. The document must
// return to the exact same heads, not just the same visible entries. Both the moved file and the
// blocking file stay unchanged.
TEST_F(HistoryStoreTest, AFailedWriteRollsTheChangeBackAndLaterChangesStillSave) {
  HistoryStore store = open_store();
  ASSERT_TRUE(store.apply(m_host, watch("a", 10)));
  const std::string file_before = read_file(history_file());
  const auto heads_before = store.document().heads();

  // The history directory replaced by a regular file: the directory cannot be created, nothing can be written.
  const fs::path moved = m_dir.path() / "moved-history";
  fs::rename(history_dir(), moved);
  write_file(history_dir(), "in the way");

  EXPECT_FALSE(store.apply(m_host, watch("b", 20)));
  EXPECT_EQ(visible_history_entries(store.document()), entries({{"a", 10}}));
  EXPECT_EQ(store.document().heads(), heads_before);
  EXPECT_EQ(m_log.find(TARGET, PERSIST_FAILED).size(), 1u);
  EXPECT_EQ(read_file(history_dir()), "in the way");
  EXPECT_EQ(read_file(moved / history_file().filename()), file_before);

  fs::remove(history_dir());
  // Once the folder is back, the next apply writes again. "b" was rolled back, so only "a" and "c"
  // are stored.
  fs::rename(moved, history_dir());
  ASSERT_TRUE(store.apply(m_host, watch("c", 30)));
  EXPECT_EQ(visible_history_entries(store.document()), entries({{"a", 10}, {"c", 30}}));
  EXPECT_EQ(visible_history_entries(open_store().document()), entries({{"a", 10}, {"c", 30}}));
}

// The history folder is a link to a 0755 folder owned by another uid. The store still opens and
// loads, but the write is refused: the folder's mode stays 0755, the file is unchanged, and no
// ".tmp-" temporary is left behind.
TEST_F(HistoryStoreTest, AHistoryDirectoryLinkedToAnotherUsersFolderIsNotWrittenThrough) {
  seed({watch("a", 10)});
  const fs::path real = m_dir.path() / "real-history";
  fs::rename(history_dir(), real);
  fs::permissions(real, fs::perms(0755));
  fs::create_directory_symlink(real, history_dir());
  ASSERT_EQ(::chown(real.c_str(), 12345, 12345), 0);
  const std::string before = read_file(real / history_file().filename());
  HistoryStore store = open_store();
  ASSERT_FALSE(store.persistence_disabled());

  EXPECT_FALSE(store.apply(m_host, watch("b", 20)));
  EXPECT_EQ(visible_history_entries(store.document()), entries({{"a", 10}}));
  EXPECT_EQ(mode_of(real), 0755) << "another user's folder must not be chmodded";
  EXPECT_EQ(read_file(real / history_file().filename()), before);
  for (const auto& entry : fs::directory_iterator(real)) {
    EXPECT_EQ(entry.path().filename().string().find(".tmp-"), std::string::npos) << "temporary left behind";
  }
}

// restore replaces the document with a saved snapshot. If the bytes do not load, it logs one error
// with a restore_error field and keeps the current document.
TEST_F(HistoryStoreTest, RestoreKeepsTheDocumentWhenTheSnapshotDoesNotLoad) {
  HistoryStore store = HistoryStore::empty_document();
  ASSERT_TRUE(store.apply(m_host, watch("a", 10)));
  const auto snapshot = store.document().save();
  ASSERT_TRUE(store.apply(m_host, watch("b", 20)));

  const std::vector<std::uint8_t> garbage = {1, 2, 3};
  store.restore(garbage);
  EXPECT_EQ(visible_history_entries(store.document()), entries({{"a", 10}, {"b", 20}}));
  auto errors = m_log.find(TARGET, "could not restore owner history after persistence failure");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].level, zuno::log::Level::Error);
  ASSERT_EQ(errors[0].fields.size(), 1u);
  EXPECT_EQ(errors[0].fields[0].name, "restore_error");

  store.restore(snapshot);
  EXPECT_EQ(visible_history_entries(store.document()), entries({{"a", 10}}));
}

// With a threshold of 1, every write compacts. Of the 60 watches v100..v159, the 10 oldest are
// dropped, which leaves v110..v159. The clear at 50 and the migration marker survive every
// compaction.
TEST_F(HistoryStoreTest, AStoreGrownPastTheThresholdIsCompactedBeforeItIsWritten) {
  // A threshold of one byte compacts after every change.
  {
    HistoryStore store = open_store(1);
    ASSERT_TRUE(store.apply(m_host, clear(50)));
    ASSERT_TRUE(store.apply(m_host, OwnerHistoryAction::LegacyMigrationComplete{}));
    for (std::uint64_t i = 0; i < 60; ++i)
      ASSERT_TRUE(store.apply(m_host, watch(fmt::format("v{}", 100 + i), 100 + i)));
  }
  HistoryStore reopened = open_store();
  const auto visible = visible_history_entries(reopened.document());
  ASSERT_EQ(visible.size(), 50u);
  EXPECT_EQ(visible.front(), (VisibleHistoryEntry{"v110", 110}));
  EXPECT_EQ(visible.back(), (VisibleHistoryEntry{"v159", 159}));
  EXPECT_EQ(latest_history_clear(reopened.document()), 50u);
  EXPECT_TRUE(reopened.legacy_migration_done());
}

// The real threshold. Rewriting one entry with large random mutation ids grows the document's change history by
// about 12 KiB a change while the history itself stays one entry long; compaction drops that change history.
TEST_F(HistoryStoreTest, TheDocumentIsCompactedOnlyOncePastHalfAMebibyte) {
  // A fixed seed keeps the noise, and so the file sizes, the same on every run.
  std::mt19937_64 random(7);
  auto noise = [&](std::size_t length) {
    static constexpr char DIGITS[] = "0123456789abcdef";
    std::string text;
    for (std::size_t i = 0; i < length; ++i) text.push_back(DIGITS[random() & 15]);
    return text;
  };
  const auto started = std::chrono::steady_clock::now();
  HistoryStore store = open_store();
  std::size_t previous = 0;
  std::size_t compactions = 0;
  for (std::uint64_t i = 0; i < 60; ++i) {
    // Each change rewrites the single entry "v" with a fresh 24 KiB random mutation id, so the
    // change history grows while only one entry stays visible.
    ASSERT_TRUE(store.apply(m_host, OwnerHistoryAction::SetEntry{"v", 100 + i, true, noise(24 * 1024)}));
    const std::size_t size = store.document().save().size();
    // No saved document ever exceeds the production threshold, so compaction happens before the
    // limit is crossed.
    EXPECT_LE(size, zuno::history_store::COMPACTION_THRESHOLD) << "change " << i;
    // Saves merge the document's newest chunks now and then, which may also shrink the file a little; a
    // compaction leaves a small fraction of it.
    if (size < previous / 2) {
      ++compactions;
      EXPECT_GT(previous, 480u * 1024) << "compacted early, at change " << i;
      EXPECT_LT(size, 20u * 1024);
    }
    previous = size;
  }
  // Exactly one compaction in 60 changes, and the last entry, at time 159, survives both in memory
  // and after reopening.
  EXPECT_EQ(compactions, 1u);
  EXPECT_EQ(visible_history_entries(store.document()), entries({{"v", 159}}));
  EXPECT_EQ(visible_history_entries(open_store().document()), entries({{"v", 159}}));
  std::printf(
      "real-threshold compaction: %lld ms\n",
      static_cast<long long>(
          std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count()));
}

// ---------------------------------------------------------------------------------------------------------------
// Two copies of the program writing one history

// Another copy's store is a second store on the same file: each write merges what the other wrote, so neither
// loses the other's changes, and each sees them once it has written.
TEST_F(HistoryStoreTest, AWriteMergesWhatAnotherStoreWroteMeanwhile) {
  // Two stores on one file, like two running copies. The second store's write merges "a" from the
  // file. The first store's clear at 15 then merges "b" and hides "a" (10).
  HistoryStore first = open_store();
  HistoryStore second = open_store();
  ASSERT_TRUE(first.apply(m_host, watch("a", 10)));
  ASSERT_TRUE(second.apply(m_host, watch("b", 20)));
  EXPECT_EQ(visible_history_entries(second.document()), entries({{"a", 10}, {"b", 20}}));
  ASSERT_TRUE(first.apply(m_host, clear(15)));
  EXPECT_EQ(visible_history_entries(first.document()), entries({{"b", 20}}));
  EXPECT_EQ(visible_history_entries(open_store().document()), entries({{"b", 20}}));
  EXPECT_TRUE(m_log.events().empty());
}

// Two running copies of the program share one history folder: two processes each record 200 entries at the
// same time, and the file ends up with all 400, because each write merges what the other wrote under the lock.
TEST_F(HistoryStoreTest, TwoProcessesRecordingAtOnceLoseNoEntry) {
  // Two processes each record 200 entries at once, and the final file must hold all 400 distinct
  // ids.
  constexpr int PROCESSES = 2;
  constexpr int ENTRIES = 200;
  { HistoryStore prepared = open_store(); }  // both children find the folder as a first start leaves it
  // A start barrier: each child blocks in read until both write ends are closed, and read then
  // returns 0. Each child must close its own inherited write end, or the read would never end. Any
  // other read result exits with 3.
  int start[2];
  ASSERT_EQ(::pipe(start), 0);
  std::vector<pid_t> children;
  for (int p = 0; p < PROCESSES; ++p) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(start[1]);
      char go = 0;
      if (::read(start[0], &go, 1) != 0) _exit(3);  // released when the parent closes its end
      // Each child builds its own host and store after fork, so nothing opened in the parent is
      // shared.
      vesk_ui::ActionHost host;
      HistoryStore store = open_store();
      int failures = 0;
      for (int i = 0; i < ENTRIES; ++i) {
        const std::string id = fmt::format("p{}-{}", p, i);
        // apply may succeed while the other process holds the lock, leaving the change unwritten.
        // Only real failures are counted here.
        if (!store.apply(host, watch(id, 1000 + static_cast<std::uint64_t>(i)))) ++failures;
      }
      // An entry that found the other process writing is kept for the next write.
      while (failures == 0 && store.has_unwritten_changes()) {
        ::sched_yield();
        auto written = store.persist();
        if (!written.has_value() && !dedi_riduze_zare::FileLock::held_elsewhere(written.error())) ++failures;
      }
      // _exit skips atexit handlers and static destructors, so the child's copy of the test
      // framework does not report or clean up.
      _exit(failures == 0 ? 0 : 1);
    }
    children.push_back(child);
  }
  ::close(start[0]);
  ::close(start[1]);
  for (const pid_t child : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Each child must exit normally with 0: no failed apply and no failed retry.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a write failed in process " << child;
  }

  const auto visible = visible_history_entries(open_store().document());
  std::set<std::string> ids;
  for (const VisibleHistoryEntry& entry : visible) ids.insert(entry.video_id);
  EXPECT_EQ(ids.size(), static_cast<std::size_t>(PROCESSES * ENTRIES));
  for (int p = 0; p < PROCESSES; ++p) {
    for (int i = 0; i < ENTRIES; ++i) {
      const std::string id = fmt::format("p{}-{}", p, i);
      ASSERT_TRUE(ids.contains(id)) << id;
    }
  }
}

// Another running copy holds the file's lock while it writes: a change on the UI thread does not wait for it
// (it returns well within the wait it used to spend), stays in the history, and the next write takes it along.
TEST_F(HistoryStoreTest, ALockHeldElsewhereIsNotWaitedForAndTheChangeIsWrittenNext) {
  // While another holder has the lock, apply returns true well under half of DEFAULT_LOCK_WAIT. It
  // records no write error, marks the change unwritten, and leaves the file bytes as they were.
  HistoryStore store = open_store();
  ASSERT_TRUE(store.apply(m_host, watch("a", 10)));
  const std::string before = read_file(history_file());
  {
    zuno::testing::LockHeldElsewhere held(history_file());
    ASSERT_TRUE(held.held());
    const auto started = std::chrono::steady_clock::now();
    EXPECT_TRUE(store.apply(m_host, watch("b", 20)));
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_LT(took, dedi_riduze_zare::DEFAULT_LOCK_WAIT / 2) << "the write waited for the lock";
    EXPECT_TRUE(store.has_unwritten_changes());
    EXPECT_FALSE(store.write_error().has_value());
  }
  EXPECT_EQ(visible_history_entries(store.document()), entries({{"a", 10}, {"b", 20}}));
  EXPECT_EQ(read_file(history_file()), before);
  // A lock held elsewhere is not logged as a persistence failure.
  EXPECT_TRUE(m_log.find(TARGET, PERSIST_FAILED).empty());
  // The next apply writes both the pending "b" and the new "c".
  ASSERT_TRUE(store.apply(m_host, watch("c", 30)));
  EXPECT_FALSE(store.has_unwritten_changes());
  EXPECT_EQ(visible_history_entries(open_store().document()), entries({{"a", 10}, {"b", 20}, {"c", 30}}));
}

// A file that became unusable since open is not overwritten by the merge-and-write.
TEST_F(HistoryStoreTest, AFileDamagedSinceOpenIsNeitherMergedNorOverwritten) {
  HistoryStore store = open_store();
  ASSERT_TRUE(store.apply(m_host, watch("a", 10)));
  write_file(history_file(), "garbage");
  EXPECT_FALSE(store.apply(m_host, watch("b", 20)));
  EXPECT_EQ(read_file(history_file()), "garbage");
  EXPECT_EQ(visible_history_entries(store.document()), entries({{"a", 10}}));
  EXPECT_EQ(m_log.find(TARGET, PERSIST_FAILED).size(), 1u);
}

// If the folder sync fails after the rename, the new file is already in place. apply still
// succeeds, the change persists across a reopen, and only a separate warning with one error field
// is logged.
TEST_F(HistoryStoreTest, AFolderThatCannotBeSyncedAfterTheRenameKeepsTheChange) {
  HistoryStore store = open_store();
  ASSERT_TRUE(store.apply(m_host, watch("a", 10)));
  {
    zuno::testing::FailDirectorySyncs failing;
    EXPECT_TRUE(store.apply(m_host, watch("b", 20)));
  }
  EXPECT_EQ(visible_history_entries(store.document()), entries({{"a", 10}, {"b", 20}}));
  EXPECT_EQ(visible_history_entries(open_store().document()), entries({{"a", 10}, {"b", 20}}));
  EXPECT_TRUE(m_log.find(TARGET, PERSIST_FAILED).empty());
  auto warnings = m_log.find(TARGET, "owner-local Zuno history was written but its folder could not be synced");
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].level, zuno::log::Level::Warn);
  ASSERT_EQ(warnings[0].fields.size(), 1u);
  EXPECT_EQ(warnings[0].fields[0].name, "error");
  EXPECT_NE(warnings[0].fields[0].value.find("could not sync the directory"), std::string::npos);
}

// What a writer killed mid-write leaves beside the file is removed when the store opens; nothing else is.
TEST_F(HistoryStoreTest, OpeningRemovesStaleTemporariesOfTheHistoryFile) {
  const std::string name = history_file().filename().string();
  const std::vector<std::pair<std::string, bool>> rows = {
      {"." + name + ".tmp-0123456789ab", true},
      {"." + name + ".tmp-0123456789abc", false},
      {".someone-else.automerge.tmp-0123456789ab", false},
      {name + ".notes", false},
  };
  for (const bool with_file : {false, true}) {
    SCOPED_TRACE(with_file ? "history file present" : "no history file yet");
    fs::remove_all(history_dir());
    if (with_file) seed({watch("a", 10)});
    fs::create_directories(history_dir());
    for (const auto& [entry, removed] : rows) write_file(history_dir() / entry, "partial");
    fs::create_directory(history_dir() / ("." + name + ".tmp-aaaaaaaaaaaa"));

    HistoryStore store = open_store();
    EXPECT_FALSE(store.persistence_disabled());
    for (const auto& [entry, removed] : rows) EXPECT_EQ(fs::exists(history_dir() / entry), !removed) << entry;
    EXPECT_TRUE(fs::is_directory(history_dir() / ("." + name + ".tmp-aaaaaaaaaaaa")));
    EXPECT_EQ(visible_history_entries(store.document()).size(), with_file ? 1u : 0u);
  }
}

}  // namespace
