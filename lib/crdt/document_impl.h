#pragma once
// The inside of zuno::crdt::Document, shared by document.cpp (operations, merge) and save_format.cpp (save and
// load). Nothing outside lib/crdt includes this header.
//
// Lookups keyed by anything a saved document controls are ordered maps (names, op ids) or hash tables whose hash
// crafted input cannot steer (map keys under a secret SipHash key, see MapEntries; change hashes, which are
// SHA-256, see ChangeIndex), so that no input can pile entries into one place.
//
// Identities: actor ids and the ids of derived maps are interned in one table of byte strings (`names`); an
// operation id or object id is a counter and an index into that table. Counter 0 means the root object (as an
// object) or the head of a sequence (as an element reference); DERIVED_COUNTER marks a map whose id is a hash
// of its parent, key and the values it replaced (see `derive_map_id`).
//
// State: every object is indexed (a map holds, per key, the operations whose values are still current, sorted
// with the winner last; a sequence holds its elements as an RGA tree), so that applying one operation costs a
// few lookups whatever the size of the history. Values are not copied into the state: a slot names the change
// and the operation that wrote it.
//
// The open transaction: pending operations are applied to the state at once (reads see them) and every
// modification is written to an undo log, so that rollback() walks the log backwards.

#include <compare>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "lib/crdt/byte_io.h"
#include "lib/crdt/document.h"
#include "lib/crdt/map_entries.h"
#include "lib/crdt/op_encoding.h"

namespace zuno::crdt {

inline constexpr std::uint64_t DERIVED_COUNTER = UINT64_MAX;
// Operation counters stay below 2^53, so that start + count never overflows and no counter meets the marker.
inline constexpr std::uint64_t MAX_OP_COUNTER = std::uint64_t{1} << 53;
inline constexpr std::uint32_t NO_ELEMENT = UINT32_MAX;
inline constexpr std::uint32_t NO_HEAD = UINT32_MAX;

struct Op {
  Id obj;           // the target object
  std::string key;  // map key, when the target is a map
  Id elem;          // element reference, when the target is a sequence (counter 0: the head)
  OpAction action = OpAction::Set;
  bool by_elem = false;  // the op addresses a sequence element rather than a map key
  bool insert = false;   // sequences: a new element after `elem`
  bool derived = false;  // MakeMap whose object id is derived from parent, key and pred
  Scalar value;          // Set only
  std::vector<Id> pred;  // op ids this op overwrites, in operation order
  Id made;               // the object a Make op created or joined (set when applied)
};

struct Change {
  std::uint32_t actor = 0;
  std::uint64_t seq = 0;
  std::uint64_t start_op = 0;
  InlineVec<std::uint32_t, 2> deps;  // indices of earlier changes, ascending
  std::string message;
  std::vector<Op> ops;
  ChangeHash hash{};
  std::uint64_t max_op = 0;         // largest op counter in this change and everything it depends on
  std::uint32_t head_at = NO_HEAD;  // its place in Document::Impl::heads while no change depends on it
};

// Finds a change by its hash. The table holds change numbers in open addressing, placed by the first bytes of
// the hash: a SHA-256 spreads them evenly whatever the input, and a table of numbers costs no allocation per
// change (a node-based map made a load of a long history pay for one cache miss more per change).
class ChangeIndex {
 public:
  std::optional<std::uint32_t> find(const ChangeHash& hash, const std::vector<Change>& changes) const;
  bool contains(const ChangeHash& hash, const std::vector<Change>& changes) const {
    return find(hash, changes).has_value();
  }
  // Adds changes[index] unless a change with the same hash is there already.
  void insert(std::uint32_t index, const std::vector<Change>& changes);
  // Room for `count` changes in all.
  void reserve(std::size_t count, const std::vector<Change>& changes);

