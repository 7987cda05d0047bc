/*
 * Builds the playlist page. It looks the playlist up by id and shows a "Playlist unavailable"
 * empty state when the id is unknown. Otherwise it resolves the playlist's ids to known videos
 * through playlist_videos. That one resolved list drives both the "Play all" chip and the list of
 * compact rows under a header, divider and "Videos" heading. When no id resolves, the chip is left
 * out and the list shows the loading state.
 */
#include "src/screens/playlist.h"

#include <utility>

#include "src/widgets/thumbnail.h"

namespace zuno::screens {

namespace {

using widgets::flex::FlexAlign;
using widgets::flex::FlexSize;

// The subtitle's count comes from playlist.video_count and not from videos.size(), so it can
// differ from the number of rows listed.
Flex info_column(const BuildContext& context, const command::UiMessageQueue& queue, const model::Playlist& playlist,
                 const std::vector<const model::Video*>& videos) {
  const vesk_ui::Theme& theme = context.theme;
  Flex column = Flex::column()
                    .with_grow(1)
                    .with_shrink(1)
                    .with_gap(PLAYLIST_INFO_GAP)
                    .with_cross_align(FlexAlign::Start)
                    .with_child(text(playlist.title, TEXT_DISPLAY))
                    .with_child(text(playlist.channel_name + "  \u2022  " + videos_label(playlist.video_count),
                                     TEXT_BODY_LARGE, theme.muted_text));
  // With no resolved video there is no "Play all", and front() is never called on an empty list.
  if (videos.empty()) return column;
  return std::move(column).with_child(
      build_action_chip(context, queue, "Play all", GLYPH_PLAY, command::UiMessage::OpenVideo{videos.front()->id}, true)
          .with_id("playlist_play"));
}

}  // namespace

// Ids that find_video cannot resolve are skipped, and the order is kept: ids [a, b, c] with b
// unknown give [a, c]. The pointers come from the model, so they hold only while that model does.
std::vector<const model::Video*> playlist_videos(const model::Model& model, const model::Playlist& playlist) {
  std::vector<const model::Video*> videos;
  for (const std::string& id : playlist.video_ids) {
    if (const model::Video* video = model.find_video(id)) videos.push_back(video);
  }
  return videos;
}

vesk_ui::widget::Scrollable build_playlist_screen(const model::Model& model, const BuildContext& context,
                                                  const command::UiMessageQueue& queue, const ImageStoreHandle& store,
                                                  std::string_view playlist_id) {
  const model::Playlist* playlist = model.find_playlist(playlist_id);
  // An unknown id gets the empty state padded by PAGE_MARGIN; the normal page uses the theme's
  // page padding.
  if (playlist == nullptr) {
    return scroll_page(
        Flex::column().with_padding(PAGE_MARGIN).with_child(build_empty_state(context, "Playlist unavailable", "")));
  }
  const std::vector<const model::Video*> videos = playlist_videos(model, *playlist);
  // The picture column is fixed at PLAYLIST_PICTURE_WIDTH. Its thumbnail uses the playlist's seed
  // and thumbnail_url and has no duration badge, and the info column takes the rest of the width.
  Flex header = Flex::row()
                    .with_width(FlexSize::fill())
                    .with_gap(HERO_GAP)
                    .with_cross_align(FlexAlign::Start)
                    .with_child(Flex::column()
                                    .with_width(FlexSize::px(PLAYLIST_PICTURE_WIDTH))
                                    .with_child(widgets::thumbnail::Thumbnail(playlist->seed, 0)
                                                    .with_height(PLAYLIST_PICTURE_HEIGHT)
                                                    .with_image(store, playlist->thumbnail_url)
                                                    .with_duration_badge(false)))
                    .with_child(info_column(context, queue, *playlist, videos));
  Flex list = Flex::column().with_width(FlexSize::fill()).with_gap(PLAYLIST_LIST_GAP);
  // When nothing resolved, the loop below adds nothing, so the loading state is the list's only
  // child.
  if (videos.empty()) {
    list =
        std::move(list).with_child(build_empty_state(context, "Loading playlist", "Fetching the playlist's videos."));
  }
  for (const model::Video* video : videos) {
    list = std::move(list).with_child(build_video_row(model, context, queue, store, *video));
  }
  Flex page = Flex::column()
                  .with_id("playlist_page")
                  .with_width(FlexSize::fill())
                  .with_padding(static_cast<float>(context.theme.page_padding))
                  .with_gap(PAGE_GAP)
                  .with_child(std::move(header))
                  .with_child(theme_divider(context))
                  .with_child(text("Videos", TEXT_HEADING))
                  .with_child(std::move(list));
  return scroll_page(std::move(page));
}

}  // namespace zuno::screens
