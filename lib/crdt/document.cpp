/*
 * Holds the replicated document: maps keyed by string, and lists and texts as RGA trees of
 * elements, all kept in Impl. Local edits build ops that are applied at once as pending, with an
 * undo log so that a failure or rollback can revert them. commit turns them into a hashed change
 * that depends on the current heads. merge copies the other document's unseen changes, remaps
 * their actor indices into this document's name table and applies them in dependency order. Each
 * value records the op that wrote it (a Slot), and the winner among conflicting values is the one
 * with the greatest id under less.
 */
#include "lib/crdt/document.h"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "lib/base/unicode.h"
#include "lib/crdt/byte_io.h"
#include "lib/crdt/document_impl.h"
#include "lib/crdt/sha256.h"

namespace zuno::crdt {

namespace {

constexpr char NO_OBJECT[] = "the object does not exist";
constexpr char NOT_A_MAP[] = "the object is not a map";
constexpr char NOT_A_SEQUENCE[] = "the object is not a list or a text";
constexpr char NOT_A_TEXT[] = "the object is not a text";
constexpr char OUT_OF_RANGE[] = "the index is out of range";
constexpr char INVALID_OP[] = "a change holds an invalid operation";
constexpr char SEQ_ORDER[] = "a change's sequence number is out of order";
constexpr char COUNTER_ORDER[] = "a change's operation counters are out of order";
constexpr char DIVERGED[] = "the documents hold different changes from the same actor";
constexpr char MISSING_DEPS[] = "a change's dependencies are missing";
constexpr char NO_COUNTERS[] = "the document has run out of operation counters";
constexpr char TOO_MANY_VALUES[] = "a key holds too many conflicting values";

ActorId random_actor() {
  // sodium_init is idempotent and thread-safe; randombytes_buf works after it on every platform.
  static const bool ready = sodium_init() >= 0;
  (void)ready;
  // Sixteen random bytes, so that two documents created apart are very unlikely to share an actor
  // id.
  ActorId actor(16);
  randombytes_buf(actor.data(), actor.size());
  return actor;
}

std::string name_key(std::span<const std::uint8_t> bytes) { return std::string(as_chars(bytes)); }

// Any action other than MakeList or MakeText maps to Map; callers pass only make actions or rely
// on that default.
ObjType made_type(OpAction action) {
  switch (action) {
    case OpAction::MakeList: return ObjType::List;
    case OpAction::MakeText: return ObjType::Text;
    default: return ObjType::Map;
  }
}

OpAction make_action(ObjType type) {
  switch (type) {
    case ObjType::List: return OpAction::MakeList;
    case ObjType::Text: return OpAction::MakeText;
    default: return OpAction::MakeMap;
  }
}

bool is_make(OpAction action) {
  return action == OpAction::MakeMap || action == OpAction::MakeList || action == OpAction::MakeText;
}

// Copies only the op ids of the slots, in their stored order.
template <class Slots>
std::vector<Id> slot_ids(const Slots& slots) {
  std::vector<Id> ids;
  ids.reserve(slots.size());
  for (const Slot& s : slots) ids.push_back(s.id);
  return ids;
}

}  // namespace

// ---- Values and identities --------------------------------------------------------------------------------

void write_scalar(ByteWriter& w, const Scalar& value) {
  using namespace op_encoding;
  std::visit(
      [&](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, Null>) {
          // Each value is a one-byte tag followed by its payload; hash_change feeds this form into
          // the change hash, so the tags and payloads must stay stable.
          w.byte(TAG_NULL);
        } else if constexpr (std::is_same_v<T, bool>) {
          w.byte(v ? TAG_TRUE : TAG_FALSE);
        } else if constexpr (std::is_same_v<T, std::string>) {
          w.byte(TAG_STRING);
          w.blob(v);
        } else if constexpr (std::is_same_v<T, std::int64_t>) {
          w.byte(TAG_INT);
          w.zigzag(v);
        } else if constexpr (std::is_same_v<T, std::uint64_t>) {
          w.byte(TAG_UINT);
          w.varint(v);
        } else if constexpr (std::is_same_v<T, double>) {
          w.byte(TAG_DOUBLE);
          w.f64(v);
        } else {
          w.byte(TAG_BYTES);
          w.blob(std::span<const std::uint8_t>(v));
        }
      },
      value);
}

void Document::Impl::write_id(ByteWriter& w, const Id& id) const {
  w.varint(id.counter);
  // The root has counter 0 and no actor, so only its counter is written; every other id also
  // carries the actor's bytes, not the local name index, which differs between documents.
  if (id.counter != 0) w.blob(std::span<const std::uint8_t>(names[id.actor]));
}

Bytes Document::Impl::derive_map_id(const Id& parent, std::string_view key, const std::vector<Id>& pred) const {
  ByteWriter w;
  // A fixed prefix and a zero separator keep these inputs apart from any other hashed form.
  w.raw(std::string_view("zuno.crdt.ensure_map"));
  w.byte(0);
  write_id(w, parent);
  w.blob(key);
  w.varint(pred.size());
  for (const Id& p : pred) write_id(w, p);
  const auto digest = sha256(w.data());
  // Depends only on parent, key and predecessors, so two actors that run ensure_map on the same
  // state derive the same object id and their maps merge into one.
  return Bytes(digest.begin(), digest.begin() + 16);
}

Document::Impl::Impl() = default;

