// The switch painter shows its four states in its box, and the switch's accessibility node.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/vesk_ui/paint/toggle.h"
#include "platform/vesk_ui/qt/fonts.h"
#include "platform/vesk_ui/qt/qt_canvas.h"
#include "platform/vesk_ui/qt/qt_text_renderer.h"
#include "tests/platform/vesk_ui/draw_test_widgets.h"

namespace vesk_ui::widget::toggle {
namespace {

using draw_testing::near;
using draw_testing::pixel_at;
using draw_testing::Rgba;

// A fixture whose one text renderer is shared by every test of the suite: it is created before the
// first test and deleted after the last, so each paint call borrows it rather than owning it.
class TogglePaintTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { text = new QtTextRenderer(); }
  static void TearDownTestSuite() {
    delete text;
    text = nullptr;
  }
  // Valid only between SetUpTestSuite and TearDownTestSuite; paint dereferences it, and the
  // accessibility test, which is not part of this fixture, never touches it.
  static QtTextRenderer* text;

  // A 46 × 26 switch at (20, 20) on a 90 × 70 picture.
  static Image paint(const Theme& theme, bool checked, bool hovered, bool focused, bool disabled) {
    // The 20-pixel margin to the left of and above the switch leaves room for a focus ring drawn
    // outside the track, so the tests can sample it at x = 16 or y = 16.
    QtCanvas canvas = *QtCanvas::for_image(90, 70);
    const DrawContext context(canvas, *text, theme);
    // Read as left, top, right and bottom, the rectangle is 66 − 20 = 46 wide and 46 − 20 = 26
    // tall, the box the comment above names.
    Toggle::paint(context, Rect{20, 20, 66, 46}, checked, hovered, focused, disabled);
    return canvas.finish();
  }
};

QtTextRenderer* TogglePaintTest::text = nullptr;

// Sample points 13 pixels, half the track's 26-pixel height, in from each end; MIDDLE_Y is 20 +
// 13, the track's vertical middle.
constexpr int LEFT_KNOB_X = 20 + 13;
constexpr int RIGHT_KNOB_X = 66 - 13;
constexpr int MIDDLE_Y = 33;

TEST_F(TogglePaintTest, TrackColourAndKnobSideFollowTheState) {
  const Theme theme = Theme::dark();
  struct Row {
    std::string name;
    bool checked;
    bool hovered;
    Color track;
    int knob_x;
    int free_x;
  };
  // Each row samples the knob on the side its state puts it and the track on the other side, so
  // swapping knob_x and free_x between off and on checks that the knob moves.
  const std::vector<Row> rows = {
      {"off", false, false, theme.surface, LEFT_KNOB_X, RIGHT_KNOB_X},
      {"off, hovered", false, true, theme.surface_hover, LEFT_KNOB_X, RIGHT_KNOB_X},
      {"on", true, false, theme.primary, RIGHT_KNOB_X, LEFT_KNOB_X},
      {"on, hovered", true, true, theme.primary_hover, RIGHT_KNOB_X, LEFT_KNOB_X},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const Image image = paint(theme, row.checked, row.hovered, false, false);
    EXPECT_TRUE(near(pixel_at(image, row.free_x, MIDDLE_Y), row.track)) << pixel_at(image, row.free_x, MIDDLE_Y);
    const Rgba knob = pixel_at(image, row.knob_x, MIDDLE_Y);
    // A tolerance of 20 demands a clear difference, and the knob must be fully opaque, not a blend
    // with the track.
    EXPECT_FALSE(near(knob, row.track, 20)) << knob;
    EXPECT_EQ(knob.a, 255);
    EXPECT_EQ(pixel_at(image, 21, 21).a, 0);        // the rounded end leaves the corner empty
    // x = 17 is 3 pixels left of the track, where the focus test finds the ring; unfocused, it
    // stays transparent.
    EXPECT_EQ(pixel_at(image, 17, MIDDLE_Y).a, 0);  // no focus ring
  }
  // The knob of a switch that is on stands out from its track in every theme, the yellow high-contrast one too.
  for (const Theme& other : {Theme::light(), Theme::high_contrast()}) {
    const Image image = paint(other, true, false, false, false);
    // Only the on state is checked here, with the wide tolerance of 100, because its track takes
    // the theme's primary colour.
    EXPECT_FALSE(near(pixel_at(image, RIGHT_KNOB_X, MIDDLE_Y), other.primary, 100));
  }
}

TEST_F(TogglePaintTest, FocusDrawsARingOutsideAndDisabledFades) {
  const Theme theme = Theme::dark();
  const Image focused = paint(theme, false, false, true, false);
  // The ring lies 3 to 5 pixels outside the track.
  EXPECT_TRUE(near(pixel_at(focused, 16, MIDDLE_Y), theme.accent, 40)) << pixel_at(focused, 16, MIDDLE_Y);
  // (43, 16) is 4 pixels above the top edge near the middle of the width, so the ring surrounds
  // the track rather than sitting only at its ends.
  EXPECT_TRUE(near(pixel_at(focused, 43, 16), theme.accent, 40)) << pixel_at(focused, 43, 16);
  EXPECT_EQ(pixel_at(focused, 18, MIDDLE_Y).a, 0);  // a gap between ring and track

  // Both images are on and focused, so the three points below cover the knob at the right, the
  // free track at the left and the ring at x = 16.
  const Image enabled = paint(theme, true, false, true, false);
  const Image disabled = paint(theme, true, false, true, true);
  for (const auto& [x, y] :
       std::vector<std::pair<int, int>>{{LEFT_KNOB_X, MIDDLE_Y}, {RIGHT_KNOB_X, MIDDLE_Y}, {16, MIDDLE_Y}}) {
    SCOPED_TRACE(std::to_string(x) + ", " + std::to_string(y));
    const Rgba on = pixel_at(enabled, x, y);
    const Rgba off = pixel_at(disabled, x, y);
    // Disabled drawing keeps about 40% of the enabled alpha: an opaque 255 becomes about 102,
    // within 3.
    EXPECT_NEAR(off.a, on.a * 0.4, 3.0);
    // Giving the disabled pixel the enabled alpha compares only the colour channels, so fading
    // must not change the hue.
    EXPECT_TRUE(near(Rgba{off.r, off.g, off.b, on.a}, on, 3));  // the same colour, fainter
  }
}

TEST_F(TogglePaintTest, EmptyRectanglesDrawNothing) {
  QtCanvas canvas = *QtCanvas::for_image(40, 40);
  const Theme theme = Theme::dark();
  const DrawContext context(canvas, *text, theme);
  // With left and right both at 10 the box has no width, so even a checked, hovered, focused
  // switch must leave every pixel of the canvas empty.
  Toggle::paint(context, Rect{10, 10, 10, 30}, true, true, true, false);
  EXPECT_FALSE(draw_testing::ink_box(canvas.finish(), 0, 0).has_value());
}

TEST(ToggleAccessibilityTest, NodeCarriesStateAndLabel) {
  struct Row {
    bool checked;
    bool focused;
    bool enabled;
    std::optional<std::string> label;
    std::optional<std::string> name;
  };
  for (const Row& row : std::vector<Row>{{true, false, true, "Autoplay", "Autoplay"},
                                         {false, true, true, std::nullopt, std::nullopt},
                                         {false, false, false, "", std::nullopt}}) {
    SCOPED_TRACE(row.label.value_or("<none>"));
    const AccessNode node = toggle_accessibility(row.checked, row.focused, row.enabled, row.label);
    EXPECT_EQ(node.role, AccessRole::Switch);
    // A switch always reports a checked state, including false, rather than leaving it unset.
    EXPECT_EQ(node.checked, std::optional<bool>(row.checked));
    EXPECT_EQ(node.focused, row.focused);
    EXPECT_EQ(node.disabled, !row.enabled);
    EXPECT_EQ(node.name, row.name);
  }
}

}  // namespace
}  // namespace vesk_ui::widget::toggle
