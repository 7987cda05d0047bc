#pragma once
// The display side of the SponsorBlock categories: the label the settings screen shows and the colour of the
// player's segment marks. The wire keys ("sponsor", "selfpromo", ...) have their one table with the enum in
// src/model/enums.h.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "src/model/enums.h"

namespace zuno::api {

struct Rgb {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;

  bool operator==(const Rgb&) const = default;
};

struct CategoryInfo {
  model::SponsorCategory category;
  std::string_view label;
  Rgb color;
};

// One row per category, in category order.
extern const std::array<CategoryInfo, 8> SPONSOR_CATEGORY_TABLE;

const CategoryInfo& category_info(model::SponsorCategory category);
// "sponsor", "selfpromo", ... (model::key).
std::string_view category_key(model::SponsorCategory category);
// "Sponsor", "Self-promo", "Interaction reminder", ...
std::string_view category_label(model::SponsorCategory category);
// The marker colour as red, green, blue bytes.
Rgb category_color(model::SponsorCategory category);
// The category whose key equals `key` exactly; none for any other text.
std::optional<model::SponsorCategory> parse_category_key(std::string_view key);

}  // namespace zuno::api
