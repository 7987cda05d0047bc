// The off-screen renderer: a small widget tree (text in three sizes, a wrapped paragraph, an icon, a rounded
// surface with a gradient, a picture clipped to a circle) laid out, drawn and encoded as PNG; pixel probes
// find each element where the layout put it. The picture is also left in the build tree for people to look at.
// Also the window's focus ring as it is painted around a focused widget, in each theme.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "platform/vesk_ui/paint/surface.h"
#include "platform/vesk_ui/qt/offscreen.h"
#include "platform/vesk_ui/qt/qt_canvas.h"
#include "platform/vesk_ui/qt/qt_text_renderer.h"
#include "platform/vesk_ui/window/window_frame.h"
#include "tests/platform/vesk_ui/draw_test_widgets.h"

namespace vesk_ui::offscreen {
namespace {

using namespace vesk_ui::draw_testing;

// The root box is given exactly this size, and the test later requires its bounds to be {0, 0,
// WIDTH, HEIGHT}, so the layout must not grow or shrink it.
constexpr std::uint32_t WIDTH = 640;
constexpr std::uint32_t HEIGHT = 420;
// The wall probe under the icon compares against this colour with a tolerance of 6 per channel.
constexpr Color ICON_COLOUR = Color::rgb(0.48f, 0.65f, 1.0f);
// The gradient's two ends are mostly red and mostly blue, so the probes only read r and b; the
// middle probe expects each channel at (1.0 + 0.1) / 2 × 255 ≈ 140.
constexpr Color FROM = Color::rgb(1.0f, 0.1f, 0.1f);
constexpr Color TO = Color::rgb(0.1f, 0.1f, 1.0f);
// The picture probes expect Q1 top left, Q2 top right, Q3 bottom left and Q4 bottom right, each 20
// px from the centre.
constexpr Color Q1 = Color::rgb(1.0f, 0.85f, 0.0f);
constexpr Color Q2 = Color::rgb(0.0f, 0.8f, 0.3f);
constexpr Color Q3 = Color::rgb(0.6f, 0.2f, 0.9f);
constexpr Color Q4 = Color::rgb(1.0f, 1.0f, 1.0f);
// At 14 px inside a 300 px box this text must take at least three lines, which the band count
// requires.
constexpr std::string_view PARAGRAPH =
    "A wrapped paragraph: the text renderer breaks these words into lines no wider than the box the layout "
    "gave it, and the box grows to hold every line.";

// The test tree and the widgets the probes look at.
struct Tree {
  // root owns every widget; the raw pointers below point into that tree and are valid only while
  // root lives.
  std::unique_ptr<Box> root;
  TextLeaf* large = nullptr;
  TextLeaf* medium = nullptr;
  TextLeaf* small = nullptr;
  TextLeaf* paragraph = nullptr;
  IconLeaf* icon = nullptr;
  GradientLeaf* surface = nullptr;
  ImageLeaf* picture = nullptr;
};

// Builds the same tree for any theme, so two renders of one theme can be compared pixel for pixel.
Tree make_tree(const Theme& theme) {
  Tree tree;
  // The 12 is the gap the stacking check expects between consecutive texts.
  tree.root = Box::column(12.0f, 20.0f);
  // Filling the root with the background makes every other colour count as ink for the probes.
  tree.root->with_fill(theme.background)->with_size(static_cast<float>(WIDTH), static_cast<float>(HEIGHT));
  tree.large = tree.root->add(std::make_unique<TextLeaf>("Off-screen render", 32.0, theme.text));
  tree.medium = tree.root->add(std::make_unique<TextLeaf>("Text at eighteen pixels", 18.0, theme.muted_text));
  tree.small = tree.root->add(std::make_unique<TextLeaf>("and a line at twelve", 12.0, theme.text));
  // The 300 wraps the paragraph; the test requires the laid-out box to be exactly 300 wide.
  tree.paragraph = tree.root->add(std::make_unique<TextLeaf>(std::string(PARAGRAPH), 14.0, theme.text, 300.0));
  // The icon, surface and picture sit side by side in this row, and the gap check requires blank
  // pixels between the icon and the surface.
  Box* row = tree.root->add(Box::row(24.0f));
  tree.icon = row->add(std::make_unique<IconLeaf>(27, 48.0, ICON_COLOUR));
  tree.surface = row->add(std::make_unique<GradientLeaf>(Size{180, 96}, 18.0, FROM, TO));
  // The 64×64 image is drawn into a 96 px square with radius 48, half the side, so the rounding
  // closes into a circle and the square's corners stay background.
  tree.picture = row->add(std::make_unique<ImageLeaf>(Size{96, 96}, 48.0, quadrant_image(64, 64, Q1, Q2, Q3, Q4)));
  return tree;
}

// One State and one text renderer serve every test in the suite; they are created once before the
// first test and deleted after the last.
class OffscreenRendererTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    state = new State();
    text = new QtTextRenderer();
  }
  static void TearDownTestSuite() {
    // Deleted in the reverse order of creation, then reset to null so nothing later sees freed
    // pointers.
    delete text;
    delete state;
    text = nullptr;
    state = nullptr;
  }
  static State* state;
  static QtTextRenderer* text;
};