// Interning a new name also grows seq_of and next_op_of, so all three tables stay indexed by the
// same name number.
std::uint32_t Document::Impl::intern(std::span<const std::uint8_t> bytes) {
  auto it = name_index.find(as_chars(bytes));
  if (it != name_index.end()) return it->second;
  auto index = static_cast<std::uint32_t>(names.size());
  names.emplace_back(bytes.begin(), bytes.end());
  name_index.emplace(name_key(bytes), index);
  seq_of.push_back(0);
  // A new actor starts with no changes seen (seq 0), and its first op counter may be 1.
  next_op_of.push_back(1);
  return index;
}

std::optional<std::uint32_t> Document::Impl::find_name(std::span<const std::uint8_t> bytes) const {
  auto it = name_index.find(as_chars(bytes));
  if (it == name_index.end()) return std::nullopt;
  return it->second;
}

// Interns the document's own actor on demand; the index stays stable once assigned.
std::uint32_t Document::Impl::self() { return intern(actor); }

bool Document::Impl::less(const Id& a, const Id& b) const {
  // A total order on ids: first by counter, then by the actor's bytes. Equal counters from one
  // actor compare equal.
  if (a.counter != b.counter) return a.counter < b.counter;
  if (a.actor == b.actor) return false;
  return names[a.actor] < names[b.actor];
}

bool Document::Impl::in_pred(const std::vector<Id>& pred, const Id& id) const {
  // Short lists are scanned; longer ones must be sorted by less, as current_ids produces them, for
  // the binary search to be valid.
  if (pred.size() <= 8) return std::find(pred.begin(), pred.end(), id) != pred.end();
  auto it = std::lower_bound(pred.begin(), pred.end(), id, [&](const Id& a, const Id& b) { return less(a, b); });
  return it != pred.end() && *it == id;
}

const Op& Document::Impl::op_at(const Slot& slot) const {
  // Slots of pending ops use change == changes.size(), the index the commit will take, so they
  // stay valid once the change is recorded there.
  if (slot.change == changes.size()) return pending[slot.op];
  return changes[slot.change].ops[slot.op];
}

Value Document::Impl::value_of(const Slot& slot) const {
  const Op& op = op_at(slot);
  if (op.action == OpAction::Set) return Value{op.value};
  // An object-making op reads as a reference to the object it made.
  return Value{Value::Object{made_type(op.action), to_public(op.made)}};
}

ObjId Document::Impl::to_public(const Id& id) const {
  if (id.counter == 0) return ObjId::root();
  return ObjId(id.counter, names[id.actor]);
}

std::optional<Id> Document::Impl::from_public(const ObjId& id) const {
  // An unknown actor means no object of that id can exist here, so the lookup fails instead of
  // interning a name.
  if (id.is_root()) return Id{};
  auto name = find_name(id.actor());
  if (!name) return std::nullopt;
  return Id{id.counter(), *name};
}

// On success, `internal` (when given) receives the internal id used to build ops on this object.
Result<const Object*> Document::Impl::object(const ObjId& id, Id* internal) const {
  auto key = from_public(id);
  if (!key) return fail(NO_OBJECT);
  auto it = objects.find(*key);
  if (it == objects.end()) return fail(NO_OBJECT);
  if (internal) *internal = *key;
  return &it->second;
}

const std::vector<std::uint32_t>& Document::Impl::visible(const Object& obj) const {
  // The visible order is cached on the object and rebuilt only after an insert or value change
  // sets visible_dirty.
  if (!obj.visible_dirty) return obj.visible;
  obj.visible.clear();
  // Depth-first over the RGA tree without recursion: a hostile document may nest elements very deeply.
  std::vector<std::pair<Children::const_iterator, Children::const_iterator>> stack;
  stack.emplace_back(obj.head_children.begin(), obj.head_children.end());
  while (!stack.empty()) {
    auto& top = stack.back();
    if (top.first == top.second) {
      stack.pop_back();
      continue;
    }
    // Each step visits an element and then descends into its children before its later siblings,
    // which gives pre-order over the tree with siblings in Children order.
    std::uint32_t index = top.first->second;
    ++top.first;
    const Element& e = obj.elements[index];
    // An element whose values were all removed keeps its place in the tree, because other elements
    // may hang under it, but it is not visible.
    if (!e.values.empty()) obj.visible.push_back(index);
    if (!e.children.empty()) stack.emplace_back(e.children.begin(), e.children.end());
  }
  obj.visible_dirty = false;
  return obj.visible;
}

// ---- Changes ------------------------------------------------------------------------------------------------

ChangeHash Document::Impl::hash_change(const Change& change) const {
  // Reuses the scratch buffers, so it allocates little per change; two hashes cannot run on the
  // same Impl at once.
  ByteWriter& w = hash_scratch;
  w.clear();
  w.raw(std::string_view("zuno.crdt.change"));
  // The byte after the prefix is the format's version; changing any field or its order changes
  // every change hash.
  w.byte(1);
  w.blob(std::span<const std::uint8_t>(names[change.actor]));
  w.varint(change.seq);
  w.varint(change.start_op);
  std::vector<ChangeHash>& deps = hash_deps_scratch;
  deps.clear();
  for (std::uint32_t d : change.deps) deps.push_back(changes[d].hash);
  // Dependency hashes are sorted, so the hash does not depend on the local indices of the
  // dependencies.
  std::sort(deps.begin(), deps.end());
  w.varint(deps.size());
  for (const ChangeHash& h : deps) w.raw(h);
  w.blob(change.message);
  w.varint(change.ops.size());
  for (const Op& op : change.ops) {
    write_id(w, op.obj);
    w.byte(op_flags(op));
    if (op.by_elem) {
      write_id(w, op.elem);
    } else {
      w.blob(op.key);
    }
    // Only Set ops carry a value; for other actions the action is inferred from the flag byte.
    if (op.action == OpAction::Set) write_scalar(w, op.value);
    w.varint(op.pred.size());
    for (const Id& p : op.pred) write_id(w, p);
  }
  return sha256(w.data());
}

