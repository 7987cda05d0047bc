/*
 * Test doubles for widget code. Script carries optional answers that FakeWidget checks on each
 * overridden query; FakeWidget also owns a tree of FakeWidget children, which it lays out with
 * default styles and lists for traversal. BareWidget inherits every answer it is allowed to
 * inherit. RecordingCanvas turns draw calls into text lines and keeps clip shapes and image
 * destinations aside. NullTextRenderer sizes text from its byte length and draws nothing. The
 * PrintTo overloads make gtest print Point and Rect values readably when an assertion fails.
 */
#pragma once
// A scriptable widget for the tests of the inherited widget bodies. Every operation it overrides counts the
// call, then answers what the script says or, when the script is silent, what the inherited body answers.
// Children are FakeWidgets too, so one type serves as leaf and container.

#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "platform/vesk_ui/widget/widget.h"

namespace vesk_ui {

// Readable values in test failures.
inline void PrintTo(const Point& p, std::ostream* out) { *out << "(" << p.x << ", " << p.y << ")"; }
// Prints the corners in x0, y0, x1, y1 order, the same order as the Rect{...} literals the tests
// compare against.
inline void PrintTo(const Rect& r, std::ostream* out) {
  *out << "Rect(" << r.x0 << ", " << r.y0 << ", " << r.x1 << ", " << r.y1 << ")";
}

}  // namespace vesk_ui

namespace vesk_ui::widget::testing {

// An unset optional means the FakeWidget falls back to the inherited Widget body. perform_result
// and namespaces are not optional, so they are always answered from the script, by default true
// and an empty list.
struct Script {
  std::optional<bool> needs_redraw;
  std::optional<bool> layout_dirty;
  std::optional<bool> needs_measure;
  std::optional<bool> needs_commit;
  std::optional<bool> animation;
  // The nested optional separates a script that says "no deadline" (outer set, inner empty) from a
  // script that says nothing (outer empty).
  std::optional<std::optional<Deadline>> deadline;
  std::optional<vesk_actions::ControlInvocation> invocation;
  std::optional<OperationAnswer> operation;
  std::optional<std::string> tooltip;
  std::optional<AccessNode> node;
  bool perform_result = true;
  std::vector<std::string> namespaces;

  // Each with_ call returns a copy, so calls chain on a temporary, as in
  // Script{}.with_needs_redraw(true).with_animation(false).
  Script with_needs_redraw(bool v) { return set(needs_redraw, v); }
  Script with_layout_dirty(bool v) { return set(layout_dirty, v); }
  Script with_needs_measure(bool v) { return set(needs_measure, v); }
  Script with_needs_commit(bool v) { return set(needs_commit, v); }
  Script with_animation(bool v) { return set(animation, v); }
  // v is wrapped explicitly so that an empty v still sets the outer optional and scripts "no
  // deadline".
  Script with_deadline(std::optional<Deadline> v) { return set(deadline, std::optional<std::optional<Deadline>>(v)); }
  Script with_invocation(vesk_actions::ControlInvocation v) { return set(invocation, std::move(v)); }
  // None leaves the inherited body in place.
  Script with_operation(std::optional<OperationAnswer> v) { return set(operation, std::move(v)); }
  Script with_tooltip(std::string v) { return set(tooltip, std::move(v)); }
  Script with_node(AccessNode v) { return set(node, std::move(v)); }
  Script with_perform_result(bool v) { return set(perform_result, v); }
  Script with_namespaces(std::vector<std::string> v) { return set(namespaces, std::move(v)); }

 private:
  template <typename Field, typename Value>
  Script set(Field& field, Value&& value) {
    field = std::forward<Value>(value);
    return *this;
  }
};

class FakeWidget : public Widget {
 public:
  explicit FakeWidget(Script script = {}, std::string type_name = "test::fakes::FakeWidget")
      : m_script(std::move(script)), m_type_name(std::move(type_name)) {}

  // Appends a child and answers it, still owned by this widget.
  FakeWidget* add(std::unique_ptr<FakeWidget> child) {
    m_children.push_back(std::move(child));
    // The pointer stays usable after later adds, because the child lives on the heap behind its
    // unique_ptr even if the vector reallocates.
    return m_children.back().get();
  }
  // Builds a new child with the default type name and the given script.
  FakeWidget* add(Script script = {}) { return add(std::make_unique<FakeWidget>(std::move(script))); }

