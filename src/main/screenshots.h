#pragma once
// The screenshot driver of the command line: models filled from the live back ends, four stills of the
// interface (watch, search, home and playlist pages) rendered off screen at 1280 x 860 and written as PNG
// files, each replaced atomically. Main thread only; it blocks on the back ends, the image stores and the
// player.

#include <filesystem>
#include <optional>
#include <string_view>

#include "lib/base/result.h"
#include "platform/vesk_ui/paint/theme.h"
#include "platform/vesk_ui/widget/widget.h"
#include "src/main/command_line.h"
#include "src/main/diagnostic_services.h"
#include "src/main/mode_outcome.h"

namespace zuno::main {

inline constexpr std::uint32_t SHOT_WIDTH = 1280;
inline constexpr std::uint32_t SHOT_HEIGHT = 860;
inline constexpr const char* SHOTS_THEME_ENV_VAR = "VESK_SHOTS_THEME";
// The default video's own title and creator, for the watch still when yt-dlp cannot describe it.
inline constexpr std::string_view FALLBACK_VIDEO_TITLE = "Me at the zoo";
inline constexpr std::string_view FALLBACK_VIDEO_CREATOR = "jawed";

// "light" gives the light theme, "high-contrast" the high-contrast one, anything else (or nothing) the dark one.
vesk_ui::Theme shots_theme(std::optional<std::string_view> value);

// Lays the widget out at 1280 x 860, draws it in the theme VESK_SHOTS_THEME names and replaces `path` with the
// PNG. Prints "zuno: wrote shot to PATH". A layout, drawing or write failure is the error.
Result<void> write_offscreen_shot(vesk_ui::widget::Widget& widget, const std::filesystem::path& path, Console console);

// The whole driver: the watch, search, home and playlist stills in `mode.out_dir`, made when missing. An empty
// folder name, or one that is not a folder and cannot be made one, ends it at once with an error. Stills whose
// data cannot be had are skipped with a sentence on the error stream; back ends that cannot be built and stills
// that cannot be rendered or written end it with an error.
ModeOutcome run_live_shots(const LiveShotsMode& mode, const DiagnosticServices& services, Console console);

}  // namespace zuno::main
