/*
 * Turns each library command into the action that records it and, separately, into the same change
 * made on the model in place. Both functions visit the command variant with one lambda per library
 * command and a catch-all that yields no action and changes nothing. The quality check is shared,
 * so a quality outside the offered list gives neither an action nor a local change.
 */
#include "src/app/library_change.h"

#include <algorithm>
#include <string>

#include "lib/base/overloaded.h"
#include "src/app/app_rules.h"

namespace zuno::app {

namespace {

// Exact string match against the offered list; an empty or differently cased quality is not
// offered.
bool is_offered_quality(std::string_view quality) {
  const auto& qualities = model::PREFERRED_QUALITIES;
  return std::find(qualities.begin(), qualities.end(), quality) != qualities.end();
}

}  // namespace

std::optional<actions::ZunoAction> library_change(const model::Model& model, const command::Command& command) {
  using A = actions::ZunoAction;
  return std::visit(
      Overloaded{
          [&](const command::ToggleLike& c) -> std::optional<A> {
            return A::SetVideoLiked{c.video_id, !model.is_liked(c.video_id)};
          },
          [&](const command::ToggleSubscription& c) -> std::optional<A> {
            const std::string* entry = model.find_subscription(c.channel_id);
            // A stored entry means unsubscribe, sent with the entry's own text rather than the
            // command's id; no entry means subscribe with the id.
            return A::SetSubscription{entry != nullptr ? *entry : c.channel_id, entry == nullptr};
          },
          [&](const command::ToggleSetting& c) -> std::optional<A> {
            return A::SetSetting{c.setting, !model.settings.flag(c.setting)};
          },
          [&](const command::SetQuality& c) -> std::optional<A> {
            if (!is_offered_quality(c.quality)) return std::nullopt;
            return A::SetPreferredQuality{c.quality};
          },
          [&](const command::CycleSegmentMode& c) -> std::optional<A> {
            return A::SetSponsorCategory{c.category, next_sponsor_mode(model.settings.sponsor_mode(c.category))};
          },
          [](const auto&) -> std::optional<A> { return std::nullopt; },
      },
      command);
}

void make_local_change(model::Model& model, const command::Command& command) {
  std::visit(
      Overloaded{
          [&](const command::ToggleLike& c) { model.toggle_like(c.video_id); },
          [&](const command::ToggleSubscription& c) { model.toggle_subscription(c.channel_id); },
          [&](const command::ToggleSetting& c) { model.settings.set_flag(c.setting, !model.settings.flag(c.setting)); },
          [&](const command::SetQuality& c) {
            // Same filter as library_change, so both halves agree on an unoffered quality.
            if (is_offered_quality(c.quality)) model.settings.preferred_quality = c.quality;
          },
          [&](const command::CycleSegmentMode& c) { cycle_sponsor_mode(model.settings, c.category); },
          [](const auto&) {},
      },
      command);
}

}  // namespace zuno::app