 private:
  // Empty: change UINT32_MAX. The tag is the hash's second four bytes, so that a probe reads a change only
  // when it has all but found it.
  struct Entry {
    std::uint32_t tag = 0;
    std::uint32_t change = UINT32_MAX;
  };
  void place(std::uint32_t index, const std::vector<Change>& changes);
  // A table of `capacity` slots (a power of two) holding changes[0, end).
  void rebuild(std::size_t capacity, std::uint32_t end, const std::vector<Change>& changes);

  std::vector<Entry> m_slots;
  std::size_t m_count = 0;
};

// Sequence children are ordered by operation id, largest first; the key carries the actor bytes so that the
// container needs no access to the name table.
using SortKey = std::pair<std::uint64_t, Bytes>;
using Children = std::map<SortKey, std::uint32_t, std::greater<>>;

struct Element {
  Id id;
  std::uint32_t parent = NO_ELEMENT;  // NO_ELEMENT: inserted after the head
  std::vector<Slot> values;           // current values, winner last; empty when removed
  Children children;
};

struct Object {
  ObjType type = ObjType::Map;
  MapEntries entries;             // maps
  std::vector<Element> elements;  // sequences, in the order they arrived
  Children head_children;
  std::map<Id, std::uint32_t> element_index;
  // Visible elements in document order, rebuilt on demand after a change.
  mutable std::vector<std::uint32_t> visible;
  mutable bool visible_dirty = true;
};

struct UndoMapKey {
  Id obj;
  std::string key;
  std::optional<KeyState> old;  // none: the key had no entry
};
struct UndoCreate {
  Id obj;
};
struct UndoInsert {
  Id obj;
};
struct UndoElement {
  Id obj;
  std::uint32_t element = 0;
  std::vector<Slot> old;
};
using Undo = std::variant<UndoMapKey, UndoCreate, UndoInsert, UndoElement>;

// One compressed piece of the saved form: the changes from the end of the chunk before up to `changes_end`,
// with the names and the objects they added to the tables, kept encoded so that a later save only copies it.
struct SavedChunk {
  std::size_t changes_end = 0;
  std::size_t names_end = 0;
  std::size_t objects_end = 0;
  std::size_t body_bytes = 0;  // before compression
  Bytes bytes;                 // as written: body length, compressed length, compressed body
};

// What earlier saves (or the load) encoded. Changes, the name table and the table of objects that operations
// refer to are only ever appended to, so chunks stay valid while the document grows.
struct SaveState {
  std::vector<SavedChunk> chunks;
  std::map<Id, std::uint32_t> object_index;  // object -> its number in the saved form (the root is 0)
  std::vector<Id> object_table;              // object number - 1 -> object
};

struct ChunkEncoder;
struct LoadContext;

struct Document::Impl {
  ActorId actor;

  std::vector<Bytes> names;
  std::map<std::string, std::uint32_t, std::less<>> name_index;
  std::vector<std::uint64_t> seq_of;      // per name: number of changes applied from that actor
  std::vector<std::uint64_t> next_op_of;  // per name: first counter its next change may use

  std::vector<Change> changes;
  ChangeIndex change_index;
  // Indices of the changes no other change depends on, in no particular order; each such change knows its
  // place (head_at), so that a change removes the heads it depends on in constant time.
  std::vector<std::uint32_t> heads;
  std::map<Id, Object> objects;
  std::uint64_t max_op = 0;
  // While a saved document loads: how many values one key may hold. A key only gathers values from replicas
  // that wrote it concurrently, so an honest document stays far below; the cap keeps a hostile one from
  // making each write to the key cost time in proportion to millions of values.
  std::size_t value_cap = SIZE_MAX;

  std::vector<Op> pending;
  std::vector<Undo> undo;
  std::uint64_t max_op_before_pending = 0;

  // The last save (or the loaded bytes) until the next change, and the chunks it is made of.
  mutable std::optional<Bytes> saved;
  mutable SaveState save_state;
  mutable ByteWriter hash_scratch;  // reused by hash_change
  mutable std::vector<ChangeHash> hash_deps_scratch;

