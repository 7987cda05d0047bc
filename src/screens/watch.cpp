/*
 * Builds the page for watching one video: a player box across the top, and below it a body whose
 * main column (title, actions, creator, description, comments) sits beside the "Up next" list on
 * wide pages or above it on narrow ones. build_watch_screen looks the video up. It turns the
 * video's segments and the quality settings into timeline marks and a resolution entry, and pushes
 * them into the player handle on every build. It then sizes the player from the viewport and
 * assembles the sections into a scroll page. Every builder reads the model and its setting flags
 * at build time. Buttons post UiMessage values to the queue instead of changing the model
 * themselves. build_notices builds a separate band that the caller places outside the page's flow.
 */
#include "src/screens/watch.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "lib/base/unicode.h"
#include "platform/vesk_ui/core/format.h"
#include "src/api/community_categories.h"
#include "src/widgets/player_host.h"

namespace zuno::screens {

namespace {

using vesk_ui::widget::video_player::PlayerSetting;
using vesk_ui::widget::video_player::SponsorMark;
using widgets::flex::FlexAlign;
using widgets::flex::FlexPadding;
using widgets::flex::FlexSize;
using widgets::flex::FlexSurface;

// The order matters: each entry's index is what the resolution setting selects, and the last entry
// is treated specially when matching what is playing.
constexpr std::array<std::string_view, 4> QUALITY_OPTIONS = {"1080p", "720p", "480p", "auto"};
// The two codes the player keeps with its resolution entry.
constexpr std::uint8_t QUALITY_CODE_A = 9;
constexpr std::uint8_t QUALITY_CODE_B = 1;
// After the preferred quality in the resolution menu.
constexpr std::string_view PREFERRED_MARK = " (preferred)";

// The leading "<digits>p" of a stream's quality text ("720p60" gives "720p"); the whole text otherwise.
std::string_view quality_height(std::string_view quality) {
  // Whitespace is trimmed first, so " 480p30 " gives "480p". A "p" is required right after at
  // least one digit: "720" and "p60" come back unchanged, so they match no option.
  quality = trim(quality);
  std::size_t digits = 0;
  while (digits < quality.size() && quality[digits] >= '0' && quality[digits] <= '9') ++digits;
  if (digits > 0 && digits < quality.size() && quality[digits] == 'p') return quality.substr(0, digits + 1);
  return quality;
}

// Community titles are used only when both setting flags are on; either flag alone leaves the
// catalogue title.
bool community_titles(const model::Model& model) {
  return model.settings.flag(model::SettingFlag::DeArrow) && model.settings.flag(model::SettingFlag::DeArrowTitles);
}

// The category's colour is converted channel by channel with no alpha argument given.
vesk_ui::Color marker_colour(model::SponsorCategory category) {
  const api::Rgb rgb = api::category_color(category);
  return vesk_ui::Color::from_rgba8(rgb.red, rgb.green, rgb.blue);
}

std::string category_word(model::SponsorCategory category) { return std::string(api::category_label(category)); }

// The skip button in the bottom-right corner over the player, above the player's own controls.
Flex skip_overlay(const BuildContext& context, const command::UiMessageQueue& queue, const model::Segment& segment) {
  const vesk_ui::Theme& theme = context.theme;
  // The same text is used for the visible label and the accessible label, for example "Skip "
  // followed by the category's label.
  const std::string label = "Skip " + category_word(segment.category);
  Flex button = Flex::row()
                    .with_id("sb_skip_btn")
                    .with_gap(SKIP_BUTTON_GAP)
                    .with_padding_edges(symmetric_padding(SKIP_BUTTON_PADDING_X, SKIP_BUTTON_PADDING_Y))
                    .with_cross_align(FlexAlign::Center)
                    .with_surface(FlexSurface{
                        theme.control_radius, vesk_ui::BLACK.with_alpha8(OVERLAY_ALPHA),
                        widgets::flex::FlexBorder{OUTLINE_WIDTH, vesk_ui::WHITE.with_alpha8(SKIP_OUTLINE_ALPHA)}})
                    .with_hover_surface(filled_surface(theme.header_icon, theme.control_radius))
                    .with_message(queue, command::UiMessage::SkipSegment{segment.end})
                    .with_label(label)
                    .with_child(text(label, TEXT_BODY, vesk_ui::WHITE))
                    .with_child(icon(GLYPH_SKIP, ICON_INLINE, vesk_ui::WHITE));
  // A full-size overlay column aligned to its end on both axes puts the button in the bottom-right
  // corner. The right and bottom padding keep it inset from the edges. The message carries
  // segment.end, the time to jump to.
  return Flex::column()
      .with_width(FlexSize::fraction(1.0f))
      .with_height(FlexSize::fraction(1.0f))
      .with_overlay(true)
      .with_padding_edges(FlexPadding{0, 0, SKIP_INSET_RIGHT, SKIP_INSET_BOTTOM})
      .with_main_align(FlexAlign::End)
      .with_cross_align(FlexAlign::End)
      .with_child(std::move(button));
}

// What stands in the player's place when its video has no stream to show: why, and "Try again" when asking
// again may help.
Flex stream_problem_overlay(const BuildContext& context, const command::UiMessageQueue& queue,
                            const model::StreamProblem& problem) {
  // The column fills the player box as an overlay and centres the problem text both ways.
  Flex column = Flex::column()
                    .with_id("stream_problem")
                    .with_width(FlexSize::fraction(1.0f))
                    .with_height(FlexSize::fraction(1.0f))
                    .with_overlay(true)
                    .with_padding(STREAM_PROBLEM_PADDING)
                    .with_gap(STREAM_PROBLEM_GAP)
                    .with_main_align(FlexAlign::Center)
                    .with_cross_align(FlexAlign::Center)
                    .with_child(text(problem.text, TEXT_LABEL, vesk_ui::WHITE));
  // Without retry only the text is shown; the "Try again" chip is added only when the problem says
  // asking again may help.
  if (!problem.retry) return column;
  return std::move(column).with_child(
      build_action_chip(context, queue, "Try again", NO_GLYPH, command::UiMessage::TryAgain{}, true)
          .with_id("try_again"));
}

Flex player_section(const BuildContext& context, const command::UiMessageQueue& queue, const model::Model& model,
                    const model::Video& video, const widgets::player_host::VideoPlayerHandle& player,
                    const WatchPlayerSize& size, bool has_marks) {
  // The box has the player's computed pixel size, so the overlays added below, which use 1.0
  // fractions, cover exactly the player area.
  Flex box =
      Flex::column().with_width(FlexSize::px(static_cast<float>(size.width))).with_height(FlexSize::px(size.height));
  // Without a player handle the box stays empty at full size, but the overlays can still be placed
  // in it.
  if (player != nullptr) box = std::move(box).with_child(widgets::player_host::PlayerHost(player, size.height));
  // A stream problem is shown only when it belongs to this video, so a problem recorded for
  // another video id does not appear over this one.
  if (model.stream_problem.has_value() && model.stream_problem->video_id == video.id) {
    box = std::move(box).with_child(stream_problem_overlay(context, queue, *model.stream_problem));
  }
  if (const std::optional<model::Segment> offer = watch_skip_offer(model, video)) {
    box = std::move(box).with_child(skip_overlay(context, queue, *offer));
  }
  Flex section =
      Flex::column()
          .with_width(FlexSize::fill())
          .with_child(
              Flex::row().with_width(FlexSize::fill()).with_main_align(FlexAlign::Center).with_child(std::move(box)));
  // The id is set only when there are timeline marks to show.
  if (has_marks) section = std::move(section).with_id("sb_timeline");
  return section;
}

Flex notices(const BuildContext& context, const model::Model& model) {
  const vesk_ui::Theme& theme = context.theme;
  Flex column = Flex::column()
                    .with_id("notices")
                    .with_width(FlexSize::fill())
                    .with_max_width(NOTICES_MAX_WIDTH)
                    .with_gap(NOTICES_GAP);
  // At most SHOWN_NOTICE_LIMIT notices are drawn, taken from the front of the model's list; the
  // rest are not shown until earlier ones are gone.
  const std::size_t shown = std::min(model.notices().size(), SHOWN_NOTICE_LIMIT);
  for (std::size_t i = 0; i < shown; ++i) {
    column = std::move(column).with_child(
        Flex::row()
            .with_width(FlexSize::fill())
            .with_gap(NOTICE_GAP)
            .with_padding_edges(symmetric_padding(NOTICE_PADDING_X, NOTICE_PADDING_Y))
            .with_cross_align(FlexAlign::Center)
            .with_surface(outlined_surface(theme.surface, theme.surface, theme.control_radius))
            .with_child(icon(GLYPH_SKIP, ICON_INLINE, theme.header_icon))
            .with_child(Flex::row().with_grow(1).with_shrink(1).with_child(
                text(model.notices()[i], TEXT_SECONDARY, theme.text))));
  }
  return column;
}

// The chip shows the count; assistive technology hears what the button does and whether it is on.
// The catalogue gives 0 when it knows no like count: then the chip names the action instead of showing a
// number, and liking does not make up a count of 1.
std::string like_chip_text(const model::Model& model, const model::Video& video) {
  // The check is on the catalogue's count, not on the displayed count. A video with likes == 0
  // shows "Like" even after the user likes it, while a video with 1,200 likes shows the compact
  // form of model.displayed_like_count.
  if (video.likes == 0) return "Like";
  return vesk_ui::format::compact_count(model.displayed_like_count(video));
}

Flex like_chip(const BuildContext& context, const command::UiMessageQueue& queue, const model::Model& model,
               const model::Video& video) {
  // The accessible label is "Like" when no count is known, and otherwise "Like, " followed by the
  // same shown text, for example "Like, 1.2K". with_toggled passes the liked state to assistive
  // technology separately.
  const std::string shown = like_chip_text(model, video);
  const bool liked = model.is_liked(video.id);
  return build_action_chip(context, queue, shown, GLYPH_LIKE, command::UiMessage::ToggleLike{video.id}, liked)
      .with_id("like_btn")
      .with_label(video.likes == 0 ? std::string("Like") : "Like, " + shown)
      .with_toggled(liked);
}

Flex dislike_pill(const BuildContext& context, const model::Model& model, const model::Video& video) {
  const vesk_ui::Theme& theme = context.theme;
  // An absent count shows an em dash and is announced as "Dislikes not known", not as zero.
  const std::optional<std::uint64_t> count = model.dislike_count(video.id);
  const std::string shown = count.has_value() ? vesk_ui::format::compact_count(*count) : "\u2014";
  const auto spacing = static_cast<float>(theme.spacing);
  return Flex::row()
      .with_id("dislike_pill")
      .with_gap(static_cast<float>(theme.chip_gap))
      .with_padding_edges(symmetric_padding(spacing, CHIP_PADDING_Y))
      .with_cross_align(FlexAlign::Center)
      .with_surface(outlined_surface(theme.surface, theme.surface, theme.control_radius))
      .with_child(icon(GLYPH_DISLIKE, ICON_CHIP, theme.text))
      .with_child(text(shown, TEXT_LABEL, theme.text)
                      .with_accessible_name(count.has_value() ? "Dislikes, " + shown : "Dislikes not known"));
}

Flex action_row(const BuildContext& context, const command::UiMessageQueue& queue, const model::Model& model,
                const model::Video& video) {
  const vesk_ui::Theme& theme = context.theme;
  // The row wraps. The spacer after the views text pushes the like chip and the chips after it to
  // the far side while they fit on one line.
  Flex row = Flex::row()
                 .with_width(FlexSize::fill())
                 .with_gap(WATCH_ROW_GAP)
                 .with_wrap()
                 .with_cross_align(FlexAlign::Center)
                 .with_child(text(views_and_published(video.views, video.published), TEXT_BODY, theme.muted_text))
                 .with_child(spacer())
                 .with_child(like_chip(context, queue, model, video));
  // The dislike pill is added only when the ReturnDislike flag is on; queue and share always
  // follow the like chip.
  if (model.settings.flag(model::SettingFlag::ReturnDislike)) {
    row = std::move(row).with_child(dislike_pill(context, model, video));
  }
  return std::move(row)
      .with_child(build_queue_button(model, context, video.id))
      .with_child(build_action_chip(context, queue, "Share", GLYPH_CHEVRON, command::UiMessage::Share{video.id}, false)
                      .with_id("share_btn"));
}

Flex subscribe_chip(const BuildContext& context, const command::UiMessageQueue& queue, const model::Model& model,
                    const std::string& channel_id) {
  // The last argument is true only while not subscribed, and the check glyph appears only once
  // subscribed.
  const bool subscribed = model.is_subscribed(channel_id);
  return build_action_chip(context, queue, subscribed ? "Subscribed" : "Subscribe", subscribed ? GLYPH_CHECK : NO_GLYPH,
                           command::UiMessage::ToggleSubscription{channel_id}, !subscribed);
}

Flex channel_row(const BuildContext& context, const command::UiMessageQueue& queue, const ImageStoreHandle& store,
                 const model::Model& model, const model::Video& video) {
  const vesk_ui::Theme& theme = context.theme;
  // A video whose answer named no creator (or named one in no shape of the site's) has only a name to show:
  // nothing to open and nothing to subscribe to.
  const bool named = !video.channel_id.empty();
  // The column grows and shrinks so the subscribe chip stays at the row's end. It gets a click
  // message and label only when the video names a channel id.
  Flex creator = Flex::column().with_grow(1).with_shrink(1).with_gap(TIGHT_LINES_GAP);
  if (named) {
    creator = std::move(creator)
                  .with_message(queue, command::UiMessage::OpenChannel{video.channel_id})
                  .with_label("Open creator: " + video.channel_name);
  }
  creator = std::move(creator).with_child(text(video.channel_name, TEXT_NAME));
  // The subscriber line needs both a known channel and a label from subscribers_label; otherwise
  // only the name shows.
  const model::Channel* channel = model.find_channel(video.channel_id);
  if (channel != nullptr) {
    if (std::optional<std::string> subscribers = subscribers_label(channel->subscribers)) {
      creator = std::move(creator).with_child(text(std::move(*subscribers), TEXT_CAPTION, theme.muted_text));
    }
  }
  return Flex::row()
      .with_width(FlexSize::fill())
      .with_gap(WATCH_ROW_GAP)
      .with_cross_align(FlexAlign::Center)
      .with_child(build_channel_avatar(store, model, video.channel_id, video.channel_name, AVATAR_ROW))
      .with_child(std::move(creator))
      .with_child_if(named, subscribe_chip(context, queue, model, video.channel_id).with_id("subscribe_btn"));
}

Flex description_card(const BuildContext& context, const model::Video& video) {
  const vesk_ui::Theme& theme = context.theme;
  return Flex::column()
      .with_width(FlexSize::fill())
      .with_gap(DESCRIPTION_GAP)
      .with_padding(DESCRIPTION_PADDING)
      .with_surface(outlined_surface(theme.card, theme.card, theme.card_radius))
      .with_child(text(video.description, TEXT_BODY_LARGE, theme.muted_text));
}

Flex comment_top_line(const BuildContext& context, const model::Comment& comment) {
  const vesk_ui::Theme& theme = context.theme;
  Flex line = Flex::row().with_gap(COMMENT_TOP_LINE_GAP).with_cross_align(FlexAlign::Center);
  // The pinned badge comes before the author and the heart after the time, so the author and time
  // keep their order either way.
  if (comment.pinned) {
    line = std::move(line).with_child(Flex::row()
                                          .with_padding_edges(symmetric_padding(PINNED_PADDING_X, PINNED_PADDING_Y))
                                          .with_surface(filled_surface(theme.surface, BADGE_RADIUS))
                                          .with_child(text("Pinned", TEXT_BADGE, theme.muted_text)));
  }
  line = std::move(line)
             .with_child(text(comment.author, TEXT_BODY, theme.text))
             .with_child(text(comment.time_ago, TEXT_META, theme.muted_text));
  return std::move(line).with_child_if(comment.hearted, icon(GLYPH_LIKE, ICON_BADGE, theme.accent));
}

Flex comment_row(const BuildContext& context, const model::Comment& comment) {
  const vesk_ui::Theme& theme = context.theme;
  // The fixed box reserves the gap between the likes and the reply count, so the reply count, when
  // present, sits a set distance after the likes.
  Flex bottom = Flex::row()
                    .with_gap(COMMENT_LIKES_GAP)
                    .with_cross_align(FlexAlign::Center)
                    .with_child(icon(GLYPH_LIKE, ICON_COMMENT, theme.muted_text))
                    .with_child(text(vesk_ui::format::compact_count(comment.likes), TEXT_META, theme.muted_text))
                    .with_child(fixed_box(COMMENT_REPLIES_SPACE, 1));
  // No reply text for zero replies. One reply reads "1 reply"; any other count, such as 3, reads
  // "3 replies".
  if (comment.replies != 0) {
    bottom = std::move(bottom).with_child(text(
        std::to_string(comment.replies) + (comment.replies == 1 ? " reply" : " replies"), TEXT_META, theme.muted_text));
  }
  return Flex::row()
      .with_width(FlexSize::fill())
      .with_gap(COMMENT_GAP)
      .with_cross_align(FlexAlign::Start)
      .with_child(build_initials_avatar(comment.author))
      .with_child(Flex::column()
                      .with_grow(1)
                      .with_shrink(1)
                      .with_gap(COMMENT_LINES_GAP)
                      .with_child(comment_top_line(context, comment))
                      .with_child(text(comment.text, TEXT_BODY_LARGE))
                      .with_child(std::move(bottom)));
}

Flex comments_section(const BuildContext& context, const model::Model& model, const model::Video& video) {
  const vesk_ui::Theme& theme = context.theme;
  // The heading counts the video's comments even when the setting hides them, so the count stays
  // visible next to the hidden notice.
  Flex section =
      Flex::column()
          .with_width(FlexSize::fill())
          .with_gap(COMMENTS_GAP)
          .with_child(Flex::row()
                          .with_gap(COMMENTS_HEADING_GAP)
                          .with_cross_align(FlexAlign::Center)
                          .with_child(text(count_label(video.comments.size(), "Comment", "Comments"), TEXT_COMMENTS)));
  // Only the text below the heading depends on ShowComments; comment rows are built only when it
  // is on.
  if (!model.settings.flag(model::SettingFlag::ShowComments)) {
    return std::move(section).with_child(text("Comments hidden (enable in settings).", TEXT_BODY, theme.muted_text));
  }
  for (const model::Comment& comment : video.comments)
    section = std::move(section).with_child(comment_row(context, comment));
  return section;
}

Flex main_column(const BuildContext& context, const command::UiMessageQueue& queue, const ImageStoreHandle& store,
                 const model::Model& model, const model::Video& video) {
  // The spacer pushes the settings button to the right end of its row.
  Flex settings_row = Flex::row()
                          .with_width(FlexSize::fill())
                          .with_gap(WATCH_ROW_GAP)
                          .with_cross_align(FlexAlign::Center)
                          .with_child(spacer())
                          .with_child(build_icon_button(context, queue, GLYPH_SETTINGS,
                                                        command::UiMessage::Navigate{model::Route::settings()})
                                          .with_id("watch_settings"));
  return Flex::column()
      .with_gap(WATCH_MAIN_GAP)
      .with_child(std::move(settings_row))
      .with_child(text(video.display_title(community_titles(model)), TEXT_VIDEO))
      .with_child(action_row(context, queue, model, video))
      .with_child(theme_divider(context))
      .with_child(channel_row(context, queue, store, model, video))
      .with_child(description_card(context, video))
      .with_child(theme_divider(context))
      .with_child(comments_section(context, model, video));
}

Flex related_column(const BuildContext& context, const command::UiMessageQueue& queue, const ImageStoreHandle& store,
                    const model::Model& model, const model::Video& video) {
  const vesk_ui::Theme& theme = context.theme;
  // The switch shows the current Autoplay flag and posts ToggleSetting for that flag to the queue
  // when used.
  widgets::controls::Switch autoplay(command::UiMessage::ToggleSetting{model::SettingFlag::Autoplay}, queue,
                                     model.settings.flag(model::SettingFlag::Autoplay));
  Flex header = Flex::row()
                    .with_width(FlexSize::fill())
                    .with_gap(RELATED_HEADER_GAP)
                    .with_cross_align(FlexAlign::Center)
                    .with_child(text("Up next", TEXT_HEADING))
                    .with_child(spacer())
                    .with_child(Flex::row()
                                    .with_gap(AUTOPLAY_GAP)
                                    .with_cross_align(FlexAlign::Center)
                                    .with_child(text("Autoplay", TEXT_SECONDARY, theme.muted_text))
                                    .with_child(std::move(autoplay).with_label("Autoplay")));
  Flex column = Flex::column().with_width(FlexSize::fill()).with_gap(RELATED_GAP).with_child(std::move(header));
  // Only the first WATCH_RELATED_LIMIT related videos, in the model's order, become rows.
  const std::vector<const model::Video*> related = model.related_videos(video.id);
  const std::size_t shown = std::min(related.size(), WATCH_RELATED_LIMIT);
  for (std::size_t i = 0; i < shown; ++i) {
    column = std::move(column).with_child(build_video_row(model, context, queue, store, *related[i]));
  }
  return column;
}

Flex body(const BuildContext& context, const command::UiMessageQueue& queue, const ImageStoreHandle& store,
          const model::Model& model, const model::Video& video, double page_width) {
  // Both columns are built first and only then arranged, so the width check decides placement and
  // nothing else.
  Flex main = main_column(context, queue, store, model, video);
  Flex related = related_column(context, queue, store, model, video);
  // Below WATCH_SIDE_COLUMN_FROM the columns stack with the main one full width. From that width
  // on they sit side by side, with the main column taking the remaining space and "Up next" fixed
  // at WATCH_SIDE_COLUMN_WIDTH.
  if (page_width < WATCH_SIDE_COLUMN_FROM) {
    return Flex::column()
        .with_width(FlexSize::fill())
        .with_gap(WATCH_BODY_GAP)
        .with_child(std::move(main).with_width(FlexSize::fill()))
        .with_child(std::move(related));
  }
  return Flex::row()
      .with_width(FlexSize::fill())
      .with_gap(WATCH_BODY_GAP)
      .with_cross_align(FlexAlign::Start)
      .with_child(std::move(main).with_grow(1).with_shrink(1))
      .with_child(std::move(related).with_width(FlexSize::px(static_cast<float>(WATCH_SIDE_COLUMN_WIDTH))));
}

// Hands the video's marks and the resolution entry to the player, each under a borrow that ends at once.
void configure_player(const widgets::player_host::VideoPlayerHandle& player, std::vector<SponsorMark> marks,
                      const model::Model& model) {
  // Without a player handle nothing is set, and the marks are dropped.
  if (player == nullptr) return;
  player->set_sponsor_marks(marks);
  player->set_setting(watch_quality_setting(model.settings, model.stream_quality));
}

}  // namespace

std::optional<Flex> build_notices(const model::Model& model, const BuildContext& context) {
  // Returns nothing when there are no notices, so the caller has no band to place.
  if (model.notices().empty()) return std::nullopt;
  // Under the page's view, not in the page's flow: a notice that comes or goes moves nothing the pointer is on
  // (the view only ends higher up or lower down), and it lies over no control, which a click through it would
  // press unseen.
  return Flex::column()
      .with_id("notices_band")
      .with_width(FlexSize::fill())
      .with_padding(NOTICES_MARGIN)
      .with_cross_align(FlexAlign::Center)
      .with_child(notices(context, model));
}

WatchPlayerSize watch_player_size(double content_width, double viewport_height) {
  // The player is as wide as a 16:9 frame whose height is PLAYER_VIEWPORT_SHARE of the viewport,
  // but no wider than the content, and at least 1. For example, if that share of the viewport
  // gives 1280 and the content is 1000 wide, the width is 1000 and the height 562.5. The floors of
  // 1 keep a zero-sized viewport from giving a zero-sized box.
  const double width = std::fmax(std::fmin(PLAYER_VIEWPORT_SHARE * viewport_height * 16.0 / 9.0, content_width), 1.0);
  const auto height = static_cast<float>(std::fmax(width * 9.0 / 16.0, 1.0));
  // The body under the player has its padding on both sides.
  return WatchPlayerSize{width, height, std::fmax(content_width - 2.0 * WATCH_BODY_PADDING, 0.0)};
}

std::vector<SponsorMark> watch_sponsor_marks(const model::Model& model, const model::Video& video) {
  // The result is empty when the sponsor-segment flag is off. In that case the player gets no
  // marks and the section gets no timeline id.
  std::vector<SponsorMark> marks;
  if (!model.settings.flag(model::SettingFlag::SponsorBlock)) return marks;
  // In seconds: the player places them by the length of the stream it plays, as it places the position.
  for (const model::Segment& segment : video.sponsor) {
    // Segments whose category is Disabled are not drawn; every other mode keeps its mark.
    if (model.settings.sponsor_mode(segment.category) == model::SponsorMode::Disabled) continue;
    marks.push_back(SponsorMark{segment.start, segment.end, marker_colour(segment.category)});
  }
  return marks;
}

PlayerSetting watch_quality_setting(const model::Settings& settings, std::string_view playing) {
  PlayerSetting setting;
  setting.key = "resolution";
  setting.label = "Resolution";
  // An unknown preferred quality selects index 0 ("1080p") and marks no entry as preferred.
  const auto found = std::find(QUALITY_OPTIONS.begin(), QUALITY_OPTIONS.end(), settings.preferred_quality);
  const std::size_t preferred =
      found == QUALITY_OPTIONS.end() ? 0 : static_cast<std::size_t>(found - QUALITY_OPTIONS.begin());
  for (std::size_t i = 0; i < QUALITY_OPTIONS.size(); ++i) {
    std::string option(QUALITY_OPTIONS[i]);
    // For example, a preference of "720p" gives "1080p", "720p (preferred)", "480p", "auto" with
    // index 1 selected.
    if (i == preferred && found != QUALITY_OPTIONS.end()) option += PREFERRED_MARK;
    setting.options.push_back(std::move(option));
  }
  setting.selected = preferred;
  // A blank playing text keeps the preferred selection.
  if (!trim(playing).empty()) {
    const std::string_view height = quality_height(playing);
    const auto plays = std::find(QUALITY_OPTIONS.begin(), QUALITY_OPTIONS.end(), height);
    // The last entry, "auto", is excluded from the match. So "480p30" selects index 2, while a
    // playing text of "auto" or "1440p" is appended as a fifth entry and selected at index 4.
    if (plays != QUALITY_OPTIONS.end() && plays != QUALITY_OPTIONS.end() - 1) {
      setting.selected = static_cast<std::size_t>(plays - QUALITY_OPTIONS.begin());
    } else {
      // A quality none of the choices names: shown as what plays, choosing it changes nothing.
      setting.options.emplace_back(trim(playing));
      setting.selected = setting.options.size() - 1;
    }
  }
  // Both codes are set on every entry this function returns, whatever was selected.
  setting.code_a = QUALITY_CODE_A;
  setting.code_b = QUALITY_CODE_B;
  return setting;
}

std::optional<model::Segment> watch_skip_offer(const model::Model& model, const model::Video& video) {
  // The first segment in the video's order that is in Show mode and contains the position wins.
  // The range includes its start but not its end, so at exactly segment.end the offer is gone.
  for (const model::Segment& segment : video.sponsor) {
    if (model.settings.sponsor_mode(segment.category) != model::SponsorMode::Show) continue;
    if (segment.start <= model.position && model.position < segment.end) return segment;
  }
  return std::nullopt;
}

vesk_ui::widget::Scrollable build_watch_screen(const model::Model& model, const BuildContext& context,
                                               const command::UiMessageQueue& queue, const ImageStoreHandle& store,
                                               std::string_view video_id,
                                               const widgets::player_host::VideoPlayerHandle& player,
                                               double content_width, double viewport_height) {
  // An unknown id gives a page with only the empty state, and the player handle is left untouched.
  const model::Video* video = model.find_video(video_id);
  if (video == nullptr) {
    return scroll_page(
        Flex::column().with_padding(PAGE_MARGIN).with_child(build_empty_state(context, "Video unavailable", "")));
  }
  std::vector<SponsorMark> marks = watch_sponsor_marks(model, *video);
  // Read before the move: marks is moved into configure_player, and the section still needs to
  // know whether any exist.
  const bool has_marks = !marks.empty();
  configure_player(player, std::move(marks), model);
  // The player size is computed from the same content width passed in, and size.page_width, the
  // width minus the body padding on both sides, decides the body's layout.
  const WatchPlayerSize size = watch_player_size(content_width, viewport_height);
  Flex page = Flex::column()
                  .with_width(FlexSize::fill())
                  .with_child(player_section(context, queue, model, *video, player, size, has_marks))
                  .with_child(Flex::column()
                                  .with_width(FlexSize::fill())
                                  .with_padding(WATCH_BODY_PADDING)
                                  .with_child(body(context, queue, store, model, *video, size.page_width)));
  return scroll_page(std::move(page));
}

}  // namespace zuno::screens
