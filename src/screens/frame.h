#pragma once
// The frame every screen is shown in: the top bar across the window (sidebar toggle, back button, search
// field or compact search button, the connection pill and the profile avatar) and the navigation rail with
// its six items. The application object puts them together with the screen on every rebuild.
//
// Pure builders of the model and build context; they queue messages through the widgets they create and
// change nothing themselves. UI thread only.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/vesk_ui/widget/local_state.h"
#include "src/screens/blocks.h"

namespace zuno::screens {

using SearchTextCell = std::shared_ptr<vesk_ui::local_state::LocalStateInner>;

// The key of the rail item a route belongs to; none for Watch, Channel, Playlist and Search.
std::optional<std::string> navigation_key(const model::Route& route);

Flex build_top_bar(const model::Model& model, const BuildContext& context, const command::UiMessageQueue& queue,
                   bool has_back, const SearchTextCell& search_text, bool narrow);
Flex build_nav_rail(const model::Route& route, const BuildContext& context, const command::UiMessageQueue& queue,
                    double width);
Flex build_nav_item(const BuildContext& context, const command::UiMessageQueue& queue, std::uint8_t glyph,
                    std::string label, model::Route route, bool active, bool wide);

// A copy of the search field's text, taken under the cell's read lock; empty without a cell.
std::string read_search_text(const SearchTextCell& cell);

}  // namespace zuno::screens
