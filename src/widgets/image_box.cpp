/*
 * A leaf that spans its parent's width at a fixed height and paints either a picture cover-fitted
 * into a rounded rectangle or a gradient chosen from its seed. sync polls the PictureSource on
 * each pass and marks the leaf dirty when the poll reports a change, so an image that arrives late
 * is redrawn.
 */
#include "src/widgets/image_box.h"

#include <utility>

#include "src/widgets/placeholder_art.h"

namespace zuno::widgets::image_box {

ImageBox::ImageBox(std::string seed, std::optional<vesk_ui::Image> image, float height, double corner_radius)
    : m_seed(std::move(seed)), m_height(height), m_corner_radius(corner_radius) {
  // A given image is shown at once; with_image later names a store and URL to load from.
  m_picture.set_image(std::move(image));
}

ImageBox ImageBox::with_image(ImageStoreHandle store, std::string url) && {
  m_picture.set_source(std::move(store), std::move(url));
  return std::move(*this);
}

void ImageBox::sync(vesk_ui::widget::SyncContext& /*context*/) {
  if (m_picture.poll()) mark_dirty();
}

vesk_ui::widget::NodeId ImageBox::build_layout(vesk_ui::widget::WidgetLayoutTree& tree,
                                               const vesk_ui::widget::BuildContext& /*context*/) {
  zuno::layout::Style style;
  style.width = zuno::layout::Length::percent(100.0f);
  style.height = zuno::layout::Length::px(m_height);
  return build_leaf(tree, std::move(style));
}

void ImageBox::draw(const vesk_ui::widget::DrawContext& context) const {
  const vesk_ui::Rect& r = rect();
  // Empty rects are skipped; a NaN size also fails both comparisons and is skipped.
  if (!(r.width() > 0.0 && r.height() > 0.0)) return;
  if (m_picture.image().has_value()) {
    vesk_ui::image_store::paint_image_cover(context.canvas, *m_picture.image(), r, m_corner_radius);
    return;
  }
  // The gradient runs from the top-left corner to the bottom-right, and a black fill at alpha 30
  // of 255 over it dims it slightly.
  const auto [first, second] = avatar_colours(m_seed);
  const vesk_ui::RoundedRect shape{r, m_corner_radius};
  context.canvas.fill(shape, vesk_ui::LinearGradient{{r.x0, r.y0}, {r.x1, r.y1}, first, second});
  context.canvas.fill(shape, vesk_ui::BLACK.with_alpha8(30));
}

}  // namespace zuno::widgets::image_box
