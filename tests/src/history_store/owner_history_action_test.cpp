/*
 * Tests that OwnerHistoryAction's three variants render to JSON and debug text with their fields
 * in declaration order, that its named constructors build mutation ids from owner, verb, video and
 * time, that the dispatch title is the variant name split into words, and that
 * replay_history_mutation writes each variant into a Document under root/"owner_history". The
 * read_path and read_text helpers walk the document one map at a time, so the replay tests can
 * check stored values by key path.
 */
#include "src/history_store/owner_history_action.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "lib/crdt/document.h"
#include "platform/vesk_ui/widget/action_host.h"
#include "src/actions/doc_values.h"

namespace {

using zuno::crdt::Document;
using zuno::crdt::ObjId;
using zuno::crdt::Scalar;
using zuno::crdt::Value;
using zuno::history_store::OwnerHistoryAction;
using zuno::history_store::replay_history_mutation;

// One table row: an action and the JSON and debug text expected from it; in the constructor test
// `debug` is only a trace label.
struct FormCase {
  OwnerHistoryAction action;
  std::string json;
  std::string debug;
};

// The rows cover escaping of quotes, backslashes and newlines, a zero time, and the largest 64-bit
// time, which must come out digit for digit.
TEST(OwnerHistoryActionForms, JsonAndDebugTextsNameTheVariantAndItsFieldsInOrder) {
  const std::vector<FormCase> cases = {
      {OwnerHistoryAction::SetEntry{"abc", 1700000000123, true, "user:1:watch:abc:1700000000123"},
       R"({"SetEntry":{"video_id":"abc","watched_at_ms":1700000000123,"present":true,"mutation_id":"user:1:watch:abc:1700000000123"}})",
       R"(SetEntry { video_id: "abc", watched_at_ms: 1700000000123, present: true, mutation_id: "user:1:watch:abc:1700000000123" })"},
      {OwnerHistoryAction::SetEntry{"q\"x\\", 0, false, "line\nend"},
       R"({"SetEntry":{"video_id":"q\"x\\","watched_at_ms":0,"present":false,"mutation_id":"line\nend"}})",
       R"(SetEntry { video_id: "q\"x\\", watched_at_ms: 0, present: false, mutation_id: "line\nend" })"},
      {OwnerHistoryAction::Clear{18446744073709551615ULL, "user:1:clear:all:5"},
       R"({"Clear":{"cleared_at_ms":18446744073709551615,"clear_id":"user:1:clear:all:5"}})",
       R"(Clear { cleared_at_ms: 18446744073709551615, clear_id: "user:1:clear:all:5" })"},
      {OwnerHistoryAction::LegacyMigrationComplete{}, R"("LegacyMigrationComplete")", "LegacyMigrationComplete"},
  };
  for (const FormCase& row : cases) {
    SCOPED_TRACE(row.debug);
    EXPECT_EQ(row.action.json(), row.json);
    // to_json() must succeed for every variant and agree with json().
    ASSERT_TRUE(row.action.to_json().has_value());
    EXPECT_EQ(*row.action.to_json(), row.json);
    EXPECT_EQ(row.action.debug_text(), row.debug);
    // An action built directly from a variant has its replay flag off.
    EXPECT_FALSE(row.action.replay_flag());
  }
}

// A mutation id is owner, verb, video and time joined by colons, e.g. watched("user:ab", "v1",
// 1700000000123) gives "user:ab:watch:v1:1700000000123"; removed uses "remove" with present false,
// cleared uses "clear:all" in place of a video, and a colon inside a video id such as "v:2" is
// kept as is.
TEST(OwnerHistoryActionForms, TheApplicationsChangesCarryTheirMutationIds) {
  const std::vector<FormCase> cases = {
      {OwnerHistoryAction::watched("user:ab", "v1", 1700000000123),
       R"({"SetEntry":{"video_id":"v1","watched_at_ms":1700000000123,"present":true,"mutation_id":"user:ab:watch:v1:1700000000123"}})",
       "watched"},
      {OwnerHistoryAction::removed("user:ab", "v1", 7),
       R"({"SetEntry":{"video_id":"v1","watched_at_ms":7,"present":false,"mutation_id":"user:ab:remove:v1:7"}})",
       "removed"},
      {OwnerHistoryAction::cleared("profile:local", 18446744073709551615ULL),
       R"({"Clear":{"cleared_at_ms":18446744073709551615,"clear_id":"profile:local:clear:all:18446744073709551615"}})",
       "cleared"},
      {OwnerHistoryAction::watched_on_device("user:ab", "v:2", 0),
       R"({"SetEntry":{"video_id":"v:2","watched_at_ms":0,"present":true,"mutation_id":"user:ab:device-sync:v:2:0"}})",
       "watched on a device"},
  };
  for (const FormCase& row : cases) {
    SCOPED_TRACE(row.debug);
    EXPECT_EQ(row.action.json(), row.json);
  }
}

