/*
 * Builds the home, trending, subscriptions, queue and history screens, each as a scroll_page
 * around a padded column. Home and trending share feed_without_videos, which picks skeleton, retry
 * or empty state from the model's home loading, error and source fields. Video cards come from
 * cards_of in the order of the pointer list given, with trending re-sorted by views. The queue
 * screen sizes its heading and empty state with queue_card_width and switches their layout on
 * is_large, while the history screen lists watched videos as rows with an optional clear chip and
 * recovery notice.
 */
#include "src/screens/feeds.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "lib/base/unicode.h"

namespace zuno::screens {

namespace {

using widgets::flex::FlexAlign;
using widgets::flex::FlexSize;

// Shared outer column for home, trending, subscriptions and history: theme page padding, PAGE_GAP
// between children and start alignment.
Flex page_column(const BuildContext& context) {
  return Flex::column()
      .with_width(FlexSize::fill())
      .with_padding(static_cast<float>(context.theme.page_padding))
      .with_gap(PAGE_GAP)
      .with_cross_align(FlexAlign::Start);
}

// Keeps the order of `videos`; every pointer is dereferenced, so the list must hold no nulls.
std::vector<Flex> cards_of(const model::Model& model, const BuildContext& context, const command::UiMessageQueue& queue,
                           const ImageStoreHandle& store, const std::vector<const model::Video*>& videos) {
  std::vector<Flex> cards;
  cards.reserve(videos.size());
  for (const model::Video* video : videos) cards.push_back(build_video_card(model, context, queue, store, *video));
  return cards;
}

// The pointers point into model.videos, so they must not be kept past a change to that vector.
std::vector<const model::Video*> all_videos(const model::Model& model) {
  std::vector<const model::Video*> videos;
  videos.reserve(model.videos.size());
  for (const model::Video& video : model.videos) videos.push_back(&video);
  return videos;
}

// What a feed page shows while it has no videos: the loading skeleton, the feed's error with a way to ask
// again, or why there is nothing.
Flex feed_without_videos(const model::Model& model, const BuildContext& context, const command::UiMessageQueue& queue) {
  // The checks run in order: loading wins over an error, an error over offline, offline over the
  // generic message. A refresh in progress with an earlier error still shows the skeleton. With an
  // error, home_failed picks the title and the error text is the body.
  if (model.home_loading) return build_skeleton_grid(context, HOME_SKELETON_CARDS);
  if (model.home_error.has_value()) {
    return build_retry_state(context, queue, model.home_failed ? "Feed unavailable" : "Home refresh delayed",
                             *model.home_error);
  }
  // Offline is detected by a case-insensitive search for "offline" anywhere in the source label.
  if (to_lower(model.source_label).find("offline") != std::string::npos) {
    return build_empty_state(context, "You're offline",
                             "Reconnect, then search or return Home to load videos. Your subscriptions and watch "
                             "history remain available.");
  }
  return build_empty_state(context, "Nothing to show yet",
                           "Search for something, or check back when the trending feed loads.");
}

Flex home_content(const model::Model& model, const BuildContext& context, const command::UiMessageQueue& queue,
                  const ImageStoreHandle& store) {
  // Any videos at all show the grid in model order; the empty-feed states apply only when the list
  // is empty.
  if (!model.videos.empty()) return video_grid(context, cards_of(model, context, queue, store, all_videos(model)));
  return feed_without_videos(model, context, queue);
}

// A fixed-width tile that sends OpenChannel with the channel id, announced as "Open creator: "
// plus the name.
Flex creator_tile(const model::Model& model, const BuildContext& context, const command::UiMessageQueue& queue,
                  const ImageStoreHandle& store, const model::Channel& channel) {
  return Flex::column()
      .with_id("creator_tile_" + channel.id)
      .with_width(FlexSize::px(CREATOR_TILE_WIDTH))
      .with_gap(CREATOR_TILE_GAP)
      .with_padding(CREATOR_TILE_PADDING)
      .with_cross_align(FlexAlign::Center)
      .with_hover_surface(filled_surface(context.theme.surface_hover, context.theme.card_radius))
      .with_message(queue, command::UiMessage::OpenChannel{channel.id})
      .with_label("Open creator: " + channel.name)
      .with_child(build_channel_avatar(store, model, channel.id, channel.name, AVATAR_MEDIUM))
      .with_child(text(channel.name, TEXT_META, context.theme.text));
}

// Singular only for exactly one: 0 gives "0 saved videos", 1 gives "1 saved video", 3 gives "3
// saved videos".
std::string saved_videos_subtitle(std::size_t count) {
  return std::to_string(count) + (count == 1 ? " saved video" : " saved videos");
}

// The count is the number of queued ids, resolved or not. Compact contexts use the ordinary page
// header plus one note; large contexts build a column of card_width with separate short lines,
// each carrying its own id.
Flex queue_heading(const model::Model& model, const BuildContext& context, double card_width) {
  const vesk_ui::Theme& theme = context.theme;
  const std::size_t count = model.queue.size();
  if (!is_large(context)) {
    return Flex::column()
        .with_id("queue_heading")
        .with_width(FlexSize::fill())
        .with_gap(QUEUE_HEADING_GAP)
        .with_child(build_page_header(context, GLYPH_PLAYLIST, "Shared queue", saved_videos_subtitle(count)))
        .with_child(text("Shared membership; each person controls local playback order.", TEXT_BODY, theme.muted_text));
  }
  // Each line is a full-width row so its text can carry an id; the lambda captures the theme by
  // reference and is used only within this call.
  const auto line = [&theme](std::string id, std::string content) {
    return Flex::row()
        .with_width(FlexSize::fill())
        .with_child(text(std::move(content), TEXT_BODY, theme.muted_text).with_id(std::move(id)));
  };
  return Flex::column()
      .with_id("queue_heading")
      .with_width(FlexSize::px(static_cast<float>(card_width)))
      .with_gap(QUEUE_HEADING_GAP)
      .with_child(Flex::row()
                      .with_gap(PAGE_HEADER_GAP)
                      .with_cross_align(FlexAlign::Center)
                      .with_child(icon(GLYPH_PLAYLIST, ICON_HEADER, theme.header_icon))
                      .with_child(text("Shared queue", TEXT_PAGE).with_id("queue_heading_title")))
      .with_child(line("queue_heading_count", std::to_string(count) + " saved"))
      .with_child(fixed_box(1, QUEUE_HEADING_SPACE))
      .with_child(line("queue_heading_membership", "Membership is shared."))
      .with_child(line("queue_heading_order", "Playback order stays local."));
}

// Compact contexts reuse build_empty_state with one long body; large contexts build a card_width
// column with two short centred lines, each with its own id. Both carry the id
// "queue_empty_state".
Flex queue_empty_state(const BuildContext& context, double card_width) {
  const vesk_ui::Theme& theme = context.theme;
  if (!is_large(context)) {
    return build_empty_state(context, "Your shared queue is empty",
                             "Add a video from its watch page. Queue membership syncs with collaborators when a "
                             "collaboration host is available.")
        .with_id("queue_empty_state");
  }
  const auto line = [&theme](std::string id, std::string content) {
    return Flex::row()
        .with_width(FlexSize::fill())
        .with_main_align(FlexAlign::Center)
        .with_child(text(std::move(content), TEXT_BODY, theme.muted_text).with_id(std::move(id)));
  };
  return Flex::column()
      .with_id("queue_empty_state")
      .with_width(FlexSize::px(static_cast<float>(card_width)))
      .with_gap(QUEUE_EMPTY_GAP)
      .with_padding(EMPTY_STATE_PADDING)
      .with_cross_align(FlexAlign::Center)
      .with_main_align(FlexAlign::Center)
      .with_child(icon(GLYPH_EMPTY, ICON_EMPTY, theme.muted_text))
      .with_child(text("Queue empty", TEXT_EMPTY).with_id("queue_empty_title"))
      .with_child(line("queue_empty_add", "Add from a video's watch page."))
      .with_child(line("queue_empty_sync", "Sync needs a collaboration host."));
}

// Walks queue ids in order and skips ids the model cannot resolve to a video; each resolved id
// gets a row with its queue button under it. The empty state appears when nothing resolves, even
// if ids are queued, and unresolved ids are counted in a note. With 5 ids of which 3 resolve: 3
// items and "2 queued item(s)..."; with 2 ids and none resolved: the empty state plus "2 queued
// item(s)...".
Flex queue_list(const model::Model& model, const BuildContext& context, const command::UiMessageQueue& queue,
                const ImageStoreHandle& store, double card_width) {
  Flex list = Flex::column().with_id("queue_list").with_width(FlexSize::fill()).with_gap(QUEUE_LIST_GAP);
  std::size_t found = 0;
  for (const std::string& id : model.queue) {
    const model::Video* video = model.find_video(id);
    if (video == nullptr) continue;
    ++found;
    list = std::move(list).with_child(Flex::column()
                                          .with_width(FlexSize::fill())
                                          .with_gap(QUEUE_ITEM_GAP)
                                          .with_cross_align(FlexAlign::Start)
                                          .with_child(build_video_row(model, context, queue, store, *video))
                                          .with_child(build_queue_button(model, context, video->id)));
  }
  if (found == 0) list = std::move(list).with_child(queue_empty_state(context, card_width));
  const std::size_t missing = model.queue.size() > found ? model.queue.size() - found : 0;
  if (missing > 0) {
    list = std::move(list).with_child(
        text(std::to_string(missing) + " queued item(s) need metadata before they can be shown.", TEXT_SECONDARY,
             context.theme.muted_text)
            .with_id("queue_missing_metadata"));
  }
  return list;
}

}  // namespace

// NaN gives 1. Otherwise QUEUE_SIDE_SPACE is taken off and the result clamped to [1,
// QUEUE_MAX_WIDTH]: a content width of QUEUE_SIDE_SPACE + 300 gives 300 when that is within the
// maximum, and anything at or below QUEUE_SIDE_SPACE gives 1.
double queue_card_width(double content_width) {
  if (std::isnan(content_width)) return 1.0;
  return std::clamp(content_width - QUEUE_SIDE_SPACE, 1.0, QUEUE_MAX_WIDTH);
}

// Descending by views; the stable sort keeps model order among videos with equal views.
std::vector<const model::Video*> trending_order(const model::Model& model) {
  std::vector<const model::Video*> videos = all_videos(model);
  std::stable_sort(videos.begin(), videos.end(),
                   [](const model::Video* a, const model::Video* b) { return a->views > b->views; });
  return videos;
}

vesk_ui::widget::Scrollable build_home_screen(const model::Model& model, const BuildContext& context,
                                              const command::UiMessageQueue& queue, const ImageStoreHandle& store) {
  return scroll_page(page_column(context)
                         .with_id("home_page")
                         .with_child(build_page_header(context, GLYPH_HOME, "Home", "Recent and popular"))
                         .with_child(home_content(model, context, queue, store)));
}

// An empty video list shows the same loading, error or empty states as home, since both read the
// same feed fields.
vesk_ui::widget::Scrollable build_trending_screen(const model::Model& model, const BuildContext& context,
                                                  const command::UiMessageQueue& queue, const ImageStoreHandle& store) {
  return scroll_page(page_column(context)
                         .with_id("trending_page")
                         .with_child(build_page_header(context, GLYPH_TRENDING, "Trending", "Most-watched right now"))
                         .with_child(model.videos.empty() ? feed_without_videos(model, context, queue)
                                                          : video_grid(context, cards_of(model, context, queue, store,
                                                                                         trending_order(model)))));
}

// Tiles are added only for subscription ids the model can resolve, in subscription order, while
// the subtitle counts every id: 4 subscriptions with one unknown channel show "4 channels" beside
// 3 tiles. The latest section shows the "No subscriptions yet" state whenever the subscription
// feed is empty.
vesk_ui::widget::Scrollable build_subscriptions_screen(const model::Model& model, const BuildContext& context,
                                                       const command::UiMessageQueue& queue,
                                                       const ImageStoreHandle& store) {
  Flex strip = Flex::row()
                   .with_id("creator_strip")
                   .with_width(FlexSize::fill())
                   .with_gap(CREATOR_STRIP_GAP)
                   .with_wrap(true)
                   .with_cross_align(FlexAlign::Center);
  for (const std::string& id : model.subscriptions) {
    if (const model::Channel* channel = model.find_channel(id)) {
      strip = std::move(strip).with_child(creator_tile(model, context, queue, store, *channel));
    }
  }
  const std::vector<const model::Video*> feed = model.subscription_feed_videos();
  Flex latest = feed.empty() ? build_empty_state(context, "No subscriptions yet",
                                                 "Subscribe to channels and their latest uploads land here.")
                             : video_grid(context, cards_of(model, context, queue, store, feed));
  const std::string subtitle = std::to_string(model.subscriptions.size()) + " channels";
  return scroll_page(page_column(context)
                         .with_id("subscriptions_page")
                         .with_child(build_page_header(context, GLYPH_SUBSCRIPTIONS, "Subscriptions", subtitle))
                         .with_child(std::move(strip))
                         .with_child(theme_divider(context))
                         .with_child(text("Latest from your subscriptions", TEXT_HEADING))
                         .with_child(std::move(latest)));
}

// The page is capped at QUEUE_MAX_WIDTH, the same bound queue_card_width clamps to, so the large
// heading and empty state fit inside it.
vesk_ui::widget::Scrollable build_queue_screen(const model::Model& model, const BuildContext& context,
                                               const command::UiMessageQueue& queue, const ImageStoreHandle& store,
                                               double content_width) {
  const double card_width = queue_card_width(content_width);
  return scroll_page(Flex::column()
                         .with_id("queue_page")
                         .with_width(FlexSize::fill())
                         .with_max_width(static_cast<float>(QUEUE_MAX_WIDTH))
                         .with_padding(PAGE_MARGIN)
                         .with_gap(PAGE_GAP)
                         .with_cross_align(FlexAlign::Start)
                         .with_child(queue_heading(model, context, card_width))
                         .with_child(queue_list(model, context, queue, store, card_width)));
}

// The clear chip depends on model.history() being non-empty, while the empty state depends on
// history_videos(); they are separate calls. A recovery banner is appended after the list
// contents, so it can appear alongside both the rows and the empty state.
vesk_ui::widget::Scrollable build_history_screen(const model::Model& model, const BuildContext& context,
                                                 const command::UiMessageQueue& queue, const ImageStoreHandle& store) {
  Flex header =
      Flex::row()
          .with_width(FlexSize::fill())
          .with_gap(HISTORY_HEADER_GAP)
          .with_cross_align(FlexAlign::Center)
          .with_child(Flex::row().with_grow(1).with_shrink(1).with_child(build_page_header(
              context, GLYPH_HISTORY, "Watch history", "Private to this profile \u2014 syncs across your devices")))
          .with_child_if(!model.history().empty(), build_action_chip(context, queue, "Clear history", GLYPH_CLEAR,
                                                                     command::UiMessage::ClearHistory{}, false)
                                                       .with_id("clear_history"));
  Flex list = Flex::column()
                  .with_id("history_list")
                  .with_width(FlexSize::fill())
                  .with_gap(static_cast<float>(context.theme.chip_gap));
  const std::vector<const model::Video*> watched = model.history_videos();
  for (const model::Video* video : watched) {
    list = std::move(list).with_child(build_video_row(model, context, queue, store, *video));
  }
  if (watched.empty()) {
    list =
        std::move(list).with_child(build_empty_state(context, "Nothing watched yet", "Videos you watch show up here."));
  }
  if (model.history_banner.has_value()) {
    list = std::move(list).with_child(
        build_empty_state(context, "History recovery needed", *model.history_banner).with_id("history_recovery"));
  }
  return scroll_page(page_column(context)
                         .with_id("history_page")
                         .with_max_width(HISTORY_MAX_WIDTH)
                         .with_child(std::move(header))
                         .with_child(std::move(list)));
}

}  // namespace zuno::screens
