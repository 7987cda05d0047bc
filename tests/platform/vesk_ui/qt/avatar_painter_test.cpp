// The initials disc: stable, readable colours, and a disc with white initials inscribed in its rectangle.

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "platform/vesk_ui/paint/avatar.h"
#include "platform/vesk_ui/paint/scene.h"
#include "platform/vesk_ui/qt/qt_canvas.h"
#include "platform/vesk_ui/qt/qt_text_renderer.h"
#include "tests/platform/vesk_ui/draw_test_widgets.h"

namespace vesk_ui::widget::avatar {
namespace {

using draw_testing::ink_box;
using draw_testing::near;
using draw_testing::pixel_at;

// Follows the WCAG relative-luminance formula. Each sRGB channel is linearised, and values up to
// 0.04045 are divided by 12.92 while the rest go through the 2.4 power curve. The green channel
// weighs most. For example, a channel of 0.5 becomes (0.555 / 1.055)^2.4 ≈ 0.214, and pure white
// gives 1.0.
double relative_luminance(const Color& c) {
  const auto linear = [](float v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
  return 0.2126 * linear(c.r) + 0.7152 * linear(c.g) + 0.0722 * linear(c.b);
}

TEST(AvatarColourTest, SameInitialsSameColourAndWhiteTextStaysReadable) {
  std::set<std::uint32_t> distinct;
  // Covers non-ASCII, lowercase, punctuation and the empty string, so every kind of input must
  // still map to an opaque, readable colour.
  for (const std::string initials : {"A", "B", "JD", "MK", "?", "ÉL", "ZZ", "Q", "LT", "WX", "ab", ""}) {
    SCOPED_TRACE(initials);
    const Color colour = Avatar::color_for_initials(initials);
    // A second call with the same initials must give the same colour, so the choice cannot depend
    // on any state between calls.
    EXPECT_EQ(colour, Avatar::color_for_initials(initials));
    EXPECT_EQ(colour.a, 1.0f);
    // This is the contrast of white (luminance 1) against the colour, (1 + 0.05) / (L + 0.05).
    // Passing 4.5 needs L ≤ 1.05 / 4.5 − 0.05 ≈ 0.183.
    const double contrast = 1.05 / (relative_luminance(colour) + 0.05);
    EXPECT_GE(contrast, 4.5);
    // Colours are compared as packed ARGB values. Twelve inputs must yield at least five distinct
    // ones.
    distinct.insert(colour.to_argb32_premultiplied());
  }
  EXPECT_GE(distinct.size(), 5u);  // the palette spreads
}

class AvatarDrawTest : public ::testing::Test {
 protected:
  // One text renderer is shared by every test in the suite, created before the first and deleted
  // after the last. Tests pass it on as *text.
  static void SetUpTestSuite() { text = new QtTextRenderer(); }
  static void TearDownTestSuite() {
    delete text;
    text = nullptr;
  }
  static QtTextRenderer* text;
};

QtTextRenderer* AvatarDrawTest::text = nullptr;

TEST_F(AvatarDrawTest, DrawsADiscWithWhiteInitialsInscribedInTheRectangle) {
  const Theme theme = Theme::dark();
  const Color colour = Color::from_rgba8(0x1F, 0x5F, 0xAD);
  QtCanvas canvas = *QtCanvas::for_image(120, 80);
  const DrawContext context(canvas, *text, theme);
  // The disc's diameter is the shorter side, 60, and it is centred at (60, 40). The expected ink
  // therefore spans x 30 to 90 and y 10 to 70.
  Avatar::draw_at(context, Rect{20, 10, 100, 70}, "JD", colour);  // 80 × 60: a disc of diameter 60
  const Image image = canvas.finish();
  const auto ink = ink_box(image);
  ASSERT_TRUE(ink.has_value());
  EXPECT_NEAR(ink->x0, 30.0, 1.0);
  EXPECT_NEAR(ink->x1, 90.0, 1.0);
  EXPECT_NEAR(ink->y0, 10.0, 1.0);
  EXPECT_NEAR(ink->y1, 70.0, 1.0);
  EXPECT_TRUE(near(pixel_at(image, 35, 40), colour));  // disc, left of the letters
  // (31, 12) is about 40.3 from the centre (√(29² + 28²)), beyond the radius of 30, so the box's
  // corner stays transparent.
  EXPECT_EQ(pixel_at(image, 31, 12).a, 0);             // outside the circle, in the box's corner
  // White letters around the centre (looked for inside the disc, away from its antialiased edge).
  const auto white = ink_box(image, Rect{40, 20, 80, 60}, colour.to_argb32_premultiplied(), 120);
  ASSERT_TRUE(white.has_value());
  EXPECT_NEAR(white->center().x, 60.0, 3.0);
  EXPECT_NEAR(white->center().y, 40.0, 3.0);
  // The letters' height must fall between 14.4 and 24 pixels for a diameter of 60.
  EXPECT_GT(white->height(), 60 * 0.4 * 0.6);  // cap height of 40 % of the diameter
  EXPECT_LT(white->height(), 60 * 0.4);
}

TEST_F(AvatarDrawTest, EmptyRectanglesDrawNothingAndEmptyInitialsOnlyTheDisc) {
  const Theme theme = Theme::dark();
  Scene scene;
  const DrawContext context(scene, *text, theme);
  // A zero-width rectangle must record no command at all, not even the disc.
  Avatar::draw_at(context, Rect{10, 10, 10, 50}, "AB", WHITE);
  EXPECT_TRUE(scene.is_empty());
  Avatar::draw_at(context, Rect{0, 0, 40, 40}, "", WHITE);
  ASSERT_EQ(scene.commands().size(), 1u);
  const auto* fill = std::get_if<Scene::Fill>(&scene.commands()[0].operation);
  ASSERT_NE(fill, nullptr);
  // A 40 × 40 rectangle gives a circle of radius 20 at (20, 20). Empty initials add no text
  // command after it.
  EXPECT_EQ(std::get<Circle>(fill->shape), (Circle{{20, 20}, 20}));
}

}  // namespace
}  // namespace vesk_ui::widget::avatar
