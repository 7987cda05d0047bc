/*
 * Runs the scroll benchmark offscreen. It builds a sample model and lays the application out once,
 * then sends one three-line wheel event per frame and times the sync, layout-compute, layout-apply
 * and draw steps separately. run_bench_scroll makes two passes, each on its own fresh application:
 * one always recomputes the layout, and one recomputes only when the application reports that a
 * measure is needed. For each pass it prints the median, average and maximum in milliseconds.
 * BenchTimes.fast records whether any frame of a pass did without a needed measure.
 */
#include "src/main/bench_scroll.h"

#include <algorithm>
#include <memory>
#include <numeric>
#include <utility>

#include <fmt/format.h>

#include "lib/base/text_format.h"
#include "platform/vesk_ui/core/event.h"
#include "platform/vesk_ui/paint/scene.h"
#include "platform/vesk_ui/qt/offscreen.h"
#include "platform/vesk_ui/qt/qt_text_renderer.h"
#include "platform/vesk_ui/widget/widget_layout_tree.h"
#include "src/app/zuno_app.h"
#include "src/sample/sample_catalogue.h"

namespace zuno::main {

namespace {

using Clock = std::chrono::steady_clock;
using vesk_ui::widget::NodeId;
using vesk_ui::widget::WidgetLayoutTree;

// A wheel turned towards the user by three lines.
constexpr float SCROLL_LINES = -3.0f;

std::uint64_t micros_since(Clock::time_point start) {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count());
}

// The watch variant: the first video with comments (else the first video), its comments repeated up to
// BENCH_COMMENTS.
void prepare_watch_model(model::Model& model) {
  auto with_comments =
      std::find_if(model.videos.begin(), model.videos.end(), [](const model::Video& v) { return !v.comments.empty(); });
  if (with_comments == model.videos.end()) with_comments = model.videos.begin();
  std::string id;
  if (with_comments != model.videos.end()) {
    id = with_comments->id;
    std::vector<model::Comment>& comments = with_comments->comments;
    const std::size_t original = comments.size();
    // Appends the original comments cyclically: with 3 originals and a target of 5, indices 0 and
    // 1 are appended again; the original > 0 test keeps an empty list from looping.
    for (std::size_t i = 0; original > 0 && comments.size() < BENCH_COMMENTS; ++i) {
      comments.push_back(comments[i % original]);
    }
  }
  // With no videos at all, the id stays empty and the route becomes a watch route with an empty
  // id.
  model.route = model::Route::watch(std::move(id));
}

// The home variant: numbered copies of the catalogue's videos until the model holds BENCH_HOME_VIDEOS.
void prepare_home_model(model::Model& model) {
  const std::size_t catalogue = model.videos.size();
  // Copies cycle over the original entries only (k % catalogue), because appended copies sit past
  // that index; the suffix keeps ids unique, e.g. "a" becomes "a_0", and the seed follows the new
  // id.
  for (std::size_t k = 0; catalogue > 0 && model.videos.size() < BENCH_HOME_VIDEOS; ++k) {
    model::Video copy = model.videos[k % catalogue];
    copy.id += fmt::format("_{}", k);
    copy.seed = copy.id;
    model.videos.push_back(std::move(copy));
  }
  model.route = model::Route::home();
}

// The window around the application's node, laid out at the window's size.
struct Frame {
  WidgetLayoutTree tree;
  NodeId app_node{};
  NodeId root_node{};
  float width = 0.0f;
  float height = 0.0f;

  Result<void> compute() {
    return tree.compute_layout(root_node, zuno::layout::AvailableSpace::definite(width),
                               zuno::layout::AvailableSpace::definite(height));
  }
};

struct BenchRun {
  vesk_ui::Theme theme = vesk_ui::Theme::dark();
  vesk_ui::QtTextRenderer text;
  app::ZunoApp app;
  Frame frame;
  vesk_ui::Rect window;

