#pragma once
// The keys of one map object and their states, for zuno::crdt::Document's implementation.
//
// Keys live one per small allocation, numbered in the order they were first written, and are found through an
// open-addressing table of their numbers. Keys come from documents that others wrote, so they are hashed with
// SipHash under a random key drawn once per process: crafted keys cannot be made to collide. A load of a long
// history thereby costs one lookup in a flat table per write rather than a walk down a tree of 20,000 nodes.
//
// Not one growing array of keys: it would copy every key each time it doubled, and its large blocks, once
// freed, left the allocator handing memory back to the system and faulting it in again (which made a merge of
// two long histories several times slower).
//
// The byte-wise order that reads of the keys ask for is kept apart and brought up to date only when it is
// read: the keys added since are sorted and merged into it.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lib/crdt/document.h"
#include "lib/crdt/inline_vec.h"

namespace zuno::crdt {

struct Id {
  std::uint64_t counter = 0;
  std::uint32_t actor = 0;
  bool operator==(const Id&) const = default;
  // Container order only; the order of operations is Document::Impl::less.
  auto operator<=>(const Id&) const = default;
};

// Names the operation that wrote a current value: change index (changes.size() for the open transaction) and
// the op's index inside it.
struct Slot {
  Id id;
  std::uint32_t change = 0;
  std::uint32_t op = 0;
};

// One key of a map: its current values (winner last) and the removals that no later write has replaced. The
// removals keep a removed key distinct from one never written, so that a map taken with ensure_map() after a
// removal is a new map rather than the removed one coming back with its old entries.
struct KeyState {
  InlineVec<Slot, 1> values;
  std::vector<Id> removals;
};

class MapEntries {
 public:
  const KeyState* find(std::string_view key) const;
  KeyState* find(std::string_view key) { return const_cast<KeyState*>(std::as_const(*this).find(key)); }
  // The key's state, and whether this call added it (empty).
  std::pair<KeyState*, bool> find_or_add(std::string_view key);
  // Sets the key's state, adding the key when it is missing.
  void assign(std::string_view key, KeyState state);
  // Removing the key added last (what undoing a transaction does) costs little; any other key costs a pass
  // over the whole map.
  void erase(std::string_view key);
  MapEntries() = default;
  MapEntries(const MapEntries& other);
  MapEntries& operator=(const MapEntries& other);
  MapEntries(MapEntries&&) noexcept = default;
  MapEntries& operator=(MapEntries&&) noexcept = default;

  std::size_t size() const { return m_nodes.size(); }

  // Calls f(key, state) for every key in byte-wise order.
  template <class F>
  void for_each_sorted(F&& f) const {
    for (std::uint32_t i : sorted()) f(std::string_view(entry(i).key), entry(i).state);
  }

 private:
  struct Entry {
    std::string key;
    std::uint64_t hash = 0;
    KeyState state;
  };
  // A position in the table: the entry's number (EMPTY when none) and the hash's high bits, so that a probe
  // reads an entry's key only when it has all but found it.
  struct Bucket {
    static constexpr std::uint32_t EMPTY = UINT32_MAX;
    std::uint32_t tag = 0;
    std::uint32_t entry = EMPTY;
  };

  Entry& entry(std::size_t i) { return *m_nodes[i]; }
  const Entry& entry(std::size_t i) const { return *m_nodes[i]; }
  static std::uint64_t hash_of(std::string_view key);
  // The bucket holding the key, or the empty one where it would go.
  std::size_t probe(std::string_view key, std::uint64_t hash) const;
  void place(std::uint32_t entry);
  void empty_bucket(std::size_t at);
  // A table of `capacity` buckets (a power of two) over every entry.
  void rebuild(std::size_t capacity);
  const std::vector<std::uint32_t>& sorted() const;

  std::vector<Bucket> m_buckets;
  std::vector<std::unique_ptr<Entry>> m_nodes;
  // Entry numbers in key order, for the entries before m_sorted_count.
  mutable std::vector<std::uint32_t> m_order;
  mutable std::size_t m_sorted_count = 0;
};

}  // namespace zuno::crdt
