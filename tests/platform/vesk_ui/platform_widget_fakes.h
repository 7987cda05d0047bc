#pragma once
// Fakes for the tests of the platform widgets: a text renderer with fixed-width glyphs that wraps at spaces and
// records what it draws, a canvas that records shapes with their brushes, a sized leaf that records the events
// and clip rectangles it receives, and helpers to lay out and feed events to a small tree.

#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "lib/base/unicode.h"
#include "platform/vesk_ui/widget/widget.h"

namespace vesk_ui::widget::testing {

// Every character (scalar value) is ADVANCE × the font size wide; lines are font size × line height high.
class FixedWidthTextRenderer : public TextRenderer {
 public:
  static constexpr double ADVANCE = 0.5;

  struct Drawn {
    std::string text;
    Point top_left;
    TextStyle style;
  };

  static double width_of(std::string_view text, double font_size) {
    return static_cast<double>(zuno::char_count(text)) * font_size * ADVANCE;
  }

  Size measure(std::string_view text, const TextStyle& style) override {
    ++measure_calls;
    const std::vector<std::string> lines = wrap(text, style);
    double widest = 0.0;
    for (const std::string& line : lines) widest = std::max(widest, width_of(line, style.font_size));
    return {widest, static_cast<double>(lines.size()) * style.font_size * style.line_height};
  }
  void draw_style(Canvas& /*canvas*/, std::string_view text, Point top_left, const TextStyle& style) override {
    drawn.push_back({std::string(text), top_left, style});
  }

  // Greedy wrapping at spaces; a word wider than the line stays whole on its own line.
  static std::vector<std::string> wrap(std::string_view text, const TextStyle& style) {
    std::vector<std::string> lines;
    std::string paragraph;
    const auto flush_paragraph = [&](std::string_view para) {
      if (!style.wrap_width.has_value()) {
        lines.emplace_back(para);
        return;
      }
      std::string line;
      std::size_t start = 0;
      while (start <= para.size()) {
        std::size_t end = para.find(' ', start);
        if (end == std::string_view::npos) end = para.size();
        const std::string_view word = para.substr(start, end - start);
        std::string candidate = line.empty() ? std::string(word) : line + " " + std::string(word);
        if (!line.empty() && width_of(candidate, style.font_size) > *style.wrap_width) {
          lines.push_back(line);
          line = std::string(word);
        } else {
          line = std::move(candidate);
        }
        start = end + 1;
      }
      lines.push_back(line);
    };
    std::size_t start = 0;
    while (true) {
      const std::size_t end = text.find('\n', start);
      flush_paragraph(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
      if (end == std::string_view::npos) break;
      start = end + 1;
    }
    return lines;
  }

  std::vector<Drawn> drawn;
  int measure_calls = 0;
};

// Records every fill and stroke with its shape and brush, and the clip layers.
class ShapeRecorder : public Canvas {
 public:
  struct Painted {
    bool stroke = false;
    Shape shape;
    Brush brush;
  };

  std::vector<Painted> painted;
  std::vector<Shape> clips;
  int pops = 0;

  // The rectangles filled with exactly `color`.
  std::vector<Rect> filled_rects(Color color) const {
    std::vector<Rect> rects;
    for (const Painted& p : painted) {
      if (p.stroke) continue;
      const Color* brush = std::get_if<Color>(&p.brush);
      const Rect* rect = std::get_if<Rect>(&p.shape);
      if (brush != nullptr && rect != nullptr && *brush == color) rects.push_back(*rect);
    }
    return rects;
  }

 protected:
  Affine do_transform() const override { return m_transform; }
  void do_set_transform(const Affine& transform) override { m_transform = transform; }
  void do_fill(const Shape& shape, const Brush& brush, FillRule /*rule*/) override {
    painted.push_back({false, shape, brush});
  }
  void do_stroke(const Shape& shape, const StrokeStyle& /*style*/, const Brush& brush) override {
    painted.push_back({true, shape, brush});
  }
  void do_push_clip_layer(const Shape& clip, float /*opacity*/) override { clips.push_back(clip); }
  void do_pop_layer() override { ++pops; }
  void do_draw_image(const Image& /*image*/, const Rect& /*dest*/, float /*opacity*/) override {}

 private:
  Affine m_transform;
};

// A leaf of a fixed size (a negative side fills its parent: 100 %) that records what reaches it, and may log
// its drawing into a shared list. It can be told to handle primary presses inside its rectangle and to ask for
// the pointer.
class SizedBox : public Widget {
 public:
  static constexpr double FILL = -1.0;

  SizedBox(double width, double height) : m_width(width), m_height(height) {}

  struct Seen {
    EventKind kind;
    std::optional<Point> position;
    bool handled_before = false;
  };

  SizedBox& handles_presses(bool value = true) {
    m_handles_presses = value;
    return *this;
  }
  SizedBox& captures(bool value = true) {
    m_captures = value;
    return *this;
  }
  SizedBox& logs_to(std::vector<std::string>* log, std::string name) {
    m_log = log;
    m_name = std::move(name);
    return *this;
  }

