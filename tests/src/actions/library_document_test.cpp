/*
 * Tests how actions are written to and read back from the shared library document. replay_action
 * turns each action into writes under the "zuno" map, refuses some before writing, and replaces
 * non-map values on its path. reply_id and legacy_comment_key build keys. load_library_state
 * copies likes, queue, subscriptions, comment likes and settings from the document into a model
 * and reports whether anything changed. read_legacy_shared_history reads one owner's old history
 * entries after the latest clear. Tests compare dumps of the whole document, so any extra write
 * shows up.
 */
#include "src/actions/library_document.h"

#include <gtest/gtest.h>

#include <functional>

#include "src/actions/doc_values.h"

namespace zuno::actions {
namespace {

using crdt::Document;
using crdt::ObjId;
using crdt::ObjType;
using crdt::Scalar;
using crdt::Value;
using model::SettingFlag;
using model::SponsorCategory;
using model::SponsorMode;
using A = ZunoAction;

// Every leaf of the document as "path=value", keys in document order: the whole state, so that a test sees
// what an action wrote and also that it wrote nothing else.
void dump_map(const Document& doc, const ObjId& map, const std::string& prefix, std::vector<std::string>& out) {
  // Recurses into nested maps, building paths joined by "/". Lists and texts appear only as
  // markers, and scalars other than bool and string as "<other>".
  Result<std::vector<std::string>> keys = doc.keys(map);
  if (!keys.has_value()) return;
  for (const std::string& key : *keys) {
    Result<std::optional<Value>> value = doc.get(map, key);
    // Skips a failed read or a key with no value.
    if (!value.has_value() || !value->has_value()) continue;
    const std::string path = prefix.empty() ? key : prefix + "/" + key;
    if (const Value::Object* object = (*value)->object()) {
      if (object->type == ObjType::Map) {
        dump_map(doc, object->id, path, out);
        // A map with no children still gets a "{}" line, so a map created but left empty shows up
        // in the dump.
        if (doc.keys(object->id)->empty()) out.push_back(path + "={}");
      } else {
        out.push_back(path + (object->type == ObjType::List ? "=<list>" : "=<text>"));
      }
      continue;
    }
    const Scalar& scalar = *(*value)->scalar();
    if (const bool* b = std::get_if<bool>(&scalar)) {
      out.push_back(path + "=" + (*b ? "true" : "false"));
    } else if (const std::string* s = std::get_if<std::string>(&scalar)) {
      out.push_back(path + "=\"" + *s + "\"");
    } else {
      out.push_back(path + "=<other>");
    }
  }
}

std::vector<std::string> dump(const Document& doc) {
  std::vector<std::string> out;
  dump_map(doc, ObjId::root(), "", out);
  return out;
}

void replay_ok(const ZunoAction& action, Document& doc) {
  // Asserts success, then commits, so later checks on pending changes and heads see committed
  // state.
  vesk_actions::ActionResult<void> result = replay_action(action, doc);
  ASSERT_TRUE(result.has_value()) << result.error().display();
  doc.commit();
}

// On failure it records a test failure and returns the root, so the caller can keep running.
ObjId put_map(Document& doc, const ObjId& parent, std::string_view key) {
  Result<ObjId> map = doc.put_object(parent, key, ObjType::Map);
  EXPECT_TRUE(map.has_value());
  return map.value_or(ObjId::root());
}

void put(Document& doc, const ObjId& map, std::string_view key, Scalar value) {
  ASSERT_TRUE(doc.put(map, key, std::move(value)).has_value());
}

// Each action writes one leaf path, or two for SetCommentReply. Replaying the same action again
// leaves the dump unchanged. A LikeComment with an empty key falls back to the legacy "abc#3" key.
// ReplyToComment stores the text under the id reply_id gives.
TEST(ReplayAction, WritesOneKeyPerAction) {
  // The expected reply path is computed from reply_id, so the table does not hard-code a hash.
  const std::string abc_reply = reply_id("abc#2", "hi");
  struct Row {
    ZunoAction action;
    std::vector<std::string> expected;
  };
  const std::vector<Row> rows = {
      {A::SetVideoLiked{"v1", true}, {"zuno/likes/v1=true"}},
      {A::SetVideoLiked{"v1", false}, {"zuno/likes/v1=false"}},
      {A::AddToQueue{"v2"}, {"zuno/queue/v2=true"}},
      {A::SetQueueMembership{"v2", false}, {"zuno/queue/v2=false"}},
      {A::SetSubscription{"UC1", true}, {"zuno/subscriptions/UC1=true"}},
      {A::SetSubscription{"UC1", false}, {"zuno/subscriptions/UC1=false"}},
      {A::SetSetting{SettingFlag::DeArrowTitles, false}, {"zuno/settings/dearrow_titles=false"}},
      {A::SetSetting{SettingFlag::ShowComments, true}, {"zuno/settings/show_comments=true"}},
      {A::SetPreferredQuality{"480p"}, {"zuno/settings/preferred_quality=\"480p\""}},
      {A::SetPreferredQuality{"auto"}, {"zuno/settings/preferred_quality=\"auto\""}},
      {A::SetSponsorCategory{SponsorCategory::MusicOfftopic, SponsorMode::Disabled},
       {"zuno/settings/sponsor_categories/music_offtopic=\"disabled\""}},
      {A::SetSponsorCategory{SponsorCategory::SelfPromo, SponsorMode::Show},
       {"zuno/settings/sponsor_categories/selfpromo=\"show\""}},
      {A::LikeComment{"abc", 3, ""}, {"zuno/comment_likes/abc#3=true"}},
      {A::LikeComment{"abc", 3, "key9"}, {"zuno/comment_likes/key9=true"}},
      {A::SetCommentLiked{"", true}, {"zuno/comment_likes/=true"}},
      {A::SetCommentLiked{"abc#x", false}, {"zuno/comment_likes/abc#x=false"}},
      {A::ReplyToComment{"abc", 2, "", "hi"}, {"zuno/comment_replies/abc#2/" + abc_reply + "=\"hi\""}},
      {A::ReplyToComment{"abc", 2, "k7", "hi"}, {"zuno/comment_replies/k7/" + reply_id("k7", "hi") + "=\"hi\""}},
      {A::SetCommentReply{"k1", "r1", "text", true},
       {"zuno/comment_replies/k1/r1/active=true", "zuno/comment_replies/k1/r1/text=\"text\""}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.action.debug());
    Document doc;
    replay_ok(row.action, doc);
    EXPECT_EQ(dump(doc), row.expected);
    // A set action replayed again leaves the same state.
    replay_ok(row.action, doc);
    EXPECT_EQ(dump(doc), row.expected);
  }
}

// Five actions are refused outright with NOT_ACCEPTED_MESSAGE. SetPreferredQuality is refused for
// values outside the accepted set, including "1080P" (case matters) and the empty string. Every
// refusal leaves no pending change and an empty dump.
TEST(ReplayAction, RefusesBeforeTouchingTheDocument) {
  struct Row {
    ZunoAction action;
    std::string message;
  };
  const std::string not_accepted(NOT_ACCEPTED_MESSAGE);
  const std::vector<Row> rows = {
      {A::LikeVideo{"v1"}, not_accepted},
      {A::SetHistoryEntry{"user:1", "v1", 5, true, "m"}, not_accepted},
      {A::ClearHistory{"user:1", 5, "c"}, not_accepted},
      {A::ToggleSubscription{"UC1"}, not_accepted},
      {A::CyclePreferredQuality{}, not_accepted},
      {A::SetPreferredQuality{"4k"}, "unsupported preferred quality: 4k"},
      {A::SetPreferredQuality{"1080P"}, "unsupported preferred quality: 1080P"},
      {A::SetPreferredQuality{""}, "unsupported preferred quality: "},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.action.debug());
    Document doc;
    vesk_actions::ActionResult<void> result = replay_action(row.action, doc);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind(), vesk_actions::ActionError::Kind::Refused);
    EXPECT_EQ(result.error().message(), row.message);
    // Not even an empty "zuno" map was made.
    EXPECT_FALSE(doc.has_pending());
    EXPECT_TRUE(dump(doc).empty());
  }
}

