/*
 * Checks the program's command-line layer. select_mode turns the raw argument vector into one Mode
 * alternative, parse_route_value turns a --route value into a model::Route, and
 * initial_window_size and choose_launch_state read already parsed LaunchArgs. build_launch_spec is
 * checked for the switch lists and hooks it hands the launcher. run is driven end to end with
 * standard error captured, in an environment with no display and no yt-dlp, so every case must end
 * with status 1. Table rows report themselves through SCOPED_TRACE so a failure names its input.
 */
#include "src/main/command_line.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "src/main/entry.h"
#include "support/scoped_env.h"
#include "support/test_support.h"

namespace zuno::main {
namespace {

using Args = std::vector<std::string>;

// Prepends the program name so each row lists only its switches. select_mode scans from index
// zero, name included.
Args argv(std::initializer_list<std::string> rest) {
  Args args{"zuno"};
  args.insert(args.end(), rest);
  return args;
}

// Flattens each Mode alternative to one string, so a row compares a single std::string instead of
// variant contents. The visitor must cover every alternative or std::visit fails to compile. The
// live-shots folder and query are split by " | ", so an empty folder shows as two spaces.
std::string describe(const Mode& mode) {
  struct V {
    std::string operator()(const LaunchMode&) const { return "launch"; }
    std::string operator()(const ProbeTrendingMode&) const { return "trending"; }
    std::string operator()(const ProbeEngineMode& m) const { return "engine " + m.video_id; }
    std::string operator()(const LiveShotsMode& m) const { return "shots " + m.out_dir + " | " + m.query; }
    std::string operator()(const ProbeYtdlpMode& m) const { return "ytdlp " + m.query; }
    std::string operator()(const ProbeAvatarsMode& m) const { return "avatars " + m.query; }
    std::string operator()(const ProbeSearchMode& m) const { return "search " + m.query; }
    std::string operator()(const BenchScrollMode& m) const {
      // Frames in decimal, then " watch" and " loaded" only when set: frames 30 with watch gives
      // "bench 30 watch".
      return "bench " + std::to_string(m.frames) + (m.watch ? " watch" : "") + (m.loaded ? " loaded" : "");
    }
  };
  return std::visit(V{}, mode);
}

TEST(SelectMode, FirstMatchingModeWins) {
  // Defaults come from the header's constants, so these rows follow them if they change.
  const std::string engine_default = "engine " + std::string(DEFAULT_PROBE_VIDEO_ID);
  const std::string probe_default = std::string(DEFAULT_PROBE_QUERY);
  struct Row {
    Args args;
    std::string expected;
  };
  // With several mode switches, the winner follows a fixed ranking, not argument order: trending
  // beats search, live shots beat yt-dlp, yt-dlp beats avatars, and search beats bench scroll. A
  // value is the text after = or the next argument. For most modes a next argument starting with
  // -- counts as absent, but --live-shots takes it as its folder and needs some folder to match at
  // all. Bench frames fall back to 90 unless the value is a positive whole number; a leading + is
  // accepted, so "+12" gives 12 while "-5", "+" and "1 2" give 90.
  const std::vector<Row> rows = {
      {argv({}), "launch"},
      {argv({"--unknown", "--narrow"}), "launch"},
      {argv({"--probe", "--probe-trending"}), "trending"},
      {argv({"--bench-scroll", "--probe"}), "search rust programming"},
      // Playback probe and its aliases.
      {argv({"--probe-engine", "--probe-play"}), engine_default},
      {argv({"--probe-engine="}), engine_default},
      {argv({"--probe-engine=abc"}), "engine abc"},
      {argv({"--probe-play", "dQw4w9WgXcQ"}), "engine dQw4w9WgXcQ"},
      {argv({"--probe-gst", "x", "--probe-stream", "y"}), "engine y"},
      {argv({"--probe-engine"}), engine_default},
      {argv({"--probe-trending", "--probe-engine", "x"}), "trending"},
      // Screenshot driver.
      {argv({"--live-shots"}), "launch"},
      {argv({"--probe", "q", "--live-shots"}), "search q"},
      {argv({"--live-shots", "out", "--narrow"}), "shots out | rust programming"},
      {argv({"--live-shots", "--weird"}), "shots --weird | rust programming"},
      {argv({"--live-shots=dir", "cats"}), "shots dir | cats"},
      {argv({"--live-shots=", "cats"}), "shots  | cats"},
      {argv({"--live-shots", "out", "dogs", "more"}), "shots out | dogs"},
      {argv({"--live-shots", "out", "--probe-ytdlp"}), "shots out | rust programming"},
      // yt-dlp and avatar probes.
      {argv({"--probe-ytdlp"}), "ytdlp " + probe_default},
      {argv({"--probe-ytdlp", "--x"}), "ytdlp " + probe_default},
      {argv({"--probe-ytdlp=cats"}), "ytdlp cats"},
      {argv({"--probe-avatars", "cats", "--probe-ytdlp", "dogs"}), "ytdlp dogs"},
      {argv({"--probe-avatars"}), "avatars " + probe_default},
      {argv({"--probe-avatarsx"}), "launch"},
      // Search probe.
      {argv({"--probe"}), "search rust programming"},
      {argv({"--probe", "--narrow"}), "search rust programming"},
      {argv({"--probe", "linux"}), "search linux"},
      {argv({"--probe="}), "search rust programming"},
      {argv({"--probe=two words"}), "search two words"},
      {argv({"--probe=a", "--probe", "b"}), "search a"},
      // Scroll benchmark.
      {argv({"--bench-scroll"}), "bench 90"},
      {argv({"--bench-scroll", "fast"}), "bench 90"},
      {argv({"--bench-scroll=-5"}), "bench 90"},
      {argv({"--bench-scroll=+12"}), "bench 12"},
      {argv({"--bench-scroll", "+"}), "bench 90"},
      {argv({"--bench-scroll", "30", "--watch"}), "bench 30 watch"},
      {argv({"--loaded", "--bench-scroll=7"}), "bench 7 loaded"},
      {argv({"--bench-scroll="}), "bench 90"},
      {argv({"--bench-scroll", "1 2"}), "bench 90"},
      {argv({"--bench-scrollx"}), "launch"},
  };
  for (const Row& row : rows) {
    std::string joined;
    // The trailing space after each argument only shapes the trace label.
    for (const auto& a : row.args) joined += a + " ";
    SCOPED_TRACE(joined);
    // Every row builds a fresh Mode, so rows cannot affect one another.
    EXPECT_EQ(describe(select_mode(row.args)), row.expected);
  }
}

// The vector passed in has no "zuno" prepended, so index zero is the switch itself and must still
// be matched.
TEST(SelectMode, ProgramNameTakesPartInTheScan) {
  // The scan starts at the program name; a program named like a switch still counts.
  EXPECT_EQ(describe(select_mode({"--probe-trending"})), "trending");
}

// Route names match regardless of ASCII case, and "subs" is accepted alongside "subscriptions".
// The "watch:" and "search:" prefixes match only in lower case, and "watch:" accepts an empty id.
// Any other text, such as a leading space, an unsupported prefix or a non-ASCII spelling, becomes
// a search for the whole value unchanged.
TEST(ParseRouteValue, NamesFormsAndFallbackSearch) {
  using model::Route;
  struct Row {
    std::string value;
    Route expected;
  };
  const std::vector<Row> rows = {
      {"home", Route::home()},
      {"Trending", Route::trending()},
      {"SUBS", Route::subscriptions()},
      {"subscriptions", Route::subscriptions()},
      {"queue", Route::queue()},
      {"History", Route::history()},
      {"settings", Route::settings()},
      {"watch:abc", Route::watch("abc")},
      {"watch:", Route::watch("")},
      {"Watch:abc", Route::search("Watch:abc")},
      {"search:cats", Route::search("cats")},
      {"SEARCH:cats", Route::search("SEARCH:cats")},
      {"channel:UC1", Route::search("channel:UC1")},
      {"playlist:PL1", Route::search("playlist:PL1")},
      {" home", Route::search(" home")},
      {"HÖME", Route::search("HÖME")},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.value);
    EXPECT_EQ(parse_route_value(row.value), row.expected);
  }
}

// --narrow gives a 560-wide window only without an explicit size. An explicit size, with or
// without --narrow, leaves the returned default of 1280 by 800 untouched.
TEST(InitialWindowSize, NarrowOnlyWithoutExplicitSize) {
  using vesk_ui::launch::LaunchArgs;
  using vesk_ui::launch::WindowSize;
  EXPECT_EQ(initial_window_size(LaunchArgs()), (WindowSize{1280, 800}));
  EXPECT_EQ(initial_window_size(LaunchArgs().with_switch("--narrow")), (WindowSize{560, 800}));
  EXPECT_EQ(initial_window_size(LaunchArgs().with_switch("--narrow").with_window_size({900, 600})),
            (WindowSize{1280, 800}));
  EXPECT_EQ(initial_window_size(LaunchArgs().with_window_size({900, 600})), (WindowSize{1280, 800}));
}

// The rows fix the precedence among states: --bench-play over --empty, --empty over --loading and
// --narrow, --narrow over --route, and --device-sync over --play-demo. --palette without
// --palette-query defaults to the query "rust".
TEST(ChooseLaunchState, OnlyTheFirstPresentStateApplies) {
  using vesk_ui::launch::LaunchArgs;
  EXPECT_EQ(choose_launch_state(LaunchArgs()), LaunchState(NoState{}));
  EXPECT_EQ(choose_launch_state(LaunchArgs().with_switch("--empty").with_switch("--narrow")),
            LaunchState(EmptyState{}));
  EXPECT_EQ(choose_launch_state(LaunchArgs().with_switch("--narrow").with_value("--route", "trending")),
            LaunchState(NarrowState{}));
  EXPECT_EQ(choose_launch_state(LaunchArgs().with_switch("--palette")), LaunchState(PaletteState{"rust"}));
  EXPECT_EQ(choose_launch_state(LaunchArgs().with_switch("--palette").with_value("--palette-query", "cats")),
            LaunchState(PaletteState{"cats"}));
  EXPECT_EQ(choose_launch_state(LaunchArgs().with_switch("--play-demo").with_switch("--device-sync")),
            LaunchState(DeviceSyncState{}));
  EXPECT_EQ(choose_launch_state(LaunchArgs().with_switch("--loading").with_switch("--empty")),
            LaunchState(EmptyState{}));
  EXPECT_EQ(choose_launch_state(LaunchArgs().with_value("--route", "SUBS")),
            LaunchState(RouteState{model::Route::subscriptions()}));
  EXPECT_EQ(choose_launch_state(
                LaunchArgs().with_value("--bench-play", "http://127.0.0.1:8/clip.webm").with_switch("--empty")),
            LaunchState(BenchPlayState{"http://127.0.0.1:8/clip.webm"}));
}

// The switch vectors are compared whole, so both their order and their contents are pinned.
TEST(LaunchSpec, DescribesTheInteractiveApplication) {
  auto spec = build_launch_spec();
  EXPECT_EQ(spec.app_id, APP_ID);
  EXPECT_EQ(spec.bool_switches, (std::vector<std::string>{"--narrow", "--palette", "--play-demo", "--empty",
                                                          "--loading", "--device-sync"}));
  EXPECT_EQ(spec.value_switches, (std::vector<std::string>{"--route", "--palette-query", "--bench-play"}));
  EXPECT_EQ(spec.flags, (std::array<std::uint8_t, 4>{1, 0, 1, 1}));
  // ASSERT stops the test here, so the next line never calls an empty hook.
  ASSERT_TRUE(spec.constant_hook);
  EXPECT_EQ(spec.constant_hook(), 1u);
  EXPECT_EQ(spec.persist_open, &vesk_ui::persist::open);
  // Only the presence of these hooks is checked; their behaviour is covered by the tests that call
  // them.
  EXPECT_TRUE(spec.make_app && spec.make_app_from_args && spec.register_actions && spec.initial_window_size);
  EXPECT_TRUE(spec.extra_resources.empty() && spec.extra_fonts.empty() && spec.extra_icons.empty());
}

}  // namespace
}  // namespace zuno::main

