/*
 * Draws a square leaf of the configured side. Once the picture has loaded, the leaf shows it
 * cropped into a circle; until then it shows the initials disc. Each sync polls the picture source
 * and marks the widget dirty when the poll returns true, so the next draw picks up the new state.
 * Builders chain with_image and with_label on an rvalue.
 */
#include "src/widgets/channel_avatar.h"

#include <algorithm>
#include <utility>

#include "platform/vesk_ui/paint/avatar.h"

namespace zuno::widgets::channel_avatar {

ChannelAvatar::ChannelAvatar(std::string initials, float side) : m_initials(std::move(initials)), m_side(side) {}

ChannelAvatar ChannelAvatar::with_image(ImageStoreHandle store, std::string url) && {
  m_picture = PictureSource(std::move(store), std::move(url));
  return std::move(*this);
}

ChannelAvatar ChannelAvatar::with_label(std::string label) && {
  m_label = std::move(label);
  return std::move(*this);
}

void ChannelAvatar::sync(vesk_ui::widget::SyncContext& /*context*/) {
  if (m_picture.poll()) mark_dirty();
}

vesk_ui::widget::NodeId ChannelAvatar::build_layout(vesk_ui::widget::WidgetLayoutTree& tree,
                                                    const vesk_ui::widget::BuildContext& /*context*/) {
  zuno::layout::Style style;
  style.width = zuno::layout::Length::px(m_side);
  style.height = zuno::layout::Length::px(m_side);
  return build_leaf(tree, std::move(style));
}

void ChannelAvatar::draw(const vesk_ui::widget::DrawContext& context) const {
  const vesk_ui::Rect& r = rect();
  const double width = r.width();
  const double height = r.height();
  // A zero, negative or NaN size draws nothing; the negated test also catches NaN.
  if (!(width > 0.0 && height > 0.0)) return;
  if (!m_picture.image().has_value()) {
    using vesk_ui::widget::avatar::Avatar;
    Avatar::draw_at(context, r, m_initials, Avatar::color_for_initials(m_initials));
    return;
  }
  const vesk_ui::Image& image = *m_picture.image();
  const double image_width = image.width();
  const double image_height = image.height();
  // The larger ratio covers the whole square, and the overflow is centred, then clipped by the
  // circle. For example, a 200×100 image in a 40×40 box gives s = max(0.2, 0.4) = 0.4, drawn 80×40
  // from x0 − 20. The max with 1.0 avoids dividing by a zero image size.
  const double s = std::max(width / std::max(image_width, 1.0), height / std::max(image_height, 1.0));
  const double left = r.x0 + (width - image_width * s) / 2.0;
  const double top = r.y0 + (height - image_height * s) / 2.0;
  context.canvas.push_clip_layer(vesk_ui::Circle{r.center(), std::min(width, height) / 2.0}, 1.0f);
  context.canvas.draw_image(image, vesk_ui::Rect{left, top, left + image_width * s, top + image_height * s}, 1.0f);
  context.canvas.pop_layer();
}

std::optional<vesk_ui::AccessNode> ChannelAvatar::accessibility() const {
  return vesk_ui::AccessNode{}
      .with_role(vesk_ui::AccessRole::Image)
      .with_optional_name(m_label.value_or(m_initials))
      .with_bounds(rect());
}

}  // namespace zuno::widgets::channel_avatar
