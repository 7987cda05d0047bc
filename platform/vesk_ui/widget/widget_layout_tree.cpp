/*
 * Builds layout engine nodes for widgets and keeps a map from each registered node back to its
 * widget. Measured leaves hold pointers to their widget and to this tree's measuring context, so
 * each measurement during compute_layout sees the context as it is at that moment. The child and
 * layout lookups answer null for ids the engine does not hold. clear() empties the engine and the
 * map together, so no registration outlives its node.
 */
#include "platform/vesk_ui/widget/widget_layout_tree.h"

#include <utility>

#include "platform/vesk_ui/widget/widget.h"

namespace vesk_ui::widget {

NodeId WidgetLayoutTree::new_node(zuno::layout::Style style, const std::vector<NodeId>& children) {
  // An empty list takes the engine's childless overload; otherwise the children are passed in
  // their given order.
  if (children.empty()) return m_engine.new_node(std::move(style));
  return m_engine.new_node(std::move(style), children);
}

NodeId WidgetLayoutTree::new_measured_leaf(zuno::layout::Style style, Widget& widget) {
  Widget* target = &widget;
  // Capturing the context's address, not a copy, lets later changes through measure_context()
  // reach every later measurement.
  const MeasureContext* context = &m_measure_context;
  const NodeId node = m_engine.new_leaf(
      std::move(style), [target, context](std::optional<float> known_width, std::optional<float> /*known_height*/,
                                          zuno::layout::AvailableSpace available_width,
                                          zuno::layout::AvailableSpace /*available_height*/) {
        // The engine's float width is widened to the widget's double. Known height and available
        // height are not passed on, so the widget measures from width only.
        std::optional<double> width;
        if (known_width.has_value()) width = *known_width;
        const Size size = target->measure(width, available_width, *context);
        // Narrowed back to the engine's float size.
        return zuno::layout::Size{static_cast<float>(size.width), static_cast<float>(size.height)};
      });
  // Registering here means widget_for() finds the widget from its leaf, just as for nodes
  // registered by hand.
  register_widget(node, widget);
  return node;
}

void WidgetLayoutTree::register_widget(NodeId node, Widget& widget) { m_widgets[node] = &widget; }

Widget* WidgetLayoutTree::widget_for(NodeId node) const {
  const auto found = m_widgets.find(node);
  return found == m_widgets.end() ? nullptr : found->second;
}

const std::vector<NodeId>* WidgetLayoutTree::children(NodeId node) const {
  // Checking contains() first keeps unknown ids away from the engine's accessors.
  if (!m_engine.contains(node)) return nullptr;
  return &m_engine.children(node);
}

Rect WidgetLayoutTree::border_box(const zuno::layout::Layout& layout, Point origin) {
  // Layout positions are relative to the parent. For example, origin (10, 20) with x 5, y 3, width
  // 40 and height 16 gives a 40×16 box at (15, 23).
  return Rect::from_origin_size({origin.x + layout.x, origin.y + layout.y}, {layout.width, layout.height});
}

const zuno::layout::Layout* WidgetLayoutTree::layout(NodeId node) const {
  if (!m_engine.contains(node)) return nullptr;
  return &m_engine.layout(node);
}

zuno::Result<void> WidgetLayoutTree::compute_layout(NodeId root, zuno::layout::AvailableSpace width,
                                                    zuno::layout::AvailableSpace height) {
  return m_engine.compute_layout(root, width, height);
}

void WidgetLayoutTree::clear() {
  m_engine.clear();
  m_widgets.clear();
}

}  // namespace vesk_ui::widget
