#include "lib/base/secret.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace zuno {
namespace {

// Every released block of a secret buffer, as seen right after it was wiped.
std::vector<std::vector<unsigned char>> g_released;

void record_release(const unsigned char* block, std::size_t size) { g_released.emplace_back(block, block + size); }

class SecretRelease : public ::testing::Test {
 protected:
  void SetUp() override {
    g_released.clear();
    SecretText::set_release_observer_for_testing(&record_release);
  }
  void TearDown() override { SecretText::set_release_observer_for_testing(nullptr); }

  static bool all_released_blocks_are_zero() {
    return std::all_of(g_released.begin(), g_released.end(), [](const auto& block) {
      return std::all_of(block.begin(), block.end(), [](unsigned char byte) { return byte == 0; });
    });
  }
};

TEST_F(SecretRelease, EveryEditAndReleaseLeavesOnlyZeros) {
  {
    SecretText text("grayjay://secret-invite");
    text.insert(7, std::string(200, 'k'));  // forces a new block; the old one is released
    text.erase(0, 50);
    EXPECT_EQ(text.size(), 23u + 200u - 50u);
    SecretText copy = text;
    SecretText moved = std::move(copy);
    EXPECT_TRUE(copy.empty());
    EXPECT_EQ(moved, text);
    SecretBytes bytes(64);
    std::fill(bytes.data(), bytes.data() + bytes.size(), 0xAB);
    bytes.resize(1000);
    EXPECT_EQ(bytes.view()[999], 0);
    EXPECT_EQ(bytes.view()[0], 0xAB);
  }
  EXPECT_GE(g_released.size(), 4u);
  EXPECT_TRUE(all_released_blocks_are_zero());
}

TEST(Secret, ErasedTailAndGivenStringsAreWiped) {
  SecretText text("abcdef");
  const char* data = text.view().data();
  text.erase(1, 2);
  EXPECT_EQ(text.view(), "adef");
  // The vacated bytes at the end are still inside the block: they must be zero.
  EXPECT_EQ(data[4], '\0');
  EXPECT_EQ(data[5], '\0');

  std::string given(40, 's');
  SecretText taken(std::move(given));
  EXPECT_TRUE(given.empty());
  EXPECT_EQ(taken.view(), std::string(40, 's'));
  EXPECT_EQ(taken.debug(), "<redacted>");
  EXPECT_EQ(SecretBytes(4).debug(), "<redacted>");

  std::string plain(100, 'x');
  const char* buffer = plain.data();
  wipe(plain);
  EXPECT_TRUE(plain.empty());
  ASSERT_EQ(plain.data(), buffer);  // clearing keeps the allocation, so the old bytes are still there
  for (std::size_t i = 0; i < 100; ++i) ASSERT_EQ(buffer[i], '\0') << i;
}

}  // namespace
}  // namespace zuno
