#pragma once
// vesk_ui::widget::WidgetLayoutTree: the layout tree of one widget tree: the layout engine's nodes, the map
// from each node to the widget that created it, and the measuring context that measured leaves see.
// Implements: node creation for widgets (plain nodes, and leaves measured by the widget's own measure()),
// registration of nodes with widgets and the lookup back, access to computed layouts and child lists, and
// the layout computation itself.
// Leaves out: the styles (each widget builds its own zuno::layout::Style).
//
// The tree stores plain pointers to widgets, and measured leaves call back into their widget while the layout
// is computed, so the widgets must outlive their nodes: the window clears the tree before every rebuild of the
// widget tree. The tree is neither copied nor moved, since measured leaves point back into it.
// UI thread only.

#include <unordered_map>
#include <vector>

#include "lib/base/result.h"
#include "lib/layout/layout_tree.h"
#include "lib/layout/style.h"
#include "platform/vesk_ui/core/geometry.h"

namespace vesk_ui {
class TextRenderer;
}

namespace vesk_ui::widget {

class Widget;
using NodeId = zuno::layout::NodeId;

// What measure() gets besides the constraints: the text renderer (absent when none is available, as in some
// tests) and the scale factor of the target the text will be drawn on.
struct MeasureContext {
  TextRenderer* text = nullptr;
  double scale_factor = 1.0;
};

class WidgetLayoutTree {
 public:
  WidgetLayoutTree() = default;
  WidgetLayoutTree(const WidgetLayoutTree&) = delete;
  WidgetLayoutTree& operator=(const WidgetLayoutTree&) = delete;

  zuno::layout::LayoutTree& engine() { return m_engine; }
  const zuno::layout::LayoutTree& engine() const { return m_engine; }
  MeasureContext& measure_context() { return m_measure_context; }
  const MeasureContext& measure_context() const { return m_measure_context; }

  // A node with the given children (a leaf when there are none).
  NodeId new_node(zuno::layout::Style style, const std::vector<NodeId>& children = {});
  // A leaf whose content size comes from widget.measure() (known width, available width and this tree's
  // measuring context), registered with the widget.
  NodeId new_measured_leaf(zuno::layout::Style style, Widget& widget);

  // Records that `node` belongs to `widget`; a later registration of the same node replaces the earlier one.
  void register_widget(NodeId node, Widget& widget);
  // The widget registered for the node; null when none is.
  Widget* widget_for(NodeId node) const;

  bool contains(NodeId node) const { return m_engine.contains(node); }
  // The node's child nodes, in order; null for a node the tree does not hold.
  const std::vector<NodeId>* children(NodeId node) const;
  // The node's computed layout (whole pixels); null for a node the tree does not hold.
  const zuno::layout::Layout* layout(NodeId node) const;
  // The border box of a computed layout, placed at `origin` (the parent's top-left corner).
  static Rect border_box(const zuno::layout::Layout& layout, Point origin);

  zuno::Result<void> compute_layout(NodeId root, zuno::layout::AvailableSpace width,
                                    zuno::layout::AvailableSpace height);

  // Drops every node and registration; ids handed out before are invalid afterwards.
  void clear();

 private:
  zuno::layout::LayoutTree m_engine;
  std::unordered_map<NodeId, Widget*> m_widgets;
  MeasureContext m_measure_context;
};

}  // namespace vesk_ui::widget