  // The save format (save_format.cpp). Adds a chunk for the changes that no chunk holds yet and merges the
  // newest chunks once they have grown alike.
  void save_new_changes() const;
  // Replaces the chunks from `keep` on with one chunk holding their changes and every change after them.
  void encode_tail(std::size_t keep) const;
  void encode_change(std::size_t index, ChunkEncoder& out) const;
  // Reads one chunk's body (a version-1 body is one chunk) and applies its changes.
  Result<void> load_chunk(std::span<const std::uint8_t> body, LoadContext& context);
  Result<void> load_tables(ByteReader& r, LoadContext& context);
  // Reads the chunks of a version-2 file from `r` (over `file`, which follows the magic) and keeps their bytes.
  Result<void> load_chunks(std::span<const std::uint8_t> file, ByteReader& r, LoadContext& context);
  Result<Change> read_change(std::uint64_t index, LoadContext& context);
  Result<Op> read_op(std::uint64_t counter, LoadContext& context);

  Impl();

  std::uint32_t intern(std::span<const std::uint8_t> bytes);
  std::optional<std::uint32_t> find_name(std::span<const std::uint8_t> bytes) const;
  // Operation order: larger counter, then larger actor bytes.
  bool less(const Id& a, const Id& b) const;
  SortKey sort_key(const Id& id) const { return {id.counter, names[id.actor]}; }
  // Whether `id` is one of `pred`, which is in operation order.
  bool in_pred(const std::vector<Id>& pred, const Id& id) const;

  const Op& op_at(const Slot& slot) const;
  Value value_of(const Slot& slot) const;
  ObjId to_public(const Id& id) const;
  std::optional<Id> from_public(const ObjId& id) const;

  Result<const Object*> object(const ObjId& id, Id* internal = nullptr) const;
  const std::vector<std::uint32_t>& visible(const Object& obj) const;

  ChangeHash hash_change(const Change& change) const;
  // At least the size of the change's canonical form, which hash_change builds: a load charges it before the
  // form is built, since every id in it spells out its actor's bytes.
  std::uint64_t hash_input_bound(const Change& change) const;
  std::vector<ChangeHash> heads_sorted() const;
  std::uint64_t deps_max_op(const InlineVec<std::uint32_t, 2>& deps) const;
  // Checks the change's sequence number and operation counters against what its actor has already done.
  Result<void> check_change(const Change& change) const;
  // Applies every op of a change that will be stored at `index`, then records the change.
  Result<void> apply_change(Change change);
  void record_change(Change change);
  Result<void> apply_op(Op& op, Id op_id, std::uint32_t change, std::uint32_t index, std::vector<Undo>* log);
  Result<void> make_object(Op& op, Id op_id, std::vector<Undo>* log);
  // Walks the undo log back to `mark` entries.
  void undo_to(std::size_t mark);
  // Throws the open transaction away.
  void undo_pending();

  // Opens a pending op: assigns its id, applies it and logs how to undo it.
  Result<Id> add_pending(Op op);
  std::uint32_t self();

  // Canonical form of an id: the counter, then (unless 0) the actor bytes.
  void write_id(ByteWriter& w, const Id& id) const;
  // Id of a map taken with ensure_map(): the first 16 bytes of SHA-256 over the parent, the key and the
  // values the new map replaces. Replicas that create the child map of one key from the same state agree on it.
  Bytes derive_map_id(const Id& parent, std::string_view key, const std::vector<Id>& pred) const;
  // The op ids a new write to the key replaces: its current values and its removals, in operation order.
  std::vector<Id> current_ids(const Object& obj, std::string_view key) const;
  Result<const Object*> sequence(const ObjId& id, Id* internal) const;
  // The element a new element at `index` follows: the head for index 0.
  Result<Id> insert_reference(const Object& obj, std::size_t index) const;
};

void write_scalar(ByteWriter& w, const Scalar& value);

inline std::uint8_t op_flags(const Op& op) {
  return op_encoding::flags_byte({op.action, op.insert, op.derived, op.by_elem});
}

}  // namespace zuno::crdt
