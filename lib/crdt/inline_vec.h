/*
 * Holds up to N trivially copyable values in an inline byte buffer and moves them to a heap array
 * once they outgrow it. data() picks the heap array whenever one is held, so every accessor works
 * on either storage. Capacity starts at N, push_back doubles it through reserve, and reserve
 * copies the elements with memcpy. Only a move returns a vector to its inline buffer.
 */
#pragma once
// A vector of plain values that keeps its first N in place and allocates only beyond them. A change mostly
// depends on one other change, and a map key mostly holds one value: a std::vector would allocate for each,
// and a long history holds tens of thousands of them.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <type_traits>

namespace zuno::crdt {

template <class T, std::size_t N>
class InlineVec {
  // Trivial copyability is what lets reserve and take move elements with memcpy and leave unused
  // slots unconstructed.
  static_assert(std::is_trivially_copyable_v<T> && N > 0);

 public:
  InlineVec() = default;
  InlineVec(const InlineVec& other) { assign(other.begin(), other.end()); }
  InlineVec(InlineVec&& other) noexcept { take(other); }
  InlineVec& operator=(const InlineVec& other) {
    if (this != &other) assign(other.begin(), other.end());
    return *this;
  }
  InlineVec& operator=(InlineVec&& other) noexcept {
    if (this != &other) {
      // Dropping the own heap array first makes data() fall back to the inline buffer when `other`
      // keeps its values inline.
      m_heap.reset();
      take(other);
    }
    return *this;
  }
  ~InlineVec() = default;

  T* begin() { return data(); }
  T* end() { return data() + m_size; }
  const T* begin() const { return data(); }
  const T* end() const { return data() + m_size; }
  std::size_t size() const { return m_size; }
  bool empty() const { return m_size == 0; }
  T& back() { return data()[m_size - 1]; }
  const T& back() const { return data()[m_size - 1]; }
  T& operator[](std::size_t i) { return data()[i]; }
  const T& operator[](std::size_t i) const { return data()[i]; }
  bool operator==(const InlineVec& other) const { return std::equal(begin(), end(), other.begin(), other.end()); }

  // Keeps any heap array, so refilling up to the old capacity allocates nothing.
  void clear() { m_size = 0; }
  void reserve(std::size_t capacity) {
    if (capacity <= m_capacity) return;
    // The new slots start uninitialised, and only the first m_size are copied in. From the inline
    // buffer with N = 2, the third push_back grows capacity to 4.
    auto grown = std::make_unique_for_overwrite<T[]>(capacity);
    if (m_size != 0) std::memcpy(static_cast<void*>(grown.get()), data(), m_size * sizeof(T));
    m_heap = std::move(grown);
    m_capacity = static_cast<std::uint32_t>(capacity);
  }
  void push_back(const T& value) {
    // reserve may replace and free the array that `value` points into, so it is copied before
    // growing.
    const T copy = value;  // the value may live in this vector
    if (m_size == m_capacity) reserve(2 * m_capacity);
    data()[m_size++] = copy;
  }
  T* insert(const T* position, const T& value) {
    const auto at = static_cast<std::size_t>(position - begin());
    push_back(value);
    // Appends, then rotates the new last element back to `at`. Inserting 9 at 1 into [1,2] gives
    // [1,2,9], then [1,9,2].
    std::rotate(begin() + at, end() - 1, end());
    return begin() + at;
  }
  T* erase(const T* first, const T* last) {
    const auto from = static_cast<std::size_t>(first - begin());
    const auto to = static_cast<std::size_t>(last - begin());
    // Shifts the tail down over the removed range. The slots past the new size are left as they
    // are.
    std::copy(begin() + to, end(), begin() + from);
    m_size -= static_cast<std::uint32_t>(to - from);
    return begin() + from;
  }
  template <class It>
  void assign(It first, It last) {
    m_size = 0;
    // An existing heap array at least this large is kept.
    reserve(static_cast<std::size_t>(std::distance(first, last)));
    for (; first != last; ++first) data()[m_size++] = *first;
  }

 private:
  T* data() { return m_heap ? m_heap.get() : reinterpret_cast<T*>(m_inline); }
  const T* data() const { return m_heap ? m_heap.get() : reinterpret_cast<const T*>(m_inline); }
  void take(InlineVec& other) {
    m_size = other.m_size;
    m_capacity = other.m_capacity;
    if (other.m_heap) {
      m_heap = std::move(other.m_heap);
    } else {
      std::memcpy(m_inline, other.m_inline, sizeof m_inline);
    }
    other.m_size = 0;
    // The source is left empty on its inline buffer, so it can be filled again.
    other.m_capacity = N;
  }

  alignas(T) unsigned char m_inline[N * sizeof(T)];
  std::unique_ptr<T[]> m_heap;
  std::uint32_t m_size = 0;
  std::uint32_t m_capacity = N;
};

// Removes the values for which `pred` holds.
template <class T, std::size_t N, class Pred>
void erase_where(InlineVec<T, N>& v, Pred pred) {
  v.erase(std::remove_if(v.begin(), v.end(), pred), v.end());
}

}  // namespace zuno::crdt
