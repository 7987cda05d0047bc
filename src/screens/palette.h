#pragma once
// The command palette: a dimmed scrim over the whole window with a card near the top holding the search
// field and up to eight rows of videos and creators for the palette query. Choosing a row queues
// OpenSearchResult with its deep link; a click on the scrim queues ClosePalette, a click inside the card
// OpenPalette (so it stays open).
//
// The scrim is a modal overlay: it lies over the page and captures the pointer, so no click, hover or wheel
// reaches the page under it while the palette is open.
//
// Pure builder of the model (the rows come from a copy of it acting as the offline catalogue); UI thread
// only.

#include <memory>
#include <optional>
#include <vector>

#include "platform/vesk_ui/widget/local_state.h"
#include "src/actions/palette_results.h"
#include "src/screens/blocks.h"

namespace zuno::screens {

// Rows shown at most.
inline constexpr std::size_t PALETTE_ROWS_SHOWN = 8;

// The rows for the model's palette query, video rows first (at most 50 in all).
std::vector<actions::PaletteRow> palette_rows(const model::Model& model);
// "Channel · @handle" for a creator row; "M:SS · creator" for any other row.
std::string palette_subtitle(const actions::PaletteRow& row);

// None while the palette is closed; else the scrim.
std::optional<Flex> build_command_palette(const model::Model& model, const BuildContext& context,
                                          const command::UiMessageQueue& queue,
                                          std::shared_ptr<vesk_ui::local_state::LocalStateInner> query_cell);

}  // namespace zuno::screens
