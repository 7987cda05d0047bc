/*
 * Tests TextInput, a one-line text field. The tests cover editing by user-perceived character,
 * selection by keys and pointer, the clipboard, undo and redo, input-method composition, scrolling
 * of long text, text shared with an owner through a cell or an external buffer, and how secret
 * text is kept out of reach. TextInputTest lays out each field 300 × 40 with a fixed-width
 * renderer and a fake clipboard, then drives it with key, pointer and commit events through the
 * layout tree. WatchingRenderer records every string the renderer is given, so the secret tests
 * can show the text never reached it. SecretWipeTest watches SecretText releases to check that
 * freed storage was zeroed.
 */
#include "platform/vesk_ui/widgets/text_input.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <set>

#include "tests/platform/vesk_ui/platform_widget_fakes.h"
#include "tests/platform/vesk_ui/widget_test_fakes.h"

namespace vesk_ui::widget::text_input {
namespace {

using testing::FixedWidthTextRenderer;

// At 14 px every character of the fixed-width renderer is 7 px wide; a framed field's text starts 12 px in.
constexpr double CHAR = 7.0;
// The framed text starts PADDING_X in from the left. Every x below is this value plus a whole
// number of 7 px characters.
constexpr double TEXT_X = TextInput::PADDING_X;

// get_text returns whatever content holds, so resetting content makes the clipboard look empty.
class FakeClipboard : public ClipboardAccess {
 public:
  std::optional<std::string> get_text() override { return content; }
  void set_text(std::string_view text) override { content = std::string(text); }
  std::optional<std::string> content;
};

// Remembers every text the renderer was asked to measure or draw.
class WatchingRenderer : public FixedWidthTextRenderer {
 public:
  Size measure(std::string_view text, const TextStyle& style) override {
    seen.insert(std::string(text));
    return FixedWidthTextRenderer::measure(text, style);
  }
  void draw_style(Canvas& canvas, std::string_view text, Point top_left, const TextStyle& style) override {
    seen.insert(std::string(text));
    FixedWidthTextRenderer::draw_style(canvas, text, top_left, style);
  }
  // True if any recorded string contains secret anywhere inside it, so even a partial leak is
  // caught.
  bool saw_part_of(std::string_view secret) const {
    return std::any_of(seen.begin(), seen.end(),
                       [&](const std::string& text) { return text.find(secret) != std::string::npos; });
  }
  std::set<std::string> seen;
};

// These helpers fill the ctrl field first and the shift field third; the alt case at the
// Alt+ArrowLeft check sets the second field.
Modifiers ctrl() { return {true, false, false, false}; }
Modifiers shift() { return {false, false, true, false}; }
Modifiers ctrl_shift() { return {true, false, true, false}; }

// One input laid out 300 × 40 at the origin, with a fake clipboard and the fixed-width renderer.
class TextInputTest : public ::testing::Test {
 protected:
  // Measuring goes through the watching renderer too, so text that is only measured and never
  // drawn is still recorded.
  void SetUp() override { m_tree.measure_context().text = &m_renderer; }

  // Rebuilds the field each call with the shared fake clipboard. The field is focused by default,
  // since an unfocused field ignores typed keys.
  void place(TextInput input, bool focus = true) {
    m_input = std::make_unique<TextInput>(std::move(input).with_clipboard(m_clipboard));
    m_node = testing::lay_out(m_tree, *m_input, 300, 40, m_theme);
    if (focus) m_input->set_focus(true);
  }
  testing::Delivered send(const Event& event, Modifiers modifiers = {}) {
    return testing::deliver(*m_input, m_tree, m_node, event, modifiers);
  }
  testing::Delivered key(NamedKey key, Modifiers modifiers = {}) {
    return send(Event::key(Key::named_key(key)), modifiers);
  }
  testing::Delivered chord(const char* character, Modifiers modifiers) {
    return send(Event::key(Key::character(character)), modifiers);
  }
  void type(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
      // One key per UTF-8 character.
      std::size_t length = 1;
      const auto lead = static_cast<unsigned char>(text[i]);
      if (lead >= 0xF0) {
        length = 4;
      } else if (lead >= 0xE0) {
        length = 3;
      } else if (lead >= 0xC0) {
        length = 2;
      }
      send(Event::key(Key::character(std::string(text.substr(i, length)))));
      i += length;
    }
  }
  // The press is at y 20, which is inside the field's height.
  Event press(double x, PressState state = PressState::Pressed) {
    return Event::pointer_button(PointerButton::Primary, state, {x, 20});
  }
  // Clears earlier records so the result holds only this frame's text draws. The canvas is reset
  // as well, so shape checks see this frame only.
  std::vector<FixedWidthTextRenderer::Drawn> draw() {
    m_renderer.drawn.clear();
    m_canvas = testing::ShapeRecorder();
    m_input->draw(DrawContext(m_canvas, m_renderer, m_theme));
    return m_renderer.drawn;
  }

