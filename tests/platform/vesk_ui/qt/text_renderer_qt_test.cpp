// The Qt text renderer: measuring single lines and wrapped paragraphs with a line-height factor, line feeds,
// weights, plain text only, caret geometry for text fields, and drawing onto each kind of canvas at the place
// measuring promised.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/vesk_ui/paint/scene.h"
#include "platform/vesk_ui/qt/fonts.h"
#include "platform/vesk_ui/qt/qt_canvas.h"
#include "platform/vesk_ui/qt/qt_text_renderer.h"
#include "tests/platform/vesk_ui/draw_test_widgets.h"

namespace vesk_ui {
namespace {

using draw_testing::ink_box;
using draw_testing::pixel_at;

// Wrapped at 120, 200 and 333 px in one test and at 220 px in another, so it has to span several
// lines at each width.
constexpr std::string_view PARAGRAPH =
    "Plain text wraps at word boundaries when it reaches the width it was given, and every line keeps the same "
    "distance to the next one.";

// Black text with no wrapping unless a wrap width is given; the line height defaults to 1.25.
TextStyle style_of(double size, std::optional<double> wrap = std::nullopt, double line_height = 1.25) {
  TextStyle style;
  style.font_size = size;
  style.line_height = line_height;
  style.wrap_width = wrap;
  style.color = BLACK;
  return style;
}

// Rounds the height to whole line boxes: at 14 px and 1.4, a 58.8 px height gives 58.8 / 19.6 = 3
// lines.
int line_count(const Size& size, const TextStyle& style) {
  return static_cast<int>(std::lround(size.height / (style.font_size * style.line_height)));
}

class QtTextRendererTest : public ::testing::Test {
 protected:
  // One renderer is shared by every test in the suite and deleted after the last.
  static void SetUpTestSuite() { renderer = new QtTextRenderer(); }
  static void TearDownTestSuite() {
    delete renderer;
    renderer = nullptr;
  }
  static QtTextRenderer* renderer;

