/*
 * Builds owner-history actions with their mutation ids, and renders them as JSON text, as debug
 * text and as writes into the CRDT document. All four named constructors produce their id through
 * mutation_id; three of them build a SetEntry through set_entry. json and debug_text visit the
 * variant. replay forwards to replay_history_mutation, which resolves the history map first and
 * then writes one key, chosen by variant. Document errors from the child-map lookup and the put
 * are converted to automerge ActionErrors by the two small helpers, so every failure reaches the
 * caller as an ActionResult.
 */
#include "src/history_store/owner_history_action.h"

#include <string>

#include "lib/base/overloaded.h"
#include "lib/base/strict_json.h"
#include "lib/base/text_format.h"
#include "lib/crdt/document.h"
#include "src/actions/doc_values.h"

namespace zuno::history_store {

namespace {

// Emits a quoted key and its colon, with a comma before every key but the first; callers pass
// first=true only for an object's opening field, so "video_id" then "watched_at_ms" yields
// "video_id":…,"watched_at_ms":….
void append_field_name(std::string& out, std::string_view name, bool first) {
  if (!first) out += ',';
  json::append_string(out, name);
  out += ':';
}

// Wraps the lookup's Result error as an automerge ActionError, so replay can pass it on unchanged
// through ActionResult.
vesk_actions::ActionResult<crdt::ObjId> child_map(crdt::Document& document, const crdt::ObjId& parent,
                                                  std::string_view key) {
  Result<crdt::ObjId> map = actions::doc_child_map(document, parent, key);
  if (!map.has_value()) return vesk_actions::action_fail(vesk_actions::ActionError::automerge(map.error()));
  return *map;
}

// Same error conversion as child_map, applied to a single scalar put into `map` under `key`.
vesk_actions::ActionResult<void> put(crdt::Document& document, const crdt::ObjId& map, std::string_view key,
                                     crdt::Scalar value) {
  Result<void> written = document.put(map, key, std::move(value));
  if (!written.has_value()) return vesk_actions::action_fail(vesk_actions::ActionError::automerge(written.error()));
  return {};
}

std::string mutation_id(std::string_view owner_id, std::string_view marker, std::string_view item,
                        std::uint64_t at_ms) {
  std::string id;
  // The 24 spare bytes cover the three colons and the at most twenty decimal digits of a 64-bit
  // time, so the appends below need no reallocation.
  id.reserve(owner_id.size() + marker.size() + item.size() + 24);
  // Example: owner "u", marker "watch", item "v1" and time 5 give "u:watch:v1:5".
  id.append(owner_id).append(":").append(marker).append(":").append(item).append(":").append(std::to_string(at_ms));
  return id;
}

OwnerHistoryAction set_entry(std::string_view owner_id, std::string_view marker, std::string video_id,
                             std::uint64_t at_ms, bool present) {
  // The id is built before video_id is moved into the entry, because mutation_id reads the video
  // id through a view.
  std::string id = mutation_id(owner_id, marker, video_id, at_ms);
  return OwnerHistoryAction::SetEntry{std::move(video_id), at_ms, present, std::move(id)};
}

}  // namespace

OwnerHistoryAction OwnerHistoryAction::watched(std::string_view owner_id, std::string video_id, std::uint64_t at_ms) {
  return set_entry(owner_id, "watch", std::move(video_id), at_ms, true);
}

// A removal is a SetEntry with present false, so on replay it overwrites the video's record rather
// than deleting the key.
OwnerHistoryAction OwnerHistoryAction::removed(std::string_view owner_id, std::string video_id, std::uint64_t at_ms) {
  return set_entry(owner_id, "remove", std::move(video_id), at_ms, false);
}

OwnerHistoryAction OwnerHistoryAction::cleared(std::string_view owner_id, std::uint64_t at_ms) {
  // A clear has no item, so "all" fills that slot: owner "u" and time 7 give "u:clear:all:7".
  return Clear{at_ms, mutation_id(owner_id, "clear", "all", at_ms)};
}

OwnerHistoryAction OwnerHistoryAction::watched_on_device(std::string_view owner_id, std::string video_id,
                                                         std::uint64_t at_ms) {
  // Produces the same record as watched; only the marker in the id differs, which keeps the two
  // sources distinguishable.
  return set_entry(owner_id, "device-sync", std::move(video_id), at_ms, true);
}

std::string_view OwnerHistoryAction::variant_name() const {
  return std::visit(
      Overloaded{[](const SetEntry&) { return std::string_view("SetEntry"); },
                 [](const Clear&) { return std::string_view("Clear"); },
                 [](const LegacyMigrationComplete&) { return std::string_view("LegacyMigrationComplete"); }},
      m_value);
}

// Field order is fixed as written below, numbers go out as plain decimal digits, and strings pass
// through json::append_string for escaping.
std::string OwnerHistoryAction::json() const {
  std::string out;
  std::visit(Overloaded{[&](const SetEntry& entry) {
                          out += "{\"SetEntry\":{";
                          append_field_name(out, "video_id", true);
                          json::append_string(out, entry.video_id);
                          append_field_name(out, "watched_at_ms", false);
                          out += std::to_string(entry.watched_at_ms);
                          append_field_name(out, "present", false);
                          out += entry.present ? "true" : "false";
                          append_field_name(out, "mutation_id", false);
                          json::append_string(out, entry.mutation_id);
                          out += "}}";
                        },
                        [&](const Clear& clear) {
                          out += "{\"Clear\":{";
                          append_field_name(out, "cleared_at_ms", true);
                          out += std::to_string(clear.cleared_at_ms);
                          append_field_name(out, "clear_id", false);
                          json::append_string(out, clear.clear_id);
                          out += "}}";
                        },
                        [&](const LegacyMigrationComplete&) { out += "\"LegacyMigrationComplete\""; }},
             m_value);
  return out;
}

std::string OwnerHistoryAction::debug_text() const {
  return std::visit(Overloaded{[](const SetEntry& entry) {
                                 return "SetEntry { video_id: " + debug_quote(entry.video_id) +
                                        ", watched_at_ms: " + std::to_string(entry.watched_at_ms) +
                                        ", present: " + (entry.present ? "true" : "false") +
                                        ", mutation_id: " + debug_quote(entry.mutation_id) + " }";
                               },
                               [](const Clear& clear) {
                                 return "Clear { cleared_at_ms: " + std::to_string(clear.cleared_at_ms) +
                                        ", clear_id: " + debug_quote(clear.clear_id) + " }";
                               },
                               [](const LegacyMigrationComplete&) { return std::string("LegacyMigrationComplete"); }},
                    m_value);
}

// Delegates, so the action host's replay and direct callers share one write path.
vesk_actions::ActionResult<void> OwnerHistoryAction::replay(crdt::Document& document) const {
  return replay_history_mutation(*this, document);
}

vesk_actions::ActionResult<void> replay_history_mutation(const OwnerHistoryAction& action, crdt::Document& document) {
  // The history map is resolved for every variant, including LegacyMigrationComplete, which writes
  // straight into it.
  auto history = child_map(document, crdt::ObjId::root(), HISTORY_MAP);
  if (!history.has_value()) return vesk_actions::action_fail(std::move(history).error());

  // Entries are keyed by video id, so a later watch or removal of the same video replaces the
  // earlier record.
  if (const auto* entry = action.get_if<OwnerHistoryAction::SetEntry>()) {
    auto entries = child_map(document, *history, ENTRIES_MAP);
    if (!entries.has_value()) return vesk_actions::action_fail(std::move(entries).error());
    // The record's JSON writer cannot fail (texts that are not UTF-8 are written lossily), so there is no
    // encoding error to report here.
    const actions::HistoryEntryRecord record{entry->present, entry->watched_at_ms, entry->mutation_id};
    // The record's JSON text is stored as a single scalar value, not as a nested map.
    return put(document, *entries, entry->video_id, record.to_json());
  }
  if (const auto* clear = action.get_if<OwnerHistoryAction::Clear>()) {
    auto clears = child_map(document, *history, CLEARS_MAP);
    if (!clears.has_value()) return vesk_actions::action_fail(std::move(clears).error());
    // Clears are keyed by clear_id, which contains the time, so clears at different times coexist;
    // the time is stored as decimal text, e.g. 1700 becomes "1700".
    return put(document, *clears, clear->clear_id, std::to_string(clear->cleared_at_ms));
  }
  // Only LegacyMigrationComplete reaches this line, since both branches above return.
  return put(document, *history, MIGRATION_MARKER, true);
}

}  // namespace zuno::history_store