  Theme m_theme = Theme::dark();
  WatchingRenderer m_renderer;
  testing::ShapeRecorder m_canvas;
  WidgetLayoutTree m_tree;
  std::shared_ptr<FakeClipboard> m_clipboard = std::make_shared<FakeClipboard>();
  std::unique_ptr<TextInput> m_input;
  NodeId m_node = 0;
};

TEST_F(TextInputTest, AnswersTheWidgetQuestionsTheProgramReliesOn) {
  TextInput input = TextInput::local();
  EXPECT_EQ(input.type_name(), "vesk_ui::widget::text_input::TextInput");
  EXPECT_EQ(input.short_name(), "TextInput");
  EXPECT_EQ(input.widget_id(), "text_input");
  EXPECT_TRUE(input.layout_needs_measure());
  EXPECT_TRUE(input.is_layout_dirty());
  place(TextInput::local().with_id("search_input"), false);
  EXPECT_EQ(m_input->widget_id(), "search_input");
  EXPECT_FALSE(m_input->layout_needs_measure());
  EXPECT_FALSE(m_input->is_layout_dirty());
  // One line and the padding, snapped to whole pixels by the layout.
  EXPECT_EQ(m_input->bounds(), (Rect{0, 0, 300, std::round(14 * 1.25 + 2 * TextInput::PADDING_Y)}));

  EXPECT_FALSE(m_input->is_focused());
  m_input->set_focus(true);
  EXPECT_TRUE(m_input->is_focused());
  EXPECT_TRUE(m_input->is_focusable());

  struct Row {
    Point point;
    CursorShape expected;
  };
  // The text cursor shows only inside the bounds. Bounds are half-open, so x 300 and y equal to y1
  // already count as outside.
  const Row rows[] = {{{0, 0}, CursorShape::Text},
                      {{150, 10}, CursorShape::Text},
                      {{300, 10}, CursorShape::None},
                      {{150, m_input->bounds().y1}, CursorShape::None},
                      {{-1, 10}, CursorShape::None}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.point.x);
    EXPECT_EQ(m_input->cursor_shape(row.point), row.expected);
  }
}

TEST_F(TextInputTest, DisabledInputIsNotFocusableAndIgnoresInput) {
  place(TextInput::local().with_disabled(true), false);
  EXPECT_FALSE(m_input->is_focusable());
  EXPECT_EQ(m_input->cursor_shape({10, 10}), CursorShape::None);
  EXPECT_FALSE(m_input->perform_action(AccessAction::Focus));
  EXPECT_FALSE(m_input->is_focused());
  // The flag is stored as given, but a disabled input still takes nothing.
  m_input->set_focus(true);
  EXPECT_TRUE(m_input->is_focused());
  EXPECT_FALSE(m_input->ime_query().enabled);
  EXPECT_FALSE(send(press(20)).handled);
  type("abc");
  EXPECT_EQ(m_input->text(), "");
  EXPECT_TRUE(m_input->accessibility()->disabled);
}

