#pragma once
// The short texts and numbers the screens show: view and subscriber counts, meta lines under a video, time
// codes, initials, the length scaling rule and the lower-casing used by every search filter of the screens.
// The placeholder and contrast colours live with the image widgets (src/widgets/placeholder_art.h), which
// draw them too; they are re-exported here for the screen builders.
//
// Pure functions; any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/vesk_ui/widget/widget.h"
#include "src/widgets/placeholder_art.h"

namespace zuno::screens {

using widgets::avatar_colours;
using widgets::pick_contrast_text_color;
using widgets::with_contrast_text;

// The count in compact form, a space and the noun: `one` for exactly one, `many` for every other count
// ("1 view", "0 views", "1.2K views").
std::string count_label(std::uint64_t count, std::string_view one, std::string_view many);
// "1 view", "1.2K views".
std::string views_label(std::uint64_t views);
// "1 subscriber", "3.4M subscribers"; none for 0, which would read as a broken number.
std::optional<std::string> subscribers_label(std::uint64_t subscribers);
// "1 video", "1.2K videos".
std::string videos_label(std::uint64_t videos);
// The views label (left out for 0 views) and the trimmed published text (left out when blank), joined by
// " • "; empty when both are left out.
std::string meta_line(std::uint64_t views, std::string_view published);
// The views label, always, then the trimmed published text after " • " when it is not blank: the detail line
// of a video card and of the watch page, where 0 views is still worth saying.
std::string views_and_published(std::uint64_t views, std::string_view published);
// A position or duration in seconds as "M:SS" or "H:MM:SS"; negative values and NaN give "0:00", fractions are
// cut.
std::string format_timecode(double seconds);
// Up to two characters: the first character of each of the first two words, a to z upper-cased; "?" for a
// text without words.
std::string initials(std::string_view name);
// length × display scale × max(UI scale, 1); a fixed length, or a UI scale that is not finite, ignores the UI
// scale.
double ui_scale(double length, bool fixed, const vesk_ui::widget::BuildContext& context);
// The text trimmed of white space and lower-cased, for filtering.
std::string to_lowercase(std::string_view text);
// Whether the blocks take their large form (UI scale 1.5 or more).
bool is_large(const vesk_ui::widget::BuildContext& context);

}  // namespace zuno::screens
