/*
 * Checks the image widgets (Thumbnail, ImageBox, ChannelAvatar) and the LargeVideoMeta text block
 * through the widget_testing helpers. Each widget is built, laid out with lay_out and drawn with
 * draw, and the resulting scene is filtered by operation type with ops_of. Loading goes through a
 * FakeStore whose handle is passed to with_image: in these tests ok: URLs deliver a picture,
 * broken: URLs fail, and fetches counts the requests. A widget takes a delivered picture only when
 * it syncs, so tests that need the picture sync, let the store settle, and sync again before
 * drawing. Table rows are labelled with SCOPED_TRACE so a failure names its row.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "src/widgets/channel_avatar.h"
#include "src/widgets/image_box.h"
#include "src/widgets/large_video_meta.h"
#include "src/widgets/placeholder_art.h"
#include "src/widgets/thumbnail.h"
#include "tests/src/widgets/widget_testing.h"

namespace zuno::widgets {
namespace {

using channel_avatar::ChannelAvatar;
using image_box::ImageBox;
using large_video_meta::LargeVideoMeta;
using thumbnail::Thumbnail;
using namespace zuno::widget_testing;

// Each image widget made with a store and a URL, so one table covers the shared loading rule.
struct ImageWidgetCase {
  // Label passed to SCOPED_TRACE so a failure names the widget type.
  std::string name;
  // Builds the widget from a store handle and a URL; a null handle is a valid input and means
  // there is no store.
  std::function<std::unique_ptr<vesk_ui::widget::Widget>(ImageStoreHandle, std::string)> make;
  // Downcasts the base widget to the concrete type this row builds, so each picture lambda must
  // match the make of its own row.
  std::function<const PictureSource&(const vesk_ui::widget::Widget&)> picture;
};

std::vector<ImageWidgetCase> image_widget_cases() {
  return {
      {"Thumbnail",
       [](ImageStoreHandle store, std::string url) {
         return std::make_unique<Thumbnail>(Thumbnail("seed", 61).with_image(std::move(store), std::move(url)));
       },
       [](const vesk_ui::widget::Widget& w) -> const PictureSource& {
         return static_cast<const Thumbnail&>(w).picture();
       }},
      {"ImageBox",
       [](ImageStoreHandle store, std::string url) {
         return std::make_unique<ImageBox>(
             ImageBox("seed", std::nullopt, 120.0f, 14.0).with_image(std::move(store), std::move(url)));
       },
       [](const vesk_ui::widget::Widget& w) -> const PictureSource& {
         return static_cast<const ImageBox&>(w).picture();
       }},
      {"ChannelAvatar",
       [](ImageStoreHandle store, std::string url) {
         return std::make_unique<ChannelAvatar>(
             ChannelAvatar("MR", 36.0f).with_image(std::move(store), std::move(url)));
       },
       [](const vesk_ui::widget::Widget& w) -> const PictureSource& {
         return static_cast<const ChannelAvatar&>(w).picture();
       }},
  };
}

// Syncs until the store is idle and once more, so a delivered picture has been taken.
void sync_settled(vesk_ui::widget::Widget& widget, const FakeStore& store) {
  vesk_ui::widget::SyncContext context;
  widget.sync(context);
  // settle is called on a const store, so one FakeStore can serve several widgets in the same
  // test.
  store.settle();
  widget.sync(context);
}

TEST(ImageWidgets, PicturesArriveThroughTheStoreOnlyWhenThereIsOne) {
  for (const ImageWidgetCase& c : image_widget_cases()) {
    SCOPED_TRACE(c.name);
    // A fresh store per row restarts the fetch count at zero for each widget type.
    FakeStore store;
    // No store, or an empty URL: the store is never asked and the placeholder stays.
    auto without_store = c.make(nullptr, "ok:a");
    auto without_url = c.make(store.store, "");
    sync_settled(*without_store, store);
    sync_settled(*without_url, store);
    EXPECT_FALSE(c.picture(*without_store).image().has_value());
    EXPECT_FALSE(c.picture(*without_url).image().has_value());
    // Zero fetches proves that neither the null handle nor the empty URL reached the store.
    EXPECT_EQ(store.fetches->load(), 0);

    // A failing URL keeps the placeholder after the store gave up.
    auto failing = c.make(store.store, "broken:a");
    sync_settled(*failing, store);
    // A second settled sync checks that a failed URL is not retried: the count stays at one.
    sync_settled(*failing, store);
    EXPECT_FALSE(c.picture(*failing).image().has_value());
    EXPECT_EQ(store.fetches->load(), 1);

    // A good URL: placed, drawn, then the picture arrives and asks for a redraw.
    auto good = c.make(store.store, "ok:a");
    // Laid out and marked drawn first, so a later needs_redraw can only come from the picture
    // arriving.
    lay_out(*good, 300.0);
    good->mark_drawn();
    sync_settled(*good, store);
    ASSERT_TRUE(c.picture(*good).image().has_value());
    // For ok: URLs the FakeStore delivers a picture 4 pixels wide.
    EXPECT_EQ(c.picture(*good).image()->width(), 4u);
    EXPECT_TRUE(good->needs_redraw());
    // Later syncs keep the picture and ask for no more redraws.
    good->mark_drawn();
    sync_settled(*good, store);
    EXPECT_FALSE(good->needs_redraw());
    // Now that the picture has been taken, draw emits a DrawImage.
    EXPECT_FALSE(ops_of<vesk_ui::Scene::DrawImage>(draw(*good)).empty());
    // A rebuilt widget gets the cached picture at its first sync, without a second fetch.
    auto rebuilt = c.make(store.store, "ok:a");
    vesk_ui::widget::SyncContext context;
    // A single sync with no settle, so the picture must already be cached in the store.
    rebuilt->sync(context);
    EXPECT_TRUE(c.picture(*rebuilt).image().has_value());
    // Two fetches in this row: one for broken:a and one for ok:a, which good and rebuilt share.
    EXPECT_EQ(store.fetches->load(), 2);
  }
}

TEST(ImageWidgets, LayoutAndRedrawFlags) {
  // short_name is the name the widget reports; expected is its bounds after layout at width 300.
  struct Row {
    std::string name;
    std::unique_ptr<vesk_ui::widget::Widget> widget;
    std::string_view short_name;
    vesk_ui::Rect expected;
  };
  // Thumbnail and ImageBox take the offered 300 width, while the avatar keeps its own 56 square.
  Row rows[] = {
      {"thumbnail", std::make_unique<Thumbnail>("s", 1), "Thumbnail", {0, 0, 300, 169}},
      {"short thumbnail",
       std::make_unique<Thumbnail>(Thumbnail("s", 1).with_height(90.0f)),
       "Thumbnail",
       {0, 0, 300, 90}},
      {"image box", std::make_unique<ImageBox>("s", std::nullopt, 120.0f, 14.0), "ImageBox", {0, 0, 300, 120}},
      {"avatar", std::make_unique<ChannelAvatar>("AB", 56.0f), "ChannelAvatar", {0, 0, 56, 56}},
  };
  for (Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.widget->short_name(), row.short_name);
    // A new widget starts out dirty and needing a redraw, so it is laid out and painted on its
    // first frame.
    EXPECT_TRUE(row.widget->is_layout_dirty());
    EXPECT_TRUE(row.widget->needs_redraw());
    lay_out(*row.widget, 300.0);
    EXPECT_EQ(row.widget->bounds(), row.expected);
    EXPECT_FALSE(row.widget->is_layout_dirty());
    // Layout alone leaves needs_redraw set; mark_drawn is what clears it.
    row.widget->mark_drawn();
    EXPECT_FALSE(row.widget->needs_redraw());
    // The same rectangle again is no change; a different one is.
    lay_out(*row.widget, 300.0);
    EXPECT_FALSE(row.widget->needs_redraw());
    lay_out(*row.widget, 200.0);
    // Only widgets that took the full 300 width get new bounds at 200; the 56 px avatar keeps the
    // same rectangle and needs no redraw.
    EXPECT_EQ(row.widget->needs_redraw(), row.expected.width() == 300.0);
  }
}

TEST(Thumbnail, PlaceholderIsTheSeedGradientWithAPlayMark) {
  // 245 seconds is formatted as the badge text 4:05.
  Thumbnail thumb("seed-1", 245);
  lay_out(thumb, 300.0);
  const vesk_ui::Scene scene = draw(thumb);
  const auto fills = ops_of<vesk_ui::Scene::Fill>(scene);
  // The seed gradient is the first fill and the play triangle the fifth; the fills between them
  // are not checked here.
  ASSERT_GE(fills.size(), 5u);
  const auto [first, second] = avatar_colours("seed-1");
  EXPECT_EQ(fills[0].shape, vesk_ui::Shape(vesk_ui::RoundedRect{{0, 0, 300, 169}, 12.0}));
  // The gradient runs corner to corner across the 300 × 169 bounds between the two seed colours
  // from avatar_colours.
  EXPECT_EQ(fills[0].brush, vesk_ui::Brush(vesk_ui::LinearGradient{{0, 0}, {300, 169}, first, second}));
  // The decoration is clipped to the rounded shape; the play triangle is opaque white.
  const auto layers = ops_of<vesk_ui::Scene::PushLayer>(scene);
  ASSERT_EQ(layers.size(), 1u);
  EXPECT_EQ(layers[0].clip, vesk_ui::Shape(vesk_ui::RoundedRect{{0, 0, 300, 169}, 12.0}));
  EXPECT_EQ(fills[4].brush, vesk_ui::Brush(vesk_ui::WHITE));
  EXPECT_TRUE(std::holds_alternative<vesk_ui::Path>(fills[4].shape));
  // No picture was requested, so nothing is drawn as an image.
  EXPECT_TRUE(ops_of<vesk_ui::Scene::DrawImage>(scene).empty());
  // The duration badge sits at the bottom right; the border is drawn last.
  const auto texts = ops_of<vesk_ui::Scene::DrawText>(scene);
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0].text, "4:05");
  // The text top is 169 − 26 + 3 = 146, measured up from the bottom edge of the bounds.
  EXPECT_EQ(texts[0].top_left.y, 169.0 - 26.0 + 3.0);
  // For the four characters of 4:05 this is 4 × 11 × 0.5 + 12 = 34, so the text starts at 300 − 8
  // − 34 + 6 = 264.
  const double badge_width = 4 * 11.0 * 0.5 + 12.0;
  EXPECT_EQ(texts[0].top_left.x, 300.0 - 8.0 - badge_width + 6.0);
  ASSERT_TRUE(std::holds_alternative<vesk_ui::Scene::Stroke>(scene.commands().back().operation));
}

TEST(Thumbnail, SmallPlaceholderRoundsLessThanAPicture) {
  FakeStore store;
  // After layout at width 20 both are 20 × 20; one has no picture and the other has a loaded one.
  Thumbnail placeholder = Thumbnail("s", 0).with_height(20.0f);
  Thumbnail picture = Thumbnail("s", 0).with_height(20.0f).with_image(store.store, "ok:x");
  sync_settled(picture, store);
  lay_out(placeholder, 20.0);
  lay_out(picture, 20.0);
  const auto placeholder_scene = draw(placeholder);
  // The placeholder radius falls to 10, half of the 20 side, while the picture clip keeps 12; the
  // border stroke uses 10 in both.
  EXPECT_EQ(ops_of<vesk_ui::Scene::Fill>(placeholder_scene)[0].shape,
            vesk_ui::Shape(vesk_ui::RoundedRect{{0, 0, 20, 20}, 10.0}));
  EXPECT_EQ(ops_of<vesk_ui::Scene::Stroke>(placeholder_scene)[0].shape,
            vesk_ui::Shape(vesk_ui::RoundedRect{{0, 0, 20, 20}, 10.0}));
  const auto picture_scene = draw(picture);
  EXPECT_EQ(ops_of<vesk_ui::Scene::PushLayer>(picture_scene)[0].clip,
            vesk_ui::Shape(vesk_ui::RoundedRect{{0, 0, 20, 20}, 12.0}));
  EXPECT_EQ(ops_of<vesk_ui::Scene::Stroke>(picture_scene)[0].shape,
            vesk_ui::Shape(vesk_ui::RoundedRect{{0, 0, 20, 20}, 10.0}));
}

TEST(Thumbnail, BadgeAndProgress) {
  struct Row {
    std::string name;
    Thumbnail thumb;
    std::string badge;
    std::vector<vesk_ui::Rect> bars;  // track, then the watched part
  };
  // Laid out at width 200, the bars sit at y 165. At progress 0.35 the watched part ends at 0.35 ×
  // 200 = 70, and at progress 0 only the track is drawn. Live replaces the duration with LIVE, and
  // 3723 s shows hours as 1:02:03.
  Row rows[] = {
      {"zero seconds", Thumbnail("s", 0), "0:00", {}},
      {"live", Thumbnail("s", 3600).with_live(true), "LIVE", {}},
      {"hour", Thumbnail("s", 3723), "1:02:03", {}},
      {"progress 0", Thumbnail("s", 5).with_progress(0.0f), "0:05", {{0, 165, 200, 169}}},
      {"progress .35", Thumbnail("s", 5).with_progress(0.35f), "0:05", {{0, 165, 200, 169}, {0, 165, 70, 169}}},
      {"progress 1.5", Thumbnail("s", 5).with_progress(1.5f), "0:05", {{0, 165, 200, 169}, {0, 165, 300, 169}}},
  };
  for (Row& row : rows) {
    SCOPED_TRACE(row.name);
    lay_out(row.thumb, 200.0);
    const auto scene = draw(row.thumb);
    const auto texts = ops_of<vesk_ui::Scene::DrawText>(scene);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].text, row.badge);
    std::vector<vesk_ui::Rect> bars;
    for (const auto& fill : ops_of<vesk_ui::Scene::Fill>(scene)) {
      // Only fills whose shape is a plain Rect are collected as bars.
      if (const auto* r = std::get_if<vesk_ui::Rect>(&fill.shape)) bars.push_back(*r);
    }
    ASSERT_EQ(bars.size(), row.bars.size());
    for (std::size_t i = 0; i < bars.size(); ++i) {
      // Only the right edge and the top are compared; x1 uses a tolerance because progress is a
      // float.
      EXPECT_NEAR(bars[i].x1, row.bars[i].x1, 1e-3);
      EXPECT_EQ(bars[i].y0, row.bars[i].y0);
    }
    const auto badge_fills = ops_of<vesk_ui::Scene::Fill>(scene);
    // The live plate is recognised by its exact red fill colour; the check expects it only on the
    // LIVE row.
    const bool live_plate = std::any_of(badge_fills.begin(), badge_fills.end(), [](const auto& f) {
      const auto* colour = std::get_if<vesk_ui::Color>(&f.brush);
      return colour != nullptr && *colour == vesk_ui::Color::rgb(0.8f, 0.0f, 0.0f);
    });
    EXPECT_EQ(live_plate, row.badge == "LIVE");
  }
}

TEST(Thumbnail, ZeroWidthDrawsNothing) {
  Thumbnail thumb("s", 10);
  // A zero-width layout leaves nothing to paint, for both the thumbnail and the image box
  // placeholder.
  lay_out(thumb, 0.0);
  EXPECT_TRUE(draw(thumb).is_empty());
  ImageBox box("s", std::nullopt, 50.0f, 8.0);
  lay_out(box, 0.0);
  EXPECT_TRUE(draw(box).is_empty());
}

TEST(ImageBox, PlaceholderIsDimmedGradientAndPictureCovers) {
  ImageBox placeholder("banner", std::nullopt, 120.0f, 14.0);
  lay_out(placeholder, 400.0);
  const auto fills = ops_of<vesk_ui::Scene::Fill>(draw(placeholder));
  // Exactly two fills: the seed gradient and a black overlay at alpha 30 on top of it.
  ASSERT_EQ(fills.size(), 2u);
  const auto [first, second] = avatar_colours("banner");
  EXPECT_EQ(fills[0].brush, vesk_ui::Brush(vesk_ui::LinearGradient{{0, 0}, {400, 120}, first, second}));
  EXPECT_EQ(fills[1].brush, vesk_ui::Brush(vesk_ui::BLACK.with_alpha8(30)));

  // A 2 × 1 opaque picture is passed in directly, so no store or sync is needed.
  auto image = vesk_ui::Image::from_argb32_premultiplied(2, 1, {0xFF00FF00u, 0xFF00FF00u});
  ASSERT_TRUE(image.has_value());
  ImageBox given("banner", *image, 120.0f, 14.0);
  lay_out(given, 400.0);
  const auto scene = draw(given);
  // The given picture is clipped to the box bounds with the 14 corner radius passed to the
  // constructor.
  EXPECT_EQ(ops_of<vesk_ui::Scene::PushLayer>(scene)[0].clip,
            vesk_ui::Shape(vesk_ui::RoundedRect{{0, 0, 400, 120}, 14.0}));
  EXPECT_EQ(ops_of<vesk_ui::Scene::DrawImage>(scene).size(), 1u);
}

TEST(ChannelAvatar, InitialsDiscUntilThePictureThenARoundCrop) {
  ChannelAvatar initials("MR", 36.0f);
  lay_out(initials, 300.0);
  const auto scene = draw(initials);
  const auto texts = ops_of<vesk_ui::Scene::DrawText>(scene);
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0].text, "MR");
  EXPECT_TRUE(ops_of<vesk_ui::Scene::DrawImage>(scene).empty());

  // A 4 x 2 picture in a 36 px disc is scaled by 18 to 72 x 36 and centred, overflowing left and right.
  FakeStore store;
  ChannelAvatar picture = ChannelAvatar("MR", 36.0f).with_image(store.store, "ok:avatar");
  sync_settled(picture, store);
  lay_out(picture, 300.0);
  const auto picture_scene = draw(picture);
  ASSERT_EQ(ops_of<vesk_ui::Scene::PushLayer>(picture_scene).size(), 1u);
  // The clip circle is centred at half the 36 size and has radius 18.
  EXPECT_EQ(ops_of<vesk_ui::Scene::PushLayer>(picture_scene)[0].clip, vesk_ui::Shape(vesk_ui::Circle{{18, 18}, 18}));
  const auto images = ops_of<vesk_ui::Scene::DrawImage>(picture_scene);
  ASSERT_EQ(images.size(), 1u);
  EXPECT_EQ(images[0].dest, (vesk_ui::Rect{-18, 0, 54, 36}));
  // Once the picture is present, the initials are no longer drawn.
  EXPECT_TRUE(ops_of<vesk_ui::Scene::DrawText>(picture_scene).empty());
}

TEST(ChannelAvatar, AccessibleImageNamedByInitials) {
  const auto named = ChannelAvatar("AB", 36.0f).accessibility();
  ASSERT_TRUE(named.has_value());
  EXPECT_EQ(named->role, vesk_ui::AccessRole::Image);
  EXPECT_EQ(named->name, std::optional<std::string>("AB"));
  // Empty initials still give an Image role, but with the name absent rather than set to an empty
  // string.
  const auto unnamed = ChannelAvatar("", 36.0f).accessibility();
  ASSERT_TRUE(unnamed.has_value());
  EXPECT_FALSE(unnamed->name.has_value());
}

TEST(LargeVideoMeta, MeasuresThreeWrappedLinesAtTheBuildZoom) {
  struct Row {
    std::string name;
    // known is the width already fixed by layout; in these rows it takes precedence over
    // available.
    std::optional<double> known;
    zuno::layout::AvailableSpace available;
    double zoom;
    double expected_width;
  };
  // With FakeText, max content yields 900 and min content yields 1, a definite 500 is used as is,
  // and a known 320 wins at any zoom.
  const Row rows[] = {
      {"max content", std::nullopt, zuno::layout::AvailableSpace::max_content(), 1.0, 900.0},
      {"min content", std::nullopt, zuno::layout::AvailableSpace::min_content(), 1.0, 1.0},
      {"definite", std::nullopt, zuno::layout::AvailableSpace::definite(500.0f), 1.0, 500.0},
      {"known", 320.0, zuno::layout::AvailableSpace::definite(500.0f), 1.0, 320.0},
      {"zoomed", 320.0, zuno::layout::AvailableSpace::max_content(), 2.0, 320.0},
  };
  FakeText text;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    LargeVideoMeta meta("Title", "Channel", "1K views");
    // build_layout records the zoom of its context.
    static const vesk_ui::Theme theme = vesk_ui::Theme::dark();
    vesk_ui::widget::WidgetLayoutTree tree;
    meta.build_layout(tree, vesk_ui::widget::BuildContext(theme, row.zoom));
    EXPECT_EQ(meta.zoom(), row.zoom);
    // The measure scale stays at 1.0, so only the build zoom scales font sizes and gaps.
    const vesk_ui::widget::MeasureContext context{&text, 1.0};
    const vesk_ui::Size size = meta.measure(row.known, row.available, context);
    EXPECT_EQ(size.width, row.expected_width);
    const double w = row.expected_width;
    // The expected heights re-measure each line at the same wrap width, with the font sizes 14.5
    // and 12.5 multiplied by the zoom.
    const double h1 =
        text.measure("Title", {14.5 * row.zoom, 1.25, vesk_ui::WHITE, vesk_ui::FontWeight::Regular, w}).height;
    const double h2 =
        text.measure("Channel", {12.5 * row.zoom, 1.25, vesk_ui::WHITE, vesk_ui::FontWeight::Regular, w}).height;
    const double h3 =
        text.measure("1K views", {12.5 * row.zoom, 1.25, vesk_ui::WHITE, vesk_ui::FontWeight::Regular, w}).height;
    // The gaps after the three lines are 12, 8 and 18, each multiplied by the zoom; at zoom 2 they
    // become 24, 16 and 36.
    EXPECT_FLOAT_EQ(meta.line2_top(), h1 + 12 * row.zoom);
    EXPECT_FLOAT_EQ(meta.line3_top(), meta.line2_top() + h2 + 8 * row.zoom);
    EXPECT_FLOAT_EQ(meta.measured_height(), meta.line3_top() + h3 + 18 * row.zoom);
    EXPECT_FLOAT_EQ(size.height, meta.measured_height());
  }
}

TEST(LargeVideoMeta, DrawsTitleThenMutedLines) {
  FakeText text;
  LargeVideoMeta meta("A long title", "Creator", "5 views");
  lay_out(meta, 400.0, 1.0, &text);
  const auto texts = ops_of<vesk_ui::Scene::DrawText>(draw(meta));
  ASSERT_EQ(texts.size(), 3u);
  const vesk_ui::Theme theme = vesk_ui::Theme::dark();
  EXPECT_EQ(texts[0].text, "A long title");
  // lay_out runs at zoom 1.0, so the title keeps the unscaled 14.5 size.
  EXPECT_EQ(texts[0].style.font_size, 14.5);
  EXPECT_EQ(texts[0].style.color, theme.text);
  EXPECT_EQ(texts[1].top_left.y, meta.line2_top());
  EXPECT_EQ(texts[2].top_left.y, meta.line3_top());
  EXPECT_EQ(texts[2].style.color, theme.muted_text);
  // Lines wrap at the 400 width that lay_out offered.
  EXPECT_EQ(texts[2].style.wrap_width, std::optional<double>(400.0));
  // Bounds are whole pixels: the measured height rounded.
  EXPECT_EQ(meta.bounds().height(), std::round(meta.measured_height()));
}

}  // namespace
}  // namespace zuno::widgets