// The caret is a byte offset: "héllo" ends at 6 because é takes two bytes. Backspace and Delete
// remove a whole user-perceived character, such as the 8-byte emoji with its modifier or e with
// its combining mark. With a selection, Backspace or Delete removes the selection, and a plain
// ArrowLeft collapses it to its start, caret 3.
TEST_F(TextInputTest, EditsByUserPerceivedCharacter) {
  const std::string thumbs = "\U0001F44D\U0001F3FD";  // thumbs up with a skin tone: one character, 8 bytes
  const std::string e_acute = "e\u0301";
  struct Row {
    const char* name;
    std::string typed;
    std::vector<std::pair<NamedKey, Modifiers>> keys;
    std::string expected;
    std::size_t caret;
  };
  const Row rows[] = {
      {"typing", "héllo", {}, "héllo", 6},
      {"backspace a two-byte character", "hé", {{NamedKey::Backspace, {}}}, "h", 1},
      {"delete a two-byte character",
       "hé!",
       {{NamedKey::Home, {}}, {NamedKey::ArrowRight, {}}, {NamedKey::Delete, {}}},
       "h!",
       1},
      {"backspace an emoji with its modifier", "a" + thumbs, {{NamedKey::Backspace, {}}}, "a", 1},
      {"backspace a base with its combining mark", "x" + e_acute, {{NamedKey::Backspace, {}}}, "x", 1},
      {"arrow over a combined character",
       e_acute + "z",
       {{NamedKey::Home, {}}, {NamedKey::ArrowRight, {}}},
       e_acute + "z",
       3},
      {"backspace at the start does nothing", "ab", {{NamedKey::Home, {}}, {NamedKey::Backspace, {}}}, "ab", 0},
      {"delete at the end does nothing", "ab", {{NamedKey::Delete, {}}}, "ab", 2},
      {"space", "a", {{NamedKey::Space, {}}}, "a ", 2},
      {"insert in the middle", "ac", {{NamedKey::ArrowLeft, {}}}, "ac", 1},
      {"up and down go to the ends", "abc", {{NamedKey::ArrowUp, {}}}, "abc", 0},
      {"shift+arrows then typing replaces",
       "hello",
       {{NamedKey::ArrowLeft, shift()}, {NamedKey::ArrowLeft, shift()}, {NamedKey::Backspace, {}}},
       "hel",
       3},
      {"shift+home then delete empties", "hello", {{NamedKey::Home, shift()}, {NamedKey::Delete, {}}}, "", 0},
      {"left collapses a selection to its start",
       "hello",
       {{NamedKey::ArrowLeft, shift()}, {NamedKey::ArrowLeft, shift()}, {NamedKey::ArrowLeft, {}}},
       "hello",
       3},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    place(TextInput::local());
    type(row.typed);
    for (const auto& [named, modifiers] : row.keys) {
      // Every listed key must be reported handled, even Backspace at the start and Delete at the
      // end, where nothing changes.
      EXPECT_TRUE(key(named, modifiers).handled);
    }
    EXPECT_EQ(m_input->text(), row.expected);
    EXPECT_EQ(m_input->caret(), row.caret);
  }
}

TEST_F(TextInputTest, ShiftArrowsSelectAndTypingReplacesTheSelection) {
  place(TextInput::local());
  type("hello");
  key(NamedKey::ArrowLeft, shift());
  key(NamedKey::ArrowLeft, shift());
  EXPECT_EQ(m_input->selected_text(), "lo");
  // The anchor stays at 5, where the selection began, while the caret moves to 3.
  EXPECT_EQ(m_input->anchor(), 5u);
  EXPECT_EQ(m_input->caret(), 3u);
  type("p");
  EXPECT_EQ(m_input->text(), "help");
  EXPECT_EQ(m_input->selected_text(), "");
  chord("a", ctrl());
  EXPECT_EQ(m_input->selected_text(), "help");
}

// Enter, Escape, Tab and Alt+ArrowLeft stay unhandled so the application can use them. Keys
// already marked handled insert nothing, and neither does a released key.
TEST_F(TextInputTest, KeysReachAFocusedInputOnlyAndLeaveTheApplicationsKeys) {
  place(TextInput::local(), false);
  type("abc");
  EXPECT_EQ(m_input->text(), "");
  m_input->set_focus(true);
  EXPECT_FALSE(key(NamedKey::Enter).handled);
  EXPECT_FALSE(key(NamedKey::Escape).handled);
  EXPECT_FALSE(key(NamedKey::Tab).handled);
  EXPECT_FALSE(key(NamedKey::ArrowLeft, {false, true, false, false}).handled);  // Alt+ArrowLeft: back
  // The application marks Ctrl+K handled before the tree sees it.
  testing::deliver(*m_input, m_tree, m_node, Event::key(Key::character("k")), ctrl(), 1.0, /*handled=*/true);
  testing::deliver(*m_input, m_tree, m_node, Event::key(Key::character("k")), {}, 1.0, /*handled=*/true);
  EXPECT_EQ(m_input->text(), "");
  EXPECT_FALSE(send(Event::key(Key::character("x"), PressState::Released)).handled);
  EXPECT_EQ(m_input->text(), "");
}

