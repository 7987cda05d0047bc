/*
 * Converts between the model and device-sync data. Outgoing, each subscription entry becomes a
 * link. Incoming, pulled subscriptions, settings and history are filtered against the model so
 * that only what differs becomes an action or entry. Every pulled list is cut to MAX_PULLED_ITEMS,
 * and texts over MAX_PULLED_TEXT_BYTES are dropped.
 */
#include "src/app/sync_snapshot.h"

#include <algorithm>
#include <set>

#include "lib/base/unicode.h"
#include "src/app/app_rules.h"
#include "src/model/links.h"

namespace zuno::app {

namespace {

std::string_view without_leading_slashes(std::string_view text) {
  while (text.starts_with('/')) text.remove_prefix(1);
  return text;
}

// Handles starting with "http" go out as they are; others get the canonical prefix after their
// leading slashes are dropped, so "/@chef" and "@chef" give the same link. An entry naming no
// known channel is sent as it is.
std::string subscription_link(const model::Model& model, const std::string& entry) {
  const model::Channel* channel = model.find_channel(entry);
  if (channel == nullptr) return entry;
  if (channel->handle.starts_with("http")) return channel->handle;
  return std::string(model::CANONICAL_SITE_PREFIX) + std::string(without_leading_slashes(channel->handle));
}

// True for a reference stored verbatim, or for a subscribed channel whose handle equals the
// reference either whole or stripped of the canonical prefix and leading slashes.
bool already_subscribed(const model::Model& model, const std::string& reference) {
  if (std::find(model.subscriptions.begin(), model.subscriptions.end(), reference) != model.subscriptions.end()) {
    return true;
  }
  std::string_view rest = reference;
  if (rest.starts_with(model::CANONICAL_SITE_PREFIX)) rest.remove_prefix(model::CANONICAL_SITE_PREFIX.size());
  rest = without_leading_slashes(rest);
  return std::any_of(model.channels.begin(), model.channels.end(), [&](const model::Channel& channel) {
    return (channel.handle == reference || channel.handle == rest) && model.is_subscribed(channel.id);
  });
}

}  // namespace

sync::SyncSnapshot build_sync_snapshot(const model::Model& model) {
  sync::SyncSnapshot snapshot;
  for (const std::string& entry : model.subscriptions)
    snapshot.subscriptions.push_back(subscription_link(model, entry));
  snapshot.history = model.history();
  snapshot.settings = model.settings;
  return snapshot;
}

std::vector<actions::ZunoAction> pulled_subscription_actions(const model::Model& model,
                                                             const std::vector<std::string>& subscriptions) {
  std::vector<actions::ZunoAction> out;
  // With 150 pulled links, only the first 100 are examined.
  const std::size_t count = std::min(subscriptions.size(), MAX_PULLED_ITEMS);
  for (std::size_t i = 0; i < count; ++i) {
    std::optional<std::string> reference = model::canonical_site_url(subscriptions[i]);
    if (!reference.has_value() || reference->size() > MAX_PULLED_TEXT_BYTES) continue;
    if (already_subscribed(model, *reference)) continue;
    out.emplace_back(actions::ZunoAction::SetSubscription{std::move(*reference), true});
  }
  return out;
}

std::vector<actions::ZunoAction> pulled_settings_actions(const model::Model& model, const model::Settings& pulled) {
  std::vector<actions::ZunoAction> out;
  for (model::SettingFlag flag : model::ALL_SETTING_FLAGS) {
    if (pulled.flag(flag) != model.settings.flag(flag)) {
      out.emplace_back(actions::ZunoAction::SetSetting{flag, pulled.flag(flag)});
    }
  }
  const auto& qualities = model::PREFERRED_QUALITIES;
  if (std::find(qualities.begin(), qualities.end(), pulled.preferred_quality) != qualities.end() &&
      pulled.preferred_quality != model.settings.preferred_quality) {
    out.emplace_back(actions::ZunoAction::SetPreferredQuality{pulled.preferred_quality});
  }
  // Only categories the pulled settings name are considered; a category missing locally, or set to
  // another mode, gets an action.
  for (model::SponsorCategory category : model::ALL_SPONSOR_CATEGORIES) {
    const std::string key(model::key(category));
    auto found = pulled.sponsor_categories.find(key);
    if (found == pulled.sponsor_categories.end()) continue;
    auto local = model.settings.sponsor_categories.find(key);
    if (local != model.settings.sponsor_categories.end() && local->second == found->second) continue;
    out.emplace_back(actions::ZunoAction::SetSponsorCategory{category, found->second});
  }
  return out;
}

std::vector<PulledHistoryEntry> pulled_history_entries(const model::Model& model,
                                                       const std::vector<std::string>& history, std::uint64_t now) {
  std::vector<PulledHistoryEntry> out;
  std::set<std::string> seen;
  const std::size_t count = std::min(history.size(), MAX_PULLED_ITEMS);
  for (std::size_t i = 0; i < count; ++i) {
    const std::string_view text = trim(history[i]);
    // Blank, overlong or control-containing texts are dropped, but they still use up their
    // position for the timestamp below.
    if (text.empty() || text.size() > MAX_PULLED_TEXT_BYTES || has_control(text)) continue;
    // Devices send watch links; the library keeps video ids, so that a pulled entry opens and matches the
    // videos it names.
    std::string item = history_item_from_pulled(text);
    if (item.empty()) continue;
    if (model.in_history(item)) continue;
    if (!seen.insert(item).second) continue;
    // The time follows the pulled index, not the output count: with now = 1000, index 3 gives 997
    // even if earlier entries were skipped; an index past now clamps to 0.
    out.push_back({std::move(item), i > now ? 0 : now - i});
  }
  return out;
}

}  // namespace zuno::app
