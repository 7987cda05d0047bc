// The child half of the launcher tests: with VESK_LAUNCH_TEST_LOG set, runs the real launcher on a small test
// tree and logs what the tree sees to that file; otherwise skips. The parents (launch_xvfb_test.cpp,
// accessibility_atspi_test.cpp) start this binary again with the filter that selects this test.

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "lib/crdt/document.h"
#include "platform/vesk_ui/store/mergeable_document.h"
#include "platform/vesk_ui/store/persist.h"
#include "platform/vesk_ui/widget/local_state.h"
#include "platform/vesk_ui/widget/widget.h"
#include "platform/vesk_ui/window/launch.h"
#include "tests/platform/vesk_ui/launch_test_support.h"

namespace vesk_ui::launch_testing {
namespace {

using widget::NodeId;
using widget::Widget;
using widget::WidgetLayoutTree;

// Appends lines to the file named by the parent's log variable. The test and every widget share
// one instance by const reference, so it must outlive the Root that the launcher's factories
// build.
class EventLog {
 public:
  explicit EventLog(const std::string& path) : m_out(path, std::ios::app) {}
  // Flushing after each line lets the parent, which rereads the file while it waits, see each
  // event as soon as it is logged rather than when the buffer fills or the child exits.
  void line(const std::string& text) const {
    m_out << text << '\n';
    m_out.flush();
  }

 private:
  // mutable so that line() can be const and can be called from the const draw methods through the
  // widgets' const references.
  mutable std::ofstream m_out;
};

// A leaf of a fixed size that draws a rounded block and text.
class Block : public Widget {
 public:
  Block(const EventLog& log, std::string name, AccessRole role, double width, double height)
      : m_log(log), m_name(std::move(name)), m_role(role), m_width(width), m_height(height) {}

  std::string_view type_name() const override { return "test::launch::Block"; }
  NodeId build_layout(WidgetLayoutTree& tree, const widget::BuildContext&) override {
    zuno::layout::Style style;
    style.width = zuno::layout::Length::px(static_cast<float>(m_width));
    style.height = zuno::layout::Length::px(static_cast<float>(m_height));
    // A shrink factor of zero keeps every block at its stated size when the column's content is
    // taller than the window, so the tall filler overflows instead of squeezing the other blocks.
    style.flex_shrink = 0.0f;
    const NodeId node = tree.new_node(style);
    tree.register_widget(node, *this);
    return node;
  }
  void apply_layout(const WidgetLayoutTree& tree, NodeId node, Point origin) override {
    const zuno::layout::Layout* layout = tree.layout(node);
    // The computed layout is offset by the parent's origin, which gives the window-space rectangle
    // used for hit tests, bounds and the accessibility node; the button lands at (40, 40)–(240,
    // 100).
    m_rect = WidgetLayoutTree::border_box(*layout, origin);
  }
  Rect bounds() const override { return m_rect; }
  bool needs_redraw() const override { return m_redraw; }
  void mark_drawn() override { m_redraw = false; }
  bool is_layout_dirty() const override { return false; }
  std::optional<AccessNode> accessibility() const override {
    // A checked state is added only when m_checked is set, so only Switch and ToggleButton report
    // one (true).
    AccessNode node = AccessNode{}.with_role(m_role).with_name(m_name).with_bounds(m_rect).with_focused(m_focused);
    if (m_checked.has_value()) node = std::move(node).with_checked(*m_checked);
    return node;
  }
  bool is_focusable() const override { return m_focusable; }
  bool is_focused() const override { return m_focused; }
  void set_focus(bool focused) override {
    // Returning on an unchanged state keeps a repeated focus call from logging a second focused or
    // blurred line and from forcing a redraw.
    if (focused == m_focused) return;
    m_focused = focused;
    m_redraw = true;
    m_log.line(m_name + (focused ? " focused" : " blurred"));
  }

