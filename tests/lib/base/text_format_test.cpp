/*
 * Checks the text formatting helpers against tables of inputs and expected outputs: quoting with
 * escapes, three renderings of a double, and padding to a width. Each test loops over a vector of
 * cases. It wraps every check in SCOPED_TRACE so that a failure names its case, and it uses
 * EXPECT_EQ so that the remaining cases still run. The three float tests share FloatCase and the
 * NaN and infinity constants. The last check feeds fixed2_f64's output into pad_left to show that
 * the two compose.
 */
#include "lib/base/text_format.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace zuno {
namespace {

// A quiet NaN has a sign bit, but every float table here expects plain "NaN" for it and for its
// negation alike.
constexpr double NAN_VALUE = std::numeric_limits<double>::quiet_NaN();
constexpr double INF = std::numeric_limits<double>::infinity();

// One row shared by the three float tests: the double to format and the exact string expected.
struct FloatCase {
  double value;
  std::string expected;
};

TEST(DebugQuote, EscapesQuotesBackslashesAndControls) {
  struct Case {
    std::string input;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"", R"("")"},
      {"plain text", R"("plain text")"},
      {R"(say "hi")", R"("say \"hi\"")"},
      {R"(a\b)", R"("a\\b")"},
      {"it's", R"("it's")"},  // single quotes stay as they are
      {"line\nfeed\rreturn\ttab", R"("line\nfeed\rreturn\ttab")"},
      {std::string("nul\0byte", 8), R"("nul\u{0}byte")"},
      {"\x1b[0m", R"("\u{1b}[0m")"},
      {"\x01\x1f", R"("\u{1}\u{1f}")"},
      {"del\x7f", R"("del\u{7f}")"},
      {"\xC2\x85\xC2\x9F", R"("\u{85}\u{9f}")"},  // C1 controls
      {"héllo 日本 😀", R"("héllo 日本 😀")"},      // printable non-ASCII is kept
      {"\xC2\xA0", "\"\xC2\xA0\""},               // not a control character
      {"a\xFF"
       "b",
       "\"a\xEF\xBF\xBD"
       "b\""},  // invalid bytes are replaced first
  };
  for (const Case& c : cases) {
    // The trace prints the raw input beside any failure, which matters for rows whose escapes look
    // alike.
    SCOPED_TRACE(c.input);
    EXPECT_EQ(debug_quote(c.input), c.expected);
  }
}

// display_f64 prints the shortest digits that read back to the same double, written out in full
// without an exponent. So 1e21 gives 22 characters, and 5e-324 gives "0." followed by 323 zeros
// and a 5. Zero keeps its sign, NaN of either sign prints NaN, and infinities print inf and -inf.
TEST(DisplayF64, ShortestRoundTripWithoutExponent) {
  const std::vector<FloatCase> cases = {
      {0.0, "0"},
      {-0.0, "-0"},
      {10.0, "10"},
      {0.1, "0.1"},
      {-1.5, "-1.5"},
      {0.1 + 0.2, "0.30000000000000004"},
      {1e21, "1000000000000000000000"},
      {1e-7, "0.0000001"},
      {1e16, "10000000000000000"},
      {1e23, "100000000000000000000000"},  // shortest digits padded, not the binary value 99999999999999991611392
      {-1.5e-10, "-0.00000000015"},
      {123456.789, "123456.789"},
      {1.7976931348623157e308, "17976931348623157" + std::string(292, '0')},
      {5e-324, "0." + std::string(323, '0') + "5"},
      {NAN_VALUE, "NaN"},
      {-NAN_VALUE, "NaN"},
      {INF, "inf"},
      {-INF, "-inf"},
  };
  for (const FloatCase& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(display_f64(c.value), c.expected);
  }
}

// debug_f64 keeps a ".0" on whole numbers and switches to shortest-digit exponent form, with no
// plus sign and no padded exponent, at the edges the table brackets. 9999999999999998.0 still
// prints plainly while 1e16 becomes "1e16", and 0.0001 prints plainly while 9.9e-5 already takes
// an exponent.
TEST(DebugF64, KeepsPointAndUsesExponentForExtremeMagnitudes) {
  const std::vector<FloatCase> cases = {
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {10.0, "10.0"},
      {0.1, "0.1"},
      {-2.5, "-2.5"},
      {0.1 + 0.2, "0.30000000000000004"},
      {123456789.0, "123456789.0"},
      {1e15, "1000000000000000.0"},
      {9999999999999998.0, "9999999999999998.0"},
      {1e16, "1e16"},
      {1.5e16, "1.5e16"},
      {-1e16, "-1e16"},
      {1e21, "1e21"},
      {1e23, "1e23"},
      {1e300, "1e300"},
      {1.7976931348623157e308, "1.7976931348623157e308"},
      {1e-4, "0.0001"},
      {9.9e-5, "9.9e-5"},
      {1e-7, "1e-7"},
      {-1.2345e-20, "-1.2345e-20"},
      {5e-324, "5e-324"},
      {NAN_VALUE, "NaN"},
      {INF, "inf"},
      {-INF, "-inf"},
  };
  for (const FloatCase& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(debug_f64(c.value), c.expected);
  }
}

// fixed2_f64 rounds the exact binary value of the double to two places, with ties going to even.
// 0.125 is exact in binary, so it is a true tie and goes to the even 0.12. 0.005 is stored
// slightly above half, so it rounds up to 0.01. Carries propagate (99.999 gives 100.00), a
// negative that rounds to zero keeps its minus sign, and large values print every integer digit.
TEST(Fixed2F64, RoundsTheExactBinaryValueHalfToEven) {
  const std::vector<FloatCase> cases = {
      {0.0, "0.00"},      {-0.0, "-0.00"},
      {-0.001, "-0.00"},  {3.14159, "3.14"},
      {2.5, "2.50"},      {0.125, "0.12"},  // exact tie, 2 is even
      {0.375, "0.38"},                      // exact tie, 8 is even
      {0.625, "0.62"},    {0.875, "0.88"},
      {-0.125, "-0.12"},  {2.675, "2.67"},  // binary value 2.67499999...
      {1.005, "1.00"},                      // binary value 1.00499999...
      {0.005, "0.01"},                      // binary value 0.00500000000000000010...
      {0.015, "0.01"},                      // binary value 0.01499999...
      {12.345, "12.35"},                    // binary value 12.3450000000000006...
      {99.999, "100.00"}, {1e21, "1000000000000000000000.00"},
      {NAN_VALUE, "NaN"}, {INF, "inf"},
      {-INF, "-inf"},
  };
  for (const FloatCase& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(fixed2_f64(c.value), c.expected);
  }
}

// Width counts Unicode scalar values, not bytes or terminal columns. "héllo" is five characters in
// six bytes, so width 6 adds one space, and 日本 counts as two, so width 4 adds two spaces. Text
// already at or past the width comes back whole.
TEST(Padding, CountsUnicodeScalarValues) {
  struct Case {
    std::string text;
    std::size_t width;
    std::string left;
    std::string right;
  };
  const std::vector<Case> cases = {
      {"ab", 5, "   ab", "ab   "},
      {"", 3, "   ", "   "},
      {"abc", 3, "abc", "abc"},
      {"abcd", 2, "abcd", "abcd"},  // never cut
      {"héllo", 6, " héllo", "héllo "},
      {"日本", 4, "  日本", "日本  "},
      {"😀", 2, " 😀", "😀 "},
      {"7", 2, " 7", "7 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text + " / " + std::to_string(c.width));
    EXPECT_EQ(pad_left(c.text, c.width), c.left);
    EXPECT_EQ(pad_right(c.text, c.width), c.right);
  }
  // "{:>6.2}": the two forms compose.
  EXPECT_EQ(pad_left(fixed2_f64(3.14159), 6), "  3.14");
}

}  // namespace
}  // namespace zuno
