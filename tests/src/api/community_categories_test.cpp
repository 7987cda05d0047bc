/*
 * Pins the sponsor-category table and the lookups built on it. Each row fixes one category's
 * position in SPONSOR_CATEGORY_TABLE and in ALL_SPONSOR_CATEGORIES, its key as given by both key
 * functions, its label and colour, and that parsing the key gives the category back. A second test
 * holds that parse_category_key takes only the exact keys.
 */
#include "src/api/community_categories.h"

#include <string>

#include <gtest/gtest.h>

namespace zuno::api {
namespace {

using model::SponsorCategory;

TEST(CommunityCategories, TableRowsGiveKeyLabelAndColourInCategoryOrder) {
  struct Row {
    SponsorCategory category;
    std::string key;
    std::string label;
    Rgb color;
  };
  const Row rows[] = {
      {SponsorCategory::Sponsor, "sponsor", "Sponsor", {0x00, 0xD4, 0x00}},
      {SponsorCategory::SelfPromo, "selfpromo", "Self-promo", {0xFF, 0xFF, 0x00}},
      {SponsorCategory::Interaction, "interaction", "Interaction reminder", {0xCC, 0x00, 0xFF}},
      {SponsorCategory::Intro, "intro", "Intermission / intro", {0x00, 0xFF, 0xFF}},
      {SponsorCategory::Outro, "outro", "Endcards / outro", {0x02, 0x02, 0xED}},
      {SponsorCategory::Preview, "preview", "Preview / recap", {0x00, 0x8F, 0xD6}},
      {SponsorCategory::MusicOfftopic, "music_offtopic", "Non-music section", {0xFF, 0x94, 0x00}},
      {SponsorCategory::Filler, "filler", "Filler tangent", {0x7A, 0x00, 0xFF}},
  };
  // Checking the count first means an added or dropped category fails here, and the loop below
  // never indexes past the table.
  ASSERT_EQ(SPONSOR_CATEGORY_TABLE.size(), std::size(rows));
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    const Row& row = rows[i];
    SCOPED_TRACE(row.key);
    EXPECT_EQ(SPONSOR_CATEGORY_TABLE[i].category, row.category);
    EXPECT_EQ(model::ALL_SPONSOR_CATEGORIES[i], row.category);
    EXPECT_EQ(category_key(row.category), row.key);
    EXPECT_EQ(model::key(row.category), row.key);
    EXPECT_EQ(category_label(row.category), row.label);
    EXPECT_EQ(category_color(row.category), row.color);
    EXPECT_EQ(parse_category_key(row.key), row.category);
  }
}

TEST(CommunityCategories, ParsingTakesOnlyExactKeys) {
  const char* const others[] = {"",           "Sponsor",        "SPONSOR",       " sponsor",      "sponsor ",
                                "self-promo", "music-offtopic", "musicofftopic", "poi_highlight", "chapter"};
  for (const char* text : others) {
    SCOPED_TRACE(text);
    EXPECT_EQ(parse_category_key(text), std::nullopt);
  }
  // The view is eight characters long, so it holds "sponsor" followed by a NUL; a parser that
  // stopped at the NUL would take it for the key.
  EXPECT_EQ(parse_category_key(std::string_view("sponsor\0", 8)), std::nullopt);
}

}  // namespace
}  // namespace zuno::api
