#pragma once
// zuno::widgets::channel_avatar::ChannelAvatar: a channel's round picture, or its initials on a coloured disc
// while the picture is loading, when it failed, or when the channel has none. The initials are also the
// accessible name unless the builder names the picture itself.
//
// Built by value by the screen builders and owned by its parent. UI thread only.

#include <optional>
#include <string>
#include <string_view>

#include "src/widgets/picture_leaf.h"

namespace zuno::widgets::channel_avatar {

class ChannelAvatar : public RectLeaf {
 public:
  static constexpr std::string_view TYPE_NAME = "zuno::widgets::channel_avatar::ChannelAvatar";

  // An initials disc of side × side logical pixels, without picture.
  ChannelAvatar(std::string initials, float side);
  ChannelAvatar(ChannelAvatar&&) = default;
  ChannelAvatar& operator=(ChannelAvatar&&) = default;

  ChannelAvatar with_image(ImageStoreHandle store, std::string url) &&;
  // The accessible name, when the initials alone would not say whose picture it is.
  ChannelAvatar with_label(std::string label) &&;

  const std::string& initials() const { return m_initials; }
  float side() const { return m_side; }
  const PictureSource& picture() const { return m_picture; }

  // Widget
  std::string_view type_name() const override { return TYPE_NAME; }
  void sync(vesk_ui::widget::SyncContext& context) override;
  vesk_ui::widget::NodeId build_layout(vesk_ui::widget::WidgetLayoutTree& tree,
                                       const vesk_ui::widget::BuildContext& context) override;
  void draw(const vesk_ui::widget::DrawContext& context) const override;
  std::optional<vesk_ui::AccessNode> accessibility() const override;

 private:
  std::string m_initials;
  std::optional<std::string> m_label;
  float m_side = 0.0f;
  PictureSource m_picture;
};

}  // namespace zuno::widgets::channel_avatar
