// The window's frame loop without a window system: rebuilds, layout, sync, damage, pacing, input delivery,
// focus, pointer shapes, control invocations, and when the shared document is saved.

#include "platform/vesk_ui/window/window_frame.h"

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lib/base/errno_error.h"
#include "lib/base/log.h"
#include "lib/crdt/document.h"
#include "platform/vesk_actions/action_spec.h"
#include "platform/vesk_actions/replayable_action.h"
#include "platform/vesk_ui/store/mergeable_document.h"
#include "platform/vesk_ui/window/window_actions.h"

namespace vesk_ui::window {
namespace {

using widget::NodeId;
using widget::Widget;
using widget::WidgetLayoutTree;

// What the probes of one tree saw, shared by all of them and surviving rebuilds.
struct Journal {
  // Counted by probes that have no children when build_layout starts, before on_build adds any, so
  // a bare root counts and a parent does not.
  int builds = 0;
  // Incremented by every probe's sync, so one frame over a tree of three probes adds three.
  int syncs = 0;
  // Probes do not draw their children, so in these trees this counts the draws the driver asked of
  // the root.
  int draws = 0;
  // The document pointer each sync saw, to check that the driver passes on the hook given to
  // set_document.
  std::vector<widget::DocumentHook*> sync_documents;
  std::vector<std::string> events;  // "<name> move x,y" in logical pixels, "<name> key K", ...
  // The primary press each event carried, as a probe that records them saw it (physical pixels).
  std::vector<std::optional<Point>> primary_presses;
};

// A widget of a fixed size (or filling its parent) with scripted answers.
class Probe : public Widget {
 public:
  // Every probe of one tree holds the same Journal by reference, so the journal must outlive the
  // tree; Fixture declares it before the driver so the driver and its tree are destroyed first.
  Probe(std::string name, Journal& journal) : m_name(std::move(name)), m_journal(journal) {}

  // The child is owned here and the returned pointer lives as long as it does; clearing
  // owned_children, as on_build does, leaves earlier pointers dangling.
  Probe* add(std::unique_ptr<Probe> child) {
    m_children.push_back(std::move(child));
    return m_children.back().get();
  }
  Probe* add(std::string name) { return add(std::make_unique<Probe>(std::move(name), m_journal)); }

  // Scripted answers.
  std::optional<std::pair<double, double>> fixed_size;
  // Takes the probe out of the flex flow and pins it at its parent's top-left corner, over its
  // siblings.
  bool absolute_at_origin = false;
  bool wrap = false;
  // Read and cleared by take_structure_dirty; setting it makes the driver rebuild the tree on the
  // next frame.
  bool structure_dirty = false;
  // Turns into structure_dirty during the next sync and then clears itself, so the structure
  // changes only after sync has run in a frame.
  bool structure_dirty_on_sync = false;
  bool idle_sync = false;
  bool animation = false;
  // Asks for drawing; mark_drawn clears it, and needs_redraw reports it from any descendant.
  bool redraw = false;
  bool layout_dirty = false;
  // This probe's own wake time, merged with the inherited one by next_wake_deadline.
  std::optional<Deadline> deadline;
  CursorShape cursor = CursorShape::None;
  std::optional<std::string> tip;
  bool overlay = false;
  bool focusable = false;
  bool focused = false;
  // Makes a pointer button event inside this probe's rectangle ask the driver to focus it and mark
  // the event handled.
  bool request_focus_on_press = false;
  bool record_primary_presses = false;
  std::optional<std::string> id;
  widget::FocusGroup group = widget::FocusGroup::None;
  bool trap = false;
  std::vector<vesk_actions::ControlInvocation> invocations;
  // Runs at each build before the children are built, so it can replace them; FocusFixture uses it
  // to make fresh boxes each time.
  std::function<void(Probe&)> on_build;
  // Syncs this widget itself took.
  int synced = 0;

  std::string_view type_name() const override { return "test::Probe"; }
  // Children are built first and this node made over them; a fixed size never shrinks, and a probe
  // without one grows to fill free space, which is how the root fills the viewport.
  NodeId build_layout(WidgetLayoutTree& tree, const widget::BuildContext&) override {
    if (m_children.empty()) ++m_journal.builds;
    if (on_build) on_build(*this);
    std::vector<NodeId> nodes;
    // Each child gets a context made from the static dark theme rather than the one passed in.
    for (const auto& child : m_children) nodes.push_back(child->build_layout(tree, widget::BuildContext(zuno_theme())));
    zuno::layout::Style style;
    if (fixed_size.has_value()) {
      style.width = zuno::layout::Length::px(static_cast<float>(fixed_size->first));
      style.height = zuno::layout::Length::px(static_cast<float>(fixed_size->second));
      style.flex_shrink = 0.0f;
    } else {
      style.flex_grow = 1.0f;
    }
    if (wrap) style.flex_wrap = zuno::layout::FlexWrap::Wrap;
    if (absolute_at_origin) {
      style.position = zuno::layout::Position::Absolute;
      style.inset.left = zuno::layout::Length::px(0.0f);
      style.inset.top = zuno::layout::Length::px(0.0f);
    }
    // register_widget ties the layout node to this probe so the driver can find the widget from
    // the node.
    m_node = tree.new_node(style, nodes);
    tree.register_widget(m_node, *this);
    return m_node;
  }
  // Children are placed relative to this probe's origin; the child node list is read in the same
  // order build_layout made it.
  void apply_layout(const WidgetLayoutTree& tree, NodeId node, Point origin) override {
    const zuno::layout::Layout* layout = tree.layout(node);
    m_rect = WidgetLayoutTree::border_box(*layout, origin);
    const std::vector<NodeId>* nodes = tree.children(node);
    for (std::size_t i = 0; i < m_children.size(); ++i) m_children[i]->apply_layout(tree, (*nodes)[i], m_rect.origin());
    // Until the first layout is_layout_dirty reports true, so a new probe always asks for a
    // layout.
    m_laid_out = true;
  }
  Rect bounds() const override { return m_rect; }
  void draw(const widget::DrawContext&) const override { ++m_journal.draws; }