TEST(ReplayAction, ReplacesANonMapOnItsPath) {
  Document doc;
  put(doc, ObjId::root(), "zuno", std::string("not a map"));
  doc.commit();
  model::Model model;
  // With "zuno" holding a string, the load has nothing to read and reports no change.
  EXPECT_FALSE(load_library_state(model, doc));

  // Replay replaces the string with a map and writes the like inside it.
  replay_ok(A::SetVideoLiked{"v1", true}, doc);
  EXPECT_EQ(dump(doc), std::vector<std::string>{"zuno/likes/v1=true"});

  // A text object under "settings" and a list under "sponsor_categories" go the same way.
  Document other;
  const ObjId zuno = put_map(other, ObjId::root(), "zuno");
  const ObjId settings = put_map(other, zuno, "settings");
  ASSERT_TRUE(other.put_object(settings, "sponsor_categories", ObjType::List).has_value());
  ASSERT_TRUE(other.put_object(zuno, "queue", ObjType::Text).has_value());
  other.commit();
  replay_ok(A::SetSponsorCategory{SponsorCategory::Intro, SponsorMode::Show}, other);
  replay_ok(A::AddToQueue{"v9"}, other);
  // Both the text at "queue" and the list at "sponsor_categories" were replaced by maps holding
  // only the new entries.
  EXPECT_EQ(dump(other),
            (std::vector<std::string>{"zuno/queue/v9=true", "zuno/settings/sponsor_categories/intro=\"show\""}));
}

