/*
 * Tests ZunoOperation: the JSON round trip and route encoding, refusals with exact texts, and the
 * namespaced parse_operation_param entry point. It also pins each alternative's name, kind and
 * debug text. A last test installs a release observer on SecretText to check that parsed invites
 * and their copies are zeroed when freed. PairWithInvite is written and named as PairDevice, and
 * its invite never appears in debug text.
 */
#include "src/actions/zuno_operation.h"

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace zuno::actions {

void PrintTo(const ZunoOperation& operation, std::ostream* os) { *os << operation.debug(); }

namespace {

using model::Route;

// The explicit length 8 keeps the embedded NUL and the bytes after it in the string.
const std::vector<std::string> AWKWARD_TEXTS = {"", "abc", "quote \" backslash \\",
                                                std::string("\n\r\t\b\f\0\x1f\x7f", 8), "\xE6\xBC\xA2\xF0\x9F\x98\x80"};

// Covers each Route factory; the routes that carry an argument all get the same text.
std::vector<Route> all_routes(const std::string& text) {
  return {Route::home(),        Route::trending(),     Route::subscriptions(), Route::queue(),   Route::watch(text),
          Route::channel(text), Route::playlist(text), Route::search(text),    Route::history(), Route::settings()};
}

std::vector<ZunoOperation> generated_operations() {
  // The four unit alternatives go in once, before the per-text variants.
  std::vector<ZunoOperation> out = {ZunoOperation::TogglePlayback{}, ZunoOperation::ToggleSidebar{},
                                    ZunoOperation::SyncDevices{}, ZunoOperation::ClearHistory{}};
  for (const std::string& s : AWKWARD_TEXTS) {
    out.push_back(ZunoOperation::Share{s});
    for (const Route& route : all_routes(s)) out.push_back(ZunoOperation::Navigate{route});
    out.push_back(ZunoOperation::OpenVideo{s});
    out.push_back(ZunoOperation::OpenChannel{s});
    out.push_back(ZunoOperation::OpenPlaylist{s});
    out.push_back(ZunoOperation::Download{s});
    // The invite text is wrapped in SecretText, so the round trip also covers secret comparison
    // and copying.
    out.push_back(ZunoOperation::PairWithInvite{SecretText(s)});
    out.push_back(ZunoOperation::ApproveDevice{s});
    out.push_back(ZunoOperation::RevokeDevice{s});
    out.push_back(ZunoOperation::RecordHistory{s});
    out.push_back(ZunoOperation::RemoveHistory{s});
  }
  return out;
}

TEST(ZunoOperationJson, EncodingThenParsingGivesTheSameValue) {
  std::vector<bool> seen(std::variant_size_v<ZunoOperation::Variant>, false);
  for (const ZunoOperation& operation : generated_operations()) {
    SCOPED_TRACE(operation.debug());
    seen[operation.index()] = true;
    const std::string text = operation.to_json();
    auto parsed = parse_operation_text(text);
    ASSERT_TRUE(parsed.has_value()) << text << " -> " << parsed.error().display();
    EXPECT_EQ(*parsed, operation);
  }
  for (std::size_t i = 0; i < seen.size(); ++i) EXPECT_TRUE(seen[i]) << "variant " << i << " never generated";
}

// Routes without an argument encode as their bare name, and routes with one encode as a one-key
// object mapping the name to the argument. PairWithInvite is tagged PairDevice.
TEST(ZunoOperationJson, WritesRoutesAsUnitNamesOrOneKeyObjects) {
  EXPECT_EQ(ZunoOperation(ZunoOperation::Navigate{Route::home()}).to_json(), R"({"Navigate":{"route":"Home"}})");
  EXPECT_EQ(ZunoOperation(ZunoOperation::Navigate{Route::watch("id")}).to_json(),
            R"({"Navigate":{"route":{"Watch":"id"}}})");
  EXPECT_EQ(ZunoOperation(ZunoOperation::Navigate{Route::subscriptions()}).to_json(),
            R"({"Navigate":{"route":"Subscriptions"}})");
  EXPECT_EQ(ZunoOperation(ZunoOperation::TogglePlayback{}).to_json(), R"("TogglePlayback")");
  EXPECT_EQ(ZunoOperation(ZunoOperation::PairWithInvite{SecretText("invite")}).to_json(),
            R"({"PairDevice":{"invite":"invite"}})");
}

TEST(ZunoOperationJson, ParsesRoutesAndRefusesBadOnes) {
  struct Case {
    std::string_view input;
    std::optional<ZunoOperation> value;
    std::string_view error;
  };
  // Navigate also accepts the one-element array form, and a unit route may be written as a key
  // with null. Routes that carry an argument must have a string for it.
  const Case cases[] = {
      {R"({"Navigate":{"route":{"Search":""}}})", ZunoOperation::Navigate{Route::search("")}, ""},
      {R"({"Navigate":{"route":{"Home":null}}})", ZunoOperation::Navigate{Route::home()}, ""},
      {R"({"Navigate":[{"Channel":"UC"}]})", ZunoOperation::Navigate{Route::channel("UC")}, ""},
      {R"({"TogglePlayback":null})", ZunoOperation::TogglePlayback{}, ""},
      // The watch route needs its video id.
      {R"({"Navigate":{"route":"Watch"}})", std::nullopt,
       "invalid type: unit variant, expected newtype variant at line 1 column 29"},
      {R"({"Navigate":{"route":{"Watch":null}}})", std::nullopt,
       "invalid type: null, expected a string at line 1 column 34"},
      {R"({"Navigate":{"route":{"Nowhere":"x"}}})", std::nullopt,
       "unknown variant `Nowhere`, expected one of `Home`, `Trending`, `Subscriptions`, `Queue`, `Watch`, "
       "`Channel`, `Playlist`, `Search`, `History`, `Settings` at line 1 column 31"},
      {R"({"Navigate":{"route":{"Watch":"a","Home":null}}})", std::nullopt, "expected value at line 1 column 33"},
      {R"({"Navigate":[]})", std::nullopt,
       "invalid length 0, expected struct variant ZunoOperation::Navigate with 1 element at line 1 column 14"},
      {R"({"Navigate":{}})", std::nullopt, "missing field `route` at line 1 column 14"},
      {R"({"PairDevice":7})", std::nullopt,
       "invalid type: integer `7`, expected struct variant ZunoOperation::PairDevice at line 1 column 15"},
      {R"("Share")", std::nullopt, "invalid type: unit variant, expected struct variant"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    auto parsed = parse_operation_text(c.input);
    // A case with a value must parse to it; a case without one must be refused with exactly its
    // error text.
    if (c.value.has_value()) {
      ASSERT_TRUE(parsed.has_value()) << parsed.error().display();
      EXPECT_EQ(*parsed, *c.value);
    } else {
      ASSERT_FALSE(parsed.has_value()) << parsed->debug();
      EXPECT_EQ(parsed.error().display(), c.error);
    }
  }
}

TEST(ZunoOperationParam, LeavesOtherNamespacesAloneAndReportsErrorsAsText) {
  // The namespace must match "zuno.operation" exactly; a different case, a trailing space, the
  // empty string or the plural form all give an empty outer optional. This happens whatever the
  // body is, even a valid one.
  for (std::string_view other : {"zuno.action", "Zuno.operation", "zuno.operation ", "", "zuno.operations"}) {
    SCOPED_TRACE(other);
    EXPECT_FALSE(parse_operation_param(other, "not json").has_value());
    EXPECT_FALSE(parse_operation_param(other, R"("TogglePlayback")").has_value());
  }

  auto ok = parse_operation_param("zuno.operation", R"({"OpenVideo":{"video_id":"v"}})");
  ASSERT_TRUE(ok.has_value());
  // A matched namespace gives two levels. The outer optional is set, and the inner result holds
  // either the operation or an error.
  ASSERT_TRUE(ok->has_value());
  EXPECT_EQ(**ok, ZunoOperation(ZunoOperation::OpenVideo{"v"}));

  auto refused = parse_operation_param("zuno.operation", R"({"OpenVideo":{}})");
  ASSERT_TRUE(refused.has_value());
  ASSERT_FALSE(refused->has_value());
  // The error's message() carries the same text that display() shows for parse_operation_text.
  EXPECT_EQ(refused->error().message(), "missing field `video_id` at line 1 column 15");
}

TEST(ZunoOperationRecord, KindNameAndDebugTextFollowTheVariant) {
  struct Case {
    ZunoOperation operation;
    std::string_view name;
    OperationKind kind;
    std::string_view debug;
  };
  // Share, Download, pairing, sync, device approval and revocation, and all three history
  // operations are Effect. Playback, sidebar, navigation and the three open operations are View.
  // The invite is printed as <redacted>.
  const Case cases[] = {
      {ZunoOperation::TogglePlayback{}, "TogglePlayback", OperationKind::View, "TogglePlayback"},
      {ZunoOperation::ToggleSidebar{}, "ToggleSidebar", OperationKind::View, "ToggleSidebar"},
      {ZunoOperation::Share{"v"}, "Share", OperationKind::Effect, R"(Share { video_id: "v" })"},
      {ZunoOperation::Navigate{Route::watch("id")}, "Navigate", OperationKind::View,
       R"(Navigate { route: Watch("id") })"},
      {ZunoOperation::OpenVideo{"v"}, "OpenVideo", OperationKind::View, R"(OpenVideo { video_id: "v" })"},
      {ZunoOperation::OpenChannel{"c"}, "OpenChannel", OperationKind::View, R"(OpenChannel { channel_id: "c" })"},
      {ZunoOperation::OpenPlaylist{"p"}, "OpenPlaylist", OperationKind::View, R"(OpenPlaylist { playlist_id: "p" })"},
      {ZunoOperation::Download{"v"}, "Download", OperationKind::Effect, R"(Download { video_id: "v" })"},
      {ZunoOperation::PairWithInvite{SecretText("grayjay://secret")}, "PairDevice", OperationKind::Effect,
       "PairDevice { invite: <redacted> }"},
      {ZunoOperation::SyncDevices{}, "SyncDevices", OperationKind::Effect, "SyncDevices"},
      {ZunoOperation::ApproveDevice{"k="}, "ApproveDevice", OperationKind::Effect,
       R"(ApproveDevice { peer_id: "k=" })"},
      {ZunoOperation::RevokeDevice{"k="}, "RevokeDevice", OperationKind::Effect, R"(RevokeDevice { peer_id: "k=" })"},
      {ZunoOperation::RecordHistory{"v"}, "RecordHistory", OperationKind::Effect, R"(RecordHistory { video_id: "v" })"},
      {ZunoOperation::RemoveHistory{"v"}, "RemoveHistory", OperationKind::Effect, R"(RemoveHistory { video_id: "v" })"},
      {ZunoOperation::ClearHistory{}, "ClearHistory", OperationKind::Effect, "ClearHistory"},
  };
  std::size_t index = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.operation.index(), index++);
    EXPECT_EQ(c.operation.variant_name(), c.name);
    EXPECT_EQ(c.operation.kind(), c.kind);
    EXPECT_EQ(c.operation.debug(), c.debug);
  }
  EXPECT_EQ(index, std::variant_size_v<ZunoOperation::Variant>);
  // The numeric values of the kinds are pinned as well, not only their order.
  EXPECT_EQ(static_cast<int>(OperationKind::Effect), 1);
  EXPECT_EQ(static_cast<int>(OperationKind::View), 2);
  // A route without an argument prints as its bare name, with no parentheses.
  EXPECT_EQ(ZunoOperation(ZunoOperation::Navigate{Route::home()}).debug(), "Navigate { route: Home }");
}

// The blocks of secret buffers released while it lives, as seen right after they were wiped.
class ReleasedSecrets {
 public:
  // The block list is static and outlives each instance, so it is cleared first. The observer is
  // global, so only one instance should be live at a time.
  ReleasedSecrets() {
    released().clear();
    SecretText::set_release_observer_for_testing(&record);
  }
  // Uninstalling the observer keeps later tests from writing into the shared list.
  ~ReleasedSecrets() { SecretText::set_release_observer_for_testing(nullptr); }
  static std::vector<std::vector<unsigned char>>& released() {
    static std::vector<std::vector<unsigned char>> blocks;
    return blocks;
  }

 private:
  // Copies the bytes right away, since the buffer is freed after the observer returns.
  static void record(const unsigned char* block, std::size_t size) { released().emplace_back(block, block + size); }
};

// Both the parsed operation and its copy must hand their invite buffers to the observer when
// destroyed. Every released block, of any size, must be all zeros.
TEST(ZunoOperationSecrets, AParsedInviteGoesBackWiped) {
  // The invite is 63 characters long, so any block of at least that size can hold an invite.
  const std::string invite = "grayjay://sync/" + std::string(48, 'Q');
  {
    ReleasedSecrets watch;
    {
      auto parsed = parse_operation_text(R"({"PairDevice":{"invite":")" + invite + R"("}})");
      ASSERT_TRUE(parsed.has_value());
      const auto* pair = parsed->get_if<ZunoOperation::PairWithInvite>();
      ASSERT_NE(pair, nullptr);
      EXPECT_EQ(pair->invite.view(), invite);
      // A copy owns its own buffer, so destroying the two operations releases two separate blocks.
      const ZunoOperation copy = *parsed;  // a copy is a secret of its own
      EXPECT_EQ(copy, *parsed);
    }
    // The operation's invite and its copy were released through the wiping buffer, and only zeros were left.
    std::size_t invite_blocks = 0;
    for (const auto& block : ReleasedSecrets::released()) {
      // Smaller blocks still take part in the all-zero check, but they are not counted as invite
      // blocks.
      if (block.size() >= invite.size()) ++invite_blocks;
      EXPECT_TRUE(std::all_of(block.begin(), block.end(), [](unsigned char b) { return b == 0; }));
    }
    EXPECT_GE(invite_blocks, 2u);
  }
}

}  // namespace
}  // namespace zuno::actions
