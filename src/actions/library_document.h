#pragma once
// The shared library document: replaying a ZunoAction into it, reading it back into the Model, and reading the
// watch history that earlier versions kept in it.
//
// Layout: the root map "zuno" holds the maps "likes" (video id -> bool), "comment_likes" (comment key -> bool),
// "subscriptions" (channel id -> bool), "queue" (video id -> bool), "comment_replies" (comment key -> reply id
// -> text, or a map of "text" and "active"), "settings" (the seven flag keys -> bool, "preferred_quality" ->
// text, "sponsor_categories" -> category key -> mode key) and the legacy "private_history" (owner id ->
// {"clears", "entries"}), which nothing writes any more. Only booleans and strings are written, and no key is
// ever deleted: leaving a list is writing false, so concurrent edits merge key by key.
//
// The platform owns the document and lends it for each call, on the UI thread.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/crdt/document.h"
#include "platform/vesk_actions/action_error.h"
#include "src/actions/zuno_action.h"
#include "src/model/model.h"

namespace zuno::actions {

inline constexpr std::string_view LIBRARY_ROOT_KEY = "zuno";
inline constexpr std::string_view NOT_ACCEPTED_MESSAGE = "this Zuno action is not accepted by the shared document";

// The comment key of a comment named by its video and its position in the video's comment list: "abc#3".
std::string legacy_comment_key(std::string_view video_id, std::uint64_t index);

// "reply-" and 16 lower-case hex digits of FNV-1a 64 over the comment key, one 0xFF byte and the reply text:
// the same reply to the same comment always gets the same id, so replaying it twice stores it once.
std::string reply_id(std::string_view comment_key, std::string_view text);

// Writes the action's one key (creating or replacing the maps on its path) or refuses it. Refused before the
// document is touched, with ActionError::Refused: LikeVideo, SetHistoryEntry, ClearHistory, ToggleSubscription
// and CyclePreferredQuality ("this Zuno action is not accepted by the shared document": a toggle or a cycle
// does not merge, and history is owner-local), and SetPreferredQuality of anything but "1080p", "720p", "480p"
// and "auto" ("unsupported preferred quality: 4k"). Document failures come back as ActionError::Automerge.
// Called by the platform executor inside an open transaction, which it rolls back on failure.
vesk_actions::ActionResult<void> replay_action(const ZunoAction& action, crdt::Document& document);

// Every key of "comment_likes" whose current value is a boolean, with that boolean; none when "zuno" or
// "comment_likes" is not a readable map.
std::optional<std::map<std::string, bool>> read_comment_likes(const crdt::Document& document);

// Reads likes (of known videos, in known-video order), comment likes, subscriptions, the queue and the settings
// into the model. Each part that reads replaces the model's value only when it differs; a part whose map is
// absent or unreadable leaves the model alone. Returns true when anything was replaced. Never fails.
bool load_library_state(model::Model& model, const crdt::Document& document);

// One entry of the legacy shared history, ready to become an owner-local SetEntry: the mutation id already
// carries the "legacy:" prefix.
struct LegacyHistoryEntry {
  std::string video_id;
  std::uint64_t watched_at_ms = 0;
  bool present = false;
  std::string mutation_id;

  bool operator==(const LegacyHistoryEntry&) const = default;
};

// What the one-time migration copies for `owner_id`: none when "zuno", "private_history" or the owner's map is
// absent, unreadable or not a map (nothing to migrate; look again later). Otherwise, for each key of
// "entries" in document order, the winning record when its time is after the latest legacy clear, present or
// not. The clears themselves are not carried over.
std::optional<std::vector<LegacyHistoryEntry>> read_legacy_shared_history(const crdt::Document& document,
                                                                          std::string_view owner_id);

}  // namespace zuno::actions
