/*
 * Builds the published tree of resources and their actions from the Model. It has one application
 * root holding the watched video when the route is Watch, then navigation, the known library with
 * its collections, and the settings; collect_action_resources adds device sync last. Each toggle's
 * payload is computed from the Model's current state, so it carries the value the action would
 * set. Operations are encoded through operation_spec and are left out when that fails. Resources
 * are rebuilt by moving through with_action and with_child. The binding helpers rebuild one
 * resource and pick a single action from it by id.
 */
#include "src/actions/resource_tree.h"

#include <algorithm>
#include <string>
#include <utility>

#include "lib/base/unicode.h"
#include "platform/vesk_actions/action_param.h"
#include "src/actions/action_registration.h"
#include "src/actions/resource_labels.h"
#include "src/actions/zuno_action.h"
#include "src/api/community_categories.h"

namespace zuno::actions {

namespace {

using model::Model;
using model::Route;
using vesk_actions::ActionParam;
using vesk_actions::ActionSpec;
using vesk_actions::Resource;
using Op = ZunoOperation;

constexpr std::string_view COLLECTION_KIND = "zuno.collection";
constexpr std::string_view NAVIGATION_ID = "zuno.navigation";
// The maxLength schema bound of the pairing invite parameter.
constexpr std::size_t MAX_INVITE_CHARS = 16384;

// The action of an operation; none in the impossible case that it cannot be encoded, so it is left out.
std::optional<ActionSpec> operation_action(std::string id, std::string label, const ZunoOperation& operation) {
  auto spec = operation_spec(std::move(id), std::move(label), operation);
  if (!spec.has_value()) return std::nullopt;
  return std::move(*spec);
}

template <typename Adjust>
std::optional<ActionSpec> adjusted(std::optional<ActionSpec> spec, Adjust adjust) {
  // An operation that could not be encoded stays absent; the adjustment runs only on an encoded
  // spec.
  if (!spec.has_value()) return spec;
  return adjust(std::move(*spec));
}

void append(Resource& resource, std::optional<ActionSpec> spec) {
  // An absent spec is skipped, so the resource keeps the actions it already has.
  if (spec.has_value()) resource = std::move(resource).with_action(std::move(*spec));
}

void append(Resource& resource, ActionSpec spec) { resource = std::move(resource).with_action(std::move(spec)); }

template <typename T>
std::size_t capped(const std::vector<T>& items, std::size_t limit) {
  return std::min(items.size(), limit);
}

// --- the video resource ---

Resource comment_resource(const Model& model, std::string_view video_id, const model::Comment& comment) {
  const std::string key = comment_resource_key(video_id, comment);
  // A comment counts as liked when its key is present in comment_likes, whatever value is stored
  // there; the like action then sends the opposite state, and its label follows it.
  const bool liked = model.comment_likes.contains(key);
  Resource resource("zuno.comment:" + key, "zuno.comment", comment_resource_label(comment));
  append(resource,
         zuno_action_spec("like", liked ? "Unlike comment" : "Like comment", ZunoAction::SetCommentLiked{key, !liked}));
  // Reply is computed from the typed text by a handler bound to this comment's key, and it is
  // flagged for replay into the shared document.
  append(resource, ActionSpec::computed("reply", "Reply to comment", reply_payload_handler(key))
                       .with_param(ActionParam::text("value").with_label("Reply"))
                       .with_prompt("your reply…")
                       .derive_input()
                       .with_replay_flag(true));
  return resource;
}

void append_video_actions(Resource& resource, const Model& model, const model::Video& video) {
  const bool liked = model.is_liked(video.id);
  const bool queued = model.is_queued(video.id);
  append(resource, operation_action("open", "Open video", Op::OpenVideo{video.id}));
  // The payload always sets the opposite of the current like state, so the action both likes and
  // unlikes.
  append(resource, zuno_action_spec("like", "Like video", ZunoAction::SetVideoLiked{video.id, !liked})
                       .with_description("Set the like state for this video"));
  // Queue membership is sent as an explicit boolean rather than a toggle, which lets concurrent
  // edits in the shared document merge key by key.
  append(resource, zuno_action_spec("queue", queued ? "Remove from queue" : "Add to queue",
                                    ZunoAction::SetQueueMembership{video.id, !queued})
                       .with_description("Set membership in the shared watch queue")
                       .with_contract({}));
  append(resource,
         adjusted(operation_action("mark-watched", "Mark watched", Op::RecordHistory{video.id}), [](ActionSpec spec) {
           return std::move(spec).with_description("Add this video to owner-local, device-synchronised watch history");
         }));
  append(resource,
         adjusted(operation_action("download", "Download video", Op::Download{video.id}), [](ActionSpec spec) {
           // Download is always published as unavailable, with a fixed code and message.
           return std::move(spec).unavailable("download_storage_unavailable",
                                              "Zuno has no host-granted download storage capability");
         }));
  // Copying into the clipboard reaches beyond the window.
  append(resource, adjusted(operation_action("share", "Copy share link", Op::Share{video.id}), [](ActionSpec spec) {
           return std::move(spec).with_contract({"clipboard", "sharing"}).privileged();
         }));
}

// --- collections of the library ---

Resource collection(std::string id, std::string label) {
  return Resource(std::move(id), std::string(COLLECTION_KIND), std::move(label));
}

Resource videos_collection(const Model& model) {
  Resource out = collection("zuno.videos", "Videos");
  // Comments are attached only to the video currently being watched; when the route is not Watch,
  // watched is empty and never equals an id.
  const std::optional<std::string> watched =
      model.route.kind() == Route::Kind::Watch ? std::optional<std::string>(model.route.text()) : std::nullopt;
  // The cap limits the positions examined; an id that build_video_resource cannot find is skipped
  // without a replacement.
  for (std::size_t i = 0; i < capped(model.videos, MAX_COLLECTION_ITEMS); ++i) {
    const std::string& id = model.videos[i].id;
    if (auto video = build_video_resource(model, id, watched == id)) out = std::move(out).with_child(std::move(*video));
  }
  return out;
}

// The id prefix and kind are taken as parameters so the same builder can serve more than one
// collection.
Resource creator_resource(const Model& model, const model::Channel& channel, std::string id_prefix, std::string kind) {
  Resource out(std::move(id_prefix) + channel.id, std::move(kind), resource_label(channel.name));
  append(out, operation_action("open", "Open creator", Op::OpenChannel{channel.id}));
  // The subscription payload is the opposite of the current state, e.g. SetSubscription{id, false}
  // for a creator already followed.
  append(out, zuno_action_spec("subscribe", "Subscribe or unsubscribe",
                               ZunoAction::SetSubscription{channel.id, !model.is_subscribed(channel.id)}));
  return out;
}

Resource creators_collection(const Model& model) {
  Resource out = collection("zuno.creators", "Creators");
  for (std::size_t i = 0; i < capped(model.channels, MAX_COLLECTION_ITEMS); ++i) {
    out = std::move(out).with_child(creator_resource(model, model.channels[i], "zuno.channel:", "zuno.channel"));
  }
  return out;
}

Resource playlists_collection(const Model& model) {
  Resource out = collection("zuno.playlists", "Playlists");
  for (std::size_t i = 0; i < capped(model.playlists, MAX_COLLECTION_ITEMS); ++i) {
    const model::Playlist& playlist = model.playlists[i];
    Resource item("zuno.playlist:" + playlist.id, "zuno.playlist", resource_label(playlist.title));
    append(item, operation_action("open", "Open playlist", Op::OpenPlaylist{playlist.id}));
    out = std::move(out).with_child(std::move(item));
  }
  return out;
}

Resource subscriptions_collection(const Model& model) {
  Resource out = collection("zuno.subscriptions", "Subscriptions");
  // A subscribed id with no known channel still gets an unsubscribe action and the label
  // "Subscribed creator <id>", but no open action because there is no channel to open.
  for (std::size_t i = 0; i < capped(model.subscriptions, MAX_COLLECTION_ITEMS); ++i) {
    const std::string& id = model.subscriptions[i];
    const model::Channel* channel = model.find_channel(id);
    Resource item("zuno.subscription:" + id, "zuno.subscription",
                  resource_label(channel != nullptr ? channel->name : "Subscribed creator " + id));
    append(item, zuno_action_spec("unsubscribe", "Unsubscribe", ZunoAction::SetSubscription{id, false}));
    if (channel != nullptr) append(item, operation_action("open", "Open creator", Op::OpenChannel{id}));
    out = std::move(out).with_child(std::move(item));
  }
  return out;
}

Resource queue_collection(const Model& model) {
  Resource out = collection("zuno.queue", "Shared watch queue");
  for (std::size_t i = 0; i < capped(model.queue, MAX_COLLECTION_ITEMS); ++i) {
    const std::string& id = model.queue[i];
    // Queue entries follow the same rule: an unknown video gets the label "Queued video <id>" and
    // only the remove action.
    const model::Video* video = model.find_video(id);
    Resource item("zuno.queue:" + id, "zuno.queue-entry",
                  resource_label(video != nullptr ? video->title : "Queued video " + id));
    append(item, zuno_action_spec("remove", "Remove from queue", ZunoAction::SetQueueMembership{id, false}));
    if (video != nullptr) append(item, operation_action("open", "Open video", Op::OpenVideo{id}));
    out = std::move(out).with_child(std::move(item));
  }
  return out;
}

Resource history_collection(const Model& model) {
  Resource out = collection("zuno.history", "Watch history");
  // Clearing is attached to the collection itself and marked destructive, because it changes the
  // history on every synced device.
  append(
      out, adjusted(operation_action("clear", "Clear watch history", Op::ClearHistory{}), [](ActionSpec spec) {
        return std::move(spec).with_description("Clear owner-local, device-synchronised watch history").destructive();
      }));
  // Unlike the queue, each history entry keeps its open action even when the video is unknown.
  for (std::size_t i = 0; i < capped(model.history(), MAX_COLLECTION_ITEMS); ++i) {
    const std::string& id = model.history()[i];
    const model::Video* video = model.find_video(id);
    Resource item("zuno.history:" + id, "zuno.history-entry",
                  resource_label(video != nullptr ? video->title : "Watched video " + id));
    append(item, operation_action("open", "Open video", Op::OpenVideo{id}));
    // Removing an entry changes the history on every synced device, like clearing it.
    append(item, adjusted(operation_action("remove", "Remove from history", Op::RemoveHistory{id}),
                          [](ActionSpec spec) { return std::move(spec).destructive(); }));
    out = std::move(out).with_child(std::move(item));
  }
  return out;
}

Resource search_result(std::string_view kind_prefix, const std::string& id, const std::string& title, std::string label,
                       const ZunoOperation& open) {
  // The id carries the kind prefix, e.g. "zuno.search-result:video:abc", so a video and a playlist
  // that share an id stay distinct.
  Resource out("zuno.search-result:" + std::string(kind_prefix) + id, "zuno.search-result", resource_label(title));
  append(out, operation_action("open", std::move(label), open));
  return out;
}

// Appends, in result order, the results `find` knows, at most MAX_COLLECTION_ITEMS.
template <typename Find, typename Make>
void append_results(Resource& out, const std::vector<std::string>& ids, Find find, Make make) {
  std::size_t listed = 0;
  for (const std::string& id : ids) {
    if (listed == MAX_COLLECTION_ITEMS) break;
    const auto* record = find(id);
    if (record == nullptr) continue;
    out = std::move(out).with_child(make(*record));
    ++listed;
  }
}

Resource search_results_collection(const Model& model) {
  // The trimmed query decides both the label and whether results are listed; a blank query gives
  // an empty collection even when result lists are set.
  const std::string_view query = trim(model.search_query);
  Resource out = collection("zuno.search-results",
                            query.empty() ? "Search results" : resource_label("Search results: " + std::string(query)));
  if (query.empty()) return out;
  append_results(
      out, model.video_results, [&](const std::string& id) { return model.find_video(id); },
      [](const model::Video& v) { return search_result("video:", v.id, v.title, "Open video", Op::OpenVideo{v.id}); });
  append_results(
      out, model.playlist_results, [&](const std::string& id) { return model.find_playlist(id); },
      [](const model::Playlist& p) {
        return search_result("playlist:", p.id, p.title, "Open playlist", Op::OpenPlaylist{p.id});
      });
  append_results(
      out, model.creator_results, [&](const std::string& id) { return model.find_channel(id); },
      [](const model::Channel& c) {
        return search_result("channel:", c.id, c.name, "Open creator", Op::OpenChannel{c.id});
      });
  return out;
}

Resource library_resource(const Model& model) {
  // The collections keep this fixed order; Downloads is always present and always empty.
  return Resource("zuno.library", "zuno.library", "Known library")
      .with_child(videos_collection(model))
      .with_child(creators_collection(model))
      .with_child(playlists_collection(model))
      .with_child(subscriptions_collection(model))
      .with_child(queue_collection(model))
      .with_child(history_collection(model))
      .with_child(search_results_collection(model))
      .with_child(collection("zuno.downloads", "Downloads (none available)"));
}

// --- settings ---

Resource sponsor_category_resource(const model::Settings& settings, model::SponsorCategory category) {
  const std::string key(model::key(category));
  const auto stored = settings.sponsor_categories.find(key);
  // A category with no stored mode is shown as Skip, so its cycle action sends Show.
  const model::SponsorMode mode =
      stored == settings.sponsor_categories.end() ? model::SponsorMode::Skip : stored->second;
  const std::string label(api::category_label(category));
  Resource out("zuno.setting:sponsor-category:" + key, "zuno.setting",
               "SponsorBlock " + label + ": " + std::string(sponsor_mode_word(mode)));
  append(out, zuno_action_spec("cycle", "Cycle " + label + " handling",
                               ZunoAction::SetSponsorCategory{category, next_sponsor_mode(mode)}));
  return out;
}

Resource settings_resource(const model::Settings& settings) {
  struct Toggle {
    const char* id;
    const char* label;
    model::SettingFlag flag;
  };
  // Each toggle sends the opposite of its current flag, e.g. SetSetting{Autoplay, false} while
  // autoplay is on.
  static constexpr Toggle TOGGLES[] = {
      {"autoplay", "Toggle autoplay", model::SettingFlag::Autoplay},
      {"comments", "Toggle comments", model::SettingFlag::ShowComments},
      {"sponsorblock", "Toggle SponsorBlock", model::SettingFlag::SponsorBlock},
      {"dearrow", "Toggle DeArrow", model::SettingFlag::DeArrow},
      {"dislikes", "Toggle dislike counts", model::SettingFlag::ReturnDislike},
  };
  Resource out("zuno.settings", "zuno.settings", "Playback settings");
  for (const Toggle& toggle : TOGGLES) {
    append(out,
           zuno_action_spec(toggle.id, toggle.label, ZunoAction::SetSetting{toggle.flag, !settings.flag(toggle.flag)}));
  }
  Resource quality("zuno.setting:preferred-quality", "zuno.setting",
                   "Preferred quality: " + settings.preferred_quality);
  // next_preferred_quality yields only one of "1080p", "720p", "480p" and "auto", which are the
  // qualities replay_action accepts; an unknown stored value cycles to "720p".
  append(quality, zuno_action_spec("cycle", "Cycle preferred quality",
                                   ZunoAction::SetPreferredQuality{
                                       std::string(next_preferred_quality(settings.preferred_quality))}));
  out = std::move(out).with_child(std::move(quality));
  // One child per category, in ALL_SPONSOR_CATEGORIES order.
  for (const model::SponsorCategory category : model::ALL_SPONSOR_CATEGORIES) {
    out = std::move(out).with_child(sponsor_category_resource(settings, category));
  }
  return out;
}

std::optional<Resource> current_video_resource(const Model& model) {
  // The current video appears only on the Watch route and only when the Model knows that video.
  if (model.route.kind() != Route::Kind::Watch) return std::nullopt;
  const std::string& id = model.route.text();
  std::optional<Resource> video = build_video_resource(model, id, true);
  if (!video.has_value()) return std::nullopt;
  // The current video is a copy under its own id, "zuno.current:<id>", with the same kind, label,
  // actions and comment children, plus play-pause, which only the current video offers.
  Resource current("zuno.current:" + id, video->kind(), video->label());
  for (const ActionSpec& action : video->actions()) append(current, action);
  append(current, operation_action("play-pause", "Play or pause", Op::TogglePlayback{}));
  for (const Resource& child : video->children()) current = std::move(current).with_child(child);
  return current;
}

// --- device sync ---

Resource device_resource(const DeviceSyncView::Device& peer) {
  // Device names come from the other device; they are cleaned like every other outside label.
  Resource out("zuno.device:" + peer.id, "zuno.device", resource_label(peer.name));
  // An approved device can only be revoked and a pending one only approved; approval wins when
  // both flags are set, and a device with neither flag gets no action.
  if (peer.approved) {
    append(out, adjusted(operation_action("revoke", "Revoke device", Op::RevokeDevice{peer.id}),
                         [](ActionSpec spec) { return std::move(spec).destructive(); }));
  } else if (peer.pending_approval) {
    append(out, adjusted(operation_action("approve", "Approve device", Op::ApproveDevice{peer.id}),
                         [](ActionSpec spec) { return std::move(spec).privileged(); }));
  }
  return out;
}

}  // namespace

// Returns none only when the Model does not know the video. Comments are capped at
// MAX_COMMENT_RESOURCES and are added only on request.
std::optional<Resource> build_video_resource(const Model& model, std::string_view video_id, bool include_comments) {
  const model::Video* video = model.find_video(video_id);
  if (video == nullptr) return std::nullopt;
  Resource out("zuno.video:" + video->id, "zuno.video", resource_label(video->title));
  append_video_actions(out, model, *video);
  if (include_comments) {
    for (std::size_t i = 0; i < capped(video->comments, MAX_COMMENT_RESOURCES); ++i) {
      out = std::move(out).with_child(comment_resource(model, video->id, video->comments[i]));
    }
  }
  return out;
}

Resource build_navigation_resource() {
  struct Entry {
    const char* id;
    const char* label;
    Route route;
  };
  // These ids are the ones that navigation_binding and sidebar_toggle_binding look up, so renaming
  // one here breaks its binding.
  const Entry entries[] = {
      {"home", "Open Home", Route::home()},
      {"trending", "Open Trending", Route::trending()},
      {"subscriptions", "Open subscriptions", Route::subscriptions()},
      {"queue", "Open shared watch queue", Route::queue()},
      {"history", "Open watch history", Route::history()},
      {"settings", "Open settings", Route::settings()},
  };
  Resource out(std::string(NAVIGATION_ID), "zuno.navigation", "Navigate");
  for (const Entry& entry : entries) append(out, operation_action(entry.id, entry.label, Op::Navigate{entry.route}));
  append(out, operation_action("toggle-sidebar", "Show or hide navigation", Op::ToggleSidebar{}));
  return out;
}

std::vector<Resource> build_resource_tree(const Model& model) {
  Resource app("zuno.app", "zuno.application", "Zuno");
  if (std::optional<Resource> current = current_video_resource(model))
    app = std::move(app).with_child(std::move(*current));
  app = std::move(app)
            .with_child(build_navigation_resource())
            .with_child(library_resource(model))
            .with_child(settings_resource(model.settings));
  // The tree is a single root; collect_action_resources relies on front() being that root.
  std::vector<Resource> tree;
  tree.push_back(std::move(app));
  return tree;
}

std::vector<Resource> collect_action_resources(const Model& model, const DeviceSyncView& device_sync) {
  std::vector<Resource> tree = build_resource_tree(model);
  // Device sync is added as the root's last child, after settings.
  tree.front() = std::move(tree.front()).with_child(build_device_sync_resource(device_sync));
  return tree;
}

ActionSpec pairing_action_spec() {
  // The invite is a secret text parameter of 1 to 16384 characters, and pairing is marked
  // privileged.
  return ActionSpec::computed("pair", "Pair using invite", pair_payload_handler())
      .with_operation(static_cast<std::uint8_t>(OperationKind::Effect), std::string(ZunoOperation::NAMESPACE))
      .with_prompt("Paste a Grayjay pairing invite")
      .with_param(ActionParam::text("invite")
                      .with_description("Grayjay pairing invite; redacted from logs and history")
                      .with_schema("minLength", 1)
                      .with_schema("maxLength", MAX_INVITE_CHARS)
                      .secret())
      .derive_input()
      .privileged();
}

Resource build_device_sync_resource(const DeviceSyncView& device_sync) {
  const bool unavailable = device_sync.unavailable;
  Resource out("zuno.device-sync", "zuno.device-sync",
               unavailable ? "Grayjay device sync (unavailable)" : "Grayjay device sync");
  std::optional<ActionSpec> sync_now = operation_action("sync", "Sync approved devices now", Op::SyncDevices{});
  // While sync is unavailable, pairing and sync-now are both published as unavailable with one
  // shared message, falling back to SYNC_UNAVAILABLE_MESSAGE when the given one is blank. No
  // devices are listed in that case.
  if (unavailable) {
    const std::string message =
        trim(device_sync.message).empty() ? std::string(SYNC_UNAVAILABLE_MESSAGE) : device_sync.message;
    append(out, pairing_action_spec().unavailable(std::string(SYNC_UNAVAILABLE_CODE), message));
    append(out, adjusted(std::move(sync_now), [&](ActionSpec spec) {
             return std::move(spec).unavailable(std::string(SYNC_UNAVAILABLE_CODE), message);
           }));
    return out;
  }
  append(out, pairing_action_spec());
  // Sync-now is offered only while some peer is active; devices are listed in the view's order.
  if (device_sync.has_active_peer) append(out, std::move(sync_now));
  for (const DeviceSyncView::Device& device : device_sync.devices) {
    out = std::move(out).with_child(device_resource(device));
  }
  return out;
}

std::optional<vesk_actions::ActionBinding> navigation_binding(const Route& route) {
  std::string_view action;
  // Routes with no navigation entry, such as Watch, get no binding.
  switch (route.kind()) {
    case Route::Kind::Home: action = "home"; break;
    case Route::Kind::Trending: action = "trending"; break;
    case Route::Kind::Subscriptions: action = "subscriptions"; break;
    case Route::Kind::Queue: action = "queue"; break;
    case Route::Kind::History: action = "history"; break;
    case Route::Kind::Settings: action = "settings"; break;
    default: return std::nullopt;
  }
  // The navigation resource is rebuilt on each call; the binding is whatever unit_for finds under
  // the action id.
  auto binding = vesk_actions::ActionBinding::unit_for(build_navigation_resource(), action);
  if (!binding.has_value()) return std::nullopt;
  return std::move(*binding);
}

std::optional<vesk_actions::ActionBinding> sidebar_toggle_binding() {
  auto binding = vesk_actions::ActionBinding::unit_for(build_navigation_resource(), "toggle-sidebar");
  if (!binding.has_value()) return std::nullopt;
  return std::move(*binding);
}

std::optional<vesk_actions::ActionBinding> video_queue_binding(const Model& model, std::string_view video_id) {
  // Built without comments; the queue action's payload still reflects the video's current queue
  // membership.
  const std::optional<Resource> video = build_video_resource(model, video_id, false);
  if (!video.has_value()) return std::nullopt;
  auto binding = vesk_actions::ActionBinding::unit_for(*video, "queue");
  if (!binding.has_value()) return std::nullopt;
  return std::move(*binding);
}

bool operation_needs_window(const ZunoOperation& operation) {
  // Covers pairing, device approval and revocation, clearing and removing history, and sharing;
  // the last five of these are the operations this file marks destructive or privileged.
  return operation.get_if<Op::PairWithInvite>() != nullptr || operation.get_if<Op::ApproveDevice>() != nullptr ||
         operation.get_if<Op::RevokeDevice>() != nullptr || operation.get_if<Op::ClearHistory>() != nullptr ||
         operation.get_if<Op::RemoveHistory>() != nullptr || operation.get_if<Op::Share>() != nullptr;
}

}  // namespace zuno::actions
