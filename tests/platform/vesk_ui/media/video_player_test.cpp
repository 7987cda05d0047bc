/*
 * Tests the video player widget on a synthesized engine whose time and readiness the fixture
 * controls. The player and the engine both read m_now, and m_held makes the engine hold back an
 * open, a seek or a restart. Each test lays the player out with place(), drives it with open,
 * sync, play and seek calls or with events sent through send(), then checks its state, what
 * RecordingCanvas and RecordingText caught during draw(), or its accessible node. The player takes
 * a new picture or notices an end only inside sync(). The last tests start a private session bus
 * and reach the player through playerctl, and are skipped when those tools are missing.
 */
#include "platform/vesk_ui/media/video_player.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "lib/base/log.h"
#include "support/test_support.h"
#include "tests/platform/vesk_ui/widget_test_fakes.h"

namespace vesk_ui::widget::video_player {

// Declared in the player's namespace and not the anonymous one, so that argument-dependent lookup
// finds them when gtest prints a mark or a change in a failure message.
void PrintTo(const SponsorMark& mark, std::ostream* out) { *out << "[" << mark.start << ", " << mark.end << "]"; }
void PrintTo(const SettingChange& change, std::ostream* out) {
  *out << "{" << change.key << ", " << change.option_index << "}";
}

namespace {

using namespace std::chrono_literals;
using dore_devad::engine::MediaEngine;
using media_controls::Request;

// The address every fixture test opens; the synthesized engine answers it with pictures of
// SYNTH_WIDTH by SYNTH_HEIGHT and a length of SYNTH_DURATION_MS, as the first test checks.
constexpr const char* CLIP = "http://demo.invalid/clip.webm";
// The synthesized engine's pictures and length.
constexpr std::uint32_t SYNTH_WIDTH = 640;
constexpr std::uint32_t SYNTH_HEIGHT = 360;
// 210'000 ms is 3:30, the length the clock text and the accessible description show; a quarter of
// it is 52'500 ms.
constexpr std::uint64_t SYNTH_DURATION_MS = 210'000;

// Absolute difference that cannot wrap: distance_ms(1'000, 1'400) and distance_ms(1'400, 1'000)
// are both 400, where a plain b - a on unsigned values would wrap for the smaller first argument.
std::uint64_t distance_ms(std::uint64_t a, std::uint64_t b) { return a > b ? a - b : b - a; }

// Records what is drawn, with the shapes, brushes and layer opacities.
class RecordingCanvas : public Canvas {
 public:
  // One recorded canvas call. Kinds that do not use a field still fill it (an empty Rect shape, a
  // BLACK brush), so every query checks the kind before reading anything else.
  struct Op {
    enum class Kind { Fill, Stroke, PushLayer, PopLayer, Image } kind;
    Shape shape;
    Brush brush;
    // Set only by PushLayer and Image ops; fills and strokes keep 1.
    float opacity = 1.0f;
    // Set only for Image ops, which record where the picture went and not the picture itself.
    Rect dest = {};
  };
  // In call order, so a test can require the first op to be the black background fill.
  std::vector<Op> ops;

  // Destinations of every draw_image call in order; an empty result means no picture was drawn, as
  // after a failed open.
  std::vector<Rect> image_dests() const {
    std::vector<Rect> dests;
    for (const Op& op : ops) {
      if (op.kind == Op::Kind::Image) dests.push_back(op.dest);
    }
    return dests;
  }
  // Rectangles filled with exactly this colour.
  std::vector<Rect> rects_filled_with(Color color) const {
    std::vector<Rect> rects;
    for (const Op& op : ops) {
      const Color* brush = std::get_if<Color>(&op.brush);
      const Rect* rect = std::get_if<Rect>(&op.shape);
      // Paths and non-solid brushes are skipped and the colour must match exactly, so the theme's
      // primary colour picks out only the played part of the seek track.
      if (op.kind == Op::Kind::Fill && brush != nullptr && rect != nullptr && *brush == color) rects.push_back(*rect);
    }
    return rects;
  }
  // One entry per pushed clip layer. The controls are drawn inside such a layer, so an empty list
  // means hidden controls and 0.5 means halfway through the fade.
  std::vector<float> layer_opacities() const {
    std::vector<float> opacities;
    for (const Op& op : ops) {
      if (op.kind == Op::Kind::PushLayer) opacities.push_back(op.opacity);
    }
    return opacities;
  }

 protected:
  // The transform is only stored and returned so Canvas can read back what it set; it is never
  // recorded as an op.
  Affine do_transform() const override { return m_transform; }
  void do_set_transform(const Affine& transform) override { m_transform = transform; }
  void do_fill(const Shape& shape, const Brush& brush, FillRule /*rule*/) override {
    ops.push_back({Op::Kind::Fill, shape, brush});
  }
  void do_stroke(const Shape& shape, const StrokeStyle& /*style*/, const Brush& brush) override {
    ops.push_back({Op::Kind::Stroke, shape, brush});
  }
  void do_push_clip_layer(const Shape& clip, float opacity) override {
    // The clip shape and the layer's opacity are kept; BLACK only fills the unused brush field.
    ops.push_back({Op::Kind::PushLayer, clip, BLACK, opacity});
  }
  void do_pop_layer() override { ops.push_back({Op::Kind::PopLayer, Rect{}, BLACK}); }
  // The image itself is not kept: tests only compare destinations and opacities.
  void do_draw_image(const Image& /*image*/, const Rect& dest, float opacity) override {
    ops.push_back({Op::Kind::Image, Rect{}, BLACK, opacity, dest});
  }

 private:
  Affine m_transform;
};

// A text renderer without fonts: it measures and records but never draws.
class RecordingText : public TextRenderer {
 public:
  std::vector<std::string> drawn;
  Size measure(std::string_view text, const TextStyle& style) override {
    // Each character is half the font size wide and a line is font_size × line_height tall; for
    // example, 11 characters at size 16 measure 88 wide.
    return {static_cast<double>(text.size()) * style.font_size / 2.0, style.font_size * style.line_height};
  }
  void draw_style(Canvas& /*canvas*/, std::string_view text, Point /*top_left*/, const TextStyle& /*style*/) override {
    // Only the strings are recorded, in the order drawn, so tests compare a frame's texts as a
    // list.
    drawn.emplace_back(text);
  }
};

// A player on the synthesized engine in a known rectangle, reading a clock the test moves by hand.
class PlayerTest : public ::testing::Test {
 protected:
  // The engine's lambdas capture this and read m_now and m_held at each call, so a later change to
  // either reaches the engine. m_now and m_held are declared before m_player, so they are set up
  // before this initializer builds the engine.
  PlayerTest()
      : m_player(VideoPlayer().with_engine(
            MediaEngine::new_synthesized([this] { return m_now; }, [this] { return m_held; }))) {
    // The player's clock is the same m_now, so player and engine agree on the time.
    m_player.set_clock([this] { return m_now; });
    // Every test starts with a 1000×500 player at the origin; a test may call place() again with
    // another rectangle.
    place({0.0, 0.0, 1000.0, 500.0});
  }

  // Rebuilds the layout from scratch: the tree is cleared so no earlier node lingers, a root of
  // the rectangle's size holds the player's node, and the result is applied at the rectangle's
  // origin.
  void place(Rect rect) {
    m_tree.clear();
    const NodeId node = m_player.build_layout(m_tree, BuildContext(m_theme));
    zuno::layout::Style root;
    root.width = zuno::layout::Length::px(static_cast<float>(rect.width()));
    root.height = zuno::layout::Length::px(static_cast<float>(rect.height()));
    const NodeId root_node = m_tree.new_node(root, {node});
    // This ASSERT returns only from place() and not from the test, so a failed layout shows up as
    // a fatal failure while the caller still runs on.
    ASSERT_TRUE(m_tree
                    .compute_layout(root_node, zuno::layout::AvailableSpace::definite(static_cast<float>(rect.width())),
                                    zuno::layout::AvailableSpace::definite(static_cast<float>(rect.height())))
                    .has_value());
    // The layout is computed relative to a root at (0, 0); the origin shifts it to the rectangle's
    // place, so (100, 50) gives bounds starting there.
    m_player.apply_layout(m_tree, node, rect.origin());
    // Kept for send(), which hands this node to handle_event, and for comparing focus requests.
    m_node = node;
  }

