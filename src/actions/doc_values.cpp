/*
 * Turns values stored in the mergeable documents into typed results, and writes and reads the
 * watch-history record as JSON. The scalar readers accept only the exact scalar kind, and numbers
 * are stored as decimal strings that go through parse_decimal_u64. The two multi-value readers
 * fetch every conflicting value of a key with get_all and fold over them, skipping each value that
 * does not read, so one unusable value written by another replica never hides a usable one.
 * doc_child_map adds nothing to the document's ensure_map.
 */
#include "src/actions/doc_values.h"

#include <array>
#include <limits>

#include "lib/base/strict_json.h"
#include "src/actions/action_json.h"

namespace zuno::actions {

namespace {

// The order here must match the switch in parse_history_entry_record: index 0 is present, 1 is
// watched_at_ms, 2 is mutation_id.
constexpr std::array<json::FieldSpec, 3> HISTORY_ENTRY_FIELDS = {
    json::FieldSpec{"present"}, json::FieldSpec{"watched_at_ms"}, json::FieldSpec{"mutation_id"}};
constexpr json::StructShape HISTORY_ENTRY_SHAPE{"struct HistoryEntryRecord", HISTORY_ENTRY_FIELDS};

// The pointer points into `value` and is valid only while it lives; it is null for objects and for
// every non-string scalar.
const std::string* scalar_text(const crdt::Value& value) {
  const crdt::Scalar* scalar = value.scalar();
  return scalar != nullptr ? std::get_if<std::string>(scalar) : nullptr;
}

// Digits with an optional leading '+', as an unsigned 64-bit number; anything else (a sign alone included) is
// none.
std::optional<std::uint64_t> parse_decimal_u64(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  constexpr std::uint64_t MAX = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t number = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Checked before multiplying, so the number never wraps: with number 1844674407370955161,
    // digit 5 passes and gives the maximum 18446744073709551615, while digit 6 fails because (MAX
    // - 6) / 10 is 1844674407370955160.
    if (number > (MAX - digit) / 10) return std::nullopt;
    number = number * 10 + digit;
  }
  return number;
}

}  // namespace

// The fields go through the same detail value writers whose readers parse_history_entry_record
// uses.
std::string HistoryEntryRecord::to_json() const {
  std::string out = "{\"present\":";
  detail::write_value(out, present);
  out += ",\"watched_at_ms\":";
  detail::write_value(out, watched_at_ms);
  out += ",\"mutation_id\":";
  detail::write_value(out, mutation_id);
  out += '}';
  return out;
}

std::optional<HistoryEntryRecord> parse_history_entry_record(std::string_view text) {
  auto reader = json::Reader::open(text);
  if (!reader.has_value()) return std::nullopt;
  HistoryEntryRecord record;
  // The default branch stands for index 2, mutation_id.
  auto read = reader->read_struct(HISTORY_ENTRY_SHAPE, [&](json::Reader& r, std::size_t field) {
    switch (field) {
      case 0: return detail::read_value(r, record.present);
      case 1: return detail::read_value(r, record.watched_at_ms);
      default: return detail::read_value(r, record.mutation_id);
    }
  });
  // end() refuses text left after the record, such as a second object.
  if (!read.has_value() || !reader->end().has_value()) return std::nullopt;
  return record;
}

std::optional<bool> doc_value_as_bool(const crdt::Value& value) {
  const crdt::Scalar* scalar = value.scalar();
  if (scalar == nullptr) return std::nullopt;
  if (const bool* flag = std::get_if<bool>(scalar)) return *flag;
  return std::nullopt;
}

std::optional<std::string> doc_value_as_string(const crdt::Value& value) {
  if (const std::string* text = scalar_text(value)) return *text;
  return std::nullopt;
}

std::optional<std::uint64_t> doc_value_as_u64(const crdt::Value& value) {
  if (const std::string* text = scalar_text(value)) return parse_decimal_u64(*text);
  return std::nullopt;
}

std::optional<crdt::ObjId> doc_get_map(const crdt::Document& document, const crdt::ObjId& object,
                                       std::string_view key) {
  Result<std::optional<crdt::Value>> value = document.get(object, key);
  if (!value.has_value() || !value->has_value()) return std::nullopt;
  const crdt::Value::Object* child = (*value)->object();
  if (child == nullptr || child->type != crdt::ObjType::Map) return std::nullopt;
  return child->id;
}

std::optional<std::uint64_t> doc_map_u64(const crdt::Document& document, const crdt::ObjId& object,
                                         std::string_view key) {
  // get_all instead of get, because concurrent writers can leave several values: "7" and "12" give
  // 12, and a value that does not read, such as "x", is skipped rather than failing the whole key.
  Result<std::vector<crdt::Value>> values = document.get_all(object, key);
  if (!values.has_value()) return std::nullopt;
  std::optional<std::uint64_t> largest;
  for (const crdt::Value& value : *values) {
    const std::optional<std::uint64_t> number = doc_value_as_u64(value);
    if (number && (!largest || *number > *largest)) largest = number;
  }
  return largest;
}

std::optional<HistoryEntryRecord> winning_history_record(const crdt::Document& document, const crdt::ObjId& object,
                                                         std::string_view key) {
  Result<std::vector<crdt::Value>> values = document.get_all(object, key);
  if (!values.has_value()) return std::nullopt;
  std::optional<HistoryEntryRecord> winner;
  for (const crdt::Value& value : *values) {
    const std::string* text = scalar_text(value);
    // Values that are not text, and texts that do not parse as a record, are skipped.
    if (text == nullptr) continue;
    std::optional<HistoryEntryRecord> record = parse_history_entry_record(*text);
    if (!record) continue;
    // A later value wins a full tie: ">=" on both keys.
    const bool wins = !winner || record->watched_at_ms > winner->watched_at_ms ||
                      (record->watched_at_ms == winner->watched_at_ms && record->mutation_id >= winner->mutation_id);
    // With (5,"b") first and (5,"a") second, the first is kept; a second (5,"b") would replace it.
    if (wins) winner = std::move(record);
  }
  return winner;
}

Result<crdt::ObjId> doc_child_map(crdt::Document& document, const crdt::ObjId& parent, std::string_view key) {
  return document.ensure_map(parent, key);
}

}  // namespace zuno::actions
