/*
 * Builds the shared widget pieces the screens are assembled from: text, icons, surfaces, page
 * headers, empty and retry states, video cards and rows, grids, loading skeletons, the queue
 * toggle, settings sections, option buttons, chips, avatars and the scroll wrapper. Each builder
 * reads colours and sizes from the theme in the BuildContext, chains setters on a fresh Flex and
 * returns it by value, moving its children in, so each built piece is handed to exactly one
 * parent. Video cards and video rows share the thumbnail, title choice and open-video helpers, so
 * both send the same OpenVideo message with the same spoken title. Several builders branch on
 * is_large(context), which switches grids to a single column and drops the page-header subtitle.
 */
#include "src/screens/blocks.h"

#include <algorithm>
#include <utility>

#include "lib/base/unicode.h"
#include "platform/vesk_ui/paint/surface.h"
#include "platform/vesk_ui/widgets/text_input.h"
#include "src/actions/resource_tree.h"
#include "src/widgets/large_video_meta.h"
#include "src/widgets/thumbnail.h"

namespace zuno::screens {

namespace {

using widgets::flex::FlexAlign;
using widgets::flex::FlexSize;
using widgets::flex::FlexSurface;

// Appends the children in vector order. Each with_child consumes the container as an rvalue, so
// the result is reassigned on every turn; an empty vector returns the container unchanged.
Flex with_children(Flex flex, std::vector<Flex> children) {
  for (Flex& child : children) flex = std::move(flex).with_child(std::move(child));
  return flex;
}

// True only when both the DeArrow and DeArrowTitles flags are on. Cards and rows pass this to
// display_title, so one video shows the same title in either form.
bool community_titles(const model::Model& model) {
  return model.settings.flag(model::SettingFlag::DeArrow) && model.settings.flag(model::SettingFlag::DeArrowTitles);
}

// Thumbnail seeded from the video's seed and duration at the caller's height. The image URL comes
// from the model's display_thumbnail_url rather than a field of the video, and the live marker is
// copied from the video.
widgets::thumbnail::Thumbnail video_thumbnail(const model::Model& model, const ImageStoreHandle& store,
                                              const model::Video& video, float height) {
  return widgets::thumbnail::Thumbnail(video.seed, video.duration)
      .with_height(height)
      .with_image(store, model.display_thumbnail_url(video))
      .with_live(video.live);
}

// On large contexts the details are a single full-width column holding LargeVideoMeta (title,
// channel name, views line) with no avatar and no verified mark. Otherwise an avatar sits left of
// three text lines: title, channel line, views and published.
Flex card_details(const model::Model& model, const BuildContext& context, const ImageStoreHandle& store,
                  const model::Video& video, const std::string& title) {
  const vesk_ui::Theme& theme = context.theme;
  if (is_large(context)) {
    return Flex::column()
        .with_width(FlexSize::fill())
        .with_child(widgets::large_video_meta::LargeVideoMeta(title, video.channel_name,
                                                              views_and_published(video.views, video.published)));
  }
  // The channel can be unknown to the model; a null result simply leaves out the verified mark.
  const model::Channel* channel = model.find_channel(video.channel_id);
  // The verified mark follows the name inside the growing part, so it stays beside the name it qualifies
  // rather than at the card's far edge.
  Flex channel_line = Flex::row()
                          .with_width(FlexSize::fill())
                          .with_gap(VIDEO_CARD_CHANNEL_GAP)
                          .with_cross_align(FlexAlign::Center)
                          .with_child(Flex::row()
                                          .with_grow(1)
                                          .with_shrink(1)
                                          .with_gap(VIDEO_CARD_CHANNEL_GAP)
                                          .with_cross_align(FlexAlign::Center)
                                          .with_child(text(video.channel_name, TEXT_SECONDARY, theme.muted_text))
                                          .with_child_if(channel != nullptr && channel->verified,
                                                         icon(GLYPH_VERIFIED, ICON_BADGE, theme.muted_text)));
  // Growing and shrinking lets the text take the width left beside the avatar and narrow with the
  // card, so long titles wrap inside it instead of pushing past it.
  Flex lines =
      Flex::column()
          .with_grow(1)
          .with_shrink(1)
          .with_gap(LINES_GAP)
          .with_child(text(title, TEXT_TITLE))
          .with_child(std::move(channel_line))
          .with_child(text(views_and_published(video.views, video.published), TEXT_SECONDARY, theme.muted_text));
  // Cross-axis Start keeps the avatar at the top, level with the first title line, when the title
  // wraps over several lines.
  return Flex::row()
      .with_width(FlexSize::fill())
      .with_gap(VIDEO_CARD_DETAILS_GAP)
      .with_cross_align(FlexAlign::Start)
      .with_child(build_channel_avatar(store, model, video.channel_id, video.channel_name, AVATAR_SMALL))
      .with_child(std::move(lines));
}

// Attaches OpenVideo with the video's id and the label "Open video: " plus the displayed title.
// Cards and rows both end here, so activating either opens the same video and announces the title
// the user sees.
Flex open_video_box(Flex flex, const command::UiMessageQueue& queue, const model::Video& video,
                    const std::string& title) {
  return std::move(flex)
      .with_message(queue, command::UiMessage::OpenVideo{video.id})
      .with_label("Open video: " + title);
}

}  // namespace

// Line size is set equal to the font size. Callers needing a single line, such as the queue
// button's labels, override the wrap on the returned Text.
Text text(std::string content, double size) {
  // Wrapped, not clipped nor elided, and read by assistive technology: catalogue text must never be cut
  // silently.
  return Text(std::move(content))
      .with_font_size(size)
      .with_line_size(size)
      .with_wrap(true)
      .with_ellipsis(false)
      .with_clip(false)
      .with_accessible(true);
}

// Builds the plain text first, then only replaces the colour, so both overloads share wrapping,
// clipping and accessibility settings.
Text text(std::string content, double size, vesk_ui::Color colour) {
  return text(std::move(content), size).with_color(colour);
}

IconWidget icon(std::uint8_t glyph, double size, vesk_ui::Color colour) { return IconWidget(glyph, size, colour); }

// The outline colour is derived by edge_on from `edge_of`, not taken from it directly. Callers
// pass the resting fill as `edge_of` for both the normal and the hover surface, so hovering
// changes only the fill and the edge stays put; build_icon_button, for example, passes
// theme.surface both times.
FlexSurface outlined_surface(vesk_ui::Color fill, vesk_ui::Color edge_of, double radius) {
  return FlexSurface{radius, fill, widgets::flex::FlexBorder{OUTLINE_WIDTH, vesk_ui::surface::edge_on(edge_of)}};
}

FlexSurface filled_surface(vesk_ui::Color fill, double radius) { return FlexSurface{radius, fill, std::nullopt}; }

// The row grows and shrinks to share its parent's line and stretches the input across the cross
// axis, which is how the field gets the full height of the box.
Flex field_line(vesk_ui::widget::text_input::TextInput input) {
  return Flex::row()
      .with_grow(1)
      .with_shrink(1)
      .with_height(FlexSize::fill())
      .with_cross_align(FlexAlign::Stretch)
      .with_child(std::move(input));
}

widgets::flex::FlexPadding symmetric_padding(float horizontal, float vertical) {
  return widgets::flex::FlexPadding{horizontal, vertical, horizontal, vertical};
}

// Compact contexts get one row: icon, title, a growing spacer, then the muted subtitle pushed to
// the far end. Large contexts keep only the icon and title row and put a fixed-height gap below
// it; the subtitle is not shown there at all.
Flex build_page_header(const BuildContext& context, std::uint8_t glyph, std::string title, std::string subtitle) {
  const vesk_ui::Theme& theme = context.theme;
  const bool large = is_large(context);
  Flex row = Flex::row()
                 .with_width(FlexSize::fill())
                 .with_padding_edges(symmetric_padding(PAGE_HEADER_PADDING_X, 0))
                 .with_gap(PAGE_HEADER_GAP)
                 .with_cross_align(FlexAlign::Center)
                 .with_child(icon(glyph, ICON_HEADER, theme.header_icon))
                 .with_child(text(std::move(title), TEXT_PAGE));
  // The spacer takes all leftover width, so the subtitle sits at the row's end whatever the
  // title's length.
  if (!large) {
    return std::move(row).with_child(spacer()).with_child(text(std::move(subtitle), TEXT_BODY, theme.muted_text));
  }
  // The box is 1 px wide only so it adds height without widening the column.
  return Flex::column()
      .with_width(FlexSize::fill())
      .with_child(std::move(row))
      .with_child(fixed_box(1, PAGE_HEADER_LARGE_SPACE));
}

// A centred column of icon, title and body. An empty body still adds a text child, as the channel
// page's "Channel not found" does.
Flex build_empty_state(const BuildContext& context, std::string title, std::string body) {
  const vesk_ui::Theme& theme = context.theme;
  return Flex::column()
      .with_width(FlexSize::fill())
      .with_gap(EMPTY_STATE_GAP)
      .with_padding(EMPTY_STATE_PADDING)
      .with_cross_align(FlexAlign::Center)
      .with_main_align(FlexAlign::Center)
      .with_child(icon(GLYPH_EMPTY, ICON_EMPTY, theme.muted_text))
      .with_child(text(std::move(title), TEXT_EMPTY))
      .with_child(text(std::move(body), TEXT_BODY, theme.muted_text));
}

// Extends the empty state rather than wrapping it, so the spacing and the chip inherit its
// centring. The chip is built active with no glyph, so it is filled and shows only its text.
Flex build_retry_state(const BuildContext& context, const command::UiMessageQueue& queue, std::string title,
                       std::string body) {
  return build_empty_state(context, std::move(title), std::move(body))
      .with_child(vertical_space(RETRY_SPACE))
      .with_child(build_action_chip(context, queue, "Try again", NO_GLYPH, command::UiMessage::TryAgain{}, true)
                      .with_id("try_again"));
}

// A square of theme.control_size on each side with the icon centred. Both surfaces pass
// theme.surface as the edge source, so only the fill changes under the pointer.
Flex build_icon_button(const BuildContext& context, const command::UiMessageQueue& queue, std::uint8_t glyph,
                       command::UiMessage message) {
  const vesk_ui::Theme& theme = context.theme;
  const auto side = static_cast<float>(theme.control_size);
  return Flex::row()
      .with_width(FlexSize::px(side))
      .with_height(FlexSize::px(side))
      .with_cross_align(FlexAlign::Center)
      .with_main_align(FlexAlign::Center)
      .with_surface(outlined_surface(theme.surface, theme.surface, theme.control_radius))
      .with_hover_surface(outlined_surface(theme.surface_hover, theme.surface, theme.control_radius))
      .with_message(queue, std::move(message))
      .with_child(icon(glyph, theme.control_icon_size, theme.text));
}

// The title is picked once and used both in the details and in the open-video label. The id
// "video_card_" plus the video id lets a card be found by video.
Flex build_video_card(const model::Model& model, const BuildContext& context, const command::UiMessageQueue& queue,
                      const ImageStoreHandle& store, const model::Video& video) {
  const std::string& title = video.display_title(community_titles(model));
  widgets::thumbnail::Thumbnail thumbnail = video_thumbnail(model, store, video, VIDEO_CARD_THUMBNAIL_HEIGHT);
  // Any video in history gets the same WATCHED_FRACTION progress bar; the model is only asked
  // whether the id is in history, not how far it was watched.
  if (model.in_history(video.id)) thumbnail = std::move(thumbnail).with_progress(WATCHED_FRACTION);
  Flex card = Flex::column()
                  .with_id("video_card_" + video.id)
                  .with_width(FlexSize::fill())
                  .with_gap(VIDEO_CARD_GAP)
                  .with_padding(VIDEO_CARD_PADDING)
                  .with_hover_surface(filled_surface(context.theme.surface_hover, context.theme.card_radius))
                  .with_child(std::move(thumbnail))
                  .with_child(card_details(model, context, store, video, title));
  return open_video_box(std::move(card), queue, video, title);
}

// A fixed-width thumbnail column on the left and text lines on the right. The metadata line uses
// meta_line at TEXT_META, not the card's views_and_published. An optional trailing widget goes
// under the metadata inside the text column, not at the row's far edge.
Flex build_video_row(const model::Model& model, const BuildContext& context, const command::UiMessageQueue& queue,
                     const ImageStoreHandle& store, const model::Video& video,
                     std::unique_ptr<vesk_ui::widget::Widget> trailing) {
  const vesk_ui::Theme& theme = context.theme;
  const std::string& title = video.display_title(community_titles(model));
  Flex lines = Flex::column()
                   .with_grow(1)
                   .with_shrink(1)
                   .with_gap(static_cast<float>(theme.row_text_gap))
                   .with_child(text(title, TEXT_BODY))
                   .with_child(text(video.channel_name, TEXT_CAPTION, theme.muted_text))
                   .with_child(text(meta_line(video.views, video.published), TEXT_META, theme.muted_text));
  // With no trailing widget the column keeps only its three lines.
  if (trailing != nullptr) lines = std::move(lines).with_child(std::move(trailing));
  Flex row = Flex::row()
                 .with_width(FlexSize::fill())
                 .with_gap(VIDEO_ROW_GAP)
                 .with_padding(VIDEO_ROW_PADDING)
                 .with_cross_align(FlexAlign::Start)
                 .with_hover_surface(filled_surface(theme.surface_hover, theme.row_radius))
                 .with_child(Flex::column()
                                 .with_width(FlexSize::px(VIDEO_ROW_THUMBNAIL_WIDTH))
                                 .with_child(video_thumbnail(model, store, video, VIDEO_ROW_THUMBNAIL_HEIGHT)))
                 .with_child(std::move(lines));
  return open_video_box(std::move(row), queue, video, title);
}

// Large contexts stack the cards in one column whose focus group moves up and down. Otherwise the
// row is laid out by with_grid with VIDEO_GRID_MIN_TRACK and a Grid focus group; cross-axis Start
// keeps cards of different heights aligned at their tops. Cards are added in vector order in both
// cases.
Flex build_video_grid(const BuildContext& context, std::vector<Flex> cards, std::string id) {
  if (is_large(context)) {
    return with_children(Flex::column()
                             .with_id(std::move(id))
                             .with_width(FlexSize::fill())
                             .with_gap(VIDEO_GRID_LARGE_GAP)
                             .with_focus_group(vesk_ui::widget::FocusGroup::Column),
                         std::move(cards));
  }
  // The arrow keys move between the cards, as in a file manager's icon view.
  return with_children(Flex::row()
                           .with_id(std::move(id))
                           .with_width(FlexSize::fill())
                           .with_grid(VIDEO_GRID_MIN_TRACK)
                           .with_focus_group(vesk_ui::widget::FocusGroup::Grid)
                           .with_gap(VIDEO_GRID_GAP)
                           .with_cross_align(FlexAlign::Start),
                       std::move(cards));
}

// Always uses the id "video_grid"; a page needing another id calls build_video_grid directly.
Flex video_grid(const BuildContext& context, std::vector<Flex> cards) {
  return build_video_grid(context, std::move(cards), "video_grid");
}

// Repeats the card's geometry (gap, padding, thumbnail height, avatar size and details gap) so the
// loading grid occupies roughly the space the real cards will. Each bar's width is its percent as
// a fraction of the text column, e.g. percent 60 becomes fraction 0.6.
Flex build_skeleton_card(const BuildContext& context) {
  Flex lines = Flex::column().with_grow(1).with_gap(SKELETON_BARS_GAP);
  for (const SkeletonBar& bar : SKELETON_BARS) {
    lines = std::move(lines).with_child(
        placeholder_block(context, FlexSize::fraction(bar.percent / 100.0f), bar.height, BADGE_RADIUS));
  }
  return Flex::column()
      .with_id("skeleton_card")
      .with_width(FlexSize::fill())
      .with_gap(VIDEO_CARD_GAP)
      .with_padding(VIDEO_CARD_PADDING)
      .with_child(placeholder_block(context, FlexSize::fill(), VIDEO_CARD_THUMBNAIL_HEIGHT, context.theme.card_radius))
      .with_child(
          Flex::row()
              .with_width(FlexSize::fill())
              .with_gap(VIDEO_CARD_DETAILS_GAP)
              .with_cross_align(FlexAlign::Start)
              .with_child(placeholder_block(context, FlexSize::px(AVATAR_SMALL), AVATAR_SMALL, AVATAR_SMALL / 2.0))
              .with_child(std::move(lines)));
}

// Every skeleton is the same card; a count of zero gives an empty grid with the usual id.
Flex build_skeleton_grid(const BuildContext& context, std::size_t count) {
  std::vector<Flex> cards;
  cards.reserve(count);
  for (std::size_t i = 0; i < count; ++i) cards.push_back(build_skeleton_card(context));
  // Going through video_grid puts the skeletons under the same id and layout as the real cards
  // that replace them.
  return video_grid(context, std::move(cards));
}

// Queue state is read from the model at build time, so the button shows the model as of this
// build. Label, ink and surface all flip together on that one flag, and the spoken label is the
// visible label followed by ": shared watch queue".
Flex build_queue_button(const model::Model& model, const BuildContext& context, std::string_view video_id) {
  const vesk_ui::Theme& theme = context.theme;
  const bool queued = model.is_queued(video_id);
  const std::string label = queued ? "In queue" : "Add to queue";
  const std::string other_label = queued ? "Add to queue" : "In queue";
  // Queued buttons are filled with the primary colour, so their ink is chosen to contrast with it;
  // otherwise the usual text colour on the surface fill.
  const vesk_ui::Color ink = queued ? pick_contrast_text_color(theme.primary) : theme.text;
  // The label's box is as wide as the wider of the two labels: the other one lies in it unseen and takes no
  // height, so adding or removing keeps the button's width and nothing beside it moves under the pointer.
  Flex label_box =
      Flex::column()
          .with_cross_align(FlexAlign::Center)
          .with_child(text(label, TEXT_SECONDARY, ink).with_wrap(false))
          .with_child(
              Flex::column()
                  .with_height(FlexSize::px(0.0f))
                  .with_clip(true)
                  .with_child(
                      text(other_label, TEXT_SECONDARY, vesk_ui::TRANSPARENT).with_wrap(false).with_accessible(false)));
  // The id "queue_btn_" plus the video id lets each video's button be found separately.
  Flex button = Flex::row()
                    .with_id("queue_btn_" + std::string(video_id))
                    .with_gap(QUEUE_BUTTON_GAP)
                    .with_padding_edges(symmetric_padding(QUEUE_BUTTON_PADDING_X, QUEUE_BUTTON_PADDING_Y))
                    .with_cross_align(FlexAlign::Center);
  // Queued: filled primary, darkening to primary_hover. Not queued: surface fill with the theme
  // outline, and the same outline on hover so only the fill changes.
  if (queued) {
    button = std::move(button)
                 .with_surface(filled_surface(theme.primary, theme.control_radius))
                 .with_hover_surface(filled_surface(theme.primary_hover, theme.control_radius));
  } else {
    const widgets::flex::FlexBorder outline{OUTLINE_WIDTH, theme.outline};
    button = std::move(button)
                 .with_surface(FlexSurface{theme.control_radius, theme.surface, outline})
                 .with_hover_surface(FlexSurface{theme.control_radius, theme.surface_hover, outline});
  }
  // Without a binding (a video the published tree does not know) the button shows the state but does nothing.
  if (auto binding = actions::video_queue_binding(model, video_id)) button = std::move(button).with_binding(*binding);
  return std::move(button)
      .with_label(label + ": shared watch queue")
      .with_child(icon(GLYPH_PLAYLIST, ICON_QUEUE, ink))
      .with_child(std::move(label_box));
}

// The title is followed by a fixed-height gap, then the rows. Dividers go only between rows, so n
// rows get n-1 dividers; an empty vector leaves the title and gap alone.
Flex build_settings_section(const BuildContext& context, std::string title, std::vector<Flex> rows) {
  const vesk_ui::Theme& theme = context.theme;
  Flex section = Flex::column()
                     .with_width(FlexSize::fill())
                     .with_padding_edges(symmetric_padding(SETTINGS_SECTION_PADDING_X, SETTINGS_SECTION_PADDING_Y))
                     .with_gap(TIGHT_LINES_GAP)
                     .with_surface(outlined_surface(theme.card, theme.card, theme.card_radius))
                     .with_child(text(std::move(title), TEXT_SECTION))
                     .with_child(fixed_box(1, SETTINGS_SECTION_TITLE_SPACE));
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // The divider colour is derived from the card colour, matching the section's own outline
    // source.
    if (i > 0) section = std::move(section).with_child(divider(theme.card));
    section = std::move(section).with_child(std::move(rows[i]));
  }
  return section;
}