 protected:
  const EventLog& m_log;
  std::string m_name;
  AccessRole m_role;
  double m_width;
  double m_height;
  Rect m_rect;
  // Starts true so that the first frame draws every block.
  bool m_redraw = true;
  bool m_focusable = false;
  bool m_focused = false;
  std::optional<bool> m_checked;
};

// Blue until pressed, green afterwards; every press is counted in the shared document.
class Button final : public Block {
 public:
  explicit Button(const EventLog& log) : Block(log, "Press me", AccessRole::Button, 200, 60) {}

  void draw(const widget::DrawContext& context) const override {
    // Green once clicked; the parent tests compare a screen pixel inside the button against this
    // green.
    const Color fill = m_clicks > 0 ? Color::from_rgba8(30, 170, 60) : Color::from_rgba8(40, 90, 220);
    context.canvas.fill(RoundedRect{m_rect, 10.0}, fill);
    context.text.draw_text(context.canvas, "Press me", {m_rect.x0 + 16, m_rect.y0 + 18}, 18.0, WHITE);
    // The parents wait for "draw button blue" before clicking and for "draw button green"
    // afterwards.
    m_log.line(std::string("draw button ") + (m_clicks > 0 ? "green" : "blue"));
  }
  CursorShape cursor_shape(Point point) const override {
    return m_rect.contains(point) ? CursorShape::Pointer : CursorShape::None;
  }
  void handle_event(widget::EventContext& context, NodeId) override {
    const auto* button = context.event.get<PointerButtonEvent>();
    // Only primary presses count; releases, other buttons and non-pointer events pass through
    // unhandled.
    if (button == nullptr || button->state != PressState::Pressed || button->button != PointerButton::Primary) return;
    // The event position is converted to logical coordinates before the hit test: at scale 1.5,
    // device pixel (150, 105) becomes (100, 70), as the scale test expects.
    const Point point = context.logical(button->position);
    if (!m_rect.contains(point)) return;
    ++m_clicks;
    m_redraw = true;
    context.handled = true;
    m_log.line("press " + std::to_string(static_cast<int>(point.x)) + "," + std::to_string(static_cast<int>(point.y)) +
               " scale " + std::to_string(context.scale_factor));
    // Without a mergeable document the press is still counted but not stored; otherwise the count
    // is written under the root key "clicks" and committed, which gives the launcher a change to
    // save.
    if (zuno::crdt::Document* document = persist::MergeableDocument::document_of(context.document)) {
      (void)document->put(zuno::crdt::ObjId::root(), "clicks", std::int64_t{m_clicks});
      document->commit("test click");
    }
  }
  bool perform_action(AccessAction action) override {
    m_log.line("perform " + std::to_string(static_cast<int>(action)));
    // Only the default action reports success, and it is logged but does not count as a press.
    return action == AccessAction::Default;
  }
  int clicks() const { return m_clicks; }