  // Uses find rather than operator[], so asking about an operation that was never counted answers
  // 0 without adding an entry.
  int calls(const std::string& operation) const {
    const auto found = m_calls.find(operation);
    return found == m_calls.end() ? 0 : found->second;
  }
  void set_rect(Rect rect) { m_rect = rect; }
  const std::vector<AccessAction>& performed() const { return m_performed; }
  const std::vector<Rect>& draw_clips() const { return m_draw_clips; }

  std::string_view type_name() const override { return m_type_name; }

  // Depth first: each child builds and registers its own subtree, then this widget makes one node
  // with a default Style whose children are those ids in child order, and registers itself on that
  // node.
  NodeId build_layout(WidgetLayoutTree& tree, const BuildContext& context) override {
    std::vector<NodeId> nodes;
    for (const auto& child : m_children) nodes.push_back(child->build_layout(tree, context));
    const NodeId node = tree.new_node(zuno::layout::Style{}, nodes);
    tree.register_widget(node, *this);
    return node;
  }
  // Sets only this widget's rectangle. Children are not placed here, so their bounds keep whatever
  // they last held.
  void apply_layout(const WidgetLayoutTree& tree, NodeId node, Point origin) override {
    if (const zuno::layout::Layout* layout = tree.layout(node)) {
      m_rect = WidgetLayoutTree::border_box(*layout, origin);
    }
  }
  Rect bounds() const override { return m_rect; }
  void draw(const DrawContext& context) const override {
    count("draw");
    // A draw with no clip records an empty Rect, so the size of draw_clips always equals the
    // number of draws.
    m_draw_clips.push_back(context.clip.value_or(Rect{}));
  }

  void sync(SyncContext& context) override {
    count("sync");
    Widget::sync(context);
  }
  void handle_event(EventContext& context, NodeId node) override {
    count("handle_event");
    Widget::handle_event(context, node);
  }

  // Both lists give the children in the order they were added. Ownership stays with this widget.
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

  // Each query below counts itself under its own name, then answers the scripted value if one is
  // set, or else the inherited Widget answer.
  bool needs_redraw() const override {
    count("needs_redraw");
    return m_script.needs_redraw.has_value() ? *m_script.needs_redraw : Widget::needs_redraw();
  }
  bool is_layout_dirty() const override {
    count("is_layout_dirty");
    return m_script.layout_dirty.has_value() ? *m_script.layout_dirty : Widget::is_layout_dirty();
  }
  bool layout_needs_measure() const override {
    count("layout_needs_measure");
    return m_script.needs_measure.has_value() ? *m_script.needs_measure : Widget::layout_needs_measure();
  }
  bool needs_commit() const override {
    count("needs_commit");
    return m_script.needs_commit.has_value() ? *m_script.needs_commit : Widget::needs_commit();
  }
  bool needs_animation_frame() const override {
    count("needs_animation_frame");
    return m_script.animation.has_value() ? *m_script.animation : Widget::needs_animation_frame();
  }
  std::optional<Deadline> next_wake_deadline() const override {
    count("next_wake_deadline");
    // When the outer optional is set, its inner value is returned even if it is empty, which
    // overrides any inherited deadline.
    return m_script.deadline.has_value() ? *m_script.deadline : Widget::next_wake_deadline();
  }
  void mark_drawn() override {
    count("mark_drawn");
    Widget::mark_drawn();
  }
  void draw_overlay(const DrawContext& context) const override {
    count("draw_overlay");
    Widget::draw_overlay(context);
  }
  std::optional<vesk_actions::ControlInvocation> take_control_invocation() override {
    count("take_control_invocation");
    // std::exchange empties the script, so a scripted invocation is handed out once and later
    // calls fall back to the inherited body.
    if (m_script.invocation.has_value()) return std::exchange(m_script.invocation, std::nullopt);
    return Widget::take_control_invocation();
  }
  void refresh_control_action_availability(const AvailableBindings& available) override {
    count("refresh_control_action_availability");
    // The last bindings are kept for refreshed_with before the call is forwarded.
    m_refreshed_with = available;
    Widget::refresh_control_action_availability(available);
  }
  OperationAnswer execute_operation(std::uint8_t kind, std::string_view operation_namespace,
                                    std::string_view parameter_json) override {
    count("execute_operation");
    // A scripted answer is returned on every call and is not used up, unlike the invocation above.
    if (m_script.operation.has_value()) return *m_script.operation;
    return Widget::execute_operation(kind, operation_namespace, parameter_json);
  }
  bool reveal_descendant(const Widget& target) override {
    count("reveal_descendant");
    return Widget::reveal_descendant(target);
  }
  // Not counted. The view points into the script's string, so it stays valid only while this
  // widget and its script are unchanged.
  std::optional<std::string_view> tooltip() const override {
    if (!m_script.tooltip.has_value()) return std::nullopt;
    return std::string_view(*m_script.tooltip);
  }
  // These last overrides are not counted and never defer to Widget: they answer from the script
  // alone. perform_action also records each action for performed().
  std::optional<AccessNode> accessibility() const override { return m_script.node; }
  bool perform_action(AccessAction action) override {
    m_performed.push_back(action);
    return m_script.perform_result;
  }
  std::vector<std::string> operation_namespaces() const override { return m_script.namespaces; }

