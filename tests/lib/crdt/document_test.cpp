/*
 * Checks the document's visible rules through its public calls. Scalars and keys must read back
 * the same after save and load, and reads and writes must refuse an object of the wrong kind.
 * Concurrent puts must settle on the same winner whatever the merge order, and merge must be
 * commutative, associative and idempotent. ensure_map must join maps created on two replicas,
 * rollback must undo a transaction fully, and lists and texts must keep their order through
 * merges. Most assertions compare whole documents through dump, and actor_of gives fixed actors so
 * tie-breaks come out the same on every run.
 */
#include "lib/crdt/document.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "document_dump.h"

namespace zuno::crdt {
namespace {

using testing::actor_of;
using testing::dump;
using testing::scalar_value;

// The root map's id, used as the parent in nearly every call below.
const ObjId ROOT = ObjId::root();

// ---- Values and keys --------------------------------------------------------------------------------------

TEST(DocumentValues, EveryScalarKindReadsBackAsWritten) {
  // Each row exercises one scalar kind at an edge: extremes, empty values, multibyte UTF-8, and a
  // string whose length of 3 is given explicitly so the embedded NUL is kept.
  struct Row {
    const char* name;
    Scalar value;
  };
  const Row rows[] = {
      {"null", Null{}},
      {"true", true},
      {"false", false},
      {"empty string", std::string()},
      {"utf-8 string", std::string("héllo ✓")},
      {"string with nul", std::string("a\0b", 3)},
      {"int min", std::numeric_limits<std::int64_t>::min()},
      {"int -1", std::int64_t{-1}},
      {"int max", std::numeric_limits<std::int64_t>::max()},
      {"uint 0", std::uint64_t{0}},
      {"uint max", std::numeric_limits<std::uint64_t>::max()},
      {"float", 1.5},
      {"negative float", -2.25e300},
      {"empty bytes", Bytes{}},
      {"bytes", Bytes{0, 255, 7}},
  };
  Document doc(actor_of(1));
  for (const Row& row : rows) ASSERT_TRUE(doc.put(ROOT, row.name, row.value).has_value());
  doc.commit();
  // Every row is read from both the live document and one loaded from its save, so the in-memory
  // state and the encoding are checked together.
  auto loaded = Document::load(doc.save());
  ASSERT_TRUE(loaded.has_value()) << loaded.error().message();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    for (const Document* d : {&doc, &*loaded}) {
      auto got = d->get(ROOT, row.name);
      ASSERT_TRUE(got.has_value());
      ASSERT_TRUE(got->has_value());
      EXPECT_EQ(**got, scalar_value(row.value));
    }
  }
}

TEST(DocumentValues, KeysAreInByteOrderAndOnlyThoseWithAValue) {
  Document doc;
  for (const char* key : {"é", "a", "B", "ab", "", "gone"}) ASSERT_TRUE(doc.put(ROOT, key, true).has_value());
  ASSERT_TRUE(doc.remove(ROOT, "gone").has_value());
  // Byte order puts "" first, then "B" (0x42) before "a" (0x61), then "a" before "ab" as its
  // prefix, and "é" last because its UTF-8 lead byte 0xC3 is above every ASCII byte; "gone" is
  // absent because its removal leaves no value.
  EXPECT_EQ(doc.keys(ROOT).value(), (std::vector<std::string>{"", "B", "a", "ab", "é"}));
  EXPECT_FALSE(doc.get(ROOT, "gone").value().has_value());
  EXPECT_TRUE(doc.get_all(ROOT, "gone").value().empty());
  doc.commit();
  // The same order after commit shows that committing does not reorder the keys.
  EXPECT_EQ(doc.keys(ROOT).value(), (std::vector<std::string>{"", "B", "a", "ab", "é"}));
}

// Enough keys for the key table to grow many times, read in between (the order is brought up to date in
// steps) and a rollback that drops keys added after the last read.
TEST(DocumentValues, ManyKeysStayFoundAndInOrderThroughGrowthAndRollback) {
  Document doc(actor_of(1));
  std::set<std::string> expected;
  std::mt19937 rng(7);
  // Keys come from 100,000 possible numbers, so some repeat; a repeat is a put over an existing
  // value, and the set keeps it once.
  auto add_keys = [&](int count, std::set<std::string>* into) {
    for (int i = 0; i < count; ++i) {
      const std::string key = fmt::format("k{}", rng() % 100000);
      ASSERT_TRUE(doc.put(ROOT, key, std::int64_t{i}).has_value());
      if (into) into->insert(key);
    }
  };
  // Four rounds of 700 puts, with keys read after each commit, make the ordering catch up several
  // times while the table grows.
  for (int round = 0; round < 4; ++round) {
    add_keys(700, &expected);
    doc.commit();
    ASSERT_EQ(doc.keys(ROOT).value(), std::vector<std::string>(expected.begin(), expected.end()));
  }
  // These 300 puts stay in the open transaction and are deliberately not recorded in expected.
  add_keys(300, nullptr);
  std::set<std::string> with_pending = expected;
  const std::vector<std::string> pending_keys = doc.keys(ROOT).value();
  with_pending.insert(pending_keys.begin(), pending_keys.end());
  // At least one pending key must be new; otherwise the rollback would have nothing to drop and
  // the checks below would prove nothing.
  EXPECT_GT(with_pending.size(), expected.size());
  doc.rollback();
  EXPECT_EQ(doc.keys(ROOT).value(), std::vector<std::string>(expected.begin(), expected.end()));
  // Every key ever written is checked: committed keys must still read, and keys that only the
  // rolled-back transaction added must be gone.
  for (const std::string& key : with_pending) {
    SCOPED_TRACE(key);
    EXPECT_EQ(doc.get(ROOT, key).value().has_value(), expected.contains(key));
  }
  // The loaded copy must match, so the rolled-back state is also what save writes.
  const Document loaded = Document::load(doc.save()).value();
  EXPECT_EQ(dump(loaded), dump(doc));
}

TEST(DocumentValues, ReadsAndWritesCheckTheObject) {
  Document doc;
  ObjId list = doc.put_object(ROOT, "list", ObjType::List).value();
  ObjId map = doc.put_object(ROOT, "map", ObjType::Map).value();
  ObjId missing(99, actor_of(9));
  struct Row {
    const char* name;
    Result<void> result;
    const char* message;
  };
  // drop discards the value so that results of any type fit Result<void>, and only their errors
  // are compared.
  auto drop = [](auto r) -> Result<void> {
    if (!r.has_value()) return tl::unexpected(r.error());
    return {};
  };
  // The list is still empty, so insert accepts only index 0 and remove_at accepts no index at all;
  // the failed insert leaves the list empty for the next row.
  const Row rows[] = {
      {"get on a list", drop(doc.get(list, "k")), "the object is not a map"},
      {"keys on a list", drop(doc.keys(list)), "the object is not a map"},
      {"put on a missing object", doc.put(missing, "k", true), "the object does not exist"},
      {"length of a map", drop(doc.length(map)), "the object is not a list or a text"},
      {"insert past the end", doc.insert(list, 1, true), "the index is out of range"},
      {"remove past the end", doc.remove_at(list, 0), "the index is out of range"},
      {"splice into a list", doc.splice_text(list, 0, "x"), "the object is not a text"},
      {"text of a map", drop(doc.text(map)), "the object is not a text"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_FALSE(row.result.has_value());
    EXPECT_EQ(row.result.error().message(), row.message);
  }
}

// ---- Conflicts and convergence ----------------------------------------------------------------------------

TEST(DocumentConflicts, ConcurrentWritesConvergeOnTheSameWinnerInEitherMergeOrder) {
  struct Row {
    const char* name;
    std::uint8_t actor_a, actor_b;
    int extra_ops_a;  // ops A makes elsewhere first, raising its counter
    const char* winner;
  };
  // The winner is the put with the larger counter, and the larger actor breaks a tie. In the third
  // row, A's three earlier puts take counters 1 to 3, so its put to "k" gets 4 against B's 1 and
  // wins even though actor 1 is smaller than 2.
  const Row rows[] = {
      {"equal counters, larger actor wins (b)", 1, 2, 0, "b"},
      {"equal counters, larger actor wins (a)", 2, 1, 0, "a"},
      {"larger counter wins over larger actor", 1, 2, 3, "a"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Document a(actor_of(row.actor_a));
    for (int i = 0; i < row.extra_ops_a; ++i) ASSERT_TRUE(a.put(ROOT, "other" + std::to_string(i), i == 0).has_value());
    a.commit();
    // b never merges a, so the two puts to "k" are concurrent.
    Document b(actor_of(row.actor_b));
    ASSERT_TRUE(a.put(ROOT, "k", std::string("a")).has_value());
    ASSERT_TRUE(b.put(ROOT, "k", std::string("b")).has_value());
    a.commit();
    b.commit();
    // Forking with two distinct actors yields two replicas that take in the same changes in
    // opposite orders, and these must end up equal.
    Document ab = a.fork(actor_of(10));
    Document ba = b.fork(actor_of(11));
    ASSERT_TRUE(ab.merge(b).has_value());
    ASSERT_TRUE(ba.merge(a).has_value());
    EXPECT_EQ(ab.get(ROOT, "k").value(), scalar_value(std::string(row.winner)));
    EXPECT_EQ(dump(ab), dump(ba));
    EXPECT_EQ(ab.heads(), ba.heads());
    // Both values stay visible, with the loser first and the winner last.
    auto all = ab.get_all(ROOT, "k").value();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all.back(), scalar_value(std::string(row.winner)));
  }
}

TEST(DocumentConflicts, GetAllListsEveryConcurrentValueInOpOrderWinnerLast) {
  // The actors are created in the order 3, 1, 2, and each puts its own actor byte. Every put has
  // counter 1, so they sort by actor as 1, 2, 3, which differs from the merge order; this shows
  // get_all sorts its values rather than keeping arrival order.
  Document docs[] = {Document(actor_of(3)), Document(actor_of(1)), Document(actor_of(2))};
  for (auto& d : docs) {
    ASSERT_TRUE(d.put(ROOT, "k", static_cast<std::int64_t>(d.actor()[0])).has_value());
    d.commit();
  }
  ASSERT_TRUE(docs[0].merge(docs[1]).has_value());
  ASSERT_TRUE(docs[0].merge(docs[2]).has_value());
  EXPECT_EQ(docs[0].get_all(ROOT, "k").value(),
            (std::vector<Value>{scalar_value(std::int64_t{1}), scalar_value(std::int64_t{2}),
                                scalar_value(std::int64_t{3})}));
  EXPECT_EQ(docs[0].get(ROOT, "k").value(), scalar_value(std::int64_t{3}));
}

TEST(DocumentConflicts, CausallyLaterPutReplacesWithoutConflict) {
  Document a(actor_of(9));
  ASSERT_TRUE(a.put(ROOT, "k", std::string("first")).has_value());
  a.commit();
  Document b = a.fork(actor_of(1));  // the smaller actor, so only causality can make it win
  ASSERT_TRUE(b.put(ROOT, "k", std::string("second")).has_value());
  b.commit();
  ASSERT_TRUE(a.merge(b).has_value());
  // b's put had seen a's, so it replaces that value outright and only one value remains.
  EXPECT_EQ(a.get_all(ROOT, "k").value(), std::vector<Value>{scalar_value(std::string("second"))});
}

TEST(DocumentConflicts, APutReplacesEveryConcurrentValueItHasSeen) {
  Document doc(actor_of(200));
  // Actors 1 to 12 each put concurrently, giving doc twelve conflicting values before its own put.
  for (std::uint8_t i = 1; i <= 12; ++i) {
    Document other(actor_of(i));
    ASSERT_TRUE(other.put(ROOT, "k", static_cast<std::int64_t>(i)).has_value());
    other.commit();
    ASSERT_TRUE(doc.merge(other).has_value());
  }
  ASSERT_EQ(doc.get_all(ROOT, "k").value().size(), 12u);
  // This put has seen all twelve values, so it replaces every one of them; the check after load
  // shows the replacement survives save.
  ASSERT_TRUE(doc.put(ROOT, "k", std::string("settled")).has_value());
  doc.commit();
  auto loaded = Document::load(doc.save());
  ASSERT_TRUE(loaded.has_value());
  for (const Document* d : {&doc, &*loaded}) {
    EXPECT_EQ(d->get_all(ROOT, "k").value(), std::vector<Value>{scalar_value(std::string("settled"))});
  }
}

TEST(DocumentConflicts, NewOpCounterIsOneMoreThanTheLargestSeen) {
  Document a(actor_of(1));
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(a.put(ROOT, std::to_string(i), true).has_value());
  a.commit();
  Document b(actor_of(2));
  // b's first op takes counter 1. After merging a's five ops, counters 1 to 5, the largest counter
  // seen is 5, so b's next op gets 6.
  ASSERT_EQ(b.put_object(ROOT, "first", ObjType::Map).value().counter(), 1u);
  b.commit();
  ASSERT_TRUE(b.merge(a).has_value());
  EXPECT_EQ(b.put_object(ROOT, "m", ObjType::Map).value().counter(), 6u);
}

// Three replicas with overlapping and separate edits, nested maps, a list and a removal.
std::vector<Document> three_replicas() {
  // Every replica forks from one committed base, so each replica's edits are concurrent with the
  // edits of the other two.
  std::vector<Document> r;
  Document base(actor_of(7));
  ObjId zuno = base.ensure_map(ROOT, "zuno").value();
  (void)base.put(zuno, "shared", std::string("base"));
  (void)base.put(zuno, "doomed", true);
  (void)base.put_object(zuno, "list", ObjType::List);
  base.commit();
  for (std::uint8_t i = 1; i <= 3; ++i) r.push_back(base.fork(actor_of(i)));
  for (std::size_t i = 0; i < r.size(); ++i) {
    Document& d = r[i];
    // ensure_map finds the zuno map made by the base, so all three replicas write into one object,
    // and their "shared" puts conflict.
    ObjId z = d.ensure_map(ROOT, "zuno").value();
    (void)d.put(z, "shared", static_cast<std::int64_t>(i));
    (void)d.put(z, "own" + std::to_string(i), true);
    // Each replica creates its own likes map here, which the merge must join into one so that all
    // three video keys survive.
    ObjId likes = d.ensure_map(z, "likes").value();
    (void)d.put(likes, "video" + std::to_string(i), true);
    ObjId list = d.get(z, "list").value()->object()->id;
    (void)d.insert(list, 0, static_cast<std::int64_t>(i));
    // Only replica 1 removes "doomed" and no replica writes it, so every merge must drop the key.
    if (i == 1) (void)d.remove(z, "doomed");
    d.commit();
  }
  return r;
}

TEST(DocumentMerge, IsCommutativeAndAssociative) {
  auto r = three_replicas();
  // merged(x, y, z) forks replica x, then merges y and then z into the fork.
  auto merged = [&](int x, int y, int z) {
    Document d = r[x].fork();
    EXPECT_TRUE(d.merge(r[y]).has_value());
    EXPECT_TRUE(d.merge(r[z]).has_value());
    return d;
  };
  Document reference = merged(0, 1, 2);
  // Associativity: (a merge c) first, then into b.
  Document ac = merged(0, 2, 2);
  // ac merges replica 2 twice, the second time as a no-op; merging ac into replica 1 then tests
  // the grouping 1 with (0 with 2).
  Document b_ac = r[1].fork();
  ASSERT_TRUE(b_ac.merge(ac).has_value());
  const std::string expected = dump(reference);
  EXPECT_NE(expected.find("video0"), std::string::npos);
  EXPECT_NE(expected.find("video2"), std::string::npos);
  EXPECT_EQ(expected.find("doomed"), std::string::npos);
  // Together with the reference order 0, 1, 2, these orders must all produce the same state and
  // the same heads.
  for (auto [x, y, z] : {std::tuple{1, 2, 0}, std::tuple{2, 0, 1}, std::tuple{2, 1, 0}, std::tuple{1, 0, 2}}) {
    SCOPED_TRACE(std::to_string(x) + std::to_string(y) + std::to_string(z));
    Document d = merged(x, y, z);
    EXPECT_EQ(dump(d), expected);
    EXPECT_EQ(d.heads(), reference.heads());
  }
  EXPECT_EQ(dump(b_ac), expected);
  EXPECT_EQ(b_ac.heads(), reference.heads());
}

TEST(DocumentMerge, MergingAgainChangesNothing) {
  auto r = three_replicas();
  // Merging the same replica again, merging the document into itself, and merging a fork of it
  // bring in no new changes, so even the saved bytes must stay the same.
  ASSERT_TRUE(r[0].merge(r[1]).has_value());
  const std::string state = dump(r[0]);
  const auto heads = r[0].heads();
  const Bytes saved = r[0].save();
  ASSERT_TRUE(r[0].merge(r[1]).has_value());
  ASSERT_TRUE(r[0].merge(r[0]).has_value());
  Document copy = r[0].fork();
  ASSERT_TRUE(r[0].merge(copy).has_value());
  EXPECT_EQ(dump(r[0]), state);
  EXPECT_EQ(r[0].heads(), heads);
  EXPECT_EQ(r[0].save(), saved);
}

TEST(DocumentMerge, CommitsPendingOperationsFirst) {
  Document a(actor_of(1));
  Document b(actor_of(2));
  ASSERT_TRUE(a.put(ROOT, "mine", true).has_value());
  ASSERT_TRUE(b.put(ROOT, "theirs", true).has_value());
  b.commit();
  // a's pending put is sealed into a change of its own before b's change arrives, which leaves two
  // concurrent heads.
  ASSERT_TRUE(a.merge(b).has_value());
  EXPECT_FALSE(a.has_pending());
  EXPECT_EQ(a.heads().size(), 2u);
  EXPECT_EQ(a.keys(ROOT).value(), (std::vector<std::string>{"mine", "theirs"}));
}

TEST(DocumentMerge, RefusesTwoHistoriesUnderOneActor) {
  Document a(actor_of(1));
  // Both documents share actor 1, so each seals a different change with the same actor and
  // counter.
  Document b(actor_of(1));
  ASSERT_TRUE(a.put(ROOT, "k", true).has_value());
  ASSERT_TRUE(b.put(ROOT, "k", false).has_value());
  a.commit();
  b.commit();
  const std::string before = dump(a);
  auto merged = a.merge(b);
  ASSERT_FALSE(merged.has_value());
  EXPECT_EQ(merged.error().message(), "the documents hold different changes from the same actor");
  // The refused merge must leave a exactly as it was.
  EXPECT_EQ(dump(a), before);
}

// ---- Child maps created on two replicas ---------------------------------------------------------------------

TEST(DocumentEnsureMap, SameChildMapCreatedOnTwoReplicasKeepsBothSidesEntries) {
  Document a(actor_of(1));
  Document b(actor_of(2));
  auto like = [](Document& d, const char* video) {
    // Each replica builds the same chain of nested maps on its own, so every map in the chain
    // exists once on each side before the merge.
    ObjId zuno = d.ensure_map(ROOT, "zuno").value();
    ObjId likes = d.ensure_map(zuno, "likes").value();
    ASSERT_TRUE(d.put(likes, video, true).has_value());
    ObjId cats = d.ensure_map(d.ensure_map(zuno, "settings").value(), "sponsor_categories").value();
    ASSERT_TRUE(d.put(cats, std::string("cat_") + video, std::string("skip")).has_value());
    d.commit();
  };
  like(a, "aaaaaaaaaaa");
  like(b, "bbbbbbbbbbb");
  Document ab = a.fork();
  Document ba = b.fork();
  ASSERT_TRUE(ab.merge(b).has_value());
  ASSERT_TRUE(ba.merge(a).has_value());
  for (Document* d : {&ab, &ba}) {
    // After the merge, ensure_map must resolve to the joined map instead of creating another one.
    ObjId zuno = d->ensure_map(ROOT, "zuno").value();
    ObjId likes = d->ensure_map(zuno, "likes").value();
    EXPECT_EQ(d->keys(likes).value(), (std::vector<std::string>{"aaaaaaaaaaa", "bbbbbbbbbbb"}));
    ObjId cats = d->ensure_map(d->ensure_map(zuno, "settings").value(), "sponsor_categories").value();
    EXPECT_EQ(d->keys(cats).value().size(), 2u);
    EXPECT_FALSE(d->has_pending()) << "ensure_map on an existing map writes nothing";
  }
  EXPECT_EQ(dump(ab), dump(ba));
}

TEST(DocumentEnsureMap, ReplacesAScalarAndDoesNotRevive) {
  Document doc(actor_of(1));
  ASSERT_TRUE(doc.put(ROOT, "zuno", std::string("text")).has_value());
  ObjId zuno = doc.ensure_map(ROOT, "zuno").value();
  // The map replaces the scalar instead of conflicting with it, so the key holds one value.
  EXPECT_EQ(doc.get_all(ROOT, "zuno").value().size(), 1u);
  EXPECT_EQ(doc.object_type(zuno).value(), ObjType::Map);
  ASSERT_TRUE(doc.put(zuno, "old", true).has_value());
  // Called again on an existing map, ensure_map returns the same id.
  EXPECT_EQ(doc.ensure_map(ROOT, "zuno").value(), zuno);
  // A map taken again after the key was removed is a new, empty map, not the old one with its entries.
  ASSERT_TRUE(doc.remove(ROOT, "zuno").has_value());
  ObjId again = doc.ensure_map(ROOT, "zuno").value();
  EXPECT_NE(again, zuno);
  EXPECT_TRUE(doc.keys(again).value().empty());
}

TEST(DocumentEnsureMap, PutObjectMakesDistinctMapsThatConflict) {
  Document a(actor_of(1));
  Document b(actor_of(2));
  for (Document* d : {&a, &b}) {
    // put_object always creates a new object, so the two replicas produce two different maps under
    // "m".
    ObjId m = d->put_object(ROOT, "m", ObjType::Map).value();
    ASSERT_TRUE(d->put(m, d == &a ? "from_a" : "from_b", true).has_value());
    d->commit();
  }
  ASSERT_TRUE(a.merge(b).has_value());
  auto all = a.get_all(ROOT, "m").value();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_NE(all[0].object()->id, all[1].object()->id);
  // get returns the winner, actor 2's map, which holds only from_b; from_a stays in the losing
  // map.
  EXPECT_EQ(a.keys(a.get(ROOT, "m").value()->object()->id).value(), std::vector<std::string>{"from_b"});
}

// ---- Transactions ---------------------------------------------------------------------------------------------

TEST(DocumentTransaction, RollbackRestoresReadsHeadsAndObjects) {
  Document doc(actor_of(1));
  ObjId zuno = doc.ensure_map(ROOT, "zuno").value();
  ASSERT_TRUE(doc.put(zuno, "keep", std::string("v1")).has_value());
  ObjId list = doc.put_object(zuno, "list", ObjType::List).value();
  ASSERT_TRUE(doc.insert(list, 0, std::int64_t{1}).has_value());
  ObjId text = doc.put_object(zuno, "text", ObjType::Text).value();
  ASSERT_TRUE(doc.splice_text(text, 0, "ab").has_value());
  doc.commit();
  const std::string before = dump(doc);
  const auto heads = doc.heads();
  const Bytes saved = doc.save();

  // Seven ops were committed: zuno, keep, list, the insert, text, and the two characters of "ab".
  // The ops of the open transaction therefore take counters 8 onwards.
  ASSERT_TRUE(doc.put(zuno, "keep", std::string("v2")).has_value());
  ASSERT_TRUE(doc.remove(zuno, "list").has_value());
  // The list's key was removed just above, yet the list can still be edited: [1] becomes [1, 2]
  // and then [2], which gives length 1.
  ASSERT_TRUE(doc.insert(list, 1, std::int64_t{2}).has_value());
  ASSERT_TRUE(doc.remove_at(list, 0).has_value());
  ASSERT_TRUE(doc.splice_text(text, 1, "XY").has_value());
  ObjId fresh = doc.ensure_map(zuno, "fresh").value();
  // Counting on from 8: put 8, remove 9, insert 10, remove_at 11, the spliced X and Y 12 and 13,
  // and fresh 14, so nested gets 15.
  ObjId nested = doc.put_object(fresh, "nested", ObjType::Map).value();
  // Reads see the open transaction.
  EXPECT_EQ(doc.get(zuno, "keep").value(), scalar_value(std::string("v2")));
  // Splicing "XY" at index 1 of "ab" gives "aXYb".
  EXPECT_EQ(doc.text(text).value(), "aXYb");
  EXPECT_EQ(doc.length(list).value(), 1u);
  EXPECT_TRUE(doc.has_pending());
  EXPECT_EQ(doc.save(), saved) << "save sees committed changes only";
  // A fork, like save, sees only committed changes.
  Document forked = doc.fork();
  EXPECT_EQ(dump(forked), before);

  doc.rollback();
  EXPECT_FALSE(doc.has_pending());
  EXPECT_EQ(dump(doc), before);
  EXPECT_EQ(doc.heads(), heads);
  // Objects created inside the dropped transaction no longer exist.
  EXPECT_FALSE(doc.object_type(nested).has_value());
  EXPECT_FALSE(doc.object_type(fresh).has_value());
  // After rollback there is nothing to seal, so commit returns no hash.
  EXPECT_FALSE(doc.commit().has_value());
  // The counters of the dropped transaction are given out again: 7 ops were committed.
  EXPECT_EQ(nested.counter(), 15u);
  EXPECT_EQ(doc.put_object(zuno, "again", ObjType::Map).value().counter(), 8u);
}

TEST(DocumentTransaction, CommitSealsOneChangePerTransaction) {
  Document doc(actor_of(1));
  // Committing an empty transaction seals nothing and leaves the document without heads.
  EXPECT_FALSE(doc.commit().has_value());
  EXPECT_TRUE(doc.heads().empty());
  ASSERT_TRUE(doc.put(ROOT, "a", true).has_value());
  ASSERT_TRUE(doc.put(ROOT, "b", true).has_value());
  auto first = doc.commit("first");
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(doc.heads(), std::vector<ChangeHash>{*first});
  ASSERT_TRUE(doc.put(ROOT, "a", false).has_value());
  auto second = doc.commit();
  ASSERT_TRUE(second.has_value());
  EXPECT_NE(*first, *second);
  // The second change builds on the first, so it replaces the first as the only head.
  EXPECT_EQ(doc.heads(), std::vector<ChangeHash>{*second});
}

TEST(DocumentTransaction, ForkHasAFreshActorAndIsIndependent) {
  Document doc(actor_of(1));
  ASSERT_TRUE(doc.put(ROOT, "k", true).has_value());
  doc.commit();
  // Without an actor argument, fork draws a fresh 16-byte actor; two default documents also get
  // different actors.
  Document fork = doc.fork();
  EXPECT_EQ(fork.actor().size(), 16u);
  EXPECT_NE(fork.actor(), doc.actor());
  EXPECT_NE(Document().actor(), Document().actor());
  EXPECT_EQ(fork.heads(), doc.heads());
  ASSERT_TRUE(fork.put(ROOT, "k", false).has_value());
  fork.commit();
  // The fork's change must not reach the source document.
  EXPECT_EQ(doc.get(ROOT, "k").value(), scalar_value(true));
  EXPECT_EQ(Document::load(doc.save()).value().heads(), doc.heads());
}

// ---- Lists and texts ------------------------------------------------------------------------------------------

TEST(DocumentSequences, ListsHoldScalarsAndObjects) {
  Document doc(actor_of(1));
  ObjId list = doc.put_object(ROOT, "list", ObjType::List).value();
  // The inserts build [a, b], then [a, b, d], then [a, b, c, d], then add the map at index 4.
  // Removing index 1 leaves [a, c, d, map], so the length is 4.
  ASSERT_TRUE(doc.insert(list, 0, std::string("b")).has_value());
  ASSERT_TRUE(doc.insert(list, 0, std::string("a")).has_value());
  ASSERT_TRUE(doc.insert(list, 2, std::string("d")).has_value());
  ASSERT_TRUE(doc.insert(list, 2, std::string("c")).has_value());
  ObjId inner = doc.insert_object(list, 4, ObjType::Map).value();
  ASSERT_TRUE(doc.put(inner, "x", true).has_value());
  ASSERT_TRUE(doc.remove_at(list, 1).has_value());
  doc.commit();
  EXPECT_EQ(dump(doc, list), dump(Document::load(doc.save()).value(), list));
  EXPECT_EQ(doc.length(list).value(), 4u);
  EXPECT_EQ(doc.get_at(list, 0).value(), scalar_value(std::string("a")));
  EXPECT_EQ(doc.get_at(list, 2).value(), scalar_value(std::string("d")));
  EXPECT_EQ(doc.get_at(list, 3).value()->object()->type, ObjType::Map);
  // Reading one past the end yields an empty value rather than an error.
  EXPECT_FALSE(doc.get_at(list, 4).value().has_value());
  EXPECT_EQ(doc.object_type(list).value(), ObjType::List);
}

TEST(DocumentSequences, TextsSpliceCharactersAndMergeConcurrentInserts) {
  Document a(actor_of(1));
  ObjId text = a.put_object(ROOT, "t", ObjType::Text).value();
  ASSERT_TRUE(a.splice_text(text, 0, "héllo").has_value());
  a.commit();
  // Length counts characters, not bytes: "héllo" is 5 even though é takes two bytes in UTF-8, and
  // get_at returns é as a one-character string.
  EXPECT_EQ(a.length(text).value(), 5u);
  EXPECT_EQ(a.get_at(text, 1).value(), scalar_value(std::string("é")));
  Document b = a.fork(actor_of(2));
  ASSERT_TRUE(a.splice_text(text, 5, " wörld").has_value());
  // Both replicas append at index 5 concurrently, and b also removes "h". The merge keeps both
  // runs, each in one piece, and drops the "h".
  ASSERT_TRUE(b.splice_text(text, 5, "!!").has_value());
  ASSERT_TRUE(b.remove_at(text, 0).has_value());
  a.commit();
  b.commit();
  Document ab = a.fork();
  Document ba = b.fork();
  ASSERT_TRUE(ab.merge(b).has_value());
  ASSERT_TRUE(ba.merge(a).has_value());
  // Runs typed concurrently at one place stay whole; the larger actor's run comes first.
  EXPECT_EQ(ab.text(text).value(), "éllo!! wörld");
  EXPECT_EQ(ba.text(text).value(), ab.text(text).value());
  EXPECT_EQ(Document::load(ab.save()).value().text(text).value(), "éllo!! wörld");
}

}  // namespace
}  // namespace zuno::crdt
