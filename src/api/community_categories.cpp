/*
 * Gives each sponsor category its settings-screen label and marker colour by indexing a fixed
 * table with the enum's integer value. Keys and key parsing go to the model's own enum table, so
 * this file holds only the display side.
 */
#include "src/api/community_categories.h"

#include <cstddef>

namespace zuno::api {

using model::SponsorCategory;

const std::array<CategoryInfo, 8> SPONSOR_CATEGORY_TABLE = {{
    {SponsorCategory::Sponsor, "Sponsor", {0x00, 0xD4, 0x00}},
    {SponsorCategory::SelfPromo, "Self-promo", {0xFF, 0xFF, 0x00}},
    {SponsorCategory::Interaction, "Interaction reminder", {0xCC, 0x00, 0xFF}},
    {SponsorCategory::Intro, "Intermission / intro", {0x00, 0xFF, 0xFF}},
    {SponsorCategory::Outro, "Endcards / outro", {0x02, 0x02, 0xED}},
    {SponsorCategory::Preview, "Preview / recap", {0x00, 0x8F, 0xD6}},
    {SponsorCategory::MusicOfftopic, "Non-music section", {0xFF, 0x94, 0x00}},
    {SponsorCategory::Filler, "Filler tangent", {0x7A, 0x00, 0xFF}},
}};

const CategoryInfo& category_info(SponsorCategory category) {
  // The row is picked by position, so this is right only while row i holds the category whose
  // value is i, as the table's category order requires. The value must also be below 8.
  return SPONSOR_CATEGORY_TABLE[static_cast<std::size_t>(category)];
}

std::string_view category_key(SponsorCategory category) { return model::key(category); }
std::string_view category_label(SponsorCategory category) { return category_info(category).label; }
Rgb category_color(SponsorCategory category) { return category_info(category).color; }

std::optional<SponsorCategory> parse_category_key(std::string_view key) {
  return model::sponsor_category_from_key(key);
}

}  // namespace zuno::api
