/*
 * Zeros secret storage with sodium_memzero wherever bytes could be left behind. The allocator
 * hooks zero each heap block before freeing it and pass it to an optional test observer.
 * SecretText and SecretBytes zero their live bytes on assignment, erase, shrinking resize,
 * move-assignment and destruction. Moves hand the vector's block over instead of copying the
 * bytes.
 */
#include "lib/base/secret.h"

#include <sodium.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>
#include <utility>

namespace zuno {

namespace {
// Null by default; the release store pairs with the acquire load in wipe_and_free, so a test can
// set it while other threads free blocks.
std::atomic<SecretText::ReleaseObserver> g_release_observer{nullptr};
constexpr const char* REDACTED = "<redacted>";
}  // namespace

void wipe_bytes(void* data, std::size_t size) noexcept {
  if (data != nullptr && size > 0) sodium_memzero(data, size);
}

void wipe(std::string& text) noexcept {
  wipe_bytes(text.data(), text.size());
  text.clear();
}

namespace secret_detail {

void* allocate(std::size_t size) { return ::operator new(size); }

void wipe_and_free(void* block, std::size_t size) noexcept {
  if (block == nullptr) return;
  sodium_memzero(block, size);
  if (const SecretText::ReleaseObserver observer = g_release_observer.load(std::memory_order_acquire)) {
    observer(static_cast<const unsigned char*>(block), size);
  }
  ::operator delete(block);
}

}  // namespace secret_detail

void SecretText::set_release_observer_for_testing(ReleaseObserver observer) {
  g_release_observer.store(observer, std::memory_order_release);
}

SecretText::SecretText(std::string&& text) {
  assign(text);
  zuno::wipe(text);
}

// The moved-from vector is left empty without a block of its own, so there is nothing to wipe there.
SecretText::SecretText(SecretText&& other) noexcept : m_bytes(std::move(other.m_bytes)) { other.m_bytes.clear(); }

SecretText& SecretText::operator=(const SecretText& other) {
  // Goes through assign, which zeros the old bytes before copying.
  if (this != &other) assign(other.view());
  return *this;
}

SecretText& SecretText::operator=(SecretText&& other) noexcept {
  if (this != &other) {
    // Own bytes are zeroed first; after the swap, other holds this object's emptied vector.
    wipe();
    m_bytes.swap(other.m_bytes);
  }
  return *this;
}

SecretText::~SecretText() { wipe(); }

void SecretText::assign(std::string_view text) {
  wipe();
  m_bytes.assign(text.begin(), text.end());
}

void SecretText::insert(std::size_t offset, std::string_view text) {
  // Appends when offset is past the end: offset 10 into 4 bytes inserts at 4.
  offset = std::min(offset, m_bytes.size());
  // Growth goes through a new block; the allocator wipes the old one as it is released.
  m_bytes.insert(m_bytes.begin() + static_cast<std::ptrdiff_t>(offset), text.begin(), text.end());
}

void SecretText::erase(std::size_t offset, std::size_t count) {
  if (offset >= m_bytes.size()) return;
  // Example: size 10, offset 2, count 3 gives tail 5; bytes 5..9 move to 2..6, bytes 7..9 are
  // zeroed, and size becomes 7.
  count = std::min(count, m_bytes.size() - offset);
  if (count == 0) return;
  char* data = m_bytes.data();
  const std::size_t tail = m_bytes.size() - offset - count;
  std::memmove(data + offset, data + offset + count, tail);
  // Shrinking a vector of char leaves its old bytes in the spare capacity: zero them while they still count.
  sodium_memzero(data + offset + tail, count);
  m_bytes.resize(m_bytes.size() - count);
}

// clear keeps the block, now all zeros; the allocator zeros it again when freeing it.
void SecretText::wipe() noexcept {
  wipe_bytes(m_bytes.data(), m_bytes.size());
  m_bytes.clear();
}

std::string SecretText::debug() const { return REDACTED; }

SecretBytes::SecretBytes(SecretBytes&& other) noexcept : m_bytes(std::move(other.m_bytes)) { other.m_bytes.clear(); }

SecretBytes& SecretBytes::operator=(const SecretBytes& other) {
  if (this != &other) {
    wipe();
    m_bytes.assign(other.m_bytes.begin(), other.m_bytes.end());
  }
  return *this;
}

SecretBytes& SecretBytes::operator=(SecretBytes&& other) noexcept {
  if (this != &other) {
    wipe();
    m_bytes.swap(other.m_bytes);
  }
  return *this;
}

SecretBytes::~SecretBytes() { wipe(); }

void SecretBytes::resize(std::size_t size) {
  // Zeroed before shrinking, since the vector keeps cut-off bytes in its spare capacity.
  if (size < m_bytes.size()) wipe_bytes(m_bytes.data() + size, m_bytes.size() - size);
  m_bytes.resize(size, 0);
}

void SecretBytes::wipe() noexcept {
  wipe_bytes(m_bytes.data(), m_bytes.size());
  m_bytes.clear();
}

std::string SecretBytes::debug() const { return REDACTED; }

}  // namespace zuno