// The text column grows and shrinks while the control keeps its own size at the right. Only the
// label colour depends on `enabled`; the description and the control are added the same either
// way.
Flex settings_row(const BuildContext& context, std::string label, std::string description,
                  std::unique_ptr<vesk_ui::widget::Widget> control, bool enabled) {
  const vesk_ui::Theme& theme = context.theme;
  return Flex::row()
      .with_width(FlexSize::fill())
      .with_padding_edges(symmetric_padding(0, SETTINGS_ROW_PADDING_Y))
      .with_gap(SETTINGS_ROW_GAP)
      .with_cross_align(FlexAlign::Center)
      .with_child(Flex::column()
                      .with_grow(1)
                      .with_shrink(1)
                      .with_gap(LINES_GAP)
                      .with_child(text(std::move(label), TEXT_TITLE, enabled ? theme.text : theme.muted_text))
                      .with_child(text(std::move(description), TEXT_SECONDARY, theme.muted_text)))
      .with_child(std::move(control));
}

// A selected option gets an accent border and accent label; others get the neutral edge. The hover
// surface always uses the neutral edge, selected or not, while the label keeps its colour.
Flex build_option_button(const BuildContext& context, const command::UiMessageQueue& queue, std::string id,
                         std::string label, command::UiMessage message, bool selected) {
  const vesk_ui::Theme& theme = context.theme;
  const widgets::flex::FlexBorder edge{OUTLINE_WIDTH, vesk_ui::surface::edge_on(theme.surface)};
  const widgets::flex::FlexBorder stroke = selected ? widgets::flex::FlexBorder{OUTLINE_WIDTH, theme.accent} : edge;
  return Flex::row()
      .with_id(std::move(id))
      .with_padding_edges(symmetric_padding(OPTION_PADDING_X, OPTION_PADDING_Y))
      .with_cross_align(FlexAlign::Center)
      .with_main_align(FlexAlign::Center)
      .with_surface(FlexSurface{theme.control_radius, theme.surface, stroke})
      .with_hover_surface(FlexSurface{theme.control_radius, theme.surface_hover, edge})
      .with_message(queue, std::move(message))
      .with_label(label)
      .with_child(text(label, TEXT_SECONDARY, selected ? theme.accent : theme.text));
}

