/*
 * Builds the default SponsorBlock category map, and resolves and prints settings; sponsor_mode
 * checks the SponsorBlock flag before the per-category map.
 */
#include "src/model/settings.h"

#include "src/model/debug_form.h"

namespace zuno::model {

std::map<std::string, SponsorMode> default_sponsor_categories() {
  std::map<std::string, SponsorMode> categories;
  for (SponsorCategory category : ALL_SPONSOR_CATEGORIES) {
    // emplace keeps the first entry for a key, so the map ends with one entry per distinct key.
    categories.emplace(key(category), category == SponsorCategory::Filler ? SponsorMode::Disabled : SponsorMode::Skip);
  }
  return categories;
}

Settings default_settings() { return Settings{}; }

SponsorMode Settings::sponsor_mode(SponsorCategory category) const {
  if (!flag(SettingFlag::SponsorBlock)) return SponsorMode::Disabled;
  auto found = sponsor_categories.find(std::string(key(category)));
  // A category whose key is missing from the map falls back to Skip, the same as its default.
  return found == sponsor_categories.end() ? SponsorMode::Skip : found->second;
}

std::string Settings::debug() const {
  std::string categories = "{";
  bool first = true;
  // std::map iterates in ascending key order, so the debug form lists categories sorted; the first
  // flag puts ", " only between entries.
  for (const auto& [category_key, mode] : sponsor_categories) {
    if (!first) categories += ", ";
    first = false;
    categories += debug_quote(category_key);
    categories += ": ";
    categories += name(mode);
  }
  categories += "}";

  detail::DebugStruct out("Settings");
  out.field("preferred_quality", preferred_quality).raw_field("sponsor_categories", categories);
  for (SettingFlag which : ALL_SETTING_FLAGS) out.field(key(which), flag(which));
  return out.finish();
}

}  // namespace zuno::model
