/*
 * Tests Flex, the layout box widget. They check which layout Style its builders produce, where it
 * puts itself and its children, how pointer and key events route through it and when they activate
 * it, and how a bound action outranks a queued message. Further tests cover its cursor, tooltip
 * and accessibility answers, its redraw and structure flags, and its drawing. Harness owns one
 * Flex, rebuilds its layout tree in a 400 × 200 space with the box at the origin, and sends events
 * at scale 2. Probe children record the events and draws they receive in a shared log, and tests
 * compare that log with an expected order.
 */
#include "src/widgets/flex.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/vesk_actions/resource.h"
#include "platform/vesk_ui/paint/theme.h"
#include "tests/src/widgets/widget_probes.h"

namespace zuno::widgets::flex {
namespace {

using command::UiMessage;
using testing::NullTextRenderer;
using testing::Probe;
using testing::ProbeLog;
using testing::ProbeSetup;
using testing::RecordingCanvas;
using vesk_ui::Event;
using vesk_ui::Key;
using vesk_ui::Modifiers;
using vesk_ui::NamedKey;
using vesk_ui::Point;
using vesk_ui::PointerButton;
using vesk_ui::PressState;
using vesk_ui::Rect;
using vesk_ui::widget::BuildContext;
using vesk_ui::widget::EventContext;
using vesk_ui::widget::NodeId;
using vesk_ui::widget::WidgetLayoutTree;

// The scale factor of the events below: positions are physical pixels, twice the logical ones.
constexpr double SCALE = 2.0;
// Inside and outside a 100 × 50 box at the origin, in physical pixels.
constexpr Point INSIDE{40.0, 40.0};
// OUTSIDE is (150, 20) logical, past the box's right edge at 100; INSIDE is (20, 20) logical.
constexpr Point OUTSIDE{300.0, 40.0};

Event move_to(Point p) { return Event::pointer_move(p); }
// With no arguments this gives a primary press at INSIDE, the common case of the sequence table.
Event press(PointerButton button = PointerButton::Primary, Point at = INSIDE) {
  return Event::pointer_button(button, PressState::Pressed, at);
}
Event release(PointerButton button = PointerButton::Primary, Point at = INSIDE) {
  return Event::pointer_button(button, PressState::Released, at);
}
// state defaults to Pressed; the tables expect released activation keys to do nothing.
Event key(NamedKey named, PressState state = PressState::Pressed) { return Event::key(Key::named_key(named), state); }

// One resource with one fixed action, "home"; the activation tests check these two ids on the
// invocation they take back.
vesk_actions::Resource bound_resource() {
  return vesk_actions::Resource("zuno.navigation", "zuno.navigation", "Navigate")
      .with_action(vesk_actions::ActionSpec::fixed("home", "Open Home",
                                                   vesk_actions::EncodedAction("zuno.operation", R"("Home")")));
}

vesk_actions::ActionBinding home_binding() {
  // unit_for answers an optional, checked here so a missing action shows up as a test failure.
  auto binding = vesk_actions::ActionBinding::unit_for(bound_resource(), "home");
  EXPECT_TRUE(binding.has_value());
  return *binding;
}

// One Flex laid out in a 100 × 50 box at the origin, with its layout tree, and the event plumbing.
class Harness {
 public:
  // The Flex sits behind a unique_ptr, so references from flex() keep pointing at the same object;
  // it is laid out at once, so every test starts with its bounds applied.
  explicit Harness(Flex flex) : m_flex(std::make_unique<Flex>(std::move(flex))) { relayout(); }

  Flex& flex() { return *m_flex; }
  WidgetLayoutTree& tree() { return m_tree; }
  NodeId node() const { return m_node; }

  void relayout(double ui_scale = 1.0) {
    // The tree is cleared first, so nodes from an earlier build don't remain and m_node names a
    // node of the new tree.
    m_tree.clear();
    vesk_ui::Theme theme = vesk_ui::Theme::dark();
    // ui_scale reaches the box through BuildContext; grid track sizes depend on it, as the grid
    // test shows.
    m_node = m_flex->build_layout(m_tree, BuildContext(theme, ui_scale));
    EXPECT_TRUE(m_tree
                    .compute_layout(m_node, zuno::layout::AvailableSpace::definite(400.0f),
                                    zuno::layout::AvailableSpace::definite(200.0f))
                    .has_value());
    m_flex->apply_layout(m_tree, m_node, {0.0, 0.0});
  }

