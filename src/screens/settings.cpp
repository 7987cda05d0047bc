/*
 * Builds the settings page from model.settings and the device-sync status as a width-capped
 * column: a header, then the Playback, SponsorBlock, DeArrow and device-sync cards separated by
 * fixed spaces. Each control reads its current value from the stored settings and queues a
 * UiMessage (ToggleSetting, SetQuality or CycleSegmentMode) describing the change; the page never
 * writes settings itself, so a change appears only on the next rebuild. The free helpers
 * next_quality, mode_word and stored_mode hold the value rules the row builders depend on.
 */
#include "src/screens/settings.h"

#include <algorithm>
#include <array>
#include <utility>

#include "platform/vesk_ui/paint/surface.h"
#include "src/api/community_categories.h"

namespace zuno::screens {

namespace {

using model::SettingFlag;
using widgets::flex::FlexAlign;
using widgets::flex::FlexBorder;
using widgets::flex::FlexSize;
using widgets::flex::FlexSurface;

// The quality pill's cycle: each click asks for the following entry, and "auto" wraps back to
// "1080p".
constexpr std::array<std::string_view, 4> QUALITY_CYCLE = {"1080p", "720p", "480p", "auto"};

// The static text and widget id of one on/off row, plus the SettingFlag that row both reads and
// toggles.
struct SwitchRow {
  std::string_view title;
  std::string_view description;
  std::string_view id;
  SettingFlag flag;
};

// These rows appear in array order in the Playback card, followed by the quality row.
constexpr std::array<SwitchRow, 3> PLAYBACK_SWITCHES = {{
    {"Autoplay next video", "Play the up-next video when this one ends.", "switch_autoplay", SettingFlag::Autoplay},
    {"Show comments", "Load the comment section on the watch page.", "switch_comments", SettingFlag::ShowComments},
    {"Show dislikes", "Display the crowdsourced dislike count (Return YouTube Dislike).", "switch_dislikes",
     SettingFlag::ReturnDislike},
}};
// Stands alone because it heads the SponsorBlock card, above one row per category.
constexpr SwitchRow SPONSORBLOCK_SWITCH = {"Enable SponsorBlock",
                                           "Use community segment data to mark and skip parts of videos.",
                                           "switch_sponsorblock", SettingFlag::SponsorBlock};
// Index 0 is the master switch. dearrow_card depends on this order: it disables indexes 1 and 2
// whenever index 0's flag is off.
constexpr std::array<SwitchRow, 3> DEARROW_SWITCHES = {{
    {"Enable DeArrow", "Use community branding in place of clickbait.", "switch_dearrow", SettingFlag::DeArrow},
    {"Replace clickbait titles", "Show community-submitted, factual titles instead of clickbait.",
     "switch_dearrow_titles", SettingFlag::DeArrowTitles},
    {"Replace thumbnails", "Use neutral community thumbnails in place of clickbait frames.", "switch_dearrow_thumbs",
     SettingFlag::DeArrowThumbnails},
}};

// Indexed by static_cast<std::size_t> of a SponsorCategory, so the entries must follow the enum's
// order with one entry per category.
constexpr std::array<std::string_view, 8> CATEGORY_DESCRIPTIONS = {
    "Paid promotion, paid referrals and direct advertisements.",
    "Unpaid/self promotion, merch, donations, charity.",
    "\"Like and subscribe\" reminders without other content.",
    "An interval without actual content \u2014 pause, animation, intro.",
    "Credits or when the video is over \u2014 endcards and outros.",
    "Quick recap of previous episodes or a preview of what's coming.",
    "Non-music sections in a music video \u2014 for music listening.",
    "Tangential scenes added only to lengthen the video.",
};

// The switch starts from the stored flag and sends ToggleSetting for the same flag. enabled
// defaults to true and is forwarded to settings_row; dearrow_card passes false for its dependent
// rows.
Flex switch_row(const BuildContext& context, const command::UiMessageQueue& queue, const model::Model& model,
                const SwitchRow& row, bool enabled = true) {
  widgets::controls::Switch toggle(command::UiMessage::ToggleSetting{row.flag}, queue, model.settings.flag(row.flag));
  return settings_row(context, std::string(row.title), std::string(row.description),
                      std::make_unique<widgets::controls::Switch>(
                          std::move(toggle).with_id(std::string(row.id)).with_label(std::string(row.title))),
                      enabled);
}

// The pill shows the stored string as is, and its message is precomputed as next_quality of that
// string, so each click moves one step along QUALITY_CYCLE. An unlisted stored value is displayed
// unchanged, and the first click asks for "720p".
Flex quality_row(const BuildContext& context, const command::UiMessageQueue& queue, const model::Model& model) {
  const vesk_ui::Theme& theme = context.theme;
  const std::string& current = model.settings.preferred_quality;
  Flex pill = Flex::row()
                  .with_gap(QUALITY_PILL_GAP)
                  .with_padding_edges(symmetric_padding(PILL_PADDING_X, PILL_PADDING_Y))
                  .with_cross_align(FlexAlign::Center)
                  .with_surface(outlined_surface(theme.surface, theme.surface, theme.row_radius))
                  .with_message(queue, command::UiMessage::SetQuality{next_quality(current)})
                  .with_label("Playback quality, currently " + current)
                  .with_child(text(current, TEXT_SECONDARY, theme.text))
                  .with_child(icon(GLYPH_CHEVRON, ICON_BADGE, theme.muted_text));
  return settings_row(context, "Preferred quality", "Highest resolution to request when available.",
                      std::make_unique<Flex>(std::move(pill)));
}

Flex playback_card(const BuildContext& context, const command::UiMessageQueue& queue, const model::Model& model) {
  std::vector<Flex> rows;
  for (const SwitchRow& row : PLAYBACK_SWITCHES) rows.push_back(switch_row(context, queue, model, row));
  rows.push_back(quality_row(context, queue, model));
  return build_settings_section(context, "Playback", std::move(rows));
}

// Skip is drawn filled with primary and contrasting text; Show on the surface colour with an edge;
// Disabled with no fill, an edge taken from the card colour, and muted text. The hover surface
// keeps the same stroke. The message names only the category, so the next mode is decided wherever
// CycleSegmentMode is handled.
Flex mode_pill(const BuildContext& context, const command::UiMessageQueue& queue, model::SponsorCategory category,
               model::SponsorMode mode) {
  const vesk_ui::Theme& theme = context.theme;
  const double radius = theme.control_radius;
  const std::string word(mode_word(mode));
  std::optional<vesk_ui::Color> fill;
  std::optional<FlexBorder> stroke;
  vesk_ui::Color ink = theme.text;
  switch (mode) {
    case model::SponsorMode::Skip:
      fill = theme.primary;
      ink = with_contrast_text(theme.primary).text;
      break;
    case model::SponsorMode::Show:
      fill = theme.surface;
      stroke = FlexBorder{OUTLINE_WIDTH, vesk_ui::surface::edge_on(theme.surface)};
      break;
    case model::SponsorMode::Disabled:
      stroke = FlexBorder{OUTLINE_WIDTH, vesk_ui::surface::edge_on(theme.card)};
      ink = theme.muted_text;
      break;
  }
  // The id is "mode_" plus model::key(category). The label pairs the category's label with the
  // current word, for example "<label>: Show".
  return Flex::row()
      .with_id("mode_" + std::string(model::key(category)))
      .with_width(FlexSize::px(MODE_PILL_WIDTH))
      .with_padding_edges(symmetric_padding(MODE_PILL_PADDING_X, MODE_PILL_PADDING_Y))
      .with_cross_align(FlexAlign::Center)
      .with_main_align(FlexAlign::Center)
      .with_surface(FlexSurface{radius, fill, stroke})
      .with_hover_surface(FlexSurface{radius, theme.surface_hover, stroke})
      .with_message(queue, command::UiMessage::CycleSegmentMode{category})
      .with_label(std::string(api::category_label(category)) + ": " + word)
      .with_child(text(word, TEXT_SECONDARY, ink));
}

Flex category_row(const BuildContext& context, const command::UiMessageQueue& queue, const model::Model& model,
                  model::SponsorCategory category) {
  const vesk_ui::Theme& theme = context.theme;
  // The swatch colour comes from api::category_color and is converted channel by channel through
  // from_rgba8.
  const api::Rgb rgb = api::category_color(category);
  Flex swatch =
      Flex::row()
          .with_width(FlexSize::px(CATEGORY_SWATCH_SIDE))
          .with_height(FlexSize::px(CATEGORY_SWATCH_SIDE))
          .with_surface(filled_surface(vesk_ui::Color::from_rgba8(rgb.red, rgb.green, rgb.blue), BADGE_RADIUS));
  // The description is looked up in CATEGORY_DESCRIPTIONS by the category's numeric value. The
  // left part grows and shrinks, so the fixed-width mode pill stays at the row's end.
  Flex left =
      Flex::row()
          .with_grow(1)
          .with_shrink(1)
          .with_gap(CATEGORY_GAP)
          .with_cross_align(FlexAlign::Center)
          .with_child(std::move(swatch))
          .with_child(Flex::column()
                          .with_grow(1)
                          .with_shrink(1)
                          .with_gap(TIGHT_LINES_GAP)
                          .with_child(text(std::string(api::category_label(category)), TEXT_LABEL))
                          .with_child(text(std::string(CATEGORY_DESCRIPTIONS[static_cast<std::size_t>(category)]),
                                           TEXT_CAPTION, theme.muted_text)));
  return Flex::row()
      .with_width(FlexSize::fill())
      .with_padding_edges(symmetric_padding(0, CATEGORY_ROW_PADDING_Y))
      .with_gap(SETTINGS_ROW_GAP)
      .with_cross_align(FlexAlign::Center)
      .with_child(std::move(left))
      .with_child(mode_pill(context, queue, category, stored_mode(model.settings, category)));
}

// Category rows are built and left enabled whether or not the SponsorBlock switch is on, unlike
// the dependent DeArrow rows.
Flex sponsorblock_card(const BuildContext& context, const command::UiMessageQueue& queue, const model::Model& model) {
  std::vector<Flex> rows;
  rows.push_back(switch_row(context, queue, model, SPONSORBLOCK_SWITCH));
  for (const model::SponsorCategory category : model::ALL_SPONSOR_CATEGORIES) {
    rows.push_back(category_row(context, queue, model, category));
  }
  return build_settings_section(context, "SponsorBlock", std::move(rows));
}

// The master flag is read once here and passed as enabled to the two dependent switches.
Flex dearrow_card(const BuildContext& context, const command::UiMessageQueue& queue, const model::Model& model) {
  const bool dearrow = model.settings.flag(SettingFlag::DeArrow);
  std::vector<Flex> rows;
  rows.push_back(switch_row(context, queue, model, DEARROW_SWITCHES[0]));
  rows.push_back(switch_row(context, queue, model, DEARROW_SWITCHES[1], dearrow));
  rows.push_back(switch_row(context, queue, model, DEARROW_SWITCHES[2], dearrow));
  return build_settings_section(context, "DeArrow", std::move(rows));
}

}  // namespace

// The match is exact. For example, "720p" gives "480p", "auto" wraps to "1080p", and any unlisted
// value such as "4k" gives "720p".
std::string next_quality(std::string_view current) {
  const auto found = std::find(QUALITY_CYCLE.begin(), QUALITY_CYCLE.end(), current);
  if (found == QUALITY_CYCLE.end()) return "720p";
  const auto next = std::next(found) == QUALITY_CYCLE.end() ? QUALITY_CYCLE.begin() : std::next(found);
  return std::string(*next);
}

// The return after the switch covers a value outside the three named cases and gives the same word
// as Skip.
std::string_view mode_word(model::SponsorMode mode) {
  switch (mode) {
    case model::SponsorMode::Skip: return "Auto-skip";
    case model::SponsorMode::Show: return "Show";
    case model::SponsorMode::Disabled: return "Off";
  }
  return "Auto-skip";
}

// The lookup key is model::key(category). When the map has no entry the mode is Skip, which
// matches mode_word's fallback word.
model::SponsorMode stored_mode(const model::Settings& settings, model::SponsorCategory category) {
  const auto found = settings.sponsor_categories.find(std::string(model::key(category)));
  return found == settings.sponsor_categories.end() ? model::SponsorMode::Skip : found->second;
}

// The cards appear in a fixed order with spacers between them. invite_buffer is moved into the
// device-sync card, and status is used only there.
vesk_ui::widget::Scrollable build_settings_screen(const model::Model& model, const BuildContext& context,
                                                  const command::UiMessageQueue& queue,
                                                  const sync::SyncStatusEvent& status,
                                                  std::shared_ptr<vesk_ui::ExternalBuffer> invite_buffer) {
  Flex page = Flex::column()
                  .with_width(FlexSize::fill())
                  .with_max_width(SETTINGS_MAX_WIDTH)
                  .with_padding(PAGE_MARGIN)
                  .with_child(build_page_header(context, GLYPH_SETTINGS, "Settings", ""))
                  .with_child(vertical_space(SETTINGS_HEADER_SPACE))
                  .with_child(playback_card(context, queue, model))
                  .with_child(vertical_space(SETTINGS_SECTION_SPACE))
                  .with_child(sponsorblock_card(context, queue, model))
                  .with_child(vertical_space(SETTINGS_SECTION_SPACE))
                  .with_child(dearrow_card(context, queue, model))
                  .with_child(vertical_space(SETTINGS_SECTION_SPACE))
                  .with_child(build_device_sync_card(context, queue, status, std::move(invite_buffer)))
                  .with_child(vertical_space(SETTINGS_END_SPACE));
  return scroll_page(std::move(page));
}

}  // namespace zuno::screens