std::uint64_t Document::Impl::hash_input_bound(const Change& change) const {
  // Every varint counts as 10 bytes, its largest size, so this never falls below the bytes
  // hash_change writes for the same change.
  constexpr std::uint64_t VARINT = 10;
  const auto id_bound = [&](const Id& id) -> std::uint64_t {
    return VARINT + (id.counter != 0 ? VARINT + names[id.actor].size() : 0);
  };
  const auto value_bound = [](const Scalar& value) -> std::uint64_t {
    if (const auto* s = std::get_if<std::string>(&value)) return VARINT + s->size();
    if (const auto* b = std::get_if<Bytes>(&value)) return VARINT + b->size();
    return VARINT;
  };
  // Counts the fixed prefix and version byte, the actor blob, the varints for seq, start_op and
  // the two counts, 32 bytes per dependency, and the message blob.
  std::uint64_t bound = 32 + VARINT + names[change.actor].size() + 4 * VARINT +
                        change.deps.size() * sizeof(ChangeHash) + VARINT + change.message.size();
  for (const Op& op : change.ops) {
    bound += id_bound(op.obj) + 1 + (op.by_elem ? id_bound(op.elem) : VARINT + op.key.size()) + VARINT;
    // The value adds one tag byte; an f64 payload of 8 bytes fits within the 10 counted for a
    // varint.
    if (op.action == OpAction::Set) bound += 1 + value_bound(op.value);
    for (const Id& p : op.pred) bound += id_bound(p);
  }
  return bound;
}

std::uint64_t Document::Impl::deps_max_op(const InlineVec<std::uint32_t, 2>& deps) const {
  std::uint64_t m = 0;
  // The largest op counter any dependency has seen, or 0 for a change without dependencies.
  for (std::uint32_t d : deps) m = std::max(m, changes[d].max_op);
  return m;
}

Result<void> Document::Impl::check_change(const Change& change) const {
  if (change.actor >= names.size()) return fail(INVALID_OP, ErrorKind::InvalidData);
  // Changes from one actor must arrive in sequence: if seq_of holds 3, only seq 4 is accepted.
  if (change.seq != seq_of[change.actor] + 1) return fail(SEQ_ORDER, ErrorKind::InvalidData);
  // Counters must not go back for the actor, must start above 0, and the ops must fit below
  // MAX_OP_COUNTER; the subtraction is on the right so that the sum cannot overflow.
  if (change.start_op < next_op_of[change.actor] || change.start_op == 0 ||
      change.start_op > MAX_OP_COUNTER - change.ops.size())
    return fail(COUNTER_ORDER, ErrorKind::InvalidData);
  return {};
}

Result<void> Document::Impl::apply_change(Change change) {
  ZUNO_TRY(check_change(change));
  // The change will be pushed at this index, so ops applied now refer to it by the index it is
  // about to take.
  auto index = static_cast<std::uint32_t>(changes.size());
  for (std::size_t i = 0; i < change.ops.size(); ++i) {
    // The ops of a change have consecutive counters: start_op 10 with three ops gives ids 10, 11
    // and 12.
    Id op_id{change.start_op + i, change.actor};
    ZUNO_TRY(apply_op(change.ops[i], op_id, index, static_cast<std::uint32_t>(i), nullptr));
  }
  record_change(std::move(change));
  return {};
}

void Document::Impl::record_change(Change change) {
  // With start_op 10 and three ops, last is 12. An empty change has no ops and contributes 0.
  std::uint64_t last = change.ops.empty() ? 0 : change.start_op + change.ops.size() - 1;
  change.max_op = std::max(deps_max_op(change.deps), last);
  auto index = static_cast<std::uint32_t>(changes.size());
  // Each dependency stops being a head. head_at holds each head's place in `heads`, so removal is
  // a swap with the last entry, and NO_HEAD marks a change that is no longer a head.
  for (std::uint32_t d : change.deps) {
    // Swaps the last head into the place of the one removed.
    const std::uint32_t at = changes[d].head_at;
    if (at == NO_HEAD) continue;
    changes[heads.back()].head_at = at;
    heads[at] = heads.back();
    heads.pop_back();
    changes[d].head_at = NO_HEAD;
  }
  // The new change is always a head until a later change depends on it.
  change.head_at = static_cast<std::uint32_t>(heads.size());
  heads.push_back(index);
  seq_of[change.actor] = change.seq;
  // The next change from this actor must start its counters after this one's last op.
  next_op_of[change.actor] = change.start_op + change.ops.size();
  max_op = std::max(max_op, change.max_op);
  changes.push_back(std::move(change));
  // The change is in `changes` before it is indexed, because the index reads the hash from
  // `changes`.
  change_index.insert(index, changes);
  // `saved` is reset on every recorded change.
  saved.reset();
}

namespace {

std::uint64_t hash_bits(const ChangeHash& hash) {
  std::uint64_t v = 0;
  // Takes the hash's first 8 bytes in host byte order: the low bits choose the start slot and the
  // high 32 bits are the tag.
  std::memcpy(&v, hash.data(), sizeof v);
  return v;
}

}  // namespace

