#include "platform/vesk_actions/secret_text.h"

#include <gtest/gtest.h>

namespace vesk_actions {
namespace {

TEST(SecretText, WipesTheBufferItLeaves) {
  std::string secret(100, 'x');
  const char* buffer = secret.data();
  wipe_text(secret);
  EXPECT_TRUE(secret.empty());
  // Clearing keeps the allocation, so the old bytes are still readable through it: they must be zeros.
  ASSERT_EQ(secret.data(), buffer);
  for (std::size_t i = 0; i < 100; ++i) ASSERT_EQ(buffer[i], '\0') << i;
}

TEST(SecretText, MovingLeavesNoCopyBehindAndDebugHidesTheText) {
  std::string given(40, 's');
  SecretText first(std::move(given));
  EXPECT_TRUE(given.empty());  // the given string was wiped, not just moved from
  SecretText second(std::move(first));
  EXPECT_TRUE(first.empty());
  EXPECT_EQ(second.text(), std::string(40, 's'));
  SecretText third;
  third = std::move(second);
  EXPECT_TRUE(second.empty());
  EXPECT_EQ(third.text(), std::string(40, 's'));
  EXPECT_EQ(third.debug(), "<redacted>");
}

}  // namespace
}  // namespace vesk_actions
