/*
 * Tests Scrollable, a viewport that moves one child up and down. The tests cover how the offset is
 * clamped, wheel and key scrolling, the scroll-bar thumb and track, the clip rectangles handed to
 * the child for culling, pointer routing and redraw tracking. Most tests use ScrollableTest:
 * build() lays out a 400 × 300 viewport over a SizedBox, and send() delivers one event through the
 * layout tree with a chosen scale, modifiers and already-handled flag. An offset can live in a
 * shared ScrollOffset cell, so a Scrollable built later over the same cell starts where an earlier
 * one stopped.
 */
#include "platform/vesk_ui/widgets/scrollable.h"

#include <gtest/gtest.h>

#include <limits>
#include <map>

#include "platform/vesk_ui/widget/pointer_routing.h"
#include "tests/platform/vesk_ui/platform_widget_fakes.h"
#include "tests/platform/vesk_ui/widget_test_fakes.h"

namespace vesk_ui::widget::scrollable {
namespace {

using testing::SizedBox;

constexpr double VIEW_WIDTH = 400.0;
constexpr double VIEW_HEIGHT = 300.0;
constexpr double CONTENT_HEIGHT = 1000.0;
// 1000 − 300 = 700 is the furthest the content can move up while its bottom edge stays at the
// viewport's bottom.
constexpr double MAX_OFFSET = CONTENT_HEIGHT - VIEW_HEIGHT;

// A 400 x 300 viewport over content 1000 high.
class ScrollableTest : public ::testing::Test {
 protected:
  // Each call replaces the Scrollable, so calling it again acts like a rebuild of the tree. The
  // content is moved into the Scrollable, and m_content is only a borrowed pointer that stays
  // valid until the next build.
  void build(SharedScrollOffset offset = nullptr, double content_height = CONTENT_HEIGHT) {
    auto content = std::make_unique<SizedBox>(SizedBox::FILL, content_height);
    m_content = content.get();
    m_scrollable =
        std::make_unique<Scrollable>(Scrollable().with_child(std::move(content)).with_persisted_offset(offset));
    // The returned node id is what send() uses to route events to this widget in the tree.
    m_node = testing::lay_out(m_tree, *m_scrollable, VIEW_WIDTH, VIEW_HEIGHT, m_theme);
  }
  // Passing handled as true delivers the event as if an earlier handler had already claimed it.
  // The scale turns physical pointer positions and pixel deltas into layout units.
  testing::Delivered send(const Event& event, Modifiers modifiers = {}, double scale = 1.0, bool handled = false) {
    return testing::deliver(*m_scrollable, m_tree, m_node, event, modifiers, scale, handled);
  }