TEST(ReplayAction, CommentReplyMapReplacesAPlainTextReply) {
  Document doc;
  replay_ok(A::ReplyToComment{"abc", 0, "k1", "hello"}, doc);
  const std::string rid = reply_id("k1", "hello");
  EXPECT_EQ(dump(doc), std::vector<std::string>{"zuno/comment_replies/k1/" + rid + "=\"hello\""});

  // A reply first stored as plain text under its id is replaced by a map holding "active" and
  // "text" once SetCommentReply targets the same id.
  replay_ok(A::SetCommentReply{"k1", rid, "hello", false}, doc);
  EXPECT_EQ(dump(doc), (std::vector<std::string>{"zuno/comment_replies/k1/" + rid + "/active=false",
                                                 "zuno/comment_replies/k1/" + rid + "/text=\"hello\""}));
}

TEST(ReplyId, IsStableFnvOfKeySeparatorAndText) {
  // FNV-1a 64 over "abc#3", 0xFF, "hi".
  EXPECT_EQ(reply_id("abc#3", "hi"), "reply-ff98cc4db361af1d");
  // Over the separator byte alone.
  EXPECT_EQ(reply_id("", ""), "reply-af64724c8602eb6e");
  // Zero-padded to 16 digits.
  EXPECT_EQ(reply_id("k", "t6700"), "reply-00a7447db75a5a16");
  EXPECT_EQ(reply_id("k1", "same text"), reply_id("k1", "same text"));
  // The separator byte keeps "ab" + "c" from hashing the same as "a" + "bc".
  EXPECT_NE(reply_id("ab", "c"), reply_id("a", "bc"));
  EXPECT_EQ(legacy_comment_key("abc", 3), "abc#3");
  // The index is printed in full decimal, here the largest 64-bit value, after '#'.
  EXPECT_EQ(legacy_comment_key("", 18446744073709551615ull), "#18446744073709551615");
}

model::Video video(std::string id) {
  model::Video v;
  v.id = std::move(id);
  return v;
}

// A library document written the way other replicas may have written it, and a model with two known videos.
class LoadFixture : public ::testing::Test {
 protected:
  // Starts from a "zuno" map and a model knowing v1 and v2. The list fields are cleared so only
  // what a load writes is seen; settings keep their initial values.
  void SetUp() override {
    m_zuno = put_map(m_doc, ObjId::root(), "zuno");
    m_model.videos = {video("v1"), video("v2")};
    m_model.liked.clear();
    m_model.subscriptions.clear();
    m_model.queue.clear();
    m_model.comment_likes.clear();
  }

  Document m_doc;
  ObjId m_zuno = ObjId::root();
  model::Model m_model;
};

// liked is rebuilt from the document, keeping only true entries for known videos, in the order of
// model.videos. At first v3 is unknown, v1 is false and "stale" is dropped, which leaves v2. Once
// v3 is added at the front, the result is v3 then v2.
TEST_F(LoadFixture, LikesFollowTheKnownVideosAndAppearOnceAVideoIsKnown) {
  const ObjId likes = put_map(m_doc, m_zuno, "likes");
  put(m_doc, likes, "v3", true);
  put(m_doc, likes, "v2", true);
  put(m_doc, likes, "v1", false);
  m_model.liked = {"stale", "v1"};

  EXPECT_TRUE(load_library_state(m_model, m_doc));
  EXPECT_EQ(m_model.liked, std::vector<std::string>{"v2"});

  m_model.videos.insert(m_model.videos.begin(), video("v3"));
  EXPECT_TRUE(load_library_state(m_model, m_doc));
  EXPECT_EQ(m_model.liked, (std::vector<std::string>{"v3", "v2"}));
}

