#pragma once
// The creator page: the banner, the creator's avatar, name, handle line and description with the subscribe
// chip, then the grid of the creator's known videos (present, and empty, when none is known yet).
//
// Pure builder of the model; UI thread only.

#include <string_view>

#include "src/screens/blocks.h"

namespace zuno::screens {

// "@handle  •  1.2M subscribers", or the handle alone without subscribers.
std::string creator_handle_line(const model::Channel& channel);

vesk_ui::widget::Scrollable build_channel_screen(const model::Model& model, const BuildContext& context,
                                                 const command::UiMessageQueue& queue, const ImageStoreHandle& store,
                                                 std::string_view channel_id);

}  // namespace zuno::screens
