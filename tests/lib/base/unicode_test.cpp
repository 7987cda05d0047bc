/*
 * Tests the UTF-8 and Unicode helpers on tables of cases: lowercasing with full mappings, the
 * White_Space property with the trimming and splitting built on it, counting and taking scalar
 * values, repairing ill-formed UTF-8, converting to and from UTF-32, and detecting control
 * characters. Several checks compare helpers against one another. For example, char_count must
 * give the same count before and after lossy_utf8, and is_valid_utf8 must agree with whether
 * repair changed the input. The expected outputs put the three-byte U+FFFD held in FFFD in place
 * of each ill-formed piece.
 */
#include "lib/base/unicode.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace zuno {
namespace {

// U+FFFD encoded in UTF-8, the replacement that the repaired cases expect.
const std::string FFFD = "\xEF\xBF\xBD";

// to_lower applies full mappings, not one-to-one ones, and the final-sigma context. Σ lowers to ς
// only after a cased letter and with no cased letter following, so ΣΑΣ gives σας while a lone Σ
// gives σ. İ grows from two bytes to three.
TEST(UnicodeLower, FullMappingWithContext) {
  struct Case {
    std::string input;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"", ""},
      {"HELLO World 42", "hello world 42"},
      {"ΣΑΣ", "σας"},            // final sigma at the end of a word
      {"ὈΔΥΣΣΕΎΣ", "ὀδυσσεύς"},  // medial sigmas stay σ
      {"ΑΣ ΒΣ", "ας βς"},        // every word ends with its own final sigma
      {"Σ", "σ"},                // no cased letter before: not final
      {"İ", "i\xCC\x87"},        // dotted capital I: i and U+0307, not the Turkish i
      {"I", "i"},                // root locale, not Turkish ı
      {"ẞ", "ß"},                // capital sharp s
      {"\xE2\x84\xAA", "k"},     // Kelvin sign
      {"ǅ", "ǆ"},                // title-case digraph
      {"ÀÉÎÕÜ Ω", "àéîõü ω"},
      {"日本 😀", "日本 😀"},  // uncased text unchanged
      {"A\xFF"
       "B",
       "a" + FFFD + "b"},  // invalid bytes become U+FFFD
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(to_lower(c.input), c.expected);
  }

  // A text that grows when lowered, far past the first guess at its size.
  std::string dotted;
  std::string lowered;
  // 200 copies of İ take 400 bytes and lower to 600, so any output buffer sized from the input
  // length must grow along the way.
  for (int i = 0; i < 200; ++i) {
    dotted += "İ";
    lowered += "i\xCC\x87";
  }
  EXPECT_EQ(to_lower(dotted), lowered);
}

// The table covers both sides of the property's edges. Tab through CR, NEL, no-break space and
// U+2000 through U+200A are white space. U+200B, U+FEFF, U+180E, U+FFFD, NUL and the C0 control
// 0x1F are not.
TEST(UnicodeWhiteSpace, FollowsWhiteSpaceProperty) {
  struct Case {
    char32_t c;
    bool expected;
  };
  const std::vector<Case> cases = {
      {U' ', true},    {U'\t', true},   {U'\n', true},   {U'\r', true},   {0x0B, true},   {0x0C, true},
      {0x85, true},    {0xA0, true},    {0x1680, true},  {0x2000, true},  {0x200A, true}, {0x2028, true},
      {0x2029, true},  {0x202F, true},  {0x205F, true},  {0x3000, true},  {U'a', false},  {U'0', false},
      {0x200B, false}, {0xFEFF, false}, {0x180E, false}, {0xFFFD, false}, {0, false},     {0x1F, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<unsigned>(c.c));
    EXPECT_EQ(is_white_space(c.c), c.expected);
  }
}

