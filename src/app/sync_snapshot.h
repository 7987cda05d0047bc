#pragma once
// What the application exchanges with device sync: the snapshot it sends, and the library actions and history
// entries it takes from what paired devices sent. Plain functions over the model, used on the UI thread.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "src/actions/zuno_action.h"
#include "src/model/model.h"
#include "src/sync/records.h"

namespace zuno::app {

// At most this many subscriptions and history texts of one pulled snapshot are looked at.
inline constexpr std::size_t MAX_PULLED_ITEMS = 100;
// Pulled texts and references longer than this are skipped.
inline constexpr std::size_t MAX_PULLED_TEXT_BYTES = 256;

// One link text per subscription entry (the creator's handle as a site link when the creator is known), the
// history and a copy of the settings.
sync::SyncSnapshot build_sync_snapshot(const model::Model& model);

// The SetSubscription actions for the pulled subscription links the model does not hold yet.
std::vector<actions::ZunoAction> pulled_subscription_actions(const model::Model& model,
                                                             const std::vector<std::string>& subscriptions);
// The actions that bring the model's settings to the pulled ones: flags, then the preferred quality, then the
// SponsorBlock categories.
std::vector<actions::ZunoAction> pulled_settings_actions(const model::Model& model, const model::Settings& pulled);

// One history entry to import: the item and its watched time.
struct PulledHistoryEntry {
  std::string video_id;
  std::uint64_t watched_at_ms = 0;
  bool operator==(const PulledHistoryEntry&) const = default;
};
// The pulled history items the model does not hold yet, with times one millisecond apart counting down from
// `now` by their position in the pulled list. Watch links are stored by their video id.
std::vector<PulledHistoryEntry> pulled_history_entries(const model::Model& model,
                                                       const std::vector<std::string>& history, std::uint64_t now);

}  // namespace zuno::app
