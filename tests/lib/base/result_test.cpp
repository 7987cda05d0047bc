/*
 * Tests Result and ZUNO_TRY. The macro yields the value of a successful Result and otherwise
 * returns its error from the enclosing function, chained here through small digit helpers. The
 * file also covers Error's quoted debug form and with_prefix, which keeps the kind.
 */
#include "lib/base/result.h"

#include <string>

#include <gtest/gtest.h>

namespace zuno {
namespace {

Result<int> parse_digit(char c) {
  if (c < '0' || c > '9') return fail("not a digit", ErrorKind::InvalidData);
  return c - '0';
}

Result<int> sum_digits(const std::string& text) {
  int sum = 0;
  // On "1x3" the loop stops at 'x', so sum_digits returns that digit's error with its message and
  // kind unchanged, and '3' is never parsed.
  for (char c : text) sum += ZUNO_TRY(parse_digit(c));
  return sum;
}

TEST(Result, TryYieldsValuesAndPassesErrorsOn) {
  const Result<int> ok = sum_digits("123");
  ASSERT_TRUE(ok.has_value());
  EXPECT_EQ(*ok, 6);

  const Result<int> bad = sum_digits("1x3");
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().message(), "not a digit");
  EXPECT_EQ(bad.error().kind(), ErrorKind::InvalidData);
}

TEST(Result, ErrorDebugFormAndPrefix) {
  EXPECT_EQ(Error("no window").debug(), R"("no window")");
  EXPECT_EQ(Error("say \"hi\"\n").debug(), R"("say \"hi\"\n")");

  const Error prefixed = Error("timed out", ErrorKind::Io).with_prefix("search: ");
  EXPECT_EQ(prefixed.message(), "search: timed out");
  EXPECT_EQ(prefixed.kind(), ErrorKind::Io);
}

}  // namespace
}  // namespace zuno

namespace zuno {
namespace {

Result<void> step(bool ok) {
  if (!ok) return fail("step failed");
  return {};
}

Result<int> two_steps(bool first, bool second) {
  // ZUNO_TRY also accepts Result<void>, both from a call and as a named local. It is used here
  // only for its early return.
  ZUNO_TRY(step(first));
  Result<void> named = step(second);
  ZUNO_TRY(named);
  return 7;
}

TEST(ZunoTry, WorksOnResultOfVoid) {
  EXPECT_EQ(two_steps(true, true).value(), 7);
  EXPECT_EQ(two_steps(false, true).error().message(), "step failed");
  EXPECT_EQ(two_steps(true, false).error().message(), "step failed");
}

}  // namespace
}  // namespace zuno
