// The scroll benchmark runs in the test suite for the shape of what it prints and its exit status; its figures
// are measured in a release build, never asserted here.

#include "src/main/bench_scroll.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/src/main/probe_fixtures.h"

namespace zuno::main {
namespace {

using namespace testing;

// Each mode's first field is the frame count; the header also shows whether the watch page and the
// loaded, paused player are used. With 0 frames the fast-path line reports "NO — investigate".
TEST(BenchScroll, PrintsBothPassesInTheirShapes) {
  const struct {
    BenchScrollMode mode;
    std::string header;
    std::string fast_path;
  } rows[] = {
      {{5, false, false},
       "zuno scroll bench: 80 Home cards, 1280x900, 5 scroll frames",
       "yes (compute_layout skipped)"},
      {{5, true, false},
       "zuno scroll bench: watch page (player + 60 comments), 1280x900, 5 scroll frames",
       "yes (compute_layout skipped)"},
      {{2, true, true},
       "zuno scroll bench: watch page (player + 60 comments) [loaded+paused player], 1280x900, 2 scroll frames",
       "yes (compute_layout skipped)"},
      {{0, false, true}, "zuno scroll bench: 80 Home cards, 1280x900, 0 scroll frames", "NO — investigate"},
  };
  const std::string stats =
      "                         sync med/max ~#.#/~#.# | compute med/max ~#.#/~#.# | apply med/max ~#.#/~#.# | "
      "draw med/max ~#.#/~#.# ms";
  for (const auto& row : rows) {
    SCOPED_TRACE(row.header);
    const ModeRun run = capture([&](Console c) { return run_bench_scroll(row.mode, c); });
    ASSERT_TRUE(run.outcome.has_value()) << run.outcome.error().debug();
    EXPECT_EQ(*run.outcome, 0);
    const std::vector<std::string> lines = lines_of(run.out);
    // Nine lines: the header, a blank line, two lines for each pass, another blank line and the
    // two summary lines.
    ASSERT_EQ(lines.size(), 9u) << run.out;
    EXPECT_EQ(lines[0], row.header);
    EXPECT_EQ(lines[1], "");
    EXPECT_TRUE(matches_shape(lines[2], "  BASELINE (re-solve)  frame(total)  median ~#.#ms  avg ~#.#ms  max ~#.#ms"))
        << lines[2];
    EXPECT_TRUE(matches_shape(lines[3], stats)) << lines[3];
    EXPECT_TRUE(matches_shape(lines[4], "  FAST (reposition)    frame(total)  median ~#.#ms  avg ~#.#ms  max ~#.#ms"))
        << lines[4];
    EXPECT_TRUE(matches_shape(lines[5], stats)) << lines[5];
    EXPECT_EQ(lines[6], "");
    EXPECT_EQ(lines[7], "  scroll frames took the reposition-only fast path: " + row.fast_path);
    EXPECT_TRUE(matches_shape(lines[8], "  FAST-path median frame (incl. sync): #.#ms  (sync med #.#ms)")) << lines[8];
    // With zero frames the medians, averages and maxima all print as 0.00.
    if (row.mode.frames == 0) {
      EXPECT_EQ(lines[2], "  BASELINE (re-solve)  frame(total)  median  0.00ms  avg  0.00ms  max  0.00ms");
      EXPECT_EQ(lines[8], "  FAST-path median frame (incl. sync): 0.00ms  (sync med 0.00ms)");
    }
  }
}

TEST(BenchStats, MediansAveragesAndMaximaInMilliseconds) {
  BenchTimes times;
  times.sync = {10, 30, 20};
  times.compute = {1000, 0, 2000};
  times.apply = {0, 0, 0};
  // Stats are in milliseconds from microsecond inputs. Frame totals cover the shortest list:
  // 10+1000+0+990=2000 and 30+0+0+3970=4000, giving median 4.00 (the upper middle of two), average
  // 3.00 and maximum 4.00. Each part uses its full list: sync sorted 10, 20, 30 has median 0.02
  // and maximum 0.03.
  times.draw = {990, 3970};  // one frame short: the totals cover the shortest list
  EXPECT_EQ(bench_stats("label", times),
            "  label                frame(total)  median  4.00ms  avg  3.00ms  max  4.00ms\n"
            "                         sync med/max  0.02/  0.03 | compute med/max  1.00/  2.00 | apply med/max  "
            "0.00/  0.00 | draw med/max  3.97/  3.97 ms\n");
}

}  // namespace
}  // namespace zuno::main
