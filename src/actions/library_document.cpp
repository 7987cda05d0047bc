/*
 * Applies ZunoActions to the shared library document and reads the library state back into the
 * model. replay_action screens an action through refusal, then write_action turns each accepted
 * variant into scalar puts along a path of maps under LIBRARY_ROOT_KEY, creating or replacing the
 * maps on the way. load_library_state goes the other way: each loader reads one subtree and
 * replaces the model's copy only when it differs, so the returned flag says whether anything
 * changed. read_legacy_shared_history reads the older per-owner history subtree and drops the
 * entries watched at or before the latest clear.
 */
#include "src/actions/library_document.h"

#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <set>

#include "lib/base/fnv.h"
#include "src/actions/doc_values.h"
#include "src/model/settings.h"

namespace zuno::actions {

namespace {

using vesk_actions::action_fail;
using vesk_actions::ActionError;
using vesk_actions::ActionResult;

// These names are stored in replicated documents; renaming one means values already written under
// the old name are no longer found.
constexpr std::string_view LIKES_KEY = "likes";
constexpr std::string_view COMMENT_LIKES_KEY = "comment_likes";
constexpr std::string_view SUBSCRIPTIONS_KEY = "subscriptions";
constexpr std::string_view QUEUE_KEY = "queue";
constexpr std::string_view COMMENT_REPLIES_KEY = "comment_replies";
constexpr std::string_view SETTINGS_KEY = "settings";
constexpr std::string_view PREFERRED_QUALITY_KEY = "preferred_quality";
constexpr std::string_view SPONSOR_CATEGORIES_KEY = "sponsor_categories";
constexpr std::string_view PRIVATE_HISTORY_KEY = "private_history";
constexpr std::string_view CLEARS_KEY = "clears";
constexpr std::string_view ENTRIES_KEY = "entries";
// Prefixed to every mutation id read from the legacy history, so "m1" becomes "legacy:m1".
constexpr std::string_view LEGACY_MUTATION_PREFIX = "legacy:";

// An exact, case-sensitive match against model::PREFERRED_QUALITIES, used both before writing and
// when loading.
bool is_accepted_quality(std::string_view quality) {
  return std::find(model::PREFERRED_QUALITIES.begin(), model::PREFERRED_QUALITIES.end(), quality) !=
         model::PREFERRED_QUALITIES.end();
}

// The refusal of an action, or none when the shared document takes it.
std::optional<ActionError> refusal(const ZunoAction& action) {
  // These variants are refused outright, before anything is written.
  if (action.get_if<ZunoAction::LikeVideo>() || action.get_if<ZunoAction::SetHistoryEntry>() ||
      action.get_if<ZunoAction::ClearHistory>() || action.get_if<ZunoAction::ToggleSubscription>() ||
      action.get_if<ZunoAction::CyclePreferredQuality>()) {
    return ActionError::refused(std::string(NOT_ACCEPTED_MESSAGE));
  }
  // The refusal message carries the quality itself, for example "unsupported preferred quality:
  // 9000p".
  if (const auto* set = action.get_if<ZunoAction::SetPreferredQuality>(); set && !is_accepted_quality(set->quality)) {
    return ActionError::refused("unsupported preferred quality: " + set->quality);
  }
  return std::nullopt;
}

// Takes (creating or replacing) each map of `path` under "zuno", in order, and writes `value` under `key` in the
// last one.
ActionResult<void> write_at(crdt::Document& document, std::initializer_list<std::string_view> path,
                            std::string_view key, crdt::Scalar value) {
  // A failure at any step stops the walk, and the error is kept in `map`; maps already created by
  // earlier steps stay in the document.
  Result<crdt::ObjId> map = doc_child_map(document, crdt::ObjId::root(), LIBRARY_ROOT_KEY);
  for (std::string_view step : path) {
    if (!map.has_value()) break;
    map = doc_child_map(document, *map, step);
  }
  if (!map.has_value()) return action_fail(ActionError::automerge(std::move(map).error()));
  // The put overwrites the key's current value.
  Result<void> put = document.put(*map, key, std::move(value));
  if (!put.has_value()) return action_fail(ActionError::automerge(std::move(put).error()));
  return {};
}

// A comment without an id falls back to its video and position, for example "v1#3".
std::string comment_key(std::string_view video_id, std::uint64_t index, const std::string& comment_id) {
  return comment_id.empty() ? legacy_comment_key(video_id, index) : comment_id;
}

// Every accepted variant becomes one put, except SetCommentReply, which makes two.
ActionResult<void> write_action(const ZunoAction& action, crdt::Document& document) {
  using A = ZunoAction;
  return std::visit(
      [&](const auto& v) -> ActionResult<void> {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, A::SetVideoLiked>) {
          return write_at(document, {LIKES_KEY}, v.video_id, v.liked);
        } else if constexpr (std::is_same_v<T, A::AddToQueue>) {
          // AddToQueue writes only true; the false written by SetQueueMembership is kept as a
          // state, and load_queue uses it to take the id out of the queue.
          return write_at(document, {QUEUE_KEY}, v.video_id, true);
        } else if constexpr (std::is_same_v<T, A::SetQueueMembership>) {
          return write_at(document, {QUEUE_KEY}, v.video_id, v.queued);
        } else if constexpr (std::is_same_v<T, A::SetSubscription>) {
          return write_at(document, {SUBSCRIPTIONS_KEY}, v.channel_id, v.subscribed);
        } else if constexpr (std::is_same_v<T, A::SetSetting>) {
          return write_at(document, {SETTINGS_KEY}, model::key(v.setting), v.enabled);
        } else if constexpr (std::is_same_v<T, A::SetPreferredQuality>) {
          return write_at(document, {SETTINGS_KEY}, PREFERRED_QUALITY_KEY, v.quality);
        } else if constexpr (std::is_same_v<T, A::SetSponsorCategory>) {
          // The mode is stored as the text of its key, which load_settings reads back through
          // sponsor_mode_from_key.
          return write_at(document, {SETTINGS_KEY, SPONSOR_CATEGORIES_KEY}, model::key(v.category),
                          std::string(model::key(v.mode)));
        } else if constexpr (std::is_same_v<T, A::LikeComment>) {
          // LikeComment can fall back to the legacy key, while SetCommentLiked uses comment_id as
          // it is.
          return write_at(document, {COMMENT_LIKES_KEY}, comment_key(v.video_id, v.index, v.comment_id), true);
        } else if constexpr (std::is_same_v<T, A::SetCommentLiked>) {
          return write_at(document, {COMMENT_LIKES_KEY}, v.comment_id, v.liked);
        } else if constexpr (std::is_same_v<T, A::ReplyToComment>) {
          const std::string key = comment_key(v.video_id, v.index, v.comment_id);
          // The reply id depends only on the comment key and the text, so sending the same reply
          // twice overwrites one entry instead of adding a second.
          return write_at(document, {COMMENT_REPLIES_KEY, key}, reply_id(key, v.text), v.text);
        } else if constexpr (std::is_same_v<T, A::SetCommentReply>) {
          // "text" first; when it fails, "active" is not written.
          ActionResult<void> text = write_at(document, {COMMENT_REPLIES_KEY, v.comment_id, v.reply_id}, "text", v.text);
          if (!text.has_value()) return text;
          return write_at(document, {COMMENT_REPLIES_KEY, v.comment_id, v.reply_id}, "active", v.active);
        } else {
          // Refused before the document is touched; never reached.
          return action_fail(ActionError::refused(std::string(NOT_ACCEPTED_MESSAGE)));
        }
      },
      action.value());
}

// The current value of `key` in `object`; none when it is absent or cannot be read.
std::optional<crdt::Value> current_value(const crdt::Document& document, const crdt::ObjId& object,
                                         std::string_view key) {
  // An absent key and a read error both give none, so callers cannot tell them apart.
  Result<std::optional<crdt::Value>> value = document.get(object, key);
  if (!value.has_value()) return std::nullopt;
  return std::move(*value);
}

std::optional<bool> current_bool(const crdt::Document& document, const crdt::ObjId& object, std::string_view key) {
  std::optional<crdt::Value> value = current_value(document, object, key);
  return value ? doc_value_as_bool(*value) : std::nullopt;
}

std::optional<std::string> current_string(const crdt::Document& document, const crdt::ObjId& object,
                                          std::string_view key) {
  std::optional<crdt::Value> value = current_value(document, object, key);
  return value ? doc_value_as_string(*value) : std::nullopt;
}

// The keys of a map whose current value is the boolean true, in the document's key order.
std::optional<std::vector<std::string>> true_keys(const crdt::Document& document, const crdt::ObjId& map) {
  // Keys holding false, or holding anything that is not a boolean, are left out.
  Result<std::vector<std::string>> keys = document.keys(map);
  if (!keys.has_value()) return std::nullopt;
  std::vector<std::string> out;
  for (std::string& key : *keys) {
    if (current_bool(document, map, key) == true) out.push_back(std::move(key));
  }
  return out;
}

template <typename T>
bool replace_if_different(T& target, T&& value) {
  // Comparing first keeps an unchanged load from being reported as a change.
  if (target == value) return false;
  target = std::move(value);
  return true;
}

bool load_likes(model::Model& model, const crdt::Document& document, const crdt::ObjId& root) {
  const std::optional<crdt::ObjId> likes = doc_get_map(document, root, LIKES_KEY);
  if (!likes) return false;
  std::vector<std::string> liked;
  // Only the ids of videos in model.videos are checked, in model order, so likes stored for other
  // ids never reach the model. A missing likes map leaves model.liked as it is instead of clearing
  // it.
  for (const model::Video& video : model.videos) {
    if (current_bool(document, *likes, video.id) == true) liked.push_back(video.id);
  }
  return replace_if_different(model.liked, std::move(liked));
}

bool load_comment_likes(model::Model& model, const crdt::Document& document) {
  // read_comment_likes finds the library root itself, so no root is passed.
  std::optional<std::map<std::string, bool>> likes = read_comment_likes(document);
  if (!likes) return false;
  // The model keeps the liked keys only: a key stored as false reads as not liked, exactly as if absent.
  std::set<std::string> liked;
  for (const auto& [key, is_liked] : *likes) {
    if (is_liked) liked.insert(key);
  }
  return replace_if_different(model.comment_likes, std::move(liked));
}

bool load_list(std::vector<std::string>& target, const crdt::Document& document, const crdt::ObjId& root,
               std::string_view key) {
  const std::optional<crdt::ObjId> map = doc_get_map(document, root, key);
  if (!map) return false;
  std::optional<std::vector<std::string>> members = true_keys(document, *map);
  if (!members) return false;
  return replace_if_different(target, std::move(*members));
}

// The queue shown and the queue changed are one list. An entry the document holds a state for follows that
// state; an entry it says nothing about (one of the offline sample's, before anyone changed it) stays where
// it is, in front of the document's members. Otherwise the first change would replace the whole list.
bool load_queue(std::vector<std::string>& queue, const crdt::Document& document, const crdt::ObjId& root) {
  // Example: queue [a,b,c] and stored {b:true, c:false, d:true}. a is not held and stays, giving
  // [a]; b and c are held and drop out of the first pass; the second pass appends b and d, so the
  // result is [a,b,d].
  const std::optional<crdt::ObjId> map = doc_get_map(document, root, QUEUE_KEY);
  if (!map) return false;
  Result<std::vector<std::string>> keys = document.keys(*map);
  if (!keys.has_value()) return false;
  std::vector<std::string> merged;
  for (const std::string& id : queue) {
    const bool held =
        std::find(keys->begin(), keys->end(), id) != keys->end() && current_bool(document, *map, id).has_value();
    if (!held) merged.push_back(id);
  }
  for (std::string& key : *keys) {
    if (current_bool(document, *map, key) != true) continue;
    if (std::find(merged.begin(), merged.end(), key) == merged.end()) merged.push_back(std::move(key));
  }
  return replace_if_different(queue, std::move(merged));
}

bool load_settings(model::Settings& settings, const crdt::Document& document, const crdt::ObjId& root) {
  const std::optional<crdt::ObjId> map = doc_get_map(document, root, SETTINGS_KEY);
  if (!map) return false;
  bool changed = false;
  // Only flags stored as booleans override the model; a flag that is absent or of another kind
  // keeps its current value.
  for (model::SettingFlag flag : model::ALL_SETTING_FLAGS) {
    const std::optional<bool> value = current_bool(document, *map, model::key(flag));
    if (value && *value != settings.flag(flag)) {
      settings.set_flag(flag, *value);
      changed = true;
    }
  }
  std::optional<std::string> quality = current_string(document, *map, PREFERRED_QUALITY_KEY);
  // A quality that is stored but unsupported is ignored, and the model keeps its own.
  if (quality && is_accepted_quality(*quality))
    changed |= replace_if_different(settings.preferred_quality, std::move(*quality));

  if (const std::optional<crdt::ObjId> categories = doc_get_map(document, *map, SPONSOR_CATEGORIES_KEY)) {
    for (model::SponsorCategory category : model::ALL_SPONSOR_CATEGORIES) {
      const std::string key(model::key(category));
      const std::optional<std::string> text = current_string(document, *categories, key);
      // A category whose stored text is not a known mode is skipped, and any entry the model
      // already has stays.
      const std::optional<model::SponsorMode> mode = text ? model::sponsor_mode_from_key(*text) : std::nullopt;
      if (!mode) continue;
      auto stored = settings.sponsor_categories.find(key);
      if (stored == settings.sponsor_categories.end()) {
        settings.sponsor_categories.emplace(key, *mode);
        changed = true;
      } else if (stored->second != *mode) {
        stored->second = *mode;
        changed = true;
      }
    }
  }
  return changed;
}

}  // namespace