State* OffscreenRendererTest::state = nullptr;
QtTextRenderer* OffscreenRendererTest::text = nullptr;

// The ink of a widget against the background, looked for in its box widened by `margin`.
std::optional<Rect> ink_of(const Image& image, const widget::Widget& widget, std::uint32_t background,
                           double margin = 4.0) {
  // A negative inset widens the bounds by margin on every side, so antialiased edges just outside
  // the box still count; bounds 10..58 with margin 4 are searched as 6..62.
  return ink_box(image, widget.bounds().inset(-margin), background);
}

TEST_F(OffscreenRendererTest, EveryElementIsDrawnWhereTheLayoutPutIt) {
  const Theme theme = Theme::dark();
  Tree tree = make_tree(theme);
  OffscreenRenderer renderer(WIDTH, HEIGHT);
  // The bounds read from the tree below are the ones this render laid out.
  ASSERT_TRUE(renderer.render_tree(*tree.root, theme, *text).has_value());
  const Image image = renderer.image();
  ASSERT_EQ(image.width(), WIDTH);
  ASSERT_EQ(image.height(), HEIGHT);

  const auto png = renderer.encode_png();
  ASSERT_TRUE(png.has_value());
  // Only the in-memory image is asserted on; the file is for people to look at.
  const std::filesystem::path file = build_tree_output("offscreen_render_test.png");
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));
  std::cout << "rendered tree written to " << file << "\n";

  // ink_of and ink_box take the background as packed premultiplied ARGB32, while pixel probes
  // compare against the Color itself.
  const std::uint32_t background = theme.background.to_argb32_premultiplied();
  // (5, 5) lies in the root's margin, away from every element.
  EXPECT_TRUE(near(pixel_at(image, 5, 5), theme.background));
  EXPECT_EQ(tree.root->bounds(), (Rect{0, 0, WIDTH, HEIGHT}));

  {
    SCOPED_TRACE("three sizes of text, each inside its box and as tall as its size");
    double previous_height = 0.0;
    // Smallest to largest, so each text's ink must be taller than the one before.
    for (const TextLeaf* leaf : {tree.small, tree.medium, tree.large}) {
      SCOPED_TRACE(leaf->style().font_size);
      const Rect box = leaf->bounds();
      // A single line's box is its font size times its line height, within 1 px.
      EXPECT_NEAR(box.height(), leaf->style().font_size * leaf->style().line_height, 1.0);
      const auto ink = ink_of(image, *leaf, background);
      ASSERT_TRUE(ink.has_value());
      // Two pixels of horizontal slack allow for glyph overhang, one pixel vertically for
      // antialiasing.
      EXPECT_GE(ink->x0, box.x0 - 2.0);
      EXPECT_LE(ink->x1, box.x1 + 2.0);
      EXPECT_GE(ink->y0, box.y0 - 1.0);
      EXPECT_LE(ink->y1, box.y1 + 1.0);
      // Ink across more than 85% of the box shows the text is really drawn there, not a sliver.
      EXPECT_GT(ink->width(), box.width() * 0.85);
      EXPECT_GT(ink->height(), previous_height);
      previous_height = ink->height();
    }
    // The layout stacked them in order with the gap between them.
    EXPECT_NEAR(tree.medium->bounds().y0, tree.large->bounds().y1 + 12.0, 1.0);
    EXPECT_NEAR(tree.small->bounds().y0, tree.medium->bounds().y1 + 12.0, 1.0);
  }
  {
    SCOPED_TRACE("the paragraph wraps into several lines inside its width");
    const Rect box = tree.paragraph->bounds();
    EXPECT_EQ(box.width(), 300.0);
    const auto ink = ink_of(image, *tree.paragraph, background);
    ASSERT_TRUE(ink.has_value());
    EXPECT_LE(ink->x1, box.x1 + 2.0);
    EXPECT_GT(ink->width(), 240.0);
    // Count bands of rows with ink: one per line.
    int bands = 0;
    bool in_band = false;
    // Each pixel row of the paragraph box is probed on its own, and a run of inked rows counts as
    // one band; a blank row between lines ends a band.
    for (int y = static_cast<int>(box.y0); y < static_cast<int>(box.y1); ++y) {
      const bool row_has_ink =
          ink_box(image, Rect{box.x0, static_cast<double>(y), box.x1, y + 1.0}, background).has_value();
      if (row_has_ink && !in_band) ++bands;
      in_band = row_has_ink;
    }
    // The height is divided by one line box of 14 × 1.3 = 18.2 px, so a 72.8 px box gives 4 lines.
    const int lines = static_cast<int>(std::lround(box.height() / (14.0 * 1.3)));
    EXPECT_GE(lines, 3);
    // One band per line: lines that touched would merge into fewer bands, and a line split by a
    // blank row would add one.
    EXPECT_EQ(bands, lines);
  }
  {
    SCOPED_TRACE("the icon fills the middle of its square in its colour");
    const Rect box = tree.icon->bounds();
    EXPECT_EQ(box.width(), 48.0);
    const auto ink = ink_of(image, *tree.icon, background);
    ASSERT_TRUE(ink.has_value());
    // The ink's top-left corner must lie within half a pixel of the icon's square.
    EXPECT_TRUE(box.inset(-0.5).contains(ink->origin()));
    EXPECT_NEAR(ink->center().x, box.center().x, 3.0);
    EXPECT_NEAR(ink->center().y, box.center().y, 3.0);
    EXPECT_GT(ink->width(), 30.0);
    // The house's wall below the roof, just below the middle, is solid icon colour.
    EXPECT_TRUE(near(pixel_at(image, static_cast<int>(box.center().x) - 8, static_cast<int>(box.center().y) + 8),
                     ICON_COLOUR, 6));
  }
  {
    SCOPED_TRACE("the rounded surface runs from one colour to the other and leaves its corners out");
    const Rect box = tree.surface->bounds();
    EXPECT_EQ(box.size(), (Size{180, 96}));
    const auto ink = ink_of(image, *tree.surface, background);
    ASSERT_TRUE(ink.has_value());
    // Ink whose box equals the layout box exactly shows the gradient reaches each edge and stops
    // there.
    EXPECT_EQ(*ink, box);
    const int x0 = static_cast<int>(box.x0);
    const int y0 = static_cast<int>(box.y0);
    // x1 and y1 are the last pixel column and row inside the box, hence the minus one.
    const int x1 = static_cast<int>(box.x1) - 1;
    const int y1 = static_cast<int>(box.y1) - 1;
    // With radius 18, the outermost corner pixel lies outside the rounded shape.
    EXPECT_TRUE(near(pixel_at(image, x0, y0), theme.background));  // rounded away
    EXPECT_TRUE(near(pixel_at(image, x1, y1), theme.background));
    // 18 px from the top is where the rounding of radius 18 ends and the side is straight, so 8 px
    // in from that side is inside the shape; the end probe mirrors this from the opposite corner.
    const Rgba start = pixel_at(image, x0 + 8, y0 + 18);
    const Rgba end = pixel_at(image, x1 - 8, y1 - 18);
    const Rgba middle = pixel_at(image, static_cast<int>(box.center().x), static_cast<int>(box.center().y));
    EXPECT_GT(start.r, 200) << start;
    EXPECT_LT(start.b, 60) << start;
    EXPECT_GT(end.b, 200) << end;
    EXPECT_LT(end.r, 60) << end;
    // FROM.r and TO.r average to 0.55, so the centre's red is expected at about 140, within 8.
    EXPECT_NEAR(middle.r, (FROM.r + TO.r) / 2 * 255, 8) << middle;
    EXPECT_NEAR(middle.b, (FROM.b + TO.b) / 2 * 255, 8) << middle;
  }
  {
    SCOPED_TRACE("the picture covers its square, clipped to a circle");
    const Rect box = tree.picture->bounds();
    const Point c = box.center();
    // An offset of (20, 20) lies about 28 px from the centre, inside the circle of radius 48.
    const int d = 20;  // well inside each quadrant and inside the circle
    EXPECT_TRUE(near(pixel_at(image, static_cast<int>(c.x) - d, static_cast<int>(c.y) - d), Q1, 4));
    EXPECT_TRUE(near(pixel_at(image, static_cast<int>(c.x) + d, static_cast<int>(c.y) - d), Q2, 4));
    EXPECT_TRUE(near(pixel_at(image, static_cast<int>(c.x) - d, static_cast<int>(c.y) + d), Q3, 4));
    EXPECT_TRUE(near(pixel_at(image, static_cast<int>(c.x) + d, static_cast<int>(c.y) + d), Q4, 4));
    // The square's corners lie outside the circle.
    EXPECT_TRUE(near(pixel_at(image, static_cast<int>(box.x0) + 3, static_cast<int>(box.y0) + 3), theme.background));
    EXPECT_TRUE(near(pixel_at(image, static_cast<int>(box.x1) - 4, static_cast<int>(box.y1) - 4), theme.background));
    const auto ink = ink_of(image, *tree.picture, background);
    ASSERT_TRUE(ink.has_value());
    EXPECT_TRUE(box.inset(-1.0).contains(ink->origin()));
    EXPECT_LE(ink->x1, box.x1 + 1.0);
    EXPECT_LE(ink->y1, box.y1 + 1.0);
  }
  {
    SCOPED_TRACE("nothing is drawn between the elements");
    // The strip between the icon and the surface, 2 px clear of each, must hold no ink.
    const Rect gap{tree.icon->bounds().x1 + 2, tree.icon->bounds().y0, tree.surface->bounds().x0 - 2,
                   tree.surface->bounds().y1};
    EXPECT_FALSE(ink_box(image, gap, background).has_value());
    // Everything to the right of the picture, over the full height, must also be blank.
    EXPECT_FALSE(ink_box(image, Rect{tree.picture->bounds().x1 + 2, 0, WIDTH, HEIGHT}, background).has_value());
  }
}

