/*
 * Tests for IconWidget: its names, a square layout of its own size, dirtiness until it has been
 * laid out, painting through the replaceable icon painter, and how unusable sizes are handled. The
 * fixture swaps in a painter that records each glyph, rectangle and colour, so the tests check
 * what would be painted without drawing.
 */
#include "platform/vesk_ui/widgets/icon_widget.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/platform/vesk_ui/platform_widget_fakes.h"
#include "tests/platform/vesk_ui/widget_test_fakes.h"

namespace vesk_ui::widget::icon {
namespace {

struct Painted {
  std::uint8_t glyph;
  Rect rect;
  Color color;
};

// Installs a recording painter for the test and restores the default afterwards.
class IconWidgetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The painter captures this fixture, which is why TearDown replaces it before the fixture is
    // destroyed.
    set_icon_painter([this](Canvas& /*canvas*/, std::uint8_t glyph, const Rect& rect, Color color) {
      painted.push_back({glyph, rect, color});
    });
  }
  void TearDown() override { set_icon_painter({}); }

  std::vector<Painted> painted;
};

TEST_F(IconWidgetTest, AnswersItsNames) {
  IconWidget icon(19, 18.0, WHITE);
  EXPECT_EQ(icon.type_name(), "vesk_ui::widget::icon::IconWidget");
  EXPECT_EQ(icon.short_name(), "IconWidget");
  EXPECT_FALSE(icon.accessibility().has_value());
}

TEST_F(IconWidgetTest, TakesASquareOfItsSizeAndKeepsItInACrowdedRow) {
  IconWidget icon(19, 18.0, WHITE);
  WidgetLayoutTree tree;
  const BuildContext build(Theme::dark());
  const NodeId node = icon.build_layout(tree, build);
  // A 500 px box placed first in a 100 px row. The row overflows, and the icon still keeps its
  // full 18 px.
  testing::SizedBox wide(500, 10);
  const NodeId wide_node = wide.build_layout(tree, build);
  zuno::layout::Style row;
  row.width = zuno::layout::Length::px(100);
  const NodeId root = tree.new_node(row, {wide_node, node});
  ASSERT_TRUE(tree.compute_layout(root, zuno::layout::AvailableSpace::definite(100),
                                  zuno::layout::AvailableSpace::definite(100))
                  .has_value());
  icon.apply_layout(tree, node, {10, 20});
  // Origin x 10 plus the 500 px box gives 510, and the 18 px square spans 510 to 528 and 20 to 38;
  // the icon does not shrink.
  EXPECT_EQ(icon.bounds(), (Rect{510, 20, 528, 38}));
  EXPECT_EQ(tree.widget_for(node), &icon);
}

TEST_F(IconWidgetTest, LayoutIsDirtyWhileTheRectangleIsAllZero) {
  IconWidget icon(19, 18.0, WHITE);
  EXPECT_TRUE(icon.is_layout_dirty());
  EXPECT_TRUE(icon.layout_needs_measure());
  WidgetLayoutTree tree;
  testing::lay_out(tree, icon, 100, 100, Theme::dark());
  EXPECT_EQ(icon.bounds(), (Rect{0, 0, 18, 18}));
  EXPECT_FALSE(icon.is_layout_dirty());
  EXPECT_FALSE(icon.layout_needs_measure());

  // A zero-sized icon at the origin stays all zero, so it keeps asking.
  IconWidget empty(19, 0.0, WHITE);
  // Layout gives a zero-size icon an all-zero rectangle at origin 0, 0, so it still counts as
  // dirty.
  testing::lay_out(tree, empty, 100, 100, Theme::dark());
  EXPECT_TRUE(empty.is_layout_dirty());
}

TEST_F(IconWidgetTest, PaintsItsGlyphInItsRectangleAndColour) {
  const Color muted = Theme::dark().muted_text;
  IconWidget icon(67, 40.0, muted);
  WidgetLayoutTree tree;
  testing::lay_out(tree, icon, 100, 100, Theme::dark());
  testing::ShapeRecorder canvas;
  testing::FixedWidthTextRenderer text;
  const Theme theme = Theme::dark();
  EXPECT_TRUE(icon.needs_redraw());
  icon.draw(DrawContext(canvas, text, theme));
  icon.mark_drawn();
  EXPECT_FALSE(icon.needs_redraw());
  ASSERT_EQ(painted.size(), 1u);
  EXPECT_EQ(painted[0].glyph, 67);
  EXPECT_EQ(painted[0].rect, (Rect{0, 0, 40, 40}));
  EXPECT_EQ(painted[0].color, muted);
}

TEST_F(IconWidgetTest, UnusableSizeGivesAnEmptyIconThatPaintsNothing) {
  // A negative size, a NaN size and a zero size all end up as 0.0, and the painter is never
  // called.
  for (const double size : {-4.0, std::nan(""), 0.0}) {
    SCOPED_TRACE(size);
    painted.clear();
    IconWidget icon(19, size, WHITE);
    EXPECT_EQ(icon.size(), 0.0);
    testing::ShapeRecorder canvas;
    testing::FixedWidthTextRenderer text;
    const Theme theme = Theme::dark();
    icon.draw(DrawContext(canvas, text, theme));
    EXPECT_TRUE(painted.empty());
  }
}

}  // namespace
}  // namespace vesk_ui::widget::icon