  // Syncs the whole subtree depth first; structure_dirty_on_sync is turned into structure_dirty
  // before the children sync.
  void sync(widget::SyncContext& context) override {
    ++m_journal.syncs;
    ++synced;
    m_journal.sync_documents.push_back(context.document);
    if (structure_dirty_on_sync) {
      structure_dirty = true;
      structure_dirty_on_sync = false;
    }
    for (auto& child : m_children) child->sync(context);
  }
  // std::exchange hands back the flag and clears it in one step, so each request yields one
  // rebuild.
  bool take_structure_dirty() override { return std::exchange(structure_dirty, false); }
  bool needs_idle_sync() const override { return idle_sync; }
  bool needs_animation_frame() const override { return animation || Widget::needs_animation_frame(); }
  // A redraw wanted anywhere below makes this probe answer true, which is how the root's damage
  // covers a child's need.
  bool needs_redraw() const override {
    if (redraw) return true;
    for (const auto& child : m_children) {
      if (child->needs_redraw()) return true;
    }
    return false;
  }
  // Clears only this probe's own flag, then whatever the base class clears.
  void mark_drawn() override {
    redraw = false;
    Widget::mark_drawn();
  }
  bool is_layout_dirty() const override { return layout_dirty || !m_laid_out; }
  // The earlier of the inherited deadline and this probe's own; with neither set the result is
  // empty.
  std::optional<Deadline> next_wake_deadline() const override {
    std::optional<Deadline> earliest = Widget::next_wake_deadline();
    if (deadline.has_value() && (!earliest.has_value() || *deadline < *earliest)) earliest = deadline;
    return earliest;
  }
  bool is_overlay() const override { return overlay; }
  // None outside the rectangle, and None inside when no shape was set, which leaves the choice to
  // an ancestor.
  CursorShape cursor_shape(Point point) const override { return m_rect.contains(point) ? cursor : CursorShape::None; }
  std::optional<std::string_view> tooltip() const override {
    if (!tip.has_value()) return std::nullopt;
    return std::string_view(*tip);
  }
  bool is_focusable() const override { return focusable; }
  bool is_focused() const override { return focused; }
  std::optional<std::string_view> widget_id() const override {
    if (!id.has_value()) return std::nullopt;
    return std::string_view(*id);
  }
  widget::FocusGroup focus_group() const override { return group; }
  bool traps_focus() const override { return trap; }
  // Records each focus change in the journal so tests can see blurs as well as focuses.
  void set_focus(bool value) override {
    focused = value;
    m_journal.events.push_back(m_name + (value ? " focus" : " blur"));
  }
  // Records each event that carries a pointer position, in logical pixels, then hands the event to
  // every child in order, whether or not one handled it.
  void handle_event(widget::EventContext& context, NodeId node) override {
    // Recorded before anything else, so the root sees the press of each event even when a child
    // takes it afterwards.
    if (record_primary_presses) m_journal.primary_presses.push_back(context.primary_press);
    if (const std::optional<Point> logical = context.logical_pointer()) {
      m_journal.events.push_back(m_name + " pointer " + std::to_string(static_cast<int>(logical->x)) + "," +
                                 std::to_string(static_cast<int>(logical->y)));
      // Only a button event inside the rectangle asks for focus; moves over the probe never do.
      if (request_focus_on_press && context.event.get<PointerButtonEvent>() != nullptr && m_rect.contains(*logical)) {
        context.focus_request = node;
        context.handled = true;
      }
    }
    const std::vector<NodeId>* nodes = context.tree.children(node);
    for (std::size_t i = 0; i < m_children.size(); ++i) m_children[i]->handle_event(context, (*nodes)[i]);
  }
  // Hands out queued invocations first in, first out, one per call, then falls back to the base
  // class.
  std::optional<vesk_actions::ControlInvocation> take_control_invocation() override {
    if (!invocations.empty()) {
      auto first = invocations.front();
      invocations.erase(invocations.begin());
      return first;
    }
    return Widget::take_control_invocation();
  }
  std::vector<const Widget*> children() const override {
    std::vector<const Widget*> list;
    for (const auto& child : m_children) list.push_back(child.get());
    return list;
  }
  std::vector<Widget*> children_mut() override {
    std::vector<Widget*> list;
    for (const auto& child : m_children) list.push_back(child.get());
    return list;
  }

  // Lets on_build drop and replace the children of a build.
  std::vector<std::unique_ptr<Probe>>& owned_children() { return m_children; }

 private:
  // One dark theme, made on first use and shared by all probes.
  static const Theme& zuno_theme() {
    static const Theme theme = Theme::dark();
    return theme;
  }

  std::string m_name;
  Journal& m_journal;
  std::vector<std::unique_ptr<Probe>> m_children;
  NodeId m_node = 0;
  Rect m_rect;
  bool m_laid_out = false;
};

// Drawing goes nowhere: the probes only count their draws.
class NullCanvas final : public Canvas {
 protected:
  // Keeps the transform so a get after a set returns it; everything else is dropped.
  Affine do_transform() const override { return m_transform; }
  void do_set_transform(const Affine& transform) override { m_transform = transform; }
  void do_fill(const Shape&, const Brush&, FillRule) override {}
  void do_stroke(const Shape&, const StrokeStyle&, const Brush&) override {}
  void do_push_clip_layer(const Shape&, float) override {}
  void do_pop_layer() override {}
  void do_draw_image(const Image&, const Rect&, float) override {}

 private:
  Affine m_transform;
};

class NullText final : public TextRenderer {
 public:
  // Every text measures as empty, so no layout here depends on text.
  Size measure(std::string_view, const TextStyle&) override { return {}; }
  void draw_style(Canvas&, std::string_view, Point, const TextStyle&) override {}
};

// Member order matters: the journal is declared before the driver, so the tree it references is
// destroyed first.
struct Fixture {
  NullCanvas canvas;
  NullText text;

  Journal journal;
  Probe* root = nullptr;
  std::unique_ptr<FrameDriver> driver;

