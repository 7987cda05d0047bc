#pragma once
// The settings page: four cards, "Playback", "SponsorBlock", "DeArrow" and "Device sync". Every control only
// queues a message; the application changes the setting or sends the device-sync command and rebuilds, so
// the page always shows the stored state.
//
// The pairing field edits the device-sync handle's invite buffer directly: a secret input (masked, no copy
// or cut, no undo history, nothing handed to assistive technology or the input method but the caret), so the
// invite never passes through the model or a plain string. Pure builder otherwise; UI thread only.

#include <cstdint>
#include <memory>
#include <string>

#include "platform/vesk_ui/widgets/external_buffer.h"
#include "src/screens/blocks.h"
#include "src/sync/records.h"

namespace zuno::screens {

// The quality the pill offers next: the following option in cycle order, "720p" after an unknown one.
std::string next_quality(std::string_view current);
// "Auto-skip", "Show", "Off".
std::string_view mode_word(model::SponsorMode mode);
// The stored mode of the category, Skip when the map has none (whether SponsorBlock is on does not matter).
model::SponsorMode stored_mode(const model::Settings& settings, model::SponsorCategory category);
// "Could not sync · <error>", "Last synced <relative time>" or "Not synced yet".
std::string peer_sync_state(const sync::PeerRecord& peer, std::int64_t now);

// The "Device sync" card for the status; the pairing field is bound to `invite_buffer`.
Flex build_device_sync_card(const BuildContext& context, const command::UiMessageQueue& queue,
                            const sync::SyncStatusEvent& status,
                            std::shared_ptr<vesk_ui::ExternalBuffer> invite_buffer);

vesk_ui::widget::Scrollable build_settings_screen(const model::Model& model, const BuildContext& context,
                                                  const command::UiMessageQueue& queue,
                                                  const sync::SyncStatusEvent& status,
                                                  std::shared_ptr<vesk_ui::ExternalBuffer> invite_buffer);

}  // namespace zuno::screens
