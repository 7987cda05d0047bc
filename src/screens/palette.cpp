/*
 * Builds the command palette overlay from the model. build_command_palette gives nothing while
 * model.palette_open is false; otherwise it gives a full-window scrim holding a card with the
 * search field, a divider and the results column. The field edits the shared query_cell, while the
 * results read model.palette_query, so the rows follow the model's copy of the query. palette_rows
 * asks the actions layer for matches against a catalogue built over the model, and results shows
 * at most PALETTE_ROWS_SHOWN of them. Each row queues OpenSearchResult with its target.
 */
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

// Any row whose kind equals this string is drawn as a creator: it gets the subscriptions glyph and
// a "Channel" subtitle. Every other kind gets the play glyph and a duration subtitle.
constexpr std::string_view CHANNEL_KIND = "zuno.channel";

// query_cell is moved into the input, so typing changes that shared state and not the model
// itself. Left to right, the row holds the search glyph, the input line and the "Ctrl K" hint.
// Only the input can give way in width.
Flex search_field(const BuildContext& context, std::shared_ptr<vesk_ui::local_state::LocalStateInner> query_cell) {
  namespace ti = vesk_ui::widget::text_input;
  const vesk_ui::Theme& theme = context.theme;
  ti::TextInput input = ti::TextInput::from_state(std::move(query_cell))
                            .with_id("palette_input")
                            .with_kind(ti::InputKind::Search)
                            .with_placeholder("Search videos and channels\u2026")
                            .with_bare(true)
                            .with_font_size(TEXT_PALETTE_FIELD);
  Flex hint = Flex::row()
                  .with_padding_edges(symmetric_padding(KEY_HINT_PADDING_X, KEY_HINT_PADDING_Y))
                  .with_surface(outlined_surface(theme.surface, theme.surface, theme.control_radius))
                  .with_child(text("Ctrl K", TEXT_TINY, theme.muted_text));
  return Flex::row()
      .with_width(FlexSize::fill())
      .with_height(FlexSize::px(PALETTE_FIELD_HEIGHT))
      .with_padding_edges(symmetric_padding(PALETTE_FIELD_PADDING_X, 0))
      .with_gap(PALETTE_FIELD_GAP)
      .with_cross_align(FlexAlign::Center)
      .with_surface(FlexSurface{theme.row_radius, theme.surface, FlexBorder{OUTLINE_WIDTH, theme.highlight_outline}})
      .with_child(icon(GLYPH_SEARCH, ICON_FIELD, theme.header_icon))
      .with_child(field_line(std::move(input)))
      .with_child(std::move(hint));
}

// index only names the row: the cap in results keeps the ids between palette_row_0 and
// palette_row_7. The text column grows and shrinks, so a long title gives way before the fixed
// tile and the chevron do.
Flex result_row(const BuildContext& context, const command::UiMessageQueue& queue, const actions::PaletteRow& row,
                std::size_t index) {
  const vesk_ui::Theme& theme = context.theme;
  Flex tile =
      Flex::row()
          .with_width(FlexSize::px(PALETTE_TILE_SIDE))
          .with_height(FlexSize::px(PALETTE_TILE_SIDE))
          .with_cross_align(FlexAlign::Center)
          .with_main_align(FlexAlign::Center)
          .with_surface(outlined_surface(theme.surface, theme.surface, theme.control_radius))
          .with_child(icon(row.kind == CHANNEL_KIND ? GLYPH_SUBSCRIPTIONS : GLYPH_PLAY, ICON_CHIP, theme.muted_text));
  return Flex::row()
      .with_id("palette_row_" + std::to_string(index))
      .with_width(FlexSize::fill())
      .with_gap(PALETTE_ROW_GAP)
      .with_padding_edges(symmetric_padding(PALETTE_ROW_PADDING_X, PALETTE_ROW_PADDING_Y))
      .with_cross_align(FlexAlign::Center)
      .with_hover_surface(filled_surface(theme.surface_hover, theme.row_radius))
      .with_message(queue, command::UiMessage::OpenSearchResult{row.target})
      .with_label("Open search result: " + row.title)
      .with_child(std::move(tile))
      .with_child(Flex::column()
                      .with_grow(1)
                      .with_shrink(1)
                      .with_gap(TIGHT_LINES_GAP)
                      .with_child(text(row.title, TEXT_LABEL))
                      .with_child(text(palette_subtitle(row), TEXT_CAPTION, theme.muted_text)))
      .with_child(icon(GLYPH_CHEVRON, ICON_INLINE, theme.muted_text));
}

