/*
 * Tests for NavSplit, which places a sidebar beside its content at or above a breakpoint width and
 * over the content below it. An open flag and an open fraction slide the sidebar in from the left.
 * The tests hand two SizedBox children to the split and keep raw pointers to read their bounds,
 * received events and draw clips afterwards. They also cover how pointer and key events are routed
 * between sidebar and content, the drawing order and clipping, and the redraw and layout flags.
 */
#include "platform/vesk_ui/widgets/nav_split.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/vesk_ui/widget/pointer_routing.h"
#include "tests/platform/vesk_ui/platform_widget_fakes.h"
#include "tests/platform/vesk_ui/widget_test_fakes.h"

namespace vesk_ui::widget::nav_split {
namespace {

using testing::SizedBox;

// The pointers refer to the boxes whose ownership passed to split; the tests read them while split
// is alive.
struct Split {
  SizedBox* sidebar = nullptr;
  SizedBox* content = nullptr;
  NavSplit split;
};

// A rail 86 wide and a content box that fills what it is given.
Split make_split(double breakpoint = 760.0, double sidebar_width = 86.0, bool open = true, double fraction = 1.0) {
  // The sidebar has a fixed width and fills the height; the content fills both axes.
  auto sidebar = std::make_unique<SizedBox>(sidebar_width, SizedBox::FILL);
  auto content = std::make_unique<SizedBox>(SizedBox::FILL, SizedBox::FILL);
  SizedBox* sidebar_ptr = sidebar.get();
  SizedBox* content_ptr = content.get();
  NavSplit split = NavSplit(std::move(sidebar), std::move(content))
                       .with_breakpoint(breakpoint)
                       .with_sidebar_width(sidebar_width)
                       .with_open(open)
                       .with_open_fraction(fraction);
  return {sidebar_ptr, content_ptr, std::move(split)};
}

TEST(NavSplit, AnswersItsNamesAndDefaults) {
  // Null children are accepted here so the defaults can be checked without building boxes.
  NavSplit split(nullptr, nullptr);
  EXPECT_EQ(split.type_name(), "vesk_ui::widget::nav_split::NavSplit");
  EXPECT_EQ(split.short_name(), "NavSplit");
  EXPECT_EQ(split.breakpoint(), 760.0);
  EXPECT_TRUE(split.is_open());
  EXPECT_EQ(split.open_fraction(), 1.0);
  EXPECT_FALSE(split.accessibility().has_value());
}

TEST(NavSplit, LaysOutBesideOrOverTheContentByTheBreakpoint) {
  struct Row {
    const char* name;
    double width;
    double breakpoint;
    double fraction;
    bool overlaid;
    Rect content;
    Rect sidebar;          // the sidebar's own rectangle (it slides in from the left)
    Rect visible_sidebar;  // what shows of it
  };
  // At exactly the breakpoint the sidebar sits beside the content, and one pixel below it
  // overlays. A fraction of 0.5 shifts the 86 px sidebar left by 43, giving -43 to 43 with 0 to 43
  // visible. Beside, the content then starts at 43; overlaid, the content always takes the full
  // width.
  const Row rows[] = {
      {"wide", 1000, 760, 1.0, false, {86, 0, 1000, 600}, {0, 0, 86, 600}, {0, 0, 86, 600}},
      {"at the breakpoint", 760, 760, 1.0, false, {86, 0, 760, 600}, {0, 0, 86, 600}, {0, 0, 86, 600}},
      {"one pixel below", 759, 760, 1.0, true, {0, 0, 759, 600}, {0, 0, 86, 600}, {0, 0, 86, 600}},
      {"narrow", 400, 760, 1.0, true, {0, 0, 400, 600}, {0, 0, 86, 600}, {0, 0, 86, 600}},
      {"large-scale breakpoint", 1700, 1760, 1.0, true, {0, 0, 1700, 600}, {0, 0, 86, 600}, {0, 0, 86, 600}},
      {"half open, wide", 1000, 760, 0.5, false, {43, 0, 1000, 600}, {-43, 0, 43, 600}, {0, 0, 43, 600}},
      {"half open, narrow", 500, 760, 0.5, true, {0, 0, 500, 600}, {-43, 0, 43, 600}, {0, 0, 43, 600}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Split s = make_split(row.breakpoint, 86.0, true, row.fraction);
    WidgetLayoutTree tree;
    testing::lay_out(tree, s.split, row.width, 600, Theme::dark());
    EXPECT_EQ(s.split.is_overlaid(), row.overlaid);
    // In every row the split itself fills the whole area it was given.
    EXPECT_EQ(s.split.bounds(), (Rect{0, 0, row.width, 600}));
    EXPECT_EQ(s.content->bounds(), row.content);
    EXPECT_EQ(s.sidebar->bounds(), row.sidebar);
    EXPECT_EQ(s.split.sidebar_rect(), row.visible_sidebar);
  }
}

TEST(NavSplit, FillsWhatIsLeftBelowASiblingInAColumn) {
  // The application stacks a 66 px top bar above the split in a full-size column.
  Split s = make_split();
  auto bar = std::make_unique<SizedBox>(SizedBox::FILL, 66.0);
  WidgetLayoutTree tree;
  const BuildContext build(Theme::dark());
  const NodeId bar_node = bar->build_layout(tree, build);
  const NodeId split_node = s.split.build_layout(tree, build);
  zuno::layout::Style column;
  column.flex_direction = zuno::layout::FlexDirection::Column;
  column.width = zuno::layout::Length::px(1280);
  column.height = zuno::layout::Length::px(860);
  const NodeId root = tree.new_node(column, {bar_node, split_node});
  ASSERT_TRUE(tree.compute_layout(root, zuno::layout::AvailableSpace::definite(1280),
                                  zuno::layout::AvailableSpace::definite(860))
                  .has_value());
  s.split.apply_layout(tree, split_node, {0, 0});
  // The column leaves 860 - 66 = 794 px below the bar, and the children are offset by the split's
  // origin at y 66.
  EXPECT_EQ(s.split.bounds(), (Rect{0, 66, 1280, 860}));
  EXPECT_EQ(s.content->bounds(), (Rect{86, 66, 1280, 860}));
  EXPECT_EQ(s.sidebar->bounds(), (Rect{0, 66, 86, 860}));
}

TEST(NavSplit, ClosedSidebarIsLeftOutOfLayoutChildrenAndInput) {
  Split s = make_split(760, 86, /*open=*/false, /*fraction=*/0.0);
  WidgetLayoutTree tree;
  const NodeId node = testing::lay_out(tree, s.split, 1000, 600, Theme::dark());
  EXPECT_FALSE(s.split.sidebar_shown());
  EXPECT_EQ(s.content->bounds(), (Rect{0, 0, 1000, 600}));
  // The sidebar's apply_layout is never run while it is hidden.
  EXPECT_EQ(s.sidebar->applied, 0);
  ASSERT_EQ(s.split.children().size(), 1u);
  EXPECT_EQ(s.split.children()[0], s.content);
  // A press at 10, 10 would land on the rail if the sidebar were shown; only the content receives
  // it.
  testing::deliver(s.split, tree, node, Event::pointer_button(PointerButton::Primary, PressState::Pressed, {10, 10}));
  EXPECT_TRUE(s.sidebar->seen.empty());
  EXPECT_EQ(s.content->seen.size(), 1u);
}

TEST(NavSplit, OpenFractionIsClampedAndNotANumberFollowsTheOpenFlag) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Row {
    bool open;
    double fraction;
    double expected;
  };
  // Out-of-range values clamp to 0..1. NaN becomes 1 when open and 0 when closed. A numeric
  // fraction is kept even when the flag is off.
  const Row rows[] = {{true, 1.5, 1.0}, {true, -0.5, 0.0}, {true, nan, 1.0}, {false, nan, 0.0}, {false, 0.25, 0.25}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.fraction);
    EXPECT_EQ(make_split(760, 86, row.open, row.fraction).split.open_fraction(), row.expected);
  }
}

TEST(NavSplit, OverlaidSidebarTakesThePointerFromTheContentUnderIt) {
  Split s = make_split();
  WidgetLayoutTree tree;
  const NodeId node = testing::lay_out(tree, s.split, 500, 600, Theme::dark());
  ASSERT_TRUE(s.split.is_overlaid());

  // At 500 px the sidebar is overlaid and x 40 is on the rail. The sidebar gets the real position,
  // and the content still gets the event, but with its position moved to OUTSIDE.
  testing::deliver(s.split, tree, node, Event::pointer_button(PointerButton::Primary, PressState::Pressed, {40, 100}));
  ASSERT_EQ(s.sidebar->seen.size(), 1u);
  EXPECT_EQ(s.sidebar->seen[0].position, (Point{40, 100}));
  ASSERT_EQ(s.content->seen.size(), 1u);
  const Point outside{pointer_routing::OUTSIDE, pointer_routing::OUTSIDE};
  EXPECT_EQ(s.content->seen[0].position, outside);

  // At x 300, off the rail, the content sees the pointer where it really is.
  testing::deliver(s.split, tree, node, Event::pointer_move({300, 100}));
  ASSERT_EQ(s.content->seen.size(), 2u);
  EXPECT_EQ(s.content->seen[1].position, (Point{300, 100}));
}

TEST(NavSplit, BesideTheContentBothSeeThePointerAsItIs) {
  Split s = make_split();
  WidgetLayoutTree tree;
  const NodeId node = testing::lay_out(tree, s.split, 1000, 600, Theme::dark());
  // Beside the content, both children receive the move, and the content sees x 40 unchanged even
  // though that point is on the rail.
  testing::deliver(s.split, tree, node, Event::pointer_move({40, 100}));
  ASSERT_EQ(s.content->seen.size(), 1u);
  EXPECT_EQ(s.content->seen[0].position, (Point{40, 100}));
  EXPECT_EQ(s.sidebar->seen.size(), 1u);
}

TEST(NavSplit, SidebarIsAskedFirstAndAHandledEventStopsThere) {
  Split s = make_split();
  // The sidebar handles presses, so the content is never asked about this one.
  s.sidebar->handles_presses();
  WidgetLayoutTree tree;
  const NodeId node = testing::lay_out(tree, s.split, 1000, 600, Theme::dark());
  const auto result = testing::deliver(s.split, tree, node,
                                       Event::pointer_button(PointerButton::Primary, PressState::Pressed, {40, 100}));
  EXPECT_TRUE(result.handled);
  EXPECT_EQ(s.sidebar->seen.size(), 1u);
  EXPECT_TRUE(s.content->seen.empty());
}

TEST(NavSplit, SidebarThatIsNotOpenGetsNoInputButStillShows) {
  // Closing: the flag is already off while the fraction still shows the whole sidebar.
  Split s = make_split(760, 86, /*open=*/false, /*fraction=*/1.0);
  WidgetLayoutTree tree;
  const NodeId node = testing::lay_out(tree, s.split, 1000, 600, Theme::dark());
  // A key event reaches only the content while the sidebar is not open, yet the draw below still
  // draws the sidebar once.
  testing::deliver(s.split, tree, node, Event::key(Key::named_key(NamedKey::Enter)));
  EXPECT_TRUE(s.sidebar->seen.empty());
  EXPECT_EQ(s.content->seen.size(), 1u);
  testing::ShapeRecorder canvas;
  testing::FixedWidthTextRenderer text;
  const Theme theme = Theme::dark();
  s.split.draw(DrawContext(canvas, text, theme));
  EXPECT_EQ(s.sidebar->draw_clips.size(), 1u);
}

TEST(NavSplit, ContentHoldingThePointerGetsEventsAlone) {
  Split s = make_split();
  // While the content holds the pointer, the split asks for capture, and the sidebar gets nothing
  // even over the overlaid rail.
  s.content->captures();
  WidgetLayoutTree tree;
  const NodeId node = testing::lay_out(tree, s.split, 500, 600, Theme::dark());
  EXPECT_TRUE(s.split.wants_pointer_capture());
  testing::deliver(s.split, tree, node, Event::pointer_move({40, 100}));
  EXPECT_TRUE(s.sidebar->seen.empty());
  ASSERT_EQ(s.content->seen.size(), 1u);
  EXPECT_EQ(s.content->seen[0].position, (Point{40, 100}));
}

TEST(NavSplit, OverlaidSidebarIsDrawnOverTheContent) {
  const Theme theme = Theme::dark();
  for (const double width : {1000.0, 500.0}) {
    SCOPED_TRACE(width);
    std::vector<std::string> order;
    Split s = make_split();
    s.sidebar->logs_to(&order, "sidebar");
    s.content->logs_to(&order, "content");
    WidgetLayoutTree tree;
    testing::lay_out(tree, s.split, width, 600, theme);
    testing::ShapeRecorder canvas;
    testing::FixedWidthTextRenderer text;
    s.split.draw(DrawContext(canvas, text, theme));
    // At 1000 px the sidebar is beside the content and is drawn first. At 500 px it is overlaid
    // and drawn after the content, so it paints on top.
    const std::vector<std::string> expected = s.split.is_overlaid() ? std::vector<std::string>{"content", "sidebar"}
                                                                    : std::vector<std::string>{"sidebar", "content"};
    EXPECT_EQ(order, expected);
  }
}

TEST(NavSplit, PartlyOpenSidebarIsClippedToItsVisiblePart) {
  Split s = make_split(760, 86, true, 0.5);
  WidgetLayoutTree tree;
  testing::lay_out(tree, s.split, 1000, 600, Theme::dark());
  testing::ShapeRecorder canvas;
  testing::FixedWidthTextRenderer text;
  const Theme theme = Theme::dark();
  s.split.draw(DrawContext(canvas, text, theme));
  // The half-open sidebar draws inside one rectangular clip over its visible 0 to 43 strip, and
  // that layer is popped once.
  ASSERT_EQ(canvas.clips.size(), 1u);
  EXPECT_EQ(std::get<Rect>(canvas.clips[0]), (Rect{0, 0, 43, 600}));
  EXPECT_EQ(canvas.pops, 1);
}

TEST(NavSplit, ForwardsSyncAndCullsChildrenOutsideTheClip) {
  Split s = make_split();
  WidgetLayoutTree tree;
  testing::lay_out(tree, s.split, 1000, 600, Theme::dark());
  SyncContext sync;
  s.split.sync(sync);
  EXPECT_EQ(s.sidebar->synced, 1);
  EXPECT_EQ(s.content->synced, 1);

  testing::ShapeRecorder canvas;
  testing::FixedWidthTextRenderer text;
  const Theme theme = Theme::dark();
  // A clip over the content only: the sidebar is culled.
  s.split.draw(DrawContext(canvas, text, theme, Rect{200, 0, 400, 100}));
  EXPECT_TRUE(s.sidebar->draw_clips.empty());
  EXPECT_EQ(s.content->draw_clips.size(), 1u);
}

TEST(NavSplit, RedrawAndLayoutQuestionsWalkTheChildren) {
  Split s = make_split();
  // The split reports dirty layout before its first lay_out and clean after it. needs_redraw stays
  // true until mark_drawn, and after that a child's redraw flag makes the split answer true again.
  EXPECT_TRUE(s.split.is_layout_dirty());
  WidgetLayoutTree tree;
  testing::lay_out(tree, s.split, 1000, 600, Theme::dark());
  EXPECT_FALSE(s.split.is_layout_dirty());
  EXPECT_FALSE(s.split.layout_needs_measure());
  EXPECT_TRUE(s.split.needs_redraw());
  s.split.mark_drawn();
  EXPECT_FALSE(s.split.needs_redraw());
  EXPECT_FALSE(s.content->redraw);
  s.content->redraw = true;
  EXPECT_TRUE(s.split.needs_redraw());
}

}  // namespace
}  // namespace vesk_ui::widget::nav_split
