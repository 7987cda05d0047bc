#pragma once
// Readers of values stored in the two mergeable documents (the shared library document and the owner-local
// history document), the watch-history entry record they both store, and doc_child_map, the one way either
// document reaches a nested map for writing.
//
// Documents written by other replicas may hold anything under a key: another scalar kind, a list, a text, or
// several conflicting values. The readers never fail: a value they cannot use reads as none, and the caller
// skips it. The documents themselves are borrowed for the duration of each call; everything here runs on the
// thread that owns the document (the UI thread).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "lib/base/result.h"
#include "lib/crdt/document.h"

namespace zuno::actions {

// The value of one watch-history entry: whether the video is in the history (false is a tombstone that still
// carries its time), when it was watched (milliseconds since the Unix epoch) and the id of the event that
// wrote it.
struct HistoryEntryRecord {
  bool present = false;
  std::uint64_t watched_at_ms = 0;
  std::string mutation_id;

  // Compact JSON: {"present":true,"watched_at_ms":5,"mutation_id":"..."}, keys in that order.
  std::string to_json() const;

  bool operator==(const HistoryEntryRecord&) const = default;
};

// Reads a record from JSON: an object with the three keys in any order (other keys ignored; a missing or
// repeated key or a value of the wrong type refuses it) or an array of exactly the three values in field
// order. None when the text does not read.
std::optional<HistoryEntryRecord> parse_history_entry_record(std::string_view text);

// The boolean of a boolean scalar, else none.
std::optional<bool> doc_value_as_bool(const crdt::Value& value);
// A copy of the text of a string scalar, else none.
std::optional<std::string> doc_value_as_string(const crdt::Value& value);
// The number held by a string scalar written as an unsigned 64-bit decimal: digits with an optional leading
// "+". Empty text, any other character, overflow and every other kind of value give none.
std::optional<std::uint64_t> doc_value_as_u64(const crdt::Value& value);

// The id of the map currently stored under `key` in the map `object`; none when the key is absent, cannot be
// read or holds anything but a map.
std::optional<crdt::ObjId> doc_get_map(const crdt::Document& document, const crdt::ObjId& object, std::string_view key);

// Over every conflicting value of `key` in the map `object`: the largest that doc_value_as_u64 reads. None when
// the key is absent, cannot be read, or no value reads.
std::optional<std::uint64_t> doc_map_u64(const crdt::Document& document, const crdt::ObjId& object,
                                         std::string_view key);

// Over every conflicting value of `key` in the map `object` that is a text holding a HistoryEntryRecord: the one
// with the largest watched_at_ms, then the larger mutation_id (byte-wise), then the one that comes later in the
// document's list of conflicting values. None when no value reads.
std::optional<HistoryEntryRecord> winning_history_record(const crdt::Document& document, const crdt::ObjId& object,
                                                         std::string_view key);

// The map stored under `key` in the map `parent`. When the key is absent or holds anything but a map (a
// scalar, a list, a text), a new empty map replaces that value and is returned. Document errors are handed on.
Result<crdt::ObjId> doc_child_map(crdt::Document& document, const crdt::ObjId& parent, std::string_view key);

}  // namespace zuno::actions
