/*
 * Checks the colour helpers behind placeholder art: the 32-bit FNV-1a string hash, HSL to RGB
 * conversion, the two avatar colours derived from a seed, and the choice of black or white text by
 * WCAG relative luminance. Colours are compared as 8-bit RGB through the rgb helper, so the
 * expected values are rounded byte results.
 */
#include "src/widgets/placeholder_art.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>

#include "lib/base/fnv.h"

namespace zuno::widgets {
namespace {

using Rgb = std::array<std::uint8_t, 3>;

// Drops alpha; the HSL test checks alpha on its own.
Rgb rgb(vesk_ui::Color colour) {
  const auto bytes = colour.to_rgba8();
  return {bytes[0], bytes[1], bytes[2]};
}

TEST(PlaceholderArt, Fnv1a32MatchesTheReferenceVectors) {
  EXPECT_EQ(fnv1a32(""), 0x811c9dc5u);
  EXPECT_EQ(fnv1a32("a"), 0xe40c292cu);
  EXPECT_EQ(fnv1a32("foobar"), 0xbf9cf968u);
}

// The worked examples of CSS Color 4 (hsl() to sRGB), plus the sector edges and a negative hue.
TEST(PlaceholderArt, HslConvertsLikeCss) {
  struct Row {
    double h, s, l;
    Rgb expected;
  };
  // Hue −120 wraps to 240 and gives pure blue; 359 lies just short of red, leaving a blue byte of
  // 4.25 rounded to 4; hue 30 puts green at 127.5, which rounds to 128.
  const Row rows[] = {
      {0, 1.0, 0.5, {255, 0, 0}},     {120, 1.0, 0.5, {0, 255, 0}},      {240, 1.0, 0.5, {0, 0, 255}},
      {60, 1.0, 0.5, {255, 255, 0}},  {180, 1.0, 0.5, {0, 255, 255}},    {300, 1.0, 0.5, {255, 0, 255}},
      {120, 1.0, 0.25, {0, 128, 0}},  {120, 1.0, 0.75, {128, 255, 128}}, {120, 0.75, 0.75, {143, 239, 143}},
      {0, 0.0, 0.5, {128, 128, 128}}, {0, 0.0, 1.0, {255, 255, 255}},    {0, 1.0, 0.0, {0, 0, 0}},
      {-120, 1.0, 0.5, {0, 0, 255}},  {359, 1.0, 0.5, {255, 0, 4}},      {30, 1.0, 0.5, {255, 128, 0}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << "hsl(" << row.h << ", " << row.s << ", " << row.l << ")");
    const vesk_ui::Color c = hsl_colour(row.h, row.s, row.l);
    EXPECT_EQ(rgb(c), row.expected);
    // Every converted colour is fully opaque.
    EXPECT_EQ(c.a, 1.0f);
  }
}

// Expected colours worked out by hand from the hash vectors: hue = hash mod 360, then HSL(hue, .55, .42) and
// HSL(hue + 36, .5, .28).
TEST(PlaceholderArt, AvatarColoursFollowTheSeedHash) {
  struct Row {
    std::string seed;
    Rgb first, second;
  };
  const Row rows[] = {
      {"", {164, 166, 48}, {63, 107, 36}},                      // hue 61
      {"a", {166, 48, 87}, {107, 55, 36}},                      // hue 340, second wraps to 16
      {"foobar", {48, 166, 127}, {36, 88, 107}},                // hue 160
      {"Zuno \xF0\x9F\x8E\x89", {50, 48, 166}, {80, 36, 107}},  // UTF-8 bytes, hue 241
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.seed);
    const auto [first, second] = avatar_colours(row.seed);
    EXPECT_EQ(rgb(first), row.first);
    EXPECT_EQ(rgb(second), row.second);
  }
}

TEST(PlaceholderArt, ContrastTextFollowsWcagLuminance) {
  struct Row {
    Rgb background;
    bool white;
  };
  // Greys 117 and 118 sit on either side of the switch, fixing the threshold to one byte step;
  // pure blue is dark enough for white text, while pure red and pure green take black.
  const Row rows[] = {
      {{0, 0, 0}, true},    {{255, 255, 255}, false}, {{117, 117, 117}, true}, {{118, 118, 118}, false},
      {{255, 0, 0}, false}, {{0, 255, 0}, false},     {{0, 0, 255}, true},     {{255, 255, 0}, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << int(row.background[0]) << "," << int(row.background[1]) << ","
                                    << int(row.background[2]));
    const auto bg = vesk_ui::Color::from_rgba8(row.background[0], row.background[1], row.background[2]);
    const vesk_ui::Color expected = row.white ? vesk_ui::WHITE : vesk_ui::BLACK;
    EXPECT_EQ(pick_contrast_text_color(bg), expected);
    // with_contrast_text returns the background unchanged and pairs it with the same text choice.
    const ContrastPair pair = with_contrast_text(bg);
    EXPECT_EQ(pair.background, bg);
    EXPECT_EQ(pair.text, expected);
  }
  // The definition's own anchor points: black 0, white 1, and the 0.03928 knee taken linearly.
  EXPECT_DOUBLE_EQ(wcag_luminance(vesk_ui::BLACK), 0.0);
  EXPECT_NEAR(wcag_luminance(vesk_ui::WHITE), 1.0, 1e-12);
  // 10/255 ≈ 0.039 is below the knee, so the channel is linearised by dividing by 12.92; for a
  // grey the weighted sum equals that one value.
  EXPECT_NEAR(wcag_luminance(vesk_ui::Color::from_rgba8(10, 10, 10)), (10.0 / 255.0) / 12.92, 1e-12);
}

}  // namespace
}  // namespace zuno::widgets
