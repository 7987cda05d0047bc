// Layout plus drawing of a 300-widget tree at 1280 × 860: a page header and a grid of 49 video cards (picture,
// wrapped title, icon and meta line), each phase measured alone and all together, with the text renderer's
// cache warm (a steady frame) and cold (the first frame after start).

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "platform/vesk_ui/paint/scene.h"
#include "platform/vesk_ui/qt/offscreen.h"
#include "platform/vesk_ui/qt/qt_canvas.h"
#include "platform/vesk_ui/qt/qt_text_renderer.h"
#include "tests/platform/vesk_ui/draw_test_widgets.h"

namespace vesk_ui {
namespace {

using namespace vesk_ui::draw_testing;

// This size serves as the canvas, the root's fixed size and the layout's available space.
constexpr std::uint32_t WIDTH = 1280;
constexpr std::uint32_t HEIGHT = 860;
// Each card has six widgets: card, picture, title, meta row, icon and meta text. That gives 294,
// and root, header, three header leaves and grid add 6, making 300.
constexpr int CARDS = 49;

// Counts the widget itself plus all its descendants, recursively.
int count_widgets(const widget::Widget& widget) {
  int count = 1;
  for (const widget::Widget* child : widget.children()) count += count_widgets(*child);
  return count;
}

std::unique_ptr<Box> make_page(const Theme& theme) {
  auto root = Box::column(16.0f, 24.0f);
  root->with_fill(theme.background)->with_size(static_cast<float>(WIDTH), static_cast<float>(HEIGHT));
  Box* header = root->add(Box::row(12.0f));
  header->add(std::make_unique<IconLeaf>(58, 22.0, theme.header_icon));
  header->add(std::make_unique<TextLeaf>("Trending", 21.0, theme.text));
  header->add(std::make_unique<TextLeaf>("Most-watched right now", 13.0, theme.muted_text));
  Box* grid = root->add(Box::row(12.0f));
  grid->with_wrap();
  // The thumbnail is built once, outside the loop, so the timing covers drawing rather than making
  // pictures.
  const Image thumbnail = quadrant_image(160, 90, Color::rgb(0.8f, 0.3f, 0.2f), Color::rgb(0.2f, 0.5f, 0.8f),
                                         Color::rgb(0.3f, 0.7f, 0.3f), Color::rgb(0.9f, 0.8f, 0.2f));
  for (int i = 0; i < CARDS; ++i) {
    Box* card = grid->add(Box::column(6.0f));
    card->with_fill(theme.card);
    card->add(std::make_unique<ImageLeaf>(Size{112, 63}, 10.0, thumbnail));
    // The maximum width of 112 matches the picture's width, which forces each title to wrap.
    card->add(std::make_unique<TextLeaf>(
        "Video number " + std::to_string(i) + ": a title that wraps onto a second line", 12.5, theme.text, 112.0));
    Box* meta = card->add(Box::row(4.0f));
    meta->add(std::make_unique<IconLeaf>(57, 12.0, theme.muted_text));
    // For example, i = 2 gives "1074K views".
    meta->add(std::make_unique<TextLeaf>(std::to_string(1000 + i * 37) + "K views", 11.0, theme.muted_text));
  }
  return root;
}

// Members are initialised in declaration order, so theme must come before root, which make_page
// builds from it.
struct Page {
  Theme theme = Theme::dark();
  std::unique_ptr<Box> root = make_page(theme);
};

// A fresh layout tree is built on every call. The text renderer is attached for measuring text,
// the layout is computed against the definite page size, and positions are applied from the
// origin. Drawing relies on those applied positions.
void lay_out(widget::Widget& root, const Theme& theme, TextRenderer& text) {
  widget::WidgetLayoutTree tree;
  tree.measure_context().text = &text;
  const widget::BuildContext build(theme);
  const widget::NodeId node = root.build_layout(tree, build);
  const auto computed = tree.compute_layout(node, zuno::layout::AvailableSpace::definite(WIDTH),
                                            zuno::layout::AvailableSpace::definite(HEIGHT));
  // Keeps the compiler from discarding the computed layout.
  benchmark::DoNotOptimize(computed.has_value());
  root.apply_layout(tree, node, {0.0, 0.0});
}

// A new canvas is made for each frame, so allocating it counts in the timing.
void draw_direct(const widget::Widget& root, const Theme& theme, TextRenderer& text) {
  QtCanvas canvas = *QtCanvas::for_image(WIDTH, HEIGHT);
  root.draw_with_presence(widget::DrawContext(canvas, text, theme, Rect{0, 0, WIDTH, HEIGHT}));
  // Keeps the finished drawing from being optimised away.
  benchmark::DoNotOptimize(canvas.painter());
}

void BM_Layout(benchmark::State& state) {
  offscreen::State runtime;
  QtTextRenderer text;
  Page page;
  // An untimed first pass warms the text cache, so the loop measures steady frames.
  lay_out(*page.root, page.theme, text);
  for (auto _ : state) lay_out(*page.root, page.theme, text);
  state.counters["widgets"] = count_widgets(*page.root);
}

void BM_Draw(benchmark::State& state) {
  offscreen::State runtime;
  QtTextRenderer text;
  Page page;
  // Drawing needs the positions applied by layout. The untimed draw that follows warms the cache.
  lay_out(*page.root, page.theme, text);
  draw_direct(*page.root, page.theme, text);
  for (auto _ : state) draw_direct(*page.root, page.theme, text);
}

void BM_LayoutAndDraw(benchmark::State& state) {
  offscreen::State runtime;
  QtTextRenderer text;
  Page page;
  lay_out(*page.root, page.theme, text);
  draw_direct(*page.root, page.theme, text);
  for (auto _ : state) {
    lay_out(*page.root, page.theme, text);
    draw_direct(*page.root, page.theme, text);
  }
  state.counters["widgets"] = count_widgets(*page.root);
}

// The first frame: every text is shaped for the first time.
void BM_LayoutAndDrawColdText(benchmark::State& state) {
  offscreen::State runtime;
  Page page;
  for (auto _ : state) {
    // A new renderer on every iteration means no text is cached, as on a first frame.
    QtTextRenderer text;
    lay_out(*page.root, page.theme, text);
    draw_direct(*page.root, page.theme, text);
  }
}

// The screenshot path: draw into a scene, then render the scene off screen.
void BM_LayoutRecordAndRender(benchmark::State& state) {
  offscreen::State runtime;
  QtTextRenderer text;
  Page page;
  // The renderer is created once, outside the loop, while the scene is recorded afresh on every
  // iteration.
  offscreen::OffscreenRenderer renderer(WIDTH, HEIGHT);
  for (auto _ : state) {
    lay_out(*page.root, page.theme, text);
    Scene scene;
    page.root->draw_with_presence(widget::DrawContext(scene, text, page.theme, Rect{0, 0, WIDTH, HEIGHT}));
    benchmark::DoNotOptimize(renderer.render_resilient(scene).has_value());
  }
}

// Results are reported in milliseconds.
BENCHMARK(BM_Layout)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Draw)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LayoutAndDraw)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LayoutAndDrawColdText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LayoutRecordAndRender)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vesk_ui