// Active chips are filled primary with contrasting ink and keep the same fill on hover; inactive
// chips are outlined surface fills that lighten to surface_hover. A glyph equal to NO_GLYPH leaves
// the icon out, so the label is the chip's only child.
Flex build_action_chip(const BuildContext& context, const command::UiMessageQueue& queue, std::string label,
                       std::uint8_t glyph, command::UiMessage message, bool active) {
  const vesk_ui::Theme& theme = context.theme;
  const vesk_ui::Color ink = active ? pick_contrast_text_color(theme.primary) : theme.text;
  const double radius = theme.control_radius;
  const auto spacing = static_cast<float>(theme.spacing);
  Flex chip = Flex::row()
                  .with_gap(static_cast<float>(theme.chip_gap))
                  .with_padding_edges(symmetric_padding(spacing, CHIP_PADDING_Y))
                  .with_cross_align(FlexAlign::Center)
                  .with_surface(active ? filled_surface(theme.primary, radius)
                                       : outlined_surface(theme.surface, theme.surface, radius))
                  .with_hover_surface(active ? filled_surface(theme.primary, radius)
                                             : outlined_surface(theme.surface_hover, theme.surface, radius))
                  .with_message(queue, std::move(message))
                  .with_label(label)
                  .with_child_if(glyph != NO_GLYPH, icon(glyph, ICON_CHIP, ink));
  return std::move(chip).with_child(text(std::move(label), TEXT_LABEL, ink));
}

