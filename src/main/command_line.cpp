/*
 * Turns the raw argument list into the run's mode and, for a launch, into its window size, route
 * and preview state. select_mode tries each diagnostic parser in a fixed order and falls back to
 * LaunchMode, so an earlier test wins even when a later switch comes first in the list.
 * find_switch, value_lookup and their variants share one rule: a switch is either the exact flag
 * or "flag=value". The last three functions read the platform's already-parsed LaunchArgs rather
 * than the raw list.
 */
#include "src/main/command_line.h"

#include <charconv>

namespace zuno::main {

namespace {

bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// The first argument equal to `flag` or starting with "flag=", by index.
std::optional<std::size_t> find_switch(const std::vector<std::string>& args, std::string_view flag) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string_view arg = args[i];
    if (arg == flag) return i;
    // The '=' check keeps longer switches from matching a shorter flag: "--probe-trending" never
    // matches "--probe".
    if (arg.size() > flag.size() && starts_with(arg, flag) && arg[flag.size()] == '=') return i;
  }
  return std::nullopt;
}

std::optional<LiveShotsMode> live_shots(const std::vector<std::string>& args) {
  constexpr std::string_view flag = "--live-shots";
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string_view arg = args[i];
    std::size_t dir_index;
    std::string dir;
    if (arg == flag) {
      // The bare switch as the last argument does not match, and the tests go on.
      if (i + 1 >= args.size()) return std::nullopt;
      dir_index = i + 1;
      // The next argument becomes the directory even when it starts with "--".
      dir = args[dir_index];
    } else if (starts_with(arg, "--live-shots=")) {
      dir_index = i;
      dir = std::string(arg.substr(flag.size() + 1));
    } else {
      continue;
    }
    std::string query(DEFAULT_SEARCH_QUERY);
    // The query is the argument after the directory, unless that is another switch.
    if (dir_index + 1 < args.size() && !starts_with(args[dir_index + 1], "--")) query = args[dir_index + 1];
    return LiveShotsMode{std::move(dir), std::move(query)};
  }
  return std::nullopt;
}

std::optional<std::string> search_probe_query(const std::vector<std::string>& args) {
  auto index = find_switch(args, "--probe");
  if (!index) return std::nullopt;
  std::string_view arg = args[*index];
  if (arg == "--probe") {
    if (*index + 1 < args.size() && !starts_with(args[*index + 1], "--")) return args[*index + 1];
    return std::string(DEFAULT_SEARCH_QUERY);
  }
  std::string rest(arg.substr(std::string_view("--probe=").size()));
  // "--probe=" with nothing after the '=' falls back to the default query.
  return rest.empty() ? std::string(DEFAULT_SEARCH_QUERY) : rest;
}

// An unsigned decimal: an optional leading "+" and digits only.
std::optional<std::size_t> parse_count(std::string_view text) {
  // std::from_chars rejects a sign for unsigned types, so the '+' is stripped by hand; "-5" still
  // fails.
  if (starts_with(text, "+")) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::size_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // A value too large for size_t sets an error code, and trailing text such as "12x" leaves end
  // short, so both give none.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<BenchScrollMode> bench_scroll(const std::vector<std::string>& args) {
  auto index = find_switch(args, "--bench-scroll");
  if (!index) return std::nullopt;
  std::optional<std::string_view> count_text;
  std::string_view arg = args[*index];
  if (arg == "--bench-scroll") {
    // The next argument is read as the count whatever it is; "--bench-scroll --watch" fails to
    // parse and keeps 90 frames.
    if (*index + 1 < args.size()) count_text = args[*index + 1];
  } else {
    count_text = arg.substr(std::string_view("--bench-scroll=").size());
  }
  BenchScrollMode mode;
  // A bare switch as the last argument leaves the default; any text that is not a count also gives
  // the default.
  if (count_text) mode.frames = parse_count(*count_text).value_or(DEFAULT_BENCH_FRAMES);
  // These two switches count anywhere in the list, before or after "--bench-scroll".
  for (const std::string& a : args) {
    if (a == "--watch") mode.watch = true;
    if (a == "--loaded") mode.loaded = true;
  }
  return mode;
}

}  // namespace

std::optional<std::string> value_lookup(const std::vector<std::string>& args, std::string_view flag,
                                        std::string_view fallback) {
  auto index = find_switch(args, flag);
  if (!index) return std::nullopt;
  std::string_view arg = args[*index];
  if (arg == flag) {
    if (*index + 1 < args.size() && !starts_with(args[*index + 1], "--")) return args[*index + 1];
    return std::string(fallback);
  }
  // The +1 skips the '=' that find_switch guaranteed.
  std::string rest(arg.substr(flag.size() + 1));
  return rest.empty() ? std::string(fallback) : rest;
}

Mode select_mode(const std::vector<std::string>& args) {
  for (const std::string& arg : args) {
    if (arg == "--probe-trending") return ProbeTrendingMode{};
  }
  for (std::string_view flag : {"--probe-engine", "--probe-play", "--probe-stream", "--probe-gst"}) {
    // The flags are tried in list order, not argument order: with both "--probe-play" and
    // "--probe-engine", the "--probe-engine" value is used.
    if (auto id = value_lookup(args, flag, DEFAULT_PROBE_VIDEO_ID)) return ProbeEngineMode{*id};
  }
  if (auto shots = live_shots(args)) return *shots;
  if (auto query = value_lookup(args, "--probe-ytdlp", DEFAULT_PROBE_QUERY)) return ProbeYtdlpMode{*query};
  if (auto query = value_lookup(args, "--probe-avatars", DEFAULT_PROBE_QUERY)) return ProbeAvatarsMode{*query};
  if (auto query = search_probe_query(args)) return ProbeSearchMode{*query};
  if (auto bench = bench_scroll(args)) return *bench;
  return LaunchMode{};
}

model::Route parse_route_value(std::string_view value) {
  std::string lowered(value);
  for (char& c : lowered) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (lowered == "home") return model::Route::home();
  if (lowered == "trending") return model::Route::trending();
  if (lowered == "subs" || lowered == "subscriptions") return model::Route::subscriptions();
  if (lowered == "queue") return model::Route::queue();
  if (lowered == "history") return model::Route::history();
  if (lowered == "settings") return model::Route::settings();
  // The prefixes are matched on the original text, so "Watch:abc" is not a watch route and becomes
  // a search for "Watch:abc"; the id keeps its case.
  if (starts_with(value, "watch:")) return model::Route::watch(std::string(value.substr(6)));
  if (starts_with(value, "search:")) return model::Route::search(std::string(value.substr(7)));
  return model::Route::search(std::string(value));
}

vesk_ui::launch::WindowSize initial_window_size(const vesk_ui::launch::LaunchArgs& args) {
  if (args.has("--narrow") && !args.window_size()) return {560, 800};
  return {1280, 800};
}

LaunchState choose_launch_state(const vesk_ui::launch::LaunchArgs& args) {
  // "--bench-play" is checked before every boolean state, so it wins over all of them.
  if (auto url = args.value("--bench-play")) return BenchPlayState{*url};
  if (args.has("--empty")) return EmptyState{};
  if (args.has("--loading")) return LoadingState{};
  if (args.has("--device-sync")) return DeviceSyncState{};
  if (args.has("--palette")) return PaletteState{args.value("--palette-query").value_or("rust")};
  if (args.has("--play-demo")) return PlayDemoState{};
  if (args.has("--narrow")) return NarrowState{};
  if (auto route = args.value("--route")) return RouteState{parse_route_value(*route)};
  return NoState{};
}

}  // namespace zuno::main