// Only boolean true counts: the string "true" and a nested map are skipped. Subscriptions follow
// the document's key order, checked against doc.keys instead of insertion order.
TEST_F(LoadFixture, ListsTakeOnlyTrueValuesInDocumentKeyOrder) {
  const ObjId queue = put_map(m_doc, m_zuno, "queue");
  put(m_doc, queue, "q-true", true);
  put(m_doc, queue, "q-false", false);
  put(m_doc, queue, "q-text", std::string("true"));
  ASSERT_TRUE(m_doc.put_object(queue, "q-map", ObjType::Map).has_value());
  const ObjId subs = put_map(m_doc, m_zuno, "subscriptions");
  for (const char* id : {"z", "a", "m"}) put(m_doc, subs, id, true);

  EXPECT_TRUE(load_library_state(m_model, m_doc));
  EXPECT_EQ(m_model.queue, std::vector<std::string>{"q-true"});
  Result<std::vector<std::string>> order = m_doc.keys(subs);
  ASSERT_TRUE(order.has_value());
  EXPECT_EQ(m_model.subscriptions, *order);
  EXPECT_EQ(m_model.subscriptions.size(), 3u);
}

TEST_F(LoadFixture, CommentLikesKeepFalseAndSkipOtherKinds) {
  const ObjId likes = put_map(m_doc, m_zuno, "comment_likes");
  put(m_doc, likes, "liked", true);
  put(m_doc, likes, "unliked", false);
  put(m_doc, likes, "text", std::string("true"));

  // read_comment_likes keeps both true and false entries and skips non-boolean values.
  const std::optional<std::map<std::string, bool>> read = read_comment_likes(m_doc);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(*read, (std::map<std::string, bool>{{"liked", true}, {"unliked", false}}));

  // The model's set holds the keys liked now: an unlike written by another replica takes a stale like away.
  m_model.comment_likes = {"unliked"};
  // The model set holds only keys whose value is true, so "unliked" is removed.
  EXPECT_TRUE(load_library_state(m_model, m_doc));
  EXPECT_EQ(m_model.comment_likes, std::set<std::string>{"liked"});
}

// A setting is taken only in its exact form. Flags must be booleans, and sponsor modes must be
// lowercase mode names for known categories. "SKIP", a boolean and "unknown_category" are ignored,
// and "4k" leaves the quality as it was.
TEST_F(LoadFixture, SettingsTakeOnlyWellFormedValues) {
  const ObjId settings = put_map(m_doc, m_zuno, "settings");
  put(m_doc, settings, "dearrow", false);
  put(m_doc, settings, "autoplay", std::string("false"));
  put(m_doc, settings, "show_comments", std::int64_t{0});
  put(m_doc, settings, "preferred_quality", std::string("4k"));
  const ObjId categories = put_map(m_doc, settings, "sponsor_categories");
  put(m_doc, categories, "sponsor", std::string("show"));
  put(m_doc, categories, "intro", std::string("SKIP"));
  put(m_doc, categories, "outro", false);
  put(m_doc, categories, "filler", std::string("skip"));
  put(m_doc, categories, "unknown_category", std::string("show"));
  // Removing "preview" from the model shows that a load adds back a known category found in the
  // document.
  m_model.settings.sponsor_categories.erase("preview");
  put(m_doc, categories, "preview", std::string("disabled"));

  model::Settings expected = m_model.settings;
  expected.set_flag(SettingFlag::DeArrow, false);
  expected.sponsor_categories["sponsor"] = SponsorMode::Show;
  expected.sponsor_categories["filler"] = SponsorMode::Skip;
  expected.sponsor_categories["preview"] = SponsorMode::Disabled;

  EXPECT_TRUE(load_library_state(m_model, m_doc));
  EXPECT_EQ(m_model.settings, expected) << m_model.settings.debug();
  // The refused "4k" left the earlier "1080p" in place; the accepted "720p" below replaces it.
  EXPECT_EQ(m_model.settings.preferred_quality, "1080p");

  put(m_doc, settings, "preferred_quality", std::string("720p"));
  EXPECT_TRUE(load_library_state(m_model, m_doc));
  EXPECT_EQ(m_model.settings.preferred_quality, "720p");
}