// trim strips both ends, trim_start only the front and trim_end only the back, all with the same
// White_Space set. Only whole, valid characters are stripped, so a stray 0xFF stays and a
// truncated U+3000 is left in place.
TEST(UnicodeTrim, RemovesUnicodeWhiteSpaceAtTheEnds) {
  struct Case {
    std::string input;
    std::string both;
    std::string start;
    std::string end;
  };
  const std::vector<Case> cases = {
      {"", "", "", ""},
      {"   ", "", "", ""},
      {"plain", "plain", "plain", "plain"},
      {"  a b  ", "a b", "a b  ", "  a b"},
      {"\u3000hi\u3000", "hi", "hi\u3000", "\u3000hi"},
      {"\u00A0\t hi there\n\u00A0", "hi there", "hi there\n\u00A0", "\u00A0\t hi there"},
      {"\u2028x\u2029", "x", "x\u2029", "\u2028x"},
      {"\u200Bx\u200B", "\u200Bx\u200B", "\u200Bx\u200B", "\u200Bx\u200B"},  // zero width space is not white space
      {" \xFF ", "\xFF", "\xFF ", " \xFF"},                                  // invalid bytes are kept
      {"\xE3\x80", "\xE3\x80", "\xE3\x80", "\xE3\x80"},                      // truncated U+3000 is not white space
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(trim(c.input), c.both);
    EXPECT_EQ(trim_start(c.input), c.start);
    EXPECT_EQ(trim_end(c.input), c.end);
  }
}

