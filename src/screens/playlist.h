#pragma once
// The playlist page: the playlist's picture, title, creator and count with "Play all", then its videos as
// compact rows in the playlist's order (videos not known yet are left out; none known shows the loading
// state).
//
// Pure builder of the model; UI thread only.

#include <string_view>
#include <vector>

#include "src/screens/blocks.h"

namespace zuno::screens {

// The playlist's known videos in its order.
std::vector<const model::Video*> playlist_videos(const model::Model& model, const model::Playlist& playlist);

vesk_ui::widget::Scrollable build_playlist_screen(const model::Model& model, const BuildContext& context,
                                                  const command::UiMessageQueue& queue, const ImageStoreHandle& store,
                                                  std::string_view playlist_id);

}  // namespace zuno::screens