TEST_F(LoadFixture, UnchangedDocumentReplacesNothing) {
  replay_ok(A::SetVideoLiked{"v1", true}, m_doc);
  replay_ok(A::AddToQueue{"q1"}, m_doc);
  replay_ok(A::SetSubscription{"UC1", true}, m_doc);
  replay_ok(A::SetCommentLiked{"c1", true}, m_doc);
  replay_ok(A::SetSetting{SettingFlag::Autoplay, false}, m_doc);
  replay_ok(A::SetPreferredQuality{"480p"}, m_doc);
  replay_ok(A::SetSponsorCategory{SponsorCategory::Intro, SponsorMode::Show}, m_doc);
  ASSERT_TRUE(load_library_state(m_model, m_doc));

  const model::Model before = m_model;
  const std::string* liked_data = m_model.liked.data();
  const std::string* queue_data = m_model.queue.data();
  const std::string* subs_data = m_model.subscriptions.data();
  // With the document unchanged, the second load returns false. It does not reassign the vectors,
  // which the unchanged data() pointers show.
  EXPECT_FALSE(load_library_state(m_model, m_doc));
  EXPECT_EQ(m_model.liked, before.liked);
  EXPECT_EQ(m_model.queue, before.queue);
  EXPECT_EQ(m_model.subscriptions, before.subscriptions);
  EXPECT_EQ(m_model.comment_likes, before.comment_likes);
  EXPECT_EQ(m_model.settings, before.settings);
  EXPECT_EQ(m_model.liked.data(), liked_data);
  EXPECT_EQ(m_model.queue.data(), queue_data);
  EXPECT_EQ(m_model.subscriptions.data(), subs_data);
}

TEST_F(LoadFixture, UnreadablePartsLeaveTheModelAlone) {
  put(m_doc, m_zuno, "likes", std::string("text"));
  ASSERT_TRUE(m_doc.put_object(m_zuno, "queue", ObjType::List).has_value());
  const ObjId subs = put_map(m_doc, m_zuno, "subscriptions");
  put(m_doc, subs, "UC1", true);
  m_model.liked = {"v1"};
  m_model.queue = {"q"};

  // "likes" as text and "queue" as a list cannot be read, so those fields keep their values. The
  // readable subscriptions still update, so the load returns true.
  EXPECT_TRUE(load_library_state(m_model, m_doc));
  EXPECT_EQ(m_model.liked, std::vector<std::string>{"v1"});
  EXPECT_EQ(m_model.queue, std::vector<std::string>{"q"});
  EXPECT_EQ(m_model.subscriptions, std::vector<std::string>{"UC1"});

  Document empty;
  // An empty document reads nothing, reports no change and leaves every field alone.
  EXPECT_FALSE(load_library_state(m_model, empty));
  EXPECT_EQ(m_model.subscriptions, std::vector<std::string>{"UC1"});
}

// The legacy history of one owner under "zuno" / "private_history".
class LegacyHistoryFixture : public ::testing::Test {
 protected:
  // Builds the zuno / private_history / owner path with empty "clears" and "entries" maps, without
  // committing.
  void SetUp() override {
    const ObjId zuno = put_map(m_doc, ObjId::root(), "zuno");
    m_private = put_map(m_doc, zuno, "private_history");
    const ObjId owner = put_map(m_doc, m_private, OWNER);
    m_clears = put_map(m_doc, owner, "clears");
    m_entries = put_map(m_doc, owner, "entries");
  }

  void entry(std::string_view video, bool present, std::uint64_t at, std::string id) {
    // Entries are stored as record JSON in string scalars, keyed by video id.
    put(m_doc, m_entries, video, HistoryEntryRecord{present, at, std::move(id)}.to_json());
  }

  static constexpr std::string_view OWNER = "user:abcd";
  Document m_doc;
  ObjId m_private = ObjId::root();
  ObjId m_clears = ObjId::root();
  ObjId m_entries = ObjId::root();
};

