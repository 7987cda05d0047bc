#pragma once
// The scroll benchmark of the command line: the offline sample catalogue in the application object, the home
// grid or the watch page scrolled for a number of frames, each frame's phases timed (sync, layout computation,
// placement, drawing). It runs twice: once solving the layout on every frame, once on the path that only
// repositions the scrolled content, and prints both passes' statistics. Main thread only.

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "lib/base/result.h"
#include "src/main/command_line.h"
#include "src/main/mode_outcome.h"

namespace zuno::main {

inline constexpr std::uint32_t BENCH_WIDTH = 1280;
inline constexpr std::uint32_t BENCH_HEIGHT = 900;
// The home grid holds this many cards: the catalogue's videos and numbered copies of them.
inline constexpr std::size_t BENCH_HOME_VIDEOS = 80;
// The watch page's video has its comments repeated up to this many.
inline constexpr std::size_t BENCH_COMMENTS = 60;

enum class BenchMode {
  // The layout is computed on every frame.
  Resolve,
  // The layout is computed only when a widget asks to be measured again.
  Reposition,
};

// One pass: whole microseconds per frame and phase.
struct BenchTimes {
  std::vector<std::uint64_t> sync;
  std::vector<std::uint64_t> compute;
  std::vector<std::uint64_t> apply;
  std::vector<std::uint64_t> draw;
  // Some frame skipped the layout computation.
  bool fast = false;
};

// "watch page (player + 60 comments)", with " [loaded+paused player]" when loaded, or "80 Home cards".
std::string bench_label(bool watch, bool loaded);

Result<BenchTimes> bench_scroll_pass(BenchMode mode, std::size_t frames, bool watch, bool loaded, std::uint32_t width,
                                     std::uint32_t height);

// The two statistics lines of a pass.
std::string bench_stats(std::string_view label, const BenchTimes& times);

ModeOutcome run_bench_scroll(const BenchScrollMode& mode, Console console);

}  // namespace zuno::main
