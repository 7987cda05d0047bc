// The platform icon set: every glyph index the screens use has an icon in the installed icon font, drawn
// centred in its rectangle at its size; indices without an icon draw nothing; scenes record icons, a canvas
// without the icon font draws none, and the glyph's outline fits its rectangle.

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "platform/vesk_ui/paint/icons.h"
#include "platform/vesk_ui/paint/scene.h"
#include "platform/vesk_ui/qt/fonts.h"
#include "platform/vesk_ui/qt/icon_font.h"
#include "platform/vesk_ui/qt/qt_canvas.h"
#include "tests/platform/vesk_ui/draw_test_widgets.h"

namespace vesk_ui::icons {
namespace {

using draw_testing::ink_box;
using draw_testing::near;
using draw_testing::pixel_at;

// The glyph indices that the screens ask for.
const std::vector<std::uint8_t> SCREEN_GLYPHS = {7,  9,  11, 19, 26, 27, 38, 42, 57, 58, 59,
                                                 60, 62, 63, 64, 67, 69, 73, 74, 78, 95};

class IconsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { fonts::ensure_gui_runtime(); }
};

TEST_F(IconsTest, EveryScreenGlyphHasItsOwnIcon) {
  std::set<char32_t> codepoints;
  for (const std::uint8_t glyph : SCREEN_GLYPHS) {
    SCOPED_TRACE("glyph " + std::to_string(glyph));
    const auto codepoint = icon_codepoint(glyph);
    ASSERT_TRUE(codepoint.has_value());
    EXPECT_GE(*codepoint, 0xE000u);  // the font's private-use area
    codepoints.insert(*codepoint);
  }
  EXPECT_EQ(codepoints.size(), SCREEN_GLYPHS.size());
  for (const std::uint8_t glyph : {std::uint8_t{0}, std::uint8_t{1}, std::uint8_t{100}, NO_GLYPH}) {
    SCOPED_TRACE("glyph " + std::to_string(glyph));
    EXPECT_FALSE(icon_codepoint(glyph).has_value());
  }
}

TEST_F(IconsTest, EachIconIsDrawnCentredInItsRectangleInItsColour) {
  const Color colour = Color::rgb(0.9f, 0.2f, 0.3f);
  for (const std::uint8_t glyph : SCREEN_GLYPHS) {
    SCOPED_TRACE("glyph " + std::to_string(glyph));
    QtCanvas canvas = *QtCanvas::for_image(80, 60);
    // A wide rectangle: the icon takes the shorter side and sits in the middle.
    const Rect rect{10, 10, 70, 50};
    draw_icon(canvas, glyph, rect, colour);
    const Image image = canvas.finish();
    const auto ink = ink_box(image);
    ASSERT_TRUE(ink.has_value()) << "the font has no outline for this icon";
    const Rect em{20, 10, 60, 50};
    EXPECT_GE(ink->x0, em.x0);
    EXPECT_LE(ink->x1, em.x1);
    EXPECT_GE(ink->y0, em.y0);
    EXPECT_LE(ink->y1, em.y1);
    // Material icons are drawn on a 24-unit grid with their shape centred on it, give or take a unit.
    EXPECT_NEAR(ink->center().x, 40.0, 40.0 / 24.0 * 2.5);
    EXPECT_NEAR(ink->center().y, 30.0, 40.0 / 24.0 * 2.5);
    EXPECT_GT(ink->width(), 8.0);
    bool solid = false;
    for (int y = 10; y < 50 && !solid; ++y) {
      for (int x = 20; x < 60; ++x) {
        if (pixel_at(image, x, y).a == 255) {
          EXPECT_TRUE(near(pixel_at(image, x, y), colour));
          solid = true;
          break;
        }
      }
    }
    EXPECT_TRUE(solid);
  }
}

TEST_F(IconsTest, NoIconForUnknownGlyphsOrEmptyRectangles) {
  struct Row {
    std::string name;
    std::uint8_t glyph;
    Rect rect;
  };
  for (const Row& row : std::vector<Row>{{"no glyph", NO_GLYPH, {0, 0, 40, 40}},
                                         {"unmapped glyph", 1, {0, 0, 40, 40}},
                                         {"empty rectangle", 27, {10, 10, 10, 40}},
                                         {"inverted rectangle", 27, {40, 40, 0, 0}}}) {
    SCOPED_TRACE(row.name);
    QtCanvas canvas = *QtCanvas::for_image(40, 40);
    draw_icon(canvas, row.glyph, row.rect, WHITE);
    EXPECT_FALSE(ink_box(canvas.finish()).has_value());
    Scene scene;
    draw_icon(scene, row.glyph, row.rect, WHITE);
    EXPECT_TRUE(scene.is_empty());
  }
}

// A canvas that is neither a QtCanvas nor a Scene.
class FillRecorder final : public Canvas {
 public:
  std::vector<Shape> fills;

 protected:
  Affine do_transform() const override { return {}; }
  void do_set_transform(const Affine&) override {}
  void do_fill(const Shape& shape, const Brush&, FillRule) override { fills.push_back(shape); }
  void do_stroke(const Shape&, const StrokeStyle&, const Brush&) override {}
  void do_push_clip_layer(const Shape&, float) override {}
  void do_pop_layer() override {}
  void do_draw_image(const Image&, const Rect&, float) override {}
};

TEST_F(IconsTest, ScenesRecordIconsAndTheOutlineFitsTheRectangle) {
  Scene scene;
  scene.set_transform(Affine::translate({3, 4}));
  draw_icon(scene, 19, Rect{0, 0, 24, 24}, WHITE);
  ASSERT_EQ(scene.commands().size(), 1u);
  const auto* icon = std::get_if<Scene::DrawIcon>(&scene.commands()[0].operation);
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(icon->glyph, 19);
  EXPECT_EQ(icon->rect, (Rect{0, 0, 24, 24}));
  EXPECT_EQ(scene.commands()[0].transform, Affine::translate({3, 4}));

  FillRecorder recorder;
  draw_icon(recorder, 19, Rect{100, 100, 124, 124}, WHITE);
  EXPECT_TRUE(recorder.fills.empty()) << "a canvas without the icon font draws no icon";

  const std::optional<Path> path = icon_outline(*icon_codepoint(19), Rect{100, 100, 124, 124});
  ASSERT_TRUE(path.has_value());
  EXPECT_FALSE(path->elements().empty());
  for (const auto& element : path->elements()) {
    if (element.verb == Path::Verb::Close) continue;
    EXPECT_GE(element.points[0].x, 100.0);
    EXPECT_LE(element.points[0].x, 124.0);
    EXPECT_GE(element.points[0].y, 100.0);
    EXPECT_LE(element.points[0].y, 124.0);
  }
}

}  // namespace
}  // namespace vesk_ui::icons
