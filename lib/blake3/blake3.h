#pragma once
// BLAKE3 in portable C++: the plain hash, the keyed hash and key derivation, each with extended output.
// One compression at a time (no SIMD); a `Hasher` keeps a stack of at most 54 chaining values, enough for
// inputs up to 2^64 bytes, so memory use does not grow with the input.
//
// A `Hasher` is a plain value: copy it to fork a hash, and finalize it as often as needed (finalizing does
// not consume it, so more input may follow). Not thread-safe; use one per thread.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace zuno::blake3 {

inline constexpr std::size_t OUT_LEN = 32;
inline constexpr std::size_t KEY_LEN = 32;
inline constexpr std::size_t BLOCK_LEN = 64;
inline constexpr std::size_t CHUNK_LEN = 1024;

using Digest = std::array<std::uint8_t, OUT_LEN>;
using Key = std::array<std::uint8_t, KEY_LEN>;

class Hasher {
 public:
  // The plain hash.
  Hasher();
  // The keyed hash (a MAC / PRF under a 32-byte key).
  static Hasher keyed(const Key& key);
  // Key derivation: `context` should be a fixed, application-specific string; the material goes to update().
  static Hasher derive_key(std::string_view context);

  Hasher& update(std::span<const std::uint8_t> input);
  Hasher& update(std::string_view input);

  // The first 32 bytes of the output.
  Digest finalize() const;
  // Extended output: fills `out` with the first out.size() bytes of the output stream. A shorter output is
  // a prefix of a longer one.
  void finalize(std::span<std::uint8_t> out) const;

  // Clears the input so far, keeping the mode and key.
  void reset();

 private:
  using Words = std::array<std::uint32_t, 8>;

  // The input of the chunk being filled. Its last block stays here until more input arrives, because only
  // then is it known whether that block ends the whole input (and needs the root flag).
  struct ChunkState {
    Words cv{};
    std::uint64_t chunk_counter = 0;
    std::array<std::uint8_t, BLOCK_LEN> block{};
    std::size_t block_len = 0;
    std::size_t blocks_compressed = 0;

    std::size_t len() const { return blocks_compressed * BLOCK_LEN + block_len; }
  };

  // What a final compression needs; kept so that the root node can be compressed with ROOT and any counter.
  struct Output {
    Words input_cv{};
    std::array<std::uint32_t, 16> block_words{};
    std::uint64_t counter = 0;
    std::uint32_t block_len = 0;
    std::uint32_t flags = 0;

    Words chaining_value() const;
    void root_bytes(std::span<std::uint8_t> out) const;
  };

  Hasher(const Words& key, std::uint32_t flags);

  void chunk_start(std::uint64_t counter);
  void chunk_update(std::span<const std::uint8_t> input);
  Output chunk_output() const;
  Output parent_output(const Words& left, const Words& right) const;
  void push_chunk_cv(Words cv, std::uint64_t total_chunks);

  static constexpr std::size_t MAX_DEPTH = 54;

  Words m_key{};
  std::uint32_t m_flags = 0;
  ChunkState m_chunk;
  std::array<Words, MAX_DEPTH> m_cv_stack{};
  std::size_t m_cv_stack_len = 0;
};

// One-shot forms.
Digest hash(std::span<const std::uint8_t> input);
Digest hash(std::string_view input);
Digest keyed_hash(const Key& key, std::span<const std::uint8_t> input);
Key derive_key(std::string_view context, std::span<const std::uint8_t> key_material);

// Lower-case hexadecimal, two digits per byte.
std::string to_hex(std::span<const std::uint8_t> bytes);

}  // namespace zuno::blake3