  void draw() {
    vesk_ui::Scene scene;
    const vesk_ui::widget::DrawContext context(scene, text, theme, window);
    app.draw_with_presence(context);
    app.mark_drawn();
  }
};

// Runs the steps in order: sync, then the text renderer and scale set on the measure context, then
// the build, then a root node fixed at the window size around the app node, then compute, apply
// and one draw, so the first timed frame starts from a laid-out, drawn state.
Result<void> lay_out(BenchRun& run) {
  vesk_ui::widget::SyncContext sync;
  run.app.sync(sync);
  run.frame.tree.measure_context().text = &run.text;
  run.frame.tree.measure_context().scale_factor = 1.0;
  const vesk_ui::widget::BuildContext build(run.theme);
  run.frame.app_node = run.app.build_layout(run.frame.tree, build);
  zuno::layout::Style root;
  root.width = zuno::layout::Length::px(run.frame.width);
  root.height = zuno::layout::Length::px(run.frame.height);
  run.frame.root_node = run.frame.tree.new_node(root, {run.frame.app_node});
  ZUNO_TRY(run.frame.compute());
  run.app.apply_layout(run.frame.tree, run.frame.app_node, {0.0, 0.0});
  run.draw();
  return {};
}

Result<void> timed_frame(BenchRun& run, BenchMode mode, BenchTimes& times) {
  vesk_ui::widget::SyncContext sync;
  auto start = Clock::now();
  run.app.sync(sync);
  times.sync.push_back(micros_since(start));

  const vesk_ui::Event scroll = vesk_ui::Event::scroll(0.0f, SCROLL_LINES);
  vesk_ui::widget::EventContext event(scroll, {}, 1.0, run.frame.tree);
  // Handling the wheel event lies outside every timed interval.
  run.app.handle_event(event, run.frame.app_node);

  const bool needs = run.app.layout_needs_measure();
  // Resolve mode always recomputes; Reposition mode recomputes only when the application asks for
  // a measure and otherwise records 0 µs, so all four lists gain one value per frame.
  if (mode == BenchMode::Resolve || needs) {
    start = Clock::now();
    ZUNO_TRY(run.frame.compute());
    times.compute.push_back(micros_since(start));
    // In Resolve mode, fast becomes true if at least one frame recomputed without needing to.
    times.fast = times.fast || !needs;
  } else {
    times.compute.push_back(0);
    times.fast = true;
  }

  start = Clock::now();
  run.app.apply_layout(run.frame.tree, run.frame.app_node, {0.0, 0.0});
  times.apply.push_back(micros_since(start));

  start = Clock::now();
  run.draw();
  times.draw.push_back(micros_since(start));
  return {};
}

struct Stats {
  double median = 0.0;
  double average = 0.0;
  double maximum = 0.0;
};

// Milliseconds, from whole microseconds; every value 0 for an empty list.
Stats stats_of(std::vector<std::uint64_t> values) {
  if (values.empty()) return {};
  std::sort(values.begin(), values.end());
  const std::uint64_t sum = std::accumulate(values.begin(), values.end(), std::uint64_t{0});
  // For an even count the median is the upper middle value (index 2 of four), and the average
  // divides whole microseconds before converting, so sub-microsecond remainders are dropped: 1 and
  // 2 average to 1 µs.
  return {static_cast<double>(values[values.size() / 2]) / 1000.0, static_cast<double>(sum / values.size()) / 1000.0,
          static_cast<double>(values.back()) / 1000.0};
}

std::string ms(double value, std::size_t width) { return pad_left(fixed2_f64(value), width); }

std::vector<std::uint64_t> frame_totals(const BenchTimes& times) {
  // Totals only as many frames as the shortest list holds, so lists of unequal length cannot be
  // indexed out of range.
  const std::size_t frames = std::min({times.sync.size(), times.compute.size(), times.apply.size(), times.draw.size()});
  std::vector<std::uint64_t> totals(frames);
  for (std::size_t i = 0; i < frames; ++i) {
    totals[i] = times.sync[i] + times.compute[i] + times.apply[i] + times.draw[i];
  }
  return totals;
}

}  // namespace

std::string bench_label(bool watch, bool loaded) {
  if (!watch) return std::to_string(BENCH_HOME_VIDEOS) + " Home cards";
  std::string label = "watch page (player + " + std::to_string(BENCH_COMMENTS) + " comments)";
  if (loaded) label += " [loaded+paused player]";
  return label;
}