std::string legacy_comment_key(std::string_view video_id, std::uint64_t index) {
  return std::string(video_id) + "#" + std::to_string(index);
}

std::string reply_id(std::string_view comment_key, std::string_view text) {
  // 64-bit FNV-1a over the comment key, the byte 0xFF as a separator, then the text; the separator
  // keeps ("ab","c") and ("a","bc") from hashing the same input.
  std::uint64_t hash = fnv1a64_update(FNV64_OFFSET, comment_key);
  hash = fnv1a64_byte(hash, 0xFF);
  hash = fnv1a64_update(hash, text);
  // Sixteen lowercase, zero-padded hex digits plus the terminator that snprintf writes, so the id
  // is always "reply-" followed by 16 characters.
  char digits[17];
  std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(hash));
  return "reply-" + std::string(digits, 16);
}

ActionResult<void> replay_action(const ZunoAction& action, crdt::Document& document) {
  // Refused actions never reach the document.
  if (std::optional<ActionError> refused = refusal(action)) return action_fail(std::move(*refused));
  return write_action(action, document);
}

std::optional<std::map<std::string, bool>> read_comment_likes(const crdt::Document& document) {
  // A missing root or map gives none and leaves the model's comment likes alone; an existing but
  // empty map gives an empty result, which clears them.
  const std::optional<crdt::ObjId> root = doc_get_map(document, crdt::ObjId::root(), LIBRARY_ROOT_KEY);
  if (!root) return std::nullopt;
  const std::optional<crdt::ObjId> map = doc_get_map(document, *root, COMMENT_LIKES_KEY);
  if (!map) return std::nullopt;
  Result<std::vector<std::string>> keys = document.keys(*map);
  if (!keys.has_value()) return std::nullopt;
  std::map<std::string, bool> likes;
  for (std::string& key : *keys) {
    // Values that are not booleans are left out of the result.
    if (const std::optional<bool> liked = current_bool(document, *map, key)) likes.emplace(std::move(key), *liked);
  }
  return likes;
}