// A run of any white space counts as one separator, and leading or trailing runs give no empty
// pieces. Zero width space does not separate, and an invalid byte stays inside its piece.
TEST(UnicodeSplit, SplitsOnRunsOfWhiteSpace) {
  struct Case {
    std::string input;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"", {}},
      {" \t\u3000 ", {}},
      {"one", {"one"}},
      {"  a\u3000b\u00A0\u00A0c  ", {"a", "b", "c"}},
      {"first second\n\tthird", {"first", "second", "third"}},
      {"x\u200By z", {"x\u200By", "z"}},
      {"Ünï cödé", {"Ünï", "cödé"}},
      {"a\xFF b", {"a\xFF", "b"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    // The pieces are string_views into c.input, which outlives them within this pass, so they are
    // copied into strings only for the comparison.
    const std::vector<std::string_view> pieces = split_white_space(c.input);
    EXPECT_EQ(std::vector<std::string>(pieces.begin(), pieces.end()), c.expected);
  }
}

// char_count counts one per scalar value and one per replacement that lossy_utf8 would make, which
// the second check confirms on every case. So a truncated three-byte sequence counts 1 and an
// overlong pair counts 2. take_chars returns the byte prefix holding the first n of those units
// and leaves ill-formed bytes as they are. Taking 2 from "a", a truncated sequence and "b" gives
// "a" and the raw truncated bytes.
TEST(UnicodeChars, CountsScalarValuesAndCutsAtBoundaries) {
  struct Case {
    std::string input;
    std::size_t count;
  };
  const std::vector<Case> cases = {
      {"", 0},
      {"abc", 3},
      {"é", 1},
      {"e\xCC\x81", 2},  // e and a combining accent are two scalar values
      {"日本語", 3},
      {"😀x", 2},
      {"\xE2\x82", 1},  // truncated sequence: one replacement
      {"\xC0\xAF", 2},  // overlong: two replacements
      {"\xFF\xFE", 2},
      {"a\xF0\x9F\x98"
       "b",
       3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(char_count(c.input), c.count);
    EXPECT_EQ(char_count(c.input), char_count(lossy_utf8(c.input)));
  }

  struct Take {
    std::string input;
    std::size_t n;
    std::string expected;
  };
  const std::vector<Take> takes = {
      {"héllo", 2, "hé"},
      {"😀x", 1, "😀"},
      {"ab", 5, "ab"},
      {"abc", 0, ""},
      {"", 3, ""},
      {"日本語", 2, "日本"},
      {"a\xE2\x82"
       "b",
       2, "a\xE2\x82"},
  };
  for (const Take& t : takes) {
    SCOPED_TRACE(t.input + " / " + std::to_string(t.n));
    EXPECT_EQ(take_chars(t.input, t.n), t.expected);
  }
}

// Each maximal subpart, meaning the longest start of a sequence that could still become a valid
// character, becomes one U+FFFD. Bytes that cannot extend their lead, as after C0, E0 80 or ED A0,
// leave the lead and every following byte to be replaced one by one. So a truncated three-byte
// sequence gives one replacement and an encoded surrogate gives three.
TEST(UnicodeLossy, ReplacesEachMaximalSubpart) {
  struct Case {
    std::string name;
    std::string input;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"valid", "aé日😀", "aé日😀"},
      {"existing replacement", FFFD, FFFD},
      {"lone continuation", "\x80", FFFD},
      {"truncated two-byte", "a\xC3", "a" + FFFD},
      {"truncated three-byte",
       "a\xE2\x82"
       "b",
       "a" + FFFD + "b"},
      {"truncated four-byte", "\xF0\x9F\x98", FFFD},
      {"truncated then valid lead", "\xE2\x82\xC3\xA9", FFFD + "é"},
      {"overlong slash", "\xC0\xAF", FFFD + FFFD},
      {"overlong three-byte", "\xE0\x80\xAF", FFFD + FFFD + FFFD},
      {"overlong four-byte", "\xF0\x80\x80\xAF", FFFD + FFFD + FFFD + FFFD},
      {"surrogate", "\xED\xA0\x80", FFFD + FFFD + FFFD},
      {"above U+10FFFF", "\xF4\x90\x80\x80", FFFD + FFFD + FFFD + FFFD},
      {"F5 lead", "\xF5\x80", FFFD + FFFD},
      {"FF", "\xFF", FFFD},
      // The example of the Unicode standard (Table 3-8).
      {"standard example", "\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64",
       "a" + FFFD + FFFD + FFFD + "b" + FFFD + "c" + FFFD + FFFD + "d"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(lossy_utf8(c.input), c.expected);
    EXPECT_EQ(is_valid_utf8(c.input), c.input == c.expected);
    // to_u32 must decode with the same replacements, since encoding its output back gives the
    // lossy string.
    EXPECT_EQ(to_utf8(to_u32(c.input)), c.expected);
  }
}

// append_utf8 has no failure path: a surrogate or a value above U+10FFFF appends U+FFFD instead.
TEST(UnicodeEncode, WritesScalarValuesAndReplacesTheRest) {
  EXPECT_EQ(to_u32("a日😀"), std::u32string(U"a日😀"));
  EXPECT_EQ(to_utf8(U"a\u00e9\u65e5\U0001F600\U0010FFFF"), "a\xC3\xA9\xE6\x97\xA5\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF");
  std::string out;
  append_utf8(out, 0xD800);
  append_utf8(out, 0x110000);
  EXPECT_EQ(out, FFFD + FFFD);
}

// The table brackets the three control ranges: 0x1F, 0x7F and 0x9F are controls, while 0x20, 0x7E
// and 0xA0 are not. has_control works on decoded text, so U+0085 is found in its two-byte form,
// and a lone broken lead byte counts as no control character.
TEST(UnicodeControl, C0DeleteAndC1) {
  struct Case {
    char32_t c;
    bool expected;
  };
  const std::vector<Case> cases = {
      {0x00, true}, {0x09, true},  {0x1B, true},  {0x1F, true},  {0x7F, true},    {0x85, true},
      {0x9F, true}, {0x20, false}, {0x7E, false}, {0xA0, false}, {0x200B, false}, {0x2028, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<unsigned>(c.c));
    EXPECT_EQ(is_control(c.c), c.expected);
  }

  EXPECT_TRUE(has_control("a\x1b[0m"));
  EXPECT_TRUE(has_control(std::string("a\0b", 3)));
  EXPECT_TRUE(has_control("next\xC2\x85line"));  // U+0085 as UTF-8
  EXPECT_FALSE(has_control("plain text é 😀"));
  EXPECT_FALSE(has_control("\xC2"));  // a broken lead byte is not a control character
  EXPECT_FALSE(has_control(""));
}

}  // namespace
}  // namespace zuno
