#include "src/model/enums.h"

namespace zuno::model {

namespace {

constexpr std::array<std::string_view, 8> CATEGORY_KEYS = {"sponsor", "selfpromo", "interaction",    "intro",
                                                           "outro",   "preview",   "music_offtopic", "filler"};
constexpr std::array<std::string_view, 8> CATEGORY_NAMES = {"Sponsor", "SelfPromo", "Interaction",   "Intro",
                                                            "Outro",   "Preview",   "MusicOfftopic", "Filler"};
constexpr std::array<std::string_view, 3> MODE_KEYS = {"skip", "show", "disabled"};
constexpr std::array<std::string_view, 3> MODE_NAMES = {"Skip", "Show", "Disabled"};
constexpr std::array<std::string_view, 7> FLAG_KEYS = {
    "sponsorblock", "dearrow", "dearrow_titles", "dearrow_thumbnails", "return_dislike", "autoplay", "show_comments"};
constexpr std::array<std::string_view, 7> FLAG_NAMES = {
    "SponsorBlock", "DeArrow", "DeArrowTitles", "DeArrowThumbnails", "ReturnDislike", "Autoplay", "ShowComments"};

}  // namespace

std::string_view key(SponsorCategory category) { return CATEGORY_KEYS[static_cast<std::size_t>(category)]; }
std::string_view name(SponsorCategory category) { return CATEGORY_NAMES[static_cast<std::size_t>(category)]; }

std::optional<SponsorCategory> sponsor_category_from_key(std::string_view text) {
  for (SponsorCategory category : ALL_SPONSOR_CATEGORIES) {
    if (key(category) == text) return category;
  }
  return std::nullopt;
}

std::string_view key(SponsorMode mode) { return MODE_KEYS[static_cast<std::size_t>(mode)]; }
std::string_view name(SponsorMode mode) { return MODE_NAMES[static_cast<std::size_t>(mode)]; }

std::optional<SponsorMode> sponsor_mode_from_key(std::string_view text) {
  for (SponsorMode mode : ALL_SPONSOR_MODES) {
    if (key(mode) == text) return mode;
  }
  return std::nullopt;
}

std::string_view key(SettingFlag flag) { return FLAG_KEYS[static_cast<std::size_t>(flag)]; }
std::string_view name(SettingFlag flag) { return FLAG_NAMES[static_cast<std::size_t>(flag)]; }

}  // namespace zuno::model
