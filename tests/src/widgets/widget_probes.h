/*
 * Test doubles for widget tests. RecordingCanvas turns each fill, stroke, clip push and pop into
 * an Op appended to its public list. It keeps shapes in the coordinates they were passed, and it
 * records neither images nor the transform. NullTextRenderer measures every text as an empty size
 * and draws nothing. Probe answers each framework query from its ProbeSetup and counts events,
 * structure asks and syncs. Probes given the same ProbeLog write to one vector, so a test can read
 * the order in which dispatch and drawing reached them.
 */
#pragma once
// Small widgets and a recording canvas for the tests of the program's own widgets: a leaf of a fixed size that
// records what reaches it and may be told to handle events, capture the pointer or lie over its siblings, and a
// canvas that keeps every fill, stroke and clip layer in order.

#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "platform/vesk_ui/canvas.h"
#include "platform/vesk_ui/theme.h"
#include "platform/vesk_ui/widget.h"

namespace zuno::widgets::testing {

class RecordingCanvas : public vesk_ui::Canvas {
 public:
  struct Op {
    // Fill and Stroke carry the shape and brush that were passed in. PushClip carries the clip
    // shape with a default colour, and Pop carries an empty rectangle.
    enum class Kind { Fill, Stroke, PushClip, Pop } kind;
    vesk_ui::Shape shape;
    vesk_ui::Brush brush;
    // Only strokes set this, from the style's width; every other op leaves it at 0.
    double stroke_width = 0.0;
  };
  std::vector<Op> ops;

 protected:
  // The transform is only stored and handed back, so recorded shapes stay in the coordinates they
  // were drawn with.
  vesk_ui::Affine do_transform() const override { return m_transform; }
  void do_set_transform(const vesk_ui::Affine& transform) override { m_transform = transform; }
  void do_fill(const vesk_ui::Shape& shape, const vesk_ui::Brush& brush, vesk_ui::FillRule) override {
    ops.push_back({Op::Kind::Fill, shape, brush});
  }
  void do_stroke(const vesk_ui::Shape& shape, const vesk_ui::StrokeStyle& style, const vesk_ui::Brush& brush) override {
    ops.push_back({Op::Kind::Stroke, shape, brush, style.width});
  }
  // The clip's opacity argument is dropped; only the shape is kept.
  void do_push_clip_layer(const vesk_ui::Shape& clip, float) override {
    ops.push_back({Op::Kind::PushClip, clip, vesk_ui::Color{}});
  }
  void do_pop_layer() override { ops.push_back({Op::Kind::Pop, vesk_ui::Rect{}, vesk_ui::Color{}}); }
  // Images leave no op, so a test of this canvas cannot see them.
  void do_draw_image(const vesk_ui::Image&, const vesk_ui::Rect&, float) override {}

 private:
  vesk_ui::Affine m_transform;
};

class NullTextRenderer : public vesk_ui::TextRenderer {
 public:
  // Every text measures as an empty size, so text adds nothing to a layout.
  vesk_ui::Size measure(std::string_view, const vesk_ui::TextStyle&) override { return {}; }
  void draw_style(vesk_ui::Canvas&, std::string_view, vesk_ui::Point, const vesk_ui::TextStyle&) override {}
};

// Shared log of what the probes saw, in order: "<name>:event", "<name>:draw".
using ProbeLog = std::shared_ptr<std::vector<std::string>>;

struct ProbeSetup {
  // The name is the prefix of this probe's log entries, such as "probe:draw".
  std::string name = "probe";
  float width = 10.0f;
  float height = 10.0f;
  // When true, the probe tells the framework it lies over its siblings.
  bool overlay = false;
  // When true, the probe asks the framework to capture the pointer.
  bool capture = false;
  // Marks the events it receives as handled: none, every event, or primary-button releases only.
  enum class Handles { Nothing, Everything, Releases } handles = Handles::Nothing;
  // These three flags are fixed answers, returned unchanged on every query.
  bool structure_dirty = false;
  bool redraw = false;
  bool layout_dirty = false;
};

class Probe : public vesk_ui::widget::Widget {
 public:
  Probe(ProbeSetup setup, ProbeLog log) : m_setup(std::move(setup)), m_log(std::move(log)) {}

  // These counters are public so a test can read how often the framework called the probe.
  int events = 0;
  int structure_asks = 0;
  int syncs = 0;
  // This holds the node that the latest event was delivered for.
  vesk_ui::widget::NodeId last_node = 0;

  std::string_view type_name() const override { return "test::Probe"; }
  // The node gets a fixed pixel size with flex_shrink at 0, so a crowded parent cannot squeeze it
  // below width x height. Registering the widget lets the tree map the node back to this probe.
  vesk_ui::widget::NodeId build_layout(vesk_ui::widget::WidgetLayoutTree& tree,
                                       const vesk_ui::widget::BuildContext&) override {
    zuno::layout::Style style;
    style.width = zuno::layout::Length::px(m_setup.width);
    style.height = zuno::layout::Length::px(m_setup.height);
    style.flex_shrink = 0.0f;
    const auto node = tree.new_node(style);
    tree.register_widget(node, *this);
    return node;
  }
  void apply_layout(const vesk_ui::widget::WidgetLayoutTree& tree, vesk_ui::widget::NodeId node,
                    vesk_ui::Point origin) override {
    // If the tree has no layout for the node, the rectangle keeps its earlier value.
    if (const auto* layout = tree.layout(node)) m_rect = vesk_ui::widget::WidgetLayoutTree::border_box(*layout, origin);
  }
  vesk_ui::Rect bounds() const override { return m_rect; }
  void draw(const vesk_ui::widget::DrawContext&) const override { m_log->push_back(m_setup.name + ":draw"); }
  void sync(vesk_ui::widget::SyncContext&) override { ++syncs; }
  // The event is counted and logged before the probe decides whether to mark it handled. An event
  // that goes unhandled is still recorded.
  void handle_event(vesk_ui::widget::EventContext& context, vesk_ui::widget::NodeId node) override {
    ++events;
    last_node = node;
    m_log->push_back(m_setup.name + ":event");
    const auto* button = context.event.get<vesk_ui::PointerButtonEvent>();
    // Only a pointer-button event whose state is Released counts as a release; events of any other
    // kind never do.
    const bool release = button != nullptr && button->state == vesk_ui::PressState::Released;
    if (m_setup.handles == ProbeSetup::Handles::Everything ||
        (m_setup.handles == ProbeSetup::Handles::Releases && release)) {
      context.handled = true;
    }
  }
  bool is_overlay() const override { return m_setup.overlay; }
  bool wants_pointer_capture() const override { return m_setup.capture; }
  // The same answer comes back on every call, because this does not clear a flag. The count shows
  // how often the framework asked.
  bool take_structure_dirty() override {
    ++structure_asks;
    return m_setup.structure_dirty;
  }
  bool needs_redraw() const override { return m_setup.redraw; }
  bool is_layout_dirty() const override { return m_setup.layout_dirty; }

 private:
  ProbeSetup m_setup;
  ProbeLog m_log;
  vesk_ui::Rect m_rect;
};

}  // namespace zuno::widgets::testing