  // Sends the event; answers whether it came back handled.
  bool send(const Event& event, Modifiers modifiers = {}, std::optional<Point> primary_press = std::nullopt) {
    EventContext context(event, modifiers, SCALE, m_tree);
    // primary_press tells the box where the window saw the primary button go down, for a box built
    // after the press.
    context.primary_press = primary_press;
    m_flex->handle_event(context, m_node);
    // Only the handled flag comes back; focus requests and other context fields are dropped.
    return context.handled;
  }

 private:
  std::unique_ptr<Flex> m_flex;
  WidgetLayoutTree m_tree;
  NodeId m_node = 0;
};

// 100 × 50 box at the origin, the box that INSIDE and OUTSIDE are measured against.
Flex sized_row() { return Flex::row().with_width(FlexSize::px(100.0f)).with_height(FlexSize::px(50.0f)); }

TEST(FlexLayout, StyleFollowsTheBoxRules) {
  using zuno::layout::Align;
  using zuno::layout::Length;
  struct Row {
    const char* name;
    std::function<Flex()> make;
    std::function<void(zuno::layout::Style&)> expect;
  };
  // What Flex::row() yields with nothing else set: no shrink, centred across, start along the main
  // axis; each row's expect lambda edits a copy of it.
  const zuno::layout::Style base = [] {
    zuno::layout::Style style;
    style.flex_shrink = 0.0f;
    style.align_items = Align::Center;
    style.justify_content = Align::FlexStart;
    return style;
  }();
  const std::vector<Row> rows = {
      {"row defaults: no shrink, centred across", [] { return Flex::row(); }, [](auto&) {}},
      {"column defaults: start across", [] { return Flex::column(); },
       [](auto& s) {
         s.flex_direction = zuno::layout::FlexDirection::Column;
         s.align_items = Align::FlexStart;
       }},
      {"main stretch spreads the free space",
       [] { return Flex::row().with_main_align(FlexAlign::Stretch).with_cross_align(FlexAlign::Stretch); },
       [](auto& s) {
         s.justify_content = Align::SpaceBetween;
         s.align_items = Align::Stretch;
       }},
      {"end and centre", [] { return Flex::row().with_main_align(FlexAlign::Center).with_cross_align(FlexAlign::End); },
       [](auto& s) {
         s.justify_content = Align::Center;
         s.align_items = Align::FlexEnd;
       }},
      {"growing box starts from a zero basis", [] { return Flex::row().with_grow(1.0f).with_shrink(1.0f); },
       [](auto& s) {
         s.flex_grow = 1.0f;
         s.flex_shrink = 1.0f;
         // A growing box starts from a zero basis, so free space is shared by the grow factors
         // alone and not by content size.
         s.flex_basis = Length::px(0.0f);
       }},
      {"sizes, limits, padding, gap, wrap",
       [] {
         return Flex::row()
             .with_width(FlexSize::fill())
             .with_height(FlexSize::fraction(0.5f))
             .with_min_width(10.0f)
             .with_min_height(20.0f)
             .with_max_width(300.0f)
             .with_padding_edges({1.0f, 2.0f, 3.0f, 4.0f})
             .with_gap(8.0f)
             .with_wrap();
       },
       [](auto& s) {
         s.width = Length::percent(100.0f);
         s.height = Length::percent(50.0f);
         s.min_width = Length::px(10.0f);
         s.min_height = Length::px(20.0f);
         s.max_width = Length::px(300.0f);
         // Edges given as {1, 2, 3, 4} come out as {1, 3, 2, 4}: the builder and Style list edges
         // in different orders, so the builder's second value lands in Style's third slot.
         s.padding = {Length::px(1.0f), Length::px(3.0f), Length::px(2.0f), Length::px(4.0f)};
         s.row_gap = Length::px(8.0f);
         s.column_gap = Length::px(8.0f);
         s.flex_wrap = zuno::layout::FlexWrap::Wrap;
       }},
      {"clip hides overflow; overlay is placed over the parent",
       [] { return Flex::row().with_clip().with_overlay().with_width(FlexSize::px(12.0f)); },
       [](auto& s) {
         s.overflow_x = zuno::layout::Overflow::Hidden;
         s.overflow_y = zuno::layout::Overflow::Hidden;
         // Overlay and capturing boxes become absolute with all insets zero, so they cover their
         // parent's box.
         s.position = zuno::layout::Position::Absolute;
         s.inset = {Length::px(0.0f), Length::px(0.0f), Length::px(0.0f), Length::px(0.0f)};
         s.width = Length::px(12.0f);
       }},
      {"capturing box is placed over the parent", [] { return Flex::row().with_captures_pointer(); },
       [](auto& s) {
         s.position = zuno::layout::Position::Absolute;
         s.inset = {Length::px(0.0f), Length::px(0.0f), Length::px(0.0f), Length::px(0.0f)};
       }},
      {"block", [] { return Flex::row().with_block(); }, [](auto& s) { s.display = zuno::layout::Display::Block; }},
      {"grid wins over block", [] { return Flex::row().with_block().with_grid(120.0f); },
       [](auto& s) {
         // A grid set after block replaces the display; its columns auto-fill with tracks at least
         // 120 px wide that share any rest by fr.
         s.display = zuno::layout::Display::Grid;
         s.grid_template_columns = {zuno::layout::TrackListEntry::auto_fill({zuno::layout::TrackSize::minmax(
             zuno::layout::TrackBreadth::px(120.0f), zuno::layout::TrackBreadth::fr(1.0f))})};
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    zuno::layout::Style expected = base;
    row.expect(expected);
    // The whole Style is compared, so any field changed beyond the row's edits fails the row.
    EXPECT_TRUE(row.make().layout_style(1.0) == expected);
  }
}

TEST(FlexLayout, GridTracksScaleWithTheUiZoomButNeverBelowOne) {
  struct Row {
    double ui_scale;
    float track;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // The scale multiplies the track width: 1.5 turns 100 into 150. Scales below one, NaN and
  // infinity all keep 100, as scale 1 does.
  for (const Row& row : {Row{1.0, 100.0f}, Row{1.5, 150.0f}, Row{0.5, 100.0f}, Row{nan, 100.0f}, Row{inf, 100.0f}}) {
    SCOPED_TRACE(row.ui_scale);
    const zuno::layout::Style style = Flex::row().with_grid(100.0f).layout_style(row.ui_scale);
    ASSERT_EQ(style.grid_template_columns.size(), 1u);
    EXPECT_EQ(style.grid_template_columns[0].tracks.at(0).min, zuno::layout::TrackBreadth::px(row.track));
  }
}

TEST(FlexLayout, RectCoversOverflowingContentAndChildrenGetTheBoxOrigin) {
  ProbeLog log = std::make_shared<std::vector<std::string>>();
  auto wide = std::make_unique<Probe>(ProbeSetup{.name = "wide", .width = 50.0f, .height = 10.0f}, log);
  Probe* probe = wide.get();
  // A 20 px box with 5 px padding and a 50 px child, which a row never shrinks.
  Harness harness(Flex::row()
                      .with_width(FlexSize::px(20.0f))
                      .with_height(FlexSize::px(30.0f))
                      .with_padding(5.0f)
                      .with_cross_align(FlexAlign::Start)
                      .with_child(std::move(wide)));
  // 5 px padding, the 50 px child, and the 5 px padding after it.
  EXPECT_EQ(harness.flex().bounds(), (Rect{0.0, 0.0, 60.0, 30.0}));
  // The child starts at the padding corner (5, 5) and is 50 × 10, so it ends at (55, 15); the
  // box's rect grows to 5 + 50 + 5 = 60 wide.
  EXPECT_EQ(probe->bounds(), (Rect{5.0, 5.0, 55.0, 15.0}));

  // A grid with no children still gets a layout node of its own, with an empty child list.
  Harness empty_grid(Flex::row().with_grid(50.0f));
  EXPECT_TRUE(empty_grid.tree().contains(empty_grid.node()));
  EXPECT_TRUE(empty_grid.tree().children(empty_grid.node())->empty());
}

// --- pointer and key sequences ---

struct Sequence {
  const char* name;
  std::vector<Event> events;
  // How many messages the queue must hold after the whole row.
  int expected_pushes;
  // The handled answer of the row's last event only.
  bool last_handled;
  Modifiers modifiers{};
  // Set with set_focus before any event is sent; key activation needs it.
  bool focused = false;
  ProbeSetup::Handles child_handles = ProbeSetup::Handles::Nothing;
  // Where the window saw the primary button go down, for a box built after the press.
  std::optional<Point> primary_press = std::nullopt;
};

TEST(FlexEvents, PointerAndKeySequencesActivateOnlyAsAClickOrActivationKey) {
  // A Ctrl modifier keeps Enter from activating the box.
  const Modifiers ctrl{.ctrl = true};
  const std::vector<Sequence> rows = {
      {"click inside", {move_to(INSIDE), press(), release()}, 1, true},
      {"press outside then release inside",
       {move_to(OUTSIDE), press(PointerButton::Primary, OUTSIDE), move_to(INSIDE), release()},
       0,
       false},
      {"press inside, release after leaving",
       {move_to(INSIDE), press(), move_to(OUTSIDE), release(PointerButton::Primary, OUTSIDE)},
       0,
       false},
      {"release without a press", {move_to(INSIDE), release()}, 0, false},
      {"secondary button",
       {move_to(INSIDE), press(PointerButton::Secondary), release(PointerButton::Secondary)},
       0,
       false},
      {"no move since the box was built: the buttons' own positions count", {press(), release()}, 1, true},
      {"a stale move inside, the press outside",
       {move_to(INSIDE), press(PointerButton::Primary, OUTSIDE), release()},
       0,
       false},
      {"built in the pressed box's place (the focus passed on) while the button was held: released there",
       {release()},
       1,
       true,
       {},
       true,
       ProbeSetup::Handles::Nothing,
       INSIDE},
      {"built while the button was held where another box had been pressed (no focus)",
       {release()},
       0,
       false,
       {},
       false,
       ProbeSetup::Handles::Nothing,
       INSIDE},
      {"built while the button was held: it went down elsewhere",
       {release()},
       0,
       false,
       {},
       true,
       ProbeSetup::Handles::Nothing,
       OUTSIDE},
      {"built while the button was held: released elsewhere",
       {release(PointerButton::Primary, OUTSIDE)},
       0,
       false,
       {},
       true,
       ProbeSetup::Handles::Nothing,
       INSIDE},
      {"child handles the release",
       {move_to(INSIDE), press(), release()},
       0,
       true,
       {},
       false,
       ProbeSetup::Handles::Releases},
      {"child handles everything",
       {move_to(INSIDE), press(), release()},
       0,
       true,
       {},
       false,
       ProbeSetup::Handles::Everything},
      {"Enter while focused", {key(NamedKey::Enter)}, 1, true, {}, true},
      {"Space while focused", {key(NamedKey::Space)}, 1, true, {}, true},
      {"Enter released", {key(NamedKey::Enter, PressState::Released)}, 0, false, {}, true},
      {"Enter with Ctrl", {key(NamedKey::Enter)}, 0, false, ctrl, true},
      {"Enter without focus", {key(NamedKey::Enter)}, 0, false},
      {"a character key", {Event::key(Key::character("a"))}, 0, false, {}, true},
      {"Escape", {key(NamedKey::Escape)}, 0, false, {}, true},
  };
  for (const Sequence& row : rows) {
    SCOPED_TRACE(row.name);
    ProbeLog log = std::make_shared<std::vector<std::string>>();
    // A fresh queue and harness per row, so pushes and pressed state never carry over.
    const command::UiMessageQueue queue = command::new_ui_message_queue();
    Harness harness(sized_row()
                        .with_message(queue, UiMessage::OpenVideo{"abc"})
                        .with_child(Probe(ProbeSetup{.handles = row.child_handles}, log)));
    harness.flex().set_focus(row.focused);
    bool handled = false;
    // Every event of a row is sent with the same modifiers and primary_press.
    for (const Event& event : row.events) handled = harness.send(event, row.modifiers, row.primary_press);
    EXPECT_EQ(static_cast<int>(queue->size()), row.expected_pushes);
    EXPECT_EQ(handled, row.last_handled);
    // No row leaves the box pressed, whether it activated or not.
    EXPECT_FALSE(harness.flex().is_pressed());
    // Every pushed message is the box's own OpenVideo message.
    for (const UiMessage& message : *queue) EXPECT_EQ(message, UiMessage(UiMessage::OpenVideo{"abc"}));
  }
}

TEST(FlexEvents, HoverFollowsLogicalPointerAndOnlyPrimaryButtonsTouchState) {
  const command::UiMessageQueue queue = command::new_ui_message_queue();
  Harness harness(sized_row().with_message(queue, UiMessage::Back{}));
  Flex& flex = harness.flex();
  // (150, 90) physical is (75, 45) logical: inside the 100 × 50 box, though outside it in physical pixels.
  harness.send(move_to({150.0, 90.0}));
  EXPECT_TRUE(flex.is_hovered());
  // mark_drawn clears the request, so the next checks see only what later events add.
  flex.mark_drawn();
  harness.send(move_to({150.0, 90.0}));
  EXPECT_FALSE(flex.needs_redraw()) << "an unchanged hover does not ask for a redraw";
  // Secondary presses and middle releases leave the pressed state and the redraw request alone.
  harness.send(press(PointerButton::Secondary));
  harness.send(release(PointerButton::Middle));
  EXPECT_FALSE(flex.needs_redraw()) << "other buttons change nothing, not even the redraw request";
  harness.send(press());
  EXPECT_TRUE(flex.is_pressed());
  EXPECT_TRUE(flex.needs_redraw());
  // The right edge belongs to the neighbour.
  harness.send(move_to({200.0, 20.0}));
  EXPECT_FALSE(flex.is_hovered());
}

TEST(FlexEvents, CapturingChildTakesEveryEventAlone) {
  ProbeLog log = std::make_shared<std::vector<std::string>>();
  const command::UiMessageQueue queue = command::new_ui_message_queue();
  auto plain = std::make_unique<Probe>(ProbeSetup{.name = "plain"}, log);
  auto capturing = std::make_unique<Probe>(ProbeSetup{.name = "capturing", .capture = true}, log);
  Probe* plain_probe = plain.get();
  Probe* capturing_probe = capturing.get();
  Harness harness(
      sized_row().with_message(queue, UiMessage::Back{}).with_child(std::move(plain)).with_child(std::move(capturing)));
  // The box reports that it wants capture because one of its children does.
  EXPECT_TRUE(harness.flex().wants_pointer_capture());
  // All three events go to the capturing child alone: the plain child and the box see none, so
  // there is no hover and no message.
  for (const Event& event : {move_to(INSIDE), press(), release()}) harness.send(event);
  EXPECT_EQ(capturing_probe->events, 3);
  // The capturing child gets its own node, the box's second child, not the box's node.
  EXPECT_EQ(capturing_probe->last_node, harness.tree().children(harness.node())->at(1));
  EXPECT_EQ(plain_probe->events, 0);
  EXPECT_FALSE(harness.flex().is_hovered());
  EXPECT_TRUE(queue->empty());
}

TEST(FlexEvents, OverlaysAreOfferedEventsFirstAndDrawnLast) {
  struct Row {
    const char* name;
    ProbeSetup::Handles first_overlay_handles;
    std::vector<std::string> events;
  };
  const std::vector<Row> rows = {
      {"nothing handles", ProbeSetup::Handles::Nothing, {"over1:event", "over2:event", "under:event"}},
      {"first overlay handles", ProbeSetup::Handles::Everything, {"over1:event"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ProbeLog log = std::make_shared<std::vector<std::string>>();
    Harness harness(
        sized_row()
            .with_child(Probe(ProbeSetup{.name = "under"}, log))
            .with_child(Probe(ProbeSetup{.name = "over1", .overlay = true, .handles = row.first_overlay_handles}, log))
            .with_child(Probe(ProbeSetup{.name = "over2", .overlay = true}, log)));
    harness.send(move_to(INSIDE));
    EXPECT_EQ(*log, row.events);

    log->clear();
    RecordingCanvas canvas;
    NullTextRenderer text;
    const vesk_ui::Theme theme = vesk_ui::Theme::dark();
    harness.flex().draw(vesk_ui::widget::DrawContext(canvas, text, theme));
    // Drawing runs the other way round from events: the child under them first, then the overlays
    // in insertion order.
    EXPECT_EQ(*log, (std::vector<std::string>{"under:draw", "over1:draw", "over2:draw"}));
  }
}

// --- activation: emitter before message ---

TEST(FlexActivation, EmitterTakesPrecedenceOverMessage) {
  // The order in which with_binding and with_message are called decides whether the message
  // survives.
  struct Row {
    const char* name;
    std::function<Flex(const command::UiMessageQueue&)> make;
    bool keeps_message;
  };
  const std::vector<Row> rows = {
      {"binding after message drops the message",
       [](const auto& q) { return sized_row().with_message(q, UiMessage::Back{}).with_binding(home_binding()); },
       false},
      {"message after binding: both kept, only the binding fires",
       [](const auto& q) { return sized_row().with_binding(home_binding()).with_message(q, UiMessage::Back{}); }, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const command::UiMessageQueue queue = command::new_ui_message_queue();
    Harness harness(row.make(queue));
    // A binding added after a message drops the message; a message added after a binding is kept
    // beside it.
    EXPECT_EQ(harness.flex().message().has_value(), row.keeps_message);
    EXPECT_TRUE(harness.flex().perform_action(vesk_ui::AccessAction::Default));
    // The queue stays empty: the binding fires instead of the message.
    EXPECT_TRUE(queue->empty());
    const auto invocation = harness.flex().take_control_invocation();
    ASSERT_TRUE(invocation.has_value());
    EXPECT_EQ(invocation->resource_id, "zuno.navigation");
    EXPECT_EQ(invocation->action_id, "home");
    // take_control_invocation consumes the invocation, so a second call finds none.
    EXPECT_FALSE(harness.flex().take_control_invocation().has_value());
  }
}

TEST(FlexActivation, UnavailableBindingQueuesNothingButStillCountsAsActivated) {
  Harness harness(sized_row().with_binding(home_binding()));
  Flex& flex = harness.flex();
  // The Default action leaves one invocation pending in the box's emitter.
  flex.perform_action(vesk_ui::AccessAction::Default);
  ASSERT_EQ(flex.emitter()->pending(), 1u);

  // An empty availability list makes the binding unavailable and drops the pending invocation.
  flex.refresh_control_action_availability({});
  EXPECT_EQ(flex.emitter()->pending(), 0u) << "becoming unavailable discards the backlog";
  flex.set_focus(true);
  // Enter still comes back handled although no invocation is made.
  EXPECT_TRUE(harness.send(key(NamedKey::Enter)));
  EXPECT_FALSE(flex.take_control_invocation().has_value());

  // Listing the binding's address makes it available again, so the next activation yields an
  // invocation.
  flex.refresh_control_action_availability({home_binding().address()});
  EXPECT_TRUE(harness.send(key(NamedKey::Space)));
  EXPECT_TRUE(flex.take_control_invocation().has_value());
}

TEST(FlexActivation, BindingsAndInvocationsComeFromTheBoxThenItsChildren) {
  Flex inner = Flex::row().with_binding(home_binding()).with_id("home_btn");
  Harness harness(sized_row().with_binding(home_binding()).with_child(std::move(inner)));
  // Records come from the box first, then its children; a box without an id gets
  // CUSTOM_CONTROL_ID, and the label is the action's title from the resource.
  const auto records = harness.flex().control_action_bindings();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].control_id, Flex::CUSTOM_CONTROL_ID);
  EXPECT_EQ(records[1].control_id, "home_btn");
  EXPECT_EQ(records[1].label, "Open Home");

  // children_mut hands out widget pointers; the cast is checked, so a child of another type fails
  // the test.
  auto* child = dynamic_cast<Flex*>(harness.flex().children_mut().at(0));
  ASSERT_NE(child, nullptr);
  child->perform_action(vesk_ui::AccessAction::Default);
  // A child's invocation can be taken from its parent, and only once.
  EXPECT_TRUE(harness.flex().take_control_invocation().has_value()) << "a child's invocation is passed up";
  EXPECT_FALSE(harness.flex().take_control_invocation().has_value());
}

// --- answers of clickable and plain boxes ---

TEST(FlexAnswers, PlainBoxIsInertButStillRoutesToChildren) {
  ProbeLog log = std::make_shared<std::vector<std::string>>();
  auto probe = std::make_unique<Probe>(ProbeSetup{}, log);
  Probe* seen = probe.get();
  Harness harness(sized_row().with_label("Not a control").with_child(std::move(probe)));
  Flex& flex = harness.flex();
  // A label alone doesn't make a control: with no message or binding the box answers no cursor,
  // tooltip, accessibility or focus.
  EXPECT_EQ(flex.cursor_shape({10.0, 10.0}), vesk_ui::CursorShape::None);
  EXPECT_FALSE(flex.tooltip().has_value());
  EXPECT_FALSE(flex.tooltip_at({10.0, 10.0}).has_value());
  EXPECT_FALSE(flex.accessibility().has_value());
  EXPECT_FALSE(flex.is_focusable());
  EXPECT_FALSE(flex.perform_action(vesk_ui::AccessAction::Focus));
  EXPECT_FALSE(flex.perform_action(vesk_ui::AccessAction::Default));
  flex.set_focus(true);
  EXPECT_FALSE(harness.send(key(NamedKey::Enter)));
  harness.send(move_to(INSIDE));
  // Both the Enter key and the move reached the child even though the box itself took neither.
  EXPECT_EQ(seen->events, 2);
  EXPECT_FALSE(flex.is_hovered());
}

TEST(FlexAnswers, ClickableBoxAnswersCursorTooltipAndAccessibility) {
  const command::UiMessageQueue queue = command::new_ui_message_queue();
  Harness harness(sized_row().with_message(queue, UiMessage::OpenVideo{"v"}));
  Flex& flex = harness.flex();
  EXPECT_TRUE(flex.is_focusable());
  EXPECT_EQ(flex.cursor_shape({0.0, 0.0}), vesk_ui::CursorShape::Pointer);
  // x = 100 is the right edge and already outside, as is y = 50 below.
  EXPECT_EQ(flex.cursor_shape({100.0, 10.0}), vesk_ui::CursorShape::None);
  // The tooltip covers the whole box and uses the message's title.
  EXPECT_EQ(flex.tooltip_at({0.0, 0.0}), (vesk_ui::widget::Tooltip{Rect{0.0, 0.0, 100.0, 50.0}, "Open video"}));
  EXPECT_FALSE(flex.tooltip_at({10.0, 50.0}).has_value());

  const auto node = flex.accessibility();
  ASSERT_TRUE(node.has_value());
  EXPECT_EQ(node->role, vesk_ui::AccessRole::Button);
  EXPECT_EQ(node->name, "Open video");
  EXPECT_EQ(node->bounds, (Rect{0.0, 0.0, 100.0, 50.0}));
  EXPECT_FALSE(node->focused);

  flex.mark_drawn();
  // The Focus action focuses a clickable box and asks for a redraw.
  EXPECT_TRUE(flex.perform_action(vesk_ui::AccessAction::Focus));
  EXPECT_TRUE(flex.is_focused());
  EXPECT_TRUE(flex.needs_redraw());
  EXPECT_TRUE(flex.accessibility()->focused);
  // Toggle is refused by a box that acts as a button.
  EXPECT_FALSE(flex.perform_action(vesk_ui::AccessAction::Toggle));

  Harness unlabelled(sized_row().with_binding(home_binding()));
  // With a binding and no label, the accessible name is DEFAULT_ACCESSIBLE_NAME.
  EXPECT_EQ(unlabelled.flex().accessibility()->name, Flex::DEFAULT_ACCESSIBLE_NAME);
}

TEST(FlexAnswers, LabelAndTooltipBuilders) {
  struct Row {
    const char* name;
    std::function<Flex(const command::UiMessageQueue&)> make;
    std::string label;
    std::string tooltip;
  };
  // A label set before a message is replaced in both roles by the message title; a label set after
  // a message changes only the label; a label set before a binding is kept for both.
  const std::vector<Row> rows = {
      {"label on a fresh box sets both",
       [](const auto& q) { return Flex::row().with_label("Play").with_message(q, UiMessage::Back{}); }, "Go back",
       "Go back"},
      {"label after message keeps the message title as tooltip",
       [](const auto& q) { return Flex::row().with_message(q, UiMessage::Back{}).with_label("Return"); }, "Return",
       "Go back"},
      {"label before binding is kept for both",
       [](const auto&) { return Flex::row().with_label("Home").with_binding(home_binding()); }, "Home", "Home"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const Flex flex = row.make(command::new_ui_message_queue());
    EXPECT_EQ(flex.label(), row.label);
    EXPECT_EQ(flex.tooltip(), std::optional<std::string_view>(row.tooltip));
  }
}

// --- redraw, structure and per-frame forwarding ---

TEST(FlexAnswers, ChildQuestionsFollowTheirWalks) {
  ProbeLog log = std::make_shared<std::vector<std::string>>();
  auto first = std::make_unique<Probe>(ProbeSetup{.structure_dirty = true}, log);
  auto second = std::make_unique<Probe>(ProbeSetup{.redraw = true, .layout_dirty = true}, log);
  Probe* a = first.get();
  Probe* b = second.get();
  Harness harness(sized_row().with_child(std::move(first)).with_child(std::move(second)));
  Flex& flex = harness.flex();

  // One child's true answer is enough, but every child is still asked, so each child's flag is
  // read and can be reset.
  EXPECT_TRUE(flex.take_structure_dirty());
  EXPECT_EQ(a->structure_asks, 1);
  EXPECT_EQ(b->structure_asks, 1) << "every child is asked, even after a true answer";

  vesk_ui::widget::SyncContext sync;
  flex.sync(sync);
  // sync is passed on to each child once.
  EXPECT_EQ(a->syncs + b->syncs, 2);

  // The dirty layout comes from the second child, since a box never reports its own.
  EXPECT_TRUE(flex.is_layout_dirty());
  flex.mark_drawn();
  // The box still asks for a redraw after mark_drawn because its second child does.
  EXPECT_TRUE(flex.needs_redraw()) << "a child still asks";

  Harness lone(sized_row());
  EXPECT_FALSE(lone.flex().is_layout_dirty()) << "a box never reports its own layout dirty";
  EXPECT_TRUE(lone.flex().needs_redraw());
  lone.flex().mark_drawn();
  EXPECT_FALSE(lone.flex().needs_redraw());
}

// --- drawing ---

TEST(FlexDrawing, SurfacesBordersClipAndCulling) {
  const vesk_ui::Color fill = vesk_ui::Color::rgb(0.1f, 0.2f, 0.3f);
  const vesk_ui::Color hover = vesk_ui::Color::rgb(0.5f, 0.5f, 0.5f);
  const vesk_ui::Color edge = vesk_ui::Color::rgb(1.0f, 0.0f, 0.0f);
  const command::UiMessageQueue queue = command::new_ui_message_queue();
  ProbeLog log = std::make_shared<std::vector<std::string>>();
  Harness harness(sized_row()
                      .with_message(queue, UiMessage::Back{})
                      .with_clip()
                      .with_surface({8.0, fill, FlexBorder{2.0, edge}})
                      .with_hover_surface({8.0, hover, std::nullopt})
                      .with_child(Probe(ProbeSetup{}, log)));
  NullTextRenderer text;
  const vesk_ui::Theme theme = vesk_ui::Theme::dark();
  using Op = RecordingCanvas::Op;

  RecordingCanvas canvas;
  // Expected order: fill, border stroke, push clip, the child's draw, pop.
  harness.flex().draw_with_presence(vesk_ui::widget::DrawContext(canvas, text, theme));
  ASSERT_EQ(canvas.ops.size(), 4u);
  EXPECT_EQ(canvas.ops[0].kind, Op::Kind::Fill);
  EXPECT_TRUE(canvas.ops[0].shape == vesk_ui::Shape(vesk_ui::RoundedRect{Rect{0, 0, 100, 50}, 8.0}));
  EXPECT_TRUE(canvas.ops[0].brush == vesk_ui::Brush(fill));
  EXPECT_EQ(canvas.ops[1].kind, Op::Kind::Stroke);
  // The 2 px stroke is inset by half its width: rect {1, 1, 99, 49}, radius 8 − 1 = 7, so it stays
  // inside the box.
  EXPECT_TRUE(canvas.ops[1].shape == vesk_ui::Shape(vesk_ui::RoundedRect{Rect{1, 1, 99, 49}, 7.0}));
  EXPECT_EQ(canvas.ops[1].stroke_width, 2.0);
  EXPECT_EQ(canvas.ops[2].kind, Op::Kind::PushClip);
  EXPECT_EQ(canvas.ops[3].kind, Op::Kind::Pop);
  // The probe's draw only writes to the log, which is why the canvas holds just four ops.
  EXPECT_EQ(*log, std::vector<std::string>{"probe:draw"});

  harness.send(move_to(INSIDE));
  RecordingCanvas hovered;
  harness.flex().draw(vesk_ui::widget::DrawContext(hovered, text, theme));
  // When hovered, the hover surface's brush takes the place of the fill.
  EXPECT_TRUE(hovered.ops.at(0).brush == vesk_ui::Brush(hover));
  EXPECT_EQ(hovered.ops.at(1).kind, Op::Kind::PushClip) << "the hover surface has no border";

  log->clear();
  RecordingCanvas culled;
  // The clip {100, 0, 200, 50} only touches the box at x = 100, so the box is culled and its child
  // is not drawn either.
  harness.flex().draw_with_presence(vesk_ui::widget::DrawContext(culled, text, theme, Rect{100, 0, 200, 50}));
  EXPECT_TRUE(culled.ops.empty()) << "a clip that only touches the box draws nothing";
  EXPECT_TRUE(log->empty());
}

}  // namespace
}  // namespace zuno::widgets::flex