 private:
  int m_clicks = 0;
};

// A field that takes the keyboard from the start and shows what was typed.
class Field final : public Block {
 public:
  explicit Field(const EventLog& log) : Block(log, "Search field", AccessRole::TextInput, 360, 44) {
    // Focusable and focused from construction, so typed keys reach the field before any click.
    m_focusable = true;
    m_focused = true;
  }
  void draw(const widget::DrawContext& context) const override {
    context.canvas.fill(RoundedRect{m_rect, 8.0}, Color::from_rgba8(245, 245, 245));
    context.text.draw_text(context.canvas, "Typed: " + m_text, {m_rect.x0 + 12, m_rect.y0 + 12}, 16.0, BLACK);
    m_log.line("draw field " + m_text);
  }
  CursorShape cursor_shape(Point point) const override {
    return m_rect.contains(point) ? CursorShape::Text : CursorShape::None;
  }
  std::optional<Rect> ime_cursor_rect() const override {
    if (!m_focused) return std::nullopt;
    // A bar two units wide, 12 in from the left edge and inset 8 from the top and bottom; none
    // while unfocused.
    return Rect{m_rect.x0 + 12, m_rect.y0 + 8, m_rect.x0 + 14, m_rect.y1 - 8};
  }
  void handle_event(widget::EventContext& context, NodeId node) override {
    // Every pointer-button event returns here, so it is never read as a key. A press inside only
    // requests the focus; a press elsewhere leaves clearing it to the launcher.
    if (const auto* button = context.event.get<PointerButtonEvent>()) {
      if (button->state == PressState::Pressed && m_rect.contains(context.logical(button->position))) {
        context.focus_request = node;
      }
      return;
    }
    const auto* key = context.event.get<KeyEvent>();
    // Key releases, and keys that arrive while unfocused, are ignored.
    if (key == nullptr || key->state != PressState::Pressed || !m_focused) return;
    // Ctrl is tested before the character case, so Ctrl+k is logged as a chord and never appended
    // to the text; "ab", Return, Ctrl+k, Escape logs typed a, typed b, key Enter, chord Ctrl+k,
    // key Escape.
    if (context.modifiers.ctrl) {
      m_log.line("chord Ctrl+" + key->key.text);
    } else if (key->key.named == NamedKey::Character) {
      // Only character keys extend m_text, so named keys leave the drawn text at "ab".
      m_text += key->key.text;
      m_log.line("typed " + key->key.text);
    } else {
      m_log.line("key " + std::string(key_value_name(key->key.named)));
    }
    m_redraw = true;
    context.handled = true;
  }

 private:
  std::string m_text;
};

class Switch final : public Block {
 public:
  // Its only behaviour is the checked state and the fill; it handles no events.
  explicit Switch(const EventLog& log) : Block(log, "Dark mode", AccessRole::Switch, 60, 30) { m_checked = true; }
  void draw(const widget::DrawContext& context) const override {
    context.canvas.fill(RoundedRect{m_rect, 15.0}, Color::from_rgba8(200, 120, 30));
  }
};

// A button that stays on, as a like button does while the video is liked.
class ToggleButton final : public Block {
 public:
  explicit ToggleButton(const EventLog& log) : Block(log, "Like, 48K", AccessRole::Button, 120, 40) {
    m_checked = true;
  }
  void draw(const widget::DrawContext& context) const override {
    context.canvas.fill(RoundedRect{m_rect, 10.0}, Color::from_rgba8(232, 51, 74));
  }
};

// A label of any size, drawn as a plain block.
class Label final : public Block {
 public:
  Label(const EventLog& log, std::string name, double height)
      : Block(log, std::move(name), AccessRole::Label, 200, height) {}
  void draw(const widget::DrawContext& context) const override {
    context.canvas.fill(m_rect, Color::from_rgba8(60, 60, 70));
  }
};

// A padded column of the leaves; the window's accessible name and status line come from here. The last label
// lies below the window's lower edge.
class Root final : public Widget {
 public:
  // The order of the add calls fixes the order of the layout nodes, and later loops match node i
  // to m_children[i]. m_button is kept only to read the click count for the status.
  Root(const EventLog& log, std::string factory) : m_log(log) {
    m_button = add(std::make_unique<Button>(log));
    add(std::make_unique<Field>(log));
    add(std::make_unique<Switch>(log));
    add(std::make_unique<ToggleButton>(log));
    // With a padding of 40 and gaps of 20, the filler starts at y = 294 and ends at 2294, so the
    // last label at 2314–2334 lies below a 300- or 400-high window.
    add(std::make_unique<Label>(log, "Tall filler", 2000.0));
    add(std::make_unique<Label>(log, "Below the window", 20.0));
    log.line("built by " + factory);
  }

