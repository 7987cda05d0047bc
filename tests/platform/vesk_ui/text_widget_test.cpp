/*
 * Checks the Text widget against a fixed-width fake renderer. It covers measuring with and without
 * a renderer, layout as a measured leaf, redraw tracking, drawing in the theme or a set colour,
 * clipping, ellipsizing and the accessibility node. Most tests attach the renderer to a
 * WidgetLayoutTree's measure context, lay the widget out, draw into a ShapeRecorder and read back
 * what the renderer recorded. Expected sizes are written in CHAR and LINE units, so each row's
 * numbers can be traced by counting characters and lines.
 */
#include "platform/vesk_ui/text_widget.h"

#include <gtest/gtest.h>

#include <cmath>

#include <limits>

#include "platform_widget_fakes.h"
#include "widget_test_fakes.h"

namespace vesk_ui::widget::text {
namespace {

using testing::FixedWidthTextRenderer;
using zuno::layout::AvailableSpace;

// At 14 px every character of the fixed-width renderer is 7 px wide.
constexpr double CHAR = 7.0;
// The line height is 1.25 times the 14 px font size, which is 17.5 px. One line therefore measures
// 18 px once rounded up, while two lines come to exactly 35.
constexpr double LINE = 14.0 * 1.25;

// Without with_id the widget reports no id; with_id supplies the one widget_id returns.
TEST(Text, AnswersItsNamesAndId) {
  Text plain("x");
  EXPECT_EQ(plain.type_name(), "vesk_ui::widget::text::Text");
  EXPECT_EQ(plain.short_name(), "Text");
  EXPECT_FALSE(plain.widget_id().has_value());
  Text named = Text("x").with_id("title");
  EXPECT_EQ(named.widget_id(), "title");
}

// Each row measures one configured Text under an optional known width and an available-space mode.
// "hello world" is 11 characters, 77 px, so at a 40 px limit "hello" (35 px) fits on the first
// line and "world" moves to the second, giving 35 by 35.
TEST(Text, MeasuresThroughTheRendererAndWrapsAtTheOfferedWidth) {
  struct Row {
    const char* name;
    Text text;
    std::optional<double> known_width;
    AvailableSpace available;
    Size expected;
  };
  // The font-size row expects 10 px per character and a 25 px line (20 × 1.25). The line-size row
  // expects two 20 px lines, 40 px. Setting -3 and then NaN leaves the default 14 px. The
  // ellipsized one-line row may shrink at min-content to the ellipsis alone, one CHAR wide.
  Row rows[] = {
      {"one line at max-content", Text("hello world"), std::nullopt, AvailableSpace::max_content(), {11 * CHAR, LINE}},
      {"wraps at a definite width",
       Text("hello world"),
       std::nullopt,
       AvailableSpace::definite(40),
       {5 * CHAR, 2 * LINE}},
      {"wraps at a known width", Text("hello world"), 40.0, AvailableSpace::max_content(), {5 * CHAR, 2 * LINE}},
      {"min-content keeps words whole",
       Text("hello world"),
       std::nullopt,
       AvailableSpace::min_content(),
       {5 * CHAR, 2 * LINE}},
      {"no wrapping stays on one line",
       Text("hello world").with_wrap(false),
       std::nullopt,
       AvailableSpace::definite(40),
       {11 * CHAR, LINE}},
      {"an ellipsized line can shrink to the ellipsis",
       Text("hello world").with_wrap(false).with_ellipsis(true),
       std::nullopt,
       AvailableSpace::min_content(),
       {CHAR, LINE}},
      {"line size sets the line height",
       Text("hello world").with_line_size(20),
       std::nullopt,
       AvailableSpace::definite(40),
       {5 * CHAR, 40}},
      {"font size", Text("abc").with_font_size(20), std::nullopt, AvailableSpace::max_content(), {30, 25}},
      {"an unusable font size is ignored",
       Text("abc").with_font_size(-3).with_font_size(std::nan("")),
       std::nullopt,
       AvailableSpace::max_content(),
       {3 * CHAR, LINE}},
      {"paragraphs are lines", Text("ab\ncdef"), std::nullopt, AvailableSpace::max_content(), {4 * CHAR, 2 * LINE}},
  };
  FixedWidthTextRenderer renderer;
  for (Row& row : rows) {
    SCOPED_TRACE(row.name);
    const MeasureContext context{&renderer, 1.0};
    // Measured sizes are whole pixels, rounded up, so that the layout's rounding never takes a fraction away.
    const Size whole{std::ceil(row.expected.width), std::ceil(row.expected.height)};
    // When known_width is given it limits wrapping as a definite width would, so the 40.0 row
    // matches the definite-40 row even though the available space is max-content.
    EXPECT_EQ(row.text.measure(row.known_width, row.available, context), whole);
  }
}

TEST(Text, EstimatesItsSizeWithoutARenderer) {
  Text text("hello world");
  // With no renderer the size is estimated at 0.55 of the font size per character: 11 × 14 × 0.55
  // = 84.7 px, and the estimate is not rounded up. At 40 px the estimate fills the whole width and
  // takes three lines, consistent with 84.7 / 40 rounded up.
  const MeasureContext none{};
  const Size one_line = text.measure(std::nullopt, AvailableSpace::max_content(), none);
  EXPECT_DOUBLE_EQ(one_line.width, 11 * 14 * 0.55);
  EXPECT_DOUBLE_EQ(one_line.height, LINE);
  const Size wrapped = text.measure(std::nullopt, AvailableSpace::definite(40), none);
  EXPECT_DOUBLE_EQ(wrapped.width, 40);
  EXPECT_DOUBLE_EQ(wrapped.height, 3 * LINE);
}

TEST(Text, IsLaidOutAsAMeasuredLeaf) {
  FixedWidthTextRenderer renderer;
  WidgetLayoutTree tree;
  tree.measure_context().text = &renderer;
  Text text("hello world");
  EXPECT_TRUE(text.is_layout_dirty());
  EXPECT_TRUE(text.layout_needs_measure());
  // The layout stretches the leaf to the full 40 px it is given, wider than the 35 px measure,
  // while the height stays the measured 35 px. Laying out clears both the dirty and needs-measure
  // flags, and the renderer must actually have been asked to measure.
  testing::lay_out(tree, text, 40, 300, Theme::dark());
  EXPECT_EQ(text.bounds(), (Rect{0, 0, 40, 2 * LINE}));
  EXPECT_FALSE(text.is_layout_dirty());
  EXPECT_FALSE(text.layout_needs_measure());
  EXPECT_GT(renderer.measure_calls, 0);
}

TEST(Text, RedrawFlagClearsWhenDrawnAndReturnsWhenItMoves) {
  WidgetLayoutTree tree;
  Text text("hello");
  EXPECT_TRUE(text.needs_redraw());
  testing::lay_out(tree, text, 200, 100, Theme::dark());
  text.mark_drawn();
  EXPECT_FALSE(text.needs_redraw());
  // A second layout to the same rectangle leaves the flag clear, so a change of bounds, not layout
  // itself, is what asks for a redraw.
  testing::lay_out(tree, text, 200, 100, Theme::dark());
  EXPECT_FALSE(text.needs_redraw());
  const NodeId node = text.build_layout(tree, BuildContext(Theme::dark()));
  zuno::layout::Style root_style;
  // A root with 10 px of top padding moves the text down; applying that layout sets the redraw
  // flag again.
  root_style.padding.top = zuno::layout::Length::px(10);
  const NodeId root = tree.new_node(root_style, {node});
  ASSERT_TRUE(tree.compute_layout(root, AvailableSpace::definite(200), AvailableSpace::definite(100)).has_value());
  text.apply_layout(tree, node, {0, 0});
  EXPECT_TRUE(text.needs_redraw());
}

TEST(Text, DrawsAtItsRectangleInTheThemeColourUnlessOneIsSet) {
  const Theme theme = Theme::light();
  const Color red = Color::rgb(1.0f, 0.0f, 0.0f);
  struct Row {
    const char* name;
    Text text;
    Color color;
    std::optional<double> wrap_width;
  };
  Row rows[] = {
      {"theme colour, wrapping at the rectangle", Text("hello world"), theme.text, 40.0},
      {"set colour", Text("hello world").with_color(red), red, 40.0},
      {"no wrapping", Text("hello world").with_wrap(false), theme.text, std::nullopt},
  };
  for (Row& row : rows) {
    SCOPED_TRACE(row.name);
    FixedWidthTextRenderer renderer;
    WidgetLayoutTree tree;
    tree.measure_context().text = &renderer;
    // Padding of 5 left and 3 top inside a 45 px wide root leaves a 40 px content box. The text is
    // drawn at (5, 3) and wraps at 40, unless wrapping is off, in which case no wrap width is
    // passed. The colour falls back to the theme's text colour, and no clip layer is pushed by
    // default.
    zuno::layout::Style pad;
    const NodeId node = row.text.build_layout(tree, BuildContext(theme));
    pad.padding.left = zuno::layout::Length::px(5);
    pad.padding.top = zuno::layout::Length::px(3);
    pad.width = zuno::layout::Length::px(45);
    const NodeId root = tree.new_node(pad, {node});
    ASSERT_TRUE(tree.compute_layout(root, AvailableSpace::definite(45), AvailableSpace::definite(100)).has_value());
    row.text.apply_layout(tree, node, {0, 0});
    testing::ShapeRecorder canvas;
    row.text.draw(DrawContext(canvas, renderer, theme));
    ASSERT_EQ(renderer.drawn.size(), 1u);
    EXPECT_EQ(renderer.drawn[0].text, "hello world");
    EXPECT_EQ(renderer.drawn[0].top_left, (Point{5, 3}));
    EXPECT_EQ(renderer.drawn[0].style.color, row.color);
    EXPECT_EQ(renderer.drawn[0].style.font_size, 14.0);
    EXPECT_EQ(renderer.drawn[0].style.wrap_width, row.wrap_width);
    EXPECT_TRUE(canvas.clips.empty());
  }
}

TEST(Text, ClipOptionClipsToTheRectangle) {
  FixedWidthTextRenderer renderer;
  WidgetLayoutTree tree;
  Text text = Text("hello").with_clip(true);
  testing::lay_out(tree, text, 200, 100, Theme::dark());
  testing::ShapeRecorder canvas;
  text.draw(DrawContext(canvas, renderer, Theme::dark()));
  // with_clip surrounds drawing with one clip layer equal to the widget's bounds and pops it
  // afterwards.
  ASSERT_EQ(canvas.clips.size(), 1u);
  EXPECT_EQ(std::get<Rect>(canvas.clips[0]), text.bounds());
  EXPECT_EQ(canvas.pops, 1);
}

TEST(Text, EmptyTextDrawsNothing) {
  FixedWidthTextRenderer renderer;
  testing::ShapeRecorder canvas;
  Text text("");
  // Empty text makes no renderer call at all, even though this widget was never laid out.
  text.draw(DrawContext(canvas, renderer, Theme::dark()));
  EXPECT_TRUE(renderer.drawn.empty());
}

TEST(Text, EllipsisCutsBetweenUserPerceivedCharacters) {
  struct Row {
    const char* name;
    std::string text;
    double width;
    std::string expected;
  };
  const std::string e_acute = "e\u0301";  // two scalar values, one character
  // The fake renderer counts each code point, combining marks included, as 7 px. "hell…" is 35 px
  // within 40, while "hello…" would be 42. Each e-acute pair is 14 px, so two pairs plus the
  // ellipsis make 35 and three would make 49. "été…" is 28 px within 30. A width of 0 still yields
  // the ellipsis alone.
  const Row rows[] = {
      {"fits as it is", "hi", 40, "hi"},
      {"exactly fits", "hello", 35, "hello"},
      {"cut with the ellipsis", "hello world", 40, "hell\u2026"},
      {"combining marks stay with their base", e_acute + e_acute + e_acute + e_acute, 40, e_acute + e_acute + "\u2026"},
      {"multi-byte characters are not split", "\u00e9t\u00e9 \u00e0 Paris", 30, "\u00e9t\u00e9\u2026"},
      {"no room", "hello", 0, "\u2026"},
  };
  FixedWidthTextRenderer renderer;
  TextStyle style;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // ellipsize works on a plain string with a default TextStyle, so it is checked without any
    // widget or layout.
    EXPECT_EQ(ellipsize(renderer, row.text, style, row.width), row.expected);
  }
}

TEST(Text, DrawsTheShortenedLineWhenEllipsizing) {
  FixedWidthTextRenderer renderer;
  WidgetLayoutTree tree;
  Text text = Text("hello world").with_wrap(false).with_ellipsis(true);
  // Laying out at 40 px with wrapping off and the ellipsis on gives a 40 px rectangle, so drawing
  // shortens the line just as ellipsize did for the same width.
  testing::lay_out(tree, text, 40, 100, Theme::dark());
  ASSERT_EQ(text.bounds().width(), 40);
  testing::ShapeRecorder canvas;
  text.draw(DrawContext(canvas, renderer, Theme::dark()));
  ASSERT_EQ(renderer.drawn.size(), 1u);
  EXPECT_EQ(renderer.drawn[0].text, "hell\u2026");
}

TEST(Text, IsALabelForAssistiveTechnologyUnlessToldOtherwise) {
  WidgetLayoutTree tree;
  Text text("Home");
  testing::lay_out(tree, text, 200, 100, Theme::dark());
  const std::optional<AccessNode> node = text.accessibility();
  ASSERT_TRUE(node.has_value());
  // The label's name is the text itself and its bounds are the laid-out rectangle. A plain Text
  // offers no control action bindings. Turning accessibility off, or having empty text, gives no
  // node at all.
  EXPECT_EQ(node->role, AccessRole::Label);
  EXPECT_EQ(node->name, "Home");
  EXPECT_EQ(node->bounds, text.bounds());
  EXPECT_TRUE(text.control_action_bindings().empty());
  EXPECT_FALSE(Text("Home").with_accessible(false).accessibility().has_value());
  EXPECT_FALSE(Text("").accessibility().has_value());
}

}  // namespace
}  // namespace vesk_ui::widget::text
