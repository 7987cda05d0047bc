#pragma once
// vesk_ui::launch: runs a whole desktop application from its launch description.
// Implements: LaunchSpec, LaunchArgs (the accepted switches of a command line and an optional explicit window
// size), LaunchError, the launcher's choices (which factory builds the application, the initial window size)
// and run(), which opens the window (window.h) and returns when it is closed.
// Leaves out: what the constant hook, the flag bytes and the extra lists mean; the window does not use them.
//
// Threading: run() is called once, on the main thread, and owns it until the application ends.

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lib/base/result.h"
#include "platform/vesk_ui/core/event.h"
#include "platform/vesk_ui/store/persist.h"

namespace vesk_ui::app {
class App;
}

namespace vesk_ui::widget {
class Widget;
}
namespace vesk_ui::window::focus {
enum class FocusMove : std::uint8_t;
}

namespace vesk_ui::launch {

struct WindowSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const WindowSize&) const = default;
};

// The longest side a window may be given, in logical pixels: past it the window system's sizes wrap or its
// buffers run to gigabytes.
inline constexpr std::uint32_t MAX_WINDOW_SIDE = 16384;

// The launcher's view of the switches it accepted from the command line.
class LaunchArgs {
 public:
  LaunchArgs() = default;

  // Reads `args` (program name first): a boolean switch is present when one argument equals it; a value switch
  // takes the next argument, or the rest of "--switch=value" (the first occurrence counts); "--window-size=WxH"
  // or "--window-size WxH" gives an explicit size (two positive decimal numbers; the last valid one counts). A
  // valid size with a side above MAX_WINDOW_SIDE gives no size: it is kept as oversized_window_size(), which
  // prepare() refuses, unless a later valid size replaces it. Any other text, or the switch without a value,
  // gives no size and leaves a sentence in window_size_notes().
  static LaunchArgs parse(const std::vector<std::string>& args, const std::vector<std::string>& bool_switches,
                          const std::vector<std::string>& value_switches);

  LaunchArgs& with_switch(std::string name);
  LaunchArgs& with_value(std::string name, std::string value);
  LaunchArgs& with_window_size(WindowSize size);

  bool has(std::string_view name) const;
  std::optional<std::string> value(std::string_view name) const;
  const std::optional<WindowSize>& window_size() const { return m_window_size; }
  // The text of a "--window-size" too large for a window, when that is the size given last.
  const std::optional<std::string>& oversized_window_size() const { return m_oversized_window_size; }
  // One sentence for each "--window-size" that was ignored because it names no size, in the order given; the
  // launcher writes them on standard error and opens the window at the size it would have had without them.
  const std::vector<std::string>& window_size_notes() const { return m_window_size_notes; }

 private:
  std::set<std::string, std::less<>> m_switches;
  std::map<std::string, std::string, std::less<>> m_values;
  std::optional<WindowSize> m_window_size;
  std::optional<std::string> m_oversized_window_size;
  std::vector<std::string> m_window_size_notes;
};

struct LaunchError {
  std::string message;
  // The debug form, as the entry point prints it after "Error: ".
  std::string debug() const;
};

using AppFactory = std::function<std::unique_ptr<widget::Widget>()>;
using AppFactoryWithArgs = std::function<std::unique_ptr<widget::Widget>(const LaunchArgs&)>;
using ActionRegistrationHook = std::function<void(app::App&)>;
using WindowSizeHook = std::function<WindowSize(const LaunchArgs&)>;
using ConstantHook = std::function<std::uint32_t()>;
using PersistOpener = zuno::Result<std::shared_ptr<persist::Store>> (*)(std::string_view);
// Which focus move a pressed key asks for (window_frame.h FrameDriver::FocusKeys).
using FocusKeysHook = std::function<std::optional<window::focus::FocusMove>(const Key& key, Modifiers modifiers)>;

// The launch description. The application fills it once and the launcher borrows it for the whole run.
struct LaunchSpec {
  std::string app_id;
  std::vector<std::string> bool_switches;
  std::vector<std::string> value_switches;
  AppFactory make_app;
  AppFactoryWithArgs make_app_from_args;
  ActionRegistrationHook register_actions;
  WindowSizeHook initial_window_size;
  ConstantHook constant_hook;
  PersistOpener persist_open = nullptr;
  std::array<std::uint8_t, 4> flags{};
  // The application's focus keys; empty: the window's usual ones (Tab, Shift+Tab, the arrows in a focus group).
  FocusKeysHook focus_keys;
  // Lists and hooks the application leaves empty.
  std::vector<std::string> extra_resources;
  std::vector<std::string> extra_fonts;
  std::vector<std::string> extra_icons;
};

// True when any of the description's switches is on the command line: the application is then built by the
// factory with launch arguments, else by the factory without.
bool wants_launch_arguments(const LaunchSpec& spec, const LaunchArgs& args);
// The application, built by the factory wants_launch_arguments() chooses (the other one when the description
// lacks it); null when the description has no factory or the factory made nothing.
std::unique_ptr<widget::Widget> make_application(const LaunchSpec& spec, const LaunchArgs& args);
// The window's size in logical pixels: the explicit "--window-size", else the description's hook, else
// DEFAULT_WINDOW_SIZE; a side of 0 from the hook gives the default.
inline constexpr WindowSize DEFAULT_WINDOW_SIZE{1280, 800};
WindowSize initial_size(const LaunchSpec& spec, const LaunchArgs& args);

// The command line read for `spec`; fails when the description has no application factory, and when the
// window size asked for is larger than a window can be. A size that names no size is written on standard
// error (window_size_notes()) and the launch goes on without it.
tl::expected<LaunchArgs, LaunchError> prepare(const LaunchSpec& spec, const std::vector<std::string>& args);

// Runs the application described by `spec` with the process's arguments, in a window, until the window is
// closed (success). The window system implements it (qt/window.cpp), so a program that calls it links
// platform_vesk_ui_qt (the platform_vesk_ui target includes it). Fails without opening anything when no display can be
// reached or the description makes no application.
tl::expected<void, LaunchError> run(const LaunchSpec& spec, const std::vector<std::string>& args);

}  // namespace vesk_ui::launch