  Fixture() {
    auto owned = std::make_unique<Probe>("root", journal);
    // The driver owns the root after the move; this pointer stays valid as long as the driver
    // does.
    root = owned.get();
    driver = std::make_unique<FrameDriver>(std::move(owned), Theme::dark(), nullptr);
    // At scale 1 physical and logical pixels agree, until a test sets another scale.
    driver->set_viewport({200.0, 100.0}, 1.0);
  }
};

// The first frame rebuilds, lays out, syncs with the document hook and damages the whole viewport;
// the next frame with nothing changed syncs again but neither rebuilds nor lays out and reports no
// damage.
TEST(FrameDriver, FirstFrameBuildsLaysOutSyncsAndDrawsEverything) {
  Fixture f;
  zuno::crdt::Document document;
  persist::MergeableDocument hook(document);
  f.driver->set_document(&hook);
  const FrameReport first = f.driver->run_frame();
  EXPECT_TRUE(first.rebuilt);
  EXPECT_TRUE(first.laid_out);
  EXPECT_EQ(f.root->bounds(), (Rect{0, 0, 200, 100})) << "the root fills the viewport";
  ASSERT_EQ(f.journal.sync_documents.size(), 1u);
  EXPECT_EQ(f.journal.sync_documents[0], &hook);
  EXPECT_EQ(first.damage, (std::vector<Rect>{{0, 0, 200, 100}}));

  const FrameReport quiet = f.driver->run_frame();
  EXPECT_FALSE(quiet.rebuilt);
  EXPECT_FALSE(quiet.laid_out);
  EXPECT_TRUE(quiet.damage.empty());
  // Sync runs on every frame, even one that changes nothing.
  EXPECT_EQ(f.journal.syncs, 2);
  EXPECT_EQ(f.driver->build_count(), 1u);
}

TEST(FrameDriver, DamageIsWhatTheTreeReportsInsideTheViewport) {
  Fixture f;
  Probe* child = f.root->add("child");
  child->fixed_size = {{50.0, 40.0}};
  f.driver->run_frame();
  child->redraw = true;
  // The child's redraw flag makes the root report its whole rectangle, 0..200 x 0..100, rather
  // than the child's 50 x 40.
  EXPECT_EQ(f.driver->run_frame().damage, (std::vector<Rect>{{0, 0, 200, 100}}))
      << "the root's inherited collect_damage reports its whole rectangle when a child needs drawing";

  // A resize lays out again and draws everything at the new size.
  f.driver->set_viewport({300.0, 120.0}, 1.0);
  // A new viewport size lays the tree out again without building it again.
  const FrameReport resized = f.driver->run_frame();
  EXPECT_TRUE(resized.laid_out);
  EXPECT_FALSE(resized.rebuilt);
  EXPECT_EQ(resized.damage, (std::vector<Rect>{{0, 0, 300, 120}}));
  EXPECT_EQ(f.root->bounds(), (Rect{0, 0, 300, 120}));
}

// At scale 2 the physical 60,40 is 30,20 in logical pixels; after the rebuild the driver sends the
// last pointer position into the new tree, so the root sees it once more without a new move.
TEST(FrameDriver, StructureChangeRebuildsAndReplaysThePointer) {
  Fixture f;
  f.driver->set_viewport({200.0, 100.0}, 2.0);
  f.driver->run_frame();
  f.driver->deliver(Event::pointer_move({60.0, 40.0}), {});
  f.journal.events.clear();

  f.root->structure_dirty = true;
  const FrameReport report = f.driver->run_frame();
  EXPECT_TRUE(report.rebuilt);
  EXPECT_EQ(f.driver->build_count(), 2u);
  EXPECT_EQ(f.journal.events, (std::vector<std::string>{"root pointer 30,20"}))
      << "the rebuilt tree sees the still pointer at its last place, in logical pixels";

  // Once the pointer leaves its position is forgotten, so a rebuild has nothing to replay.
  f.driver->deliver(PointerLeaveEvent{}, {});
  f.journal.events.clear();
  f.root->structure_dirty = true;
  f.driver->run_frame();
  EXPECT_TRUE(f.journal.events.empty()) << "after the pointer left there is nothing to replay";
}

// The root records six events: the move before the press (none yet), the press at 100,80, the move
// replayed after the rebuild, the secondary press and the primary release (both still carrying
// 100,80, not the release point), and the next move (the press is over). At scale 2, 100,80 is
// 50,40 logical, outside the 20 x 20 grip, so the grip never takes it.
TEST(FrameDriver, APressOutlivesRebuildsUntilItsReleaseUnlessAWidgetTookIt) {
  Fixture f;
  f.driver->set_viewport({200.0, 100.0}, 2.0);
  Probe* grip = f.root->add("grip");
  grip->fixed_size = {{20.0, 20.0}};
  grip->request_focus_on_press = true;
  f.root->record_primary_presses = true;
  f.driver->run_frame();
  const Point at{100.0, 80.0};
  const auto primary = [](PressState state, Point where) {
    return Event::pointer_button(PointerButton::Primary, state, where);
  };
  using Seen = std::vector<std::optional<Point>>;

  f.driver->deliver(Event::pointer_move(at), {});
  f.driver->deliver(primary(PressState::Pressed, at), {});
  f.root->structure_dirty = true;
  f.driver->run_frame();
  f.driver->deliver(Event::pointer_button(PointerButton::Secondary, PressState::Pressed, {10.0, 10.0}), {});
  f.driver->deliver(primary(PressState::Released, {120.0, 80.0}), {});
  f.driver->deliver(Event::pointer_move(at), {});
  EXPECT_EQ(f.journal.primary_presses, (Seen{std::nullopt, at, at, at, at, std::nullopt}))
      << "the press reaches the move replayed into the rebuilt tree, other buttons and the release; then it is over";

  // A press that a widget took (the grip at the top-left corner) is not offered to anyone else.
  f.journal.primary_presses.clear();
  // 10,10 physical is 5,5 logical, inside the grip, which takes this press; the root still records
  // it because it records before its children handle the event, but the release no longer carries
  // it.
  f.driver->deliver(primary(PressState::Pressed, {10.0, 10.0}), {});
  f.driver->deliver(primary(PressState::Released, {10.0, 10.0}), {});
  EXPECT_EQ(f.journal.primary_presses, (Seen{Point{10.0, 10.0}, std::nullopt}));
}

// When sync sets the structure dirty, the same frame rebuilds; the frame after is quiet again.
TEST(FrameDriver, StructureChangedBySyncIsShownInTheSameFrame) {
  Fixture f;
  f.driver->run_frame();
  f.root->structure_dirty_on_sync = true;
  const FrameReport report = f.driver->run_frame();
  EXPECT_TRUE(report.rebuilt);
  EXPECT_EQ(f.driver->build_count(), 2u);
  EXPECT_FALSE(f.driver->run_frame().rebuilt);
}

// A page built because sync changed the structure (a notice, a reply, a page opened by an action) is made of new
// widgets: they take their state (a picture the store already holds) before the frame draws them. When their own
// sync changes the structure again, the page built then is synced by a frame that is due at once.
TEST(FrameDriver, WidgetsBuiltAfterSyncAreSyncedBeforeTheyAreDrawn) {
  struct Case {
    const char* name;
    // Syncs in a row that change the structure.
    int rebuilding_syncs;
    bool synced_in_the_frame;
  };
  const Case cases[] = {
      {"the new page's sync changes nothing", 1, true},
      {"the new page's sync changes the structure again", 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    int builds = 0;
    int rebuilds = 0;
    bool armed = false;
    // Each build replaces the page with a fresh probe named by the build count. While armed, every
    // rebuild before the last one the case asks for makes the root dirty again on its next sync,
    // so one case rebuilds once after sync and the other twice.
    f.root->on_build = [&](Probe& root) {
      root.owned_children().clear();
      root.add("page " + std::to_string(++builds));
      if (armed && ++rebuilds < c.rebuilding_syncs) root.structure_dirty_on_sync = true;
    };
    f.driver->run_frame();
    // Painting clears the first frame's need to draw, so next_frame later reflects only what sync
    // left owed.
    f.driver->paint(f.canvas, f.text, Rect{0, 0, 200, 100});
    armed = true;
    f.root->structure_dirty_on_sync = true;
    f.driver->run_frame();
    // With two rebuilding syncs the frame builds three pages in all; the last one has not been
    // synced in that frame, and next_frame asks for a Refresh.
    EXPECT_EQ(builds, 1 + c.rebuilding_syncs);
    EXPECT_EQ(f.root->owned_children().at(0)->synced > 0, c.synced_in_the_frame);
    f.driver->paint(f.canvas, f.text, Rect{0, 0, 200, 100});
    if (c.synced_in_the_frame) {
      EXPECT_EQ(f.driver->next_frame(), NextFrame{}) << "nothing is owed";
      continue;
    }
    EXPECT_EQ(f.driver->next_frame().kind, NextFrame::Kind::Refresh) << "the new page waits for its sync";
    f.driver->run_frame();
    EXPECT_GT(f.root->owned_children().at(0)->synced, 0);
    f.driver->paint(f.canvas, f.text, Rect{0, 0, 200, 100});
    EXPECT_EQ(f.driver->next_frame(), NextFrame{});
  }
}

TEST(FrameDriver, NextFrameFollowsWhatTheTreeAsksFor) {
  struct Case {
    const char* name;
    std::function<void(Probe&, Probe&)> script;
    NextFrame expected;
  };
  // soon orders before later; the child's deadline must win over the root's even though the root
  // is asked first.
  const Deadline soon{100, 5};
  const Deadline later{200, 0};
  const Case cases[] = {
      {"idle", [](Probe&, Probe&) {}, {}},
      {"idle sync", [](Probe& root, Probe&) { root.idle_sync = true; }, {NextFrame::Kind::Refresh, std::nullopt}},
      {"animation below", [](Probe&, Probe& child) { child.animation = true; }, {NextFrame::Kind::Refresh, {}}},
      {"redraw still wanted", [](Probe&, Probe& child) { child.redraw = true; }, {NextFrame::Kind::Refresh, {}}},
      {"earliest deadline",
       [&](Probe& root, Probe& child) {
         root.deadline = later;
         child.deadline = soon;
       },
       {NextFrame::Kind::Deadline, soon}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    Probe* child = f.root->add("child");
    f.driver->run_frame();
    // Painting first clears the drawing owed after the first frame, so the script alone decides
    // next_frame.
    f.driver->paint(f.canvas, f.text, Rect{0, 0, 200, 100});
    c.script(*f.root, *child);
    EXPECT_EQ(f.driver->next_frame(), c.expected);
  }
}

TEST(FrameDriver, PaintDrawsThenMarksDrawn) {
  Fixture f;
  Probe* child = f.root->add("child");
  child->fixed_size = {{10.0, 10.0}};
  f.driver->run_frame();
  f.driver->paint(f.canvas, f.text, Rect{0, 0, 200, 100});
  // Probe::draw does not draw its children, so one draw means only the root was drawn.
  EXPECT_EQ(f.journal.draws, 1) << "the root draws; its children are its own business";
  child->redraw = true;
  f.driver->paint(f.canvas, f.text, Rect{0, 0, 200, 100});
  EXPECT_FALSE(child->redraw);
}

// A widget that fills its rectangle with its own colour and then draws its children; an opaque one paints all of
// its rectangle (a video picture) and ends the cover as it starts.
class Filler : public Widget {
 public:
  // The rectangle is fixed at construction; apply_layout leaves it alone, so positions here are
  // absolute.
  Filler(float shade, Rect rect, bool opaque) : m_shade(shade), m_rect(rect), m_opaque(opaque) {}
  Filler* add(std::unique_ptr<Filler> child) {
    m_children.push_back(std::move(child));
    return m_children.back().get();
  }
  std::string_view type_name() const override { return "test::Filler"; }
  NodeId build_layout(WidgetLayoutTree& tree, const widget::BuildContext& context) override {
    std::vector<NodeId> nodes;
    for (const auto& child : m_children) nodes.push_back(child->build_layout(tree, context));
    const NodeId node = tree.new_node(zuno::layout::Style{}, nodes);
    tree.register_widget(node, *this);
    return node;
  }
  // Keeps the rectangle it was made with.
  void apply_layout(const WidgetLayoutTree&, NodeId, Point) override {}
  Rect bounds() const override { return m_rect; }
  // Only an opaque filler claims an opaque area, and it is its whole rectangle.
  std::optional<Rect> opaque_area() const override { return m_opaque ? std::optional<Rect>(m_rect) : std::nullopt; }
  void draw(const widget::DrawContext& context) const override {
    // end_cover comes before the fill, so the opaque filler's own fill is the first the back end
    // receives when the cover applied.
    if (m_opaque) context.canvas.end_cover();
    context.canvas.fill(m_rect, Color::rgba(m_shade, m_shade, m_shade, 1.0f));
    for (const auto& child : m_children) child->draw_with_presence(context);
  }
  std::vector<const Widget*> children() const override {
    std::vector<const Widget*> list;
    for (const auto& child : m_children) list.push_back(child.get());
    return list;
  }

 private:
  float m_shade;
  Rect m_rect;
  bool m_opaque;
  std::vector<std::unique_ptr<Filler>> m_children;
};

// Records the shade of every fill that reaches the back end.
class FillRecorder final : public Canvas {
 public:
  std::vector<float> shades;

 protected:
  Affine do_transform() const override { return {}; }
  void do_set_transform(const Affine&) override {}
  // The brush is always a Color in these tests; its red channel equals the shade, which is what
  // the rows compare.
  void do_fill(const Shape&, const Brush& brush, FillRule) override { shades.push_back(std::get<Color>(brush).r); }
  void do_stroke(const Shape&, const StrokeStyle&, const Brush&) override {}
  void do_push_clip_layer(const Shape&, float) override {}
  void do_pop_layer() override {}
  void do_draw_image(const Image&, const Rect&, float) override {}
};

// Under a playing picture nothing is painted: the window's background and the fills of the widgets around and
// below it would only be painted over, every frame.
TEST(FrameDriver, NothingIsPaintedUnderAnOpaqueWidgetThatCoversTheDamage) {
  // page (0.1) holds a scroll area (0.2, its rectangle 0..200 x 20..100) holding the picture (0.5, 0..200 x 0..80,
  // partly scrolled under the top) and a caption drawn over it (0.7); the top bar (0.3) lies over the top. Widgets
  // the damage does not reach are not drawn at all.
  auto page = std::make_unique<Filler>(0.1f, Rect{0, 0, 200, 100}, false);
  // The area's rectangle starts at y 20, so of the picture at 0..80 only y 20..80 shows.
  Filler* area = page->add(std::make_unique<Filler>(0.2f, Rect{0, 20, 200, 100}, false));
  area->add(std::make_unique<Filler>(0.5f, Rect{0, 0, 200, 80}, true));
  area->add(std::make_unique<Filler>(0.7f, Rect{10, 70, 50, 90}, false));
  page->add(std::make_unique<Filler>(0.3f, Rect{0, 0, 200, 20}, false));
  FrameDriver driver(std::move(page), Theme::dark(), nullptr);
  driver.set_viewport({200.0, 100.0}, 1.0);
  driver.run_frame();
  NullText text;
  struct Row {
    const char* what;
    Rect damage;
    bool covered;
    std::vector<float> shades;
  };
  // Damage 0..200 x 20..80 lies wholly in the picture's visible part, so only the picture and the
  // caption drawn over it reach the back end, and the top bar outside the damage is not drawn. A
  // small part inside the picture leaves out even the caption at 10..50 x 70..90. Damage reaching
  // y 90 passes the picture's foot at 80, and 10..30 reaches above the area's top at 20, so in
  // both the cover is refused and every fill down to the page is drawn.
  const Row rows[] = {
      {"the picture's visible part", {0, 20, 200, 80}, true, {0.5f, 0.7f}},
      {"a part of it", {50, 30, 60, 40}, true, {0.5f}},
      {"reaching past it", {0, 20, 200, 90}, false, {0.1f, 0.2f, 0.5f, 0.7f}},
      {"where the scroll area cuts it off", {0, 10, 200, 30}, false, {0.1f, 0.2f, 0.5f, 0.3f}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // opaque_cover answers whether some opaque widget covers all of the given damage.
    EXPECT_EQ(driver.opaque_cover(row.damage).has_value(), row.covered);
    FillRecorder canvas;
    driver.paint(canvas, text, row.damage);
    EXPECT_EQ(canvas.shades, row.shades);
  }
}

TEST(FrameDriver, FocusFollowsRequestsAndPressesElsewhere) {
  Fixture f;
  Probe* field = f.root->add("field");
  field->fixed_size = {{100.0, 20.0}};
  field->request_focus_on_press = true;
  f.driver->run_frame();
  f.journal.events.clear();

  // 10,10 falls inside the field's 100 x 20 at the top-left, so the press focuses it.
  f.driver->deliver(Event::pointer_button(PointerButton::Primary, PressState::Pressed, {10.0, 10.0}), {});
  EXPECT_EQ(f.driver->focused(), field);
  EXPECT_TRUE(field->focused);

  // 150,50 is outside every focusable probe, so the press clears the focus and blurs the field.
  f.driver->deliver(Event::pointer_button(PointerButton::Primary, PressState::Pressed, {150.0, 50.0}), {});
  EXPECT_EQ(f.driver->focused(), nullptr);
  EXPECT_FALSE(field->focused);

  // A rebuilt tree whose widget keeps its focus flag is found again.
  field->focused = true;
  f.root->structure_dirty = true;
  f.driver->run_frame();
  EXPECT_EQ(f.driver->focused(), field);
}

// Two lines of focusable boxes (a wrapping row, 100 wide): 40 x 20 boxes "a" to "e", ids on all but "c".
struct FocusFixture : Fixture {
  FocusFixture() {
    root->on_build = [this](Probe& self) {
      // Every build makes fresh boxes, as an application's rebuild does.
      self.owned_children().clear();
      for (const std::string& name : order) {
        Probe* box = self.add(name);
        box->fixed_size = {{40.0, 20.0}};
        box->focusable = true;
        // Every box but c gets an id, so c can be found again only by its place in the tree.
        if (name != "c") box->id = name;
      }
    };
    // A 100-wide wrapping row holds two 40-wide boxes a line: a b / c d / e.
    root->fixed_size = {{100.0, 100.0}};
    root->wrap = true;
  }
  // Maps the focused widget back to a box name: its id, or c for the box without one; - for no
  // focus and ? for a widget that is not a direct child of the root.
  std::string focused_name() {
    const Widget* focused = driver->focused();
    if (focused == nullptr) return "-";
    for (Widget* child : root->children_mut()) {
      if (child == focused) return std::string(child->widget_id().value_or("c"));
    }
    return "?";
  }
  void key(NamedKey named, Modifiers modifiers = {}) { driver->deliver(Event::key(Key::named_key(named)), modifiers); }
  // Marks the structure dirty and runs a frame, so on_build makes fresh boxes and focus must be
  // found again.
  void rebuild() {
    root->structure_dirty = true;
    driver->run_frame();
  }
  std::vector<std::string> order = {"a", "b", "c", "d", "e"};
};

TEST(FrameDriver, TabOrderAndFocusKeptAcrossRebuildsByIdOrPath) {
  FocusFixture f;
  f.driver->run_frame();
  ASSERT_EQ(f.focused_name(), "-");
  struct Step {
    NamedKey key;
    bool shift;
    std::string focused;
  };
  // Reading order, wrapping around at both ends.
  for (const Step& step : std::vector<Step>{{NamedKey::Tab, false, "a"},
                                            {NamedKey::Tab, false, "b"},
                                            {NamedKey::Tab, false, "c"},
                                            {NamedKey::Tab, true, "b"},
                                            {NamedKey::Tab, true, "a"},
                                            {NamedKey::Tab, true, "e"},
                                            {NamedKey::Tab, false, "a"}}) {
    // The third flag of Modifiers is the one step.shift sets here, turning Tab into a move
    // backwards.
    f.key(step.key, step.shift ? Modifiers{false, false, true, false} : Modifiers{});
    EXPECT_EQ(f.focused_name(), step.focused);
  }
  // Moving the focus with keys makes it visible.
  EXPECT_TRUE(f.driver->focus_visible());

  // The rebuilt "d" is found by its id though it moved; "c", without an id, by its place.
  struct Rebuild {
    std::string focus;
    std::vector<std::string> order;
    std::string focused;
  };
  // d is found by its id though it moved to the front. c keeps its place, index 3 of the same
  // order, and is found there. When c moves to index 2, index 3 holds d, which has another id, so
  // nothing is focused. When b leaves the order no box has its id, so nothing is focused.
  for (const Rebuild& row : std::vector<Rebuild>{{"d", {"d", "a", "b", "c", "e"}, "d"},
                                                 {"c", {"d", "a", "b", "c", "e"}, "c"},
                                                 {"c", {"a", "b", "c", "d", "e"}, "-"},
                                                 {"b", {"a", "c", "d", "e"}, "-"}}) {
    SCOPED_TRACE(row.focus);
    f.rebuild();
    // Six Tabs reach any of the five boxes from wherever focus stands, since Tab wraps around.
    for (int i = 0; i < 6 && f.focused_name() != row.focus; ++i) f.key(NamedKey::Tab);
    ASSERT_EQ(f.focused_name(), row.focus);
    f.order = row.order;
    f.rebuild();
    EXPECT_EQ(f.focused_name(), row.focused);
    if (row.focused != "-") {
      // The widget found again also has its own focus flag set, not only the driver's record.
      EXPECT_TRUE(f.driver->focused()->is_focused());
    }
  }
}

TEST(FrameDriver, AnApplicationsFocusKeysReplaceTheUsualOnes) {
  FocusFixture f;
  f.driver->run_frame();
  // Only Insert moves the focus here; Tab goes to the tree.
  f.driver->set_focus_keys([](const Key& key, Modifiers) -> std::optional<focus::FocusMove> {
    if (key.is(NamedKey::Insert)) return focus::FocusMove::Next;
    return std::nullopt;
  });
  f.key(NamedKey::Tab);
  EXPECT_EQ(f.focused_name(), "-");
  f.key(NamedKey::Insert);
  EXPECT_EQ(f.focused_name(), "a");
  EXPECT_TRUE(f.driver->focus_visible());
  // An empty one brings the usual keys back.
  f.driver->set_focus_keys({});
  f.key(NamedKey::Tab);
  EXPECT_EQ(f.focused_name(), "b");
}

// In a grid group the arrows move by position: right from b wraps on to c, down from c reaches e,
// up from e goes back to c and then to a, and left from a has nowhere to go, so a stays.
TEST(FrameDriver, ArrowsMoveInsideAFocusGroupAndATrapKeepsTab) {
  FocusFixture f;
  f.root->group = widget::FocusGroup::Grid;
  f.driver->run_frame();
  f.key(NamedKey::Tab);
  ASSERT_EQ(f.focused_name(), "a");
  struct Step {
    NamedKey key;
    std::string focused;
  };
  // a b / c d / e: two boxes of 40 to a 100-wide line.
  for (const Step& step : std::vector<Step>{{NamedKey::ArrowRight, "b"},
                                            {NamedKey::ArrowRight, "c"},
                                            {NamedKey::ArrowDown, "e"},
                                            {NamedKey::ArrowUp, "c"},
                                            {NamedKey::ArrowUp, "a"},
                                            {NamedKey::ArrowLeft, "a"}}) {
    f.key(step.key);
    EXPECT_EQ(f.focused_name(), step.focused);
  }

  // A trap opening over the boxes takes the focus in and keeps Tab there; closing gives it back.
  Probe* dialog = nullptr;
  f.root->group = widget::FocusGroup::None;
  // Kept so the dialog can be removed later by restoring the plain builder.
  const auto builder = f.root->on_build;
  // The dialog is built after the boxes and pinned at the origin, so it lies over a and b and
  // traps the focus.
  f.root->on_build = [&](Probe& self) {
    builder(self);
    dialog = self.add("dialog");
    dialog->absolute_at_origin = true;
    dialog->fixed_size = {{100.0, 40.0}};
    dialog->trap = true;
    dialog->focusable = true;
    for (const std::string name : {"ok", "cancel"}) {
      Probe* button = dialog->add(name);
      button->fixed_size = {{30.0, 20.0}};
      button->focusable = true;
      button->id = name;
    }
  };
  // Without a group the arrows belong to the widgets, and probes ignore keys, so the focus stays
  // on a.
  f.key(NamedKey::ArrowRight);
  ASSERT_EQ(f.focused_name(), "a") << "no group: the arrows are the widgets'";
  // The rebuilt tree has a trap, and the focus moves to the first focusable widget inside it, ok.
  f.rebuild();
  ASSERT_NE(f.driver->focused(), nullptr);
  EXPECT_EQ(f.driver->focused()->widget_id(), "ok");
  f.key(NamedKey::Tab);
  ASSERT_NE(f.driver->focused(), nullptr);
  EXPECT_EQ(f.driver->focused()->widget_id(), "cancel");
  f.key(NamedKey::Tab);
  ASSERT_NE(f.driver->focused(), nullptr);
  EXPECT_EQ(f.driver->focused()->widget_id(), "ok") << "Tab wraps inside the trap";
  // With the dialog gone the focus goes back to the box it was taken from.
  f.root->on_build = builder;
  f.rebuild();
  EXPECT_EQ(f.focused_name(), "a") << "the focus went back where it was";
}

TEST(FrameDriver, PointerShapeComesFromTheDeepestWidgetThatAsks) {
  Fixture f;
  Probe* card = f.root->add("card");
  card->fixed_size = {{100.0, 100.0}};
  card->cursor = CursorShape::Pointer;
  Probe* field = card->add("field");
  field->fixed_size = {{50.0, 20.0}};
  field->cursor = CursorShape::Text;
  Probe* plain = card->add("plain");
  plain->fixed_size = {{50.0, 20.0}};
  // An overlay at the origin covers the field's left 30 x 30, so it wins there over the deeper
  // field.
  Probe* overlay = f.root->add("overlay");
  overlay->fixed_size = {{30.0, 30.0}};
  overlay->absolute_at_origin = true;
  overlay->overlay = true;
  overlay->cursor = CursorShape::Grab;
  f.driver->run_frame();

  struct Case {
    Point physical;
    CursorShape expected;
  };
  // The card is 0..100 wide and holds field at 0..50 and plain at 50..100 along its row.
  const Case cases[] = {
      {{40.0, 10.0}, CursorShape::Text},      // field (x 0..50), under no overlay
      {{60.0, 10.0}, CursorShape::Pointer},   // plain asks nothing: the card decides
      {{10.0, 10.0}, CursorShape::Grab},      // the overlay lies over the field
      {{150.0, 50.0}, CursorShape::Default},  // nothing asks
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.physical.x) + "," + std::to_string(c.physical.y));
    f.driver->deliver(Event::pointer_move(c.physical), {});
    EXPECT_EQ(f.driver->cursor_shape(), c.expected);
  }
  // After the pointer leaves, no widget is asked and the shape falls back to Default.
  f.driver->deliver(PointerLeaveEvent{}, {});
  EXPECT_EQ(f.driver->cursor_shape(), CursorShape::Default);
}

TEST(FrameDriver, TooltipComesFromTheDeepestWidgetThatHasOne) {
  Fixture f;
  // No pointer position has been delivered yet, so there is nothing to ask.
  EXPECT_FALSE(f.driver->tooltip_at_pointer().has_value()) << "no pointer yet";
  Probe* card = f.root->add("card");
  card->fixed_size = {{100.0, 100.0}};
  card->tip = "Open video";
  Probe* field = card->add("field");
  field->fixed_size = {{50.0, 20.0}};
  field->tip = "Search";
  Probe* plain = card->add("plain");
  plain->fixed_size = {{50.0, 20.0}};
  Probe* empty = card->add("empty");
  empty->fixed_size = {{50.0, 20.0}};
  empty->tip = "";
  Probe* overlay = f.root->add("overlay");
  overlay->fixed_size = {{30.0, 30.0}};
  overlay->absolute_at_origin = true;
  overlay->overlay = true;
  overlay->tip = "Menu";
  f.driver->run_frame();

  struct Case {
    Point physical;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {{40.0, 10.0}, "Search"},       // the field, under no overlay
      {{60.0, 10.0}, "Open video"},   // plain has none: the card's
      {{10.0, 10.0}, "Menu"},         // the overlay lies over the field
      {{150.0, 50.0}, std::nullopt},  // nothing has one
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.physical.x) + "," + std::to_string(c.physical.y));
    f.driver->deliver(Event::pointer_move(c.physical), {});
    const std::optional<widget::Tooltip> tip = f.driver->tooltip_at_pointer();
    EXPECT_EQ(tip.has_value() ? std::optional<std::string>(tip->text) : std::nullopt, c.expected);
  }
}

// With text 84 x 16 the box is 100 x 26. At 30,10 the box starts at the pointer's x and 26 below
// its y, at 36; at scale 2 the physical 60,20 is the same logical point; at x 150 the box would
// pass 200, so it ends at the window's edge; at y 55 below would pass 100, so the box ends 6 above
// the pointer, at 49.
TEST(FrameDriver, TooltipSitsAtThePointerInsideTheWindow) {
  Fixture f;  // 200 x 100
  Probe* row = f.root->add("row");
  row->fixed_size = {{200.0, 60.0}};
  row->tip = "Open video";
  Probe* next = f.root->add("next");
  next->fixed_size = {{200.0, 40.0}};
  f.driver->run_frame();
  struct Case {
    const char* what;
    Point physical;
    double scale;
    Rect expected;
  };
  const Size text{84.0, 16.0};  // the box is 100 x 26 with its padding
  const Case cases[] = {
      {"below the pointer's arrow", {30.0, 10.0}, 1.0, {30, 36, 130, 62}},
      {"in logical pixels", {60.0, 20.0}, 2.0, {30, 36, 130, 62}},
      {"pushed in from the right edge", {150.0, 10.0}, 1.0, {100, 36, 200, 62}},
      {"above the pointer without room below", {30.0, 55.0}, 1.0, {30, 23, 130, 49}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case sets its own scale and runs a frame, so layout and the pointer's logical position
    // follow it.
    f.driver->set_viewport({200.0, 100.0}, c.scale);
    f.driver->run_frame();
    f.driver->deliver(Event::pointer_move(c.physical), {});
    const std::optional<widget::Tooltip> tip = f.driver->tooltip_at_pointer();
    ASSERT_TRUE(tip.has_value());
    EXPECT_EQ(tip->text, "Open video");
    // tooltip_box works in logical pixels, so it is given the driver's logical viewport.
    EXPECT_EQ(window::tooltip_box(*tip, text, f.driver->viewport()), c.expected);
  }
}

// The box sits 6 below its anchor: bottom 40 gives top 46 and 46 + 26 = 72. At x 350 a 100-wide
// box would pass 400, so it ends at 400. Below 290 it would reach 322, past 300, so it goes above
// and ends 6 above the anchor's top 260, at 254.
TEST(TooltipBox, BelowItsAnchorInsideTheViewport) {
  struct Case {
    const char* what;
    Rect anchor;
    Rect expected;
  };
  const Size text{84.0, 16.0};  // the box is 100 x 26 with its padding
  const Size viewport{400.0, 300.0};
  const Case cases[] = {
      {"below the anchor", {10, 10, 60, 40}, {10, 46, 110, 72}},
      {"pushed in from the right edge", {350, 10, 400, 40}, {300, 46, 400, 72}},
      {"above when there is no room below", {10, 260, 60, 290}, {10, 228, 110, 254}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(window::tooltip_box(widget::Tooltip{c.anchor, "x"}, text, viewport), c.expected);
  }
}

// Builds an invocation of one resource and action whose payload is a key and its JSON text.
vesk_actions::ControlInvocation invocation(std::string resource, std::string action, std::string key,
                                           std::string json) {
  return vesk_actions::ControlInvocation{std::move(resource), std::move(action),
                                         vesk_actions::EncodedAction(std::move(key), std::move(json))};
}

// 70 queued invocations are carried out at most 64 per frame, in queue order; the remaining 6
// follow on the next frame.
TEST(FrameDriver, CarriesOutQueuedInvocationsBoundedPerFrame) {
  Fixture f;
  for (int i = 0; i < 70; ++i) f.root->invocations.push_back(invocation("r", std::to_string(i), "k", "{}"));
  std::vector<std::string> handled;
  f.driver->set_invocation_handler(
      [&](Widget&, vesk_actions::ControlInvocation made) { handled.push_back(made.action_id); });
  f.driver->run_frame();
  ASSERT_EQ(handled.size(), 64u);
  EXPECT_EQ(handled.front(), "0");
  EXPECT_EQ(handled.back(), "63");
  f.driver->run_frame();
  EXPECT_EQ(handled.size(), 70u);
}

// An action that writes its JSON text under "written" in the root map.
class WriteAction final : public vesk_actions::ReplayableAction {
 public:
  explicit WriteAction(std::string text) : m_text(std::move(text)) {}
  std::string debug_text() const override { return "Write"; }
  // Writes the JSON text as a string under the root map's written key; a refused put becomes a
  // refused action error carrying the document's message.
  vesk_actions::ActionResult<void> replay(zuno::crdt::Document& document) const override {
    auto put = document.put(zuno::crdt::ObjId::root(), "written", m_text);
    if (!put.has_value()) return tl::unexpected(vesk_actions::ActionError::refused(put.error().message()));
    return {};
  }
  bool replay_flag() const override { return false; }

 private:
  std::string m_text;
};

// A root that publishes one operation and one plain action, and records the operations it executes.
class OperationRoot final : public Probe {
 public:
  explicit OperationRoot(Journal& journal) : Probe("root", journal) {}
  std::vector<std::string> executed;
  // One app resource with a player holding three actions: play carries an operation of kind 3
  // under test.op, like is a plain action decoded as test.write, and gone is unavailable.
  std::vector<vesk_actions::Resource> action_resources() const override {
    return {vesk_actions::Resource("app", "app", "App")
                .with_child(vesk_actions::Resource("player", "player", "Player")
                                .with_action(vesk_actions::ActionSpec::fixed(
                                                 "play", "Play", vesk_actions::EncodedAction("test.op", "{}"))
                                                 .with_operation(3, "test.op"))
                                .with_action(vesk_actions::ActionSpec::fixed(
                                    "like", "Like", vesk_actions::EncodedAction("test.write", "\"x\"")))
                                .with_action(vesk_actions::ActionSpec::fixed(
                                                 "gone", "Gone", vesk_actions::EncodedAction("test.write", "\"x\""))
                                                 .unavailable("away", "Not here")))};
  }
  // Records kind, namespace and JSON of each call and always reports success.
  widget::OperationAnswer execute_operation(std::uint8_t kind, std::string_view ns, std::string_view json) override {
    executed.push_back(std::to_string(kind) + " " + std::string(ns) + " " + std::string(json));
    return widget::OperationAnswer::succeeded();
  }
};

// The unavailable gone is left out, and like comes before play though play is declared first.
TEST(WindowActions, AvailableBindingsListEveryAvailableActionOfTheTree) {
  Journal journal;
  OperationRoot root(journal);
  EXPECT_EQ(available_bindings(root.action_resources()),
            (widget::AvailableBindings{{"player", "like"}, {"player", "play"}}));
}

TEST(WindowActions, OperationsGoToTheRootAndActionsIntoTheDocument) {
  Journal journal;
  OperationRoot root(journal);
  vesk_actions::ActionRegistry registry;
  registry.register_decoder(
      "test.write",
      [](std::string_view json) -> vesk_actions::ActionResult<std::unique_ptr<vesk_actions::ReplayableAction>> {
        return std::make_unique<WriteAction>(std::string(json));
      });
  zuno::crdt::Document document;
  persist::MergeableDocument hook(document);

  // play is an operation, so it goes to the root with its kind 3 and the invocation's JSON, not
  // the spec's empty object.
  route_invocation(root, registry, &hook, "org.example.Test", invocation("player", "play", "test.op", "{\"at\":1}"));
  EXPECT_EQ(root.executed, (std::vector<std::string>{"3 test.op {\"at\":1}"}));

  // like is not an operation: its payload key finds the test.write decoder, and the decoded action
  // is replayed into the document through the hook.
  route_invocation(root, registry, &hook, "org.example.Test", invocation("player", "like", "test.write", "\"liked\""));
  auto written = document.get(zuno::crdt::ObjId::root(), "written");
  ASSERT_TRUE(written.has_value() && written->has_value());
  EXPECT_EQ(std::get<std::string>(*(*written)->scalar()), "\"liked\"");
  EXPECT_FALSE(document.has_pending()) << "the executor commits the change";
}

// Each invocation is refused before it takes effect: no operation runs, the document gains no
// heads, and exactly one failure line is logged.
TEST(WindowActions, RefusalsAreLoggedAndChangeNothing) {
  struct Case {
    const char* name;
    vesk_actions::ControlInvocation made;
  };
  // The same like that succeeds from inside the window is refused once it comes from outside and
  // is marked privileged.
  vesk_actions::ControlInvocation outside = invocation("player", "like", "test.write", "\"x\"");
  outside.origin = vesk_actions::InvocationOrigin::External;
  outside.privileged = true;
  const Case cases[] = {
      {"privileged action from outside the window", outside},
      {"operation payload under another key", invocation("player", "play", "test.write", "{}")},
      {"unknown payload key", invocation("nowhere", "none", "test.unknown", "{}")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Journal journal;
    OperationRoot root(journal);
    vesk_actions::ActionRegistry registry;
    registry.register_decoder(
        "test.write",
        [](std::string_view json) -> vesk_actions::ActionResult<std::unique_ptr<vesk_actions::ReplayableAction>> {
          return std::make_unique<WriteAction>(std::string(json));
        });
    zuno::crdt::Document document;
    persist::MergeableDocument hook(document);
    // Collects log lines for the duration of the case so the failure line can be counted.
    zuno::log::Capture capture;
    route_invocation(root, registry, &hook, "org.example.Test", c.made);
    EXPECT_TRUE(root.executed.empty());
    EXPECT_TRUE(document.heads().empty());
    EXPECT_EQ(capture.find("vesk_ui::window", "control invocation failed").size(), 1u);
  }
}

// A change with nothing pending schedules a save SAVE_DELAY later, and later changes keep that
// time. After a save at 250ms, a change at 260ms waits until 250ms plus MIN_SAVE_INTERVAL; by 2s,
// after the save at 750ms, the plain delay applies again. After a failed save the next change
// waits RETRY_DELAY, and a note with nothing unsaved cancels the pending save.
TEST(SavePolicy, CoalescesChangesAndSpacesSaves) {
  using namespace std::chrono_literals;
  // A default time_point is the clock's epoch, a fixed start for the offsets below.
  const SavePolicy::Clock::time_point t0{};
  SavePolicy policy;
  EXPECT_EQ(policy.note(false, t0), std::nullopt);
  EXPECT_EQ(policy.note(true, t0), t0 + SavePolicy::SAVE_DELAY);
  EXPECT_EQ(policy.note(true, t0 + 100ms), t0 + SavePolicy::SAVE_DELAY) << "later changes join the pending save";

  policy.saved(true, t0 + 250ms);
  EXPECT_EQ(policy.note(true, t0 + 260ms), t0 + 250ms + SavePolicy::MIN_SAVE_INTERVAL)
      << "the next save waits for the minimum interval";
  policy.saved(true, t0 + 750ms);
  EXPECT_EQ(policy.note(true, t0 + 2s), t0 + 2s + SavePolicy::SAVE_DELAY);

  policy.saved(false, t0 + 3s);
  EXPECT_EQ(policy.note(true, t0 + 3s), t0 + 3s + SavePolicy::RETRY_DELAY) << "a failed save is retried later";
  EXPECT_EQ(policy.note(false, t0 + 4s), std::nullopt) << "nothing left unsaved cancels the save";
}

// Each run of failed saves is reported once: it begins with a failure after a save that succeeded, keeps its
// number while the retries fail, and the reason is the system's, in words.
TEST(SaveTroubleReport, NumbersTheRunsOfFailedSaves) {
  struct Row {
    std::string name;
    zuno::Result<void> outcome;
    bool began;
    std::optional<std::uint64_t> run;  // none: no trouble
    std::string reason;
  };
  // Each failure's reason is the system error in words; a failure without a system error number
  // falls back to UNKNOWN_REASON. A success clears the trouble, so the next failure begins run 2.
  const Row rows[] = {
      {"a save that succeeded", {}, false, std::nullopt, ""},
      {"the first failure begins run 1", zuno::fail(zuno::errno_error(EROFS, "open")), true, 1,
       "read-only file system"},
      {"a failed retry stays in run 1", zuno::fail(zuno::errno_error(ENOSPC, "write")), false, 1,
       "no space left on device"},
      {"a save that succeeded ends the run", {}, false, std::nullopt, ""},
      {"a failure without a system reason begins run 2", zuno::fail("Could not lock", zuno::ErrorKind::Io), true, 2,
       std::string(SaveTroubleReport::UNKNOWN_REASON)},
  };
  SaveTroubleReport report;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // saved returns true only for the failure that begins a run; retries within it and successes
    // return false.
    EXPECT_EQ(report.saved(row.outcome, "/data/vesk/app"), row.began);
    ASSERT_EQ(report.trouble().has_value(), row.run.has_value());
    if (!row.run.has_value()) continue;
    EXPECT_EQ(report.trouble()->run, *row.run);
    EXPECT_EQ(report.trouble()->folder, "/data/vesk/app");
    EXPECT_EQ(report.trouble()->reason, row.reason);
  }
}

}  // namespace
}  // namespace vesk_ui::window