// Rendering the tree directly and rendering a recorded scene of it must give identical pixels.
TEST_F(OffscreenRendererTest, ARecordedSceneRendersTheSamePicture) {
  const Theme theme = Theme::light();
  Tree direct_tree = make_tree(theme);
  OffscreenRenderer direct(WIDTH, HEIGHT);
  ASSERT_TRUE(direct.render_tree(*direct_tree.root, theme, *text).has_value());

  // The screenshot path: lay out, draw into a scene, then render the scene.
  Tree tree = make_tree(theme);
  // The measure context needs the text renderer before building, so text leaves can be measured
  // while the layout is computed.
  widget::WidgetLayoutTree layout;
  layout.measure_context().text = text;
  const widget::BuildContext build(theme);
  const widget::NodeId node = tree.root->build_layout(layout, build);
  ASSERT_TRUE(layout
                  .compute_layout(node, zuno::layout::AvailableSpace::definite(WIDTH),
                                  zuno::layout::AvailableSpace::definite(HEIGHT))
                  .has_value());
  // apply_layout writes the computed boxes into the widgets from origin (0, 0); drawing relies on
  // those bounds.
  tree.root->apply_layout(layout, node, {0, 0});
  Scene scene;
  tree.root->draw_with_presence(widget::DrawContext(scene, *text, theme));
  // More than seven commands means the recording did not stop early: the root fill plus seven
  // leaves make eight elements.
  EXPECT_GT(scene.commands().size(), 7u);
  OffscreenRenderer renderer(WIDTH, HEIGHT);
  ASSERT_TRUE(renderer.render_resilient(scene).has_value());

  const Image a = renderer.image();
  const Image b = direct.image();
  ASSERT_EQ(a.pixels().size(), b.pixels().size());
  // Exact equality, no tolerance: the scene path must reproduce every byte of the direct render.
  EXPECT_TRUE(std::equal(a.pixels().begin(), a.pixels().end(), b.pixels().begin()));
}

