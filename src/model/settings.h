#pragma once
// zuno::model::Settings: the user's settings. Read from the shared library document into the model; a
// default-constructed value holds the defaults.

#include <array>
#include <map>
#include <string>
#include <string_view>

#include "src/model/enums.h"

namespace zuno::model {

// The preferred quality values the settings screen offers.
inline constexpr std::array<std::string_view, 4> PREFERRED_QUALITIES = {"1080p", "720p", "480p", "auto"};

// Every SponsorBlock category key mapped to Skip, except "filler", which is Disabled.
std::map<std::string, SponsorMode> default_sponsor_categories();

struct Settings {
  // One of PREFERRED_QUALITIES.
  std::string preferred_quality = "1080p";
  // Category key -> how segments of that category are handled; keys in ascending text order.
  std::map<std::string, SponsorMode> sponsor_categories = default_sponsor_categories();
  // The seven on/off settings, indexed in SettingFlag order; all on by default.
  std::array<bool, ALL_SETTING_FLAGS.size()> flags = {true, true, true, true, true, true, true};

  bool flag(SettingFlag which) const { return flags[static_cast<std::size_t>(which)]; }
  void set_flag(SettingFlag which, bool on) { flags[static_cast<std::size_t>(which)] = on; }

  // Disabled for every category while SponsorBlock is off; otherwise the stored mode of the category's key,
  // Skip when the map has none.
  SponsorMode sponsor_mode(SponsorCategory category) const;

  // Settings { preferred_quality: "1080p", sponsor_categories: {"filler": Disabled, ...}, sponsorblock: true,
  // ... } with the flags named by their document keys.
  std::string debug() const;

  bool operator==(const Settings&) const = default;
};

Settings default_settings();

}  // namespace zuno::model