// The one padded, muted line that replaces the rows, used both for an empty query and for a query
// with no matches.
Flex hint_state(const BuildContext& context, std::string message) {
  return Flex::column()
      .with_width(FlexSize::fill())
      .with_padding(PALETTE_HINT_PADDING)
      .with_child(text(std::move(message), TEXT_BODY, context.theme.muted_text));
}

// There are three cases. A blank query shows the typing hint and never calls palette_rows. A query
// with no rows shows "No matches". Otherwise the first min(rows, 8) rows are shown: 13 rows show
// rows 0 to 7, and 3 rows show all three.
Flex results(const BuildContext& context, const command::UiMessageQueue& queue, const model::Model& model) {
  Flex column = Flex::column().with_width(FlexSize::fill()).with_gap(PALETTE_ROWS_GAP);
  // The check is on the trimmed query, so a query of only spaces counts as blank and no search
  // runs.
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

// A new catalogue backend is built over the model on each call.
std::vector<actions::PaletteRow> palette_rows(const model::Model& model) {
  sample::ModelCatalogBackend catalogue(model);
  // Community titles need both flags. With DeArrow on and DeArrowTitles off, community is false.
  const bool community =
      model.settings.flag(model::SettingFlag::DeArrow) && model.settings.flag(model::SettingFlag::DeArrowTitles);
  return actions::palette_creator_results(model.palette_query, catalogue, model.channels, community);
}

// For a creator row with second_text "@abc" this gives "Channel · @abc", and with empty
// second_text just "Channel". Any other row joins format_timecode of its duration and second_text
// with " · ".
std::string palette_subtitle(const actions::PaletteRow& row) {
  if (row.kind == CHANNEL_KIND) return row.second_text.empty() ? "Channel" : "Channel \u00b7 " + row.second_text;
  return format_timecode(row.duration) + " \u00b7 " + row.second_text;
}

std::optional<Flex> build_command_palette(const model::Model& model, const BuildContext& context,
                                          const command::UiMessageQueue& queue,
                                          std::shared_ptr<vesk_ui::local_state::LocalStateInner> query_cell) {
  // A closed palette builds nothing, and query_cell is left unused.
  if (!model.palette_open) return std::nullopt;
  const vesk_ui::Theme& theme = context.theme;
  // The card's width is 94% of the scrim's width, capped at 560. A 400 px wide scrim gives a 376
  // px card; at 1000 px, 94% is 940, so the cap gives 560. The card queues OpenPalette, so a click
  // inside it keeps the palette open and is not taken as the scrim's ClosePalette.
  Flex card = Flex::column()
                  .with_id("palette_card")
                  .with_width(FlexSize::fraction(PALETTE_CARD_SHARE))
                  .with_max_width(PALETTE_MAX_WIDTH)
                  .with_gap(PALETTE_CARD_GAP)
                  .with_padding(PALETTE_CARD_PADDING)
                  .with_surface(FlexSurface{theme.card_radius, vesk_ui::chrome::shell::panel_ground(theme),
                                            FlexBorder{OUTLINE_WIDTH, vesk_ui::chrome::shell::panel_border(theme)}})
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
      .with_padding_edges(FlexPadding{0, PALETTE_TOP_SPACE, 0, 0})
      .with_cross_align(FlexAlign::Center)
      .with_main_align(FlexAlign::Start)
      .with_surface(filled_surface(vesk_ui::BLACK.with_alpha8(SCRIM_ALPHA), 0.0))
      .with_captures_pointer(true)
      .with_focus_trap(true)
      .with_message(queue, command::UiMessage::ClosePalette{})
      .with_label("Close action search")
      .with_child(std::move(card));
}

}  // namespace zuno::screens
