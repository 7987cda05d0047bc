#pragma once
// Buffers for secrets (device keys, secret-broker bytes, pairing invites) whose memory is overwritten with
// zeros before it is given back.
// Implements: zuno::SecretText, UTF-8 text without small-buffer storage (every byte lives in one heap block, so
// nothing is left behind inside the object), whose growth wipes the block it leaves, whose removals wipe the
// bytes they vacate and whose destruction wipes everything; zuno::SecretBytes, the same for raw bytes; wipe()
// and wipe_bytes() for plain buffers that held a secret. Wiping is sodium_memzero, which the compiler keeps.
// Leaves out: locking the pages in memory and keeping them out of core dumps; copies a caller makes of view()
// are the caller's to wipe.
//
// Each value is owned by one thread at a time. The debug form never shows the secret.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zuno {

// Overwrites `size` bytes at `data` with zeros in a way the optimiser does not remove.
void wipe_bytes(void* data, std::size_t size) noexcept;

// Overwrites every byte of the string with zeros, then empties it (the allocation stays, holding zeros).
void wipe(std::string& text) noexcept;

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
  explicit SecretText(const char* text) : SecretText(std::string_view(text)) {}
  // Takes a copy and wipes the given string, so no second copy of the secret outlives this call.
  explicit SecretText(std::string&& text);
  SecretText(const SecretText& other) = default;
  // Moving hands the heap block over; the source is left empty, holding no block.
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

  // "<redacted>", whatever the text.
  std::string debug() const;

  bool operator==(const SecretText& other) const { return view() == other.view(); }

  // Test hook: called with every heap block of a SecretText or SecretBytes just after it was wiped and before
  // it is released, so a test can see that no secret byte survives. Null (the default) disables it.
  using ReleaseObserver = void (*)(const unsigned char* block, std::size_t size);
  static void set_release_observer_for_testing(ReleaseObserver observer);

 private:
  std::vector<char, WipingAllocator<char>> m_bytes;
};

class SecretBytes {
 public:
  SecretBytes() = default;
  explicit SecretBytes(std::size_t size) { resize(size); }
  explicit SecretBytes(std::span<const unsigned char> bytes) : m_bytes(bytes.begin(), bytes.end()) {}
  SecretBytes(const SecretBytes& other) = default;
  SecretBytes(SecretBytes&& other) noexcept;
  SecretBytes& operator=(const SecretBytes& other);
  SecretBytes& operator=(SecretBytes&& other) noexcept;
  ~SecretBytes();

  unsigned char* data() { return m_bytes.data(); }
  const unsigned char* data() const { return m_bytes.data(); }
  std::size_t size() const { return m_bytes.size(); }
  bool empty() const { return m_bytes.empty(); }
  std::span<const unsigned char> view() const { return {m_bytes.data(), m_bytes.size()}; }

  // New bytes are zero; bytes cut off at the end are wiped.
  void resize(std::size_t size);
  // Zeros every byte and empties the buffer.
  void wipe() noexcept;

  // "<redacted>", whatever the bytes.
  std::string debug() const;

  bool operator==(const SecretBytes& other) const { return m_bytes == other.m_bytes; }

 private:
  std::vector<unsigned char, WipingAllocator<unsigned char>> m_bytes;
};

}  // namespace zuno
