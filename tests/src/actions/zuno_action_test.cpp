/*
 * Tests the JSON form of ZunoAction and its record accessors. Generated actions must survive a
 * to_json then parse_action_text round trip. Exact strings pin the compact, externally tagged
 * output. A set of looser inputs must still parse, and malformed inputs must be refused with exact
 * error texts that carry a line and column. A last table pins the order of the variant's
 * alternatives together with each one's name, replay flag and debug text.
 */
#include "src/actions/zuno_action.h"

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace zuno::actions {

// gtest finds PrintTo by argument-dependent lookup in the type's own namespace, so a failing
// EXPECT_EQ prints the action's debug text rather than raw bytes.
void PrintTo(const ZunoAction& action, std::ostream* os) { *os << action.debug(); }

namespace {

using model::SettingFlag;
using model::SponsorCategory;
using model::SponsorMode;

// Texts that stress the JSON escapes: quotes, backslashes, every kind of control character, non-ASCII.
const std::vector<std::string> AWKWARD_TEXTS = {
    "",
    "dQw4w9WgXcQ",
    "quote \" and backslash \\ and slash /",
    "\n\r\t\b\f",
    std::string("nul \0 and \x01\x1f\x7f", 14),
    "caf\xC3\xA9 \xE6\xBC\xA2\xE5\xAD\x97 \xF0\x9F\x98\x80 \xE2\x80\xA8",
    "{\"SetVideoLiked\":null}",
};
// 0 and UINT64_MAX are the two ends of the unsigned 64-bit range, so the encoder must write the
// largest value as a plain integer.
const std::vector<std::uint64_t> NUMBERS = {0, 1, 1'700'000'000'123, UINT64_MAX};

// Every variant, each text in each text field and each boolean and number at least once, every enum value.
std::vector<ZunoAction> generated_actions() {
  // The generated list is used by the round-trip test, which also checks that every alternative of
  // the variant appears in it.
  std::vector<ZunoAction> out;
  // n is 7, so k runs 0 to 6. Each text lands in each of the s, t and u positions once, each of
  // the four numbers occurs at least once, and both parities of k occur.
  const std::size_t n = AWKWARD_TEXTS.size();
  for (std::size_t k = 0; k < n; ++k) {
    const std::string& s = AWKWARD_TEXTS[k];
    // The (k + 1) and (k + 2) offsets keep a variant's text fields distinct. For k = 6, t is text
    // 0 and u is text 1.
    const std::string& t = AWKWARD_TEXTS[(k + 1) % n];
    const std::string& u = AWKWARD_TEXTS[(k + 2) % n];
    const std::uint64_t number = NUMBERS[k % NUMBERS.size()];
    // Because both flag and !flag are used across the variants, each boolean field gets true on
    // some iterations and false on others.
    const bool flag = k % 2 == 0;
    out.push_back(ZunoAction::LikeVideo{s});
    out.push_back(ZunoAction::SetVideoLiked{s, flag});
    out.push_back(ZunoAction::AddToQueue{s});
    out.push_back(ZunoAction::SetQueueMembership{s, !flag});
    out.push_back(ZunoAction::SetHistoryEntry{s, t, number, flag, u});
    out.push_back(ZunoAction::ClearHistory{s, number, t});
    out.push_back(ZunoAction::ToggleSubscription{s});
    out.push_back(ZunoAction::SetSubscription{s, flag});
    out.push_back(ZunoAction::SetPreferredQuality{s});
    out.push_back(ZunoAction::LikeComment{s, number, t});
    out.push_back(ZunoAction::SetCommentLiked{s, !flag});
    out.push_back(ZunoAction::ReplyToComment{s, number, t, u});
    out.push_back(ZunoAction::SetCommentReply{s, t, u, flag});
  }
  // The unit variant has no fields, so a single instance is enough.
  out.push_back(ZunoAction::CyclePreferredQuality{});
  // Every setting is paired with both values of enabled.
  for (SettingFlag setting : model::ALL_SETTING_FLAGS) {
    out.push_back(ZunoAction::SetSetting{setting, true});
    out.push_back(ZunoAction::SetSetting{setting, false});
  }
  // This takes the full cross product of categories and modes, so every enum value of both is
  // encoded.
  for (SponsorCategory category : model::ALL_SPONSOR_CATEGORIES) {
    for (SponsorMode mode : model::ALL_SPONSOR_MODES) out.push_back(ZunoAction::SetSponsorCategory{category, mode});
  }
  return out;
}

TEST(ZunoActionJson, EncodingThenParsingGivesTheSameValue) {
  const auto actions = generated_actions();
  // The vector is sized from the variant's alternative count. If a new alternative is added but
  // never generated, the check after the loop fails.
  std::vector<bool> seen(std::variant_size_v<ZunoAction::Variant>, false);
  for (const ZunoAction& action : actions) {
    SCOPED_TRACE(action.debug());
    seen[action.index()] = true;
    const std::string text = action.to_json();
    auto parsed = parse_action_text(text);
    // gtest evaluates the streamed message only when the assertion fails, so parsed.error() is
    // read only when parsing was refused.
    ASSERT_TRUE(parsed.has_value()) << text << " -> " << parsed.error().display();
    EXPECT_EQ(*parsed, action);
  }
  for (std::size_t i = 0; i < seen.size(); ++i) EXPECT_TRUE(seen[i]) << "variant " << i << " never generated";
}

TEST(ZunoActionJson, WritesTheCompactExternallyTaggedForm) {
  struct Case {
    ZunoAction action;
    std::string json;
  };
  const Case cases[] = {
      {ZunoAction::SetVideoLiked{"abc", false}, R"({"SetVideoLiked":{"video_id":"abc","liked":false}})"},
      {ZunoAction::SetSponsorCategory{SponsorCategory::MusicOfftopic, SponsorMode::Disabled},
       R"({"SetSponsorCategory":{"category":"MusicOfftopic","mode":"Disabled"}})"},
      {ZunoAction::CyclePreferredQuality{}, R"("CyclePreferredQuality")"},
      {ZunoAction::LikeComment{"v", 3, ""}, R"({"LikeComment":{"video_id":"v","index":3,"comment_id":""}})"},
      {ZunoAction::SetHistoryEntry{"user:1", "v", UINT64_MAX, true, "m"},
       R"({"SetHistoryEntry":{"owner_id":"user:1","video_id":"v","watched_at_ms":18446744073709551615,)"
       R"("present":true,"mutation_id":"m"}})"},
      {ZunoAction::SetCommentReply{"v#1", "r", std::string("a\"\\\n\x01\x7f\xC3\xA9", 8), true},
       "{\"SetCommentReply\":{\"comment_id\":\"v#1\",\"reply_id\":\"r\",\"text\":\"a\\\"\\\\\\n\\u0001\x7f\xC3\xA9\","
       "\"active\":true}}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(c.action.to_json(), c.json);
  }
  // The expected text takes the setting's spelling from model::name, so JSON names and model names
  // must agree.
  for (SettingFlag setting : model::ALL_SETTING_FLAGS) {
    SCOPED_TRACE(model::name(setting));
    EXPECT_EQ(ZunoAction(ZunoAction::SetSetting{setting, true}).to_json(),
              "{\"SetSetting\":{\"setting\":\"" + std::string(model::name(setting)) + "\",\"enabled\":true}}");
  }
}

// This case type is shared by the accepting and refusing tests. The accepting test reads only
// value, and the refusing test reads only error.
struct ParseCase {
  std::string_view input;
  std::optional<ZunoAction> value;  // the parsed action, or nothing when refused
  std::string_view error;           // the display text of the refusal
};

// Parsing accepts several alternate forms. An omitted comment_id becomes empty, and keys may come
// in any order. A unit variant may be a string or a key with null, and unknown fields are skipped
// even when they nest brackets inside strings. The array form fills fields by position and may
// drop a trailing comment_id. An enum may be a one-key object with null. Escaped keys and values
// are decoded, and whitespace may surround any token.
TEST(ZunoActionJson, AcceptsTheEquivalentForms) {
  const ParseCase cases[] = {
      {R"({"LikeComment":{"video_id":"v","index":3}})", ZunoAction::LikeComment{"v", 3, ""}, ""},
      {R"({"LikeComment":{"index":3,"comment_id":"c","video_id":"v"}})", ZunoAction::LikeComment{"v", 3, "c"}, ""},
      {R"("CyclePreferredQuality")", ZunoAction::CyclePreferredQuality{}, ""},
      {R"({"CyclePreferredQuality":null})", ZunoAction::CyclePreferredQuality{}, ""},
      {R"({"SetVideoLiked":{"video_id":"a","liked":true,"extra":{"x":[1,"]",{"y":null}]}}})",
       ZunoAction::SetVideoLiked{"a", true}, ""},
      {R"({"SetVideoLiked":["v",false]})", ZunoAction::SetVideoLiked{"v", false}, ""},
      {R"({"LikeComment":["v",2]})", ZunoAction::LikeComment{"v", 2, ""}, ""},
      {R"({"ReplyToComment":{"video_id":"v","index":4,"text":"hi"}})", ZunoAction::ReplyToComment{"v", 4, "", "hi"},
       ""},
      {R"({"ReplyToComment":["v",4,"c","hi"]})", ZunoAction::ReplyToComment{"v", 4, "c", "hi"}, ""},
      {R"({"SetHistoryEntry":{"owner_id":"o","video_id":"v","watched_at_ms":18446744073709551615,"present":true,)"
       R"("mutation_id":"m"}})",
       ZunoAction::SetHistoryEntry{"o", "v", UINT64_MAX, true, "m"}, ""},
      {R"({"SetSetting":{"setting":{"DeArrowTitles":null},"enabled":true}})",
       ZunoAction::SetSetting{SettingFlag::DeArrowTitles, true}, ""},
      {R"({"SetVideoLiked":{"video\u005fid":"\u00e9\ud83d\ude00","liked":true}})",
       ZunoAction::SetVideoLiked{"\xC3\xA9\xF0\x9F\x98\x80", true}, ""},
      {"\n { \"SetSubscription\" : { \"channel_id\" : \"UC1\" , \"subscribed\" : true } } \n\t",
       ZunoAction::SetSubscription{"UC1", true}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    auto parsed = parse_action_text(c.input);
    ASSERT_TRUE(parsed.has_value()) << parsed.error().display();
    // Every case in this table carries a value, so dereferencing it is always valid here.
    EXPECT_EQ(*parsed, *c.value);
  }
}

// Columns are 1-based and count within the line. For the first case, the outer prefix is 15
// characters and the inner object is 16, so the missing field is reported at its closing brace,
// column 31. Empty input reports column 0.
TEST(ZunoActionJson, RefusesWithTheJsonLibraryMessage) {
  // The top level must be a string or an object. 5, null and [] fail at column 1, and an outer
  // object with a second key fails just after the first value.
  const ParseCase cases[] = {
      {R"({"LikeComment":{"video_id":"v"}})", std::nullopt, "missing field `index` at line 1 column 31"},
      {R"({"LikeVideo":{}})", std::nullopt, "missing field `video_id` at line 1 column 15"},
      // A variant with fields needs its object; this message carries no position.
      {R"("SetVideoLiked")", std::nullopt, "invalid type: unit variant, expected struct variant"},
      {R"({"SetVideoLiked":{"video_id":"a","video_id":"b","liked":true}})", std::nullopt,
       "duplicate field `video_id` at line 1 column 43"},
      {R"({"SetHistoryEntry":{"owner_id":"o","video_id":"v","watched_at_ms":-1,"present":true,"mutation_id":"m"}})",
       std::nullopt, "invalid value: integer `-1`, expected u64 at line 1 column 68"},
      {R"({"SetSetting":{"setting":"sponsorblock","enabled":true}})", std::nullopt,
       "unknown variant `sponsorblock`, expected one of `SponsorBlock`, `DeArrow`, `DeArrowTitles`, "
       "`DeArrowThumbnails`, `ReturnDislike`, `Autoplay`, `ShowComments` at line 1 column 39"},
      {R"({"SetSponsorCategory":{"category":"Sponsor","mode":"skip"}})", std::nullopt,
       "unknown variant `skip`, expected one of `Skip`, `Show`, `Disabled` at line 1 column 57"},
      {R"({"Nope":{}})", std::nullopt,
       "unknown variant `Nope`, expected one of `LikeVideo`, `SetVideoLiked`, `AddToQueue`, `SetQueueMembership`, "
       "`SetHistoryEntry`, `ClearHistory`, `ToggleSubscription`, `SetSubscription`, `SetSetting`, "
       "`CyclePreferredQuality`, `SetPreferredQuality`, `SetSponsorCategory`, `LikeComment`, `SetCommentLiked`, "
       "`ReplyToComment`, `SetCommentReply` at line 1 column 7"},
      {R"({"LikeVideo":{"video_id":"v"}} {})", std::nullopt, "trailing characters at line 1 column 32"},
      {R"({"SetVideoLiked":["v"]})", std::nullopt,
       "invalid length 1, expected struct variant ZunoAction::SetVideoLiked with 2 elements at line 1 column 22"},
      {R"({"LikeComment":["v"]})", std::nullopt,
       "invalid length 1, expected struct variant ZunoAction::LikeComment with 3 elements at line 1 column 20"},
      {R"({"ReplyToComment":["v",1,"hi"]})", std::nullopt,
       "invalid length 3, expected struct variant ZunoAction::ReplyToComment with 4 elements at line 1 column 30"},
      // A longer array is refused at its first extra element.
      {R"({"SetVideoLiked":["v",true,1]})", std::nullopt, "trailing characters at line 1 column 28"},
      {R"({"SetVideoLiked":{"video_id":"v","liked":"yes"}})", std::nullopt,
       "invalid type: string \"yes\", expected a boolean at line 1 column 46"},
      {R"({"LikeVideo":{"video_id":5}})", std::nullopt,
       "invalid type: integer `5`, expected a string at line 1 column 26"},
      {R"({"LikeVideo":"v"})", std::nullopt,
       "invalid type: string \"v\", expected struct variant ZunoAction::LikeVideo at line 1 column 16"},
      {R"({"LikeComment":{"video_id":"v","index":1.5}})", std::nullopt,
       "invalid type: floating point `1.5`, expected u64 at line 1 column 42"},
      {R"({"CyclePreferredQuality":{}})", std::nullopt, "invalid type: map, expected unit at line 1 column 25"},
      {R"({"CyclePreferredQuality":null,"LikeVideo":{"video_id":"v"}})", std::nullopt,
       "expected value at line 1 column 29"},
      {"5", std::nullopt, "expected value at line 1 column 1"},
      {"null", std::nullopt, "expected value at line 1 column 1"},
      {"[]", std::nullopt, "expected value at line 1 column 1"},
      {"", std::nullopt, "EOF while parsing a value at line 1 column 0"},
      {R"({"LikeVideo":{"video_id":"v")", std::nullopt, "EOF while parsing an object at line 1 column 28"},
      {"{\n  \"SetVideoLiked\": {\n    \"video_id\": \"v\",\n    \"liked\": 1\n  }\n}", std::nullopt,
       "invalid type: integer `1`, expected a boolean at line 4 column 14"},
  };
  // Each refusal is compared on its display text, so the wording and positions are part of the
  // contract.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    auto parsed = parse_action_text(c.input);
    // debug() is reached only when the assertion fails, that is, when the input was wrongly
    // accepted.
    ASSERT_FALSE(parsed.has_value()) << parsed->debug();
    EXPECT_EQ(parsed.error().display(), c.error);
  }
}

// Cases are listed in alternative order, so the index check pins the variant's layout. Enum fields
// print unquoted, while strings are quoted with escapes. Among these cases, only AddToQueue,
// SetQueueMembership, ReplyToComment and SetCommentReply have the replay flag set.
TEST(ZunoActionRecord, NamesReplayFlagAndDebugTextFollowTheVariant) {
  struct Case {
    ZunoAction action;
    std::string_view name;
    bool replay;
    std::string_view debug;
  };
  const Case cases[] = {
      {ZunoAction::LikeVideo{"v"}, "LikeVideo", false, R"(LikeVideo { video_id: "v" })"},
      {ZunoAction::SetVideoLiked{"abc", true}, "SetVideoLiked", false,
       R"(SetVideoLiked { video_id: "abc", liked: true })"},
      {ZunoAction::AddToQueue{"v"}, "AddToQueue", true, R"(AddToQueue { video_id: "v" })"},
      {ZunoAction::SetQueueMembership{"v", false}, "SetQueueMembership", true,
       R"(SetQueueMembership { video_id: "v", queued: false })"},
      {ZunoAction::SetHistoryEntry{"o", "v", 5, true, "m"}, "SetHistoryEntry", false,
       R"(SetHistoryEntry { owner_id: "o", video_id: "v", watched_at_ms: 5, present: true, mutation_id: "m" })"},
      {ZunoAction::ClearHistory{"o", 7, "c"}, "ClearHistory", false,
       R"(ClearHistory { owner_id: "o", cleared_at_ms: 7, clear_id: "c" })"},
      {ZunoAction::ToggleSubscription{"UC"}, "ToggleSubscription", false, R"(ToggleSubscription { channel_id: "UC" })"},
      {ZunoAction::SetSubscription{"UC", true}, "SetSubscription", false,
       R"(SetSubscription { channel_id: "UC", subscribed: true })"},
      {ZunoAction::SetSetting{SettingFlag::SponsorBlock, false}, "SetSetting", false,
       "SetSetting { setting: SponsorBlock, enabled: false }"},
      {ZunoAction::CyclePreferredQuality{}, "CyclePreferredQuality", false, "CyclePreferredQuality"},
      {ZunoAction::SetPreferredQuality{"720p"}, "SetPreferredQuality", false,
       R"(SetPreferredQuality { quality: "720p" })"},
      {ZunoAction::SetSponsorCategory{SponsorCategory::MusicOfftopic, SponsorMode::Disabled}, "SetSponsorCategory",
       false, "SetSponsorCategory { category: MusicOfftopic, mode: Disabled }"},
      {ZunoAction::LikeComment{"v", 3, ""}, "LikeComment", false,
       R"(LikeComment { video_id: "v", index: 3, comment_id: "" })"},
      {ZunoAction::SetCommentLiked{"c", true}, "SetCommentLiked", false,
       R"(SetCommentLiked { comment_id: "c", liked: true })"},
      {ZunoAction::ReplyToComment{"v", 1, "", "a\"b\n"}, "ReplyToComment", true,
       R"(ReplyToComment { video_id: "v", index: 1, comment_id: "", text: "a\"b\n" })"},
      {ZunoAction::SetCommentReply{"c", "r", "t", true}, "SetCommentReply", true,
       R"(SetCommentReply { comment_id: "c", reply_id: "r", text: "t", active: true })"},
  };
  std::size_t index = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.action.index(), index++);
    EXPECT_EQ(c.action.variant_name(), c.name);
    EXPECT_EQ(c.action.replay_flag(), c.replay);
    EXPECT_EQ(c.action.debug(), c.debug);
  }
  // This proves the table covered every alternative, with none skipped or left over.
  EXPECT_EQ(index, std::variant_size_v<ZunoAction::Variant>);
}

}  // namespace
}  // namespace zuno::actions