  // Each call draws onto a fresh transparent canvas of the given size and returns the finished
  // image.
  static Image draw_on_image(std::string_view text, Point top_left, const TextStyle& style, std::uint32_t width = 400,
                             std::uint32_t height = 200) {
    QtCanvas canvas = *QtCanvas::for_image(width, height);
    renderer->draw_style(canvas, text, top_left, style);
    return canvas.finish();
  }
};

QtTextRenderer* QtTextRendererTest::renderer = nullptr;

TEST_F(QtTextRendererTest, TheInterfaceAndIconFontsAreAvailable) { EXPECT_TRUE(fonts::register_fonts()); }

TEST_F(QtTextRendererTest, SingleLinesAreOneLineBoxHighAndScaleWithTheFontSize) {
  struct Row {
    double size;
    double line_height;
  };
  // The width at 10 px is the reference every other size is scaled against.
  const double base_width = renderer->measure("Home and trending", style_of(10.0)).width;
  ASSERT_GT(base_width, 40.0);
  for (const Row& row : std::vector<Row>{{10.0, 1.25}, {12.5, 1.25}, {14.5, 1.0}, {21.0, 1.5}, {40.0, 1.2}}) {
    SCOPED_TRACE("size " + std::to_string(row.size) + " line height " + std::to_string(row.line_height));
    const Size size = renderer->measure("Home and trending", style_of(row.size, std::nullopt, row.line_height));
    // Exact equality: a single line is exactly one line box high, for example 21 × 1.5 = 31.5.
    EXPECT_DOUBLE_EQ(size.height, row.size * row.line_height);
    // Unhinted outlines: the width grows in proportion to the size.
    EXPECT_NEAR(size.width / base_width, row.size / 10.0, 0.02 * row.size / 10.0);
  }
  EXPECT_LT(renderer->measure("Home", style_of(14.0)).width,
            renderer->measure("Home and trending", style_of(14.0)).width);
}

TEST_F(QtTextRendererTest, WrappedParagraphsStayWithinTheWidth) {
  for (const double wrap : {120.0, 200.0, 333.0}) {
    SCOPED_TRACE("wrap width " + std::to_string(wrap));
    const TextStyle style = style_of(14.0, wrap, 1.4);
    const Size size = renderer->measure(PARAGRAPH, style);
    EXPECT_LE(size.width, wrap);
    EXPECT_GT(size.width, wrap * 0.6);  // lines are filled, not broken at every word
    const double single = renderer->measure(PARAGRAPH, style_of(14.0)).width;
    // There must be at least as many lines as the unwrapped width needs, so an 800 px single line
    // at 120 px needs 7 or more.
    EXPECT_GE(line_count(size, style), static_cast<int>(std::ceil(single / wrap)));
    // A tolerance of 1e-9 means the height is an exact multiple of the line box.
    EXPECT_NEAR(size.height / (14.0 * 1.4), line_count(size, style), 1e-9);  // whole lines only
  }
  {
    // At 60 px no word break exists, so the word itself must be split, over at least three lines.
    SCOPED_TRACE("a word wider than the line breaks inside the word");
    const TextStyle style = style_of(14.0, 60.0);
    const Size size = renderer->measure("Supercalifragilisticexpialidocious", style);
    EXPECT_LE(size.width, 60.0);
    EXPECT_GE(line_count(size, style), 3);
  }
  {
    SCOPED_TRACE("a paragraph that fits takes its natural width");
    // A 500 px wrap that the text never reaches must not change its width or add lines.
    const Size wrapped = renderer->measure("Short", style_of(14.0, 500.0));
    EXPECT_DOUBLE_EQ(wrapped.width, renderer->measure("Short", style_of(14.0)).width);
    EXPECT_EQ(line_count(wrapped, style_of(14.0)), 1);
  }
}

TEST_F(QtTextRendererTest, LineFeedsStartNewLinesAndEmptyTextIsOneEmptyLine) {
  struct Row {
    std::string text;
    int lines;
  };
  for (const Row& row :
       std::vector<Row>{{"one", 1}, {"one\ntwo", 2}, {"one\r\ntwo", 2}, {"one\n\nthree", 3}, {"one\n", 2}, {"", 1}}) {
    SCOPED_TRACE("\"" + row.text + "\"");
    const TextStyle style = style_of(14.0);
    const Size size = renderer->measure(row.text, style);
    EXPECT_EQ(line_count(size, style), row.lines);
    // Width is zero exactly when the text is empty; a line that is empty only after a line feed
    // still leaves the other lines' width.
    EXPECT_EQ(size.width == 0.0, row.text.empty());
  }
  // The widest line sets the width.
  const TextStyle style = style_of(14.0);
  EXPECT_DOUBLE_EQ(renderer->measure("a\nlonger line", style).width, renderer->measure("longer line", style).width);
}

TEST_F(QtTextRendererTest, HeavierWeightsAreWider) {
  // Starts at zero so the lightest weight only has to have some width; each heavier weight must
  // then be strictly wider.
  double previous = 0.0;
  for (const FontWeight weight : {FontWeight::Regular, FontWeight::Medium, FontWeight::SemiBold, FontWeight::Bold}) {
    SCOPED_TRACE(static_cast<int>(weight));
    TextStyle style = style_of(16.0);
    style.weight = weight;
    const double width = renderer->measure("Subscriptions", style).width;
    EXPECT_GT(width, previous);
    previous = width;
  }
}

TEST_F(QtTextRendererTest, MarkupIsShownAsTheCharactersItIsMadeOf) {
  const TextStyle style = style_of(14.0);
  const double plain = renderer->measure("bold", style).width;
  const double tagged = renderer->measure("<b>bold</b>", style).width;
  // If tags are drawn as characters, the tagged text is as wide as its three pieces drawn apart,
  // within 1 px.
  const double literal = renderer->measure("<b>", style).width + plain + renderer->measure("</b>", style).width;
  EXPECT_NEAR(tagged, literal, 1.0);
  EXPECT_GT(tagged, plain + 10.0);
  // An entity is not decoded: "&amp;" shows five characters, wider than three ampersands.
  EXPECT_GT(renderer->measure("&amp;", style).width, renderer->measure("&", style).width * 3);
}

TEST_F(QtTextRendererTest, DrawnTextLiesWithinTheMeasuredBox) {
  struct Row {
    std::string text;
    TextStyle style;
  };
  const std::vector<Row> rows = {{"Trending", style_of(12.0)},
                                 {"Trending now", style_of(28.0, std::nullopt, 1.5)},
                                 {std::string(PARAGRAPH), style_of(14.0, 220.0, 1.3)},
                                 {"Mixed 😀 emoji", style_of(18.0)}};
  // The text is drawn at (30, 20), so the measured box starts there.
  const Point origin{30.0, 20.0};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    const Size size = renderer->measure(row.text, row.style);
    const Image image = draw_on_image(row.text, origin, row.style, 400, 260);
    // The ink box is taken over the whole canvas, which holds nothing but this text.
    const auto ink = ink_box(image);
    ASSERT_TRUE(ink.has_value());
    // Glyphs may overhang their advance by a pixel or two (antialiasing, side bearings).
    EXPECT_GE(ink->x0, origin.x - 2.0);
    // No vertical slack, unlike the 2 px allowed sideways: glyphs must stay within the measured
    // line boxes from top to bottom.
    EXPECT_GE(ink->y0, origin.y);
    EXPECT_LE(ink->x1, origin.x + size.width + 2.0);
    EXPECT_LE(ink->y1, origin.y + size.height);
    // Ink reaches across most of the box: text is really there, not a sliver.
    EXPECT_GT(ink->width(), size.width * 0.85);
    EXPECT_GT(ink->height(), size.height * 0.5);
  }
}

TEST_F(QtTextRendererTest, TheStyleColourPaintsTheGlyphsAndEmojiKeepTheirColours) {
  TextStyle style = style_of(40.0);
  style.color = Color::rgb(0.0f, 0.0f, 1.0f);
  // Only fully opaque pixels are checked; antialiased edges blend with transparency and are
  // skipped.
  const Image text = draw_on_image("IIII", {10, 10}, style);
  int solid_blue = 0;
  for (std::uint32_t y = 0; y < text.height(); ++y) {
    for (std::uint32_t x = 0; x < text.width(); ++x) {
      const auto p = pixel_at(text, static_cast<int>(x), static_cast<int>(y));
      if (p.a == 255) {
        EXPECT_EQ(p.r, 0);
        EXPECT_EQ(p.b, 255);
        ++solid_blue;
      }
    }
  }
  // At 40 px, four tall strokes give far more than 100 solid pixels, so the colour check is not
  // passed vacuously.
  EXPECT_GT(solid_blue, 100);
  // A colour emoji is drawn from its own palette, whatever the text colour.
  style.color = BLACK;
  const Image emoji = draw_on_image("😀", {10, 10}, style);
  bool coloured = false;
  for (std::uint32_t y = 0; y < emoji.height() && !coloured; ++y) {
    for (std::uint32_t x = 0; x < emoji.width(); ++x) {
      const auto p = pixel_at(emoji, static_cast<int>(x), static_cast<int>(y));
      // A bright opaque pixel with strong red and green and little blue can only come from the
      // emoji's own palette, since the text colour is black.
      if (p.a > 200 && p.r > 150 && p.g > 100 && p.b < 100) coloured = true;  // the yellow face
    }
  }
  EXPECT_TRUE(coloured);
}

TEST_F(QtTextRendererTest, ScenesRecordTextThatReplaysToTheSamePixels) {
  const TextStyle style = style_of(16.0, 180.0);
  Scene scene;
  scene.set_transform(Affine::translate({5.0, 7.0}));
  renderer->draw_style(scene, PARAGRAPH, {10.0, 12.0}, style);
  // An empty string adds no command, which is why exactly one command is expected.
  renderer->draw_style(scene, "", {10.0, 12.0}, style);  // nothing to record
  ASSERT_EQ(scene.commands().size(), 1u);
  const auto* recorded = std::get_if<Scene::DrawText>(&scene.commands()[0].operation);
  ASSERT_NE(recorded, nullptr);
  EXPECT_EQ(recorded->text, PARAGRAPH);
  EXPECT_EQ(recorded->style, style);
  // The transform set before drawing is stored with the command, so replay can restore it.
  EXPECT_EQ(scene.commands()[0].transform, Affine::translate({5.0, 7.0}));

  // Replaying the scene and drawing directly under the same transform must give the same pixels;
  // both canvases are 300 × 200, so the buffers have equal length.
  QtCanvas replayed = *QtCanvas::for_image(300, 200);
  scene.replay(replayed, *renderer);
  QtCanvas direct = *QtCanvas::for_image(300, 200);
  direct.set_transform(Affine::translate({5.0, 7.0}));
  renderer->draw_style(direct, PARAGRAPH, {10.0, 12.0}, style);
  const Image a = replayed.finish();
  const Image b = direct.finish();
  EXPECT_TRUE(std::equal(a.pixels().begin(), a.pixels().end(), b.pixels().begin()));
}

// A canvas that is neither a QtCanvas nor a Scene: it only keeps what it is asked to fill.
class FillRecorder final : public Canvas {
 public:
  // Each fill's shape and brush, in call order; every other canvas call is ignored and the
  // transform stays identity.
  std::vector<std::pair<Shape, Brush>> fills;

