/*
 * Builds the search page as a scrollable flex tree from the model and the route's query.
 * build_search_screen first collects matches with gather, then lays out the type chips and exactly
 * one body below them: skeletons while pending, a retry state for a stored error, an empty state
 * for a blank query or no matches, or the summary followed by results_column. results_column
 * places creators, then playlists, then videos, and gives a video a single wide card when it is
 * the only result. Every clickable piece only queues a UiMessage on the passed queue; nothing here
 * writes to the model.
 */
#include "src/screens/search.h"

#include <array>
#include <utility>

#include "lib/base/unicode.h"
#include "src/widgets/thumbnail.h"

namespace zuno::screens {

namespace {

using widgets::flex::FlexAlign;
using widgets::flex::FlexSize;

// One filterable result kind: the model's enum value, the chip text, the chip's widget id, and a
// pointer to the Model member function that reports whether that kind is currently shown.
struct ResultType {
  model::SearchResultType type;
  std::string_view label;
  std::string_view id;
  bool (model::Model::*shown)() const;
};

// The chips appear in this table's order. gather does not read this table; it calls the same three
// show_ functions directly.
constexpr std::array<ResultType, 3> RESULT_TYPES = {{
    {model::SearchResultType::Video, "Video", "type_chip_video", &model::Model::show_videos},
    {model::SearchResultType::Playlist, "Playlist", "type_chip_playlist", &model::Model::show_playlists},
    {model::SearchResultType::Creator, "Creator", "type_chip_creator", &model::Model::show_creators},
}};

// Borrowed pointers as returned by the model's search calls; they are dereferenced during this
// same build from the same model.
struct Results {
  std::vector<const model::Video*> videos;
  std::vector<const model::Playlist*> playlists;
  std::vector<const model::Channel*> creators;
  // A hidden kind adds zero here, because gather leaves its vector empty.
  std::size_t total() const { return videos.size() + playlists.size() + creators.size(); }
};

// Only the kinds whose show flag is on are searched. Turning a chip off therefore removes that
// section and also drops its matches from the summary count and the no-results check. The query is
// passed through untrimmed.
Results gather(const model::Model& model, std::string_view query) {
  Results results;
  if (model.show_videos()) results.videos = model.search_videos(query);
  if (model.show_playlists()) results.playlists = model.search_playlists(query);
  if (model.show_creators()) results.creators = model.search_creators(query);
  return results;
}

Flex type_chip(const BuildContext& context, const command::UiMessageQueue& queue, const model::Model& model,
               const ResultType& type) {
  const vesk_ui::Theme& theme = context.theme;
  // Calls the table's member function pointer on the model. A shown kind gets a chip filled with
  // the primary colour; a hidden kind gets an outlined chip.
  const bool active = (model.*type.shown)();
  const double radius = theme.control_radius;
  // The message carries model::code of the kind rather than the enum itself. Both styles below
  // share this id, message and label and differ only in surface and text colour.
  Flex chip = Flex::row()
                  .with_id(std::string(type.id))
                  .with_padding_edges(symmetric_padding(TYPE_CHIP_PADDING_X, TYPE_CHIP_PADDING_Y))
                  .with_message(queue, command::UiMessage::ToggleResultType{model::code(type.type)})
                  .with_label(std::string(type.label));
  if (active) {
    // The text colour is the contrasting colour computed for theme.primary, so the label is drawn
    // against the same fill the chip uses.
    const vesk_ui::Color ink = with_contrast_text(theme.primary).text;
    return std::move(chip)
        .with_surface(filled_surface(theme.primary, radius))
        .with_hover_surface(filled_surface(theme.primary_hover, radius))
        .with_child(text(std::string(type.label), TEXT_BODY, ink));
  }
  return std::move(chip)
      .with_surface(outlined_surface(theme.surface, theme.surface, radius))
      .with_hover_surface(filled_surface(theme.surface_hover, radius))
      .with_child(text(std::string(type.label), TEXT_BODY, theme.text));
}

Flex type_chips(const BuildContext& context, const command::UiMessageQueue& queue, const model::Model& model) {
  Flex row = Flex::row()
                 .with_id("search_type_chips")
                 .with_width(FlexSize::fill())
                 .with_gap(static_cast<float>(context.theme.chip_gap))
                 .with_wrap();
  // The builder is consumed and reassigned on each pass, appending one chip per table row in table
  // order.
  for (const ResultType& type : RESULT_TYPES) row = std::move(row).with_child(type_chip(context, queue, model, type));
  return row;
}

Flex creator_card(const BuildContext& context, const command::UiMessageQueue& queue, const ImageStoreHandle& store,
                  const model::Model& model, const model::Channel& channel) {
  const vesk_ui::Theme& theme = context.theme;
  Flex name_row = Flex::row()
                      .with_gap(CREATOR_NAME_GAP)
                      .with_cross_align(FlexAlign::Center)
                      .with_child(text(channel.name, TEXT_HEADING))
                      .with_child_if(channel.verified, icon(GLYPH_VERIFIED, ICON_INLINE, theme.muted_text));
  // creator_card_line can return an empty string: when the handle is empty or equals the id and
  // there is no subscriber label. In that case the card keeps only the name row.
  std::string line = creator_card_line(channel);
  Flex lines = Flex::column().with_grow(1).with_shrink(1).with_gap(LINES_GAP).with_child(std::move(name_row));
  if (!line.empty()) lines = std::move(lines).with_child(text(std::move(line), TEXT_SECONDARY, theme.muted_text));
  // The whole row and its trailing "View" chip send the same OpenChannel message with the channel
  // id, so either one opens the creator.
  return Flex::row()
      .with_id("creator_card_" + channel.id)
      .with_width(FlexSize::fill())
      .with_gap(CREATOR_RESULT_GAP)
      .with_padding(CREATOR_RESULT_PADDING)
      .with_cross_align(FlexAlign::Center)
      .with_hover_surface(filled_surface(theme.surface_hover, theme.row_radius))
      .with_message(queue, command::UiMessage::OpenChannel{channel.id})
      .with_label("Open creator: " + channel.name)
      .with_child(build_channel_avatar(store, model, channel.id, channel.name, AVATAR_MEDIUM))
      .with_child(std::move(lines))
      .with_child(
          build_action_chip(context, queue, "View", NO_GLYPH, command::UiMessage::OpenChannel{channel.id}, false));
}

// The second child is an overlay column that fills the picture (fraction 1.0 on both axes). It is
// aligned End on both axes, so the count badge sits in the far corner, inset by PICTURE_INSET.
Flex playlist_picture(const ImageStoreHandle& store, const model::Playlist& playlist) {
  const std::string count = videos_label(playlist.video_count);
  Flex badge = Flex::row()
                   .with_gap(PICTURE_BADGE_GAP)
                   .with_padding_edges(symmetric_padding(PICTURE_BADGE_PADDING_X, PICTURE_BADGE_PADDING_Y))
                   .with_cross_align(FlexAlign::Center)
                   .with_surface(filled_surface(vesk_ui::BLACK.with_alpha8(OVERLAY_ALPHA), PICTURE_BADGE_RADIUS))
                   .with_child(icon(GLYPH_PLAYLIST, ICON_BADGE, vesk_ui::WHITE))
                   .with_child(text(count, TEXT_TINY, vesk_ui::WHITE));
  return Flex::column()
      .with_width(FlexSize::fill())
      .with_height(FlexSize::px(VIDEO_CARD_THUMBNAIL_HEIGHT))
      // A playlist has no one duration: its picture carries only the count badge laid over it.
      .with_child(widgets::thumbnail::Thumbnail(playlist.seed, 0)
                      .with_height(VIDEO_CARD_THUMBNAIL_HEIGHT)
                      .with_image(store, playlist.thumbnail_url)
                      .with_duration_badge(false))
      .with_child(Flex::column()
                      .with_width(FlexSize::fraction(1.0f))
                      .with_height(FlexSize::fraction(1.0f))
                      .with_overlay(true)
                      .with_padding(PICTURE_INSET)
                      .with_main_align(FlexAlign::End)
                      .with_cross_align(FlexAlign::End)
                      .with_child(std::move(badge)));
}

// Uses the VIDEO_CARD_ spacing constants and is laid out by build_video_grid, so playlist cards
// take a video card's shape. The count label is computed here and again in playlist_picture.
Flex playlist_card(const BuildContext& context, const command::UiMessageQueue& queue, const ImageStoreHandle& store,
                   const model::Playlist& playlist) {
  const vesk_ui::Theme& theme = context.theme;
  const std::string count = videos_label(playlist.video_count);
  Flex meta = Flex::row()
                  .with_width(FlexSize::fill())
                  .with_gap(VIDEO_CARD_DETAILS_GAP)
                  .with_cross_align(FlexAlign::Start)
                  .with_child(icon(GLYPH_PLAYLIST, ICON_HEADER, theme.header_icon))
                  .with_child(Flex::column()
                                  .with_grow(1)
                                  .with_shrink(1)
                                  .with_gap(LINES_GAP)
                                  .with_child(text(playlist.title, TEXT_TITLE))
                                  .with_child(text(playlist.channel_name + " \u2022 Playlist", TEXT_SECONDARY,
                                                   theme.muted_text))
                                  .with_child(text(count, TEXT_SECONDARY, theme.muted_text)));
  return Flex::column()
      .with_id("playlist_card_" + playlist.id)
      .with_width(FlexSize::fill())
      .with_gap(VIDEO_CARD_GAP)
      .with_padding(VIDEO_CARD_PADDING)
      .with_hover_surface(filled_surface(theme.surface_hover, theme.card_radius))
      .with_message(queue, command::UiMessage::OpenPlaylist{playlist.id})
      .with_label("Open playlist: " + playlist.title)
      .with_child(playlist_picture(store, playlist))
      .with_child(std::move(meta));
}

// Each section is added only when non-empty, in the fixed order creators, playlists, videos.
// Creators stack in one column that forms a column focus group.
Flex results_column(const BuildContext& context, const command::UiMessageQueue& queue, const ImageStoreHandle& store,
                    const model::Model& model, const Results& results) {
  Flex column = Flex::column().with_width(FlexSize::fill()).with_gap(PAGE_GAP);
  if (!results.creators.empty()) {
    Flex creators = Flex::column()
                        .with_id("creator_results")
                        .with_width(FlexSize::fill())
                        .with_gap(CREATOR_RESULTS_GAP)
                        .with_focus_group(vesk_ui::widget::FocusGroup::Column);
    // Each pointer is dereferenced without a check, so the model's search_creators is relied on to
    // return only non-null entries.
    for (const model::Channel* channel : results.creators) {
      creators = std::move(creators).with_child(creator_card(context, queue, store, model, *channel));
    }
    column = std::move(column).with_child(std::move(creators));
  }
  if (!results.playlists.empty()) {
    std::vector<Flex> cards;
    for (const model::Playlist* playlist : results.playlists)
      cards.push_back(playlist_card(context, queue, store, *playlist));
    // Playlists go through build_video_grid with their own "playlist_grid" id, while videos below
    // go through video_grid.
    column = std::move(column).with_child(build_video_grid(context, std::move(cards), "playlist_grid"));
  }
  // With no videos the column ends after creators and playlists, and the single-card case below is
  // never reached.
  if (results.videos.empty()) return column;
  // total counts every kind, so the wide single card is used only when that video is the entire
  // result set. For example, 1 video and 1 creator give a total of 2, and the video goes into a
  // grid of one.
  if (results.total() == 1) {
    return std::move(column).with_child(
        Flex::row()
            .with_id("sparse_video_result")
            .with_width(FlexSize::fill())
            .with_child(Flex::column()
                            .with_width(FlexSize::px(SPARSE_VIDEO_WIDTH))
                            .with_child(build_video_card(model, context, queue, store, *results.videos.front()))));
  }
  std::vector<Flex> cards;
  for (const model::Video* video : results.videos)
    cards.push_back(build_video_card(model, context, queue, store, *video));
  return std::move(column).with_child(video_grid(context, std::move(cards)));
}

// total is the count already computed by results.total(); the wording comes from search_summary.
Flex summary(const BuildContext& context, std::size_t total) {
  return Flex::column()
      .with_id("search_results_summary")
      .with_gap(LINES_GAP)
      .with_child(text("Search results", TEXT_RESULTS))
      .with_child(text(search_summary(total), TEXT_BODY, context.theme.muted_text));
}

}  // namespace

// Returns nothing while a search is pending, even if an earlier error is still stored, so the
// skeletons take precedence. Otherwise search_failed picks the heading, and a stored error with
// that flag off reads "Search delayed".
std::optional<std::string_view> search_problem_heading(const model::Model& model) {
  if (model.search_pending || !model.search_error.has_value()) return std::nullopt;
  return model.search_failed ? std::string_view("Search failed") : std::string_view("Search delayed");
}

// The singular is used only for exactly 1: 0 gives "0 results shown" and 4 gives "4 results
// shown". The page itself shows the no-results state instead of the summary when the count is 0.
std::string search_summary(std::size_t total) {
  return std::to_string(total) + (total == 1 ? " result" : " results") + " shown";
}

// A handle equal to the id is treated as absent. For example, handle "@a" with subscriber label L
// gives "@a • L". With no usable handle the line is L alone, or empty when subscribers_label
// returns none.
std::string creator_card_line(const model::Channel& channel) {
  const std::optional<std::string> subscribers = subscribers_label(channel.subscribers);
  if (!channel.handle.empty() && channel.handle != channel.id) {
    return subscribers.has_value() ? channel.handle + " \u2022 " + *subscribers : channel.handle;
  }
  return subscribers.value_or(std::string());
}

vesk_ui::widget::Scrollable build_search_screen(const model::Model& model, const BuildContext& context,
                                                const command::UiMessageQueue& queue, const ImageStoreHandle& store,
                                                std::string_view query) {
  // Results are gathered before the body is chosen, so the model's search calls run even when the
  // page then shows skeletons, an error or the blank-query state.
  const Results results = gather(model, query);
  Flex page = Flex::column()
                  .with_width(FlexSize::fill())
                  .with_padding(PAGE_MARGIN)
                  .with_gap(PAGE_GAP)
                  .with_child(type_chips(context, queue, model));
  // The branches run in priority order: pending, then a stored error, then a blank query, then
  // zero matches, then results. Only the first one that applies is shown under the chips.
  if (model.search_pending) {
    page = std::move(page).with_child(build_skeleton_grid(context, SEARCH_SKELETON_CARDS));
  } else if (const std::optional<std::string_view> problem = search_problem_heading(model)) {
    page = std::move(page).with_child(build_retry_state(context, queue, std::string(*problem), *model.search_error));
  } else if (trim(query).empty()) {
    page = std::move(page).with_child(
        build_empty_state(context, "Search Zuno", "Type a query above to find videos, playlists and creators."));
  } else if (results.total() == 0) {
    page = std::move(page).with_child(
        build_empty_state(context, "No results", "Nothing matched that search \u2014 try different words or filters."));
  } else {
    page = std::move(page)
               .with_child(summary(context, results.total()))
               .with_child(results_column(context, queue, store, model, results));
  }
  return scroll_page(std::move(page));
}

}  // namespace zuno::screens