std::optional<std::uint32_t> ChangeIndex::find(const ChangeHash& hash, const std::vector<Change>& changes) const {
  if (m_slots.empty()) return std::nullopt;
  const std::uint64_t bits = hash_bits(hash);
  const auto tag = static_cast<std::uint32_t>(bits >> 32);
  const std::size_t mask = m_slots.size() - 1;
  // Linear probing over a power-of-two table; an empty slot (change UINT32_MAX) ends the search,
  // which the load limit in insert guarantees exists.
  for (std::size_t at = bits & mask;; at = (at + 1) & mask) {
    const Entry& e = m_slots[at];
    if (e.change == UINT32_MAX) return std::nullopt;
    // The tag filters out most mismatches before the full 32-byte comparison.
    if (e.tag == tag && changes[e.change].hash == hash) return e.change;
  }
}

void ChangeIndex::insert(std::uint32_t index, const std::vector<Change>& changes) {
  // At most three quarters full, so that probes stay short and always end at an empty slot.
  if (4 * (m_count + 1) > 3 * m_slots.size()) rebuild(std::max<std::size_t>(64, 2 * m_slots.size()), index, changes);
  place(index, changes);
}

void ChangeIndex::reserve(std::size_t count, const std::vector<Change>& changes) {
  std::size_t capacity = std::max<std::size_t>(64, m_slots.size());
  while (3 * capacity < 4 * count) capacity *= 2;
  if (capacity > m_slots.size()) rebuild(capacity, static_cast<std::uint32_t>(changes.size()), changes);
}

void ChangeIndex::place(std::uint32_t index, const std::vector<Change>& changes) {
  const ChangeHash& hash = changes[index].hash;
  const std::uint64_t bits = hash_bits(hash);
  const auto tag = static_cast<std::uint32_t>(bits >> 32);
  const std::size_t mask = m_slots.size() - 1;
  for (std::size_t at = bits & mask;; at = (at + 1) & mask) {
    Entry& e = m_slots[at];
    if (e.change == UINT32_MAX) {
      e = Entry{tag, index};
      ++m_count;
      return;
    }
    // A hash already present is not added twice, so m_count counts distinct hashes.
    if (e.tag == tag && changes[e.change].hash == hash) return;
  }
}

void ChangeIndex::rebuild(std::size_t capacity, std::uint32_t end, const std::vector<Change>& changes) {
  // Every change before `end` is in the table, so the new table is filled from the changes in order, which
  // reads them front to back rather than at the old table's random places.
  m_slots.assign(capacity, Entry{});
  m_count = 0;
  for (std::uint32_t i = 0; i < end; ++i) place(i, changes);
}

// ---- Operations ---------------------------------------------------------------------------------------------

Result<void> Document::Impl::make_object(Op& op, Id op_id, std::vector<Undo>* log) {
  // Ops that set or delete a value make no object.
  if (!is_make(op.action)) return {};
  Id id = op_id;
  // A derived map takes the fixed DERIVED_COUNTER and a name interned from the derived bytes, not
  // the op's own id.
  if (op.derived) id = Id{DERIVED_COUNTER, intern(derive_map_id(op.obj, op.key, op.pred))};
  auto [it, inserted] = objects.try_emplace(id);
  if (inserted) {
    it->second.type = made_type(op.action);
    if (log) log->push_back(UndoCreate{id});
  } else if (!op.derived || it->second.type != ObjType::Map) {
    return fail(INVALID_OP, ErrorKind::InvalidData);
  }
  op.made = id;
  return {};
}

