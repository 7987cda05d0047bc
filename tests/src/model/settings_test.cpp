/*
 * Checks default_settings and the two ways Settings is read: per-flag get and set, and
 * sponsor_mode per category. sponsor_mode answers Disabled for every category while the
 * SponsorBlock flag is off. Otherwise it returns the stored mode for the category's key, or Skip
 * when that key is missing.
 */
#include "src/model/settings.h"

#include <gtest/gtest.h>

namespace zuno::model {
namespace {

TEST(DefaultSettings, EightCategoriesOnlyFillerDisabledAllFlagsOn) {
  Settings settings = default_settings();
  EXPECT_EQ(settings.preferred_quality, "1080p");
  // The category map is keyed by the key() string of each category, so every lookup below converts
  // the enum first. The ASSERT stops the test if the size is wrong.
  ASSERT_EQ(settings.sponsor_categories.size(), 8u);
  for (SponsorCategory category : ALL_SPONSOR_CATEGORIES) {
    SCOPED_TRACE(std::string(key(category)));
    auto found = settings.sponsor_categories.find(std::string(key(category)));
    ASSERT_NE(found, settings.sponsor_categories.end());
    EXPECT_EQ(found->second, category == SponsorCategory::Filler ? SponsorMode::Disabled : SponsorMode::Skip);
  }
  for (SettingFlag which : ALL_SETTING_FLAGS) {
    SCOPED_TRACE(std::string(key(which)));
    EXPECT_TRUE(settings.flag(which));
  }
  // The defaults equal a default-constructed Settings, which is why the later tests start from
  // Settings{}.
  EXPECT_EQ(settings, Settings{});
}

TEST(SettingsFlags, SetFlagTouchesOnlyThatFlag) {
  for (SettingFlag which : ALL_SETTING_FLAGS) {
    SCOPED_TRACE(std::string(key(which)));
    // A fresh Settings each round keeps an earlier round's change from leaking into the next.
    Settings settings;
    settings.set_flag(which, false);
    for (SettingFlag other : ALL_SETTING_FLAGS) EXPECT_EQ(settings.flag(other), other != which);
  }
}

TEST(SponsorMode, DisabledForEveryCategoryWhileSponsorBlockIsOff) {
  Settings settings;
  // Every stored mode is set to Show first, so a Disabled result can only come from the
  // SponsorBlock flag.
  for (auto& [category_key, mode] : settings.sponsor_categories) mode = SponsorMode::Show;
  settings.set_flag(SettingFlag::SponsorBlock, false);
  for (SponsorCategory category : ALL_SPONSOR_CATEGORIES) {
    SCOPED_TRACE(std::string(key(category)));
    EXPECT_EQ(settings.sponsor_mode(category), SponsorMode::Disabled);
  }
}

TEST(SponsorMode, StoredModeOrSkipWhenMissing) {
  Settings settings;
  settings.sponsor_categories.erase("intro");
  settings.sponsor_categories["outro"] = SponsorMode::Show;
  // intro was erased and so falls back to Skip, outro was overwritten with Show, and filler and
  // sponsor keep their default modes.
  const std::pair<SponsorCategory, SponsorMode> rows[] = {
      {SponsorCategory::Intro, SponsorMode::Skip},
      {SponsorCategory::Outro, SponsorMode::Show},
      {SponsorCategory::Filler, SponsorMode::Disabled},
      {SponsorCategory::Sponsor, SponsorMode::Skip},
  };
  for (const auto& [category, expected] : rows) {
    SCOPED_TRACE(std::string(key(category)));
    EXPECT_EQ(settings.sponsor_mode(category), expected);
  }
  settings.sponsor_categories.clear();
  // After clear, even Filler, which is Disabled by default, gives Skip. A missing key means Skip,
  // not the default mode.
  EXPECT_EQ(settings.sponsor_mode(SponsorCategory::Filler), SponsorMode::Skip);
}

}  // namespace
}  // namespace zuno::model