  // Opens the demonstration clip and takes its first picture.
  void open_clip() {
    m_player.open(CLIP);
    // open() alone shows no picture; the first picture is taken only during a sync.
    sync();
    ASSERT_TRUE(m_player.has_first_picture());
  }

  void sync() {
    // A fresh context for each sync, so nothing carries over from the last one.
    SyncContext context;
    m_player.sync(context);
  }

  RecordingCanvas draw() {
    // A new canvas each time, so its ops are exactly one frame's.
    RecordingCanvas canvas;
    RecordingText text;
    m_player.draw(DrawContext(canvas, text, m_theme));
    // The texts are kept on the fixture for later checks, and the canvas is returned for the
    // shapes.
    m_drawn_texts = text.drawn;
    return canvas;
  }

  // Sends an event (positions in logical pixels, scaled to physical ones) and answers whether it was handled.
  struct Sent {
    bool handled = false;
    // The node the player asked to focus, if any; clicks on the player ask for m_node.
    std::optional<NodeId> focus_request;
  };
  Sent send(const Event& event, Modifiers modifiers = {}, double scale = 1.0) {
    // The context carries the scale and the tree, so the player can place the event; handled and
    // focus_request are read back from it once handle_event returns.
    EventContext context(event, modifiers, scale, m_tree);
    m_player.handle_event(context, m_node);
    return {context.handled, context.focus_request};
  }
  Sent click(Point logical, double scale = 1.0) {
    // Only a press is sent, with no release. At scale 2 the logical point (500, 250) goes out as
    // (1000, 500).
    return send(
        Event::pointer_button(PointerButton::Primary, PressState::Pressed, {logical.x * scale, logical.y * scale}), {},
        scale);
  }
  Sent press_space(Modifiers modifiers = {}) { return send(Event::key(Key::named_key(NamedKey::Space)), modifiers); }

  // Worked out again from the current bounds on each call, so it follows a later place();
  // settings_button is empty while there are no setting entries.
  VideoPlayer::ControlsLayout layout() const { return m_player.controls_layout(m_player.bounds()); }

  static PlayerSetting resolution(std::size_t selected = 0) {
    // Four options with the first selected by default. The last two numbers come back unchanged as
    // code_a and code_b, and a selection past the end is clamped (99 gives 3).
    return {"resolution", "Resolution", {"1080p", "720p", "480p", "auto"}, selected, 9, 1};
  }