TEST_F(TextInputTest, MousePlacesTheCaretAndDragSelects) {
  place(TextInput::local(), false);
  m_input->set_focus(true);
  type("hello world");
  // The field is blurred first, so the press has to ask for focus.
  m_input->set_focus(false);

  // x = 2 × 7 + 1 px into the text is nearest the boundary after two characters, so the caret
  // lands at 2. The move to 5 × 7 − 2 px rounds to 5, which selects bytes 2..5, "llo".
  const auto pressed = send(press(TEXT_X + 2 * CHAR + 1));
  EXPECT_TRUE(pressed.handled);
  // focus_request names this node so the tree moves focus to the field.
  EXPECT_EQ(pressed.focus_request, m_node);
  EXPECT_TRUE(m_input->is_focused());
  EXPECT_EQ(m_input->caret(), 2u);
  EXPECT_TRUE(m_input->wants_pointer_capture());

  // Dragging beyond the field keeps selecting; the field holds the pointer meanwhile.
  EXPECT_TRUE(send(Event::pointer_move({TEXT_X + 5 * CHAR - 2, 20})).handled);
  EXPECT_EQ(m_input->selected_text(), "llo");
  EXPECT_TRUE(send(press(TEXT_X + 5 * CHAR, PressState::Released)).handled);
  EXPECT_FALSE(m_input->wants_pointer_capture());
  // After the release, moving the pointer no longer extends the selection.
  send(Event::pointer_move({TEXT_X + 9 * CHAR, 20}));
  EXPECT_EQ(m_input->selected_text(), "llo");

  // Shift+press extends from the anchor.
  send(press(TEXT_X + 8 * CHAR), shift());
  EXPECT_EQ(m_input->selected_text(), "llo wo");
  send(press(TEXT_X + 8 * CHAR, PressState::Released));

  // Left of the text is its start; right of it, its end.
  send(press(1));
  EXPECT_EQ(m_input->caret(), 0u);
  send(press(1, PressState::Released));
  send(press(290));
  EXPECT_EQ(m_input->caret(), 11u);
  send(press(290, PressState::Released));
}

// y 200 is below the field, so the press is unhandled and blurs the field. A press another widget
// already handled brings no focus request. At scale 2, the physical point (40, 40) becomes (20,
// 20) in layout units, which is inside.
TEST_F(TextInputTest, PressOutsideBlursAndAPressTakenByAnotherWidgetDoesNotFocus) {
  place(TextInput::local());
  EXPECT_FALSE(send(Event::pointer_button(PointerButton::Primary, PressState::Pressed, {100, 200})).handled);
  EXPECT_FALSE(m_input->is_focused());
  const auto taken = testing::deliver(*m_input, m_tree, m_node, press(20), {}, 1.0, /*handled=*/true);
  EXPECT_FALSE(taken.focus_request.has_value());
  EXPECT_FALSE(m_input->is_focused());
  // Physical pixels at scale 2.
  const auto scaled = testing::deliver(
      *m_input, m_tree, m_node, Event::pointer_button(PointerButton::Primary, PressState::Pressed, {40, 40}), {}, 2.0);
  EXPECT_TRUE(scaled.handled);
  EXPECT_TRUE(m_input->is_focused());
}

TEST_F(TextInputTest, CopyCutAndPasteGoThroughTheClipboard) {
  place(TextInput::local());
  type("hello world");
  key(NamedKey::Home);
  key(NamedKey::ArrowRight, shift());
  key(NamedKey::ArrowRight, shift());
  EXPECT_TRUE(chord("c", ctrl()).handled);
  EXPECT_EQ(m_clipboard->content, "he");
  EXPECT_EQ(m_input->text(), "hello world");

  EXPECT_TRUE(chord("x", ctrl()).handled);
  // Cut puts the selected "he" on the clipboard just as copy did, and removes it from the text.
  EXPECT_EQ(m_clipboard->content, "he");
  EXPECT_EQ(m_input->text(), "llo world");

  key(NamedKey::End);
  EXPECT_TRUE(chord("v", ctrl()).handled);
  EXPECT_EQ(m_input->text(), "llo worldhe");

  // Pasting over a selection replaces it; a copy without a selection changes nothing.
  chord("a", ctrl());
  m_clipboard->content = "new";
  chord("v", ctrl());
  EXPECT_EQ(m_input->text(), "new");
  // After the paste there is no selection, so copy leaves the clipboard as it was.
  chord("c", ctrl());
  EXPECT_EQ(m_clipboard->content, "new");
  m_clipboard->content.reset();
  // Pasting from an empty clipboard changes nothing.
  chord("v", ctrl());
  EXPECT_EQ(m_input->text(), "new");
}

