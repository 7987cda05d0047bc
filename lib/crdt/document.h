#pragma once
// zuno::crdt::Document: a mergeable (CRDT) document of nested maps, lists and texts holding scalar values.
//
// Every change is a set of operations with ids (counter, actor). Replicas converge by exchanging changes:
// every replica that has seen the same set of changes reads the same values, whatever the order in which it
// received them. A put that causally follows earlier values of a key replaces them; puts made concurrently on
// different replicas are all kept as conflicting values, and the current value (the winner) is the one whose
// operation id is larger: the larger counter, then the larger actor id bytes.
//
// Writes go into an open transaction: put/put_object/insert add operations to it, commit() seals them into one
// change (with a hash over its contents), rollback() throws them away and restores the document to what it was
// at the last commit. Reads see the pending operations too. save() and fork() commit nothing: they see only
// committed changes, so call commit() first.
//
// Maps taken with ensure_map() get an object id derived from the parent object, the key and the values the new
// map replaces, so two replicas that each create the same child map before they merge end up with one map
// holding both sides' entries (where put_object() would leave two conflicting maps, one of them hidden). A map
// taken again after its key was removed or overwritten is a new, empty map.
//
// Ownership and threads: a Document is a value owned by one thread at a time, const members included (reads
// and save() fill caches); it is movable and not copyable (use fork() for an independent replica with a fresh
// actor id). A moved-from Document may only be assigned to or destroyed.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "lib/base/result.h"

namespace zuno::crdt {

using Bytes = std::vector<std::uint8_t>;
using ActorId = Bytes;                            // 16 random bytes unless given
using ChangeHash = std::array<std::uint8_t, 32>;  // SHA-256 of a change's encoded form

enum class ObjType { Map, List, Text };

// Identifies an object: the root map, or the id (counter, actor index) of the operation that created it.
class ObjId {
 public:
  static ObjId root() { return ObjId(); }
  bool is_root() const { return m_counter == 0; }
  bool operator==(const ObjId&) const = default;
  auto operator<=>(const ObjId&) const = default;

  // For the implementation: counter of the creating operation and its actor bytes.
  ObjId(std::uint64_t counter, Bytes actor) : m_counter(counter), m_actor(std::move(actor)) {}
  std::uint64_t counter() const { return m_counter; }
  const Bytes& actor() const { return m_actor; }

 private:
  ObjId() = default;
  std::uint64_t m_counter = 0;
  Bytes m_actor;
};

struct Null {
  bool operator==(const Null&) const = default;
};

// A scalar value. Counters and timestamps of other CRDT libraries are not modelled.
using Scalar = std::variant<Null, bool, std::string, std::int64_t, std::uint64_t, double, Bytes>;

// A value read from the document: a scalar, or a child object with its type.
struct Value {
  struct Object {
    ObjType type;
    ObjId id;
    bool operator==(const Object&) const = default;
  };
  std::variant<Scalar, Object> v;

  bool is_scalar() const { return v.index() == 0; }
  bool is_object() const { return v.index() == 1; }
  const Scalar* scalar() const { return std::get_if<Scalar>(&v); }
  const Object* object() const { return std::get_if<Object>(&v); }
  bool operator==(const Value&) const = default;
};

class Document {
 public:
  // A new empty document with a random 16-byte actor id.
  Document();
  explicit Document(ActorId actor);
  ~Document();
  Document(Document&&) noexcept;
  Document& operator=(Document&&) noexcept;
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;

  // Loads a saved document; the loaded document gets a fresh random actor id. Truncated, corrupted or hostile
  // input is an error with a sentence, never a crash, a hang or an unbounded allocation: the bodies are capped
  // at 64 MiB once inflated (and at 8 MiB plus 64 times the file's size), at 2^20 changes, operations, names
  // and objects, at 256 conflicting values per key, at 32 bytes per actor id, and what the load allocates and
  // hashes at 32 MiB plus 1024 times the file's size, 512 MiB at most. A load that runs out of memory all the
  // same fails with "the document is too large". An actor id given to the constructor or to fork() must
  // therefore be at most 32 bytes long, or the saved document cannot be loaded.
  static Result<Document> load(std::span<const std::uint8_t> bytes);
  // Every committed change, encoded in the versioned save format. The result is kept until the next commit or
  // merge, and each save encodes and compresses only the changes added since the last one, as a new chunk.
  Bytes save() const;

  const ActorId& actor() const;

  // Seals the pending operations into one change. Returns its hash, or none when nothing was pending.
  std::optional<ChangeHash> commit(std::string_view message = {});
  // Drops the pending operations.
  void rollback();
  bool has_pending() const;

  // Hashes of the committed changes that no other change depends on, sorted.
  std::vector<ChangeHash> heads() const;

  // An independent replica of the committed state with a fresh random actor id (or the given one).
  Document fork() const;
  Document fork(ActorId actor) const;
  // Applies every change of `other` that this document has not seen. Idempotent, commutative, associative.
  // Pending operations of this document are committed first.
  Result<void> merge(const Document& other);

  // Reads (maps). The object must exist and be a map, else an error.
  Result<std::optional<Value>> get(const ObjId& obj, std::string_view key) const;
  // Every concurrent value of the key in a fixed order, the current winner last.
  Result<std::vector<Value>> get_all(const ObjId& obj, std::string_view key) const;
  // Keys with a value, in byte-wise lexicographic order.
  Result<std::vector<std::string>> keys(const ObjId& obj) const;
  Result<ObjType> object_type(const ObjId& obj) const;

  // Writes (maps).
  Result<void> put(const ObjId& obj, std::string_view key, Scalar value);
  // A new object in place of the key's value.
  Result<ObjId> put_object(const ObjId& obj, std::string_view key, ObjType type);
  // The map under the key when the current value is a map, else a new map (replacing any other value) whose id
  // is derived from the parent and the key.
  Result<ObjId> ensure_map(const ObjId& obj, std::string_view key);
  // Removes the key's value.
  Result<void> remove(const ObjId& obj, std::string_view key);

  // Lists and texts (sequences).
  Result<std::size_t> length(const ObjId& seq) const;
  Result<std::optional<Value>> get_at(const ObjId& seq, std::size_t index) const;
  Result<void> insert(const ObjId& seq, std::size_t index, Scalar value);
  Result<ObjId> insert_object(const ObjId& seq, std::size_t index, ObjType type);
  Result<void> remove_at(const ObjId& seq, std::size_t index);
  // For texts: inserts the characters of a UTF-8 string at a character index, and reads the whole text.
  Result<void> splice_text(const ObjId& text, std::size_t index, std::string_view chars);
  Result<std::string> text(const ObjId& text) const;

 private:
  struct Impl;
  // load() without the guard against running out of memory.
  static Result<Document> load_bounded(std::span<const std::uint8_t> bytes);

  std::unique_ptr<Impl> m_impl;
};

}  // namespace zuno::crdt
