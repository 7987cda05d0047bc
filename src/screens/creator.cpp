#include "src/screens/creator.h"

#include <utility>

#include "src/widgets/image_box.h"

namespace zuno::screens {

namespace {

using widgets::flex::FlexAlign;
using widgets::flex::FlexSize;

constexpr std::uint8_t GLYPH_SUBSCRIBED = 73;
constexpr float BANNER_HEIGHT = 160.0f;

Flex header_row(const BuildContext& context, const command::UiMessageQueue& queue, const ImageStoreHandle& store,
                const model::Model& model, const model::Channel& channel) {
  const vesk_ui::Theme& theme = context.theme;
  Flex name_row = Flex::row()
                      .with_gap(8)
                      .with_cross_align(FlexAlign::Center)
                      .with_child(text(channel.name, 26))
                      .with_child_if(channel.verified, icon(GLYPH_VERIFIED, 18, theme.muted_text));
  const bool subscribed = model.is_subscribed(channel.id);
  return Flex::row()
      .with_width(FlexSize::fill())
      .with_gap(18)
      .with_cross_align(FlexAlign::Center)
      .with_child(build_channel_avatar(store, model, channel.id, channel.name, 86.0f))
      .with_child(Flex::column()
                      .with_grow(1)
                      .with_shrink(1)
                      .with_gap(5)
                      .with_child(std::move(name_row))
                      .with_child(text(creator_handle_line(channel), 13.5, theme.muted_text))
                      .with_child(text(channel.description, 13, theme.muted_text)))
      .with_child(build_action_chip(context, queue, subscribed ? "Subscribed" : "Subscribe",
                                    subscribed ? GLYPH_SUBSCRIBED : NO_GLYPH,
                                    command::UiMessage::ToggleSubscription{channel.id}, !subscribed));
}

}  // namespace

std::string creator_handle_line(const model::Channel& channel) {
  const std::optional<std::string> subscribers = subscribers_label(channel.subscribers);
  return subscribers.has_value() ? channel.handle + "  \u2022  " + *subscribers : channel.handle;
}

vesk_ui::widget::Scrollable build_channel_screen(const model::Model& model, const BuildContext& context,
                                                 const command::UiMessageQueue& queue, const ImageStoreHandle& store,
                                                 std::string_view channel_id) {
  const model::Channel* channel = model.find_channel(channel_id);
  if (channel == nullptr) {
    return scroll_page(Flex::column().with_padding(24).with_child(build_empty_state(context, "Channel not found", "")));
  }
  std::vector<Flex> cards;
  for (const model::Video* video : model.videos_of_channel(channel->id)) {
    cards.push_back(build_video_card(model, context, queue, store, *video));
  }
  Flex page = Flex::column()
                  .with_width(FlexSize::fill())
                  .with_padding(static_cast<float>(context.theme.page_padding))
                  .with_gap(18)
                  .with_child(widgets::image_box::ImageBox(channel->seed, std::nullopt, BANNER_HEIGHT,
                                                           context.theme.card_radius)
                                  .with_image(store, channel->banner_url))
                  .with_child(header_row(context, queue, store, model, *channel))
                  .with_child(theme_divider(context))
                  .with_child(text("Videos", 16))
                  .with_child(video_grid(context, std::move(cards)));
  return scroll_page(std::move(page));
}

}  // namespace zuno::screens