  std::string_view type_name() const override { return "test::SizedBox"; }
  NodeId build_layout(WidgetLayoutTree& tree, const BuildContext& /*context*/) override {
    zuno::layout::Style style;
    const auto side = [](double value) {
      return value < 0.0 ? zuno::layout::Length::percent(100.0f) : zuno::layout::Length::px(static_cast<float>(value));
    };
    style.width = side(m_width);
    style.height = side(m_height);
    style.flex_shrink = 0.0f;
    const NodeId node = tree.new_node(std::move(style));
    tree.register_widget(node, *this);
    return node;
  }
  void apply_layout(const WidgetLayoutTree& tree, NodeId node, Point origin) override {
    ++applied;
    if (const zuno::layout::Layout* layout = tree.layout(node)) {
      m_rect = WidgetLayoutTree::border_box(*layout, origin);
    }
  }
  Rect bounds() const override { return m_rect; }
  void draw(const DrawContext& context) const override {
    draw_clips.push_back(context.clip);
    if (m_log != nullptr) m_log->push_back(m_name);
  }
  bool needs_redraw() const override { return redraw; }
  void mark_drawn() override { redraw = false; }
  bool is_layout_dirty() const override { return layout_dirty; }
  bool wants_pointer_capture() const override { return m_captures; }
  void sync(SyncContext& /*context*/) override { ++synced; }
  void handle_event(EventContext& context, NodeId node) override {
    seen.push_back({context.event.kind(), context.event.pointer_position(), context.handled});
    nodes.push_back(node);
    const auto* button = context.event.get<PointerButtonEvent>();
    const std::optional<Point> pointer = context.logical_pointer();
    if (m_handles_presses && button != nullptr && button->state == PressState::Pressed && pointer.has_value() &&
        m_rect.contains(*pointer)) {
      context.handled = true;
    }
  }

  std::vector<Seen> seen;
  std::vector<NodeId> nodes;
  mutable std::vector<std::optional<Rect>> draw_clips;
  int applied = 0;
  int synced = 0;
  bool redraw = true;
  bool layout_dirty = false;

 private:
  double m_width;
  double m_height;
  bool m_handles_presses = false;
  bool m_captures = false;
  std::vector<std::string>* m_log = nullptr;
  std::string m_name;
  Rect m_rect;
};

// A column of children that forwards sync, events and drawing (with culling) to all of them.
class Column : public Widget {
 public:
  Widget* add(std::unique_ptr<Widget> child) {
    m_children.push_back(std::move(child));
    return m_children.back().get();
  }

  std::string_view type_name() const override { return "test::Column"; }
  NodeId build_layout(WidgetLayoutTree& tree, const BuildContext& context) override {
    std::vector<NodeId> nodes;
    for (const auto& child : m_children) nodes.push_back(child->build_layout(tree, context));
    zuno::layout::Style style;
    style.flex_direction = zuno::layout::FlexDirection::Column;
    const NodeId node = tree.new_node(std::move(style), nodes);
    tree.register_widget(node, *this);
    return node;
  }
  void apply_layout(const WidgetLayoutTree& tree, NodeId node, Point origin) override {
    const zuno::layout::Layout* layout = tree.layout(node);
    const std::vector<NodeId>* nodes = tree.children(node);
    if (layout == nullptr || nodes == nullptr) return;
    m_rect = WidgetLayoutTree::border_box(*layout, origin);
    for (std::size_t i = 0; i < m_children.size() && i < nodes->size(); ++i) {
      m_children[i]->apply_layout(tree, (*nodes)[i], m_rect.origin());
    }
  }
  Rect bounds() const override { return m_rect; }
  void draw(const DrawContext& context) const override {
    for (const auto& child : m_children) child->draw_with_presence(context);
  }
  void handle_event(EventContext& context, NodeId node) override {
    const std::vector<NodeId>* nodes = context.tree.children(node);
    if (nodes == nullptr) return;
    for (std::size_t i = 0; i < m_children.size() && i < nodes->size() && !context.handled; ++i) {
      m_children[i]->handle_event(context, (*nodes)[i]);
    }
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

 private:
  std::vector<std::unique_ptr<Widget>> m_children;
  Rect m_rect;
};

// Lays a widget out inside a root node of a fixed size and applies the layout at the origin. Answers the
// widget's node.
inline NodeId lay_out(WidgetLayoutTree& tree, Widget& widget, double width, double height, const Theme& theme,
                      bool clear = true) {
  if (clear) tree.clear();
  const BuildContext build(theme);
  const NodeId node = widget.build_layout(tree, build);
  zuno::layout::Style root_style;
  root_style.width = zuno::layout::Length::px(static_cast<float>(width));
  root_style.height = zuno::layout::Length::px(static_cast<float>(height));
  root_style.flex_direction = zuno::layout::FlexDirection::Column;
  const NodeId root = tree.new_node(root_style, {node});
  const auto computed = tree.compute_layout(root, zuno::layout::AvailableSpace::definite(static_cast<float>(width)),
                                            zuno::layout::AvailableSpace::definite(static_cast<float>(height)));
  (void)computed;
  widget.apply_layout(tree, node, {0.0, 0.0});
  return node;
}

// Hands one event to a widget; answers the context afterwards (handled flag, focus request).
struct Delivered {
  bool handled = false;
  std::optional<NodeId> focus_request;
};
inline Delivered deliver(Widget& widget, const WidgetLayoutTree& tree, NodeId node, const Event& event,
                         Modifiers modifiers = {}, double scale = 1.0, bool handled = false) {
  EventContext context(event, modifiers, scale, tree);
  context.handled = handled;
  widget.handle_event(context, node);
  return {context.handled, context.focus_request};
}

}  // namespace vesk_ui::widget::testing
