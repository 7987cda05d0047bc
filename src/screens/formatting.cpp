/*
 * Builds the short display strings and the length scale the screens use. Count labels all go
 * through count_label, which puts the compact count before a singular or plural noun. meta_line
 * and views_and_published both finish through with_published and differ only in whether a zero
 * view count is dropped. Time codes are clamped before the saturating cast, initials take the
 * first code point of at most two words, and ui_scale multiplies a length by the display and UI
 * scales.
 */
#include "src/screens/formatting.h"

#include <algorithm>
#include <cmath>

#include "lib/base/numeric.h"
#include "lib/base/unicode.h"
#include "platform/vesk_ui/core/format.h"

namespace zuno::screens {

namespace {

// Caps the loop in initials, so "Ada Bea Cole" gives "AB".
constexpr std::size_t INITIALS_WORDS = 2;
constexpr double LARGE_UI_SCALE = 1.5;

// `line`, then the trimmed published text after " • " (or alone when `line` is empty) unless it is blank.
std::string with_published(std::string line, std::string_view published) {
  // Example: line "5 views" and published "  yesterday " give "5 views • yesterday"; an empty line
  // gives "yesterday"; a published text of spaces leaves the line unchanged.
  const std::string_view when = trim(published);
  if (!when.empty()) {
    if (!line.empty()) line += " \u2022 ";
    line += when;
  }
  return line;
}

}  // namespace

std::string count_label(std::uint64_t count, std::string_view one, std::string_view many) {
  std::string label = vesk_ui::format::compact_count(count);
  label += ' ';
  // The noun follows the raw count, not the compact text, so only exactly 1 is singular and 1000
  // takes `many`.
  label += count == 1 ? one : many;
  return label;
}

std::string views_label(std::uint64_t views) { return count_label(views, "view", "views"); }

std::optional<std::string> subscribers_label(std::uint64_t subscribers) {
  if (subscribers == 0) return std::nullopt;
  return count_label(subscribers, "subscriber", "subscribers");
}

std::string videos_label(std::uint64_t videos) { return count_label(videos, "video", "videos"); }

std::string meta_line(std::uint64_t views, std::string_view published) {
  return with_published(views == 0 ? std::string() : views_label(views), published);
}

std::string views_and_published(std::uint64_t views, std::string_view published) {
  return with_published(views_label(views), published);
}

std::string format_timecode(double seconds) {
  // saturating_cast maps NaN to 0 and cuts the fraction; negative values clamp to 0 first.
  const double clamped = std::isnan(seconds) ? 0.0 : std::max(seconds, 0.0);
  return vesk_ui::format::timecode(saturating_cast<std::uint64_t>(clamped));
}

std::string initials(std::string_view name) {
  std::string out;
  const auto words = split_white_space(name);
  for (std::size_t i = 0; i < words.size() && i < INITIALS_WORDS; ++i) {
    char32_t first = to_u32(words[i]).front();
    // Only ASCII a to z are upper-cased; any other first character, such as an accented letter or
    // a digit, is kept as it is.
    if (first >= U'a' && first <= U'z') first = first - U'a' + U'A';
    append_utf8(out, first);
  }
  return out.empty() ? std::string("?") : out;
}

double ui_scale(double length, bool fixed, const vesk_ui::widget::BuildContext& context) {
  // Example: ui_scale 0.8 is raised to a factor of 1.0; with ui_scale 2.0, display_scale 1.5 and
  // length 10, the result is 30.
  const double factor = (fixed || !std::isfinite(context.ui_scale)) ? 1.0 : std::max(context.ui_scale, 1.0);
  return length * context.display_scale * factor;
}

std::string to_lowercase(std::string_view text) { return to_lower(trim(text)); }

// A NaN UI scale fails the comparison, so the blocks keep their normal form.
bool is_large(const vesk_ui::widget::BuildContext& context) { return context.ui_scale >= LARGE_UI_SCALE; }

}  // namespace zuno::screens
