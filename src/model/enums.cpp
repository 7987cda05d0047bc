/*
 * Maps each enum value to its key and variant name by indexing the tables in enums.h with the
 * enumerator's number, so each table must stay in enum order. Parsing a key walks the ALL_ array
 * and compares each entry's key.
 */
#include "src/model/enums.h"

namespace zuno::model {

std::string_view key(SponsorCategory category) { return SPONSOR_CATEGORY_KEYS[static_cast<std::size_t>(category)]; }
std::string_view name(SponsorCategory category) { return SPONSOR_CATEGORY_NAMES[static_cast<std::size_t>(category)]; }

// The match is exact and case-sensitive: "sponsor" gives Sponsor, while "Sponsor" or an unknown
// key gives nullopt.
std::optional<SponsorCategory> sponsor_category_from_key(std::string_view text) {
  for (SponsorCategory category : ALL_SPONSOR_CATEGORIES) {
    if (key(category) == text) return category;
  }
  return std::nullopt;
}

std::string_view key(SponsorMode mode) { return SPONSOR_MODE_KEYS[static_cast<std::size_t>(mode)]; }
std::string_view name(SponsorMode mode) { return SPONSOR_MODE_NAMES[static_cast<std::size_t>(mode)]; }

std::optional<SponsorMode> sponsor_mode_from_key(std::string_view text) {
  for (SponsorMode mode : ALL_SPONSOR_MODES) {
    if (key(mode) == text) return mode;
  }
  return std::nullopt;
}

// Setting flags have no parse from a key here, only the two lookups.
std::string_view key(SettingFlag flag) { return SETTING_FLAG_KEYS[static_cast<std::size_t>(flag)]; }
std::string_view name(SettingFlag flag) { return SETTING_FLAG_NAMES[static_cast<std::size_t>(flag)]; }

}  // namespace zuno::model