// Pasting and TextCommitEvent filter text the same way. Line breaks, tabs and other control
// characters are dropped, ill-formed bytes become U+FFFD, and all other text is kept.
TEST_F(TextInputTest, PastedAndCommittedTextStaysOnOneLine) {
  struct Row {
    const char* name;
    std::string pasted;
    std::string expected;
  };
  const Row rows[] = {
      {"line breaks", "grayjay://abc\r\n", "grayjay://abc"},
      {"tabs and other controls",
       "a\tb\x01"
       "c\x7f",
       "abc"},
      {"C1 controls", "a\u0085b", "ab"},
      {"ill-formed UTF-8 is replaced",
       "a\xff"
       "b",
       "a\uFFFD"
       "b"},
      {"non-ASCII is kept", "été ✓", "été ✓"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    place(TextInput::local());
    m_clipboard->content = row.pasted;
    chord("v", ctrl());
    EXPECT_EQ(m_input->text(), row.expected);
    // A fresh field means the committed text is not appended to the text pasted just before.
    place(TextInput::local());
    send(TextCommitEvent{row.pasted});
    EXPECT_EQ(m_input->text(), row.expected);
  }
}

// Moving the caret ends the typed run, so "X" is an undo step of its own. Undoing it puts the
// caret back at 2.
TEST_F(TextInputTest, UndoAndRedoStepThroughEdits) {
  place(TextInput::local());
  type("abc");
  key(NamedKey::ArrowLeft);
  type("X");
  EXPECT_EQ(m_input->text(), "abXc");
  chord("z", ctrl());
  EXPECT_EQ(m_input->text(), "abc");
  EXPECT_EQ(m_input->caret(), 2u);
  // The typed run "abc" is one step.
  chord("z", ctrl());
  EXPECT_EQ(m_input->text(), "");
  // Undo with nothing left to undo keeps the empty text.
  chord("z", ctrl());
  EXPECT_EQ(m_input->text(), "");
  // Ctrl+Shift+Z and Ctrl+Y both redo one step.
  chord("Z", ctrl_shift());
  EXPECT_EQ(m_input->text(), "abc");
  chord("y", ctrl());
  EXPECT_EQ(m_input->text(), "abXc");
  // A new edit forgets what could be redone.
  chord("z", ctrl());
  type("Q");
  chord("y", ctrl());
  EXPECT_EQ(m_input->text(), "abQc");
}

// The composition is not part of text(). It is drawn at caret 1, giving "akab", and underlined
// from TEXT_X + 7 to TEXT_X + 21.
TEST_F(TextInputTest, CompositionShowsAtTheCaretUntilCommitted) {
  place(TextInput::local().with_kind(InputKind::Search));
  type("ab");
  key(NamedKey::ArrowLeft);
  m_input->ime_set_preedit("ka", std::nullopt);
  EXPECT_EQ(m_input->text(), "ab");
  EXPECT_EQ(m_input->preedit(), "ka");
  const auto drawn = draw();
  ASSERT_EQ(drawn.size(), 1u);
  EXPECT_EQ(drawn[0].text, "akab");
  // The composition is underlined from after "a" to after "ka".
  const std::vector<Rect> underline = m_canvas.filled_rects(m_theme.text);
  ASSERT_FALSE(underline.empty());
  EXPECT_DOUBLE_EQ(underline[0].x0, TEXT_X + CHAR);
  EXPECT_DOUBLE_EQ(underline[0].x1, TEXT_X + 3 * CHAR);

  const ImeQuery query = m_input->ime_query();
  EXPECT_TRUE(query.enabled);
  EXPECT_EQ(query.kind, 2);
  EXPECT_FALSE(query.sensitive);
  // The text and cursor given to the input method leave the composition out: "ab" with the cursor
  // at 1.
  EXPECT_EQ(query.surrounding_text, "ab");
  EXPECT_EQ(query.cursor, 1u);
  ASSERT_TRUE(query.cursor_rect.has_value());
  EXPECT_DOUBLE_EQ(query.cursor_rect->x0, TEXT_X + CHAR);
  EXPECT_EQ(m_input->ime_cursor_rect(), query.cursor_rect);

  EXPECT_TRUE(send(TextCommitEvent{"か"}).handled);
  EXPECT_EQ(m_input->text(), "aかb");
  EXPECT_EQ(m_input->preedit(), "");
  // "か" takes three bytes, so the caret moves from 1 to 4 and the composition is cleared.
  EXPECT_EQ(m_input->caret(), 4u);

  // Losing the focus drops a composition; an unfocused input takes none.
  m_input->ime_set_preedit("x", std::nullopt);
  m_input->set_focus(false);
  EXPECT_EQ(m_input->preedit(), "");
  m_input->ime_set_preedit("y", std::nullopt);
  EXPECT_EQ(m_input->preedit(), "");
  EXPECT_FALSE(m_input->ime_query().enabled);
  EXPECT_FALSE(m_input->ime_cursor_rect().has_value());
}

TEST_F(TextInputTest, PlaceholderShowsWhileEmpty) {
  place(TextInput::local().with_placeholder("Search"));
  auto drawn = draw();
  ASSERT_EQ(drawn.size(), 1u);
  EXPECT_EQ(drawn[0].text, "Search");
  // The placeholder is drawn in the muted colour. Real text uses the normal text colour.
  EXPECT_EQ(drawn[0].style.color, m_theme.muted_text);
  type("r");
  drawn = draw();
  ASSERT_EQ(drawn.size(), 1u);
  EXPECT_EQ(drawn[0].text, "r");
  EXPECT_EQ(drawn[0].style.color, m_theme.text);
}

// A focused framed field paints a rounded fill first and then an outline in the accent colour. The
// caret is the one rect filled in the text colour, at 12 + 14 = 26.
TEST_F(TextInputTest, FramedAndBareFieldsDrawAndPlaceTheirText) {
  place(TextInput::local());
  type("hi");
  draw();
  ASSERT_GE(m_canvas.painted.size(), 2u);
  EXPECT_TRUE(std::holds_alternative<RoundedRect>(m_canvas.painted[0].shape));
  EXPECT_TRUE(m_canvas.painted[1].stroke);
  EXPECT_EQ(std::get<Color>(m_canvas.painted[1].brush), m_theme.accent);
  // The caret stands after "hi".
  const std::vector<Rect> caret = m_canvas.filled_rects(m_theme.text);
  ASSERT_EQ(caret.size(), 1u);
  EXPECT_DOUBLE_EQ(caret[0].x0, TEXT_X + 2 * CHAR);

  place(TextInput::local().with_bare(true).with_font_size(15.0f));
  // A bare field has no padding. At 15 px its height is round(18.75) = 19, its text starts at x 0,
  // and it paints no surface fill.
  EXPECT_EQ(m_input->bounds().height(), std::round(15.0 * 1.25));
  type("hi");
  const auto drawn = draw();
  ASSERT_EQ(drawn.size(), 1u);
  EXPECT_EQ(drawn[0].top_left.x, 0.0);
  EXPECT_NEAR(drawn[0].top_left.y, 0.0, 0.5);
  EXPECT_EQ(drawn[0].style.font_size, 15.0);
  EXPECT_TRUE(m_canvas.filled_rects(m_theme.surface).empty());
}

TEST_F(TextInputTest, LongTextScrollsToKeepTheCaretInView) {
  place(TextInput::local());
  // 60 characters are 420 px, in a text area of 276 px.
  type(std::string(60, 'w'));
  auto drawn = draw();
  ASSERT_EQ(drawn.size(), 1u);
  // The text area is the width less padding on both sides, 276 px.
  const double area = 300 - 2 * TEXT_X;
  // With the caret at the end, the text is moved left, so it starts before TEXT_X and the caret's
  // right edge stays within 12 + 276 = 288.
  EXPECT_LT(drawn[0].top_left.x, TEXT_X);
  const std::vector<Rect> caret = m_canvas.filled_rects(m_theme.text);
  ASSERT_EQ(caret.size(), 1u);
  EXPECT_LE(caret[0].x1, TEXT_X + area + 0.001);
  key(NamedKey::Home);
  drawn = draw();
  // Home scrolls the text back so it starts at TEXT_X again.
  EXPECT_EQ(drawn[0].top_left.x, TEXT_X);
}

TEST_F(TextInputTest, EditsTheOwnersTextCellInPlaceAndFollowsItsPublications) {
  auto cell = std::make_shared<local_state::LocalStateInner>("rust");
  place(TextInput::from_state(cell).with_id("search_input"));
  EXPECT_EQ(m_input->text(), "rust");
  // A field built over a cell starts with the caret at the end of the cell's text.
  EXPECT_EQ(m_input->caret(), 4u);
  type("!");
  EXPECT_EQ(cell->copy_text(), "rust!");
  // The cell's generation is 1 after the first typed character.
  EXPECT_EQ(cell->generation(), 1u);
  m_input->mark_drawn();

  // The owner publishes a new text (a search from elsewhere): the field shows it with the caret at its end,
  // and forgets undo steps that belong to the old text.
  ASSERT_TRUE(cell->publish("cats").published);
  EXPECT_TRUE(m_input->needs_redraw());
  type("s");
  EXPECT_EQ(cell->copy_text(), "catss");
  chord("z", ctrl());
  EXPECT_EQ(cell->copy_text(), "cats");
  chord("z", ctrl());
  // The second undo cannot go back to "rust!", because steps made on the old text were dropped
  // when "cats" was published.
  EXPECT_EQ(cell->copy_text(), "cats");

  // A rebuilt field over the same cell shows the same text.
  place(TextInput::from_state(cell));
  EXPECT_EQ(m_input->text(), "cats");
  // A null cell gives an empty field.
  EXPECT_EQ(TextInput::from_state(nullptr).text(), "");
}

// A field built again over its cell (the tree was rebuilt) carries on with the caret and selection the last one
// left, while the text is the same; after any other change of the text the caret is at its end.
TEST_F(TextInputTest, RebuiltFieldKeepsTheCaretAndSelectionOfItsCell) {
  struct Row {
    std::string name;
    std::function<void(TextInputTest&, local_state::LocalStateInner&)> between;  // after the first field
    std::size_t caret;
    std::size_t anchor;
  };
  // Before each row the caret is 2 and the anchor 1. If nothing happens in between, both are kept.
  // After a publish of "other" both go to its end, 5. After an in-place edit to "rusted" both go
  // to 6.
  const std::vector<Row> rows = {
      {"nothing in between", [](TextInputTest&, local_state::LocalStateInner&) {}, 2, 1},
      {"the owner published", [](TextInputTest&, local_state::LocalStateInner& cell) { cell.publish("other"); }, 5, 5},
      {"changed in place elsewhere",
       [](TextInputTest&, local_state::LocalStateInner& cell) { cell.edit([](std::string& text) { text += "ed"; }); },
       6, 6},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto cell = std::make_shared<local_state::LocalStateInner>("");
    place(TextInput::from_state(cell));
    type("rust");
    // Home and then ArrowRight put the caret at 1. Shift+ArrowRight then makes caret 2 with anchor
    // 1.
    key(NamedKey::Home);
    key(NamedKey::ArrowRight);
    key(NamedKey::ArrowRight, shift());
    ASSERT_EQ(m_input->caret(), 2u);
    row.between(*this, *cell);
    place(TextInput::from_state(cell));
    EXPECT_EQ(m_input->caret(), row.caret);
    EXPECT_EQ(m_input->anchor(), row.anchor);
  }
}

TEST_F(TextInputTest, ExternalBufferIsSharedWithItsOwner) {
  auto buffer = std::make_shared<ExternalBuffer>();
  place(TextInput::local().with_id("grayjay_pairing_invite").with_external_buffer(buffer));
  // This field reports itself as secret.
  EXPECT_TRUE(m_input->is_secret());
  type("grayjay://abc");
  EXPECT_EQ(buffer->read([](const SecretText& text) { return std::string(text.view()); }), "grayjay://abc");

  // The owner takes the invite and wipes the buffer; the field follows.
  buffer->write([](SecretText& text) { text.wipe(); });
  // After the owner wipes the buffer, the field works from the empty text. Typing "x" gives caret
  // 1 and buffer "x", not the old invite plus "x".
  type("x");
  EXPECT_EQ(m_input->caret(), 1u);
  EXPECT_EQ(buffer->read([](const SecretText& text) { return std::string(text.view()); }), "x");

  // A rebuilt field over the same buffer continues with its text.
  place(TextInput::local().with_external_buffer(buffer));
  EXPECT_EQ(m_input->text(), "x");
  EXPECT_EQ(m_input->caret(), 1u);
}

// A secret field keeps no undo steps, and copy and cut do nothing at all: the clipboard stays
// empty and the text stays. Pasting into it still works.
TEST_F(TextInputTest, SecretInputKeepsNoUndoCopyAndLeavesTheClipboardAlone) {
  place(TextInput::local().with_secret(true));
  type("abc");
  chord("z", ctrl());
  EXPECT_EQ(m_input->text(), "abc");
  chord("a", ctrl());
  chord("c", ctrl());
  chord("x", ctrl());
  EXPECT_FALSE(m_clipboard->content.has_value());
  EXPECT_EQ(m_input->text(), "abc");
  // Pasting into it works: that is how an invite arrives.
  m_clipboard->content = "grayjay://invite";
  chord("v", ctrl());
  EXPECT_EQ(m_input->text(), "grayjay://invite");
}

// The selection, composition, draw and press run first, so each of those paths has handled the
// secret before the checks. Assistive technology gets the label as the name, and no description or
// text. The input method is told the field is sensitive and gets no surrounding text and cursor 0,
// but it still gets a cursor rectangle.
TEST_F(TextInputTest, SecretInputShowsNothingOfItsTextToAssistiveTechnologyTheEngineOrTheInputMethod) {
  const std::string secret = "s3cr3t-1nv1te";
  auto buffer = std::make_shared<ExternalBuffer>();
  place(TextInput::local()
            .with_external_buffer(buffer)
            .with_label("Grayjay pairing invite")
            .with_placeholder("grayjay:// pairing invite"));
  type(secret);
  key(NamedKey::ArrowLeft, shift());
  m_input->ime_set_preedit("zz", std::nullopt);
  draw();
  send(press(TEXT_X + 3 * CHAR));

  const std::optional<AccessNode> node = m_input->accessibility();
  ASSERT_TRUE(node.has_value());
  EXPECT_EQ(node->role, AccessRole::TextInput);
  EXPECT_EQ(node->name, "Grayjay pairing invite");
  EXPECT_FALSE(node->description.has_value());
  EXPECT_FALSE(m_input->text_review().has_value());

  const ImeQuery query = m_input->ime_query();
  EXPECT_TRUE(query.sensitive);
  EXPECT_FALSE(query.surrounding_text.has_value());
  EXPECT_EQ(query.cursor, 0u);
  EXPECT_TRUE(query.cursor_rect.has_value());

  // Shown as one bullet per character; the text engine never saw the secret.
  m_input->ime_set_preedit({}, std::nullopt);
  const auto drawn = draw();
  ASSERT_EQ(drawn.size(), 1u);
  std::string bullets;
  // One bullet per byte; the secret is ASCII, so that is one bullet per character.
  for (std::size_t i = 0; i < secret.size(); ++i) bullets += "\u2022";
  EXPECT_EQ(drawn[0].text, bullets);
  EXPECT_FALSE(m_renderer.saw_part_of("s3cr"));
  EXPECT_FALSE(m_renderer.saw_part_of("1nv1"));
}

TEST_F(TextInputTest, OrdinaryInputTellsAssistiveTechnologyItsValue) {
  place(TextInput::local().with_placeholder("Search"));
  type("cats");
  EXPECT_EQ(m_input->text_review(), "cats");
  EXPECT_EQ(m_input->accessibility()->name, "Search");
  EXPECT_TRUE(m_input->accessibility()->focused);
  EXPECT_TRUE(m_input->control_action_bindings().empty());
  EXPECT_TRUE(m_input->perform_action(AccessAction::Blur));
  EXPECT_FALSE(m_input->is_focused());
  EXPECT_TRUE(m_input->perform_action(AccessAction::Focus));
  EXPECT_TRUE(m_input->is_focused());
}

// Records the heap blocks of secret texts as they are released.
struct Released {
  const void* block;
  std::size_t size;
  // Whether every byte of the block was 0 at the moment it was released.
  bool zero;
};
// Set only while a SecretWipeTest runs; record_release ignores calls made at any other time.
std::vector<Released>* g_released = nullptr;
// Called for each released block. It scans the block's bytes at that moment to see whether they
// were zeroed.
void record_release(const unsigned char* block, std::size_t size) {
  if (g_released == nullptr) return;
  g_released->push_back({block, size, std::all_of(block, block + size, [](unsigned char b) { return b == 0; })});
}

class SecretWipeTest : public TextInputTest {
 protected:
  // The observer is installed after the base setup and removed in TearDown, so no later test
  // writes into a vector that no longer exists.
  void SetUp() override {
    TextInputTest::SetUp();
    g_released = &m_released;
    SecretText::set_release_observer_for_testing(&record_release);
  }
  void TearDown() override {
    SecretText::set_release_observer_for_testing(nullptr);
    g_released = nullptr;
  }
  // True if that exact block address was released with every byte zero.
  bool released_zeroed(const void* block) const {
    return std::any_of(m_released.begin(), m_released.end(),
                       [&](const Released& r) { return r.block == block && r.zero; });
  }

  std::vector<Released> m_released;
};

TEST_F(SecretWipeTest, SecretBufferIsWipedWhenReplaced) {
  place(TextInput::local().with_secret(true));
  type("s3cret-invite");
  // The address of the current storage, taken now so it can be matched once that storage is
  // released.
  const void* block = m_input->storage_block_for_testing();
  ASSERT_NE(block, nullptr);
  // Growing while typing already handed back smaller blocks, each wiped.
  EXPECT_FALSE(m_released.empty());
  EXPECT_TRUE(std::all_of(m_released.begin(), m_released.end(), [](const Released& r) { return r.zero; }));

  *m_input = std::move(*m_input).with_external_buffer(std::make_shared<ExternalBuffer>());
  EXPECT_TRUE(released_zeroed(block));
  EXPECT_EQ(m_input->text(), "");
}

TEST_F(SecretWipeTest, SecretBufferIsWipedWhenDropped) {
  place(TextInput::local().with_secret(true));
  type("s3cret-invite");
  const void* block = m_input->storage_block_for_testing();
  ASSERT_NE(block, nullptr);
  // Destroying the field releases its storage, which must be zeroed.
  m_input.reset();
  EXPECT_TRUE(released_zeroed(block));
}

TEST_F(SecretWipeTest, DeletedBytesDoNotLingerInTheBuffer) {
  SecretText text("secret");
  // The pointer is read again after erase and wipe, so the checks depend on both keeping the same
  // block.
  const char* data = text.view().data();
  // erase(2, 4) removes four bytes from offset 2, leaving "se" and zeroing bytes 2 to 5.
  text.erase(2, 4);
  EXPECT_EQ(text.view(), "se");
  // The bytes past the end, still inside the same block, were zeroed.
  EXPECT_EQ(data[2], '\0');
  EXPECT_EQ(data[5], '\0');
  text.wipe();
  EXPECT_TRUE(text.empty());
  // wipe empties the text and zeroes its first byte too.
  EXPECT_EQ(data[0], '\0');
}

}  // namespace
}  // namespace vesk_ui::widget::text_input
