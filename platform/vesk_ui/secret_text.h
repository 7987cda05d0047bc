#pragma once
// vesk_ui::SecretText: UTF-8 text whose memory is overwritten with zeros before it is given back, for secrets
// typed into the interface (pairing invites). vesk_ui::ExternalBuffer: such a text shared between a text input
// and the object that owns the secret, behind a mutex.
// Implements: a byte buffer without small-buffer storage (every byte lives in one heap block, so nothing is
// left behind inside the object), whose growth wipes the block it leaves, whose removals wipe the bytes they
// vacate and whose destruction wipes everything; the shared buffer with a change counter, so an input notices
// when the owner emptied or replaced the text.
// Leaves out: locking the pages in memory and keeping them out of core dumps.
//
// SecretText is a plain value owned by one thread at a time. ExternalBuffer may be used from any thread; its
// lock is held only while a read or write callback runs.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string_view>
#include <vector>

namespace vesk_ui {

namespace secret_detail {
// Overwrites the block with zeros, then releases it.
void wipe_and_free(void* block, std::size_t size) noexcept;
void* allocate(std::size_t size);
}  // namespace secret_detail

// An allocator whose deallocate wipes the block first.
template <typename T>
struct WipingAllocator {
  using value_type = T;
  WipingAllocator() = default;
  template <typename U>
  WipingAllocator(const WipingAllocator<U>& /*other*/) noexcept {}  // NOLINT: allocators convert implicitly

  T* allocate(std::size_t n) { return static_cast<T*>(secret_detail::allocate(n * sizeof(T))); }
  void deallocate(T* block, std::size_t n) noexcept { secret_detail::wipe_and_free(block, n * sizeof(T)); }

  template <typename U>
  bool operator==(const WipingAllocator<U>& /*other*/) const noexcept {
    return true;
  }
};

class SecretText {
 public:
  SecretText() = default;
  explicit SecretText(std::string_view text) { assign(text); }
  SecretText(const SecretText& other) = default;
  SecretText(SecretText&& other) noexcept;
  SecretText& operator=(const SecretText& other);
  SecretText& operator=(SecretText&& other) noexcept;
  ~SecretText();

  std::string_view view() const { return {m_bytes.data(), m_bytes.size()}; }
  std::size_t size() const { return m_bytes.size(); }
  bool empty() const { return m_bytes.empty(); }

  // Replaces the whole text; the old bytes are wiped.
  void assign(std::string_view text);
  // Inserts at a byte offset (clamped to the end).
  void insert(std::size_t offset, std::string_view text);
  // Removes up to `count` bytes from `offset`; the bytes left behind at the end are wiped.
  void erase(std::size_t offset, std::size_t count);
  // Zeros every byte and empties the text.
  void wipe() noexcept;

  // Test hook: called with every heap block just after it was wiped and before it is released, so a test
  // can see that no secret byte survives. Null (the default) disables it. Not for production use.
  using ReleaseObserver = void (*)(const unsigned char* block, std::size_t size);
  static void set_release_observer_for_testing(ReleaseObserver observer);

 private:
  std::vector<char, WipingAllocator<char>> m_bytes;
};

// A secret text shared between an input that edits it and the object that uses it. Every write bumps the
// change counter.
class ExternalBuffer {
 public:
  ExternalBuffer() = default;
  explicit ExternalBuffer(std::string_view text) : m_text(text) {}
  ExternalBuffer(const ExternalBuffer&) = delete;
  ExternalBuffer& operator=(const ExternalBuffer&) = delete;

  // Runs `reader` on the text under the lock and answers what it answers.
  template <typename Reader>
  auto read(Reader&& reader) const {
    std::lock_guard lock(m_mutex);
    return std::invoke(std::forward<Reader>(reader), static_cast<const SecretText&>(m_text));
  }
  // Runs `writer` on the text under the lock, then counts a change, and answers what the writer answers.
  template <typename Writer>
  auto write(Writer&& writer) {
    std::lock_guard lock(m_mutex);
    ++m_generation;
    return std::invoke(std::forward<Writer>(writer), m_text);
  }
  // How many writes happened so far.
  std::uint64_t generation() const {
    std::lock_guard lock(m_mutex);
    return m_generation;
  }

 private:
  mutable std::mutex m_mutex;
  SecretText m_text;
  std::uint64_t m_generation = 0;
};

}  // namespace vesk_ui