  std::string_view type_name() const override { return "test::launch::Root"; }
  NodeId build_layout(WidgetLayoutTree& tree, const widget::BuildContext& context) override {
    std::vector<NodeId> nodes;
    // Children are built first so that their node ids can be passed, in order, as this node's
    // child list.
    for (auto& child : m_children) nodes.push_back(child->build_layout(tree, context));
    zuno::layout::Style style;
    style.flex_direction = zuno::layout::FlexDirection::Column;
    style.flex_grow = 1.0f;
    style.padding = {zuno::layout::Length::px(40), zuno::layout::Length::px(40), zuno::layout::Length::px(40),
                     zuno::layout::Length::px(40)};
    style.row_gap = zuno::layout::Length::px(20);
    const NodeId node = tree.new_node(style, nodes);
    tree.register_widget(node, *this);
    return node;
  }
  void apply_layout(const WidgetLayoutTree& tree, NodeId node, Point origin) override {
    const zuno::layout::Layout* layout = tree.layout(node);
    m_rect = WidgetLayoutTree::border_box(*layout, origin);
    // The tree returns the child ids in the order in which they were given to new_node, which
    // keeps index i matched to m_children[i].
    const std::vector<NodeId>& nodes = *tree.children(node);
    for (std::size_t i = 0; i < m_children.size(); ++i) m_children[i]->apply_layout(tree, nodes[i], m_rect.origin());
    // The size is truncated to whole units; the parents expect 600x400 from --window-size and
    // 500x300 from the size hook.
    m_log.line("layout " + std::to_string(static_cast<int>(m_rect.width())) + "x" +
               std::to_string(static_cast<int>(m_rect.height())));
  }
  Rect bounds() const override { return m_rect; }
  void draw(const widget::DrawContext& context) const override {
    // A generation that differs from the one last drawn means an unseen publication. The line is
    // logged once for each such change, and m_drawn_generation is mutable so this const method can
    // record it.
    if (m_cell->generation() != m_drawn_generation) {
      m_drawn_generation = m_cell->generation();
      m_log.line("draw woken text " + m_cell->copy_text());
    }
    for (const auto& child : m_children) child->draw_with_presence(context);
  }
  // Ctrl+W: another thread publishes into a shared cell a little later, which must wake the idle window.
  // Ctrl+D: a wake deadline a little later, at which the idle window must run a frame.
  void handle_event(widget::EventContext& context, NodeId node) override {
    // Root inspects the key before forwarding it and never marks it handled, so a focused Field
    // also logs these as chords.
    if (const auto* key = context.event.get<KeyEvent>();
        key != nullptr && key->state == PressState::Pressed && context.modifiers.ctrl) {
      if (key->key.is_character("w")) {
        // The lambda holds its own shared_ptr to the cell, so the cell outlives Root if Root goes
        // first. Detaching lets the handler return at once.
        std::thread([cell = m_cell] {
          std::this_thread::sleep_for(std::chrono::milliseconds(300));
          cell->publish("from another thread");
        }).detach();
      } else if (key->key.is_character("d")) {
        // A second Ctrl+D replaces the pending deadline.
        m_deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
      }
    }
    const std::vector<NodeId>& nodes = *context.tree.children(node);
    // Every event goes to every child regardless of handled; each child does its own hit test.
    for (std::size_t i = 0; i < m_children.size(); ++i) m_children[i]->handle_event(context, nodes[i]);
  }
  void sync(widget::SyncContext& context) override {
    if (!m_synced) {
      m_log.line(std::string("first sync ") + (context.document != nullptr ? "with" : "without") + " document");
    }
    m_synced = true;
    // The deadline fires once: resetting it stops later frames from logging it again and clears
    // next_wake_deadline, so the window can go idle.
    if (m_deadline.has_value() && std::chrono::steady_clock::now() >= *m_deadline) {
      m_deadline.reset();
      m_log.line("deadline frame");
    }
  }
  // Gives the launcher the pending deadline to wake at; with none, the window has nothing to wake
  // for.
  std::optional<Deadline> next_wake_deadline() const override {
    if (!m_deadline.has_value()) return std::nullopt;
    return Deadline::from_time_point(*m_deadline);
  }
  bool needs_redraw() const override {
    // True after an undrawn publication or while any child still awaits a redraw, which is what
    // lets a publication from the worker thread ask for a frame.
    if (m_cell->generation() != m_drawn_generation) return true;
    for (const auto& child : m_children) {
      if (child->needs_redraw()) return true;
    }
    return false;
  }
  std::optional<AccessNode> accessibility() const override {
    return AccessNode{}
        .with_role(AccessRole::Window)
        .with_name(WINDOW_TITLE)
        .with_description("A small tree for the launcher tests")
        .with_status(m_button->clicks() > 0 ? "Clicked " + std::to_string(m_button->clicks()) + " times" : "Ready");
  }
  std::vector<const Widget*> children() const override {
    std::vector<const Widget*> list;
    // Raw pointers in m_children order; ownership stays with m_children.
    for (const auto& child : m_children) list.push_back(child.get());
    return list;
  }
  std::vector<Widget*> children_mut() override {
    std::vector<Widget*> list;
    for (const auto& child : m_children) list.push_back(child.get());
    return list;
  }

