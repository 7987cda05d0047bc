#pragma once
// The search page: the type chips that filter the result kinds, then the first state that applies (pending,
// refused, blank query, nothing found) or the results: creators, playlists and videos of the route's query as
// the model stores them. A lone video is shown as one wide card instead of a grid of one.
//
// Pure builder of the model; UI thread only.

#include <optional>
#include <string_view>

#include "src/screens/blocks.h"

namespace zuno::screens {

// Skeleton cards while a search is pending.
inline constexpr std::size_t SEARCH_SKELETON_CARDS = 8;

// The heading of the page's failure state, "Search failed" or "Search delayed" (a refused request), while the
// page shows it; none while a search is pending or when there is no failure.
std::optional<std::string_view> search_problem_heading(const model::Model& model);

// "4 results shown", "1 result shown".
std::string search_summary(std::size_t total);
// The second line of a creator card: the handle (when it is not the id) and the subscriber label.
std::string creator_card_line(const model::Channel& channel);

vesk_ui::widget::Scrollable build_search_screen(const model::Model& model, const BuildContext& context,
                                                const command::UiMessageQueue& queue, const ImageStoreHandle& store,
                                                std::string_view query);

}  // namespace zuno::screens
