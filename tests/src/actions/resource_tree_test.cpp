/*
 * Tests how collect_action_resources and build_resource_tree turn a Model, plus a DeviceSyncView,
 * into a tree of Resource nodes that carry ActionSpec entries. tree_text renders a tree as ordered
 * JSON, and the golden test compares that text with a file in the source tree; setting
 * ZUNO_UPDATE_GOLDEN rewrites the file first. The remaining tests build fixture_model or a
 * tailored Model and use find, action_ids and child_ids to check caps, fallback labels, the
 * current-video node, blank searches, set-action payloads, device-sync states, which actions need
 * the window, and bindings.
 */
#include "src/actions/resource_tree.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "src/actions/resource_labels.h"
#include "support/model_history.h"

namespace zuno::actions {
namespace {

using model::Model;
using model::Route;
using vesk_actions::ActionSpec;
using vesk_actions::Resource;
using zuno::testing::seed_history;

// --- a readable JSON form of a tree, for the golden file and for failure messages ---

nlohmann::ordered_json action_json(const ActionSpec& spec) {
  // ordered_json keeps insertion order, so the dump is stable. Keys appear only when the spec sets
  // them, so the golden file lists only what each action really has.
  nlohmann::ordered_json out;
  out["id"] = spec.id();
  out["label"] = spec.label();
  if (spec.description().has_value()) out["description"] = *spec.description();
  if (const vesk_actions::EncodedAction* payload = spec.fixed_payload()) {
    // The payload's JSON text is parsed so it nests as an object in the dump rather than as an
    // escaped string. Actions without a fixed payload show a marker instead.
    out["payload"] = {{"key", payload->key()}, {"value", nlohmann::ordered_json::parse(payload->json())}};
  } else {
    out["payload"] = "computed when invoked";
  }
  if (spec.operation_kind().has_value()) out["operation_kind"] = *spec.operation_kind();
  if (spec.operation_namespace().has_value()) out["operation_namespace"] = *spec.operation_namespace();
  if (spec.prompt().has_value()) out["prompt"] = *spec.prompt();
  for (const vesk_actions::ActionParam& param : spec.params()) {
    nlohmann::ordered_json p{{"name", param.name()}};
    if (param.label().has_value()) p["label"] = *param.label();
    if (param.description().has_value()) p["description"] = *param.description();
    // Schema keywords are copied flat into the parameter object next to its name.
    for (const auto& [keyword, value] : param.schema()) p[keyword] = value;
    if (param.is_secret()) p["secret"] = true;
    out["params"].push_back(p);
  }
  if (spec.is_destructive()) out["destructive"] = true;
  if (spec.is_privileged()) out["privileged"] = true;
  if (spec.contract().has_value()) out["contract"] = *spec.contract();
  if (spec.unavailable_reason().has_value()) {
    out["unavailable"] = {{"code", spec.unavailable_reason()->code}, {"message", spec.unavailable_reason()->message}};
  }
  if (spec.replay_flag()) out["replay"] = true;
  return out;
}

nlohmann::ordered_json resource_json(const Resource& resource) {
  // Indexing a missing key and pushing onto it creates the array on first use, so "actions" and
  // "children" appear only when non-empty. Children are rendered by recursion.
  nlohmann::ordered_json out{{"id", resource.id()}, {"kind", resource.kind()}, {"label", resource.label()}};
  for (const ActionSpec& action : resource.actions()) out["actions"].push_back(action_json(action));
  for (const Resource& child : resource.children()) out["children"].push_back(resource_json(child));
  return out;
}

std::string tree_text(const std::vector<Resource>& tree) {
  // Always a top-level array, even for an empty tree. The dump uses a two-space indent and ends
  // with a newline so it matches the stored file byte for byte.
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const Resource& resource : tree) out.push_back(resource_json(resource));
  return out.dump(2) + "\n";
}

// --- fixtures ---

model::Video video(std::string id, std::string title) {
  model::Video v;
  v.id = std::move(id);
  v.title = std::move(title);
  return v;
}

// Initials are the first byte of the author, so an empty author gives empty initials.
model::Comment comment(std::string author, std::string text, std::string time_ago = "1 day ago") {
  model::Comment c;
  c.author = std::move(author);
  c.initials = c.author.substr(0, 1);
  c.text = std::move(text);
  c.time_ago = std::move(time_ago);
  return c;
}

// A small library touching every branch of the tree: a watched video with comments (one liked), a title with
// control characters, known and unknown ids in every list, a search with unknown results, changed settings.
Model fixture_model() {
  Model m;
  model::Video watched = video("v1", "First\tvideo\nwith controls");
  watched.comments = {comment("Ann", "  Lovely   song\n"), comment("", std::string(60, 'z'))};
  m.videos = {watched, video("v2", "Second video")};
  // The key is computed from the same first comment, so only that comment counts as liked,
  // provided the key helper matches the one the tree uses.
  m.comment_likes.insert(comment_resource_key("v1", watched.comments[0]));
  model::Channel channel;
  channel.id = "c1";
  channel.name = "Creator One";
  m.channels = {channel};
  model::Playlist playlist;
  playlist.id = "p1";
  playlist.title = "Mix";
  m.playlists = {playlist};
  // Each list mixes a known id with one absent from videos or channels, to reach the fallback
  // branches.
  m.subscriptions = {"c1", "c-unknown"};
  m.queue = {"v2", "v-unknown"};
  seed_history(m, {"v1", "h-unknown"});
  m.liked = {"v2"};
  // The query has surrounding spaces but is not blank, so search results are listed.
  m.search_query = "  cats ";
  m.video_results = {"v2", "v-missing"};
  m.playlist_results = {"p1"};
  m.creator_results = {"c1"};
  m.settings.preferred_quality = "720p";
  m.settings.set_flag(model::SettingFlag::Autoplay, false);
  // Erasing selfpromo leaves it with no entry; the set-action test shows it then reads as
  // Auto-skip.
  m.settings.sponsor_categories.erase("selfpromo");
  m.settings.sponsor_categories["sponsor"] = model::SponsorMode::Show;
  m.route = Route::watch("v1");
  return m;
}

DeviceSyncView::Device device(std::string id, std::string name, bool pending) {
  // The third field is the approved flag, read by ready_status, and is always the opposite of
  // pending.
  return {std::move(id), std::move(name), !pending, pending};
}

DeviceSyncView ready_status(std::vector<DeviceSyncView::Device> devices) {
  DeviceSyncView view;
  view.message = "Ready";
  // has_active_peer becomes true once any device is approved, so a list of only pending devices
  // leaves it false.
  for (const DeviceSyncView::Device& d : devices) view.has_active_peer = view.has_active_peer || d.approved;
  view.devices = std::move(devices);
  return view;
}

// Depth-first, checking a node before its children, and returns the first match or nullptr. The
// pointer refers into the given tree, so the tree must outlive it.
const Resource* find(const Resource& resource, std::string_view id) {
  if (resource.id() == id) return &resource;
  for (const Resource& child : resource.children()) {
    if (const Resource* found = find(child, id)) return found;
  }
  return nullptr;
}

std::vector<std::string> action_ids(const Resource& resource) {
  std::vector<std::string> ids;
  for (const ActionSpec& action : resource.actions()) ids.push_back(action.id());
  return ids;
}

std::vector<std::string> child_ids(const Resource& resource) {
  std::vector<std::string> ids;
  for (const Resource& child : resource.children()) ids.push_back(child.id());
  return ids;
}

// --- the golden tree ---

TEST(ResourceTree, FixtureModelMatchesTheGoldenDump) {
  // One device name carries an escape control character, so the golden dump also records how
  // device labels are cleaned.
  const std::vector<Resource> tree = collect_action_resources(
      fixture_model(),
      ready_status({device("KEY-A=", "Grayjay\x1b[31m phone", false), device("KEY-B=", "Tablet", true)}));
  const std::string text = tree_text(tree);
  // ZUNO_SOURCE_DIR has to be defined at build time, so the test reads the copy in the source tree
  // rather than one in the build directory.
  const std::filesystem::path golden =
      std::filesystem::path(ZUNO_SOURCE_DIR) / "tests/src/actions/resource_tree_golden.json";
  // The temporary stream is flushed and closed at the end of this statement, before the file is
  // read back, so an update run compares against what it just wrote.
  if (std::getenv("ZUNO_UPDATE_GOLDEN") != nullptr) std::ofstream(golden) << text;
  std::ifstream in(golden);
  // A missing golden file fails here instead of being compared against an empty string.
  ASSERT_TRUE(in.good()) << golden;
  std::stringstream expected;
  expected << in.rdbuf();
  EXPECT_EQ(text, expected.str());
}

// --- limits ---

TEST(ResourceTree, CollectionsAreCapped) {
  Model m;
  for (int i = 0; i < 150; ++i) {
    const std::string id = "v" + std::to_string(i);
    m.videos.push_back(video(id, "Video " + std::to_string(i)));
    m.queue.push_back(id);
    m.video_results.push_back(id);
    model::Channel channel;
    channel.id = "c" + std::to_string(i);
    m.channels.push_back(channel);
    m.subscriptions.push_back(channel.id);
  }
  // The unknown id put first in the results must not use up a slot. With 151 ids, the expected 100
  // children still run from v0 to v99.
  m.video_results.insert(m.video_results.begin(), "unknown-first");
  for (int i = 0; i < 60; ++i) m.videos[7].comments.push_back(comment("a", "comment " + std::to_string(i)));
  m.search_query = "q";
  m.route = Route::watch("v7");

  // The application node is the first root, and at() throws if the tree is empty.
  const Resource app = build_resource_tree(m).at(0);
  struct Row {
    const char* id;
    std::size_t children;
    std::string first;
    std::string last;
  };
  // Lists stop at 100 children and comments at 50. The same 50 comments hang under both the listed
  // and the current node for v7, while v8, which is not being watched, has none.
  const std::vector<Row> rows = {
      {"zuno.videos", 100, "zuno.video:v0", "zuno.video:v99"},
      {"zuno.creators", 100, "zuno.channel:c0", "zuno.channel:c99"},
      {"zuno.subscriptions", 100, "zuno.subscription:c0", "zuno.subscription:c99"},
      {"zuno.queue", 100, "zuno.queue:v0", "zuno.queue:v99"},
      {"zuno.search-results", 100, "zuno.search-result:video:v0", "zuno.search-result:video:v99"},
      {"zuno.video:v7", 50, "", ""},
      {"zuno.current:v7", 50, "", ""},
      {"zuno.video:v8", 0, "", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.id);
    const Resource* resource = find(app, row.id);
    ASSERT_NE(resource, nullptr);
    ASSERT_EQ(resource->children().size(), row.children);
    if (!row.first.empty()) {
      EXPECT_EQ(resource->children().front().id(), row.first);
      EXPECT_EQ(resource->children().back().id(), row.last);
    }
  }
}

// --- item rules ---

TEST(ResourceTree, UnknownIdsGetFallbackLabelsAndFewerActions) {
  const Resource app = build_resource_tree(fixture_model()).at(0);
  struct Row {
    const char* id;
    const char* label;
    std::vector<std::string> actions;
  };
  // Unknown ids fall back to a label built from the id and lose "open", except in history, where
  // "open" stays. Note that queue and history list their two actions in opposite orders.
  const std::vector<Row> rows = {
      {"zuno.queue:v-unknown", "Queued video v-unknown", {"remove"}},
      {"zuno.queue:v2", "Second video", {"remove", "open"}},
      {"zuno.history:h-unknown", "Watched video h-unknown", {"open", "remove"}},
      {"zuno.subscription:c-unknown", "Subscribed creator c-unknown", {"unsubscribe"}},
      {"zuno.subscription:c1", "Creator One", {"unsubscribe", "open"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.id);
    const Resource* resource = find(app, row.id);
    ASSERT_NE(resource, nullptr);
    EXPECT_EQ(resource->label(), row.label);
    EXPECT_EQ(action_ids(*resource), row.actions);
  }
  // A search result whose video is unknown is left out entirely, not given a fallback.
  EXPECT_EQ(find(app, "zuno.search-result:video:v-missing"), nullptr);
}

TEST(ResourceTree, CurrentVideoOnlyOnTheWatchRouteOfAKnownVideo) {
  struct Row {
    const char* name;
    Route route;
    bool current;
  };
  for (const Row& row :
       {Row{"watch a known video", Route::watch("v1"), true},
        Row{"watch an unknown video", Route::watch("nope"), false}, Row{"home", Route::home(), false}}) {
    SCOPED_TRACE(row.name);
    Model m = fixture_model();
    m.route = row.route;
    const Resource app = build_resource_tree(m).at(0);
    // The current-video node exists only when the route watches a known video, and then it comes
    // first among the root's children.
    const std::vector<std::string> expected_children =
        row.current ? std::vector<std::string>{"zuno.current:v1", "zuno.navigation", "zuno.library", "zuno.settings"}
                    : std::vector<std::string>{"zuno.navigation", "zuno.library", "zuno.settings"};
    EXPECT_EQ(child_ids(app), expected_children);
    const Resource* listed = find(app, "zuno.video:v1");
    ASSERT_NE(listed, nullptr);
    EXPECT_EQ(listed->children().size(), row.current ? 2u : 0u) << "comments only for the watched video";
    if (row.current) {
      // The order of the current video's actions is part of what is checked.
      EXPECT_EQ(action_ids(app.children().front()),
                (std::vector<std::string>{"open", "like", "queue", "mark-watched", "download", "share", "play-pause"}));
    }
  }
}

TEST(ResourceTree, BlankSearchQueryListsNoResults) {
  // Empty, space-only and tab-newline queries all leave the results node in place with the label
  // "Search results" and no children.
  for (const char* query : {"", "   ", "\t\n"}) {
    SCOPED_TRACE(query);
    Model m = fixture_model();
    m.search_query = query;
    const Resource app = build_resource_tree(m).at(0);
    const Resource* results = find(app, "zuno.search-results");
    ASSERT_NE(results, nullptr);
    EXPECT_EQ(results->label(), "Search results");
    EXPECT_TRUE(results->children().empty());
  }
}

TEST(ResourceTree, SetActionsCarryTheNegatedOrNextValue) {
  Model m = fixture_model();
  m.settings.preferred_quality = "auto";
  const Resource app = build_resource_tree(m).at(0);
  struct Row {
    const char* resource;
    const char* action;
    const char* json;
  };
  // Each set action carries the value the action would switch to. v2 is liked and queued, so it
  // carries false, while v1 carries true. Autoplay was turned off, so it carries true. Quality
  // "auto" moves to 1080p. Sponsor moves from Show to Disabled. Filler moving to Skip means it
  // currently reads Disabled.
  const std::vector<Row> rows = {
      {"zuno.video:v2", "like", R"({"SetVideoLiked":{"video_id":"v2","liked":false}})"},
      {"zuno.video:v1", "like", R"({"SetVideoLiked":{"video_id":"v1","liked":true}})"},
      {"zuno.video:v2", "queue", R"({"SetQueueMembership":{"video_id":"v2","queued":false}})"},
      {"zuno.channel:c1", "subscribe", R"({"SetSubscription":{"channel_id":"c1","subscribed":false}})"},
      {"zuno.settings", "autoplay", R"({"SetSetting":{"setting":"Autoplay","enabled":true}})"},
      {"zuno.settings", "comments", R"({"SetSetting":{"setting":"ShowComments","enabled":false}})"},
      {"zuno.setting:preferred-quality", "cycle", R"({"SetPreferredQuality":{"quality":"1080p"}})"},
      {"zuno.setting:sponsor-category:selfpromo", "cycle",
       R"({"SetSponsorCategory":{"category":"SelfPromo","mode":"Show"}})"},
      {"zuno.setting:sponsor-category:sponsor", "cycle",
       R"({"SetSponsorCategory":{"category":"Sponsor","mode":"Disabled"}})"},
      {"zuno.setting:sponsor-category:filler", "cycle",
       R"({"SetSponsorCategory":{"category":"Filler","mode":"Skip"}})"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.resource) + " " + row.action);
    const Resource* resource = find(app, row.resource);
    ASSERT_NE(resource, nullptr);
    const ActionSpec* action = resource->action(row.action);
    ASSERT_NE(action, nullptr);
    ASSERT_NE(action->fixed_payload(), nullptr);
    // The exact JSON text is compared, so key order and spacing are part of what is checked.
    EXPECT_EQ(action->fixed_payload()->json(), row.json);
  }
  EXPECT_EQ(find(app, "zuno.setting:sponsor-category:selfpromo")->label(), "SponsorBlock Self-promo: Auto-skip");
}

// --- device sync ---

TEST(DeviceSyncResource, PhasesDevicesAndAvailability) {
  struct Row {
    const char* name;
    DeviceSyncView status;
    const char* label;
    std::vector<std::string> actions;
    std::vector<std::string> children;
    std::optional<std::string> unavailable_message;
  };
  DeviceSyncView blank_unavailable;
  blank_unavailable.unavailable = true;
  blank_unavailable.message = "  \n";
  DeviceSyncView said_unavailable;
  said_unavailable.unavailable = true;
  said_unavailable.message = "No secret broker on this desktop.";
  said_unavailable.has_active_peer = true;
  said_unavailable.devices = {device("KEY-A=", "Phone", false)};
  // An unavailable status keeps both pair and sync but lists no devices, even when an approved
  // peer exists. A blank message is replaced by SYNC_UNAVAILABLE_MESSAGE. When the status is
  // usable, sync is offered only if some device is approved.
  const std::vector<Row> rows = {
      {"unavailable without a message",
       blank_unavailable,
       "Grayjay device sync (unavailable)",
       {"pair", "sync"},
       {},
       std::string(SYNC_UNAVAILABLE_MESSAGE)},
      {"unavailable says why, lists no devices",
       said_unavailable,
       "Grayjay device sync (unavailable)",
       {"pair", "sync"},
       {},
       said_unavailable.message},
      {"only pending devices: no sync",
       ready_status({device("KEY-B=", "Tablet", true)}),
       "Grayjay device sync",
       {"pair"},
       {"zuno.device:KEY-B="},
       std::nullopt},
      {"approved device offers sync",
       ready_status({device("KEY-A=", "Phone", false)}),
       "Grayjay device sync",
       {"pair", "sync"},
       {"zuno.device:KEY-A="},
       std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const Resource resource = build_device_sync_resource(row.status);
    EXPECT_EQ(resource.id(), "zuno.device-sync");
    EXPECT_EQ(resource.label(), row.label);
    EXPECT_EQ(action_ids(resource), row.actions);
    EXPECT_EQ(child_ids(resource), row.children);
    for (const ActionSpec& action : resource.actions()) {
      // Every action is available exactly when the row expects no unavailable message.
      EXPECT_EQ(action.is_available(), !row.unavailable_message.has_value());
      if (row.unavailable_message.has_value()) {
        EXPECT_EQ(action.unavailable_reason()->code, SYNC_UNAVAILABLE_CODE);
        EXPECT_EQ(action.unavailable_reason()->message, *row.unavailable_message);
      }
    }
  }
}

// --- what may only run from the window ---

TEST(ResourceTree, ReachingOperationsAreMarkedAndAgreeWithTheWindowRule) {
  const std::vector<Resource> tree = collect_action_resources(
      fixture_model(), ready_status({device("KEY-A=", "Phone", false), device("KEY-B=", "Tablet", true)}));
  struct Row {
    const char* resource;
    const char* action;
    bool privileged;
    bool destructive;
  };
  // Pairing, approval and sharing are marked privileged, while revoking and any history removal
  // are marked destructive.
  const std::vector<Row> rows = {
      {"zuno.device-sync", "pair", true, false},     {"zuno.device:KEY-B=", "approve", true, false},
      {"zuno.device:KEY-A=", "revoke", false, true}, {"zuno.history", "clear", false, true},
      {"zuno.history:v1", "remove", false, true},    {"zuno.video:v1", "share", true, false},
      {"zuno.device-sync", "sync", false, false},    {"zuno.video:v1", "mark-watched", false, false},
      {"zuno.video:v1", "open", false, false},       {"zuno.navigation", "home", false, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.resource) + " " + row.action);
    const Resource* resource = find(tree.at(0), row.resource);
    ASSERT_NE(resource, nullptr);
    const ActionSpec* action = resource->action(row.action);
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->is_privileged(), row.privileged);
    EXPECT_EQ(action->is_destructive(), row.destructive);
    // A fixed payload with an operation namespace is parsed back into an operation, and needing
    // the window must match privileged or destructive. Pair builds its payload from a parameter,
    // so it is checked directly below.
    if (action->fixed_payload() != nullptr && action->operation_namespace().has_value()) {
      const auto parsed = parse_operation_text(action->fixed_payload()->json());
      ASSERT_TRUE(parsed.has_value());
      EXPECT_EQ(operation_needs_window(*parsed), row.privileged || row.destructive);
    }
  }
  EXPECT_TRUE(operation_needs_window(ZunoOperation::PairWithInvite{SecretText("invite")}));

