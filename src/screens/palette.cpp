#include "src/screens/palette.h"

#include <algorithm>
#include <utility>

#include "lib/base/unicode.h"
#include "platform/vesk_ui/paint/chrome.h"
#include "platform/vesk_ui/widgets/text_input.h"
#include "src/sample/model_catalog_backend.h"

namespace zuno::screens {

namespace {

using widgets::flex::FlexAlign;
using widgets::flex::FlexBorder;
using widgets::flex::FlexPadding;
using widgets::flex::FlexSize;
using widgets::flex::FlexSurface;

constexpr std::uint8_t GLYPH_SEARCH = 19;
constexpr std::uint8_t GLYPH_ROW_END = 42;
constexpr std::uint8_t GLYPH_CREATOR = 59;
constexpr std::uint8_t GLYPH_VIDEO = 74;
constexpr std::string_view CHANNEL_KIND = "zuno.channel";
constexpr float PALETTE_FONT_SIZE = 16.0f;

Flex search_field(const BuildContext& context, std::shared_ptr<vesk_ui::local_state::LocalStateInner> query_cell) {
  namespace ti = vesk_ui::widget::text_input;
  const vesk_ui::Theme& theme = context.theme;
  ti::TextInput input = ti::TextInput::from_state(std::move(query_cell))
                            .with_id("palette_input")
                            .with_kind(ti::InputKind::Search)
                            .with_placeholder("Search videos and channels\u2026")
                            .with_bare(true)
                            .with_font_size(PALETTE_FONT_SIZE);
  Flex hint = Flex::row()
                  .with_padding_edges(FlexPadding{7, 3, 7, 3})
                  .with_surface(outlined_surface(theme.surface, theme.surface, theme.control_radius))
                  .with_child(text("Ctrl K", 11, theme.muted_text));
  return Flex::row()
      .with_width(FlexSize::fill())
      .with_height(FlexSize::px(46))
      .with_padding_edges(FlexPadding{14, 0, 14, 0})
      .with_gap(10)
      .with_cross_align(FlexAlign::Center)
      .with_surface(FlexSurface{theme.row_radius, theme.surface, FlexBorder{1.0, theme.highlight_outline}})
      .with_child(icon(GLYPH_SEARCH, 18, theme.header_icon))
      .with_child(Flex::row().with_grow(1).with_shrink(1).with_child(std::move(input)))
      .with_child(std::move(hint));
}

Flex result_row(const BuildContext& context, const command::UiMessageQueue& queue, const actions::PaletteRow& row,
                std::size_t index) {
  const vesk_ui::Theme& theme = context.theme;
  Flex tile = Flex::row()
                  .with_width(FlexSize::px(34))
                  .with_height(FlexSize::px(34))
                  .with_cross_align(FlexAlign::Center)
                  .with_main_align(FlexAlign::Center)
                  .with_surface(outlined_surface(theme.surface, theme.surface, theme.control_radius))
                  .with_child(icon(row.kind == CHANNEL_KIND ? GLYPH_CREATOR : GLYPH_VIDEO, 16, theme.muted_text));
  return Flex::row()
      .with_id("palette_row_" + std::to_string(index))
      .with_width(FlexSize::fill())
      .with_gap(12)
      .with_padding_edges(FlexPadding{12, 9, 12, 9})
      .with_cross_align(FlexAlign::Center)
      .with_hover_surface(filled_surface(theme.surface_hover, theme.row_radius))
      .with_message(queue, command::UiMessage::OpenSearchResult{row.target})
      .with_label("Open search result: " + row.title)
      .with_child(std::move(tile))
      .with_child(Flex::column()
                      .with_grow(1)
                      .with_shrink(1)
                      .with_gap(2)
                      .with_child(text(row.title, 14))
                      .with_child(text(palette_subtitle(row), 12, theme.muted_text)))
      .with_child(icon(GLYPH_ROW_END, 14, theme.muted_text));
}

Flex hint_state(const BuildContext& context, std::string message) {
  return Flex::column()
      .with_width(FlexSize::fill())
      .with_padding(20)
      .with_child(text(std::move(message), 13, context.theme.muted_text));
}

Flex results(const BuildContext& context, const command::UiMessageQueue& queue, const model::Model& model) {
  Flex column = Flex::column().with_width(FlexSize::fill()).with_gap(2);
  if (trim(model.palette_query).empty()) {
    return std::move(column).with_child(hint_state(context, "Type to search across Zuno"));
  }
  const std::vector<actions::PaletteRow> rows = palette_rows(model);
  if (rows.empty()) return std::move(column).with_child(hint_state(context, "No matches"));
  const std::size_t shown = std::min(rows.size(), PALETTE_ROWS_SHOWN);
  for (std::size_t i = 0; i < shown; ++i) column = std::move(column).with_child(result_row(context, queue, rows[i], i));
  return column;
}

}  // namespace

std::vector<actions::PaletteRow> palette_rows(const model::Model& model) {
  sample::ModelCatalogBackend catalogue(model);
  const bool community =
      model.settings.flag(model::SettingFlag::DeArrow) && model.settings.flag(model::SettingFlag::DeArrowTitles);
  return actions::palette_creator_results(model.palette_query, catalogue, model.channels, community);
}

std::string palette_subtitle(const actions::PaletteRow& row) {
  if (row.kind == CHANNEL_KIND) return "Channel \u00b7 " + row.second_text;
  return format_timecode(row.duration) + " \u00b7 " + row.second_text;
}

std::optional<Flex> build_command_palette(const model::Model& model, const BuildContext& context,
                                          const command::UiMessageQueue& queue,
                                          std::shared_ptr<vesk_ui::local_state::LocalStateInner> query_cell) {
  if (!model.palette_open) return std::nullopt;
  const vesk_ui::Theme& theme = context.theme;
  Flex card = Flex::column()
                  .with_id("palette_card")
                  .with_width(FlexSize::fraction(0.94f))
                  .with_max_width(560)
                  .with_gap(10)
                  .with_padding(14)
                  .with_surface(FlexSurface{theme.card_radius, vesk_ui::chrome::shell::panel_ground(theme),
                                            FlexBorder{1.0, vesk_ui::chrome::shell::panel_border(theme)}})
                  .with_message(queue, command::UiMessage::OpenPalette{})
                  .with_label("Action search dialog")
                  // Down from the field goes to the first row, and on along the rows; Up comes back.
                  .with_focus_group(vesk_ui::widget::FocusGroup::Column)
                  .with_child(search_field(context, std::move(query_cell)))
                  .with_child(divider(vesk_ui::chrome::shell::panel_ground(theme)))
                  .with_child(results(context, queue, model));
  // The scrim is modal: it captures the pointer, so a click meant for the dimmed page closes the palette
  // instead of also pressing whatever lies under it.
  return Flex::column()
      .with_id("palette_scrim")
      .with_width(FlexSize::fraction(1.0f))
      .with_height(FlexSize::fraction(1.0f))
      .with_padding_edges(FlexPadding{0, 96, 0, 0})
      .with_cross_align(FlexAlign::Center)
      .with_main_align(FlexAlign::Start)
      .with_surface(filled_surface(vesk_ui::BLACK.with_alpha8(140), 0.0))
      .with_captures_pointer(true)
      .with_focus_trap(true)
      .with_message(queue, command::UiMessage::ClosePalette{})
      .with_label("Close action search")
      .with_child(std::move(card));
}

}  // namespace zuno::screens