TEST_F(OffscreenRendererTest, ScenesWithOpenLayersOrFaultyCoordinatesStillRender) {
  Scene scene;
  scene.fill(Rect{0, 0, 20, 20}, Color::rgb(1, 0, 0));
  // The NaN-width fill must be dropped without disturbing the red square drawn before it.
  scene.fill(Rect{0, 0, std::numeric_limits<double>::quiet_NaN(), 20}, Color::rgb(0, 1, 0));
  // The layer clips to 10..40 at half opacity, so the blue fill shows at (30, 30) with alpha near
  // 0.5 × 255 ≈ 128, while (30, 5) lies outside both the clip and the red square and stays fully
  // transparent.
  scene.push_clip_layer(Rect{10, 10, 40, 40}, 0.5f);
  scene.fill(Rect{0, 0, 40, 40}, Color::rgb(0, 0, 1));  // the layer is never popped
  OffscreenRenderer renderer(40, 40);
  ASSERT_TRUE(renderer.render_resilient(scene).has_value());
  const Image& image = renderer.image();
  EXPECT_TRUE(near(pixel_at(image, 5, 5), Color::rgb(1, 0, 0)));
  EXPECT_NEAR(pixel_at(image, 30, 30).a, 128, 2);
  EXPECT_EQ(pixel_at(image, 30, 5).a, 0);
}

