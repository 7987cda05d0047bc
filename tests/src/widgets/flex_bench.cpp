// How long a feed-sized tree of Flex boxes takes to lay out, and to route one pointer move and one click through.
#include <benchmark/benchmark.h>

#include <memory>

#include "src/widgets/flex.h"
#include "tests/src/widgets/widget_probes.h"

namespace zuno::widgets::flex {
namespace {

using testing::Probe;
using testing::ProbeSetup;

// A grid of clickable cards, each a column of a thumbnail and two text lines, as the feed screens build them.
Flex feed(int cards, const command::UiMessageQueue& queue, const testing::ProbeLog& log) {
  // A fill-width grid of tracks at least 240 px wide with 16 px gaps; the 24 px padding of the
  // outer column narrows the space it gets.
  Flex grid = Flex::row().with_grid(240.0f).with_gap(16.0f).with_width(FlexSize::fill());
  for (int i = 0; i < cards; ++i) {
    // The grid is moved into with_child and the result assigned back, one card per pass; each
    // card's column carries an OpenVideo message, which makes it clickable.
    grid = std::move(grid).with_child(Flex::column()
                                          .with_gap(6.0f)
                                          .with_message(queue, command::UiMessage::OpenVideo{"v"})
                                          .with_child(Probe(ProbeSetup{.width = 240.0f, .height = 135.0f}, log))
                                          .with_child(Probe(ProbeSetup{.width = 200.0f, .height = 18.0f}, log))
                                          .with_child(Probe(ProbeSetup{.width = 120.0f, .height = 14.0f}, log)));
  }
  // The outer padded column wraps the grid, so every layout and event passes through one extra box
  // before reaching the cards.
  return Flex::column().with_width(FlexSize::fill()).with_padding(24.0f).with_child(std::move(grid));
}

// Times a full rebuild per iteration: a fresh tree, build, compute in a 1280 × 800 space, then
// apply at the origin.
void BM_FlexFeedLayout(benchmark::State& state) {
  const auto queue = command::new_ui_message_queue();
  const auto log = std::make_shared<std::vector<std::string>>();
  Flex root = feed(static_cast<int>(state.range(0)), queue, log);
  const vesk_ui::Theme theme = vesk_ui::Theme::dark();
  for (auto _ : state) {
    // A new tree each iteration, so nodes from the last pass never pile up and each pass pays the
    // whole build cost.
    vesk_ui::widget::WidgetLayoutTree tree;
    const auto node = root.build_layout(tree, vesk_ui::widget::BuildContext(theme));
    (void)tree.compute_layout(node, zuno::layout::AvailableSpace::definite(1280.0f),
                              zuno::layout::AvailableSpace::definite(800.0f));
    root.apply_layout(tree, node, {0.0, 0.0});
    // Keeps the result of the layout work from being dropped as unused.
    benchmark::DoNotOptimize(root.bounds());
  }
}
// Feeds of 48 and 200 cards.
BENCHMARK(BM_FlexFeedLayout)->Arg(48)->Arg(200);

void BM_FlexFeedPointerMoveAndClick(benchmark::State& state) {
  const auto queue = command::new_ui_message_queue();
  const auto log = std::make_shared<std::vector<std::string>>();
  Flex root = feed(static_cast<int>(state.range(0)), queue, log);
  const vesk_ui::Theme theme = vesk_ui::Theme::dark();
  // The layout is built once, outside the timed loop, so only the routing of events is measured.
  vesk_ui::widget::WidgetLayoutTree tree;
  const auto node = root.build_layout(tree, vesk_ui::widget::BuildContext(theme));
  (void)tree.compute_layout(node, zuno::layout::AvailableSpace::definite(1280.0f),
                            zuno::layout::AvailableSpace::definite(800.0f));
  root.apply_layout(tree, node, {0.0, 0.0});
  const vesk_ui::Event events[] = {
      vesk_ui::Event::pointer_move({100.0, 100.0}),
      vesk_ui::Event::pointer_button(vesk_ui::PointerButton::Primary, vesk_ui::PressState::Pressed, {100.0, 100.0}),
      vesk_ui::Event::pointer_button(vesk_ui::PointerButton::Primary, vesk_ui::PressState::Released, {100.0, 100.0}),
  };
  for (auto _ : state) {
    for (const vesk_ui::Event& event : events) {
      // At scale 1.0 event positions are logical ones; press and release at one point with a move
      // before them make a click.
      vesk_ui::widget::EventContext context(event, {}, 1.0, tree);
      root.handle_event(context, node);
    }
    // A click may queue a message, and the probes append to the log; clearing both each iteration
    // stops them growing over the run.
    queue->clear();
    log->clear();
  }
}
BENCHMARK(BM_FlexFeedPointerMoveAndClick)->Arg(48)->Arg(200);

}  // namespace
}  // namespace zuno::widgets::flex