Result<void> Document::Impl::apply_op(Op& op, Id op_id, std::uint32_t change, std::uint32_t index,
                                      std::vector<Undo>* log) {
  auto found = objects.find(op.obj);
  if (found == objects.end()) return fail(INVALID_OP, ErrorKind::InvalidData);
  Object& obj = found->second;
  for (const Id& p : op.pred) {
    // Each predecessor must be a real op (counter above 0) with a lower counter than this op, and
    // an actor known here.
    if (p.counter == 0 || p.counter >= op_id.counter || p.actor >= names.size())
      return fail(INVALID_OP, ErrorKind::InvalidData);
  }
  // Only MakeMap may use a derived id.
  if (op.derived && op.action != OpAction::MakeMap) return fail(INVALID_OP, ErrorKind::InvalidData);
  Slot slot{op_id, change, index};

  if (obj.type == ObjType::Map) {
    if (op.by_elem || op.insert) return fail(INVALID_OP, ErrorKind::InvalidData);
    // One lookup finds the key or adds it: a load inserts every key of the document.
    auto [entry, added] = obj.entries.find_or_add(op.key);
    // The key's previous state is saved before it changes, or nullopt when the key is new, so
    // undo_to can restore it or drop it.
    if (log) log->push_back(UndoMapKey{op.obj, op.key, added ? std::nullopt : std::optional<KeyState>(*entry)});
    KeyState& state = *entry;
    if (!op.pred.empty()) {
      // The ops named in pred are overwritten: their values and their deletion marks both go.
      erase_where(state.values, [&](const Slot& s) { return in_pred(op.pred, s.id); });
      std::erase_if(state.removals, [&](const Id& r) { return in_pred(op.pred, r); });
    }
    // value_cap bounds the concurrent values plus deletion marks that one key may hold.
    if (state.values.size() + state.removals.size() >= value_cap) return fail(TOO_MANY_VALUES, ErrorKind::InvalidData);
    if (op.action == OpAction::Delete) {
      // A delete leaves its id as a mark, so that a later op on the key lists it in pred.
      state.removals.push_back(op_id);
    } else {
      ZUNO_TRY(make_object(op, op_id, log));
      // Values stay sorted by less, which keeps the winner, the greatest id, at the back.
      auto pos = std::upper_bound(state.values.begin(), state.values.end(), slot,
                                  [&](const Slot& a, const Slot& b) { return less(a.id, b.id); });
      state.values.insert(pos, slot);
    }
    return {};
  }

  // Lists and texts.
  if (!op.by_elem || op.derived) return fail(INVALID_OP, ErrorKind::InvalidData);
  if (op.insert) {
    if (op.action == OpAction::Delete) return fail(INVALID_OP, ErrorKind::InvalidData);
    // An elem with counter 0 means insertion at the head of the sequence.
    std::uint32_t parent = NO_ELEMENT;
    if (op.elem.counter != 0) {
      auto it = obj.element_index.find(op.elem);
      if (it == obj.element_index.end()) return fail(INVALID_OP, ErrorKind::InvalidData);
      parent = it->second;
    }
    // An insert's own id becomes the element id, so a repeated id would make two elements with one
    // identity.
    if (obj.element_index.contains(op_id)) return fail(INVALID_OP, ErrorKind::InvalidData);
    ZUNO_TRY(make_object(op, op_id, log));
    auto element = static_cast<std::uint32_t>(obj.elements.size());
    Element e;
    e.id = op_id;
    e.parent = parent;
    e.values.push_back(slot);
    obj.elements.push_back(std::move(e));
    // Siblings are kept in sort_key order of their ids, and visible walks them in that order.
    Children& siblings = parent == NO_ELEMENT ? obj.head_children : obj.elements[parent].children;
    siblings.emplace(sort_key(op_id), element);
    obj.element_index.emplace(op_id, element);
    obj.visible_dirty = true;
    // Logged last, after the element is pushed, because undo_to removes the last element for this
    // entry.
    if (log) log->push_back(UndoInsert{op.obj});
    return {};
  }
  // Updates and deletes must name an existing element; the head cannot be updated.
  if (op.elem.counter == 0) return fail(INVALID_OP, ErrorKind::InvalidData);
  auto it = obj.element_index.find(op.elem);
  if (it == obj.element_index.end()) return fail(INVALID_OP, ErrorKind::InvalidData);
  std::uint32_t element = it->second;
  // The element's values are copied into the log before the predecessors are erased.
  if (log) log->push_back(UndoElement{op.obj, element, obj.elements[element].values});
  std::vector<Slot>& values = obj.elements[element].values;
  // A delete removes only the values named in pred and adds none, so an element with no values
  // left becomes invisible.
  if (!op.pred.empty()) std::erase_if(values, [&](const Slot& s) { return in_pred(op.pred, s.id); });
  if (values.size() >= value_cap) return fail(TOO_MANY_VALUES, ErrorKind::InvalidData);
  if (op.action != OpAction::Delete) {
    ZUNO_TRY(make_object(op, op_id, log));
    auto pos = std::upper_bound(values.begin(), values.end(), slot,
                                [&](const Slot& a, const Slot& b) { return less(a.id, b.id); });
    values.insert(pos, slot);
  }
  obj.visible_dirty = true;
  return {};
}

void Document::Impl::undo_to(std::size_t mark) {
  // Entries are undone newest first, which UndoInsert needs: the element it removes is the last
  // one pushed, and it is last only if every later entry is already undone.
  while (undo.size() > mark) {
    Undo entry = std::move(undo.back());
    undo.pop_back();
    std::visit(
        [&](auto& u) {
          using T = std::decay_t<decltype(u)>;
          if constexpr (std::is_same_v<T, UndoCreate>) {
            objects.erase(u.obj);
          } else {
            Object& obj = objects.at(u.obj);
            if constexpr (std::is_same_v<T, UndoMapKey>) {
              if (!u.old) {
                // A key that the undone op added is removed entirely.
                obj.entries.erase(u.key);
              } else {
                obj.entries.assign(u.key, std::move(*u.old));
              }
            } else if constexpr (std::is_same_v<T, UndoInsert>) {
              const Element& e = obj.elements.back();
              Children& siblings = e.parent == NO_ELEMENT ? obj.head_children : obj.elements[e.parent].children;
              siblings.erase(sort_key(e.id));
              obj.element_index.erase(e.id);
              obj.elements.pop_back();
              obj.visible_dirty = true;
            } else {
              obj.elements[u.element].values = std::move(u.old);
              obj.visible_dirty = true;
            }
          }
        },
        entry);
  }
}

void Document::Impl::undo_pending() {
  undo_to(0);
  pending.clear();
  // Puts back the counter that was in place before the first pending op, so the next local op
  // reuses the freed counters.
  max_op = max_op_before_pending;
}