TEST_F(OffscreenRendererTest, EncodesPngOfThePictureSize) {
  OffscreenRenderer renderer(300, 200);
  // Before any render there is no picture, so encoding must fail rather than give an empty PNG.
  EXPECT_FALSE(renderer.encode_png().has_value());  // nothing rendered yet
  ASSERT_TRUE(renderer.render_resilient(Scene{}).has_value());
  const auto png = renderer.encode_png();
  ASSERT_TRUE(png.has_value());
  // A PNG's signature and IHDR chunk take 8 + 4 + 4 + 13 + 4 = 33 bytes, so a longer file also
  // holds image data.
  ASSERT_GT(png->size(), 33u);
  const std::vector<std::uint8_t> signature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  EXPECT_TRUE(std::equal(signature.begin(), signature.end(), png->begin()));
  EXPECT_EQ(std::string(png->begin() + 12, png->begin() + 16), "IHDR");
  // Reads four bytes as a big-endian unsigned integer, the byte order PNG uses; IHDR's width
  // starts at byte 16 and its height at byte 20.
  const auto be32 = [&](std::size_t at) {
    return (std::uint32_t{(*png)[at]} << 24) | (std::uint32_t{(*png)[at + 1]} << 16) |
           (std::uint32_t{(*png)[at + 2]} << 8) | (*png)[at + 3];
  };
  EXPECT_EQ(be32(16), 300u);
  EXPECT_EQ(be32(20), 200u);
}

TEST_F(OffscreenRendererTest, RefusesSizesItCannotDraw) {
  struct Row {
    std::uint32_t width;
    std::uint32_t height;
  };
  const Theme theme = Theme::dark();
  // Zero width, zero height and one past the largest allowed side: each must refuse both render
  // paths, leave the image empty and refuse to encode.
  for (const Row& row : std::vector<Row>{{0, 100}, {100, 0}, {Image::MAX_SIDE + 1, 100}}) {
    SCOPED_TRACE(std::to_string(row.width) + " x " + std::to_string(row.height));
    OffscreenRenderer renderer(row.width, row.height);
    EXPECT_FALSE(renderer.render_resilient(Scene{}).has_value());
    Tree tree = make_tree(theme);
    EXPECT_FALSE(renderer.render_tree(*tree.root, theme, *text).has_value());
    EXPECT_TRUE(renderer.image().is_empty());
    EXPECT_FALSE(renderer.encode_png().has_value());
  }
}

// A focusable block filled edge to edge, as a chip or an active rail item is; its text may start at its edge.
class FilledField final : public draw_testing::FixedLeaf {
 public:
  // The widget fills its rectangle edge to edge in one colour, so any ring pixel painted inside it
  // would show as a change.
  FilledField(Size size, Color fill) : FixedLeaf(size), m_fill(fill) {}
  void draw(const widget::DrawContext& context) const override { context.canvas.fill(m_rect, m_fill); }
  bool is_focusable() const override { return true; }
  // Reports whatever set_focus last stored; focus starts off.
  bool is_focused() const override { return m_focused; }
  void set_focus(bool focused) override { m_focused = focused; }

 private:
  Color m_fill;
  bool m_focused = false;
};

