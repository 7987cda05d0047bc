/*
 * Shared leaf plumbing. PictureSource::poll takes a picture from the image store once and then
 * stops asking. RectLeaf::apply_layout keeps the laid-out rectangle and raises the redraw flag
 * only when that rectangle changes. build_leaf makes a node that neither grows nor shrinks and
 * ties it to the widget.
 */
#include "src/widgets/picture_leaf.h"

#include <utility>

namespace zuno::widgets {

bool PictureSource::poll() {
  // Once an image is held, the store is never asked again, so true is returned on only one call.
  if (m_image.has_value() || m_store == nullptr || m_url.empty()) return false;
  std::optional<vesk_ui::Image> image = m_store->get(m_url);
  if (!image.has_value()) return false;
  m_image = std::move(image);
  return true;
}

// If the node has no layout, the previous rectangle and flag stay as they are.
void RectLeaf::apply_layout(const vesk_ui::widget::WidgetLayoutTree& tree, vesk_ui::widget::NodeId node,
                            vesk_ui::Point origin) {
  const zuno::layout::Layout* layout = tree.layout(node);
  if (layout == nullptr) return;
  const vesk_ui::Rect rect = vesk_ui::widget::WidgetLayoutTree::border_box(*layout, origin);
  // An unchanged rectangle leaves the flag alone, so a relayout that moves nothing causes no
  // redraw.
  if (rect != m_rect) {
    m_rect = rect;
    m_dirty = true;
  }
}

vesk_ui::widget::NodeId RectLeaf::build_leaf(vesk_ui::widget::WidgetLayoutTree& tree, zuno::layout::Style style) {
  // These values override whatever the caller's style asked for.
  style.flex_grow = 0.0f;
  style.flex_shrink = 0.0f;
  const vesk_ui::widget::NodeId node = tree.new_node(std::move(style));
  // Registration lets the tree call apply_layout on this widget with the node returned here.
  tree.register_widget(node, *this);
  return node;
}

}  // namespace zuno::widgets