  Theme m_theme = Theme::dark();
  // Time moves only when a test adds to this; neither player nor engine advances it by itself.
  VideoPlayer::TimePoint m_now = VideoPlayer::TimePoint(100s);
  // Whether the engine holds an open, a seek or a restart back, as a busy machine does.
  bool m_held = false;
  WidgetLayoutTree m_tree;
  // Set by place().
  NodeId m_node{};
  VideoPlayer m_player;
  std::vector<std::string> m_drawn_texts;
};

// --- playback on the synthesized engine ----------------------------------------------------------------------

TEST_F(PlayerTest, OpenShowsTheFirstPicturePausedWithTheDuration) {
  // Before any open there is neither a picture nor a length.
  EXPECT_FALSE(m_player.has_first_picture());
  EXPECT_EQ(m_player.duration_ms(), 0u);
  m_player.open(CLIP);
  EXPECT_TRUE(m_player.needs_animation_frame()) << "frames are needed until the first picture arrives";
  // The sync takes the first picture; the player stays paused at 0.
  sync();
  EXPECT_TRUE(m_player.has_first_picture());
  EXPECT_EQ(m_player.picture().width(), SYNTH_WIDTH);
  EXPECT_EQ(m_player.picture().height(), SYNTH_HEIGHT);
  EXPECT_EQ(m_player.duration_ms(), SYNTH_DURATION_MS);
  EXPECT_FALSE(m_player.is_playing());
  EXPECT_EQ(m_player.position_ms(), 0u);
  EXPECT_FALSE(m_player.needs_animation_frame()) << "a paused player with its picture asks for no frames";
}

// Play and pause leave the state alone when it already holds, and toggle flips it; the steps run
// in order, so each one starts from the last one's state.
TEST_F(PlayerTest, PlayPauseAndToggleFollowTheEngine) {
  open_clip();
  struct Step {
    const char* what;
    void (VideoPlayer::*call)();
    bool playing;
  };
  const Step steps[] = {
      {"play", &VideoPlayer::play, true},           {"play again", &VideoPlayer::play, true},
      {"pause", &VideoPlayer::pause, false},        {"toggle", &VideoPlayer::toggle_play, true},
      {"toggle", &VideoPlayer::toggle_play, false}, {"pause again", &VideoPlayer::pause, false},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    (m_player.*step.call)();
    EXPECT_EQ(m_player.is_playing(), step.playing);
    // The engine's state is checked too, so player and engine cannot drift apart.
    EXPECT_EQ(m_player.engine().is_playing(), step.playing);
  }
}

TEST_F(PlayerTest, PositionAdvancesWhilePlayingAndStopsWhenPaused) {
  open_clip();
  m_player.play();
  EXPECT_TRUE(m_player.needs_animation_frame());
  // No sync in between: position_ms() follows the clock directly, so 60 ms of clock is 60 ms of
  // position.
  m_now += 60ms;
  EXPECT_EQ(m_player.position_ms(), 60u);
  m_player.pause();
  m_now += 30ms;
  EXPECT_EQ(m_player.position_ms(), 60u);
  // The engine froze at the same time as the player.
  EXPECT_EQ(m_player.engine().position_ms(), 60u);
}

TEST_F(PlayerTest, SeekMovesThePositionWithinTheDuration) {
  open_clip();
  struct Row {
    std::uint64_t target;
    std::uint64_t expected;
  };
  // The target is clamped to the length, and the largest uint64 target checks that clamping does
  // not overflow: both over-long targets give 210'000.
  const Row rows[] = {{45'000, 45'000},
                      {0, 0},
                      {SYNTH_DURATION_MS + 5'000, SYNTH_DURATION_MS},
                      {std::numeric_limits<std::uint64_t>::max(), SYNTH_DURATION_MS}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.target);
    m_player.seek_to_ms(row.target);
    EXPECT_EQ(m_player.position_ms(), row.expected);
  }
}

// A stream stopped at its end (a skip past the stream's end) ends as one that played to its end: paused, the
// whole length shown, and Play starts again from the beginning.
TEST_F(PlayerTest, StoppedAtTheEndEndsAsPlayingToTheEndDoes) {
  struct Row {
    const char* what;
    void (*reach_end)(VideoPlayer&);
  };
  const Row rows[] = {
      {"played to its end", [](VideoPlayer& player) { player.seek_to_ms(SYNTH_DURATION_MS); }},
      {"stopped at its end", [](VideoPlayer& player) { player.stop_at_end(); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // A fresh open in each row, so the row before cannot leave its end behind.
    open_clip();
    m_player.play();
    // From the middle of the clip while playing, so the end is reached from a playing stream.
    m_player.seek_to_ms(100'000);
    row.reach_end(m_player);
    // The player reads the end only during a sync.
    sync();
    EXPECT_FALSE(m_player.is_playing());
    EXPECT_TRUE(m_player.has_ended());
    EXPECT_EQ(m_player.position_ms(), SYNTH_DURATION_MS);
    m_player.reveal_controls();
    draw();
    // At the end the position equals the length, so both halves read 3:30.
    EXPECT_EQ(m_drawn_texts, std::vector<std::string>{"3:30 / 3:30"});
    ASSERT_TRUE(m_player.accessibility().has_value());
    EXPECT_EQ(m_player.accessibility()->description, "Paused 3:30 of 3:30");

    // Play after the end starts again at 0. The clock has not moved, so the position must stay
    // below 1'000.
    m_player.play();
    EXPECT_TRUE(m_player.is_playing());
    EXPECT_FALSE(m_player.has_ended());
    EXPECT_LT(m_player.position_ms(), 1'000u) << "from the beginning";
  }
}

TEST_F(PlayerTest, ANewPictureIsConvertedOnceAndOnlyWhenTheEngineHasOne) {
  open_clip();
  const Image first = m_player.picture();
  const std::shared_ptr<const dore_devad::engine::Picture> source = m_player.engine().latest_picture();
  ASSERT_NE(source, nullptr);
  // The engine's bytes arrive unchanged as the image's words.
  for (const std::uint32_t index : {0u, 1234u, SYNTH_WIDTH * SYNTH_HEIGHT - 1}) {
    // The first, a middle and the last pixel; the last word starts at byte (640 × 360 − 1) × 4 =
    // 921'596. memcpy reads the four bytes as a native word without an unaligned load, so the
    // image must keep the engine's byte order as is.
    std::uint32_t word = 0;
    std::memcpy(&word, source->bytes.data() + std::size_t{index} * 4, 4);
    EXPECT_EQ(first.pixels()[index], word) << "pixel " << index;
  }

  // Equal addresses prove that the image points into the engine's buffer.
  EXPECT_EQ(static_cast<const void*>(first.pixels().data()), static_cast<const void*>(source->bytes.data()))
      << "the image shows the engine's picture where it lies, without a copy";

  // Two syncs with nothing new from the engine: the same image must stay.
  sync();
  sync();
  EXPECT_TRUE(m_player.picture().shares_pixels_with(first)) << "no new picture: the same image is kept";

  // A seek while paused still brings the picture at its target.
  m_player.seek_to_ms(60'000);
  EXPECT_TRUE(m_player.needs_animation_frame()) << "frames are needed until the picture at the target arrives";
  sync();
  EXPECT_FALSE(m_player.picture().shares_pixels_with(first));
  EXPECT_FALSE(m_player.needs_animation_frame()) << "the picture arrived: no more frames while paused";
}

// The picture shown belongs to the time shown, and the picture of an open, a seek or a restart comes without any
// input: the window runs a frame only while the player asks for one, and the engine, held back here as on a busy
// machine, finishes the change between frames. A picture of what played before the change is not taken.
TEST_F(PlayerTest, ThePictureShownBelongsToTheTimeShownAndComesWithoutInput) {
  // The states a change starts from; a row that is not Opened first takes a picture with
  // open_clip().
  enum class Start { Opened, Paused, PlayingAt9s, Ended, ReopenedAtTheEnd };
  struct Row {
    const char* name;
    Start start;
    void (*change)(VideoPlayer&);
    std::uint64_t target_ms;
  };
  const Row rows[] = {
      {"reopened paused at 0:01", Start::Opened, [](VideoPlayer& p) { p.seek_to_ms(1'000); }, 1'000},
      {"a seek while paused", Start::Paused, [](VideoPlayer& p) { p.seek_to_ms(60'000); }, 60'000},
      {"End while playing", Start::PlayingAt9s, [](VideoPlayer& p) { p.seek_to_ms(SYNTH_DURATION_MS); },
       SYNTH_DURATION_MS},
      {"Play after the end", Start::Ended, [](VideoPlayer& p) { p.play(); }, 0},
      {"Play in a stream reopened at its end", Start::ReopenedAtTheEnd, [](VideoPlayer& p) { p.play(); }, 0},
  };
  // The frames the window runs by itself: while the player asks for them, at most `limit`.
  const auto frames_asked_for = [this](int limit) {
    // Stops as soon as the player asks for no more frames, so a settled player is never synced
    // needlessly; each frame moves the clock 40 ms and syncs.
    for (int frame = 0; frame < limit && m_player.needs_animation_frame(); ++frame) {
      m_now += 40ms;
      sync();
    }
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Closed first, so every row starts without the last row's stream.
    m_player.close();
    if (row.start == Start::Opened) {
      // Opened without a sync: there is no first picture yet, so the change is a seek made before
      // any picture arrived.
      m_player.open(CLIP);
    } else {
      open_clip();
      if (row.start == Start::PlayingAt9s) {
        m_player.play();
        m_now += 9s;
        sync();
        // After 9 s of playing, the picture shown is the one at 9 s.
        ASSERT_EQ(m_player.picture_pts_ms(), 9'000u);
      }
      if (row.start == Start::ReopenedAtTheEnd) {
        // Where a stream left at its end is opened again: paused, at its end, without having played there.
        m_player.seek_to_ms(SYNTH_DURATION_MS);
        // At most ten frames for the seek's picture to arrive while paused.
        frames_asked_for(10);
        ASSERT_EQ(m_player.position_ms(), SYNTH_DURATION_MS);
      }
      if (row.start == Start::Ended) {
        m_player.play();
        // Played, then sent to the end, then synced so the player reads the end.
        m_player.seek_to_ms(SYNTH_DURATION_MS);
        sync();
        ASSERT_TRUE(m_player.has_ended());
      }
    }
    // The state before the change, which must hold while the engine is held back.
    const bool had_picture = m_player.has_first_picture();
    const std::uint64_t picture_before = m_player.picture_pts_ms();
    // From here until m_held is cleared, the engine finishes no open, seek or restart.
    m_held = true;
    row.change(m_player);
    // Three frames while held: the time shown moves to the target at once, but no picture may be
    // taken.
    frames_asked_for(3);
    EXPECT_EQ(m_player.position_ms(), row.target_ms) << "the time shown is the target";
    EXPECT_EQ(m_player.has_first_picture(), had_picture) << "no picture of before the change";
    EXPECT_EQ(m_player.picture_pts_ms(), picture_before);
    // However long the change takes.
    m_now += VideoPlayer::SEEK_SETTLE;
    EXPECT_TRUE(m_player.needs_animation_frame()) << "frames go on until the change's picture comes";

    // Released: the frames the player still asks for must bring the change's picture by
    // themselves.
    m_held = false;
    frames_asked_for(10);
    ASSERT_TRUE(m_player.has_first_picture());
    EXPECT_EQ(m_player.picture_pts_ms(), m_player.position_ms()) << "the picture of the time shown";
    // Ten frames of 40 ms move a playing stream on by up to 400 ms, hence the tolerance; a paused
    // target stays exact.
    EXPECT_LE(distance_ms(m_player.position_ms(), row.target_ms), 400u);
  }
}

TEST_F(PlayerTest, ARefusedAddressIsAnErrorNotAPicture) {
  open_clip();
  // An address the engine refuses; its failure appears only at the next sync.
  m_player.open("file:///etc/passwd");
  // The capture starts after open(), so the single warning expected comes from the sync below.
  zuno::log::Capture capture;
  sync();
  EXPECT_FALSE(m_player.has_first_picture());
  // The viewer reads what happened; the engine's own sentence is for the log.
  EXPECT_EQ(m_player.error(), PLAYBACK_FAILED_TEXT);
  const std::vector<zuno::log::Event> warnings =
      capture.find("vesk_ui::video_player", "the stream could not be played");
  ASSERT_EQ(warnings.size(), 1u);
  ASSERT_EQ(warnings[0].fields.size(), 1u);
  // The logged field holds the engine's own sentence, which must be neither the viewer's text nor
  // empty.
  EXPECT_NE(warnings[0].fields[0].value, PLAYBACK_FAILED_TEXT);
  EXPECT_FALSE(warnings[0].fields[0].value.empty());
  EXPECT_FALSE(m_player.needs_animation_frame()) << "a failed stream asks for no frames";
  const std::optional<AccessNode> node = m_player.accessibility();
  ASSERT_TRUE(node.has_value());
  EXPECT_EQ(node->status, m_player.error());
  // A failed stream is not shown as loading.
  EXPECT_FALSE(node->busy);

  const RecordingCanvas canvas = draw();
  // No picture, only the error text, as the next check shows.
  EXPECT_TRUE(canvas.image_dests().empty());
  EXPECT_EQ(m_drawn_texts, std::vector<std::string>{m_player.error()});

  // Opening a good address again clears the error.
  open_clip();
  // The good open removed the error from the failed one.
  EXPECT_TRUE(m_player.error().empty());
}

TEST_F(PlayerTest, ANewEngineStartsWithNothingOpenAndKeepsTheMenuAndMarks) {
  open_clip();
  m_player.set_setting(resolution());
  m_player.set_sponsor_marks({{10.0, 20.0, WHITE}});
  m_player.set_display_mode(1);
  // A synthesized engine without the fixture's clock lambdas.
  m_player.set_engine(MediaEngine::new_synthesized());
  EXPECT_FALSE(m_player.has_first_picture());
  EXPECT_EQ(m_player.duration_ms(), 0u);
  // The setting entry, the mark and the display mode outlive the engine change.
  EXPECT_EQ(m_player.settings().size(), 1u);
  EXPECT_EQ(m_player.sponsor_marks().size(), 1u);
  EXPECT_EQ(m_player.display_mode(), 1);
  // The new engine's serials start again at 1: its first picture must still be taken.
  open_clip();
}

// --- drawing -------------------------------------------------------------------------------------------------

TEST(VideoPlayerLetterbox, KeepsProportionsCentredInTheRectangle) {
  // Each row's expected rectangle follows from one scale, the smaller of the two ratios, centred
  // in the rectangle.
  struct Row {
    const char* what;
    std::uint32_t width, height;
    Rect rect;
    Rect expected;
  };
  // 640×360 into 800×600: scale min(1.25, 1.667) = 1.25 gives 800×450 and bars of 75. 360×640:
  // scale 0.9375 gives a width of 337.5, so x runs from 231.25 to 568.75. 100×100 into 300×200 at
  // (10, 20): scale 2 gives 200 wide, starting at 10 + 50 = 60. A zero dimension gives the empty
  // Rect.
  const Row rows[] = {
      {"wide picture, bars above and below", 640, 360, {0, 0, 800, 600}, {0, 75, 800, 525}},
      {"tall picture, bars left and right", 360, 640, {0, 0, 800, 600}, {231.25, 0, 568.75, 600}},
      {"same proportions fill exactly", 1280, 720, {0, 0, 640, 360}, {0, 0, 640, 360}},
      {"offset rectangle", 100, 100, {10, 20, 310, 220}, {60, 20, 260, 220}},
      {"picture smaller than the rectangle is scaled up", 16, 9, {0, 0, 1600, 900}, {0, 0, 1600, 900}},
      {"empty picture", 0, 360, {0, 0, 800, 600}, {}},
      {"empty rectangle", 640, 360, {5, 5, 5, 100}, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(VideoPlayer::letterbox(row.width, row.height, row.rect), row.expected);
  }
}

TEST_F(PlayerTest, DrawsBlackBehindTheLetterboxedPicture) {
  // 800×600 at (100, 50): the 640×360 picture scales by 1.25 to 800×450, placed from y = 50 + 75 =
  // 125 to 575.
  place({100.0, 50.0, 900.0, 650.0});
  open_clip();
  const RecordingCanvas canvas = draw();
  ASSERT_FALSE(canvas.ops.empty());
  // The black fill comes first, so the picture drawn after it covers everything but the bars.
  EXPECT_EQ(canvas.ops.front().kind, RecordingCanvas::Op::Kind::Fill);
  EXPECT_EQ(std::get<Rect>(canvas.ops.front().shape), (Rect{100, 50, 900, 650}));
  EXPECT_EQ(std::get<Color>(canvas.ops.front().brush), BLACK);
  EXPECT_EQ(canvas.image_dests(), (std::vector<Rect>{Rect{100, 125, 900, 575}}));
  EXPECT_TRUE(canvas.layer_opacities().empty()) << "hidden controls draw nothing";
}

TEST_F(PlayerTest, ControlsShowTimesAndThePlayedPart) {
  open_clip();
  // The seek is followed by a sync, so the picture matches the time.
  m_player.seek_to_ms(52'500);  // a quarter of 3:30
  sync();
  m_player.reveal_controls();
  const RecordingCanvas canvas = draw();
  // Fully revealed controls are drawn in a single layer at full opacity.
  EXPECT_EQ(canvas.layer_opacities(), std::vector<float>{1.0f});
  // 52.5 s shows as 0:52: the seconds are cut off, not rounded.
  EXPECT_EQ(m_drawn_texts, std::vector<std::string>{"0:52 / 3:30"});
  const Rect track = layout().seek_track;
  const std::vector<Rect> played = canvas.rects_filled_with(m_theme.primary);
  ASSERT_EQ(played.size(), 1u);
  EXPECT_DOUBLE_EQ(played[0].x0, track.x0);
  // The played part ends a quarter of the way along, within floating-point error.
  EXPECT_NEAR(played[0].x1, track.x0 + track.width() / 4.0, 1e-9);
}

TEST(VideoPlayerClock, FormatsMinutesAndHours) {
  struct Row {
    std::uint64_t ms;
    const char* expected;
  };
  // 999 gives 0:00, so seconds are cut off. Hours show from 3'600'000, and minutes get a leading
  // zero only after hours: 1:00:00, 10:01:01.
  const Row rows[] = {{0, "0:00"},          {999, "0:00"},          {59'999, "0:59"},        {61'000, "1:01"},
                      {3'599'000, "59:59"}, {3'600'000, "1:00:00"}, {36'061'000, "10:01:01"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.ms);
    EXPECT_EQ(format_clock(row.ms), row.expected);
  }
}

// --- sponsor marks -------------------------------------------------------------------------------------------

TEST(VideoPlayerSponsorMarks, InvalidOnesAreDroppedAndNegativeBoundsRaised) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Row {
    const char* what;
    SponsorMark in;
    std::optional<SponsorMark> out;
  };
  const Color red = Color::rgb(1, 0, 0);
  // A negative bound is raised to 0, so a mark wholly before 0 becomes an empty mark at 0. A NaN
  // bound or an end before the start drops the mark. An end past any length, infinity included, is
  // kept.
  const Row rows[] = {
      {"inside", {10.0, 20.0, red}, SponsorMark{10.0, 20.0, red}},
      {"starts before 0", {-5.0, 30.0, red}, SponsorMark{0.0, 30.0, red}},
      {"wholly before 0", {-5.0, -1.0, red}, SponsorMark{0.0, 0.0, red}},
      {"past any length is kept: the player cuts it at the stream's end",
       {90.0, 140.0, red},
       SponsorMark{90.0, 140.0, red}},
      {"infinite end", {50.0, inf, red}, SponsorMark{50.0, inf, red}},
      {"empty", {40.0, 40.0, red}, SponsorMark{40.0, 40.0, red}},
      {"NaN start", {nan, 50.0, red}, std::nullopt},
      {"NaN end", {20.0, nan, red}, std::nullopt},
      {"end before start", {60.0, 50.0, red}, std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // Each mark goes through alone, so a row's result depends on that row only.
    const std::vector<SponsorMark> kept = sanitize_sponsor_marks({row.in});
    if (row.out.has_value()) {
      EXPECT_EQ(kept, std::vector<SponsorMark>{*row.out});
    } else {
      EXPECT_TRUE(kept.empty());
    }
  }
}

// Marks are placed on the scale of the played part, the stream's length (3:30 here), whatever length the
// catalogue gives; a mark past the stream's end stops at the end of the track.
TEST_F(PlayerTest, MarksReplaceEachOtherAndAreDrawnOverTheTrackByTheStreamsLength) {
  const Color yellow = Color::rgb(1, 1, 0);
  const Color green = Color::rgb(0, 1, 0);
  // The first mark runs backwards (105 to 52.5) and is dropped; the other two keep their order.
  m_player.set_sponsor_marks({{105.0, 52.5, green}, {52.5, 105.0, yellow}, {157.5, 211.0, green}});
  EXPECT_EQ(m_player.sponsor_marks().size(), 2u) << "the reversed mark is dropped, order kept";
  // The redraw flag is cleared, so the next check sees only what the second set_sponsor_marks did.
  m_player.mark_drawn();
  m_player.set_sponsor_marks({{52.5, 105.0, yellow}, {157.5, 211.0, green}});
  EXPECT_FALSE(m_player.needs_redraw()) << "the same marks after sanitising change nothing";

  m_player.reveal_controls();
  EXPECT_TRUE(draw().rects_filled_with(yellow).empty()) << "no length, no scale: nothing is placed";

  open_clip();
  m_player.seek_to_ms(52'500);
  sync();
  m_player.reveal_controls();
  const RecordingCanvas canvas = draw();
  const Rect track = layout().seek_track;
  // Marks are in seconds over 210 s: 52.5 is 0.25 of the track, 105 is 0.5 and 157.5 is 0.75. 211
  // is past the end, so the green mark stops at track.x1.
  const double w = track.width();
  EXPECT_EQ(canvas.rects_filled_with(yellow),
            (std::vector<Rect>{Rect{track.x0 + 0.25 * w, track.y0, track.x0 + 0.5 * w, track.y1}}));
  EXPECT_EQ(canvas.rects_filled_with(green),
            (std::vector<Rect>{Rect{track.x0 + 0.75 * w, track.y0, track.x1, track.y1}}));
  // The knob at 0:52.5 stands where the yellow mark begins.
  const std::vector<Rect> played = canvas.rects_filled_with(m_theme.primary);
  ASSERT_EQ(played.size(), 1u);
  // The played part and the yellow mark meet at 0.25.
  EXPECT_NEAR(played[0].x1, track.x0 + 0.25 * w, 1e-9);

  m_player.set_sponsor_marks({});
  // An empty list clears the marks.
  EXPECT_TRUE(m_player.sponsor_marks().empty());
}

// --- controls: reveal and fade -------------------------------------------------------------------------------

TEST_F(PlayerTest, ControlsFadeAfterTheirTimeWithoutATimer) {
  // Controls start hidden, and there is nothing to wake for.
  EXPECT_EQ(m_player.controls_opacity(), 0.0f);
  EXPECT_FALSE(m_player.next_wake_deadline().has_value());
  m_player.mark_drawn();
  EXPECT_FALSE(m_player.needs_redraw());

  // The reveal time that every row's offset counts from.
  const VideoPlayer::TimePoint revealed = m_now;
  m_player.reveal_controls();
  EXPECT_TRUE(m_player.needs_redraw());
  m_player.mark_drawn();

  struct Row {
    std::chrono::milliseconds after;
    float opacity;
    bool animating;
    std::optional<VideoPlayer::TimePoint> deadline;
  };
  // The rows put CONTROLS_SHOWN_FOR at 3000 ms and CONTROLS_FADE at 300 ms. While shown, a wake
  // deadline at the fade's start lets the window sleep; during the fade it asks for frames
  // instead, so at 3150 ms, halfway, the opacity is 0.5, and at 3299 ms it is 1/300.
  const VideoPlayer::TimePoint fade_start = revealed + VideoPlayer::CONTROLS_SHOWN_FOR;
  const Row rows[] = {
      {0ms, 1.0f, false, fade_start},
      {2999ms, 1.0f, false, fade_start},
      {3000ms, 1.0f, true, std::nullopt},
      {3150ms, 0.5f, true, std::nullopt},
      {3299ms, 1.0f / 300.0f, true, std::nullopt},
      {3300ms, 0.0f, true, std::nullopt},  // one last frame draws the controls away
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.after.count());
    // An absolute time per row, not an increment.
    m_now = revealed + row.after;
    EXPECT_NEAR(m_player.controls_opacity(), row.opacity, 1e-4);
    EXPECT_EQ(m_player.needs_animation_frame(), row.animating);
    if (row.deadline.has_value()) {
      EXPECT_EQ(m_player.next_wake_deadline(), Deadline::from_time_point(*row.deadline));
    } else {
      EXPECT_FALSE(m_player.next_wake_deadline().has_value());
    }
  }
  // Once faded, one redraw is due; after it nothing more, however much time passes.
  EXPECT_TRUE(m_player.needs_redraw());
  m_player.mark_drawn();
  EXPECT_FALSE(m_player.needs_redraw());
  EXPECT_FALSE(m_player.needs_animation_frame());
  m_now += 10s;
  EXPECT_FALSE(m_player.needs_redraw());
}

// A fade after a pause would wake the window a few seconds later for nothing: paused, the controls stay.
TEST_F(PlayerTest, ControlsStayWhilePausedAndFadeOnceItPlays) {
  open_clip();
  // Played and paused, so the pause is the player's own.
  m_player.play();
  m_player.pause();
  m_player.reveal_controls();
  m_now += 1h;
  // A sync an hour later must not start a fade while paused.
  sync();
  EXPECT_EQ(m_player.controls_opacity(), 1.0f);
  m_player.mark_drawn();
  m_now += 1h;
  EXPECT_EQ(m_player.controls_opacity(), 1.0f);
  EXPECT_FALSE(m_player.needs_animation_frame());
  EXPECT_FALSE(m_player.next_wake_deadline().has_value());
  EXPECT_FALSE(m_player.needs_redraw());

  // Playing again, a reveal sets the fade deadline once more.
  m_player.play();
  m_player.reveal_controls();
  EXPECT_EQ(m_player.next_wake_deadline(), Deadline::from_time_point(m_now + VideoPlayer::CONTROLS_SHOWN_FOR));
  m_now += VideoPlayer::CONTROLS_SHOWN_FOR + VideoPlayer::CONTROLS_FADE;
  EXPECT_EQ(m_player.controls_opacity(), 0.0f);
}

TEST_F(PlayerTest, ControlsMidFadeAreDrawnInALayerOfThatOpacity) {
  m_player.reveal_controls();
  // Halfway through the 300 ms fade, so the layer's opacity is 0.5.
  m_now += VideoPlayer::CONTROLS_SHOWN_FOR + VideoPlayer::CONTROLS_FADE / 2;
  EXPECT_EQ(draw().layer_opacities(), std::vector<float>{0.5f});
}

TEST_F(PlayerTest, PointerMovementOverThePlayerRevealsTheControls) {
  struct Row {
    const char* what;
    Point logical;
    double scale;
    bool reveals;
  };
  // The right edge x = 1000 counts as outside the 1000-wide player. At scale 2, (500, 250) is sent
  // as (1000, 500) and must map back inside.
  const Row rows[] = {
      {"inside", {500, 250}, 1.0, true},
      {"inside, physical pixels at scale 2", {500, 250}, 2.0, true},
      {"right edge is outside", {1000, 250}, 1.0, false},
      {"below", {500, 600}, 1.0, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // An hour per row, so each row starts from hidden controls.
    m_now += 1h;  // whatever was revealed before has faded
    ASSERT_EQ(m_player.controls_opacity(), 0.0f);
    const Sent sent = send(Event::pointer_move({row.logical.x * row.scale, row.logical.y * row.scale}), {}, row.scale);
    EXPECT_FALSE(sent.handled) << "movement is left for others too";
    EXPECT_EQ(m_player.controls_opacity(), row.reveals ? 1.0f : 0.0f);
  }
}

TEST_F(PlayerTest, AnOpenMenuKeepsTheControlsShown) {
  m_player.set_setting(resolution());
  m_player.reveal_controls();
  // The controls are revealed first, so the click lands on the gear rather than only revealing
  // them.
  ASSERT_TRUE(click(layout().settings_button->center()).handled);
  ASSERT_TRUE(m_player.settings_menu_open());
  // An hour with the menu open: the controls stay, and no deadline is set.
  m_now += 1h;
  EXPECT_EQ(m_player.controls_opacity(), 1.0f);
  EXPECT_FALSE(m_player.next_wake_deadline().has_value());
  // Closing it starts the time again.
  click({20, 20});
  // The click outside the menu closed it.
  EXPECT_FALSE(m_player.settings_menu_open());
  // The shown time counts from the close.
  EXPECT_EQ(m_player.next_wake_deadline(), Deadline::from_time_point(m_now + VideoPlayer::CONTROLS_SHOWN_FOR));
}

// The pointer resting on the controls keeps them, however long; leaving them (for the picture, outside the
// player, or out of the window) starts their time again.
TEST_F(PlayerTest, ControlsStayWhileThePointerRestsOnThem) {
  m_player.set_setting(resolution());
  struct Row {
    const char* what;
    Point at;
    bool held;
  };
  // "Between the buttons" lies in the control bar and counts as the controls; "on the picture"
  // reveals the controls, but they fade in the hour after.
  const Row rows[] = {
      {"on the settings button", layout().settings_button->center(), true},
      {"on the play button", layout().play_button.center(), true},
      {"on the seek bar", layout().seek_track.center(), true},
      {"between the buttons", {500, 480}, true},
      {"on the picture", {500, 250}, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // A leave first, then an hour, so any earlier rest or reveal is over.
    send(Event(PointerLeaveEvent{}));
    m_now += 1h;
    send(Event::pointer_move(row.at));
    m_now += 1h;
    m_player.mark_drawn();
    EXPECT_EQ(m_player.controls_opacity(), row.held ? 1.0f : 0.0f);
    // Neither state needs a wake: held controls wait for the pointer, and faded ones have nothing
    // left to do.
    EXPECT_FALSE(m_player.next_wake_deadline().has_value());
    EXPECT_FALSE(m_player.needs_animation_frame());
  }

  struct Leave {
    const char* what;
    Event event;
  };
  const Leave leaves[] = {
      {"to the picture", Event::pointer_move({500, 250})},
      {"out of the player", Event::pointer_move({500, 700})},
      {"out of the window", Event(PointerLeaveEvent{})},
  };
  // For each way out: rest on the play button for an hour, then leave; the controls stay fully
  // shown and their time starts at the moment of leaving.
  for (const Leave& leave : leaves) {
    SCOPED_TRACE(leave.what);
    send(Event::pointer_move(layout().play_button.center()));
    m_now += 1h;
    send(leave.event);
    EXPECT_EQ(m_player.controls_opacity(), 1.0f);
    EXPECT_EQ(m_player.next_wake_deadline(), Deadline::from_time_point(m_now + VideoPlayer::CONTROLS_SHOWN_FOR));
    m_now += 1h;
    EXPECT_EQ(m_player.controls_opacity(), 0.0f);
  }
}

TEST_F(PlayerTest, AClickOnTheSettingsButtonAfterRestingOnItOpensTheMenu) {
  open_clip();
  m_player.set_setting(resolution());
  const Point gear = layout().settings_button->center();
  send(Event::pointer_move(gear));
  // Resting longer than shown time plus fade: the rest keeps the controls, so the click goes to
  // the gear.
  m_now += VideoPlayer::CONTROLS_SHOWN_FOR + VideoPlayer::CONTROLS_FADE + 1s;
  EXPECT_TRUE(click(gear).handled);
  EXPECT_TRUE(m_player.settings_menu_open());
  EXPECT_FALSE(m_player.is_playing()) << "the click was the gear's, not the picture's";
}

// --- keyboard and clicks -------------------------------------------------------------------------------------

TEST_F(PlayerTest, SpaceTogglesPlaybackOnlyWithTheFocus) {
  open_clip();
  struct Row {
    const char* what;
    bool focused;
    Event event;
    Modifiers modifiers;
    bool handled;
    bool playing_after;
  };
  const Event space = Event::key(Key::named_key(NamedKey::Space));
  KeyEvent repeated{Key::named_key(NamedKey::Space), PressState::Pressed, true};
  // The rows share the player: "focus" starts playback and "focus again" pauses it, and every
  // later row must leave it paused.
  const Row rows[] = {
      {"no focus", false, space, {}, false, false},
      {"focus", true, space, {}, true, true},
      {"focus again", true, space, {}, true, false},
      {"release", true, Event::key(Key::named_key(NamedKey::Space), PressState::Released), {}, false, false},
      {"held down: repeats are taken but do not toggle", true, Event(repeated), {}, true, false},
      {"with Ctrl", true, space, {.ctrl = true}, false, false},
      {"a typed space character is not the Space key", true, Event::key(Key::character(" ")), {}, false, false},
      {"Enter", true, Event::key(Key::named_key(NamedKey::Enter)), {}, false, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // The focus is set for each row and not carried from the previous one.
    m_player.set_focus(row.focused);
    EXPECT_EQ(send(row.event, row.modifiers).handled, row.handled);
    EXPECT_EQ(m_player.is_playing(), row.playing_after);
  }
}

TEST_F(PlayerTest, AClickOnTheSeekBarSeeksToThatFraction) {
  open_clip();
  const Rect track = layout().seek_track;
  struct Row {
    const char* what;
    Point at;
    double scale;
    std::uint64_t expected;
  };
  // A quarter of 210'000 is 52'500. The hit area reaches above the track's line, and at scale 2
  // the click is sent doubled.
  const Row rows[] = {
      {"a quarter", {track.x0 + track.width() / 4, track.center().y}, 1.0, SYNTH_DURATION_MS / 4},
      {"a quarter at scale 2", {track.x0 + track.width() / 4, track.center().y}, 2.0, SYNTH_DURATION_MS / 4},
      {"the start", {track.x0, track.center().y}, 1.0, 0},
      {"just above the line still counts", {track.x0 + track.width() / 2, track.y0 - 6}, 1.0, SYNTH_DURATION_MS / 2},
      {"three quarters", {track.x0 + track.width() * 0.75, track.center().y}, 1.0, SYNTH_DURATION_MS * 3 / 4},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // Each row starts at 123'000 with controls shown, so a click seeks rather than only revealing,
    // and no row's position comes from the one before.
    m_player.seek_to_ms(123'000);
    m_player.reveal_controls();
    const Sent sent = click(row.at, row.scale);
    EXPECT_TRUE(sent.handled);
    EXPECT_EQ(sent.focus_request, m_node);
    // 1 ms of tolerance for the fraction's rounding.
    EXPECT_NEAR(static_cast<double>(m_player.position_ms()), static_cast<double>(row.expected), 1.0);
  }
}

TEST_F(PlayerTest, AClickOnHiddenControlsOnlyRevealsThemAndTakesTheFocus) {
  open_clip();
  m_player.seek_to_ms(123'000);
  const Rect track = layout().seek_track;
  // A quarter along the hidden track; the click only reveals.
  const Sent sent = click({track.x0 + track.width() / 4, track.center().y});
  EXPECT_TRUE(sent.handled);
  EXPECT_EQ(sent.focus_request, m_node);
  // No seek to the clicked point (a quarter of the track): like any click on the picture it plays, so the
  // position may have moved on by the few milliseconds the test took since.
  EXPECT_GE(m_player.position_ms(), 123'000u);
  EXPECT_LT(m_player.position_ms(), 124'000u);
  EXPECT_EQ(m_player.controls_opacity(), 1.0f);
}

TEST_F(PlayerTest, ThePlayButtonToggles) {
  open_clip();
  m_player.reveal_controls();
  const Point button = layout().play_button.center();
  // The controls are shown, so the click toggles playback instead of only revealing.
  click(button);
  EXPECT_TRUE(m_player.is_playing());
  click(button);
  EXPECT_FALSE(m_player.is_playing());
  // A click outside the player is someone else's.
  EXPECT_FALSE(click({1200, 250}).handled);
  // Playback stayed paused after the outside click.
  EXPECT_FALSE(m_player.is_playing());
}

// Muting shows: the sound button draws a cross instead of its waves and the accessible state says so; the
// button itself mutes and brings the sound back.
TEST_F(PlayerTest, TheSoundButtonShowsWhetherTheSoundIsMuted) {
  open_clip();
  m_player.set_now_playing("Big Buck Bunny", "Blender Foundation", "https://i.example.org/bbb.jpg");
  const Rect button = layout().sound_button;
  // Draws a fresh frame and keeps only the stroked paths, which are compared by equality with
  // sound_glyph(button, muted).
  const auto strokes = [&] {
    std::vector<Path> paths;
    for (const RecordingCanvas::Op& op : draw().ops) {
      const Path* path = std::get_if<Path>(&op.shape);
      if (op.kind == RecordingCanvas::Op::Kind::Stroke && path != nullptr) paths.push_back(*path);
    }
    return paths;
  };
  const auto drawn = [](const std::vector<Path>& paths, const Path& glyph) {
    return std::find(paths.begin(), paths.end(), glyph) != paths.end();
  };
  struct Row {
    const char* what;
    std::function<void()> act;
    bool muted;
  };
  // The rows run in order on one player, so each click flips the state the row before left.
  const Row rows[] = {
      {"sound on", [] {}, false},
      {"muted", [&] { m_player.set_muted(true); }, true},
      {"a click on the button brings the sound back", [&] { EXPECT_TRUE(click(button.center()).handled); }, false},
      {"a second click mutes", [&] { EXPECT_TRUE(click(button.center()).handled); }, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // Revealed before each act, so the click lands on the sound button.
    m_player.reveal_controls();
    row.act();
    EXPECT_EQ(m_player.is_muted(), row.muted);
    EXPECT_FALSE(m_player.is_playing()) << "the button is not the picture";
    const std::vector<Path> paths = strokes();
    EXPECT_EQ(drawn(paths, sound_glyph(button, true)), row.muted);
    EXPECT_EQ(drawn(paths, sound_glyph(button, false)), !row.muted);
    ASSERT_TRUE(m_player.accessibility().has_value());
    // Muting adds ", muted" to the description; the time part stays at 0:00 of 3:30.
    EXPECT_EQ(m_player.accessibility()->description, row.muted ? "Paused 0:00 of 3:30, muted" : "Paused 0:00 of 3:30");
  }
}

// --- settings menu -------------------------------------------------------------------------------------------

TEST_F(PlayerTest, ChoosingAnOptionQueuesTheKeyAndIndexForTheApplication) {
  m_player.set_setting(resolution(0));
  m_player.reveal_controls();
  ASSERT_TRUE(layout().settings_button.has_value());
  click(layout().settings_button->center());
  ASSERT_TRUE(m_player.settings_menu_open());

  const VideoPlayer::ControlsLayout open = layout();
  // A heading plus four options; the heading row carries no option index.
  ASSERT_EQ(open.menu_rows.size(), 5u) << "a heading and four options";
  EXPECT_FALSE(open.menu_rows[0].option.has_value());
  EXPECT_TRUE(open.menu->contains(open.menu_rows[0].rect.center()));
  RecordingCanvas canvas = draw();
  // With no stream open, the clock text is "0:00" alone, before the heading and the options.
  EXPECT_EQ(m_drawn_texts, (std::vector<std::string>{"0:00", "Resolution", "1080p", "720p", "480p", "auto"}));

  // The heading is not an option.
  click(open.menu_rows[0].rect.center());
  EXPECT_TRUE(m_player.take_setting_changes().empty());
  EXPECT_TRUE(m_player.settings_menu_open());

  // Row 3 is the third option, index 2, because row 0 is the heading.
  click(open.menu_rows[3].rect.center());  // "480p"
  EXPECT_EQ(m_player.take_setting_changes(), (std::vector<SettingChange>{SettingChange{"resolution", 2}}));
  EXPECT_TRUE(m_player.take_setting_changes().empty()) << "taking leaves the list empty";
  EXPECT_FALSE(m_player.settings_menu_open());
  // The entry's selection follows the choice as well as being queued.
  EXPECT_EQ(m_player.settings()[0].selected, 2u);
}

TEST_F(PlayerTest, AClickBesideTheOpenMenuClosesItWithoutAChoice) {
  open_clip();
  m_player.set_setting(resolution());
  m_player.reveal_controls();
  click(layout().settings_button->center());
  ASSERT_TRUE(m_player.settings_menu_open());
  // Even over the play button: the click only closes the menu.
  click(layout().play_button.center());
  EXPECT_FALSE(m_player.settings_menu_open());
  // The click only closed the menu and did not reach the play button.
  EXPECT_FALSE(m_player.is_playing());
  EXPECT_TRUE(m_player.take_setting_changes().empty());

  click(layout().settings_button->center());
  ASSERT_TRUE(m_player.settings_menu_open());
  // The click outside still closes the menu, but it is not consumed.
  EXPECT_FALSE(click({1500, 250}).handled) << "a click outside the player stays someone else's";
  EXPECT_FALSE(m_player.settings_menu_open());
}

TEST_F(PlayerTest, EntriesAreReplacedByKeyAndTheirSelectionClamped) {
  EXPECT_FALSE(layout().settings_button.has_value()) << "no entries, no settings button";
  // A second key appends; the same key again replaces in place, so "resolution" stays first.
  m_player.set_setting(resolution(1));
  m_player.set_setting({"speed", "Speed", {"1x", "2x"}, 0, 0, 0});
  m_player.set_setting(resolution(99));
  ASSERT_EQ(m_player.settings().size(), 2u);
  EXPECT_EQ(m_player.settings()[0].key, "resolution");
  // 99 is clamped to the last option, index 3; the codes stay 9 and 1 as resolution() gave them.
  EXPECT_EQ(m_player.settings()[0].selected, 3u);
  EXPECT_EQ(m_player.settings()[0].code_a, 9);
  EXPECT_EQ(m_player.settings()[0].code_b, 1);
  m_player.set_setting({"empty", "Empty", {}, 5, 0, 0});
  // With no options, any selection becomes 0.
  EXPECT_EQ(m_player.settings()[2].selected, 0u);

  m_player.mark_drawn();
  m_player.set_setting(resolution(3));
  // Re-setting an entry equal to the stored one does not ask for a redraw.
  EXPECT_FALSE(m_player.needs_redraw()) << "the same entry again changes nothing";
}

// --- media-control requests ----------------------------------------------------------------------------------

TEST_F(PlayerTest, MediaRequestsAreCarriedOutOnThePlayer) {
  open_clip();
  struct Row {
    const char* what;
    Request request;
    bool playing_after;
    std::optional<std::uint64_t> position_after;
  };
  // The rows share the player. SetPosition and seek take microseconds: 45'000'000 gives 45'000 ms,
  // +10 s gives 55'000 and −5.5 s gives 49'500. Offsets clamp at 0 and at the length, and int64
  // min from the end gives 0 without overflow.
  const Row rows[] = {
      {"PlayPause starts", Request::play_pause(), true, std::nullopt},
      {"PlayPause pauses", Request::play_pause(), false, std::nullopt},
      {"Play", Request::play(), true, std::nullopt},
      {"Pause", Request::pause(), false, std::nullopt},
      {"SetPosition", Request::set_position("/track/1", 45'000'000), false, 45'000},
      {"Seek forward", Request::seek(10'000'000), false, 55'000},
      {"Seek backward", Request::seek(-5'500'000), false, 49'500},
      {"Seek before the start", Request::seek(-100'000'000), false, 0},
      {"Seek past the end", Request::seek(std::numeric_limits<std::int64_t>::max()), false, SYNTH_DURATION_MS},
      {"Seek from the end by the smallest offset", Request::seek(std::numeric_limits<std::int64_t>::min()), false, 0},
      {"Play again", Request::play(), true, std::nullopt},
      {"Stop", Request::stop(), false, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // One request at a time, so each row sees its own effect.
    m_player.apply_media_requests({row.request});
    EXPECT_EQ(m_player.is_playing(), row.playing_after);
    if (row.position_after.has_value()) {
      EXPECT_EQ(m_player.position_ms(), *row.position_after);
    }
  }
}

TEST_F(PlayerTest, WithoutMediaControlsPumpingDoesNothing) {
  open_clip();
  EXPECT_FALSE(m_player.mpris_enabled());
  m_player.set_now_playing("Title", "Creator", "https://i.example.org/t.jpg");
  // Without enable_mpris, pumping changes neither playback nor position.
  m_player.pump_media_controls();
  EXPECT_FALSE(m_player.is_playing());
  EXPECT_EQ(m_player.position_ms(), 0u);
}

// --- display mode and accessibility --------------------------------------------------------------------------

TEST_F(PlayerTest, DisplayModeIsStoredOnceAndMarkedChanged) {
  EXPECT_EQ(m_player.display_mode(), DisplayModeHook::MODE_UNSET);
  // A fresh player's mode options are {1, false}.
  EXPECT_EQ(m_player.display_mode_options(), (DisplayModeOptions{1, false}));
  m_player.mark_drawn();
  m_player.set_display_mode(0);
  EXPECT_EQ(m_player.display_mode(), 0);
  EXPECT_TRUE(m_player.needs_redraw());
  // Taking the flag clears it, so the second take is false.
  EXPECT_TRUE(m_player.take_display_mode_changed());
  EXPECT_FALSE(m_player.take_display_mode_changed());
  m_player.mark_drawn();
  m_player.set_display_mode(0);
  EXPECT_FALSE(m_player.needs_redraw()) << "the same mode again asks for no redraw";
  EXPECT_FALSE(m_player.take_display_mode_changed());
  m_player.set_display_mode(1);
  EXPECT_EQ(m_player.display_mode(), 1);
  EXPECT_TRUE(m_player.take_display_mode_changed());
}

TEST_F(PlayerTest, TheAccessibleNodeNamesWhatPlays) {
  m_player.open(CLIP);
  std::optional<AccessNode> node = m_player.accessibility();
  ASSERT_TRUE(node.has_value());
  EXPECT_EQ(node->role, AccessRole::Video);
  EXPECT_EQ(node->name, "Video player");
  // Busy until the first picture arrives.
  EXPECT_TRUE(node->busy) << "loading until the first picture";
  sync();
  m_player.set_now_playing("Big Buck Bunny", "Blender Foundation", "https://i.example.org/bbb.jpg");
  m_player.set_focus(true);
  node = m_player.accessibility();
  EXPECT_EQ(node->name, "Big Buck Bunny");
  EXPECT_EQ(node->description, "Paused 0:00 of 3:30");
  // The node's bounds are the rectangle place() gave.
  EXPECT_EQ(node->bounds, (Rect{0, 0, 1000, 500}));
  EXPECT_TRUE(node->focused);
  EXPECT_FALSE(node->busy);
}

// Over shown controls the cursor is a pointer, over the picture it is the default, and outside the
// player there is none. Once the controls fade, their place shows the default cursor too.
TEST_F(PlayerTest, CursorPointsOverControlsOnly) {
  m_player.reveal_controls();
  EXPECT_EQ(m_player.cursor_shape(layout().play_button.center()), CursorShape::Pointer);
  EXPECT_EQ(m_player.cursor_shape(layout().seek_track.center()), CursorShape::Pointer);
  EXPECT_EQ(m_player.cursor_shape({500, 100}), CursorShape::Default);
  EXPECT_EQ(m_player.cursor_shape({1500, 100}), CursorShape::None);
  m_now += 1h;
  EXPECT_EQ(m_player.cursor_shape(layout().play_button.center()), CursorShape::Default);
}

// --- desktop media controls on a private session bus ---------------------------------------------------------

// The first line `command` prints, without its newline.
std::string first_line(const std::string& command) {
  // Run through the shell; if popen fails, the result is empty.
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return {};
  char buffer[512] = {};
  // At most 511 characters of the first line are read; no output at all gives an empty string.
  std::string line = fgets(buffer, sizeof buffer, pipe) != nullptr ? buffer : "";
  pclose(pipe);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  return line;
}

// Sets DBUS_SESSION_BUS_ADDRESS for its scope, then restores the previous value, or unsets the
// variable if there was none. Copies are deleted so the restore happens exactly once.
class ScopedBusAddress {
 public:
  explicit ScopedBusAddress(const std::string& address) {
    // Stored before the overwrite, since the returned pointer may not survive setenv.
    if (const char* old = std::getenv("DBUS_SESSION_BUS_ADDRESS"); old != nullptr) m_old = old;
    setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
  }
  ~ScopedBusAddress() {
    if (m_old.has_value()) {
      setenv("DBUS_SESSION_BUS_ADDRESS", m_old->c_str(), 1);
    } else {
      unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
  }
  ScopedBusAddress(const ScopedBusAddress&) = delete;
  ScopedBusAddress& operator=(const ScopedBusAddress&) = delete;

 private:
  std::optional<std::string> m_old;
};

TEST_F(PlayerTest, PlayerctlSeesTheTitleAndItsPlayPauseReachesThePlayer) {
  if (std::system("command -v dbus-daemon >/dev/null && command -v playerctl >/dev/null") != 0) {
    GTEST_SKIP() << "dbus-daemon or playerctl is not installed";
  }
  // The bus socket is made inside this directory.
  zuno::testing::TempDir dir;
  // The daemon forks into the background and prints its address, then its process id.
  FILE* pipe = popen(("dbus-daemon --session --fork --nopidfile --address=unix:path=" + (dir / "bus").string() +
                      " --print-address=1 --print-pid=1")
                         .c_str(),
                     "r");
  ASSERT_NE(pipe, nullptr);
  char address[512] = {};
  char pid_text[64] = {};
  // Both lines must arrive; a missing pid would leave nothing to stop.
  const bool read =
      fgets(address, sizeof address, pipe) != nullptr && fgets(pid_text, sizeof pid_text, pipe) != nullptr;
  pclose(pipe);
  ASSERT_TRUE(read) << "the private dbus-daemon did not start";
  const pid_t daemon = static_cast<pid_t>(std::atol(pid_text));
  // kill with a pid of 0 or −1 would signal the whole process group or every process, so the pid
  // must be positive before it goes into the deleter.
  ASSERT_GT(daemon, 0);
  // The daemon goes when the test ends, however it ends.
  const std::unique_ptr<const pid_t, void (*)(const pid_t*)> stop_daemon(&daemon,
                                                                         [](const pid_t* pid) { kill(*pid, SIGTERM); });
  // The address is cut at its newline so it can be used as the environment value.
  std::string bus(address);
  while (!bus.empty() && bus.back() == '\n') bus.pop_back();

  {
    // Scoped in the block, so the address is restored and the player dropped before the daemon is
    // stopped at the test's end.
    const ScopedBusAddress scoped(bus);
    open_clip();
    m_player.set_now_playing("Big Buck Bunny", "Blender Foundation", "https://i.example.org/bbb.jpg");
    // The bus name given here is the one playerctl picks with --player=vesk-zuno.
    m_player.enable_mpris("vesk-zuno", "Vesk Zuno");
    ASSERT_TRUE(m_player.mpris_enabled());
    m_player.enable_mpris("vesk-zuno", "Vesk Zuno");  // once is enough; a second call changes nothing

    EXPECT_EQ(first_line("playerctl --player=vesk-zuno metadata title 2>/dev/null"), "Big Buck Bunny");
    // The length goes out in microseconds: 210'000 ms × 1000 = 210'000'000.
    EXPECT_EQ(first_line("playerctl --player=vesk-zuno metadata mpris:length 2>/dev/null"),
              std::to_string(SYNTH_DURATION_MS * 1000));
    m_player.pump_media_controls();
    // The status is read after a pump, once the player has published it.
    EXPECT_EQ(first_line("playerctl --player=vesk-zuno status 2>/dev/null"), "Paused");

    // The command returns 0 once the request is sent; carrying it out is the player's job.
    ASSERT_EQ(std::system("playerctl --player=vesk-zuno play-pause 2>/dev/null"), 0);
    // The request waits in the queue until the player pumps it on its own thread.
    EXPECT_FALSE(m_player.is_playing());
    m_player.pump_media_controls();
    EXPECT_TRUE(m_player.is_playing());
    EXPECT_EQ(first_line("playerctl --player=vesk-zuno status 2>/dev/null"), "Playing");

    // Dropping the player releases the name before the daemon goes.
    m_player.set_engine(MediaEngine::new_synthesized());
    // A new default player replaces the old one while the bus address is still set.
    m_player = VideoPlayer();
  }
}

TEST_F(PlayerTest, WithoutASessionBusThePlayerGoesOnAndNothingMoreIsLogged) {
  zuno::testing::TempDir dir;
  // A socket path in an empty temporary directory, so no bus can answer.
  const ScopedBusAddress scoped("unix:path=" + (dir / "no-bus-here").string());
  zuno::log::Capture capture;
  m_player.enable_mpris("vesk-zuno", "Vesk Zuno");
  EXPECT_FALSE(m_player.mpris_enabled());
  // Exactly one notice that the controls are unavailable, and no other warning at all.
  EXPECT_EQ(capture.find("vesk_ui::media_controls", "desktop media controls unavailable").size(), 1u);
  std::size_t warnings = 0;
  for (const zuno::log::Event& event : capture.events()) {
    if (event.level == zuno::log::Level::Warn) ++warnings;
  }
  EXPECT_EQ(warnings, 1u);
  // The player plays as usual with media controls off.
  open_clip();
  m_player.play();
  m_player.pump_media_controls();
  EXPECT_TRUE(m_player.is_playing());
}

}  // namespace
}  // namespace vesk_ui::widget::video_player
