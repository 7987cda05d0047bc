#pragma once
// zuno::history_store::OwnerHistoryAction: one change to the owner-local history document (an entry set or
// removed, a clear, the mark that the legacy shared history was copied). The store dispatches it through the
// platform action host under the payload key "zuno.owner-history.action"; the executor replays it with
// replay_history_mutation. Its JSON form is externally tagged ({"SetEntry":{...}}, {"Clear":{...}}, the bare
// "LegacyMigrationComplete") and is only ever written: nothing reads it back.
//
// A plain value: copied freely, usable on any thread.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "lib/base/result.h"
#include "platform/vesk_actions/action_error.h"
#include "platform/vesk_actions/replayable_action.h"

namespace zuno::crdt {
class Document;
}

namespace zuno::history_store {

// Where the owner-local history document keeps its data: the root map, its entries and clears, and the mark of
// the copied legacy shared history.
inline constexpr std::string_view HISTORY_MAP = "owner_history";
inline constexpr std::string_view ENTRIES_MAP = "entries";
inline constexpr std::string_view CLEARS_MAP = "clears";
inline constexpr std::string_view MIGRATION_MARKER = "legacy_shared_migration_v1";

class OwnerHistoryAction final : public vesk_actions::TypedAction {
 public:
  static constexpr std::string_view PAYLOAD_KEY = "zuno.owner-history.action";

  // Times are milliseconds since the Unix epoch. present false leaves a tombstone that still carries its time.
  struct SetEntry {
    std::string video_id;
    std::uint64_t watched_at_ms = 0;
    bool present = false;
    std::string mutation_id;
    bool operator==(const SetEntry&) const = default;
  };
  struct Clear {
    std::uint64_t cleared_at_ms = 0;
    std::string clear_id;
    bool operator==(const Clear&) const = default;
  };
  struct LegacyMigrationComplete {
    bool operator==(const LegacyMigrationComplete&) const = default;
  };

  using Variant = std::variant<SetEntry, Clear, LegacyMigrationComplete>;

  // The changes the application makes, each with its mutation id: the owner id, a marker, the item and the time
  // joined by colons. Ids stay unique per owner and time, so replicas that merge two histories keep both
  // changes, and the marker tells a later reader where a change came from.
  // A watch: "{owner}:watch:{video}:{t}".
  static OwnerHistoryAction watched(std::string_view owner_id, std::string video_id, std::uint64_t at_ms);
  // A removal, which leaves a tombstone: "{owner}:remove:{video}:{t}".
  static OwnerHistoryAction removed(std::string_view owner_id, std::string video_id, std::uint64_t at_ms);
  // A clear of the whole history: "{owner}:clear:all:{t}".
  static OwnerHistoryAction cleared(std::string_view owner_id, std::uint64_t at_ms);
  // A watch a paired device reported: "{owner}:device-sync:{video}:{t}".
  static OwnerHistoryAction watched_on_device(std::string_view owner_id, std::string video_id, std::uint64_t at_ms);

  template <typename T>
  requires(!std::is_same_v<std::remove_cvref_t<T>, OwnerHistoryAction> && std::is_constructible_v<Variant, T&&>)
      OwnerHistoryAction(T&& value)
      : m_value(std::forward<T>(value)) {}
  OwnerHistoryAction(const OwnerHistoryAction&) = default;
  OwnerHistoryAction(OwnerHistoryAction&&) = default;
  OwnerHistoryAction& operator=(const OwnerHistoryAction&) = default;
  OwnerHistoryAction& operator=(OwnerHistoryAction&&) = default;

  const Variant& value() const { return m_value; }
  template <typename T>
  const T* get_if() const {
    return std::get_if<T>(&m_value);
  }

  // "SetEntry", "Clear" or "LegacyMigrationComplete".
  std::string_view variant_name() const;
  // The compact JSON form; writing it cannot fail.
  std::string json() const;

  // SetEntry { video_id: "abc", watched_at_ms: 5, present: true, mutation_id: "m" }; the unit variant bare.
  std::string debug_text() const override;
  vesk_actions::ActionResult<void> replay(crdt::Document& document) const override;
  // False for every variant.
  bool replay_flag() const override { return false; }
  Result<std::string> to_json() const override { return json(); }

  bool operator==(const OwnerHistoryAction& other) const { return m_value == other.m_value; }

 private:
  Variant m_value;
};

// Writes `action` into the map "owner_history" at the document's root (created, or put in place of a value that
// is not a map): "entries"/video_id := the record's JSON text, "clears"/clear_id := the decimal time, or
// "legacy_shared_migration_v1" := true. Every write replaces the key's value; nothing is deleted. Document
// failures are ActionError::automerge.
vesk_actions::ActionResult<void> replay_history_mutation(const OwnerHistoryAction& action, crdt::Document& document);

}  // namespace zuno::history_store