  Theme m_theme = Theme::dark();
  WidgetLayoutTree m_tree;
  std::unique_ptr<Scrollable> m_scrollable;
  SizedBox* m_content = nullptr;
  NodeId m_node = 0;
};

TEST_F(ScrollableTest, AnswersItsNamesSelfFocusAndADefaultNode) {
  build();
  EXPECT_EQ(m_scrollable->type_name(), "vesk_ui::widget::scrollable::Scrollable");
  EXPECT_EQ(m_scrollable->short_name(), "Scrollable");
  EXPECT_EQ(m_scrollable->as_any(), m_scrollable.get());
  EXPECT_EQ(m_scrollable->bounds(), (Rect{0, 0, VIEW_WIDTH, VIEW_HEIGHT}));
  EXPECT_FALSE(m_scrollable->is_focused());
  m_scrollable->set_focus(true);
  EXPECT_TRUE(m_scrollable->is_focused());
  const std::optional<AccessNode> node = m_scrollable->accessibility();
  ASSERT_TRUE(node.has_value());
  EXPECT_EQ(node->role, AccessRole::ScrollView);
  EXPECT_EQ(node->bounds, m_scrollable->bounds());
  EXPECT_TRUE(m_scrollable->control_action_bindings().empty());
  ASSERT_EQ(m_scrollable->children().size(), 1u);
  EXPECT_EQ(m_scrollable->children()[0], m_content);
  // The child is clipped to the whole viewport, so nothing scrolled past an edge shows outside it.
  EXPECT_EQ(m_scrollable->child_clip_rect(), m_scrollable->bounds());
}

// Even when build() gets no shared cell, persisted_offset() returns one here, because the loop
// reads its y after every jump.
TEST_F(ScrollableTest, OffsetIsClampedToTheContent) {
  build();
  ASSERT_EQ(m_scrollable->max_offset(), MAX_OFFSET);
  struct Row {
    double target;
    double expected;
  };
  // NaN and +infinity both end at 0, not at the maximum. A target that is not a finite number
  // therefore sends the view back to the top.
  const Row rows[] = {{100, 100},
                      {-50, 0},
                      {5000, MAX_OFFSET},
                      {std::numeric_limits<double>::quiet_NaN(), 0},
                      {std::numeric_limits<double>::infinity(), 0}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.target);
    m_scrollable->scroll_to(row.target);
    EXPECT_EQ(m_scrollable->offset(), row.expected);
    EXPECT_EQ(m_scrollable->persisted_offset()->y, row.expected);
  }
}

// The content is 200 high inside a 300 high view. The maximum offset is 0 and no thumb is shown,
// and the wheel event is reported unhandled so outer handlers can still act on it.
TEST_F(ScrollableTest, ContentThatFitsDoesNotScroll) {
  build(nullptr, 200.0);
  EXPECT_EQ(m_scrollable->max_offset(), 0.0);
  EXPECT_FALSE(m_scrollable->thumb_rect().has_value());
  EXPECT_FALSE(send(Event::scroll(0.0f, -3.0f)).handled);
  EXPECT_EQ(m_content->bounds().y0, 0.0);
}

// LINE_STEP is 40. Three lines down from 0 give 120, one line up from 200 gives 160, and 90
// physical px at scale 1.5 give 60 logical px. From 650, 650 + 120 = 770 clamps to 700. A wheel
// turn with no room left in its direction is reported unhandled.
TEST_F(ScrollableTest, WheelScrollsAndMovesTheContentWithoutANewLayout) {
  struct Row {
    const char* name;
    double start;
    float delta_y;
    ScrollUnit unit;
    double scale;
    double expected;
    bool handled;
  };
  const Row rows[] = {
      {"three lines down", 0, -3.0f, ScrollUnit::Lines, 1.0, 120, true},
      {"one line up", 200, 1.0f, ScrollUnit::Lines, 1.0, 160, true},
      {"pixels are physical", 0, -90.0f, ScrollUnit::Pixels, 1.5, 60, true},
      {"past the end stops there", 650, -3.0f, ScrollUnit::Lines, 1.0, MAX_OFFSET, true},
      {"at the end it is left to others", MAX_OFFSET, -3.0f, ScrollUnit::Lines, 1.0, MAX_OFFSET, false},
      {"at the top it is left to others", 0, 2.0f, ScrollUnit::Lines, 1.0, 0, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    build();
    m_scrollable->scroll_to(row.start);
    // Laying out again after the jump settles the content at the start offset, so the applied
    // count read next belongs to a finished layout.
    testing::lay_out(m_tree, *m_scrollable, VIEW_WIDTH, VIEW_HEIGHT, m_theme);
    // applied counts how many times the content was given a new position. A real scroll must raise
    // it by exactly one, without asking for a new measure.
    const int applied = m_content->applied;
    // The benchmark's event: vertical delta only, anywhere in the window (here at the origin).
    EXPECT_EQ(send(Event::scroll(0.0f, row.delta_y, row.unit), {}, row.scale).handled, row.handled);
    EXPECT_EQ(m_scrollable->offset(), row.expected);
    // The content's top edge sits at minus the offset, in viewport coordinates.
    EXPECT_EQ(m_content->bounds().y0, -row.expected);
    if (row.expected != row.start) {
      EXPECT_EQ(m_content->applied, applied + 1);
    }
    EXPECT_FALSE(m_scrollable->layout_needs_measure());
  }
}

// While the handled flag is set, neither the wheel nor PageDown changes the offset.
TEST_F(ScrollableTest, EventAlreadyHandledDoesNotScroll) {
  build();
  send(Event::scroll(0.0f, -3.0f), {}, 1.0, /*handled=*/true);
  send(Event::key(Key::named_key(NamedKey::PageDown)), {}, 1.0, /*handled=*/true);
  EXPECT_EQ(m_scrollable->offset(), 0.0);
}

TEST_F(ScrollableTest, KeysScroll) {
  // A page is the view height less one line, 300 − 40 = 260. From 100, PageDown reaches 360 and
  // PageUp would reach −160, which clamps to 0. Shift does not stop a key from scrolling. Ctrl,
  // Alt and Space are left to others, and Home at the top is reported unhandled because nothing
  // would move.
  const double page = VIEW_HEIGHT - Scrollable::LINE_STEP;
  struct Row {
    const char* name;
    NamedKey key;
    Modifiers modifiers;
    double start;
    double expected;
    bool handled;
  };
  const Row rows[] = {
      {"ArrowDown", NamedKey::ArrowDown, {}, 100, 140, true},
      {"ArrowUp", NamedKey::ArrowUp, {}, 100, 60, true},
      {"PageDown", NamedKey::PageDown, {}, 100, 100 + page, true},
      {"PageUp", NamedKey::PageUp, {}, 100, 0, true},
      {"End", NamedKey::End, {}, 100, MAX_OFFSET, true},
      {"Home", NamedKey::Home, {}, 100, 0, true},
      {"Shift+ArrowDown still scrolls", NamedKey::ArrowDown, {false, false, true, false}, 100, 140, true},
      {"Ctrl+ArrowDown is not ours", NamedKey::ArrowDown, {true, false, false, false}, 100, 100, false},
      {"Alt+ArrowUp is not ours", NamedKey::ArrowUp, {false, true, false, false}, 100, 100, false},
      {"Space is not ours", NamedKey::Space, {}, 100, 100, false},
      {"Home at the top is left to others", NamedKey::Home, {}, 0, 0, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    build();
    m_scrollable->scroll_to(row.start);
    EXPECT_EQ(send(Event::key(Key::named_key(row.key)), row.modifiers).handled, row.handled);
    EXPECT_EQ(m_scrollable->offset(), row.expected);
  }
  // A released key is ignored, so End on release leaves the offset at 0.
  build();
  send(Event::key(Key::named_key(NamedKey::End), PressState::Released));
  EXPECT_EQ(m_scrollable->offset(), 0.0);
}

// Five lines down are 5 × 40 = 200. The offset belongs to the cell for a key, not to any one
// Scrollable.
TEST_F(ScrollableTest, OffsetSurvivesRebuildsPerKey) {
  std::map<std::string, SharedScrollOffset> offsets;
  // Creates one shared cell per screen key the first time it is asked for. Later calls with the
  // same key return that same cell, which is how a rebuilt screen finds its old offset.
  const auto cell = [&](const std::string& key) {
    SharedScrollOffset& entry = offsets[key];
    if (!entry) entry = std::make_shared<ScrollOffset>();
    return entry;
  };
  build(cell("home"));
  send(Event::scroll(0.0f, -5.0f));
  EXPECT_EQ(m_scrollable->offset(), 200.0);

  // Another screen starts at the top.
  build(cell("settings"));
  EXPECT_EQ(m_scrollable->offset(), 0.0);
  EXPECT_EQ(m_content->bounds().y0, 0.0);

  // Back on the first screen, a new Scrollable over new content continues where the old one was.
  build(cell("home"));
  EXPECT_EQ(m_scrollable->offset(), 200.0);
  EXPECT_EQ(m_content->bounds().y0, -200.0);
}

// The stored 930 is beyond the 700 maximum, so 700 is shown while 930 stays in the cell. With
// content 2000 high the maximum is 1700, and the full 930 shows. Scrolling one line up from the
// clamped view writes 700 − 40 = 660, not 930 − 40 = 890.
TEST_F(ScrollableTest, StoredOffsetBeyondShortContentIsClampedButKept) {
  const auto offset = std::make_shared<ScrollOffset>(ScrollOffset{930.0});
  build(offset);
  EXPECT_EQ(m_scrollable->offset(), MAX_OFFSET);
  EXPECT_EQ(m_content->bounds().y0, -MAX_OFFSET);
  // Content still loading must not lose the position the user (or a preview) asked for.
  EXPECT_EQ(offset->y, 930.0);
  build(offset, 2000.0);
  EXPECT_EQ(m_scrollable->offset(), 930.0);
  // Scrolling from a clamped position starts from what was shown.
  build(offset);
  send(Event::scroll(0.0f, 1.0f));
  EXPECT_EQ(offset->y, MAX_OFFSET - Scrollable::LINE_STEP);
}

// Before any layout the maximum is unknown. scroll_to keeps 5000 as given, returns true, and marks
// the layout both dirty and in need of a measure.
TEST(Scrollable, OffsetBeforeTheFirstLayoutIsNotClampedToAnUnknownSize) {
  Scrollable scrollable = Scrollable().with_child(SizedBox(10, 10));
  EXPECT_TRUE(scrollable.scroll_to(5000.0));
  EXPECT_EQ(scrollable.offset(), 5000.0);
  EXPECT_TRUE(scrollable.is_layout_dirty());
  EXPECT_TRUE(scrollable.layout_needs_measure());
}

TEST(Scrollable, ClipRectangleIsPassedDownForCulling) {
  // Ten rows of 100 in a 300 high viewport, scrolled by 250: rows 2 to 5 show.
  auto column = std::make_unique<testing::Column>();
  std::vector<SizedBox*> rows;
  for (int i = 0; i < 10; ++i) {
    // Column::add hands back a raw pointer to the child it now owns. The cast lets the test read
    // each row's recorded draw clips.
    rows.push_back(static_cast<SizedBox*>(column->add(std::make_unique<SizedBox>(SizedBox::FILL, 100.0))));
  }
  Scrollable scrollable = Scrollable().with_child(std::move(column));
  WidgetLayoutTree tree;
  const Theme theme = Theme::dark();
  testing::lay_out(tree, scrollable, VIEW_WIDTH, VIEW_HEIGHT, theme);
  scrollable.scroll_to(250.0);
  // The second layout runs after the jump, so the rows are drawn at offset 250.
  testing::lay_out(tree, scrollable, VIEW_WIDTH, VIEW_HEIGHT, theme);

  testing::ShapeRecorder canvas;
  testing::FixedWidthTextRenderer text;
  // The parent clip here is larger than the viewport. Each row in view is given the viewport
  // rectangle as its clip, and rows outside content 250..550 are not drawn at all.
  scrollable.draw(DrawContext(canvas, text, theme, Rect{-100, -100, 1000, 1000}));
  for (int i = 0; i < 10; ++i) {
    const bool visible = i >= 2 && i <= 5;
    SCOPED_TRACE("row " + std::to_string(i) + (visible ? " in view" : " out of view"));
    ASSERT_EQ(rows[i]->draw_clips.size(), visible ? 1u : 0u);
    if (visible) {
      EXPECT_EQ(rows[i]->draw_clips[0], (Rect{0, 0, VIEW_WIDTH, VIEW_HEIGHT}));
    }
  }
  // The Scrollable pushes exactly one clip, the viewport, and pops it once.
  ASSERT_EQ(canvas.clips.size(), 1u);
  EXPECT_EQ(std::get<Rect>(canvas.clips[0]), (Rect{0, 0, VIEW_WIDTH, VIEW_HEIGHT}));
  EXPECT_EQ(canvas.pops, 1);

  // A narrower clip from above narrows what the rows see.
  for (SizedBox* row : rows) row->draw_clips.clear();
  // A clip from 0 to 40 covers content 250..290, which lies inside row 2 (200..300) only. Row 3 is
  // therefore culled, and row 2 is handed the narrower rectangle.
  scrollable.draw(DrawContext(canvas, text, theme, Rect{0, 0, 400, 40}));
  ASSERT_EQ(rows[2]->draw_clips.size(), 1u);
  EXPECT_EQ(rows[3]->draw_clips.size(), 0u);
  EXPECT_EQ(rows[2]->draw_clips[0], (Rect{0, 0, 400, 40}));
}

// A move inside the viewport reaches the content at its real position. Pointer events above or
// below the viewport reach it with pointer_routing::OUTSIDE coordinates, and a key event carries
// no position at all. Once the content holds pointer capture, real positions pass through even
// outside the viewport.
TEST_F(ScrollableTest, PointerOutsideTheViewportReachesTheContentOnlyAsAStandIn) {
  build();
  const Point outside{pointer_routing::OUTSIDE, pointer_routing::OUTSIDE};
  struct Row {
    const char* name;
    Event event;
    std::optional<Point> expected;
  };
  const Row rows[] = {
      {"move inside", Event::pointer_move({100, 100}), Point{100, 100}},
      {"move above", Event::pointer_move({100, -20}), outside},
      {"press below", Event::pointer_button(PointerButton::Primary, PressState::Pressed, {100, 310}), outside},
      {"key", Event::key(Key::character("a")), std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    m_content->seen.clear();
    send(row.event);
    ASSERT_EQ(m_content->seen.size(), 1u);
    EXPECT_EQ(m_content->seen[0].position, row.expected);
  }
  // Content holding the pointer follows it anywhere.
  m_content->captures();
  m_content->seen.clear();
  send(Event::pointer_move({100, -20}));
  ASSERT_EQ(m_content->seen.size(), 1u);
  EXPECT_EQ(m_content->seen[0].position, (Point{100, -20}));
}

TEST_F(ScrollableTest, ScrollBarThumbFollowsTheOffsetAndCanBeDragged) {
  build();
  const double track = VIEW_HEIGHT;
  // The track is the full view height. The thumb moves 300 − 90 = 210 px while the offset moves
  // 700.
  const double thumb_length = track * track / CONTENT_HEIGHT;  // 90
  std::optional<Rect> thumb = m_scrollable->thumb_rect();
  ASSERT_TRUE(thumb.has_value());
  EXPECT_EQ(*thumb, (Rect{VIEW_WIDTH - Scrollable::DEFAULT_BAR_WIDTH, 0, VIEW_WIDTH, thumb_length}));
  m_scrollable->scroll_to(MAX_OFFSET);
  // At the maximum offset the thumb's bottom edge touches the end of the track.
  EXPECT_EQ(m_scrollable->thumb_rect()->y1, VIEW_HEIGHT);
  m_scrollable->scroll_to(0);

  // Dragging the thumb by 105 px moves the content by 105 × (700 / 210).
  EXPECT_TRUE(send(Event::pointer_button(PointerButton::Primary, PressState::Pressed, {396, 45})).handled);
  EXPECT_TRUE(m_content->seen.empty());
  EXPECT_TRUE(m_scrollable->wants_pointer_capture());
  EXPECT_TRUE(send(Event::pointer_move({396, 150})).handled);
  EXPECT_DOUBLE_EQ(m_scrollable->offset(), 350.0);
  EXPECT_DOUBLE_EQ(m_content->bounds().y0, -350.0);
  // Releasing the button ends the drag and gives up capture.
  EXPECT_TRUE(send(Event::pointer_button(PointerButton::Primary, PressState::Released, {396, 150})).handled);
  EXPECT_FALSE(m_scrollable->wants_pointer_capture());

  // A press on the track below the thumb pages down.
  const double before = m_scrollable->offset();
  send(Event::pointer_button(PointerButton::Primary, PressState::Pressed, {396, 290}));
  EXPECT_EQ(m_scrollable->offset(), before + VIEW_HEIGHT - Scrollable::LINE_STEP);
}

// The negative width in the second call is ignored, so the earlier 14 is kept.
TEST_F(ScrollableTest, BarWidthIsADisplaySetting) {
  auto content = std::make_unique<SizedBox>(SizedBox::FILL, CONTENT_HEIGHT);
  Scrollable scrollable = Scrollable().with_child(std::move(content)).with_bar_width(14.0).with_bar_width(-1.0);
  EXPECT_EQ(scrollable.bar_width(), 14.0);
  testing::lay_out(m_tree, scrollable, VIEW_WIDTH, VIEW_HEIGHT, m_theme);
  EXPECT_EQ(scrollable.thumb_rect()->x0, VIEW_WIDTH - 14.0);
  testing::ShapeRecorder canvas;
  testing::FixedWidthTextRenderer text;
  scrollable.draw(DrawContext(canvas, text, m_theme));
  // Drawing at offset 0 paints exactly one shape, and that shape is a rounded rectangle.
  ASSERT_EQ(canvas.painted.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<RoundedRect>(canvas.painted[0].shape));
}

// needs_redraw is true after layout and false after mark_drawn. A scroll sets it again, and a
// child that wants redrawing also makes the Scrollable report it.
TEST_F(ScrollableTest, RedrawFollowsScrollingAndTheContent) {
  build();
  EXPECT_TRUE(m_scrollable->needs_redraw());
  m_scrollable->mark_drawn();
  EXPECT_FALSE(m_scrollable->needs_redraw());
  EXPECT_FALSE(m_content->redraw);
  send(Event::scroll(0.0f, -1.0f));
  EXPECT_TRUE(m_scrollable->needs_redraw());
  m_scrollable->mark_drawn();
  m_content->redraw = true;
  EXPECT_TRUE(m_scrollable->needs_redraw());
}

// sync is passed down to the child exactly once.
TEST_F(ScrollableTest, ForwardsSync) {
  build();
  SyncContext sync;
  m_scrollable->sync(sync);
  EXPECT_EQ(m_content->synced, 1);
}

}  // namespace
}  // namespace vesk_ui::widget::scrollable
