/*
 * Tests helpers that read typed values out of a CRDT document. These cover scalar readers for
 * unsigned numbers stored as decimal text, booleans and strings; the JSON text form of a history
 * entry record; readers that settle a key holding several concurrent values; and helpers that find
 * or create a child map. A fixture forks one document twice, writes a different value under the
 * same key in each fork and merges both back, which gives a key with two conflicting values for
 * the conflict tests. Row tables pair inputs with expected results, and SCOPED_TRACE names the
 * failing row.
 */
#include "src/actions/doc_values.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <limits>

namespace zuno::actions {
namespace {

using crdt::Document;
using crdt::ObjId;
using crdt::ObjType;
using crdt::Scalar;
using crdt::Value;

// Wraps a scalar as a document value so the rows can list plain scalars.
Value scalar(Scalar s) { return Value{std::move(s)}; }

// Only a string scalar of decimal digits, with at most one leading '+', reads as a number. Numeric
// scalars do not. "18446744073709551615" is the largest value that fits; adding one makes the read
// fail instead of wrapping around.
TEST(DocValueReaders, U64ReadsOnlyUnsignedDecimalText) {
  struct Row {
    const char* name;
    Value value;
    std::optional<std::uint64_t> expected;
  };
  const std::vector<Row> rows = {
      {"plain", scalar(std::string("5")), 5},
      {"leading plus", scalar(std::string("+5")), 5},
      {"leading zeros", scalar(std::string("007")), 7},
      {"largest", scalar(std::string("18446744073709551615")), std::numeric_limits<std::uint64_t>::max()},
      {"overflow", scalar(std::string("18446744073709551616")), std::nullopt},
      {"far overflow", scalar(std::string("99999999999999999999999")), std::nullopt},
      {"empty", scalar(std::string("")), std::nullopt},
      {"plus alone", scalar(std::string("+")), std::nullopt},
      {"negative", scalar(std::string("-1")), std::nullopt},
      {"negative zero", scalar(std::string("-0")), std::nullopt},
      {"two signs", scalar(std::string("++5")), std::nullopt},
      {"space", scalar(std::string(" 5")), std::nullopt},
      {"trailing letter", scalar(std::string("5a")), std::nullopt},
      {"decimal point", scalar(std::string("5.0")), std::nullopt},
      {"unsigned scalar", scalar(std::uint64_t{5}), std::nullopt},
      {"signed scalar", scalar(std::int64_t{5}), std::nullopt},
      {"boolean", scalar(true), std::nullopt},
      {"map object", Value{Value::Object{ObjType::Map, ObjId::root()}}, std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(doc_value_as_u64(row.value), row.expected);
  }
}

// Each reader accepts only its own scalar kind: the string "true", the integer 1 and null are not
// booleans, and bytes or a text object are not strings.
TEST(DocValueReaders, BoolAndStringReadOnlyTheirOwnScalarKind) {
  EXPECT_EQ(doc_value_as_bool(scalar(true)), true);
  EXPECT_EQ(doc_value_as_bool(scalar(false)), false);
  EXPECT_EQ(doc_value_as_bool(scalar(std::string("true"))), std::nullopt);
  EXPECT_EQ(doc_value_as_bool(scalar(std::int64_t{1})), std::nullopt);
  EXPECT_EQ(doc_value_as_bool(scalar(crdt::Null{})), std::nullopt);

  EXPECT_EQ(doc_value_as_string(scalar(std::string("abc"))), "abc");
  EXPECT_EQ(doc_value_as_string(scalar(std::string())), "");
  EXPECT_EQ(doc_value_as_string(scalar(true)), std::nullopt);
  EXPECT_EQ(doc_value_as_string(scalar(crdt::Bytes{'a'})), std::nullopt);
  EXPECT_EQ(doc_value_as_string(Value{Value::Object{ObjType::Text, ObjId::root()}}), std::nullopt);
}

// to_json writes present, watched_at_ms and mutation_id in that order with no spaces, escaping the
// quote in the id. The record parses back equal, even with the largest time and an empty id.
TEST(HistoryEntryRecordJson, WritesCompactObjectInFieldOrder) {
  const HistoryEntryRecord record{true, 1700000000123, "user:ab:watch:v\"1:5"};
  EXPECT_EQ(record.to_json(), R"({"present":true,"watched_at_ms":1700000000123,"mutation_id":"user:ab:watch:v\"1:5"})");
  EXPECT_EQ(parse_history_entry_record(record.to_json()), record);
  const HistoryEntryRecord largest{false, std::numeric_limits<std::uint64_t>::max(), ""};
  EXPECT_EQ(parse_history_entry_record(largest.to_json()), largest);
}

// Parsing accepts the fields in any order, surrounding whitespace, unknown extra fields (even
// nested ones) and a three-element array in field order. It refuses a missing or duplicate field,
// a wrong type, a negative or fractional time, a wrong array length, trailing text, a non-object,
// empty input and truncated input.
TEST(HistoryEntryRecordJson, ReadsStructuralFormsAndRefusesTheRest) {
  const HistoryEntryRecord expected{false, 42, "m"};
  struct Row {
    const char* text;
    bool reads;
  };
  const std::vector<Row> rows = {
      {R"({"present":false,"watched_at_ms":42,"mutation_id":"m"})", true},
      {R"({"mutation_id":"m","present":false,"watched_at_ms":42})", true},
      {R"( {"present":false,"other":[1,{"x":null}],"watched_at_ms":42,"mutation_id":"m"} )", true},
      {R"([false,42,"m"])", true},
      {R"({"present":false,"watched_at_ms":42})", false},
      {R"({"present":false,"watched_at_ms":42,"mutation_id":"m","present":true})", false},
      {R"({"present":"false","watched_at_ms":42,"mutation_id":"m"})", false},
      {R"({"present":false,"watched_at_ms":"42","mutation_id":"m"})", false},
      {R"({"present":false,"watched_at_ms":-1,"mutation_id":"m"})", false},
      {R"({"present":false,"watched_at_ms":4.5,"mutation_id":"m"})", false},
      {R"({"present":false,"watched_at_ms":42,"mutation_id":7})", false},
      {R"([false,42])", false},
      {R"([false,42,"m","extra"])", false},
      {R"({"present":false,"watched_at_ms":42,"mutation_id":"m"} x)", false},
      {R"("present")", false},
      {R"()", false},
      {R"({"present":false,)", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    const std::optional<HistoryEntryRecord> parsed = parse_history_entry_record(row.text);
    if (row.reads) {
      EXPECT_EQ(parsed, expected);
    } else {
      EXPECT_EQ(parsed, std::nullopt);
    }
  }
}

// A document with one committed map "m" under the root, and two replicas of it that each write their own
// value under one key before merging into the first: the key then holds two conflicting values.
class ConflictFixture : public ::testing::Test {
 protected:
  // The map is created and committed before any fork, so both forks share the same map object.
  void SetUp() override {
    Result<ObjId> map = m_doc.put_object(ObjId::root(), "m", ObjType::Map);
    ASSERT_TRUE(map.has_value());
    m_map = *map;
    m_doc.commit();
  }

  // Writes `left` and `right` concurrently under `key` and merges both sides into the fixture's document.
  void conflict(std::string_view key, const Scalar& left, const Scalar& right) {
    // Each fork writes and commits its own value. Merging both into the fixture document gives a
    // key whose value the two sides set concurrently.
    Document a = m_doc.fork();
    Document b = m_doc.fork();
    ASSERT_TRUE(a.put(m_map, key, left).has_value());
    ASSERT_TRUE(b.put(m_map, key, right).has_value());
    a.commit();
    b.commit();
    ASSERT_TRUE(m_doc.merge(a).has_value());
    ASSERT_TRUE(m_doc.merge(b).has_value());
    // Exactly two values are required, so each test knows the conflict really exists before
    // reading it.
    Result<std::vector<Value>> all = m_doc.get_all(m_map, key);
    ASSERT_TRUE(all.has_value());
    ASSERT_EQ(all->size(), 2u);
  }

  // The record text of the value that the document lists last among the key's conflicting values.
  std::optional<HistoryEntryRecord> last_listed(std::string_view key) const {
    // When two records tie completely, the tests expect the value get_all lists last. The document
    // decides that order, so it is read back here instead of being predicted.
    Result<std::vector<Value>> all = m_doc.get_all(m_map, key);
    if (!all.has_value() || all->empty()) return std::nullopt;
    std::optional<std::string> text = doc_value_as_string(all->back());
    return text ? parse_history_entry_record(*text) : std::nullopt;
  }

  Document m_doc;
  // Stays on the root until SetUp replaces it with the created map.
  ObjId m_map = ObjId::root();
};

// Builds a record's JSON as a string scalar, the form in which records are stored.
Scalar record_text(bool present, std::uint64_t at, std::string id) {
  return HistoryEntryRecord{present, at, std::move(id)}.to_json();
}

// doc_map_u64 reads every value under the key, drops those that do not read and returns the
// largest. For "one_reads", "x" fails and "+7" gives 7. For "none_reads", "-1" and a boolean both
// fail, so the result is nullopt.
TEST_F(ConflictFixture, MapU64TakesTheLargestReadableValue) {
  conflict("big", std::string("100"), std::string("200"));
  conflict("big_first", std::string("200"), std::string("100"));
  conflict("one_reads", std::string("x"), std::string("+7"));
  conflict("none_reads", std::string("-1"), true);
  ASSERT_TRUE(m_doc.put(m_map, "single", std::string("9")).has_value());

  EXPECT_EQ(doc_map_u64(m_doc, m_map, "big"), 200u);
  EXPECT_EQ(doc_map_u64(m_doc, m_map, "big_first"), 200u);
  EXPECT_EQ(doc_map_u64(m_doc, m_map, "one_reads"), 7u);
  EXPECT_EQ(doc_map_u64(m_doc, m_map, "none_reads"), std::nullopt);
  EXPECT_EQ(doc_map_u64(m_doc, m_map, "single"), 9u);
  EXPECT_EQ(doc_map_u64(m_doc, m_map, "absent"), std::nullopt);
  // The root holds "m" as a map, so "m" has no number; a key of a missing object cannot be read.
  EXPECT_EQ(doc_map_u64(m_doc, ObjId::root(), "m"), std::nullopt);
  // An object id the document does not hold; reading through it gives nullopt rather than an
  // error.
  EXPECT_EQ(doc_map_u64(m_doc, ObjId(999, crdt::Bytes(16, 7)), "big"), std::nullopt);
}

// The winner is the record with the larger watched_at_ms. On equal times, the larger mutation id
// compared byte by byte wins. If both match, the value listed last wins. Values that are not text
// or do not parse are skipped.
TEST_F(ConflictFixture, WinningHistoryRecordOrdersByTimeThenMutationIdThenListPosition) {
  struct Row {
    const char* name;
    Scalar left;
    Scalar right;
    std::optional<HistoryEntryRecord> expected;  // none: the value listed last wins
  };
  const std::vector<Row> rows = {
      {"later time wins (left)", record_text(true, 200, "a"), record_text(true, 100, "z"),
       HistoryEntryRecord{true, 200, "a"}},
      {"later time wins (right)", record_text(true, 100, "z"), record_text(false, 200, "a"),
       HistoryEntryRecord{false, 200, "a"}},
      {"equal time: larger id b over a", record_text(true, 100, "a"), record_text(false, 100, "b"),
       HistoryEntryRecord{false, 100, "b"}},
      {"equal time: larger id b over a (swapped)", record_text(false, 100, "b"), record_text(true, 100, "a"),
       HistoryEntryRecord{false, 100, "b"}},
      {"id compared byte-wise", record_text(true, 100, "\xc3\xa9"), record_text(true, 100, "z"),
       HistoryEntryRecord{true, 100, "\xc3\xa9"}},
      {"full tie: later listed wins", record_text(true, 100, "same"), record_text(false, 100, "same"), std::nullopt},
      {"unreadable value skipped", std::string("not json"), record_text(true, 5, "x"),
       HistoryEntryRecord{true, 5, "x"}},
      {"non-text value skipped", record_text(true, 5, "x"), true, HistoryEntryRecord{true, 5, "x"}},
  };
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A fresh key per row keeps each row's conflict apart from earlier ones.
    const std::string key = fmt::format("k{}", n++);
    conflict(key, row.left, row.right);
    // Rows with no expected record are full ties; the expected winner is whatever get_all lists
    // last.
    const std::optional<HistoryEntryRecord> expected = row.expected ? row.expected : last_listed(key);
    ASSERT_TRUE(expected.has_value());
    EXPECT_EQ(winning_history_record(m_doc, m_map, key), expected);
  }
}

TEST_F(ConflictFixture, WinningHistoryRecordIsNoneWithoutAReadableRecord) {
  // "{}" is text but lacks every field, and 3 is not text, so no readable record remains.
  conflict("junk", std::string("{}"), std::int64_t{3});
  EXPECT_EQ(winning_history_record(m_doc, m_map, "junk"), std::nullopt);
  EXPECT_EQ(winning_history_record(m_doc, m_map, "absent"), std::nullopt);
  EXPECT_EQ(winning_history_record(m_doc, ObjId(999, crdt::Bytes(16, 7)), "junk"), std::nullopt);
}

// doc_child_map returns an existing map unchanged. Otherwise it puts a new empty map under the
// key, replacing an absent key, a scalar, a list or a text. Afterwards doc_get_map finds that map.
TEST(DocChildMap, KeepsAMapAndReplacesAnythingElseByAnEmptyMap) {
  Document doc;
  const ObjId root = ObjId::root();
  ASSERT_TRUE(doc.put(root, "scalar", std::string("text")).has_value());
  ASSERT_TRUE(doc.put_object(root, "list", ObjType::List).has_value());
  Result<ObjId> text = doc.put_object(root, "text", ObjType::Text);
  ASSERT_TRUE(text.has_value());
  ASSERT_TRUE(doc.splice_text(*text, 0, "hello").has_value());
  Result<ObjId> existing = doc.put_object(root, "map", ObjType::Map);
  ASSERT_TRUE(existing.has_value());
  ASSERT_TRUE(doc.put(*existing, "kept", true).has_value());
  doc.commit();

  for (const char* key : {"absent", "scalar", "list", "text"}) {
    SCOPED_TRACE(key);
    Result<ObjId> child = doc_child_map(doc, root, key);
    ASSERT_TRUE(child.has_value());
    // The returned id is the one now stored under the key, not a detached object.
    EXPECT_EQ(doc_get_map(doc, root, key), *child);
    Result<std::vector<std::string>> keys = doc.keys(*child);
    ASSERT_TRUE(keys.has_value());
    EXPECT_TRUE(keys->empty());
  }

  Result<ObjId> map = doc_child_map(doc, root, "map");
  ASSERT_TRUE(map.has_value());
  EXPECT_EQ(*map, *existing);
  Result<std::optional<Value>> kept = doc.get(*map, "kept");
  ASSERT_TRUE(kept.has_value());
  ASSERT_TRUE(kept->has_value());
  EXPECT_EQ(doc_value_as_bool(**kept), true);

  // An object the document does not hold is a document error, handed on.
  EXPECT_FALSE(doc_child_map(doc, ObjId(999, crdt::Bytes(16, 7)), "x").has_value());
}

// doc_get_map never creates anything; it returns the id only when the key holds a map.
TEST(DocGetMap, OnlyAMapReads) {
  Document doc;
  const ObjId root = ObjId::root();
  ASSERT_TRUE(doc.put(root, "scalar", true).has_value());
  ASSERT_TRUE(doc.put_object(root, "list", ObjType::List).has_value());
  Result<ObjId> map = doc.put_object(root, "map", ObjType::Map);
  ASSERT_TRUE(map.has_value());
  EXPECT_EQ(doc_get_map(doc, root, "map"), *map);
  EXPECT_EQ(doc_get_map(doc, root, "scalar"), std::nullopt);
  EXPECT_EQ(doc_get_map(doc, root, "list"), std::nullopt);
  EXPECT_EQ(doc_get_map(doc, root, "absent"), std::nullopt);
}

}  // namespace
}  // namespace zuno::actions