  const std::optional<AvailableBindings>& refreshed_with() const { return m_refreshed_with; }

 private:
  // count is const, with mutable storage, so the const queries above can count themselves too.
  void count(const std::string& operation) const { ++m_calls[operation]; }

  Script m_script;
  std::string m_type_name;
  std::vector<std::unique_ptr<FakeWidget>> m_children;
  Rect m_rect;
  mutable std::map<std::string, int> m_calls;
  mutable std::vector<Rect> m_draw_clips;
  std::vector<AccessAction> m_performed;
  std::optional<AvailableBindings> m_refreshed_with;
};

// A widget that overrides only what every widget must provide, so every other answer is inherited.
class BareWidget : public Widget {
 public:
  explicit BareWidget(std::string type_name = "zuno::widgets::flex::Flex") : m_type_name(std::move(type_name)) {}
  std::string_view type_name() const override { return m_type_name; }
  // One childless node with a default Style, registered to this widget.
  NodeId build_layout(WidgetLayoutTree& tree, const BuildContext& /*context*/) override {
    const NodeId node = tree.new_node(zuno::layout::Style{});
    tree.register_widget(node, *this);
    return node;
  }
  // The layout result is ignored, so bounds change only through set_rect.
  void apply_layout(const WidgetLayoutTree& /*tree*/, NodeId /*node*/, Point /*origin*/) override {}
  Rect bounds() const override { return m_rect; }
  void draw(const DrawContext& /*context*/) const override {}
  void set_rect(Rect rect) { m_rect = rect; }

 private:
  std::string m_type_name;
  Rect m_rect;
};

// A canvas that records what is drawn, as text lines, for assertions.
class RecordingCanvas : public Canvas {
 public:
  std::vector<std::string> log;

 protected:
  // The transform is stored so that setting it and reading it back round-trip.
  Affine do_transform() const override { return m_transform; }
  void do_set_transform(const Affine& transform) override { m_transform = transform; }
  void do_fill(const Shape& /*shape*/, const Brush& /*brush*/, FillRule /*rule*/) override { log.push_back("fill"); }
  void do_stroke(const Shape& /*shape*/, const StrokeStyle& /*style*/, const Brush& /*brush*/) override {
    log.push_back("stroke");
  }
  void do_push_clip_layer(const Shape& clip, float /*opacity*/) override {
    // Rounded-rect clips are logged apart from other clip shapes, and every clip shape is also
    // kept in clips for closer checks.
    log.push_back(std::holds_alternative<RoundedRect>(clip) ? "push rounded" : "push");
    clips.push_back(clip);
  }
  void do_pop_layer() override { log.push_back("pop"); }
  void do_draw_image(const Image& /*image*/, const Rect& dest, float /*opacity*/) override {
    log.push_back("image");
    image_dests.push_back(dest);
  }

 public:
  std::vector<Shape> clips;
  std::vector<Rect> image_dests;

 private:
  Affine m_transform;
};

class NullTextRenderer : public TextRenderer {
 public:
  Size measure(std::string_view text, const TextStyle& style) override {
    // Width is half the font size per byte and height is one line. Example: 4 bytes at font size
    // 16 with line height 1.25 gives 32 by 20.
    return {static_cast<double>(text.size()) * style.font_size / 2.0, style.font_size * style.line_height};
  }
  void draw_style(Canvas& /*canvas*/, std::string_view /*text*/, Point /*top_left*/,
                  const TextStyle& /*style*/) override {}
};

}  // namespace vesk_ui::widget::testing
