/*
 * Checks the FNV-1a helpers against fixed expected values in both the 64- and 32-bit widths. It
 * also checks that hashing in pieces gives the same value as hashing the whole input at once,
 * whether through the update call or the single-byte call started from the offset basis.
 */
#include "lib/base/fnv.h"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace zuno {
namespace {

TEST(Fnv1a, KnownAnswers) {
  struct Case {
    std::string input;
    std::uint64_t hash64;
    std::uint32_t hash32;
  };
  const std::vector<Case> cases = {
      {"", 0xcbf29ce484222325ull, 0x811c9dc5u},  // the offset bases
      {"a", 0xaf63dc4c8601ec8cull, 0xe40c292cu},
      {"foobar", 0x85944171f73967e8ull, 0xbf9cf968u},
      {"\xff", 0xaf64724c8602eb6eull, 0x7a0b824eu},  // bytes above 0x7F count as unsigned
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(fnv1a64(c.input), c.hash64);
    EXPECT_EQ(fnv1a32(c.input), c.hash32);
  }
  static_assert(fnv1a64("a") == 0xaf63dc4c8601ec8cull, "usable at compile time");
}

TEST(Fnv1a, IncrementalHashingMatchesWholeInput) {
  EXPECT_EQ(fnv1a64_update(fnv1a64("foo"), "bar"), fnv1a64("foobar"));
  EXPECT_EQ(fnv1a64_byte(FNV64_OFFSET, 'a'), fnv1a64("a"));

  // Joined with 0xFF separators, ("ab", "c") and ("a", "bc") give different keys.
  std::uint64_t first = FNV64_OFFSET;
  // Each part is folded in and then followed by a 0xFF byte, so the part boundaries enter the
  // hash. Without the separator both loops would hash "abc" in two steps, and by the first check
  // above the two results would be equal.
  for (const char* part : {"ab", "c"}) first = fnv1a64_byte(fnv1a64_update(first, part), 0xFF);
  std::uint64_t second = FNV64_OFFSET;
  for (const char* part : {"a", "bc"}) second = fnv1a64_byte(fnv1a64_update(second, part), 0xFF);
  EXPECT_EQ(first, 0x20ba9b3025a8b421ull);
  EXPECT_EQ(second, 0xa0a3542c19b900abull);
}

}  // namespace
}  // namespace zuno
