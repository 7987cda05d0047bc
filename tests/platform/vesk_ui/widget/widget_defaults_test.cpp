// The inherited bodies of the widget interface, over leaves and containers that provide only the operations
// under test.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/vesk_actions/action_spec.h"
#include "platform/vesk_ui/widget/widget.h"
#include "tests/platform/vesk_ui/widget_test_fakes.h"

namespace vesk_ui::widget {
namespace {

using testing::BareWidget;
using testing::FakeWidget;
using testing::NullTextRenderer;
using testing::RecordingCanvas;
using testing::Script;

// Tests the default bodies that the widget interface gives to widgets which override only a few
// operations. BareWidget overrides nothing and has no children. FakeWidget answers from a Script,
// holds children added with add(), and counts each call by method name. Most tests build a small
// tree, call one default on the root, then check both the answer and how often each child was
// asked, which shows the walk order and where a walk stops. DrawFixture puts a recording canvas, a
// null text renderer and the dark theme into a DrawContext with an optional clip.
struct DrawFixture {
  RecordingCanvas canvas;
  NullTextRenderer text;
  Theme theme = Theme::dark();
  DrawContext context(std::optional<Rect> clip) { return DrawContext{canvas, text, theme, clip}; }
};

// Only the action name varies, so two invocations compare equal exactly when they are built from
// the same name; later tests use this to tell which child gave up its invocation.
vesk_actions::ControlInvocation invocation_named(const std::string& action) {
  return vesk_actions::ControlInvocation{"zuno.current:v", action, vesk_actions::EncodedAction("zuno.operation", "1")};
}

// --- redraw and layout questions ---

TEST(WidgetDefaults, ALeafWithoutItsOwnAnswersAlwaysNeedsRedrawAndLayout) {
  // BareWidget answers neither question itself, so the childless defaults answer true. Asking
  // three times shows that asking does not use up the answer.
  BareWidget leaf;
  for (int call = 0; call < 3; ++call) {
    EXPECT_TRUE(leaf.needs_redraw());
    EXPECT_TRUE(leaf.is_layout_dirty());
  }
}

TEST(WidgetDefaults, AContainerAnswersWhetherAnyChildAnswersTrue) {
  struct Row {
    const char* name;
    std::vector<bool> children;
    bool expected;
  };
  // Each row gives every child's answer to both questions, and the container must answer their
  // logical OR. An empty child list is left out because a childless widget answers true.
  const std::vector<Row> rows = {
      {"all false", {false, false, false}, false},
      {"one true", {false, true, false}, true},
      {"first true", {true, false}, true},
      {"single false", {false}, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    FakeWidget container;
    // Every child gets the same answer for redraw and for layout, so one row checks both walks.
    for (bool answer : row.children) container.add(Script().with_needs_redraw(answer).with_layout_dirty(answer));
    EXPECT_EQ(container.needs_redraw(), row.expected);
    EXPECT_EQ(container.is_layout_dirty(), row.expected);
  }
}

TEST(WidgetDefaults, RedrawWalkStopsAskingAfterTheFirstTrue) {
  FakeWidget container;
  FakeWidget* first = container.add(Script().with_needs_redraw(false).with_layout_dirty(false));
  FakeWidget* second = container.add(Script().with_needs_redraw(true).with_layout_dirty(true));
  FakeWidget* third = container.add(Script().with_needs_redraw(true).with_layout_dirty(true));
  // The second child answers true, so both walks stop there; the call counts below show that the
  // third child is never asked, not just that the result is true.
  EXPECT_TRUE(container.needs_redraw());
  EXPECT_TRUE(container.is_layout_dirty());
  EXPECT_EQ(first->calls("needs_redraw"), 1);
  EXPECT_EQ(second->calls("needs_redraw"), 1);
  EXPECT_EQ(third->calls("needs_redraw"), 0);
  EXPECT_EQ(third->calls("is_layout_dirty"), 0);
}

TEST(WidgetDefaults, NestedContainersAskTheirLeaves) {
  // An empty container deep in the tree is itself a widget without children, so it needs a redraw.
  FakeWidget root;
  // The middle widget's own Script is empty, but because it has a child, root's answer comes from
  // that grandchild's false.
  FakeWidget* middle = root.add(Script{});
  middle->add(Script().with_needs_redraw(false).with_layout_dirty(false));
  EXPECT_FALSE(root.needs_redraw());
  // The added empty child is a childless leaf whose default answers true, and that true reaches
  // root through the middle widget's inherited body.
  middle->add(Script{});
  EXPECT_TRUE(root.needs_redraw());
  EXPECT_TRUE(root.is_layout_dirty());
}

TEST(WidgetDefaults, LayoutNeedsMeasureOfAChildlessWidgetIsItsLayoutDirtiness) {
  for (bool dirty : {false, true}) {
    SCOPED_TRACE(dirty);
    // A childless FakeWidget with no scripted measure answer falls back on its own layout
    // dirtiness, so false gives false and true gives true.
    FakeWidget leaf(Script().with_layout_dirty(dirty));
    EXPECT_EQ(leaf.layout_needs_measure(), dirty);
  }
  BareWidget bare;
  // BareWidget's dirtiness defaults to true, and so its measure answer is true as well.
  EXPECT_TRUE(bare.layout_needs_measure());
}

TEST(WidgetDefaults, LayoutNeedsMeasureOfAContainerAsksItsChildrenNotItself) {
  // The container's own dirtiness does not count once it has children.
  FakeWidget container(Script().with_layout_dirty(true));
  // The first child has no measure answer of its own, so it is reached through its own layout
  // dirtiness, asked once. The second answers layout_needs_measure straight from its script. Both
  // are false, so the container answers false despite its own dirty flag.
  FakeWidget* first = container.add(Script().with_layout_dirty(false));
  FakeWidget* second = container.add(Script().with_needs_measure(false));
  EXPECT_FALSE(container.layout_needs_measure());
  EXPECT_EQ(first->calls("is_layout_dirty"), 1);  // childless child: its own dirtiness
  EXPECT_EQ(second->calls("layout_needs_measure"), 1);

  // A second tree checks that the same walk stops at the first child answering true, so the later
  // child is never asked.
  FakeWidget measuring;
  measuring.add(Script().with_needs_measure(true));
  FakeWidget* later = measuring.add(Script().with_needs_measure(true));
  EXPECT_TRUE(measuring.layout_needs_measure());
  EXPECT_EQ(later->calls("layout_needs_measure"), 0);
}

TEST(WidgetDefaults, CollectDamageAppendsOnlyTheWidgetsOwnBounds) {
  // This widget itself answers false to needs_redraw, even though its child answers true.
  FakeWidget clean(Script().with_needs_redraw(false));
  clean.set_rect({0, 0, 100, 50});
  FakeWidget* dirty_child = clean.add(Script().with_needs_redraw(true));
  dirty_child->set_rect({10, 10, 20, 20});
  std::vector<Rect> damage;
  clean.collect_damage(damage);
  // Nothing is appended: collect_damage looks only at the widget's own answer, not at its
  // children's.
  EXPECT_TRUE(damage.empty());

  // This widget has no scripted redraw answer, so its inherited needs_redraw is true through its
  // dirty child.
  FakeWidget dirty;
  dirty.set_rect({0, 0, 100, 50});
  dirty.add(Script().with_needs_redraw(true))->set_rect({10, 10, 20, 20});
  dirty.collect_damage(damage);
  // The vector still holds nothing from the clean case, so exactly one rect results: the parent's
  // {0,0,100,50}, not the child's {10,10,20,20}.
  EXPECT_EQ(damage, (std::vector<Rect>{{0, 0, 100, 50}}));
}

TEST(WidgetDefaults, MarkDrawnAndDrawOverlayVisitEveryChild) {
  DrawFixture fixture;
  FakeWidget container;
  FakeWidget* a = container.add(Script{});
  FakeWidget* b = container.add(Script{});
  // The grandchild shows that both walks recurse through b's inherited bodies.
  FakeWidget* grandchild = b->add(Script{});
  container.mark_drawn();
  container.draw_overlay(fixture.context(std::nullopt));
  for (const FakeWidget* widget : {a, b, grandchild}) {
    EXPECT_EQ(widget->calls("mark_drawn"), 1);
    EXPECT_EQ(widget->calls("draw_overlay"), 1);
  }
}

// --- culling ---

TEST(WidgetDefaults, DrawWithPresenceCullsAgainstTheClip) {
  struct Row {
    const char* name;
    std::optional<Rect> clip;
    bool draws;
  };
  // Rect reads as left, top, right, bottom: the box spans 100..200 across and 100..150 down. A
  // clip that only shares an edge, such as a clip left of 200 against a bounds right of 200, gets
  // no draw, so the overlap test is strict. The corner row overlaps by 10 by 10 and draws.
  const Rect bounds{100, 100, 200, 150};
  const std::vector<Row> rows = {
      {"no clip", std::nullopt, true},
      {"clip covers", Rect{0, 0, 1000, 1000}, true},
      {"clip overlaps a corner", Rect{190, 140, 300, 300}, true},
      {"clip touches the right edge", Rect{200, 100, 300, 150}, false},
      {"clip touches the bottom edge", Rect{100, 150, 200, 300}, false},
      {"clip touches the left edge", Rect{0, 100, 100, 150}, false},
      {"clip touches only the corner", Rect{200, 150, 250, 250}, false},
      {"clip far away", Rect{500, 500, 600, 600}, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    DrawFixture fixture;
    FakeWidget widget;
    widget.set_rect(bounds);
    widget.draw_with_presence(fixture.context(row.clip));
    // draw_with_presence calls draw once when the clip overlaps the bounds and never calls it
    // otherwise.
    EXPECT_EQ(widget.calls("draw"), row.draws ? 1 : 0);
  }
}

TEST(WidgetDefaults, DrawWithPresenceWithoutAClipDrawsEvenAnEmptyWidget) {
  DrawFixture fixture;
  // With no clip there is nothing to cull against, so even this zero-sized box is drawn.
  FakeWidget widget;  // bounds all zero
  widget.draw_with_presence(fixture.context(std::nullopt));
  EXPECT_EQ(widget.calls("draw"), 1);
  widget.draw_with_presence(fixture.context(Rect{0, 0, 100, 100}));
  // With a clip, the empty box {0,0,0,0} has no area in common with {0,0,100,100}, so the count
  // stays at 1.
  EXPECT_EQ(widget.calls("draw"), 1);
}

// --- tooltips ---

TEST(WidgetDefaults, TooltipAtIncludesTheLeftAndTopEdgesOnly) {
  struct Row {
    const char* name;
    Point point;
    bool shows;
  };
  // The rows probe a half-open box: the left and top edges are inside, the right and bottom edges
  // are not. For example, x = 110 equals the right edge and shows nothing, while x = 109.999 shows
  // the tooltip.
  const std::vector<Row> rows = {
      {"top-left corner", {10, 20}, true},
      {"inside", {50, 30}, true},
      {"just inside bottom-right", {109.999, 39.999}, true},
      {"right edge", {110, 30}, false},
      {"bottom edge", {50, 40}, false},
      {"left of the box", {9.999, 30}, false},
      {"above the box", {50, 19.999}, false},
  };
  FakeWidget widget(Script().with_tooltip("Open video"));
  widget.set_rect({10, 20, 110, 40});
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::optional<Tooltip> tip = widget.tooltip_at(row.point);
    // ASSERT ends the test on a mismatch, so *tip is never read from an empty optional.
    ASSERT_EQ(tip.has_value(), row.shows);
    if (row.shows) {
      // The tooltip carries the widget's whole rect, not the queried point.
      EXPECT_EQ(*tip, (Tooltip{{10, 20, 110, 40}, "Open video"}));
    }
  }
}

TEST(WidgetDefaults, TooltipAtNeedsANonEmptyTooltip) {
  FakeWidget silent;
  silent.set_rect({0, 0, 10, 10});
  // With no scripted tooltip, nothing is shown, even for a point inside the bounds.
  EXPECT_FALSE(silent.tooltip_at({1, 1}).has_value());
  FakeWidget empty(Script().with_tooltip(""));
  empty.set_rect({0, 0, 10, 10});
  // An empty tooltip text also gives no tooltip.
  EXPECT_FALSE(empty.tooltip_at({1, 1}).has_value());
}

// --- actions of assistive technology ---

TEST(WidgetDefaults, PerformKeyActionNeedsAWellFormedText) {
  struct Row {
    const char* text;
    bool performs;
  };
  // Accepted texts have the prefix, then a scope that may be empty, then one or more keys joined
  // by slashes. Rows are rejected for a colon inside the scope, an empty key list or an empty key
  // between slashes, an unknown modifier or key name, a missing scope part, a missing prefix, or a
  // prefix in other letter case.
  const std::vector<Row> rows = {
      {"vesk.key-action:window:Ctrl+K", true},
      {"vesk.key-action:window:Enter", true},
      {"vesk.key-action:window:Enter/Escape/Alt+ArrowLeft", true},
      {"vesk.key-action::Space", true},
      {"vesk.key-action:scope:with:colons:K", false},
      {"vesk.key-action:window:", false},
      {"vesk.key-action:window:Enter/", false},
      {"vesk.key-action:window:Enter//Escape", false},
      {"vesk.key-action:window:Hyper+K", false},
      {"vesk.key-action:window:NotAKey", false},
      {"vesk.key-action:Enter", false},
      {"vesk.key-action", false},
      {"window:Ctrl+K", false},
      {"VESK.KEY-ACTION:window:Ctrl+K", false},
      {"", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    FakeWidget widget;
    EXPECT_EQ(widget.perform_key_action(row.text, AccessAction::Default), row.performs);
    // performed() records each perform_action call. A malformed text records none, so the text is
    // checked before perform_action is reached.
    EXPECT_EQ(widget.performed().size(), row.performs ? 1u : 0u);
  }
}

TEST(WidgetDefaults, KeyAndArgumentActionsAnswerWhatPerformActionAnswers) {
  FakeWidget refusing(Script().with_perform_result(false));
  // Each helper passes its AccessAction on to perform_action once and returns that answer
  // unchanged; the extra argument string never appears in what is recorded.
  EXPECT_FALSE(refusing.perform_key_action("vesk.key-action:window:Enter", AccessAction::Toggle));
  EXPECT_FALSE(refusing.perform_action_with(AccessAction::Focus, "extra"));
  EXPECT_EQ(refusing.performed(), (std::vector<AccessAction>{AccessAction::Toggle, AccessAction::Focus}));

  FakeWidget accepting;
  // FakeWidget's perform_action answers true unless its script says otherwise.
  EXPECT_TRUE(accepting.perform_action_with(AccessAction::Default, "ignored"));
  BareWidget bare;
  // BareWidget has no perform_action of its own, so both helpers answer false, even for a
  // well-formed key text.
  EXPECT_FALSE(bare.perform_action_with(AccessAction::Default, ""));
  EXPECT_FALSE(bare.perform_key_action("vesk.key-action:window:Enter", AccessAction::Default));
}

// --- operations ---

TEST(WidgetDefaults, ExecuteOperationOfKindZeroAsksNoChild) {
  FakeWidget container;
  FakeWidget* child = container.add(Script().with_operation(OperationAnswer::succeeded("done")));
  // Kind 0 returns not_handled before any child is asked, even though the child would succeed.
  EXPECT_EQ(container.execute_operation(0, "zuno.operation", "\"ToggleSidebar\""), OperationAnswer::not_handled());
  EXPECT_EQ(child->calls("execute_operation"), 0);
}

TEST(WidgetDefaults, ExecuteOperationEndsAtTheFirstChildThatAnswers) {
  struct Row {
    const char* name;
    std::vector<std::optional<OperationAnswer>> children;  // none: the child inherits (has no children: declines)
    OperationAnswer expected;
    std::size_t asked;
  };
  // not_handled from a child lets the walk go on, while succeeded, failed and
  // handled_without_result each end it. In "result", child 0 declines and child 1 answers "out",
  // so asked is 2 and "late" is never asked.
  const std::vector<Row> rows = {
      {"all decline", {std::nullopt, OperationAnswer::not_handled()}, OperationAnswer::not_handled(), 2},
      {"result",
       {std::nullopt, OperationAnswer::succeeded("out"), OperationAnswer::succeeded("late")},
       OperationAnswer::succeeded("out"),
       2},
      {"failure",
       {OperationAnswer::failed("bad kind"), OperationAnswer::succeeded()},
       OperationAnswer::failed("bad kind"),
       1},
      {"handled without result",
       {OperationAnswer::not_handled(), OperationAnswer::handled_without_result(), OperationAnswer::succeeded()},
       OperationAnswer::handled_without_result(),
       2},
      {"no children", {}, OperationAnswer::not_handled(), 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    FakeWidget container;
    std::vector<FakeWidget*> children;
    for (const std::optional<OperationAnswer>& answer : row.children) {
      children.push_back(container.add(Script().with_operation(answer)));
    }
    // Kind 3 is not 0, so the children are walked.
    EXPECT_EQ(container.execute_operation(3, "zuno.operation", "{}"), row.expected);
    for (std::size_t i = 0; i < children.size(); ++i) {
      // The streamed index names the child in a failure message.
      EXPECT_EQ(children[i]->calls("execute_operation"), i < row.asked ? 1 : 0) << "child " << i;
    }
  }
}

TEST(WidgetDefaults, ExecuteOperationReachesGrandchildren) {
  FakeWidget root;
  // The middle widget has no scripted answer, so its inherited body walks its own child and "deep"
  // reaches root.
  FakeWidget* middle = root.add(Script{});
  middle->add(Script().with_operation(OperationAnswer::succeeded("deep")));
  EXPECT_EQ(root.execute_operation(5, "ns", "{}"), OperationAnswer::succeeded("deep"));
}

TEST(WidgetDefaults, OperationNamespacesAreTheUnionOfTheWidgetAndItsDescendants) {
  FakeWidget root(Script().with_namespaces({"zuno.operation"}));
  FakeWidget* child = root.add(Script().with_namespaces({"vesk.player", "zuno.operation"}));
  child->add(Script().with_namespaces({"vesk.text"}));
  root.add(Script{});
  // The result is a set: "zuno.operation" appears on both root and child but only once here, and
  // the child with an empty Script adds nothing.
  EXPECT_EQ(root.collect_operation_namespaces(),
            (std::unordered_set<std::string>{"zuno.operation", "vesk.player", "vesk.text"}));
  // A widget with no namespaces and no children gives an empty set.
  EXPECT_TRUE(BareWidget().collect_operation_namespaces().empty());
}

// --- control invocations and bindings ---

TEST(WidgetDefaults, TakeControlInvocationTakesFromTheFirstChildThatHasOne) {
  FakeWidget container;
  FakeWidget* empty = container.add(Script{});
  FakeWidget* holder = container.add(Script().with_invocation(invocation_named("play-pause")));
  FakeWidget* later = container.add(Script().with_invocation(invocation_named("share")));
  // The children are asked in order: the empty child has nothing, the holder gives its invocation,
  // and the later child is not asked.
  EXPECT_EQ(container.take_control_invocation(), invocation_named("play-pause"));
  EXPECT_EQ(empty->calls("take_control_invocation"), 1);
  EXPECT_EQ(holder->calls("take_control_invocation"), 1);
  EXPECT_EQ(later->calls("take_control_invocation"), 0);
  // Taking consumes the invocation, so the next call passes the now-empty holder and reaches
  // "share"; the third call finds nothing left.
  EXPECT_EQ(container.take_control_invocation(), invocation_named("share"));
  EXPECT_EQ(container.take_control_invocation(), std::nullopt);
}

TEST(WidgetDefaults, ControlBindingsPutTheWidgetsOwnSemanticRecordFirst) {
  FakeWidget root(Script().with_node(AccessNode{}.with_role(AccessRole::Button).with_name("Play")));
  // The Image child adds no record to the result, while the Button and Switch nodes do.
  root.add(Script().with_node(AccessNode{}.with_role(AccessRole::Image).with_name("AB")));
  // The middle widget has no node of its own, so only its child's switch record comes through,
  // after root's own record.
  FakeWidget* middle = root.add(Script{});
  middle->add(Script().with_node(AccessNode{}.with_role(AccessRole::Switch).with_name("Autoplay").with_checked(true)));
  const std::vector<vesk_actions::ControlBindingMetadata> records = root.control_action_bindings();
  ASSERT_EQ(records.size(), 2u);
  // The control ids follow the node's role, as the button and switch records show.
  EXPECT_EQ(records[0].control_id, "vesk.semantic.button");
  EXPECT_EQ(records[0].label, "Play");
  EXPECT_EQ(records[1].control_id, "vesk.semantic.switch");
  EXPECT_EQ(records[1].label, "Autoplay");
  EXPECT_FALSE(records[0].binding.has_value());
  // Semantic records carry no action binding.
  EXPECT_FALSE(root.has_action_control_bindings());
}

TEST(WidgetDefaults, HasActionControlBindingsSeesABoundRecordBelow) {
  // unit_for builds a binding for the resource's single fixed action "share"; value() assumes that
  // lookup succeeds.
  const vesk_actions::Resource resource =
      vesk_actions::Resource("zuno.current:v", "zuno.video", "Video")
          .with_action(vesk_actions::ActionSpec::fixed("share", "Share",
                                                       vesk_actions::EncodedAction("zuno.operation", "\"Share\"")));
  const vesk_actions::ActionBinding binding = vesk_actions::ActionBinding::unit_for(resource, "share").value();

  class BoundWidget : public BareWidget {
   public:
    // BoundWidget overrides only control_action_bindings and returns one record tied to the
    // binding it was given.
    explicit BoundWidget(vesk_actions::ActionBinding binding) : m_binding(std::move(binding)) {}
    std::vector<vesk_actions::ControlBindingMetadata> control_action_bindings() const override {
      return {vesk_actions::ControlBindingMetadata::for_binding("zuno.watch.share", m_binding)};
    }

   private:
    vesk_actions::ActionBinding m_binding;
  };

  // Holder exposes one child through both children() and children_mut() and has no record of its
  // own, so any binding it reports comes from that child.
  class Holder : public BareWidget {
   public:
    std::unique_ptr<Widget> child;
    std::vector<const Widget*> children() const override { return {child.get()}; }
    std::vector<Widget*> children_mut() override { return {child.get()}; }
  };
  Holder holder;
  holder.child = std::make_unique<BoundWidget>(binding);
  // The answer is true because the record below carries a binding, unlike the semantic records in
  // the previous test.
  EXPECT_TRUE(holder.has_action_control_bindings());
  ASSERT_EQ(holder.control_action_bindings().size(), 1u);
  EXPECT_EQ(holder.control_action_bindings()[0].control_id, "zuno.watch.share");
}

TEST(WidgetDefaults, AvailabilityRefreshReachesEveryDescendant) {
  FakeWidget root;
  FakeWidget* a = root.add(Script{});
  FakeWidget* b = root.add(Script{});
  FakeWidget* grandchild = b->add(Script{});
  const AvailableBindings available = {{"zuno.current:v", "play-pause"}};
  // The same AvailableBindings value reaches the grandchild through b's inherited body.
  root.refresh_control_action_availability(available);
  for (const FakeWidget* widget : {a, b, grandchild}) EXPECT_EQ(widget->refreshed_with(), available);
}

// --- walks with a first-true rule ---

TEST(WidgetDefaults, CommitAndAnimationWalksStopAtTheFirstTrue) {
  FakeWidget container;
  FakeWidget* a = container.add(Script().with_needs_commit(false).with_animation(false));
  FakeWidget* b = container.add(Script().with_needs_commit(true).with_animation(true));
  FakeWidget* c = container.add(Script().with_needs_commit(true).with_animation(true));
  EXPECT_TRUE(container.needs_commit());
  EXPECT_TRUE(container.needs_animation_frame());
  // a and b are each asked once, for a total of 2, and the walk ends at b's true.
  EXPECT_EQ(a->calls("needs_commit") + b->calls("needs_commit"), 2);
  EXPECT_EQ(c->calls("needs_commit"), 0);
  EXPECT_EQ(c->calls("needs_animation_frame"), 0);

  FakeWidget quiet;
  quiet.add(Script().with_needs_commit(false).with_animation(false));
  EXPECT_FALSE(quiet.needs_commit());
  EXPECT_FALSE(quiet.needs_animation_frame());
  // A childless widget has nothing to commit or animate.
  EXPECT_FALSE(BareWidget().needs_commit());
  EXPECT_FALSE(BareWidget().needs_animation_frame());
}

TEST(WidgetDefaults, RevealDescendantFindsTheTargetByIdentity) {
  FakeWidget root;
  FakeWidget* first = root.add(Script{});
  FakeWidget* second = root.add(Script{});
  FakeWidget* target = second->add(Script{});
  FakeWidget* after = root.add(Script{});
  // The walk goes depth-first in child order: first is asked and does not hold the target, then
  // second's inherited body finds the target among its children, so after is never asked.
  EXPECT_TRUE(root.reveal_descendant(*target));
  EXPECT_EQ(first->calls("reveal_descendant"), 1);
  EXPECT_EQ(after->calls("reveal_descendant"), 0);

  FakeWidget stranger;
  EXPECT_FALSE(root.reveal_descendant(stranger));
  EXPECT_FALSE(root.reveal_descendant(root));  // the widget itself is not its own descendant
  // A direct child is found the same way.
  EXPECT_TRUE(root.reveal_descendant(*second));
}

// --- wake-up deadlines ---

TEST(WidgetDefaults, NextWakeDeadlineIsTheEarliestAmongAllChildren) {
  struct Row {
    const char* name;
    std::vector<std::optional<Deadline>> children;
    std::optional<Deadline> expected;
  };
  // Deadlines compare by seconds first, then by nanoseconds: {5,100} beats both {5,900} and {6,0},
  // and {5,999'999'999} beats {6,0}.
  const std::vector<Row> rows = {
      {"no children", {}, std::nullopt},
      {"no child has one", {std::nullopt, std::nullopt}, std::nullopt},
      {"one", {std::nullopt, Deadline{7, 5}}, Deadline{7, 5}},
      {"nanoseconds decide within a second", {Deadline{5, 900}, Deadline{5, 100}, Deadline{6, 0}}, Deadline{5, 100}},
      {"seconds decide first", {Deadline{6, 0}, Deadline{5, 999'999'999}}, Deadline{5, 999'999'999}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    FakeWidget container;
    std::vector<FakeWidget*> children;
    for (const std::optional<Deadline>& deadline : row.children) {
      children.push_back(container.add(Script().with_deadline(deadline)));
    }
    EXPECT_EQ(container.next_wake_deadline(), row.expected);
    // Unlike the first-true walks, every child is asked exactly once, because any later child may
    // hold an earlier deadline.
    for (const FakeWidget* child : children) EXPECT_EQ(child->calls("next_wake_deadline"), 1);
  }
}

// --- what the inherited bodies do not pass on ---

TEST(WidgetDefaults, SyncAndHandleEventAreNotPassedToChildren) {
  FakeWidget container;
  FakeWidget* child = container.add(Script{});
  SyncContext sync_context;
  container.sync(sync_context);

  WidgetLayoutTree tree;
  const Event event = Event::pointer_button(PointerButton::Primary, PressState::Released, {5, 5});
  EventContext event_context{event, Modifiers{}, 1.0, tree};
  // Only the container receives the event; its inherited handle_event does not pass it to the
  // child.
  container.handle_event(event_context, 0);

  EXPECT_EQ(container.calls("sync"), 1);
  EXPECT_EQ(container.calls("handle_event"), 1);
  EXPECT_EQ(child->calls("sync"), 0);
  EXPECT_EQ(child->calls("handle_event"), 0);
  // The inherited handler leaves the context as it found it: the event is not handled and no focus
  // request is made.
  EXPECT_FALSE(event_context.handled);
  EXPECT_FALSE(event_context.focus_request.has_value());
}

// --- children, identity and constant answers ---

TEST(WidgetDefaults, ForEachChildVisitsTheChildrenInOrder) {
  FakeWidget container;
  std::vector<const Widget*> expected;
  for (int i = 0; i < 3; ++i) expected.push_back(container.add(Script{}));
  std::vector<const Widget*> visited;
  container.for_each_child([&visited](const Widget& child) { visited.push_back(&child); });
  EXPECT_EQ(visited, expected);
  // children() returns the same pointers, in the order they were added.
  EXPECT_EQ(container.children(), expected);
}

TEST(WidgetDefaults, ShortNameIsTheLastSegmentOfTheTypePath) {
  struct Row {
    const char* type_name;
    const char* short_name;
  };
  // short_name keeps what follows the last "::", and a name with no "::" is returned whole.
  const std::vector<Row> rows = {
      {"zuno::app::ZunoApp", "ZunoApp"},
      {"zuno::widgets::flex::Flex", "Flex"},
      {"zuno::widgets::player_host::PlayerHost", "PlayerHost"},
      {"zuno::widgets::controls::Switch", "Switch"},
      {"vesk_ui::widget::scrollable::Scrollable", "Scrollable"},
      {"vesk_ui::widget::text_input::TextInput", "TextInput"},
      {"Plain", "Plain"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.type_name);
    BareWidget widget(row.type_name);
    EXPECT_EQ(widget.type_name(), row.type_name);
    EXPECT_EQ(widget.short_name(), row.short_name);
  }
}

TEST(WidgetDefaults, ConstantAnswersOfAWidgetThatProvidesNothing) {
  BareWidget widget;
  widget.set_rect({0, 0, 10, 10});
  EXPECT_EQ(widget.display_mode_hook(), nullptr);
  EXPECT_EQ(widget.display_mode_hook_mut(), nullptr);
  EXPECT_EQ(widget.cursor_shape({5, 5}), CursorShape::None);
  // The enumerator's numeric value is checked as well, so it must stay 255.
  EXPECT_EQ(static_cast<int>(widget.cursor_shape({5, 5})), 255);
  EXPECT_FALSE(widget.is_overlay());
  EXPECT_FALSE(widget.wants_pointer_capture());
  EXPECT_FALSE(widget.is_focusable());
  EXPECT_FALSE(widget.is_focused());
  EXPECT_FALSE(widget.accessibility().has_value());
  EXPECT_FALSE(widget.widget_id().has_value());
  EXPECT_EQ(widget.as_any(), nullptr);
  EXPECT_FALSE(widget.take_structure_dirty());
  EXPECT_FALSE(widget.needs_idle_sync());
  EXPECT_FALSE(widget.update());
  EXPECT_FALSE(widget.take_pending_request().has_value());
  EXPECT_TRUE(widget.children().empty());
  EXPECT_TRUE(widget.control_action_bindings().empty());
  EXPECT_TRUE(widget.action_resources().empty());
  EXPECT_TRUE(widget.search_providers().empty());
  MeasureContext measure_context;
  // A widget that provides nothing measures as zero size, whatever space it is offered.
  EXPECT_EQ(widget.measure(300.0, zuno::layout::AvailableSpace::definite(300.0f), measure_context), (Size{0, 0}));
  zuno::layout::Style style;
  EXPECT_FALSE(widget.adjust_layout_style(style, BuildContext{Theme::dark()}));
  // With no children to ask, even a nonzero kind is answered with not_handled.
  EXPECT_EQ(widget.execute_operation(1, "zuno.operation", "{}"), OperationAnswer::not_handled());
}

}  // namespace
}  // namespace vesk_ui::widget
