#pragma once
// zuno::widgets::image_box::ImageBox: any picture that covers a rounded rectangle, such as a channel banner.
// Until the image store delivers it (and for good when it cannot) the box shows the seed's placeholder
// gradient, dimmed a little.
//
// Built by value by the screen builders and owned by its parent. UI thread only.

#include <optional>
#include <string>
#include <string_view>

#include "src/widgets/picture_leaf.h"

namespace zuno::widgets::image_box {

class ImageBox : public RectLeaf {
 public:
  static constexpr std::string_view TYPE_NAME = "zuno::widgets::image_box::ImageBox";

  // No store and no URL; `image` is shown at once when given.
  ImageBox(std::string seed, std::optional<vesk_ui::Image> image, float height, double corner_radius);
  ImageBox(ImageBox&&) = default;
  ImageBox& operator=(ImageBox&&) = default;

  ImageBox with_image(ImageStoreHandle store, std::string url) &&;

  const std::string& seed() const { return m_seed; }
  float height() const { return m_height; }
  double corner_radius() const { return m_corner_radius; }
  const PictureSource& picture() const { return m_picture; }

  // Widget
  std::string_view type_name() const override { return TYPE_NAME; }
  void sync(vesk_ui::widget::SyncContext& context) override;
  vesk_ui::widget::NodeId build_layout(vesk_ui::widget::WidgetLayoutTree& tree,
                                       const vesk_ui::widget::BuildContext& context) override;
  void draw(const vesk_ui::widget::DrawContext& context) const override;

 private:
  std::string m_seed;
  float m_height = 0.0f;
  double m_corner_radius = 0.0;
  PictureSource m_picture;
};

}  // namespace zuno::widgets::image_box