// "SetEntry" becomes "Set entry" and "LegacyMigrationComplete" becomes "Legacy migration
// complete": words split at capitals, later ones lower-cased.
TEST(OwnerHistoryActionForms, TheDispatchTitleIsTheHumanisedVariantName) {
  const OwnerHistoryAction entry = OwnerHistoryAction::SetEntry{"abc", 1, true, "m"};
  const OwnerHistoryAction marker = OwnerHistoryAction::LegacyMigrationComplete{};
  EXPECT_EQ(vesk_ui::ActionHost::new_request("org.zuno.Zuno", "Zuno owner-local history", entry).title, "Set entry");
  EXPECT_EQ(vesk_ui::ActionHost::new_request("org.zuno.Zuno", "Zuno owner-local history", marker).title,
            "Legacy migration complete");
}

// Reads root/"owner_history"/<path...> as the current value.
std::optional<Value> read_path(const Document& document, const std::vector<std::string>& path) {
  // The path is walked from the root, so callers give "owner_history" as its first segment.
  ObjId object = ObjId::root();
  for (std::size_t i = 0; i < path.size(); ++i) {
    auto value = document.get(object, path[i]);
    // Both the outer and the inner optional must hold a value, or the path counts as absent.
    if (!value.has_value() || !value->has_value()) return std::nullopt;
    // The last segment's value is returned whatever its kind; only the segments before it must be
    // maps.
    if (i + 1 == path.size()) return **value;
    if (!(*value)->is_object()) return std::nullopt;
    object = (*value)->object()->id;
  }
  // Reached only with an empty path, which therefore reads as absent.
  return std::nullopt;
}

// The value at the path as text, or nullopt when the path is absent.
std::optional<std::string> read_text(const Document& document, const std::vector<std::string>& path) {
  auto value = read_path(document, path);
  if (!value.has_value()) return std::nullopt;
  return zuno::actions::doc_value_as_string(*value);
}

// An entry is stored as JSON text ordered present, watched_at_ms, mutation_id (not the action's
// field order); a clear stores its time as decimal text under its clear id; the migration marker
// is a true boolean.
TEST(ReplayHistoryMutation, WritesEachVariantUnderItsKey) {
  Document document;
  ASSERT_TRUE(replay_history_mutation(OwnerHistoryAction::SetEntry{"abc", 42, true, "m1"}, document).has_value());
  ASSERT_TRUE(replay_history_mutation(OwnerHistoryAction::Clear{100, "c1"}, document).has_value());
  ASSERT_TRUE(replay_history_mutation(OwnerHistoryAction::LegacyMigrationComplete{}, document).has_value());

  EXPECT_EQ(read_text(document, {"owner_history", "entries", "abc"}),
            R"({"present":true,"watched_at_ms":42,"mutation_id":"m1"})");
  EXPECT_EQ(read_text(document, {"owner_history", "clears", "c1"}), "100");
  auto marker = read_path(document, {"owner_history", "legacy_shared_migration_v1"});
  ASSERT_TRUE(marker.has_value());
  EXPECT_EQ(zuno::actions::doc_value_as_bool(*marker), true);
}

// The entry for a key is replaced outright, even by an older time (7 after 42), while the entry
// for "def" stays.
TEST(ReplayHistoryMutation, ReplacesTheValueOfTheKeyAndKeepsOtherKeys) {
  Document document;
  ASSERT_TRUE(replay_history_mutation(OwnerHistoryAction::SetEntry{"abc", 42, true, "m1"}, document).has_value());
  ASSERT_TRUE(replay_history_mutation(OwnerHistoryAction::SetEntry{"def", 43, true, "m2"}, document).has_value());
  // A removal is a tombstone that carries its own time, even an older one.
  ASSERT_TRUE(replay_history_mutation(OwnerHistoryAction::SetEntry{"abc", 7, false, "m3"}, document).has_value());

  EXPECT_EQ(read_text(document, {"owner_history", "entries", "abc"}),
            R"({"present":false,"watched_at_ms":7,"mutation_id":"m3"})");
  EXPECT_EQ(read_text(document, {"owner_history", "entries", "def"}),
            R"({"present":true,"watched_at_ms":43,"mutation_id":"m2"})");
}

// First "owner_history" and then "entries" hold non-map values; each replay replaces the one in
// its way with a map, and the clear written earlier survives the second replacement.
TEST(ReplayHistoryMutation, PutsMapsInPlaceOfValuesThatAreNotMaps) {
  Document document;
  ASSERT_TRUE(document.put(ObjId::root(), "owner_history", Scalar(std::string("not a map"))).has_value());
  document.commit();
  ASSERT_TRUE(replay_history_mutation(OwnerHistoryAction::Clear{5, "c"}, document).has_value());
  EXPECT_EQ(read_text(document, {"owner_history", "clears", "c"}), "5");

  auto history = read_path(document, {"owner_history"});
  ASSERT_TRUE(history.has_value() && history->is_object());
  ASSERT_TRUE(document.put(history->object()->id, "entries", Scalar(true)).has_value());
  ASSERT_TRUE(replay_history_mutation(OwnerHistoryAction::SetEntry{"v", 1, true, "m"}, document).has_value());
  EXPECT_EQ(read_text(document, {"owner_history", "entries", "v"}),
            R"({"present":true,"watched_at_ms":1,"mutation_id":"m"})");
  EXPECT_EQ(read_text(document, {"owner_history", "clears", "c"}), "5");
}

}  // namespace
