#include "lib/crdt/map_entries.h"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <iterator>

namespace zuno::crdt {

namespace {

// The SipHash key, drawn once per process. sodium_init is idempotent and thread-safe.
const std::array<std::uint8_t, crypto_shorthash_KEYBYTES>& hash_key() {
  static const auto key = [] {
    std::array<std::uint8_t, crypto_shorthash_KEYBYTES> k{};
    if (sodium_init() >= 0) crypto_shorthash_keygen(k.data());
    return k;
  }();
  return key;
}

}  // namespace

MapEntries::MapEntries(const MapEntries& other)
    : m_buckets(other.m_buckets), m_order(other.m_order), m_sorted_count(other.m_sorted_count) {
  m_nodes.reserve(other.m_nodes.size());
  for (const auto& node : other.m_nodes) m_nodes.push_back(std::make_unique<Entry>(*node));
}

MapEntries& MapEntries::operator=(const MapEntries& other) {
  if (this != &other) *this = MapEntries(other);
  return *this;
}

std::uint64_t MapEntries::hash_of(std::string_view key) {
  std::array<std::uint8_t, crypto_shorthash_BYTES> out{};
  crypto_shorthash(out.data(), reinterpret_cast<const unsigned char*>(key.data()), key.size(), hash_key().data());
  std::uint64_t h = 0;
  for (std::size_t i = 0; i < out.size(); ++i) h |= static_cast<std::uint64_t>(out[i]) << (8 * i);
  return h;
}

std::size_t MapEntries::probe(std::string_view key, std::uint64_t hash) const {
  const auto tag = static_cast<std::uint32_t>(hash >> 32);
  const std::size_t mask = m_buckets.size() - 1;
  for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
    const Bucket& b = m_buckets[at];
    if (b.entry == Bucket::EMPTY) return at;
    if (b.tag == tag && entry(b.entry).key == key) return at;
  }
}

const KeyState* MapEntries::find(std::string_view key) const {
  if (m_nodes.empty()) return nullptr;
  const Bucket& b = m_buckets[probe(key, hash_of(key))];
  return b.entry == Bucket::EMPTY ? nullptr : &entry(b.entry).state;
}

std::pair<KeyState*, bool> MapEntries::find_or_add(std::string_view key) {
  // At most three quarters full, so that probes stay short and always end at an empty bucket.
  if (4 * (m_nodes.size() + 1) > 3 * m_buckets.size()) rebuild(std::max<std::size_t>(8, 2 * m_buckets.size()));
  const std::uint64_t hash = hash_of(key);
  Bucket& b = m_buckets[probe(key, hash)];
  if (b.entry != Bucket::EMPTY) return {&entry(b.entry).state, false};
  b = Bucket{static_cast<std::uint32_t>(hash >> 32), static_cast<std::uint32_t>(m_nodes.size())};

  m_nodes.push_back(std::make_unique<Entry>(Entry{std::string(key), hash, KeyState{}}));
  return {&m_nodes.back()->state, true};
}

void MapEntries::assign(std::string_view key, KeyState state) { *find_or_add(key).first = std::move(state); }

void MapEntries::erase(std::string_view key) {
  if (m_nodes.empty()) return;
  const std::size_t at = probe(key, hash_of(key));
  const std::uint32_t removed = m_buckets[at].entry;
  if (removed == Bucket::EMPTY) return;
  if (removed < m_sorted_count) {
    // The order is rebuilt in full at the next read: it holds the removed entry.
    m_order.clear();
    m_sorted_count = 0;
  }
  if (removed + 1 == m_nodes.size()) {
    empty_bucket(at);
    m_nodes.pop_back();
    return;
  }
  // The entries after the removed one move down: the table is filled again, from the stored hashes.
  m_nodes.erase(m_nodes.begin() + removed);
  rebuild(m_buckets.size());
}

void MapEntries::empty_bucket(std::size_t hole) {
  // Linear probing cannot just empty a bucket: a later key of the same run would no longer be found. Each such
  // key moves back into the hole unless the hole lies before its own home bucket.
  const std::size_t mask = m_buckets.size() - 1;
  for (std::size_t at = (hole + 1) & mask; m_buckets[at].entry != Bucket::EMPTY; at = (at + 1) & mask) {
    const std::size_t home = entry(m_buckets[at].entry).hash & mask;
    if (((at - home) & mask) >= ((at - hole) & mask)) {
      m_buckets[hole] = m_buckets[at];
      hole = at;
    }
  }
  m_buckets[hole] = Bucket{};
}

void MapEntries::place(std::uint32_t entry) {
  const std::uint64_t hash = this->entry(entry).hash;
  const std::size_t mask = m_buckets.size() - 1;
  std::size_t at = hash & mask;
  while (m_buckets[at].entry != Bucket::EMPTY) at = (at + 1) & mask;
  m_buckets[at] = Bucket{static_cast<std::uint32_t>(hash >> 32), entry};
}

void MapEntries::rebuild(std::size_t capacity) {
  m_buckets.assign(capacity, Bucket{});
  for (std::size_t i = 0; i < m_nodes.size(); ++i) place(static_cast<std::uint32_t>(i));
}

const std::vector<std::uint32_t>& MapEntries::sorted() const {
  if (m_sorted_count == m_nodes.size()) return m_order;
  auto by_key = [&](std::uint32_t a, std::uint32_t b) { return entry(a).key < entry(b).key; };
  std::vector<std::uint32_t> added;
  added.reserve(m_nodes.size() - m_sorted_count);
  for (std::size_t i = m_sorted_count; i < m_nodes.size(); ++i) added.push_back(static_cast<std::uint32_t>(i));
  std::sort(added.begin(), added.end(), by_key);
  std::vector<std::uint32_t> order;
  order.reserve(m_nodes.size());
  std::merge(m_order.begin(), m_order.end(), added.begin(), added.end(), std::back_inserter(order), by_key);
  m_order = std::move(order);
  m_sorted_count = m_nodes.size();
  return m_order;
}

}  // namespace zuno::crdt