// The ratio (lighter + 0.05) / (darker + 0.05) over relative luminances runs from 1 to 21;
// luminances of 0.2 and 0.05 give 0.25 / 0.1 = 2.5.
double contrast(const draw_testing::Rgba& a, const draw_testing::Rgba& b) {
  const auto luminance = [](const draw_testing::Rgba& c) {
    // Only r, g and b are used; alpha is dropped.
    return static_cast<double>(surface::relative_luminance(Color::from_rgba8(
        static_cast<std::uint8_t>(c.r), static_cast<std::uint8_t>(c.g), static_cast<std::uint8_t>(c.b))));
  };
  const double la = luminance(a);
  const double lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The ring stands apart from the focused widget in every theme, also when the widget's fill has the ring's
// colour (the active rail item in high contrast), and it paints nothing inside the widget, so it cannot cover
// text that starts at the widget's edge (a search field's first letter).
TEST_F(OffscreenRendererTest, TheFocusRingStandsApartFromTheFocusedWidget) {
  constexpr int SIDE = 120;
  const std::vector<std::pair<std::string, Theme>> themes = {
      {"dark", Theme::dark()}, {"light", Theme::light()}, {"high contrast", Theme::high_contrast()}};
  for (const auto& [name, theme] : themes) {
    // The focus colour is among the fills, so the case where the widget already has the ring's
    // colour is covered in every theme.
    for (const Color fill : {theme.primary, theme.focus, theme.surface}) {
      const draw_testing::Rgba shown = draw_testing::rgba_of(fill);
      SCOPED_TRACE(name + ", fill " + std::to_string(shown.r) + "," + std::to_string(shown.g) + "," +
                   std::to_string(shown.b));
      // A widget as short as a bare text field, 30 px in from the window's corner.
      auto root = draw_testing::Box::column(0.0f, 30.0f);
      root->with_fill(theme.chrome)->with_size(SIDE, SIDE);
      root->add(std::make_unique<FilledField>(Size{60, 18}, fill));
      // The driver takes ownership of the root; widgets are reached afterwards through the driver.
      window::FrameDriver driver(std::move(root), theme, text);
      driver.set_viewport({SIDE, SIDE}, 1.0);
      driver.run_frame();
      // Each paint runs a frame first, so a focus change is laid out and shown before it is drawn
      // onto a fresh image canvas.
      const auto paint = [&] {
        driver.run_frame();
        auto canvas = QtCanvas::for_image(SIDE, SIDE);
        EXPECT_TRUE(canvas.has_value());
        driver.paint(*canvas, *text, Rect{0, 0, SIDE, SIDE});
        return canvas->finish();
      };
      // The widget is painted once unfocused; after Tab moves focus to it, the two images may
      // differ only where the ring is.
      const Image plain = paint();
      driver.deliver(Event::key(Key::named_key(NamedKey::Tab), PressState::Pressed), {});
      ASSERT_TRUE(driver.focus_visible());
      const Image ringed = paint();
      const Rect at = driver.focused()->bounds();
      const int x0 = static_cast<int>(at.x0), y0 = static_cast<int>(at.y0);
      const int x1 = static_cast<int>(at.x1), y1 = static_cast<int>(at.y1);
      // Tolerance 0: not even an antialiased edge of the ring may reach into the widget's box.
      for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
          ASSERT_TRUE(draw_testing::near(draw_testing::pixel_at(ringed, x, y), draw_testing::pixel_at(plain, x, y), 0))
              << "the ring painted inside the widget at " << x << "," << y;
        }
      }
      // The probes sit on the middle row: the widget's first column, the column just outside it,
      // and the column 3 px out.
      const int mid = (y0 + y1) / 2;
      const draw_testing::Rgba own = draw_testing::pixel_at(ringed, x0, mid);
      const draw_testing::Rgba next_to_it = draw_testing::pixel_at(ringed, x0 - 1, mid);
      const draw_testing::Rgba ring = draw_testing::pixel_at(ringed, x0 - 3, mid);
      // The ring must stand out by at least 3:1 from what lies between it and the widget.
      EXPECT_GE(contrast(ring, next_to_it), 3.0) << "the ring stands out from what lies between it and the widget";
      // Either the column against the widget or the ring itself must differ from the fill by 3:1,
      // so the widget's edge stays visible even when the fill matches the ring.
      EXPECT_GE(std::max(contrast(next_to_it, own), contrast(ring, own)), 3.0)
          << "the widget's edge stays distinct: what lies against it, or the ring itself, differs from its fill";
    }
  }
}

}  // namespace
}  // namespace vesk_ui::offscreen
