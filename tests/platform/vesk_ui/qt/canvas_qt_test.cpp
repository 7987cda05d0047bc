// The QPainter canvas: shapes, gradients, strokes (caps, joins, miter limit), clip layers with opacity,
// pictures scaled and cover-cropped, transforms and device scale, and what it refuses to draw.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "platform/vesk_ui/qt/fonts.h"
#include "platform/vesk_ui/qt/qt_canvas.h"
#include "tests/platform/vesk_ui/draw_test_widgets.h"

namespace vesk_ui {
namespace {

using draw_testing::near;
using draw_testing::pixel_at;
using draw_testing::Rgba;

constexpr Color RED = Color::rgb(1.0f, 0.0f, 0.0f);
constexpr Color BLUE = Color::rgb(0.0f, 0.0f, 1.0f);
constexpr Color GREEN = Color::rgb(0.0f, 1.0f, 0.0f);
constexpr Rgba CLEAR{0, 0, 0, 0};

class QtCanvasTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { fonts::ensure_gui_runtime(); }

  static QtCanvas canvas(std::uint32_t width = 100, std::uint32_t height = 100, double scale = 1.0) {
    auto made = QtCanvas::for_image(width, height, scale);
    EXPECT_TRUE(made.has_value());
    return std::move(*made);
  }
};

struct Probe {
  int x;
  int y;
  Rgba expected;
};

void expect_probes(const Image& image, const std::vector<Probe>& probes) {
  for (const Probe& probe : probes) {
    SCOPED_TRACE("pixel (" + std::to_string(probe.x) + ", " + std::to_string(probe.y) + ")");
    const Rgba actual = pixel_at(image, probe.x, probe.y);
    EXPECT_TRUE(near(actual, probe.expected)) << actual << " expected " << probe.expected;
  }
}

TEST_F(QtCanvasTest, FillsEachShapeWhereItLies) {
  const Rgba red = draw_testing::rgba_of(RED);
  // Two squares wound the same way: non-zero fills the inner one, even-odd leaves it as a hole.
  Path nested = Path::polygon({{10, 10}, {90, 10}, {90, 90}, {10, 90}});
  nested.move_to({30, 30}).line_to({70, 30}).line_to({70, 70}).line_to({30, 70}).close();
  struct Row {
    std::string name;
    Shape shape;
    FillRule rule;
    std::vector<Probe> probes;
  };
  const std::vector<Row> rows = {
      {"rect",
       Rect{20, 30, 60, 50},
       FillRule::NonZero,
       {{20, 30, red}, {59, 49, red}, {60, 40, CLEAR}, {19, 40, CLEAR}}},
      {"rounded rect",
       RoundedRect{{10, 10, 90, 90}, 30},
       FillRule::NonZero,
       {{50, 50, red}, {11, 11, CLEAR}, {88, 88, CLEAR}, {50, 11, red}, {11, 50, red}}},
      {"radius beyond half the side",
       RoundedRect{{10, 10, 90, 50}, 500},
       FillRule::NonZero,
       {{50, 30, red}, {12, 12, CLEAR}, {30, 30, red}}},
      {"circle",
       Circle{{50, 50}, 30},
       FillRule::NonZero,
       {{50, 50, red}, {50, 22, red}, {25, 25, CLEAR}, {81, 50, CLEAR}}},
      {"triangle",
       Path::polygon({{10, 90}, {90, 90}, {50, 10}}),
       FillRule::NonZero,
       {{50, 80, red}, {15, 20, CLEAR}, {85, 20, CLEAR}}},
      {"nested squares, non-zero", nested, FillRule::NonZero, {{50, 50, red}, {20, 20, red}, {5, 5, CLEAR}}},
      {"nested squares, even-odd", nested, FillRule::EvenOdd, {{50, 50, CLEAR}, {20, 20, red}, {5, 5, CLEAR}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    QtCanvas c = canvas();
    c.fill(row.shape, RED, row.rule);
    expect_probes(c.finish(), row.probes);
  }
}

TEST_F(QtCanvasTest, LinearGradientRunsFromStartToEndAndPadsBeyond) {
  QtCanvas c = canvas(200, 20);
  c.fill(Rect{0, 0, 200, 20}, LinearGradient{{50, 0}, {150, 0}, RED, BLUE});
  const Image image = c.finish();
  expect_probes(image, {{10, 10, {255, 0, 0, 255}}, {50, 10, {255, 0, 0, 255}}, {190, 10, {0, 0, 255, 255}}});
  const Rgba middle = pixel_at(image, 100, 10);
  EXPECT_NEAR(middle.r, 128, 6) << middle;
  EXPECT_NEAR(middle.b, 128, 6) << middle;
  EXPECT_EQ(middle.a, 255);
  // Monotonic from one end to the other.
  for (int x = 51; x < 150; ++x) EXPECT_LE(pixel_at(image, x, 10).r, pixel_at(image, x - 1, 10).r) << "x = " << x;
}

TEST_F(QtCanvasTest, TranslucentColoursCoverByTheirAlpha) {
  QtCanvas c = canvas();
  c.fill(Rect{0, 0, 100, 100}, Color::rgba(0.0f, 0.0f, 1.0f, 0.5f));
  const Rgba half = pixel_at(c.finish(), 50, 50);
  EXPECT_NEAR(half.a, 128, 2);
  EXPECT_NEAR(half.b, 255, 3);
}

TEST_F(QtCanvasTest, StrokeWidthCapsAndNothingForZeroWidth) {
  struct Row {
    std::string name;
    StrokeStyle style;
    std::vector<Probe> probes;
  };
  const Rgba green = draw_testing::rgba_of(GREEN);
  StrokeStyle butt{10.0, LineJoin::Miter, LineCap::Butt, 4.0};
  StrokeStyle square{10.0, LineJoin::Miter, LineCap::Square, 4.0};
  StrokeStyle round{10.0, LineJoin::Round, LineCap::Round, 4.0};
  StrokeStyle none{0.0, LineJoin::Round, LineCap::Round, 4.0};
  // A horizontal line from x = 30 to x = 70 at y = 50.
  const std::vector<Row> rows = {
      {"butt ends at the end points",
       butt,
       {{50, 46, green}, {50, 53, green}, {50, 57, CLEAR}, {27, 50, CLEAR}, {73, 50, CLEAR}}},
      {"square reaches half the width beyond",
       square,
       {{27, 50, green}, {73, 50, green}, {27, 46, green}, {77, 50, CLEAR}}},
      {"round reaches half the width on the axis only", round, {{27, 50, green}, {25, 45, CLEAR}}},
      {"zero width draws nothing", none, {{50, 50, CLEAR}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    QtCanvas c = canvas();
    Path line;
    line.move_to({30, 50}).line_to({70, 50});
    c.stroke(line, row.style, GREEN);
    expect_probes(c.finish(), row.probes);
  }
}

TEST_F(QtCanvasTest, MiterLimitIsTheRatioOfMiterLengthToStrokeWidth) {
  // Two lines meeting at 30 degrees: the miter length is 1 / sin(15°) ≈ 3.86 stroke widths, so a limit of 4
  // keeps the pointed corner and a limit of 3.5 bevels it (a limit read as half of that, as Qt's own miter
  // joins do, would bevel both).
  const double half_angle = 15.0 * M_PI / 180.0;
  const Point joint{40, 50};
  const double length = 50.0;
  Path wedge;
  wedge.move_to({joint.x + length * std::cos(half_angle), joint.y - length * std::sin(half_angle)})
      .line_to(joint)
      .line_to({joint.x + length * std::cos(half_angle), joint.y + length * std::sin(half_angle)});
  const double width = 8.0;
  // The tip of the miter lies (width / 2) / sin(15°) left of the joint; probe a point just inside it.
  const int tip_x = static_cast<int>(std::lround(joint.x - (width / 2.0) / std::sin(half_angle) + 2.0));
  struct Row {
    double limit;
    LineJoin join;
    bool tip_painted;
  };
  for (const Row& row : std::vector<Row>{{4.0, LineJoin::Miter, true},
                                         {3.5, LineJoin::Miter, false},
                                         {10.0, LineJoin::Bevel, false},
                                         {10.0, LineJoin::Round, false}}) {
    SCOPED_TRACE("limit " + std::to_string(row.limit) + " join " + std::to_string(static_cast<int>(row.join)));
    QtCanvas c = canvas();
    c.stroke(wedge, StrokeStyle{width, row.join, LineCap::Butt, row.limit}, GREEN);
    const Image image = c.finish();
    EXPECT_EQ(pixel_at(image, tip_x, 50).a > 128, row.tip_painted) << pixel_at(image, tip_x, 50);
    EXPECT_GT(pixel_at(image, static_cast<int>(joint.x) + 2, 50).a, 128);  // the corner itself is always painted
  }
}

TEST_F(QtCanvasTest, ClipLayersClipAndCompositeWithTheirOpacity) {
  {
    SCOPED_TRACE("a clip layer keeps drawing inside its shape");
    QtCanvas c = canvas();
    c.push_clip_layer(Circle{{50, 50}, 20});
    c.fill(Rect{0, 0, 100, 100}, RED);
    c.pop_layer();
    c.fill(Rect{0, 90, 10, 100}, BLUE);  // after the pop nothing is clipped
    expect_probes(c.finish(),
                  {{50, 50, {255, 0, 0, 255}}, {50, 25, CLEAR}, {10, 10, CLEAR}, {5, 95, {0, 0, 255, 255}}});
  }
  {
    SCOPED_TRACE("an opacity layer composites as one group");
    QtCanvas c = canvas();
    c.push_clip_layer(Rect{0, 0, 100, 100}, 0.5f);
    c.fill(Rect{10, 10, 60, 60}, RED);
    c.fill(Rect{40, 40, 90, 90}, RED);  // the overlap must not be denser than the rest
    c.pop_layer();
    const Image image = c.finish();
    EXPECT_NEAR(pixel_at(image, 20, 20).a, 128, 2);
    EXPECT_NEAR(pixel_at(image, 50, 50).a, 128, 2);
    EXPECT_EQ(pixel_at(image, 5, 5).a, 0);
  }
  {
    SCOPED_TRACE("nested layers intersect their clips and multiply their opacities");
    QtCanvas c = canvas();
    c.push_clip_layer(Rect{0, 0, 50, 100}, 0.5f);
    c.push_clip_layer(Rect{0, 0, 100, 50}, 0.5f);
    EXPECT_EQ(c.layer_depth(), 2u);
    c.fill(Rect{0, 0, 100, 100}, RED);
    c.pop_layer();
    c.pop_layer();
    const Image image = c.finish();
    EXPECT_NEAR(pixel_at(image, 25, 25).a, 64, 2);
    EXPECT_EQ(pixel_at(image, 75, 25).a, 0);
    EXPECT_EQ(pixel_at(image, 25, 75).a, 0);
  }
  {
    SCOPED_TRACE("a translucent layer away from the origin, under a transform and inside an outer clip");
    QtCanvas c = canvas();
    c.set_transform(Affine::translate({30.5, 20}));
    c.push_clip_layer(Rect{0, 0, 40, 60});          // x 30.5 to 70.5, y 20 to 80
    c.push_clip_layer(Circle{{20, 30}, 25}, 0.5f);  // centred at (50.5, 50), cut by the outer clip
    c.fill(Rect{-100, -100, 200, 200}, RED);
    c.pop_layer();
    c.pop_layer();
    const Image image = c.finish();
    EXPECT_NEAR(pixel_at(image, 50, 50).a, 128, 2);
    EXPECT_NEAR(pixel_at(image, 50, 27).a, 128, 2);
    EXPECT_EQ(pixel_at(image, 50, 22).a, 0);  // outside the circle
    EXPECT_EQ(pixel_at(image, 28, 50).a, 0);  // inside the circle, outside the outer clip
    EXPECT_EQ(pixel_at(image, 72, 50).a, 0);
    EXPECT_TRUE(near(pixel_at(image, 60, 60), Rgba{255, 0, 0, 128}, 3));
  }
  {
    SCOPED_TRACE("a pop without a push and layers left open are harmless");
    QtCanvas c = canvas();
    c.pop_layer();
    c.push_clip_layer(Rect{0, 0, 50, 50}, 0.5f);
    c.fill(Rect{0, 0, 100, 100}, RED);
    const Image image = c.finish();  // closes the open layer, compositing it
    EXPECT_NEAR(pixel_at(image, 25, 25).a, 128, 2);
    EXPECT_EQ(pixel_at(image, 75, 75).a, 0);
  }
}

TEST_F(QtCanvasTest, ImagesAreScaledIntoTheirRectangle) {
  const Image quadrants = draw_testing::quadrant_image(2, 2, RED, GREEN, BLUE, WHITE);
  QtCanvas c = canvas();
  c.draw_image(quadrants, Rect{20, 20, 80, 80});
  const Image image = c.finish();
  // Smooth scaling blends along the seams, so the probes stay away from them.
  expect_probes(image, {{25, 25, {255, 0, 0, 255}},
                        {75, 25, {0, 255, 0, 255}},
                        {25, 75, {0, 0, 255, 255}},
                        {75, 75, {255, 255, 255, 255}},
                        {10, 10, CLEAR},
                        {85, 50, CLEAR}});
}

TEST_F(QtCanvasTest, CoverCropsTheOverflowAndRoundsTheCorners) {
  // 40 × 10 in four stripes, red, green, blue, white, into a square: the picture is scaled to the square's
  // height, so only the two middle stripes show.
  const Color colours[] = {RED, GREEN, BLUE, WHITE};
  std::vector<std::uint32_t> stripes;
  for (int y = 0; y < 10; ++y) {
    for (int x = 0; x < 40; ++x) stripes.push_back(colours[x / 10].to_argb32_premultiplied());
  }
  const Image wide = *Image::from_argb32_premultiplied(40, 10, std::move(stripes));
  QtCanvas c = canvas();
  c.draw_image_cover(wide, RoundedRect{{20, 20, 80, 80}, 12});
  EXPECT_EQ(c.layer_depth(), 0u);
  const Image image = c.finish();
  expect_probes(image, {{30, 50, {0, 255, 0, 255}},
                        {70, 50, {0, 0, 255, 255}},
                        {21, 21, CLEAR},    // rounded corner
                        {10, 50, CLEAR},    // the cropped red stripe
                        {90, 50, CLEAR}});  // the cropped white stripe
}

TEST_F(QtCanvasTest, TransformsAndDeviceScaleMoveTheDrawing) {
  {
    SCOPED_TRACE("translation and scale");
    QtCanvas c = canvas();
    c.set_transform(Affine::translate({50, 10}) * Affine::scale(2.0));
    EXPECT_EQ(c.transform(), (Affine{2, 0, 0, 2, 50, 10}));
    c.fill(Rect{0, 0, 10, 10}, RED);
    expect_probes(c.finish(), {{51, 11, {255, 0, 0, 255}}, {69, 29, {255, 0, 0, 255}}, {71, 31, CLEAR}, {5, 5, CLEAR}});
  }
  {
    SCOPED_TRACE("a canvas at device scale 2 starts with that transform");
    QtCanvas c = canvas(100, 100, 2.0);
    EXPECT_EQ(c.transform(), Affine::scale(2.0));
    c.fill(Rect{10, 10, 20, 20}, RED);
    const Image image = c.finish();
    EXPECT_EQ(image.width(), 100u);
    expect_probes(image, {{21, 21, {255, 0, 0, 255}}, {39, 39, {255, 0, 0, 255}}, {41, 41, CLEAR}});
  }
}

TEST_F(QtCanvasTest, NonFiniteCoordinatesDrawNothing) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  QtCanvas c = canvas();
  c.fill(Rect{0, 0, nan, 100}, RED);
  c.fill(Circle{{50, 50}, inf}, RED);
  c.fill(Path::polygon({{0, 0}, {100, nan}, {0, 100}}), RED);
  c.fill(Rect{0, 0, 100, 100}, LinearGradient{{nan, 0}, {100, 0}, RED, BLUE});
  c.stroke(Rect{10, 10, 90, 90}, StrokeStyle{nan, LineJoin::Miter, LineCap::Butt, 4.0}, RED);
  c.draw_image(draw_testing::solid_image(2, 2, RED), Rect{0, 0, inf, 100});
  c.set_transform(Affine{nan, 0, 0, 1, 0, 0});  // ignored: the identity stays
  c.fill(Rect{0, 0, 10, 10}, BLUE);
  const Image image = c.finish();
  EXPECT_TRUE(near(pixel_at(image, 5, 5), Rgba{0, 0, 255, 255}));
  EXPECT_EQ(pixel_at(image, 50, 50).a, 0);
}

TEST_F(QtCanvasTest, RefusesUnusablePictureSizesAndStopsAfterFinish) {
  struct Row {
    std::uint32_t width;
    std::uint32_t height;
    double scale;
  };
  for (const Row& row : std::vector<Row>{{0, 10, 1.0},
                                         {10, 0, 1.0},
                                         {Image::MAX_SIDE + 1, 10, 1.0},
                                         {10, 10, 0.0},
                                         {10, 10, -1.0},
                                         {10, 10, std::numeric_limits<double>::infinity()}}) {
    SCOPED_TRACE(std::to_string(row.width) + " x " + std::to_string(row.height) + " at " + std::to_string(row.scale));
    EXPECT_FALSE(QtCanvas::for_image(row.width, row.height, row.scale).has_value());
  }
  QtCanvas c = canvas(3, 2);
  const Image image = c.finish();
  EXPECT_EQ(image.width(), 3u);
  EXPECT_EQ(image.height(), 2u);
  EXPECT_EQ(c.painter(), nullptr);
  c.fill(Rect{0, 0, 3, 2}, RED);  // nothing to paint on any more, and no crash
  EXPECT_TRUE(c.finish().is_empty());
}

}  // namespace
}  // namespace vesk_ui

// Qt's font database leaves memory allocated by fontconfig unfreed: once per process while fontconfig parses its
// configuration (FcInitLoadConfigAndFonts, reached from QFontconfigDatabase::populateFontDatabase), and a
// fallback match pattern per font engine that needed a fallback face (FcPatternDuplicate, reached from
// QFontEngineMultiFontConfig::getMatchPatternForFallback). LeakSanitizer reports them at exit. fontconfig's
// frames carry no frame pointers, so with the default fast unwinding only the library itself can be named:
// this entry covers allocations made inside fontconfig, which nothing but Qt's font database calls.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
