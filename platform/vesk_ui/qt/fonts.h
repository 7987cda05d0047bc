#pragma once
// vesk_ui::fonts: the typefaces of the interface and the Qt runtime that text needs.
// Implements: the family names the interface draws with (Inter, Noto fallback and colour emoji, the Material
// Icons font), registration of the installed font files with Qt's font database, and ensure_gui_runtime(),
// which gives a process without a window (screenshots, tests, benchmarks) the GUI runtime fonts depend on.
// Leaves out: font files of our own; the fonts come from Debian packages (fonts-inter, fonts-noto-core,
// fonts-noto-color-emoji, fonts-material-design-icons-iconfont). A missing file is logged once and the
// platform's fallback font takes its place.
//
// Call on the thread that owns the GUI runtime (the main thread).

#include <string_view>

namespace vesk_ui::fonts {

inline constexpr std::string_view INTERFACE_FAMILY = "Inter";
inline constexpr std::string_view FALLBACK_FAMILY = "Noto Sans";
inline constexpr std::string_view EMOJI_FAMILY = "Noto Color Emoji";
inline constexpr std::string_view ICON_FAMILY = "Material Icons";

// Makes sure a GUI application object exists: when none does, creates one on Qt's offscreen platform (it then
// lives until the process ends). A window's launcher creates its own application object first, and this then
// only registers the fonts. Registers the fonts in either case. Safe to call any number of times.
void ensure_gui_runtime();

// Registers the installed interface and icon font files with Qt's font database, once per process. Needs the
// GUI application object; answers whether the interface and icon families are available afterwards.
bool register_fonts();

}  // namespace vesk_ui::fonts