Result<Id> Document::Impl::add_pending(Op op) {
  // Remembers the counter before the first pending op; commit starts the change right after it.
  if (pending.empty()) max_op_before_pending = max_op;
  if (max_op + 1 >= MAX_OP_COUNTER) return fail(NO_COUNTERS);
  // One above the largest counter seen from any actor, so a local op sorts after every op it could
  // have observed.
  Id id{max_op + 1, self()};
  std::size_t mark = undo.size();
  pending.push_back(std::move(op));
  // The pending op is applied at once, so reads see it, and its slot refers to change index
  // changes.size().
  auto applied = apply_op(pending.back(), id, static_cast<std::uint32_t>(changes.size()),
                          static_cast<std::uint32_t>(pending.size() - 1), &undo);
  if (!applied.has_value()) {
    // A failed op reverts only its own undo entries, and the earlier pending ops stay in place.
    undo_to(mark);
    pending.pop_back();
    return tl::unexpected(applied.error());
  }
  // Only a successful op advances the counter, so the ops of a change have consecutive counters.
  max_op = id.counter;
  return id;
}

// ---- Document -----------------------------------------------------------------------------------------------

Document::Document() : Document(random_actor()) {}

Document::Document(ActorId actor) : m_impl(std::make_unique<Impl>()) {
  m_impl->actor = std::move(actor);
  // The root is the object with the empty id, and it is always a map.
  m_impl->objects.try_emplace(Id{}).first->second.type = ObjType::Map;
}

Document::~Document() = default;
Document::Document(Document&&) noexcept = default;
Document& Document::operator=(Document&&) noexcept = default;

const ActorId& Document::actor() const { return m_impl->actor; }

std::optional<ChangeHash> Document::commit(std::string_view message) {
  Impl& d = *m_impl;
  if (d.pending.empty()) return std::nullopt;
  Change change;
  change.actor = d.self();
  change.seq = d.seq_of[change.actor] + 1;
  // Pending ops took consecutive counters from this value onward, matching the counters
  // apply_change would give them.
  change.start_op = d.max_op_before_pending + 1;
  // The new change depends on every current head, so it follows everything the document holds.
  change.deps.assign(d.heads.begin(), d.heads.end());
  std::sort(change.deps.begin(), change.deps.end());
  change.message = std::string(message);
  change.ops = std::move(d.pending);
  d.pending.clear();
  // Once committed, the pending ops can no longer be undone.
  d.undo.clear();
  change.hash = d.hash_change(change);
  ChangeHash hash = change.hash;
  d.record_change(std::move(change));
  return hash;
}

void Document::rollback() { m_impl->undo_pending(); }

bool Document::has_pending() const { return !m_impl->pending.empty(); }

std::vector<ChangeHash> Document::heads() const { return m_impl->heads_sorted(); }

std::vector<ChangeHash> Document::Impl::heads_sorted() const {
  std::vector<ChangeHash> out;
  out.reserve(heads.size());
  for (std::uint32_t h : heads) out.push_back(changes[h].hash);
  std::sort(out.begin(), out.end());
  return out;
}

Document Document::fork() const { return fork(random_actor()); }

Document Document::fork(ActorId actor) const {
  // The copy takes this document's state, then the new actor and none of the uncommitted edits.
  Document out(ActorId{});
  *out.m_impl = *m_impl;
  out.m_impl->actor = std::move(actor);
  if (!out.m_impl->pending.empty()) out.m_impl->undo_pending();
  return out;
}

Result<void> Document::merge(const Document& other) {
  if (this == &other) return {};
  // Local pending ops are committed first; otherwise their slots, which point at index
  // changes.size(), would refer to the first merged change instead.
  commit();
  Impl& d = *m_impl;
  const Impl& o = *other.m_impl;

  std::vector<std::uint32_t> todo;
  for (std::uint32_t i = 0; i < o.changes.size(); ++i) {
    // Changes already present, found by hash, are skipped.
    if (!d.change_index.contains(o.changes[i].hash, d.changes)) todo.push_back(i);
  }
  if (todo.empty()) return {};

  // Two documents that hold different changes under one actor's sequence number (an actor id used twice)
  // cannot be merged; find that out before anything is applied.
  std::map<std::string, std::uint64_t, std::less<>> next_seq;
  // The other document lists each actor's changes in sequence order, so each one must take the
  // next sequence number: if seq_of holds 3 here, that actor's missing changes must be 4, 5 and so
  // on.
  for (std::uint32_t i : todo) {
    const Change& c = o.changes[i];
    std::string key = name_key(o.names[c.actor]);
    auto it = next_seq.find(key);
    if (it == next_seq.end()) {
      auto name = d.find_name(o.names[c.actor]);
      it = next_seq.emplace(std::move(key), name ? d.seq_of[*name] + 1 : 1).first;
    }
    if (c.seq != it->second) return fail(DIVERGED);
    ++it->second;
  }

  // Maps the other's name indices to this document's, interning a name only when a change that
  // uses it is copied.
  std::vector<std::optional<std::uint32_t>> name_map(o.names.size());
  auto name = [&](std::uint32_t i) {
    if (!name_map[i]) name_map[i] = d.intern(o.names[i]);
    return *name_map[i];
  };
  // The root's id stays empty and is never remapped.
  auto id = [&](const Id& x) { return x.counter == 0 ? Id{} : Id{x.counter, name(x.actor)}; };

  // Changes whose dependencies have not arrived wait in the queue until they have.
  std::vector<std::uint32_t> queue = std::move(todo);
  bool progress = true;
  // Each round applies every change whose dependencies are now present; a round that applies none
  // ends the loop.
  while (!queue.empty() && progress) {
    progress = false;
    std::vector<std::uint32_t> waiting;
    for (std::uint32_t i : queue) {
      const Change& src = o.changes[i];
      Change c;
      bool ready = true;
      for (std::uint32_t dep : src.deps) {
        auto found = d.change_index.find(o.changes[dep].hash, d.changes);
        if (!found) {
          ready = false;
          break;
        }
        // Dependencies become this document's indices, found by hash.
        c.deps.push_back(*found);
      }
      if (!ready) {
        waiting.push_back(i);
        continue;
      }
      std::sort(c.deps.begin(), c.deps.end());
      c.actor = name(src.actor);
      c.seq = src.seq;
      c.start_op = src.start_op;
      c.message = src.message;
      // The hash is taken from the other document as is.
      c.hash = src.hash;
      c.ops.reserve(src.ops.size());
      for (const Op& s : src.ops) {
        Op op = s;
        op.obj = id(s.obj);
        op.elem = id(s.elem);
        for (Id& p : op.pred) p = id(p);
        // `made` is cleared, because make_object sets it again when the op is applied here.
        op.made = Id{};
        c.ops.push_back(std::move(op));
      }
      ZUNO_TRY(d.apply_change(std::move(c)));
      progress = true;
    }
    queue = std::move(waiting);
  }
  // Whatever is left depends on changes neither document holds.
  if (!queue.empty()) return fail(MISSING_DEPS);
  return {};
}

