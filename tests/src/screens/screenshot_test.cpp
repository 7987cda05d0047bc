// Off-screen pictures of every feed screen in the three themes, written into the build folder
// (screens/<theme>/<route>.png) for people to look at, and checked at a few pixels that prove the content was
// really drawn: the gradient of a thumbnail placeholder, ink in the page title, the rail's ground.

#include <gtest/gtest.h>

#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <system_error>

#include "platform/vesk_ui/qt/offscreen.h"
#include "platform/vesk_ui/qt/qt_text_renderer.h"
#include "src/sample/sample_catalogue.h"
#include "src/screens/feeds.h"
#include "src/widgets/placeholder_art.h"
#include "src/widgets/thumbnail.h"
#include "support/model_history.h"
#include "tests/src/screens/screen_pixels.h"
#include "tests/src/screens/screen_testing.h"

namespace zuno::screens {
namespace {

using namespace zuno::screen_testing;
using zuno::testing::seed_history;

constexpr std::uint32_t WIDTH = 1280;
constexpr std::uint32_t HEIGHT = 860;

// The build folder: the test binary lies in <build>/tests.
std::filesystem::path build_folder() {
  std::error_code error;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return std::filesystem::temp_directory_path();
  return exe.parent_path().parent_path();
}

struct Route {
  model::Route route;
  std::string key;
  std::string title;
  std::function<vesk_ui::widget::Scrollable(const model::Model&, const BuildContext&, const command::UiMessageQueue&)>
      build;
};

const std::vector<Route>& routes() {
  static const FrameRules rules{WIDTH, 1.0};
  static const std::vector<Route> all = {
      {model::Route::home(), "home", "Home",
       [](const auto& m, const auto& c, const auto& q) { return build_home_screen(m, c, q, nullptr); }},
      {model::Route::trending(), "trending", "Trending",
       [](const auto& m, const auto& c, const auto& q) { return build_trending_screen(m, c, q, nullptr); }},
      {model::Route::subscriptions(), "subs", "Subscriptions",
       [](const auto& m, const auto& c, const auto& q) { return build_subscriptions_screen(m, c, q, nullptr); }},
      {model::Route::queue(), "queue", "Shared queue",
       [](const auto& m, const auto& c, const auto& q) {
         return build_queue_screen(m, c, q, nullptr, rules.content_width());
       }},
      {model::Route::history(), "history", "Watch history",
       [](const auto& m, const auto& c, const auto& q) { return build_history_screen(m, c, q, nullptr); }},
  };
  return all;
}

const widgets::thumbnail::Thumbnail* first_thumbnail(const Widget& root) {
  const widgets::thumbnail::Thumbnail* found = nullptr;
  walk(root, [&](const Widget& w) {
    if (found == nullptr) found = dynamic_cast<const widgets::thumbnail::Thumbnail*>(&w);
  });
  return found;
}

// The page title: the header's 21-px text (the rail has a smaller "Home").
const vesk_ui::widget::text::Text* page_title(const Widget& root, const std::string& title) {
  const vesk_ui::widget::text::Text* found = nullptr;
  walk(root, [&](const Widget& w) {
    const auto* t = dynamic_cast<const vesk_ui::widget::text::Text*>(&w);
    if (found == nullptr && t != nullptr && t->content() == title && t->font_size() == 21.0) found = t;
  });
  return found;
}

// The colour a two-stop gradient from the rectangle's top-left to its bottom-right corner has at (x, y).
Rgb gradient_at(const vesk_ui::Rect& r, vesk_ui::Color from, vesk_ui::Color to, double x, double y) {
  const double dx = r.x1 - r.x0, dy = r.y1 - r.y0;
  const double t = std::clamp(((x - r.x0) * dx + (y - r.y0) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
  const Rgb a = rgb(from), b = rgb(to);
  const auto mix = [t](int p, int q) { return static_cast<int>(std::lround(p + (q - p) * t)); };
  return {mix(a.r, b.r), mix(a.g, b.g), mix(a.b, b.b)};
}

class ScreenshotTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    state = new vesk_ui::offscreen::State();
    text = new vesk_ui::QtTextRenderer();
  }
  static void TearDownTestSuite() {
    delete text;
    delete state;
  }
  static vesk_ui::offscreen::State* state;
  static vesk_ui::QtTextRenderer* text;
};

vesk_ui::offscreen::State* ScreenshotTest::state = nullptr;
vesk_ui::QtTextRenderer* ScreenshotTest::text = nullptr;

void check_pixels(const vesk_ui::Image& image, const Widget& root, const Route& route, const vesk_ui::Theme& theme) {
  // A thumbnail placeholder: its gradient near the top-left corner and across, clear of the play mark, the
  // decoration circles and the badge.
  const auto* thumb = first_thumbnail(root);
  ASSERT_NE(thumb, nullptr);
  const vesk_ui::Rect r = thumb->bounds();
  ASSERT_GT(r.width(), 40.0);
  ASSERT_LT(r.y0 + 20, HEIGHT);
  const auto [from, to] = widgets::avatar_colours(thumb->seed());
  const double probes[][2] = {{r.x0 + 18, r.y0 + 18}, {r.x0 + r.width() * 0.25, r.y0 + 12}};
  for (const auto& p : probes) {
    if (p[1] >= HEIGHT) continue;
    SCOPED_TRACE(::testing::Message() << "thumbnail probe " << p[0] << "," << p[1]);
    EXPECT_TRUE(near(pixel(image, p[0], p[1]), gradient_at(r, from, to, p[0], p[1]), 6))
        << pixel(image, p[0], p[1]) << " vs " << gradient_at(r, from, to, p[0], p[1]);
  }
  // Ink in the page title: some pixel inside its rectangle is far from the page's ground.
  const auto* title = page_title(root, route.title);
  ASSERT_NE(title, nullptr);
  const vesk_ui::Rect t = title->bounds();
  ASSERT_FALSE(t.is_empty());
  const Rgb ground = rgb(theme.background);
  int inked = 0;
  for (double y = t.y0; y < t.y1; y += 1.0) {
    for (double x = t.x0; x < t.x1; x += 1.0) {
      if (!near(pixel(image, x, y), ground, 60)) ++inked;
    }
  }
  EXPECT_GT(inked, 20) << "title " << route.title;
  // The rail's ground between its items and the settings item.
  EXPECT_TRUE(near(pixel(image, 43, 600), rgb(theme.chrome), 2)) << pixel(image, 43, 600);
}

TEST_F(ScreenshotTest, EveryFeedScreenInEveryThemeIsDrawn) {
  model::Model m = sample::sample_catalogue();
  seed_history(m, {"vid_donut", "vid_privacy"});
  const struct {
    std::string name;
    vesk_ui::Theme theme;
  } themes[] = {{"dark", vesk_ui::Theme::dark()},
                {"light", vesk_ui::Theme::light()},
                {"high-contrast", vesk_ui::Theme::high_contrast()}};
  const std::filesystem::path out = build_folder() / "screens";
  for (const auto& theme : themes) {
    for (const Route& route : routes()) {
      SCOPED_TRACE(theme.name + "/" + route.key);
      m.route = route.route;
      const vesk_ui::widget::BuildContext context(theme.theme);
      const auto queue = command::new_ui_message_queue();
      auto screen = std::make_unique<vesk_ui::widget::Scrollable>(route.build(m, context, queue));
      // The window's ground under the frame, as the application object paints it.
      Flex window = Flex::column()
                        .with_width(widgets::flex::FlexSize::fill())
                        .with_height(widgets::flex::FlexSize::fill())
                        .with_surface(filled_surface(theme.theme.background, 0.0))
                        .with_child(framed(m, context, queue, std::move(screen), FrameRules{WIDTH, 1.0}));
      vesk_ui::offscreen::OffscreenRenderer renderer(WIDTH, HEIGHT);
      ASSERT_TRUE(renderer.render_tree(window, theme.theme, *text).has_value());
      check_pixels(renderer.image(), window, route, theme.theme);
      const auto png = renderer.encode_png();
      ASSERT_TRUE(png.has_value());
      std::filesystem::create_directories(out / theme.name);
      std::ofstream file(out / theme.name / (route.key + ".png"), std::ios::binary | std::ios::trunc);
      file.write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));
      EXPECT_TRUE(file.good());
    }
  }
}

}  // namespace
}  // namespace zuno::screens

// Qt's font database keeps fontconfig's configuration and fallback patterns for the life of the process, and
// LeakSanitizer reports them at exit; they are allocated inside fontconfig, which only Qt's font database calls.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