TEST_F(LegacyHistoryFixture, TakesEntriesAfterTheLatestClear) {
  // The latest readable clear is 250, and "not a time" is skipped. Only entries with watched_at_ms
  // above 250 are kept: a (300) and c (400, even though not present) stay, while b (exactly 250)
  // is dropped.
  put(m_doc, m_clears, "c1", std::string("100"));
  put(m_doc, m_clears, "c2", std::string("250"));
  put(m_doc, m_clears, "c3", std::string("not a time"));
  entry("a", true, 300, "m1");
  entry("b", true, 250, "m2");
  entry("c", false, 400, "m3");
  // Values that are not readable records are skipped instead of failing the read.
  put(m_doc, m_entries, "d", std::string("garbage"));
  put(m_doc, m_entries, "e", true);
  m_doc.commit();

  const auto entries = read_legacy_shared_history(m_doc, OWNER);
  ASSERT_TRUE(entries.has_value());
  // Each kept entry's mutation id gets the "legacy:" prefix.
  EXPECT_EQ(*entries, (std::vector<LegacyHistoryEntry>{{"a", 300, true, "legacy:m1"}, {"c", 400, false, "legacy:m3"}}));
  // An owner with no map under private_history gives nullopt.
  EXPECT_EQ(read_legacy_shared_history(m_doc, "user:other"), std::nullopt);
}

TEST_F(LegacyHistoryFixture, ConflictingEntriesWithEqualTimeTakeTheLargerMutationId) {
  m_doc.commit();
  Document left = m_doc.fork();
  Document right = m_doc.fork();
  ASSERT_TRUE(left.put(m_entries, "v", HistoryEntryRecord{true, 100, "a"}.to_json()).has_value());
  ASSERT_TRUE(right.put(m_entries, "v", HistoryEntryRecord{false, 100, "b"}.to_json()).has_value());
  left.commit();
  right.commit();
  // The right side is merged first, so the winner does not depend on merge order: on equal times,
  // "b" beats "a".
  ASSERT_TRUE(m_doc.merge(right).has_value());
  ASSERT_TRUE(m_doc.merge(left).has_value());
  ASSERT_EQ(m_doc.get_all(m_entries, "v")->size(), 2u);

  const auto entries = read_legacy_shared_history(m_doc, OWNER);
  ASSERT_TRUE(entries.has_value());
  EXPECT_EQ(*entries, (std::vector<LegacyHistoryEntry>{{"v", 100, false, "legacy:b"}}));
}

TEST_F(LegacyHistoryFixture, WithoutClearsEveryLaterEntryCounts) {
  Document doc;
  const ObjId zuno = put_map(doc, ObjId::root(), "zuno");
  const ObjId priv = put_map(doc, zuno, "private_history");
  const ObjId owner = put_map(doc, priv, OWNER);
  // A "clears" value that is not a map counts as no clear. Still, the entry at time 0 is dropped
  // and only the one at 1 is kept, because entries must be later than 0.
  put(doc, owner, "clears", std::string("not a map"));
  const ObjId entries = put_map(doc, owner, "entries");
  put(doc, entries, "zero", HistoryEntryRecord{true, 0, "z"}.to_json());
  put(doc, entries, "one", HistoryEntryRecord{true, 1, "o"}.to_json());

  EXPECT_EQ(read_legacy_shared_history(doc, OWNER), (std::vector<LegacyHistoryEntry>{{"one", 1, true, "legacy:o"}}));
}

// Any missing or non-map link on the path to the owner gives nullopt. An owner map without entries
// reads as an empty list.
TEST(LegacyHistory, MissingLinksMeanNothingToMigrate) {
  struct Row {
    const char* name;
    std::function<void(Document&)> build;
    bool readable;
  };
  const std::vector<Row> rows = {
      {"empty document", [](Document&) {}, false},
      {"zuno is text", [](Document& d) { put(d, ObjId::root(), "zuno", std::string("x")); }, false},
      {"no private_history", [](Document& d) { put_map(d, ObjId::root(), "zuno"); }, false},
      {"private_history is a list",
       [](Document& d) {
         const ObjId zuno = put_map(d, ObjId::root(), "zuno");
         ASSERT_TRUE(d.put_object(zuno, "private_history", ObjType::List).has_value());
       },
       false},
      {"owner is a scalar",
       [](Document& d) {
         const ObjId priv = put_map(d, put_map(d, ObjId::root(), "zuno"), "private_history");
         put(d, priv, "user:abcd", true);
       },
       false},
      {"owner without entries",
       [](Document& d) {
         const ObjId priv = put_map(d, put_map(d, ObjId::root(), "zuno"), "private_history");
         put_map(d, priv, "user:abcd");
       },
       true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Document doc;
    row.build(doc);
    const auto entries = read_legacy_shared_history(doc, "user:abcd");
    EXPECT_EQ(entries.has_value(), row.readable);
    if (entries) {
      EXPECT_TRUE(entries->empty());
    }
  }
}

}  // namespace
}  // namespace zuno::actions
