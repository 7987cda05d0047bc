/*
 * Draws one icon glyph in a fixed square layout node, through a process-wide painter that tests
 * may replace. build_layout gives the node the icon's size on both sides and registers itself with
 * it. apply_layout records the border box and flags a redraw only when the box changes. draw hands
 * the glyph, rectangle and colour to the installed painter, or to icons::draw_icon while none is
 * installed.
 */
#include "platform/vesk_ui/widgets/icon_widget.h"

#include <cmath>
#include <utility>

#include "platform/vesk_ui/paint/icons.h"

namespace vesk_ui::widget::icon {

namespace {

IconPainter& installed_painter() {
  // A function-local static that starts empty, so draw uses icons::draw_icon until
  // set_icon_painter installs a function.
  static IconPainter painter;
  return painter;
}

}  // namespace

void set_icon_painter(IconPainter painter) { installed_painter() = std::move(painter); }

IconWidget::IconWidget(std::uint8_t glyph, double size, Color color)
    : m_glyph(glyph), m_size(std::isfinite(size) && size > 0.0 ? size : 0.0), m_color(color) {}

NodeId IconWidget::build_layout(WidgetLayoutTree& tree, const BuildContext& /*context*/) {
  zuno::layout::Style style;
  const auto side = zuno::layout::Length::px(static_cast<float>(m_size));
  style.width = side;
  style.height = side;
  // An icon keeps its size in a crowded row.
  style.flex_shrink = 0.0f;
  const NodeId node = tree.new_node(std::move(style));
  tree.register_widget(node, *this);
  return node;
}

void IconWidget::apply_layout(const WidgetLayoutTree& tree, NodeId node, Point origin) {
  const zuno::layout::Layout* layout = tree.layout(node);
  if (layout == nullptr) return;
  const Rect rect = WidgetLayoutTree::border_box(*layout, origin);
  if (rect != m_rect) {
    m_rect = rect;
    m_redraw = true;
  }
}

void IconWidget::draw(const DrawContext& context) const {
  // A rectangle with no area, as a size of 0 gives, draws nothing.
  if (m_rect.is_empty()) return;
  if (const IconPainter& painter = installed_painter()) {
    painter(context.canvas, m_glyph, m_rect, m_color);
    return;
  }
  icons::draw_icon(context.canvas, m_glyph, m_rect, m_color);
}

}  // namespace vesk_ui::widget::icon