// ---- Maps ---------------------------------------------------------------------------------------------------

Result<std::optional<Value>> Document::get(const ObjId& obj, std::string_view key) const {
  const Object* o = ZUNO_TRY(m_impl->object(obj));
  if (o->type != ObjType::Map) return fail(NOT_A_MAP);
  const KeyState* state = o->entries.find(key);
  if (state == nullptr || state->values.empty()) return std::optional<Value>{};
  // The value at the back has the greatest id, so every replica that has the same changes picks
  // the same value.
  return std::optional<Value>{m_impl->value_of(state->values.back())};
}

Result<std::vector<Value>> Document::get_all(const ObjId& obj, std::string_view key) const {
  const Object* o = ZUNO_TRY(m_impl->object(obj));
  if (o->type != ObjType::Map) return fail(NOT_A_MAP);
  std::vector<Value> out;
  const KeyState* state = o->entries.find(key);
  if (state == nullptr) return out;
  // Every conflicting value, in id order, with the winner last.
  for (const Slot& s : state->values) out.push_back(m_impl->value_of(s));
  return out;
}

Result<std::vector<std::string>> Document::keys(const ObjId& obj) const {
  const Object* o = ZUNO_TRY(m_impl->object(obj));
  if (o->type != ObjType::Map) return fail(NOT_A_MAP);
  std::vector<std::string> out;
  out.reserve(o->entries.size());
  o->entries.for_each_sorted([&](std::string_view key, const KeyState& state) {
    // A key whose values were all deleted stays among the entries but is not listed.
    if (!state.values.empty()) out.emplace_back(key);
  });
  return out;
}

Result<ObjType> Document::object_type(const ObjId& obj) const {
  const Object* o = ZUNO_TRY(m_impl->object(obj));
  return o->type;
}

std::vector<Id> Document::Impl::current_ids(const Object& obj, std::string_view key) const {
  const KeyState* state = obj.entries.find(key);
  if (state == nullptr) return {};
  std::vector<Id> ids = slot_ids(state->values);
  // Deletion marks count as current, so a new op on the key supersedes them too.
  ids.insert(ids.end(), state->removals.begin(), state->removals.end());
  // Sorted by less, which in_pred needs for its binary search over long lists.
  std::sort(ids.begin(), ids.end(), [&](const Id& a, const Id& b) { return less(a, b); });
  return ids;
}

Result<void> Document::put(const ObjId& obj, std::string_view key, Scalar value) {
  Id target;
  const Object* o = ZUNO_TRY(m_impl->object(obj, &target));
  if (o->type != ObjType::Map) return fail(NOT_A_MAP);
  Op op;
  op.obj = target;
  op.key = std::string(key);
  op.action = OpAction::Set;
  op.value = std::move(value);
  // The new value lists every current value and mark as predecessor, so it replaces them instead
  // of conflicting with them.
  op.pred = m_impl->current_ids(*o, key);
  ZUNO_TRY(m_impl->add_pending(std::move(op)));
  return {};
}

Result<ObjId> Document::put_object(const ObjId& obj, std::string_view key, ObjType type) {
  Id target;
  const Object* o = ZUNO_TRY(m_impl->object(obj, &target));
  if (o->type != ObjType::Map) return fail(NOT_A_MAP);
  Op op;
  op.obj = target;
  op.key = std::string(key);
  op.action = make_action(type);
  op.pred = m_impl->current_ids(*o, key);
  Id id = ZUNO_TRY(m_impl->add_pending(std::move(op)));
  return m_impl->to_public(id);
}

Result<ObjId> Document::ensure_map(const ObjId& obj, std::string_view key) {
  Id target;
  const Object* o = ZUNO_TRY(m_impl->object(obj, &target));
  if (o->type != ObjType::Map) return fail(NOT_A_MAP);
  const KeyState* state = o->entries.find(key);
  // If the winning value already made a map, that map is returned and no op is added.
  if (state != nullptr && !state->values.empty()) {
    const Op& winner = m_impl->op_at(state->values.back());
    if (winner.action == OpAction::MakeMap) return m_impl->to_public(winner.made);
  }
  Op op;
  op.obj = target;
  op.key = std::string(key);
  op.action = OpAction::MakeMap;
  op.derived = true;
  op.pred = m_impl->current_ids(*o, key);
  ZUNO_TRY(m_impl->add_pending(std::move(op)));
  // make_object set `made` to the derived id, not the op's own id.
  return m_impl->to_public(m_impl->pending.back().made);
}