// The initials always come from `name`, not from the channel record. An unknown channel passes an
// empty URL to with_image.
ChannelAvatar build_channel_avatar(const ImageStoreHandle& store, const model::Model& model,
                                   std::string_view channel_id, std::string_view name, float side) {
  const model::Channel* channel = model.find_channel(channel_id);
  std::string url = channel != nullptr ? channel->avatar_url : std::string();
  return ChannelAvatar(initials(name), side).with_image(store, std::move(url));
}

// Initials only, at AVATAR_SMALL, with no image store involved.
ChannelAvatar build_initials_avatar(std::string_view name) { return ChannelAvatar(initials(name), AVATAR_SMALL); }

// Used by the skeleton card for its thumbnail, avatar and text bars; the fill is always
// theme.surface.
Flex placeholder_block(const BuildContext& context, widgets::flex::FlexSize width, float height, double radius) {
  return Flex::row()
      .with_width(width)
      .with_height(FlexSize::px(height))
      .with_surface(filled_surface(context.theme.surface, radius));
}

// Full width and DIVIDER_THICKNESS tall, coloured with the edge derived from `colour`, the same
// derivation outlines on that background use.
Flex divider(vesk_ui::Color colour) {
  return Flex::row()
      .with_width(FlexSize::fill())
      .with_height(FlexSize::px(DIVIDER_THICKNESS))
      .with_surface(filled_surface(vesk_ui::surface::edge_on(colour), 0.0));
}

// Uses the theme's chrome colour as the background the edge is derived from.
Flex theme_divider(const BuildContext& context) { return divider(context.theme.chrome); }

// Growing with factor 1 takes the leftover main-axis space of its parent row or column.
Flex spacer() { return Flex::row().with_grow(1); }

Flex fixed_box(float width, float height) {
  return Flex::row().with_width(FlexSize::px(width)).with_height(FlexSize::px(height));
}

// Unlike fixed_box this stretches to the parent's width, so only its height matters in a column.
Flex vertical_space(float height) { return Flex::row().with_width(FlexSize::fill()).with_height(FlexSize::px(height)); }

// Every screen in this document returns this as its root.
vesk_ui::widget::Scrollable scroll_page(Flex page) {
  // The scroll view measures a block; the page inside it keeps its own flex layout, so its gaps still apply.
  return vesk_ui::widget::Scrollable().with_child(
      Flex::column().with_block(true).with_width(FlexSize::fill()).with_child(std::move(page)));
}

}  // namespace zuno::screens
