/*
 * Builds the creator page for a channel id. The channel is looked up first; an unknown id yields a
 * padded page with only a "Channel not found" empty state. A known channel gets its banner image,
 * a header row of avatar, name with verified mark, handle line, description and subscribe chip,
 * then a divider, a "Videos" heading and a grid of cards for the channel's videos.
 * creator_handle_line formats the handle and subscriber count.
 */
#include "src/screens/creator.h"

#include <utility>

#include "src/widgets/image_box.h"

namespace zuno::screens {

namespace {

using widgets::flex::FlexAlign;
using widgets::flex::FlexSize;

// The chip is built active, so filled primary, while not subscribed, drawing attention to
// "Subscribe"; once subscribed it turns outlined with a check glyph. Both states send
// ToggleSubscription with the channel id.
Flex header_row(const BuildContext& context, const command::UiMessageQueue& queue, const ImageStoreHandle& store,
                const model::Model& model, const model::Channel& channel) {
  const vesk_ui::Theme& theme = context.theme;
  Flex name_row = Flex::row()
                      .with_gap(CHANNEL_NAME_GAP)
                      .with_cross_align(FlexAlign::Center)
                      .with_child(text(channel.name, TEXT_DISPLAY))
                      .with_child_if(channel.verified, icon(GLYPH_VERIFIED, ICON_FIELD, theme.muted_text));
  const bool subscribed = model.is_subscribed(channel.id);
  return Flex::row()
      .with_width(FlexSize::fill())
      .with_gap(HERO_GAP)
      .with_cross_align(FlexAlign::Center)
      .with_child(build_channel_avatar(store, model, channel.id, channel.name, AVATAR_LARGE))
      .with_child(Flex::column()
                      .with_grow(1)
                      .with_shrink(1)
                      .with_gap(CHANNEL_LINES_GAP)
                      .with_child(std::move(name_row))
                      .with_child(text(creator_handle_line(channel), TEXT_BODY_LARGE, theme.muted_text))
                      .with_child(text(channel.description, TEXT_BODY, theme.muted_text)))
      .with_child(build_action_chip(context, queue, subscribed ? "Subscribed" : "Subscribe",
                                    subscribed ? GLYPH_CHECK : NO_GLYPH,
                                    command::UiMessage::ToggleSubscription{channel.id}, !subscribed));
}

}  // namespace

// Joins handle and label with two spaces, a bullet and two spaces; when subscribers_label yields
// no value the handle stands alone.
std::string creator_handle_line(const model::Channel& channel) {
  const std::optional<std::string> subscribers = subscribers_label(channel.subscribers);
  return subscribers.has_value() ? channel.handle + "  \u2022  " + *subscribers : channel.handle;
}

vesk_ui::widget::Scrollable build_channel_screen(const model::Model& model, const BuildContext& context,
                                                 const command::UiMessageQueue& queue, const ImageStoreHandle& store,
                                                 std::string_view channel_id) {
  const model::Channel* channel = model.find_channel(channel_id);
  if (channel == nullptr) {
    return scroll_page(
        Flex::column().with_padding(PAGE_MARGIN).with_child(build_empty_state(context, "Channel not found", "")));
  }
  std::vector<Flex> cards;
  // The grid is added even when the channel has no videos, so the page keeps its heading and an
  // empty grid.
  for (const model::Video* video : model.videos_of_channel(channel->id)) {
    cards.push_back(build_video_card(model, context, queue, store, *video));
  }
  Flex page = Flex::column()
                  .with_width(FlexSize::fill())
                  .with_padding(static_cast<float>(context.theme.page_padding))
                  .with_gap(PAGE_GAP)
                  .with_child(widgets::image_box::ImageBox(channel->seed, std::nullopt, CHANNEL_BANNER_HEIGHT,
                                                           context.theme.card_radius)
                                  .with_image(store, channel->banner_url))
                  .with_child(header_row(context, queue, store, model, *channel))
                  .with_child(theme_divider(context))
                  .with_child(text("Videos", TEXT_HEADING))
                  .with_child(video_grid(context, std::move(cards)));
  return scroll_page(std::move(page));
}

}  // namespace zuno::screens