Result<BenchTimes> bench_scroll_pass(BenchMode mode, std::size_t frames, bool watch, bool loaded, std::uint32_t width,
                                     std::uint32_t height) {
  model::Model model = sample::sample_catalogue();
  if (watch) {
    prepare_watch_model(model);
  } else {
    prepare_home_model(model);
  }
  // Declared before run, so the offscreen state outlives the application, which is destroyed first
  // when the scope ends.
  const vesk_ui::offscreen::State state;
  auto run = std::make_unique<BenchRun>();
  run->frame.width = static_cast<float>(width);
  run->frame.height = static_cast<float>(height);
  run->window = vesk_ui::Rect{0.0, 0.0, static_cast<double>(width), static_cast<double>(height)};
  run->app.set_window_size(width, height);
  // The route text is read before the model is moved into the application.
  const std::string watched = model.route.text();
  run->app.use_model(std::move(model));
  // Only a loaded watch run with a non-empty route opens the watch frame before layout.
  if (watch && loaded && !watched.empty()) run->app.show_watch_frame(watched);
  ZUNO_TRY(lay_out(*run));

  BenchTimes times;
  // Reserving up front keeps list growth from adding allocations between frames of the pass.
  for (auto* list : {&times.sync, &times.compute, &times.apply, &times.draw}) list->reserve(frames);
  for (std::size_t i = 0; i < frames; ++i) ZUNO_TRY(timed_frame(*run, mode, times));
  return times;
}

std::string bench_stats(std::string_view label, const BenchTimes& times) {
  const Stats total = stats_of(frame_totals(times));
  const Stats sync = stats_of(times.sync);
  const Stats compute = stats_of(times.compute);
  const Stats apply = stats_of(times.apply);
  const Stats draw = stats_of(times.draw);
  std::string out = "  " + pad_right(label, 20) + " frame(total)  median " + ms(total.median, 5) + "ms  avg " +
                    ms(total.average, 5) + "ms  max " + ms(total.maximum, 5) + "ms\n";
  out += "  " + pad_right("", 20) + "   sync med/max " + ms(sync.median, 5) + "/" + ms(sync.maximum, 6) +
         " | compute med/max " + ms(compute.median, 5) + "/" + ms(compute.maximum, 6) + " | apply med/max " +
         ms(apply.median, 5) + "/" + ms(apply.maximum, 6) + " | draw med/max " + ms(draw.median, 5) + "/" +
         ms(draw.maximum, 6) + " ms\n";
  return out;
}

ModeOutcome run_bench_scroll(const BenchScrollMode& mode, Console console) {
  console.out << "zuno scroll bench: " << bench_label(mode.watch, mode.loaded) << ", " << BENCH_WIDTH << 'x'
              << BENCH_HEIGHT << ", " << mode.frames << " scroll frames\n\n";
  // Each pass builds its own model and application, so the reposition pass starts from the same
  // state as the baseline and not from where the baseline stopped.
  auto baseline =
      bench_scroll_pass(BenchMode::Resolve, mode.frames, mode.watch, mode.loaded, BENCH_WIDTH, BENCH_HEIGHT);
  if (!baseline.has_value()) return mode_fail(baseline.error());
  console.out << bench_stats("BASELINE (re-solve)", *baseline);
  auto fast = bench_scroll_pass(BenchMode::Reposition, mode.frames, mode.watch, mode.loaded, BENCH_WIDTH, BENCH_HEIGHT);
  if (!fast.has_value()) return mode_fail(fast.error());
  console.out << bench_stats("FAST (reposition)", *fast);
  console.out << "\n  scroll frames took the reposition-only fast path: "
              << (fast->fast ? "yes (compute_layout skipped)" : "NO — investigate") << '\n';
  console.out << "  FAST-path median frame (incl. sync): " << fixed2_f64(stats_of(frame_totals(*fast)).median)
              << "ms  (sync med " << fixed2_f64(stats_of(fast->sync).median) << "ms)\n";
  return EXIT_OK;
}

}  // namespace zuno::main