namespace zuno::main {
namespace {

// Each row lists fragments that must appear in standard error in this order; later text may vary.
// The oversized-window row checks that the 16384-pixel limit is named. The malformed-size row
// shows that a bad --window-size is only warned about, not fatal.
TEST(Run, ErrorsEndWithStatusOneAndTheDebugForm) {
  struct Row {
    std::vector<std::string> args;
    // What standard error holds, in this order.
    std::vector<std::string> stderr_parts;
  };
  const std::vector<Row> rows = {
      {{"zuno"}, {"Error: LaunchError(\"cannot open the window"}},
      {{"zuno", "--probe-ytdlp", "cats"}, {"Error: \"yt-dlp backend: yt-dlp not runnable: yt-dlp: not found"}},
      {{"zuno", "--window-size", "100000x100000"},
       {"Error: LaunchError(\"cannot open the window: the size 100000x100000 is larger than a window can be (at most "
        "16384 pixels a side)\")"}},
      // A malformed size is said, and the launch goes on to the window (which finds no display here).
      {{"zuno", "--window-size", "800x600x3"},
       {"Ignoring --window-size \"800x600x3\": a window size is WIDTHxHEIGHT",
        "Error: LaunchError(\"cannot open the window"}},
  };
  // No yt-dlp anywhere on the search path.
  testing::TempDir empty;
  // An empty temporary folder as PATH, so no executable named yt-dlp can be found while these
  // variables stay set.
  testing::ScopedEnv no_ytdlp("PATH", empty.path().c_str());
  // Without a display the launcher cannot open its window and says so.
  testing::ScopedEnv no_display("DISPLAY", nullptr);
  // Wayland and Qt's platform override are covered as well as DISPLAY, so no backend has a display
  // to choose.
  testing::ScopedEnv no_wayland("WAYLAND_DISPLAY", nullptr);
  testing::ScopedEnv no_platform("QT_QPA_PLATFORM", nullptr);
  for (const Row& row : rows) {
    // The last argument differs in every row, so it identifies the failing one.
    SCOPED_TRACE(row.args.back());
    ::testing::internal::CaptureStderr();
    int status = run(row.args);
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, 1);
    // from moves past each match, so the fragments must occur in the listed order without
    // overlapping.
    std::size_t from = 0;
    for (const std::string& part : row.stderr_parts) {
      const std::size_t at = err.find(part, from);
      ASSERT_NE(at, std::string::npos) << part << " in " << err;
      from = at + part.size();
    }
  }
}

// DISPLAY naming an X display where no server listens: the launcher says which display it could not reach,
// and the program ends with status 1 rather than in the toolkit's abort.
TEST(Run, ADisplayThatDoesNotAnswerIsNamedAndEndsWithStatusOne) {
  // Starts at 990 and steps past every number that has a socket in /tmp/.X11-unix, so DISPLAY
  // names a display that no local server listens on.
  int number = 990;
  while (std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(number))) ++number;
  const std::string display = ":" + std::to_string(number);
  testing::ScopedEnv unanswered("DISPLAY", display.c_str());
  testing::ScopedEnv no_wayland("WAYLAND_DISPLAY", nullptr);
  testing::ScopedEnv no_platform("QT_QPA_PLATFORM", nullptr);
  ::testing::internal::CaptureStderr();
  const int status = run({"zuno"});
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(status, 1);
  // The message must carry the exact display string built above, e.g. ":990" when that socket is
  // absent.
  EXPECT_NE(err.find("Error: LaunchError(\"cannot open the window: the X display " + display + " does not answer"),
            std::string::npos)
      << err;
}

}  // namespace
}  // namespace zuno::main

#include "platform/vesk_ui/window/app.h"

namespace zuno::main {
namespace {

// Calls the spec's register_actions on a bare App, then decodes a JSON action under the
// "zuno.action" tag. Success shows the decoder was installed, and the debug text must name the
// decoded variant.
TEST(RegisterActionsHook, InstallsTheLibraryActionDecoder) {
  vesk_ui::app::App app;
  build_launch_spec().register_actions(app);
  auto decoded = app.action_registry().decode("zuno.action", R"({"SetVideoLiked":{"video_id":"abc","liked":true}})");
  ASSERT_TRUE(decoded.has_value());
  EXPECT_NE((*decoded)->debug_text().find("SetVideoLiked"), std::string::npos);
}

}  // namespace
}  // namespace zuno::main