Result<void> Document::remove(const ObjId& obj, std::string_view key) {
  Id target;
  const Object* o = ZUNO_TRY(m_impl->object(obj, &target));
  if (o->type != ObjType::Map) return fail(NOT_A_MAP);
  const KeyState* state = o->entries.find(key);
  // Removing a key with no value adds no op.
  if (state == nullptr || state->values.empty()) return {};
  std::vector<Id> pred = m_impl->current_ids(*o, key);
  Op op;
  op.obj = target;
  op.key = std::string(key);
  op.action = OpAction::Delete;
  op.pred = std::move(pred);
  ZUNO_TRY(m_impl->add_pending(std::move(op)));
  return {};
}

// ---- Lists and texts ----------------------------------------------------------------------------------------

Result<const Object*> Document::Impl::sequence(const ObjId& id, Id* internal) const {
  const Object* o = ZUNO_TRY(object(id, internal));
  // Both lists and texts are sequences; only maps are refused.
  if (o->type == ObjType::Map) return fail(NOT_A_SEQUENCE);
  return o;
}

Result<std::size_t> Document::length(const ObjId& seq) const {
  const Object* o = ZUNO_TRY(m_impl->sequence(seq, nullptr));
  return m_impl->visible(*o).size();
}

Result<std::optional<Value>> Document::get_at(const ObjId& seq, std::size_t index) const {
  const Object* o = ZUNO_TRY(m_impl->sequence(seq, nullptr));
  const auto& vis = m_impl->visible(*o);
  if (index >= vis.size()) return std::optional<Value>{};
  // The element's value at the back is its winner.
  return std::optional<Value>{m_impl->value_of(o->elements[vis[index]].values.back())};
}

Result<Id> Document::Impl::insert_reference(const Object& obj, std::size_t index) const {
  const auto& vis = visible(obj);
  // An index equal to the length is allowed and means appending.
  if (index > vis.size()) return fail(OUT_OF_RANGE);
  if (index == 0) return Id{};
  // The new element goes after the visible element before `index`: for index 2, after the element
  // at visible position 1.
  return obj.elements[vis[index - 1]].id;
}

Result<void> Document::insert(const ObjId& seq, std::size_t index, Scalar value) {
  Id target;
  const Object* o = ZUNO_TRY(m_impl->sequence(seq, &target));
  Op op;
  op.obj = target;
  op.elem = ZUNO_TRY(m_impl->insert_reference(*o, index));
  op.by_elem = true;
  op.insert = true;
  op.action = OpAction::Set;
  op.value = std::move(value);
  ZUNO_TRY(m_impl->add_pending(std::move(op)));
  return {};
}

Result<ObjId> Document::insert_object(const ObjId& seq, std::size_t index, ObjType type) {
  Id target;
  const Object* o = ZUNO_TRY(m_impl->sequence(seq, &target));
  Op op;
  op.obj = target;
  op.elem = ZUNO_TRY(m_impl->insert_reference(*o, index));
  op.by_elem = true;
  op.insert = true;
  op.action = make_action(type);
  Id id = ZUNO_TRY(m_impl->add_pending(std::move(op)));
  return m_impl->to_public(id);
}

Result<void> Document::remove_at(const ObjId& seq, std::size_t index) {
  Id target;
  const Object* o = ZUNO_TRY(m_impl->sequence(seq, &target));
  const auto& vis = m_impl->visible(*o);
  if (index >= vis.size()) return fail(OUT_OF_RANGE);
  const Element& e = o->elements[vis[index]];
  Op op;
  op.obj = target;
  op.elem = e.id;
  op.by_elem = true;
  op.action = OpAction::Delete;
  // Listing every value as predecessor erases them all, which hides the element.
  op.pred = slot_ids(e.values);
  ZUNO_TRY(m_impl->add_pending(std::move(op)));
  return {};
}

Result<void> Document::splice_text(const ObjId& text, std::size_t index, std::string_view chars) {
  Id target;
  const Object* o = ZUNO_TRY(m_impl->object(text, &target));
  if (o->type != ObjType::Text) return fail(NOT_A_TEXT);
  // An index past the end fails before any character is added.
  Id after = ZUNO_TRY(m_impl->insert_reference(*o, index));
  // One element per Unicode scalar value; each follows the one inserted before it.
  for (char32_t c : to_u32(chars)) {
    Op op;
    op.obj = target;
    op.elem = after;
    op.by_elem = true;
    op.insert = true;
    op.action = OpAction::Set;
    std::string s;
    append_utf8(s, c);
    op.value = std::move(s);
    // The next character goes after the one just added: "ab" at index 0 puts 'a' after the head
    // and 'b' after 'a'.
    after = ZUNO_TRY(m_impl->add_pending(std::move(op)));
  }
  return {};
}

Result<std::string> Document::text(const ObjId& text) const {
  const Object* o = ZUNO_TRY(m_impl->object(text));
  if (o->type != ObjType::Text) return fail(NOT_A_TEXT);
  std::string out;
  for (std::uint32_t index : m_impl->visible(*o)) {
    const Op& op = m_impl->op_at(o->elements[index].values.back());
    // Elements whose winner made an object, or holds a value that is not a string, add nothing to
    // the text.
    if (op.action != OpAction::Set) continue;
    if (const auto* s = std::get_if<std::string>(&op.value)) out += *s;
  }
  return out;
}

}  // namespace zuno::crdt
