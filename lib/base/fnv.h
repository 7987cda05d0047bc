#pragma once
// FNV-1a hashes over byte sequences. Reply ids and comment keys join their parts with a 0xFF byte, which
// never occurs in UTF-8, so that ("ab", "c") and ("a", "bc") hash differently.

#include <cstdint>
#include <string_view>

namespace zuno {

inline constexpr std::uint64_t FNV64_OFFSET = 0xcbf29ce484222325ull;
inline constexpr std::uint64_t FNV64_PRIME = 0x100000001b3ull;
inline constexpr std::uint32_t FNV32_OFFSET = 0x811c9dc5u;
inline constexpr std::uint32_t FNV32_PRIME = 0x01000193u;

// Continues a 64-bit FNV-1a hash over `bytes`.
constexpr std::uint64_t fnv1a64_update(std::uint64_t hash, std::string_view bytes) {
  for (char c : bytes) {
    hash ^= static_cast<std::uint8_t>(c);
    hash *= FNV64_PRIME;
  }
  return hash;
}

constexpr std::uint64_t fnv1a64_byte(std::uint64_t hash, std::uint8_t byte) { return (hash ^ byte) * FNV64_PRIME; }

constexpr std::uint64_t fnv1a64(std::string_view bytes) { return fnv1a64_update(FNV64_OFFSET, bytes); }

constexpr std::uint32_t fnv1a32(std::string_view bytes) {
  std::uint32_t hash = FNV32_OFFSET;
  for (char c : bytes) {
    hash ^= static_cast<std::uint8_t>(c);
    hash *= FNV32_PRIME;
  }
  return hash;
}

}  // namespace zuno
