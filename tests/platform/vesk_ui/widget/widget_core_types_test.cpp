// The plain types the widget interface hands around: geometry, colours, images, the painter's bookkeeping,
// events and key chords, accessibility nodes, deadlines and the build context's length scaling.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "platform/vesk_ui/widget/widget.h"
#include "tests/platform/vesk_ui/widget_test_fakes.h"

namespace vesk_ui {
namespace {

using widget::testing::RecordingCanvas;

// Builds a Modifiers value with the flags in the order ctrl, alt, shift, meta; flags not passed
// default to not held.
Modifiers held(bool ctrl, bool alt = false, bool shift = false, bool meta = false) {
  Modifiers modifiers;
  modifiers.ctrl = ctrl;
  modifiers.alt = alt;
  modifiers.shift = shift;
  modifiers.meta = meta;
  return modifiers;
}

// --- geometry ---

TEST(Geometry, RectangleTestIncludesLeftAndTopEdgesOnly) {
  // Rect takes two corners, left-top then right-bottom. contains is half-open: the left and top
  // edges are inside, the right and bottom edges are not.
  const Rect rect{0, 0, 10, 10};
  EXPECT_TRUE(rect.contains({0, 0}));
  EXPECT_TRUE(rect.contains({9.99, 9.99}));
  EXPECT_FALSE(rect.contains({10, 5}));
  EXPECT_FALSE(rect.contains({5, 10}));
  EXPECT_FALSE(rect.contains({-0.01, 5}));
  EXPECT_FALSE(Rect{}.contains({0, 0}));  // an all-zero rectangle holds no point
}

TEST(Geometry, IntersectionOfTouchingOrDisjointRectanglesHasNoArea) {
  struct Row {
    const char* name;
    Rect a;
    Rect b;
    Rect expected;
    bool overlaps;
  };
  // Intersection takes the larger near edges and the smaller far edges, with a far edge held at
  // its near edge when they would cross. So {0,0,10,10} and {30,40,50,60} give the empty
  // {30,40,30,40}. Shared edges or corners count as no overlap.
  const std::vector<Row> rows = {
      {"overlap", {0, 0, 10, 10}, {5, 5, 20, 20}, {5, 5, 10, 10}, true},
      {"inside", {0, 0, 10, 10}, {2, 3, 4, 5}, {2, 3, 4, 5}, true},
      {"touching edge", {0, 0, 10, 10}, {10, 0, 20, 10}, {10, 0, 10, 10}, false},
      {"touching corner", {0, 0, 10, 10}, {10, 10, 20, 20}, {10, 10, 10, 10}, false},
      {"disjoint", {0, 0, 10, 10}, {30, 40, 50, 60}, {30, 40, 30, 40}, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.a.intersect(row.b), row.expected);
    EXPECT_EQ(row.a.overlaps(row.b), row.overlaps);
    EXPECT_EQ(row.b.overlaps(row.a), row.overlaps);
    EXPECT_GE(row.a.intersect(row.b).area(), 0.0);
  }
}

TEST(Geometry, AffineCompositionAppliesTheRightOperandFirst) {
  // The right operand acts first: (3,4) scaled by 2 is (6,8), then moved by (10,20) to (16,28).
  // The other order moves to (13,24) and then scales to (26,48).
  const Affine scale_then_move = Affine::translate({10, 20}) * Affine::scale(2.0);
  EXPECT_EQ(scale_then_move.apply({3, 4}), (Point{16, 28}));
  const Affine move_then_scale = Affine::scale(2.0) * Affine::translate({10, 20});
  EXPECT_EQ(move_then_scale.apply({3, 4}), (Point{26, 48}));
  EXPECT_EQ(Affine::identity() * scale_then_move, scale_then_move);
}

TEST(Geometry, PolygonIsClosedAfterItsCorners) {
  // Three corners give a MoveTo, two further elements ending at the second and third corners, and
  // a Close: four elements in all.
  const Path triangle = Path::polygon({{0, 0}, {0, 10}, {10, 5}});
  ASSERT_EQ(triangle.elements().size(), 4u);
  EXPECT_EQ(triangle.elements()[0].verb, Path::Verb::MoveTo);
  EXPECT_EQ(triangle.elements()[2].points[0], (Point{10, 5}));
  EXPECT_EQ(triangle.elements()[3].verb, Path::Verb::Close);
  EXPECT_TRUE(Path::polygon({}).is_empty());
}

// --- colours ---

TEST(ColorTest, ConversionToBytesRoundsAndClamps) {
  struct Row {
    const char* name;
    Color color;
    std::array<std::uint8_t, 4> bytes;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Channels are scaled by 255, rounded and clamped. 0.8 gives 204, 0.5 gives 127.5 which rounds
  // to 128, 1.5 and 2.0 clamp to 255, and -0.2 clamps to 0. NaN channels become 0.
  const std::vector<Row> rows = {
      {"bytes round trip", Color::from_rgba8(18, 200, 0, 110), {18, 200, 0, 110}},
      {"red badge", Color::rgb(0.8f, 0.0f, 0.0f), {204, 0, 0, 255}},
      {"out of range", Color::rgba(1.5f, -0.2f, 0.5f, 2.0f), {255, 0, 128, 255}},
      {"not a number", Color::rgba(nan, nan, nan, nan), {0, 0, 0, 0}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.color.to_rgba8(), row.bytes);
  }
  // with_alpha8 replaces only the alpha byte.
  EXPECT_EQ(WHITE.with_alpha8(18).to_rgba8(), (std::array<std::uint8_t, 4>{255, 255, 255, 18}));
}

TEST(ColorTest, PremultipliedWordScalesTheChannelsByAlpha) {
  // The word holds alpha, red, green and blue from the high byte down, each colour multiplied by
  // alpha. Opaque (255,128,0) stays FF FF 80 00, and white at alpha 128 becomes 128 in every
  // channel.
  EXPECT_EQ(Color::from_rgba8(255, 128, 0, 255).to_argb32_premultiplied(), 0xFFFF8000u);
  EXPECT_EQ(WHITE.with_alpha8(128).to_argb32_premultiplied(), 0x80808080u);
  EXPECT_EQ(TRANSPARENT.to_argb32_premultiplied(), 0u);
}

// --- images ---

TEST(ImageTest, ConstructionChecksTheSizeAndSharesPixels) {
  // from_argb32_premultiplied refuses a pixel count other than width × height, a zero side, and a
  // side above MAX_SIDE.
  EXPECT_FALSE(Image::from_argb32_premultiplied(2, 2, std::vector<std::uint32_t>(3)).has_value());
  EXPECT_FALSE(Image::from_argb32_premultiplied(0, 2, {}).has_value());
  EXPECT_FALSE(Image::from_argb32_premultiplied(Image::MAX_SIDE + 1, 1, std::vector<std::uint32_t>(Image::MAX_SIDE + 1))
                   .has_value());

  const zuno::Result<Image> image = Image::from_argb32_premultiplied(2, 2, {1, 2, 3, 4});
  ASSERT_TRUE(image.has_value());
  // Pixels are row-major, so with width 2, pixel(1,0) is the second value and pixel(0,1) the
  // third; a row is 2 × 4 = 8 bytes.
  EXPECT_EQ(image->pixel(1, 0), 2u);
  EXPECT_EQ(image->pixel(0, 1), 3u);
  EXPECT_EQ(image->stride_bytes(), 8u);
  const Image copy = *image;
  // A copy shares the pixel buffer instead of holding its own.
  EXPECT_TRUE(copy.shares_pixels_with(*image));
  EXPECT_TRUE(Image().is_empty());
  EXPECT_TRUE(Image().pixels().empty());
}

TEST(ImageTest, ReclaimingTakesTheBufferOnlyFromItsLastOwner) {
  Image image = Image::from_argb32_premultiplied(2, 1, {7, 8}).value();
  const std::uint32_t* buffer = image.pixels().data();
  // The sole owner gets its original allocation back and is left empty, so the vector can feed the
  // next image without a new allocation.
  std::vector<std::uint32_t> reclaimed = Image::reclaim_pixels(std::move(image));
  EXPECT_EQ(reclaimed, (std::vector<std::uint32_t>{7, 8}));
  EXPECT_EQ(reclaimed.data(), buffer) << "the same allocation comes back";
  EXPECT_TRUE(image.is_empty());

  Image shown = Image::from_argb32_premultiplied(2, 1, std::move(reclaimed)).value();
  const Image copy = shown;
  // While another Image still shares the buffer, reclaiming yields an empty vector and the copy
  // keeps its pixels; a default image also yields nothing.
  EXPECT_TRUE(Image::reclaim_pixels(std::move(shown)).empty()) << "a copy still shows these pixels";
  EXPECT_EQ(copy.pixel(1, 0), 8u);
  EXPECT_TRUE(Image::reclaim_pixels(Image()).empty());
}

TEST(ImageTest, AnOpaqueImageKeepsItsPixelsAndSaysSoInItsCopies) {
  const Image plain = Image::from_argb32_premultiplied(1, 2, {0xFF102030u, 0xFF405060u}).value();
  // Every pixel here has alpha FF, yet is_opaque stays false: the flag comes only from as_opaque,
  // not from looking at the pixels.
  EXPECT_FALSE(plain.is_opaque());
  Image copy = plain;
  // as_opaque consumes its image and returns one that shares the same pixels with the flag set;
  // copies of it keep the flag.
  const Image opaque = std::move(copy).as_opaque();
  EXPECT_TRUE(opaque.is_opaque());
  EXPECT_TRUE(opaque.shares_pixels_with(plain));
  EXPECT_EQ(opaque.pixel(0, 1), 0xFF405060u);
  const Image opaque_copy = opaque;
  EXPECT_TRUE(opaque_copy.is_opaque());
  EXPECT_FALSE(plain.is_opaque()) << "the flag belongs to the image that was marked";
}

// --- the painter ---

TEST(CanvasTest, CoverRectFillsTheTargetAndCentresTheOverflow) {
  struct Row {
    const char* name;
    std::uint32_t width;
    std::uint32_t height;
    Rect target;
    Rect expected;
  };
  // cover_rect scales the picture by the larger of the two target-to-picture ratios and centres
  // it. A 200×100 picture in 100×100 keeps scale 1 and splits the overflow, so x runs from -50 to
  // 150. A 100×400 picture in a 100×50 box at (10,10) keeps scale 1, and y starts at 10 + (50 −
  // 400)/2 = -165. A 0×0 picture is treated as 1×1, scaled by 20 and centred, so y runs from -5 to
  // 15.
  const std::vector<Row> rows = {
      {"wide picture in a square", 200, 100, {0, 0, 100, 100}, {-50, 0, 150, 100}},
      {"tall picture in a wide box", 100, 400, {10, 10, 110, 60}, {10, -165, 110, 235}},
      {"same aspect", 320, 180, {0, 0, 160, 90}, {0, 0, 160, 90}},
      {"zero-sized picture counts as 1 x 1", 0, 0, {0, 0, 20, 10}, {0, -5, 20, 15}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(cover_rect(row.width, row.height, row.target), row.expected);
  }
}

TEST(CanvasTest, ImageCoverIsClippedToTheRoundedRectangle) {
  RecordingCanvas canvas;
  const Image image = Image::from_argb32_premultiplied(2, 1, {0xFF000000u, 0xFFFFFFFFu}).value();
  // Drawing a cover image pushes a rounded clip, draws into the cover_rect destination and pops,
  // leaving no open layer.
  canvas.draw_image_cover(image, RoundedRect{{0, 0, 100, 100}, 12});
  EXPECT_EQ(canvas.log, (std::vector<std::string>{"push rounded", "image", "pop"}));
  EXPECT_EQ(canvas.image_dests, (std::vector<Rect>{{-50, 0, 150, 100}}));
  EXPECT_EQ(canvas.layer_depth(), 0u);

  canvas.log.clear();
  // An empty image, or a target with no width, draws nothing, not even the clip.
  canvas.draw_image_cover(Image(), RoundedRect{{0, 0, 100, 100}, 12});
  canvas.draw_image_cover(image, RoundedRect{{0, 0, 0, 100}, 12});
  EXPECT_TRUE(canvas.log.empty());
}

TEST(CanvasTest, PoppingWithoutAnOpenLayerDoesNothing) {
  RecordingCanvas canvas;
  // A pop with no open layer is ignored and not logged.
  canvas.pop_layer();
  EXPECT_TRUE(canvas.log.empty());
  canvas.push_clip_layer(Rect{0, 0, 1, 1});
  canvas.push_clip_layer(Circle{{0, 0}, 5}, 0.5f);
  EXPECT_EQ(canvas.layer_depth(), 2u);
  canvas.pop_layer();
  // Clip layers nest and each pop closes the latest; the third pop, with none left, is dropped
  // from the log.
  canvas.pop_layer();
  canvas.pop_layer();
  EXPECT_EQ(canvas.layer_depth(), 0u);
  EXPECT_EQ(canvas.log, (std::vector<std::string>{"push", "push", "pop", "pop"}));
}

// --- events and key chords ---

TEST(EventTest, KindsCarryThePlatformNumbers) {
  EXPECT_EQ(Event::scroll(0.0f, -3.0f).kind(), EventKind::Scroll);
  // Pins the integer value of EventKind::Scroll, so reordering the enum makes this fail.
  EXPECT_EQ(static_cast<int>(Event::scroll(0.0f, -3.0f).kind()), 17);
  EXPECT_EQ(Event::pointer_move({1, 2}).kind(), EventKind::PointerMove);
  EXPECT_EQ(Event::key(Key::named_key(NamedKey::Enter)).kind(), EventKind::Key);
  // A pointer-leave event has no position, while a scroll can carry one.
  EXPECT_EQ(Event(PointerLeaveEvent{}).pointer_position(), std::nullopt);
  EXPECT_EQ(Event::scroll(0.0f, 1.0f, ScrollUnit::Pixels, {7, 8}).pointer_position(), (Point{7, 8}));
}

TEST(EventTest, PointerPositionsBecomeLogicalThroughTheScaleFactor) {
  widget::WidgetLayoutTree tree;
  const Event event = Event::pointer_move({300, 90});
  // Device coordinates are divided by the scale factor, so (300,90) at 1.5 gives (200,60). Events
  // without a pointer, such as keys, give no logical position.
  widget::EventContext context{event, Modifiers{}, 1.5, tree};
  EXPECT_EQ(context.logical_pointer(), (Point{200, 60}));
  const Event key = Event::key(Key::character("k"));
  widget::EventContext key_context{key, held(true), 2.0, tree};
  EXPECT_EQ(key_context.logical_pointer(), std::nullopt);
}

TEST(EventTest, SpaceIsNamedAndTypesASpace) {
  const Key space = Key::named_key(NamedKey::Space);
  // The named Space key carries a space as its text but is not a character key, so is_character("
  // ") fails. Character matching is case-sensitive, and so is named_key_from_value.
  EXPECT_TRUE(space.is(NamedKey::Space));
  EXPECT_EQ(space.text, " ");
  EXPECT_FALSE(space.is_character(" "));
  EXPECT_TRUE(Key::character("K").is_character("K"));
  EXPECT_FALSE(Key::character("K").is_character("k"));
  EXPECT_EQ(key_value_name(NamedKey::BrowserBack), "BrowserBack");
  EXPECT_EQ(named_key_from_value("ArrowLeft"), NamedKey::ArrowLeft);
  EXPECT_EQ(named_key_from_value("arrowleft"), std::nullopt);
  EXPECT_EQ(named_key_from_value(""), std::nullopt);
}

TEST(EventTest, KeyChordTextForms) {
  struct Row {
    const char* text;
    std::optional<KeyChord> expected;
  };
  // A chord is modifiers joined by '+', ending in exactly one key, and Control is accepted for
  // Ctrl. The last '+' can itself be the key, as in Ctrl++ or a lone +, and a single non-ASCII
  // character is a key. Rejected are: empty text, a missing key, an unknown modifier, a modifier
  // after the key, two characters that are not a key name, a tab, the word Character, and a lone
  // 0xFF byte, which is not valid UTF-8.
  const std::vector<Row> rows = {
      {"Ctrl+K", KeyChord{held(true), Key::character("K")}},
      {"Alt+ArrowLeft", KeyChord{held(false, true), Key::named_key(NamedKey::ArrowLeft)}},
      {"Control+Shift+k", KeyChord{held(true, false, true), Key::character("k")}},
      {"Space", KeyChord{{}, Key::named_key(NamedKey::Space)}},
      {"Ctrl++", KeyChord{held(true), Key::character("+")}},
      {"+", KeyChord{{}, Key::character("+")}},
      {"é", KeyChord{{}, Key::character("é")}},
      {"Meta+Enter", KeyChord{held(false, false, false, true), Key::named_key(NamedKey::Enter)}},
      {"", std::nullopt},
      {"Ctrl+", std::nullopt},
      {"Hyper+K", std::nullopt},
      {"K+Ctrl", std::nullopt},
      {"Ctrl+KK", std::nullopt},
      {"Ctrl+\t", std::nullopt},
      {"Character", std::nullopt},
      {"\xff", std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(parse_key_chord(row.text), row.expected);
  }
}

// --- accessibility ---

TEST(AccessTest, SettersBuildANodeAndAnEmptyOptionalNameLeavesItUnnamed) {
  // Each setter returns the node with one more field set, so the setters chain.
  const AccessNode node = AccessNode{}
                              .with_role(AccessRole::Button)
                              .with_name("Play")
                              .with_description("Starts playback")
                              .with_bounds({1, 2, 3, 4})
                              .with_focused(true)
                              .with_busy(true)
                              .with_status("Link copied");
  // Pins the integer value of AccessRole::Button, as the last check below pins Image's.
  EXPECT_EQ(static_cast<int>(node.role), 17);
  EXPECT_EQ(node.name, "Play");
  EXPECT_EQ(node.description, "Starts playback");
  EXPECT_EQ(node.bounds, (Rect{1, 2, 3, 4}));
  EXPECT_TRUE(node.focused);
  EXPECT_TRUE(node.busy);
  EXPECT_EQ(node.status, "Link copied");
  EXPECT_FALSE(node.checked.has_value());

  // An empty string is treated the same as no name.
  EXPECT_FALSE(AccessNode{}.with_optional_name(std::string()).name.has_value());
  EXPECT_FALSE(AccessNode{}.with_optional_name(std::nullopt).name.has_value());
  EXPECT_EQ(AccessNode{}.with_role(AccessRole::Image).with_optional_name("AB").name, "AB");
  EXPECT_EQ(static_cast<int>(AccessRole::Image), 31);
}

TEST(AccessTest, SemanticBindingsComeOnlyFromActivatableRoles) {
  struct Row {
    AccessRole role;
    std::optional<std::string> control_id;
  };
  // Only the activatable roles produce a record, holding a control id built from the role keyword,
  // an empty label and no action binding; each other role listed produces none.
  const std::vector<Row> rows = {
      {AccessRole::Button, "vesk.semantic.button"},
      {AccessRole::Switch, "vesk.semantic.switch"},
      {AccessRole::Link, "vesk.semantic.link"},
      {AccessRole::CheckBox, "vesk.semantic.check-box"},
      {AccessRole::Image, std::nullopt},
      {AccessRole::Group, std::nullopt},
      {AccessRole::TextInput, std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(role_keyword(row.role));
    const auto records = widget::semantic_action_bindings(AccessNode{}.with_role(row.role));
    ASSERT_EQ(records.size(), row.control_id.has_value() ? 1u : 0u);
    if (row.control_id.has_value()) {
      EXPECT_EQ(records[0].control_id, *row.control_id);
      EXPECT_EQ(records[0].label, "");
      EXPECT_FALSE(records[0].binding.has_value());
    }
  }
}

// --- deadlines ---

TEST(DeadlineTest, OrderAndClockRoundTrip) {
  // Deadlines compare by seconds first and then by nanoseconds.
  EXPECT_LT((Deadline{5, 999'999'999}), (Deadline{6, 0}));
  EXPECT_LT((Deadline{5, 100}), (Deadline{5, 900}));
  const auto now = std::chrono::steady_clock::now();
  const Deadline deadline = Deadline::from_time_point(now);
  // from_time_point keeps the nanosecond part below one second and converts back to the same time
  // point exactly.
  EXPECT_LT(deadline.nanoseconds, 1'000'000'000u);
  EXPECT_EQ(deadline.to_time_point(), now);
}

// --- length scaling ---

TEST(BuildContextTest, LengthScalingUsesTheUiScaleOnlyAboveOneAndWhenFinite) {
  struct Row {
    const char* name;
    double ui_scale;
    double display_scale;
    bool fixed;
    double expected;
  };
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The length is multiplied by the display scale and, unless fixed, by the zoom; a zoom below
  // one, infinite or NaN counts as one. So 760 × 2 × 1.25 = 1900, fixed at display scale 1.25
  // gives 950, and a NaN zoom at display scale 2 gives 1520.
  const std::vector<Row> rows = {
      {"normal", 1.0, 1.0, false, 760.0},
      {"zoomed", 1.5, 1.0, false, 1140.0},
      {"zoomed on a dense display", 2.0, 1.25, false, 1900.0},
      {"below one counts as one", 0.5, 1.0, false, 760.0},
      {"fixed ignores the zoom", 2.0, 1.25, true, 950.0},
      {"infinite zoom counts as one", inf, 1.0, false, 760.0},
      {"zoom not a number counts as one", nan, 2.0, false, 1520.0},
  };
  const Theme theme = Theme::dark();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const widget::BuildContext context{theme, row.ui_scale, row.display_scale};
    EXPECT_DOUBLE_EQ(context.scale_length(760.0, row.fixed), row.expected);
  }
  // zoom() returns the ui scale the context was built with.
  EXPECT_DOUBLE_EQ((widget::BuildContext{theme, 2.0, 1.0}.zoom()), 2.0);
}

}  // namespace
}  // namespace vesk_ui