 private:
  template <typename T>
  T* add(std::unique_ptr<T> child) {
    // The pointer is taken before ownership moves and stays valid, because the object lives on the
    // heap even when the vector reallocates.
    T* raw = child.get();
    m_children.push_back(std::move(child));
    return raw;
  }

  const EventLog& m_log;
  std::vector<std::unique_ptr<Widget>> m_children;
  Button* m_button = nullptr;
  Rect m_rect;
  bool m_synced = false;
  // Each Root has its own cell, which the Ctrl+W worker threads share.
  std::shared_ptr<local_state::LocalStateInner> m_cell = std::make_shared<local_state::LocalStateInner>();
  mutable std::uint64_t m_drawn_generation = 0;
  std::optional<std::chrono::steady_clock::time_point> m_deadline;
};

TEST(LaunchChild, RunsTheLauncherOnATestTree) {
  const char* log_path = std::getenv(CHILD_LOG_VARIABLE);
  // The parents set the variable; in a plain test run, this test skips.
  if (log_path == nullptr) GTEST_SKIP() << "runs only as the child of the launcher tests";
  const EventLog log(log_path);

  launch::LaunchSpec spec;
  spec.app_id = APP_ID;
  // The parents pass "--route home" and expect the argument factory, but with only "--window-size
  // 600x400" they expect the live factory.
  spec.bool_switches = {"--preview"};
  spec.value_switches = {"--route"};
  spec.make_app = [&] { return std::make_unique<Root>(log, "live factory"); };
  spec.make_app_from_args = [&](const launch::LaunchArgs&) {
    return std::make_unique<Root>(log, "factory with arguments");
  };
  spec.register_actions = [&](app::App&) { log.line("actions registered"); };
  // The 500x300 logical size applies unless --window-size is given.
  spec.initial_window_size = [](const launch::LaunchArgs&) { return launch::WindowSize{500, 300}; };
  // Under the parents' XDG_DATA_HOME, they expect the document at data/vesk/<app id>/library.doc
  // with mode 0600.
  spec.persist_open = &persist::open;

  std::vector<std::string> args = {"launch-child"};
  // Splits on single spaces with no quoting; "--route home" gives "--route" then "home". Two
  // spaces in a row give an empty argument, but a trailing space ends the loop with none added.
  if (const char* extra = std::getenv("VESK_LAUNCH_TEST_ARGS")) {
    std::string text = extra;
    std::size_t start = 0;
    while (start < text.size()) {
      const std::size_t end = text.find(' ', start);
      args.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
      if (end == std::string::npos) break;
      start = end + 1;
    }
  }
  // Blocks until the window closes; the parents send WM_DELETE_WINDOW and expect exit status 0 and
  // "run: ok".
  const auto result = launch::run(spec, args);
  log.line(result.has_value() ? "run: ok" : "run: error " + result.error().message);
  EXPECT_TRUE(result.has_value());
}

}  // namespace
}  // namespace vesk_ui::launch_testing
