#pragma once
// The value enums of the settings: SponsorBlock categories and how each is handled, and the on/off settings,
// with the text keys the SponsorBlock service, the shared library document and the settings map use; and the
// result types the search page filters by.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace zuno::model {

enum class SponsorCategory { Sponsor, SelfPromo, Interaction, Intro, Outro, Preview, MusicOfftopic, Filler };
inline constexpr std::array<SponsorCategory, 8> ALL_SPONSOR_CATEGORIES = {
    SponsorCategory::Sponsor, SponsorCategory::SelfPromo, SponsorCategory::Interaction,   SponsorCategory::Intro,
    SponsorCategory::Outro,   SponsorCategory::Preview,   SponsorCategory::MusicOfftopic, SponsorCategory::Filler};

enum class SponsorMode { Skip, Show, Disabled };
inline constexpr std::array<SponsorMode, 3> ALL_SPONSOR_MODES = {SponsorMode::Skip, SponsorMode::Show,
                                                                 SponsorMode::Disabled};

enum class SettingFlag {
  SponsorBlock,
  DeArrow,
  DeArrowTitles,
  DeArrowThumbnails,
  ReturnDislike,
  Autoplay,
  ShowComments
};
inline constexpr std::array<SettingFlag, 7> ALL_SETTING_FLAGS = {
    SettingFlag::SponsorBlock,  SettingFlag::DeArrow,  SettingFlag::DeArrowTitles, SettingFlag::DeArrowThumbnails,
    SettingFlag::ReturnDislike, SettingFlag::Autoplay, SettingFlag::ShowComments};

// The kinds of search result the search page shows and filters by. The value is the byte a result-type pick
// carries, so the page that sends a pick and the application that applies it agree on it.
enum class SearchResultType : std::uint8_t { Video = 0, Playlist = 1, Creator = 2 };

constexpr std::uint8_t code(SearchResultType type) { return static_cast<std::uint8_t>(type); }

// The keys and variant names, in enum order: the one table of each, shared by the services, the library
// document and the action records.
inline constexpr std::array<std::string_view, 8> SPONSOR_CATEGORY_KEYS = {
    "sponsor", "selfpromo", "interaction", "intro", "outro", "preview", "music_offtopic", "filler"};
inline constexpr std::array<std::string_view, 8> SPONSOR_CATEGORY_NAMES = {
    "Sponsor", "SelfPromo", "Interaction", "Intro", "Outro", "Preview", "MusicOfftopic", "Filler"};
inline constexpr std::array<std::string_view, 3> SPONSOR_MODE_KEYS = {"skip", "show", "disabled"};
inline constexpr std::array<std::string_view, 3> SPONSOR_MODE_NAMES = {"Skip", "Show", "Disabled"};
inline constexpr std::array<std::string_view, 7> SETTING_FLAG_KEYS = {
    "sponsorblock", "dearrow", "dearrow_titles", "dearrow_thumbnails", "return_dislike", "autoplay", "show_comments"};
inline constexpr std::array<std::string_view, 7> SETTING_FLAG_NAMES = {
    "SponsorBlock", "DeArrow", "DeArrowTitles", "DeArrowThumbnails", "ReturnDislike", "Autoplay", "ShowComments"};

// "sponsor", "selfpromo", ..., "music_offtopic", "filler".
std::string_view key(SponsorCategory category);
std::optional<SponsorCategory> sponsor_category_from_key(std::string_view key);
// Variant names as written in debug forms and JSON: "Sponsor", "SelfPromo", ...
std::string_view name(SponsorCategory category);

// "skip", "show", "disabled".
std::string_view key(SponsorMode mode);
std::optional<SponsorMode> sponsor_mode_from_key(std::string_view key);
std::string_view name(SponsorMode mode);

// "sponsorblock", "dearrow", "dearrow_titles", "dearrow_thumbnails", "return_dislike", "autoplay",
// "show_comments".
std::string_view key(SettingFlag flag);
std::string_view name(SettingFlag flag);

}  // namespace zuno::model