 protected:
  Affine do_transform() const override { return {}; }
  void do_set_transform(const Affine&) override {}
  void do_fill(const Shape& shape, const Brush& brush, FillRule) override { fills.emplace_back(shape, brush); }
  void do_stroke(const Shape&, const StrokeStyle&, const Brush&) override {}
  void do_push_clip_layer(const Shape&, float) override {}
  void do_pop_layer() override {}
  void do_draw_image(const Image&, const Rect&, float) override {}
};

// Grows a box over every point the path names, starting from an inverted box so the first point
// sets it; an empty path returns the inverted box unchanged.
Rect path_bounds(const Path& path) {
  Rect box{1e9, 1e9, -1e9, -1e9};
  for (const auto& element : path.elements()) {
    // Points used per verb: three for a cubic, two for a quadratic, none for close, and one for a
    // move or a line.
    const std::size_t count = element.verb == Path::Verb::CubicTo  ? 3
                              : element.verb == Path::Verb::QuadTo ? 2
                              : element.verb == Path::Verb::Close  ? 0
                                                                   : 1;
    for (std::size_t i = 0; i < count; ++i) {
      box = {std::min(box.x0, element.points[i].x), std::min(box.y0, element.points[i].y),
             std::max(box.x1, element.points[i].x), std::max(box.y1, element.points[i].y)};
    }
  }
  return box;
}

TEST_F(QtTextRendererTest, OtherCanvasesReceiveTheGlyphOutlines) {
  TextStyle style = style_of(20.0);
  style.color = Color::rgb(0.2f, 0.4f, 0.6f);
  FillRecorder recorder;
  renderer->draw_style(recorder, "Outlines", {40.0, 30.0}, style);
  // All glyphs arrive as one path filled with the style's colour, not as one fill per glyph.
  ASSERT_EQ(recorder.fills.size(), 1u);
  const auto* path = std::get_if<Path>(&recorder.fills[0].first);
  ASSERT_NE(path, nullptr);
  EXPECT_EQ(std::get<Color>(recorder.fills[0].second), style.color);
  const Rect bounds = path_bounds(*path);
  const Size size = renderer->measure("Outlines", style);
  // The outlines must fit the measured box, with 1 px of horizontal slack, and span at least 90%
  // of its width.
  EXPECT_GE(bounds.x0, 40.0 - 1.0);
  EXPECT_LE(bounds.x1, 40.0 + size.width + 1.0);
  EXPECT_GE(bounds.y0, 30.0);
  EXPECT_LE(bounds.y1, 30.0 + size.height);
  EXPECT_GT(bounds.width(), size.width * 0.9);
}

TEST_F(QtTextRendererTest, CaretPositionsFollowCharactersNotBytes) {
  const TextStyle style = style_of(14.0);
  const std::string text = "añ😀b";  // 1, 2, 4 and 1 bytes
  // The byte lengths 1, 2, 4 and 1 put character boundaries at 0, 1, 3, 7 and 8.
  const std::vector<std::size_t> boundaries = {0, 1, 3, 7, 8};
  double previous = -1.0;
  for (const std::size_t offset : boundaries) {
    SCOPED_TRACE("offset " + std::to_string(offset));
    const double x = renderer->caret_x(text, style, offset);
    EXPECT_GT(x, previous);
    previous = x;
    // Each boundary's x must map back to the same offset, even half a pixel to its right.
    EXPECT_EQ(renderer->offset_at_x(text, style, x), offset);
    EXPECT_EQ(renderer->offset_at_x(text, style, x + 0.5), offset);
  }
  EXPECT_DOUBLE_EQ(renderer->caret_x(text, style, 0), 0.0);
  EXPECT_NEAR(renderer->caret_x(text, style, text.size()), renderer->measure(text, style).width, 0.5);
  // Offsets inside a character count as its start; offsets past the end as the end.
  EXPECT_DOUBLE_EQ(renderer->caret_x(text, style, 2), renderer->caret_x(text, style, 1));
  EXPECT_DOUBLE_EQ(renderer->caret_x(text, style, 5), renderer->caret_x(text, style, 3));
  EXPECT_DOUBLE_EQ(renderer->caret_x(text, style, 99), renderer->caret_x(text, style, 8));
  // Positions left of the text give offset 0, positions far right give the byte length, and empty
  // text always gives 0.
  EXPECT_EQ(renderer->offset_at_x(text, style, -10.0), 0u);
  EXPECT_EQ(renderer->offset_at_x(text, style, 1e6), text.size());
  EXPECT_EQ(renderer->offset_at_x("", style, 10.0), 0u);
  // A line feed in a text field is a character on the line, not a break.
  EXPECT_GT(renderer->caret_x("a\nb", style, 3), renderer->caret_x("a\nb", style, 2));
}

TEST_F(QtTextRendererTest, RepeatedAndEvictedTextsMeasureTheSame) {
  // Enough distinct texts, some long, to push the first ones out of the renderer's cache.
  const TextStyle style = style_of(13.0, 150.0);
  // Measured before the churn, so a value recomputed after eviction is compared with the first
  // one.
  const Size first = renderer->measure(PARAGRAPH, style);
  // A 600 KiB single line must still measure, and wider than 1000 px.
  const std::string long_text(600 * 1024, 'x');
  EXPECT_GT(renderer->measure(long_text, style_of(13.0)).width, 1000.0);
  // 5000 distinct short strings are measured with the paragraph's style.
  for (int i = 0; i < 5000; ++i) renderer->measure("text " + std::to_string(i), style);
  EXPECT_EQ(renderer->measure(PARAGRAPH, style), first);
  // Measured twice so both the recomputed value and any value cached again agree with the first.
  EXPECT_EQ(renderer->measure(PARAGRAPH, style), first);
}

TEST_F(QtTextRendererTest, MalformedInputAndFaultySizesAreHandled) {
  const TextStyle style = style_of(14.0);
  // 0xFF is never valid UTF-8, 0xC3 starts a two-byte sequence but is followed by "x", and E2 82
  // lacks its third byte.
  const std::string broken = std::string("ok") + '\xff' + '\xc3' + "x" + '\xe2' + '\x82';
  const Size size = renderer->measure(broken, style);
  // The malformed bytes and the "x" still take space after "ok".
  EXPECT_GT(size.width, renderer->measure("ok", style).width);
  // The far right of the text still maps to the full byte length, 7, invalid bytes included.
  EXPECT_EQ(renderer->offset_at_x(broken, style, 1e6), broken.size());
  for (const double faulty : {0.0, -5.0, std::nan(""), 1e12}) {
    SCOPED_TRACE(faulty);
    // Zero, negative, NaN and huge values are used for the font size, wrap width and line height
    // all at once; measuring must still return a finite size with some height.
    TextStyle odd = style_of(faulty, faulty, faulty);
    const Size measured = renderer->measure("text", odd);
    EXPECT_TRUE(std::isfinite(measured.width));
    EXPECT_TRUE(std::isfinite(measured.height));
    EXPECT_GT(measured.height, 0.0);
  }
}

}  // namespace
}  // namespace vesk_ui
