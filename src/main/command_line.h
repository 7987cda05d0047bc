#pragma once
// The command line of the zuno executable: which mode a run takes, decided from the argument list alone.
// Every test scans the whole list from its first element (the program name); nothing is consumed, and the first
// mode that matches wins. Unknown switches are ignored here and reach the launcher unchanged.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/vesk_ui/window/launch.h"
#include "src/model/route.h"

namespace zuno::main {

// A public video the playback probe plays when no id is given.
inline constexpr std::string_view DEFAULT_PROBE_VIDEO_ID = "jNQXAC9IVRw";
// The query of the yt-dlp and avatar probes when none is given.
inline constexpr std::string_view DEFAULT_PROBE_QUERY = "linux desktop review";
// The query of the search probe and the screenshot driver when none is given.
inline constexpr std::string_view DEFAULT_SEARCH_QUERY = "rust programming";
inline constexpr std::size_t DEFAULT_BENCH_FRAMES = 90;

struct LaunchMode {
  bool operator==(const LaunchMode&) const = default;
};
struct ProbeTrendingMode {
  bool operator==(const ProbeTrendingMode&) const = default;
};
struct ProbeEngineMode {
  std::string video_id;
  bool operator==(const ProbeEngineMode&) const = default;
};
struct LiveShotsMode {
  std::string out_dir;
  std::string query;
  bool operator==(const LiveShotsMode&) const = default;
};
struct ProbeYtdlpMode {
  std::string query;
  bool operator==(const ProbeYtdlpMode&) const = default;
};
struct ProbeAvatarsMode {
  std::string query;
  bool operator==(const ProbeAvatarsMode&) const = default;
};
struct ProbeSearchMode {
  std::string query;
  bool operator==(const ProbeSearchMode&) const = default;
};
struct BenchScrollMode {
  std::size_t frames = DEFAULT_BENCH_FRAMES;
  bool watch = false;
  bool loaded = false;
  bool operator==(const BenchScrollMode&) const = default;
};

using Mode = std::variant<LaunchMode, ProbeTrendingMode, ProbeEngineMode, LiveShotsMode, ProbeYtdlpMode,
                          ProbeAvatarsMode, ProbeSearchMode, BenchScrollMode>;

// The value of `flag`: the argument after an argument equal to it, or the rest of "flag=rest". The default
// replaces a missing or "--"-prefixed next argument and an empty rest. None when the flag is absent.
std::optional<std::string> value_lookup(const std::vector<std::string>& args, std::string_view flag,
                                        std::string_view fallback);

// The mode of a run, by the fixed order of tests.
Mode select_mode(const std::vector<std::string>& args);

// The "--route" value of a launch: route names (ASCII capitals ignored), "watch:" and "search:" forms, and
// anything else as a search for the whole text.
model::Route parse_route_value(std::string_view value);

// 560 x 800 with "--narrow" and no explicit size, else 1280 x 800.
vesk_ui::launch::WindowSize initial_window_size(const vesk_ui::launch::LaunchArgs& args);

// The demonstration state a launch with arguments applies: only the first one present counts.
struct EmptyState {
  bool operator==(const EmptyState&) const = default;
};
struct LoadingState {
  bool operator==(const LoadingState&) const = default;
};
struct DeviceSyncState {
  bool operator==(const DeviceSyncState&) const = default;
};
struct PaletteState {
  std::string query;
  bool operator==(const PaletteState&) const = default;
};
struct PlayDemoState {
  bool operator==(const PlayDemoState&) const = default;
};
struct NarrowState {
  bool operator==(const NarrowState&) const = default;
};
struct RouteState {
  model::Route route;
  bool operator==(const RouteState&) const = default;
};
// "--bench-play URL": the playback benchmark (bench_play.h).
struct BenchPlayState {
  std::string url;
  bool operator==(const BenchPlayState&) const = default;
};
struct NoState {
  bool operator==(const NoState&) const = default;
};
using LaunchState = std::variant<NoState, EmptyState, LoadingState, DeviceSyncState, PaletteState, PlayDemoState,
                                 NarrowState, RouteState, BenchPlayState>;

LaunchState choose_launch_state(const vesk_ui::launch::LaunchArgs& args);

}  // namespace zuno::main