bool load_library_state(model::Model& model, const crdt::Document& document) {
  const std::optional<crdt::ObjId> root = doc_get_map(document, crdt::ObjId::root(), LIBRARY_ROOT_KEY);
  if (!root) return false;
  bool changed = false;
  // `|=` rather than `||`, so every loader runs even after an earlier one has reported a change.
  changed |= load_likes(model, document, *root);
  changed |= load_comment_likes(model, document);
  changed |= load_list(model.subscriptions, document, *root, SUBSCRIPTIONS_KEY);
  changed |= load_queue(model.queue, document, *root);
  changed |= load_settings(model.settings, document, *root);
  return changed;
}

// Reads the path zuno/private_history/<owner_id>, whose clears map holds the times of clears and
// whose entries map holds a record per key.
std::optional<std::vector<LegacyHistoryEntry>> read_legacy_shared_history(const crdt::Document& document,
                                                                          std::string_view owner_id) {
  const std::optional<crdt::ObjId> root = doc_get_map(document, crdt::ObjId::root(), LIBRARY_ROOT_KEY);
  if (!root) return std::nullopt;
  const std::optional<crdt::ObjId> history = doc_get_map(document, *root, PRIVATE_HISTORY_KEY);
  if (!history) return std::nullopt;
  const std::optional<crdt::ObjId> owner = doc_get_map(document, *history, owner_id);
  if (!owner) return std::nullopt;

  // With no readable clear the cutoff stays 0, so an entry watched at 0 is still dropped. Example:
  // clears {c1:"100", c2:"250"} give 250; an entry watched at 250 is dropped, and one watched at
  // 251 is kept.
  std::uint64_t latest_clear = 0;
  if (const std::optional<crdt::ObjId> clears = doc_get_map(document, *owner, CLEARS_KEY)) {
    if (Result<std::vector<std::string>> keys = document.keys(*clears); keys.has_value()) {
      for (const std::string& key : *keys) {
        if (const std::optional<std::uint64_t> at = doc_map_u64(document, *clears, key)) {
          latest_clear = std::max(latest_clear, *at);
        }
      }
    }
  }

  std::vector<LegacyHistoryEntry> entries;
  const std::optional<crdt::ObjId> entry_map = doc_get_map(document, *owner, ENTRIES_KEY);
  // An owner map without an entries map gives an empty list, not none.
  if (!entry_map) return entries;
  Result<std::vector<std::string>> keys = document.keys(*entry_map);
  if (!keys.has_value()) return entries;
  for (std::string& key : *keys) {
    std::optional<HistoryEntryRecord> record = winning_history_record(document, *entry_map, key);
    if (!record || record->watched_at_ms <= latest_clear) continue;
    // Entries whose present is false are kept, so their removal still carries its time.
    entries.push_back(LegacyHistoryEntry{std::move(key), record->watched_at_ms, record->present,
                                         std::string(LEGACY_MUTATION_PREFIX) + record->mutation_id});
  }
  return entries;
}

}  // namespace zuno::actions