  // The invite parameter is secret and capped at 16384. A payload built from it is marked
  // sensitive, and its debug text must not contain the invite.
  const ActionSpec pair = pairing_action_spec();
  ASSERT_EQ(pair.params().size(), 1u);
  EXPECT_TRUE(pair.params()[0].is_secret()) << "the invite never reaches a log or history";
  EXPECT_EQ(pair.params()[0].schema_value("maxLength"), 16384u);
  const auto built = pair.build_json(R"({"invite":"secret-invite"})");
  ASSERT_TRUE(built.has_value());
  EXPECT_TRUE(built->is_sensitive());
  EXPECT_EQ(built->debug().find("secret-invite"), std::string::npos);
}

// --- bindings ---

TEST(ResourceBindings, RoutesSidebarAndQueue) {
  struct Row {
    Route route;
    std::optional<std::string> action;
  };
  // Sidebar routes map to the navigation action of the same name, while routes that carry an id
  // (watch, channel, playlist, search) have no binding.
  for (const Row& row :
       {Row{Route::home(), "home"}, Row{Route::trending(), "trending"}, Row{Route::subscriptions(), "subscriptions"},
        Row{Route::queue(), "queue"}, Row{Route::history(), "history"}, Row{Route::settings(), "settings"},
        Row{Route::watch("v1"), std::nullopt}, Row{Route::channel("c"), std::nullopt},
        Row{Route::playlist("p"), std::nullopt}, Row{Route::search("q"), std::nullopt}}) {
    SCOPED_TRACE(row.route.key());
    const auto binding = navigation_binding(row.route);
    ASSERT_EQ(binding.has_value(), row.action.has_value());
    if (binding.has_value()) {
      EXPECT_EQ(binding->resource_id(), "zuno.navigation");
      EXPECT_EQ(binding->action_id(), *row.action);
    }
  }
  const auto sidebar = sidebar_toggle_binding();
  ASSERT_TRUE(sidebar.has_value());
  EXPECT_EQ(sidebar->action_id(), "toggle-sidebar");

  const Model m = fixture_model();
  // v2 is already queued, so its binding's label offers removal; an unknown video gets no binding.
  const auto queue = video_queue_binding(m, "v2");
  ASSERT_TRUE(queue.has_value());
  EXPECT_EQ(queue->resource_id(), "zuno.video:v2");
  EXPECT_EQ(queue->spec().label(), "Remove from queue");
  EXPECT_FALSE(video_queue_binding(m, "nope").has_value());
}

}  // namespace
}  // namespace zuno::actions
