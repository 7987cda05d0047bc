// Keyboard focus over the application's real widget tree, driven by the window's frame loop without a window:
// Tab order on the screens, focus and caret kept across rebuilds, the palette's keyboard, the focus groups, the
// watch page's player keys, Escape's order and the narrow drawer.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app_fixture.h"
#include "platform/vesk_ui/media/video_player.h"
#include "platform/vesk_ui/widgets/nav_split.h"
#include "platform/vesk_ui/widgets/scrollable.h"
#include "platform/vesk_ui/widgets/text_input.h"
#include "platform/vesk_ui/window/window_frame.h"
#include "src/screens/metrics.h"
#include "src/widgets/controls.h"
#include "tests/src/widgets/widget_probes.h"

namespace zuno::app {
namespace {

using model::Route;
using vesk_ui::Key;
using vesk_ui::Modifiers;
using vesk_ui::NamedKey;
using vesk_ui::widget::Widget;

const Modifiers NONE{};
const Modifiers CTRL{true, false, false, false};
const Modifiers SHIFT{false, false, true, false};

// Searches depth first, each widget before its children, so the first widget in tree order with
// that id wins; returns nullptr when nothing matches. The tests call it again after frames instead
// of keeping pointers, because a frame can build the tree anew.
Widget* find_by_id(Widget& widget, std::string_view id) {
  if (widget.widget_id() == id) return &widget;
  for (Widget* child : widget.children_mut()) {
    if (Widget* found = find_by_id(*child, id)) return found;
  }
  return nullptr;
}

// Matches on the widget's TYPE_NAME string, then casts to T. The search order is the same as
// find_by_id, so the first widget of that type in tree order is returned, or nullptr.
template <typename T>
T* find_type(Widget& widget) {
  if (widget.type_name() == T::TYPE_NAME) return dynamic_cast<T*>(&widget);
  for (Widget* child : widget.children_mut()) {
    if (T* found = find_type<T>(*child)) return found;
  }
  return nullptr;
}

// The application inside the window's frame loop, 1280 x 800 unless a test says otherwise.
class FocusTest : public testing::AppTest {
 public:  // the rows of a table drive the fixture too
  // Builds a fresh application each time it is called, so a table-driven test can start over per
  // row: assigning m_driver destroys the previous driver and the application it owned. The route
  // is opened before the driver takes the application, and one frame runs at the end so root() and
  // focused() have a built tree before the first key arrives.
  ZunoApp& start(Route route = Route::home(), double width = 1280.0, double height = 800.0, bool narrow = false) {
    ZunoApp& app = make_app();
    // The narrow preview is made at the default size, as the launch factory does without an explicit one.
    app.set_window_size(narrow ? 1280.0 : width, height);
    // In narrow mode the application keeps the 1280-wide window size, while the driver's viewport
    // below still gets the requested width, e.g. 560.
    if (narrow) app.set_narrow_preview(true);
    app.open_route(std::move(route));
    // A plain pointer is kept because the next line moves ownership of the application into the
    // driver. It stays valid only while m_driver lives.
    m_zuno = &app;
    m_driver = std::make_unique<vesk_ui::window::FrameDriver>(std::move(m_app), m_theme, nullptr);
    m_driver->set_document(&m_document_hook);
    // As the entry point does: the key table decides which keys move the focus.
    m_driver->set_focus_keys(focus_move_for);
    // The scale factor is 1.0, so viewport points and the bounds the tests click at are the same
    // units.
    m_driver->set_viewport({width, height}, 1.0);
    frame();
    return app;
  }
  // Destroys the driver, and with it the application, in the destructor body. This happens before
  // any fixture member it was given, such as the theme, goes away.
  ~FocusTest() override { m_driver.reset(); }
  // The demo video's watch page at the default size, its player paused a minute in.
  void start_on_paused_demo() {
    // The demo state is shown before navigating, so the watch page is built with it. Pausing
    // before the seek keeps the position at exactly 60 000 ms, which leaves room for the 5 s and
    // 10 s seeks back.
    start();
    m_zuno->show_play_demo_state();
    message(command::UiMessage::Navigate{Route::watch(std::string(PLAY_DEMO_VIDEO))});
    player().pause();
    player().seek_to_ms(60'000);
    frame();
  }

  void frame() { m_driver->run_frame(); }
  // Each key is a press followed by a release of an empty key, with no frame in between. Only the
  // press's handled flag is returned, so callers test whether something took the key, not the
  // release.
  bool key(Key key, Modifiers modifiers = NONE) {
    const bool handled = m_driver->deliver(vesk_ui::Event::key(std::move(key)), modifiers);
    m_driver->deliver(vesk_ui::Event::key(Key{}, vesk_ui::PressState::Released), modifiers);
    return handled;
  }
  bool press(NamedKey named, Modifiers modifiers = NONE) { return key(Key::named_key(named), modifiers); }
  // One character event per byte, with no frames between them, like fast typing. Multi-byte text
  // would be split, so the tests type plain ASCII only.
  void type(std::string_view text) {
    for (const char c : text) key(Key::character(std::string(1, c)));
  }
  // Clicks the widget with `id`; a missing widget fails the test rather than ending the program.
  void click_id(std::string_view id) {
    // The ASSERT ends only this helper, not the calling test. Callers that go on after it must
    // check HasFatalFailure themselves.
    Widget* widget = find_by_id(root(), id);
    ASSERT_NE(widget, nullptr) << id;
    click(widget->bounds());
  }
  // Presses Tab until the widget `find` picks out of the current tree has the focus.
  void tab_to(const std::function<Widget*(Widget& root)>& find) {
    // The target is looked up again on every pass because each Tab may rebuild the tree. There are
    // at most 80 presses. If find returns nullptr and nothing is focused, the loop stops at once
    // and the first assertion reports it.
    for (int i = 0; i < 80 && m_driver->focused() != find(root()); ++i) press(NamedKey::Tab);
    ASSERT_NE(find(root()), nullptr);
    ASSERT_EQ(m_driver->focused(), find(root()));
  }
  void click_on(const std::function<Widget*(Widget& root)>& find) {
    Widget* widget = find(root());
    ASSERT_NE(widget, nullptr);
    click(widget->bounds());
  }
  // Clicks the rect's centre: a move, then press and release at the same point, with no frame
  // between them.
  void click(const vesk_ui::Rect& rect) {
    const vesk_ui::Point at = rect.center();
    m_driver->deliver(vesk_ui::Event::pointer_move(at), NONE);
    m_driver->deliver(vesk_ui::Event::pointer_button(vesk_ui::PointerButton::Primary, vesk_ui::PressState::Pressed, at),
                      NONE);
    m_driver->deliver(
        vesk_ui::Event::pointer_button(vesk_ui::PointerButton::Primary, vesk_ui::PressState::Released, at), NONE);
  }
  // The application's own message, carried out by an event nothing else looks at, then a frame.
  void message(command::UiMessage message) {
    // The message is queued before the event is delivered, so handling that event finds it. The
    // frame afterwards lets the tests read the rebuilt tree and model straight away.
    command::push_ui_message(m_zuno->ui_messages(), std::move(message));
    m_driver->deliver(vesk_ui::Event(vesk_ui::PointerLeaveEvent{}), NONE);
    frame();
  }
  // The two placeholder strings let tests compare the focus as text. A test expects "(none)" when
  // nothing has the keyboard.
  std::string focused_id() const {
    const Widget* focused = m_driver->focused();
    if (focused == nullptr) return "(none)";
    return std::string(focused->widget_id().value_or("(no id)"));
  }
  // The ids the focus visits over `count` presses of Tab (Shift+Tab when backwards).
  std::vector<std::string> tab_ids(std::size_t count, bool backwards = false) {
    std::vector<std::string> ids;
    for (std::size_t i = 0; i < count; ++i) {
      press(NamedKey::Tab, backwards ? SHIFT : NONE);
      ids.push_back(focused_id());
    }
    return ids;
  }
  Widget& root() { return m_driver->root(); }
  // Dereferences the application's player without a check, so it is only used on screens where the
  // tests have a player.
  vesk_ui::widget::video_player::VideoPlayer& player() { return *m_zuno->player(); }

  ZunoApp* m_zuno = nullptr;
  std::unique_ptr<vesk_ui::window::FrameDriver> m_driver;
};

TEST_F(FocusTest, TabVisitsTheScreensInReadingOrderAndShiftTabReverses) {
  struct Row {
    std::string name;
    Route route;
    // Compared against the start of the recorded stops. The stops reached after these are not
    // pinned.
    std::vector<std::string> first;  // the first stops, in order
    std::string later;               // a stop further on
  };
  const std::vector<Row> rows = {
      {"home",
       Route::home(),
       {"nav_toggle", "search_input", "nav_home", "nav_trending", "nav_subs", "nav_queue", "nav_history",
        "nav_settings", "video_card_vid_rust_async"},
       "video_card_vid_donut"},
      {"search",
       Route::search("rust"),
       {"nav_toggle", "back_btn", "search_input", "nav_home", "nav_trending", "nav_subs", "nav_queue", "nav_history",
        "nav_settings"},
       "type_chip_video"},
      {"settings",
       Route::settings(),
       {"nav_toggle", "back_btn", "search_input", "nav_home", "nav_trending", "nav_subs", "nav_queue", "nav_history",
        "nav_settings"},
       "switch_autoplay"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Every row starts from home and navigates by message, so the route change goes through the
    // same path as the application's own.
    ZunoApp& app = start(Route::home());
    if (row.route != Route::home()) {
      message(command::UiMessage::Navigate{row.route});
      ASSERT_EQ(app.model().route, row.route);
    }
    // Sixty presses are enough to pass the top bar and the rail and reach the row's later stop.
    // The first entries must equal row.first exactly.
    const std::vector<std::string> forward = tab_ids(60);
    ASSERT_GE(forward.size(), row.first.size());
    EXPECT_EQ(std::vector<std::string>(forward.begin(), forward.begin() + row.first.size()), row.first);
    EXPECT_NE(std::find(forward.begin(), forward.end(), row.later), forward.end()) << "never reached " << row.later;
    EXPECT_TRUE(m_driver->focus_visible()) << "keyboard focus shows its ring";

    // Shift+Tab walks the same stops back.
    std::vector<std::string> backward = tab_ids(20, true);
    // The focus sits on forward[59]. The first Shift+Tab should reach forward[58], and twenty
    // presses end at forward[39]. rbegin()+1 through rbegin()+21 yields exactly that reversed run,
    // which needs at least 21 forward stops.
    std::vector<std::string> expected(forward.rbegin() + 1, forward.rbegin() + 21);
    EXPECT_EQ(backward, expected);
  }
}

TEST_F(FocusTest, TabScrollsTheFocusedCardIntoView) {
  // At 500 high the feed is taller than its scroll area, so tabbing down the cards has to scroll.
  start(Route::home(), 1280.0, 500.0);
  auto* scroll = find_type<vesk_ui::widget::Scrollable>(root());
  ASSERT_NE(scroll, nullptr);
  for (int i = 0; i < 40; ++i) {
    press(NamedKey::Tab);
    const Widget* focused = m_driver->focused();
    ASSERT_NE(focused, nullptr);
    // Only the page scrolls; the top bar and the rail stay.
    if (!focused_id().starts_with("video_card_")) continue;
    const vesk_ui::Rect shown = focused->bounds();
    SCOPED_TRACE(focused_id());
    // Allows one unit of rounding. A card whose top is inside the scroll area must also end inside
    // it, and a card starting above the area fails outright.
    if (shown.y0 >= scroll->bounds().y0 - 1.0) {
      EXPECT_LE(shown.y1, scroll->bounds().y1 + 1.0) << "below the viewport";
    } else {
      ADD_FAILURE() << "above the viewport";
    }
  }
  // The offset must have grown, so the checks above did not pass only because every card visited
  // already fitted.
  EXPECT_GT(scroll->offset(), 0.0) << "the page scrolled to follow the focus";
}

TEST_F(FocusTest, TypingWhileTheTreeIsRebuiltKeepsEveryKeyAndTheCaret) {
  ZunoApp& app = start();
  click_id(SEARCH_INPUT_ID);
  ASSERT_EQ(focused_id(), SEARCH_INPUT_ID);
  EXPECT_FALSE(m_driver->focus_visible()) << "a click focuses without the ring";
  const std::string typed = "abcdefghij";
  for (const char c : typed) {
    // One character per rebuild: each key lands between two builds of the tree, the case where a
    // key or the caret could be lost.
    type(std::string(1, c));
    // A reply changed the model: the whole tree is built again under the field.
    message(command::UiMessage::ToggleResultType{0});
  }
  EXPECT_EQ(app.search_text_cell()->copy_text(), typed);
  auto* input = dynamic_cast<vesk_ui::widget::TextInput*>(find_by_id(root(), SEARCH_INPUT_ID));
  ASSERT_NE(input, nullptr);
  EXPECT_TRUE(input->is_focused());
  // The caret ends after the tenth character, at index 10, as if no rebuild had happened.
  EXPECT_EQ(input->caret(), typed.size());

  // A caret moved inside the text, and a selection, survive a rebuild too.
  press(NamedKey::Home);
  press(NamedKey::ArrowRight, SHIFT);
  message(command::UiMessage::ToggleResultType{0});
  input = dynamic_cast<vesk_ui::widget::TextInput*>(find_by_id(root(), SEARCH_INPUT_ID));
  EXPECT_EQ(input->caret(), 1u);
  EXPECT_EQ(input->anchor(), 0u);
  type("X");
  EXPECT_EQ(app.search_text_cell()->copy_text(), "Xbcdefghij");

  // When the application replaces the text, the caret goes to its end.
  publish_local_text(app.search_text_cell(), "new");
  message(command::UiMessage::ToggleResultType{0});
  input = dynamic_cast<vesk_ui::widget::TextInput*>(find_by_id(root(), SEARCH_INPUT_ID));
  EXPECT_EQ(input->caret(), 3u);
}

TEST_F(FocusTest, PaletteTakesTheKeyboardAndGivesItBack) {
  ZunoApp& app = start();
  click_id(SEARCH_INPUT_ID);
  // The search field has the keyboard when Ctrl+K is pressed. This checks that the palette takes
  // the focus away from a focused field and later gives it back.
  key(Key::character("k"), CTRL);
  frame();
  ASSERT_TRUE(app.model().palette_open);
  EXPECT_EQ(focused_id(), "palette_input") << "opening the palette focuses its field";
  type("donut");
  frame();
  frame();
  EXPECT_EQ(app.palette_text_cell()->copy_text(), "donut");
  // An empty search text shows that the keys typed while the palette was open reached only the
  // palette's field.
  EXPECT_EQ(app.search_text_cell()->copy_text(), "") << "nothing typed reached the field behind";

  // Tab stays inside the palette.
  for (const std::string& id : tab_ids(6)) {
    EXPECT_TRUE(id == "palette_input" || id.starts_with("palette_row_")) << id;
  }
  // The arrows move along the field and the rows.
  click_id("palette_input");
  struct Step {
    NamedKey key;
    std::string focused;
  };
  // Down from the field reaches the first row, Up returns to the field, and Down reaches the row
  // again. Each step is checked against the focused id.
  for (const Step& step : std::vector<Step>{{NamedKey::ArrowDown, "palette_row_0"},
                                            {NamedKey::ArrowUp, "palette_input"},
                                            {NamedKey::ArrowDown, "palette_row_0"}}) {
    press(step.key);
    EXPECT_EQ(focused_id(), step.focused);
  }
  // Escape shuts it and the field behind has the keyboard again.
  press(NamedKey::Escape);
  frame();
  EXPECT_FALSE(app.model().palette_open);
  EXPECT_EQ(focused_id(), SEARCH_INPUT_ID);
  EXPECT_EQ(app.model().route, Route::home()) << "Escape closed the palette only";

  // Ctrl+K shows the last query again, selected: a word of a title typed replaces it. Down, Enter: the video
  // opens.
  key(Key::character("k"), CTRL);
  frame();
  EXPECT_EQ(app.palette_text_cell()->copy_text(), "donut");
  type("Donut");
  frame();
  EXPECT_EQ(app.palette_text_cell()->copy_text(), "Donut") << "typing went on from the last query";
  frame();
  frame();
  // Down focuses the first result and Enter opens it. For this query that is vid_donut, and
  // opening it also closes the palette.
  press(NamedKey::ArrowDown);
  EXPECT_EQ(focused_id(), "palette_row_0");
  press(NamedKey::Enter);
  frame();
  EXPECT_EQ(app.model().route, Route::watch("vid_donut"));
  EXPECT_FALSE(app.model().palette_open);
}

// Asking for the palette while it is open (a click on the empty part of its card, or its message from anywhere
// else) leaves its field as it is: only opening it selects the last query for typing to replace, so nothing
// typed is lost.
TEST_F(FocusTest, AskingForAnOpenPaletteKeepsWhatWasTyped) {
  struct Row {
    const char* name;
    std::function<void(FocusTest&)> ask_again;
  };
  const std::vector<Row> rows = {
      {"the palette's message", [](FocusTest& t) { t.message(command::UiMessage::OpenPalette{}); }},
      {"a click on its card",
       [](FocusTest& t) {
         const Widget* card = find_by_id(t.root(), "palette_card");
         ASSERT_NE(card, nullptr);
         const vesk_ui::Rect edge = card->bounds();
         // A 4 x 4 rect inset 2 units from the card's top-left corner. Its centre, 4 units in from
         // each edge, is where the click lands, on the card but away from its field and rows.
         t.click({edge.x0 + 2, edge.y0 + 2, edge.x0 + 6, edge.y0 + 6});
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ZunoApp& app = start();
    key(Key::character("k"), CTRL);
    frame();
    ASSERT_EQ(focused_id(), "palette_input");
    // Typing "don", asking for the palette again, then typing "ut" must give "donut". Had the
    // request selected the text again, "ut" would have replaced it and left "ut".
    type("don");
    frame();
    row.ask_again(*this);
    frame();
    ASSERT_TRUE(app.model().palette_open);
    EXPECT_EQ(focused_id(), "palette_input");
    type("ut");
    frame();
    EXPECT_EQ(app.palette_text_cell()->copy_text(), "donut");
  }
}

TEST_F(FocusTest, ArrowKeysMoveAlongTheFeedGrid) {
  start();
  // Tab into the grid, to its first card.
  for (int i = 0; i < 40 && !focused_id().starts_with("video_card_"); ++i) press(NamedKey::Tab);
  const Widget* first = m_driver->focused();
  ASSERT_NE(first, nullptr);
  ASSERT_TRUE(focused_id().starts_with("video_card_"));
  press(NamedKey::ArrowRight);
  const Widget* right = m_driver->focused();
  ASSERT_NE(right, nullptr);
  EXPECT_NE(right, first);
  // Allows one unit of rounding. Right must keep the row's top and move to a card further right.
  EXPECT_NEAR(right->bounds().y0, first->bounds().y0, 1.0) << "Right stays on the row";
  EXPECT_GT(right->bounds().x0, first->bounds().x0);
  press(NamedKey::ArrowDown);
  const Widget* below = m_driver->focused();
  ASSERT_NE(below, nullptr);
  // The card below must start at or under the bottom of the card it came from, in the same column
  // within one unit.
  EXPECT_GT(below->bounds().y0, right->bounds().y1 - 1.0) << "Down goes to the next row";
  EXPECT_NEAR(below->bounds().x0, right->bounds().x0, 1.0) << "in the same column";
  press(NamedKey::ArrowUp);
  press(NamedKey::ArrowLeft);
  // Up then Left retraces Right then Down, so the focus must come back to the very first card.
  EXPECT_EQ(m_driver->focused(), first);
  const std::string card = focused_id();
  press(NamedKey::Enter);
  frame();
  // The card's id minus its "video_card_" prefix is the video's id. For example,
  // "video_card_vid_donut" gives Route::watch("vid_donut").
  EXPECT_EQ(m_zuno->model().route, Route::watch(card.substr(std::string("video_card_").size())));
}

TEST_F(FocusTest, PlayerKeysWorkOnTheWatchPageUnlessTextIsTyped) {
  start();
  m_zuno->show_play_demo_state();
  message(command::UiMessage::Navigate{Route::watch(std::string(PLAY_DEMO_VIDEO))});
  player().pause();
  player().seek_to_ms(60'000);
  using Player = vesk_ui::widget::video_player::VideoPlayer;
  struct Row {
    std::string name;
    Key key;
    // Checks the player after the key, given its position before it.
    std::function<void(const Player&, std::uint64_t)> check;
  };
  // Casts both positions to signed before subtracting, so a seek back reads as -5000 rather than
  // wrapping around as an unsigned difference.
  const auto moved_by = [](std::int64_t delta) {
    return [delta](const Player& p, std::uint64_t before) {
      EXPECT_EQ(static_cast<std::int64_t>(p.position_ms()) - static_cast<std::int64_t>(before), delta);
    };
  };
  // The rows run in order on one player, and each row builds on the last. K pauses before the
  // seeks, so the position does not move during them. From 60 000 the rows go 65 000, 60 000, 70
  // 000, 60 000, then to the end and to 0. Upper-case J, M and F must act like the lower-case
  // letters.
  const std::vector<Row> rows = {
      {"Space plays", Key::named_key(NamedKey::Space), [](const Player& p, auto) { EXPECT_TRUE(p.is_playing()); }},
      {"K pauses", Key::character("k"), [](const Player& p, auto) { EXPECT_FALSE(p.is_playing()); }},
      {"Right seeks 5 s on", Key::named_key(NamedKey::ArrowRight), moved_by(5000)},
      {"Left seeks 5 s back", Key::named_key(NamedKey::ArrowLeft), moved_by(-5000)},
      {"L jumps 10 s on", Key::character("l"), moved_by(10000)},
      {"J jumps 10 s back", Key::character("J"), moved_by(-10000)},
      {"End goes to the end", Key::named_key(NamedKey::End),
       [](const Player& p, auto) { EXPECT_EQ(p.position_ms(), p.duration_ms()); }},
      {"Home goes to the start", Key::named_key(NamedKey::Home),
       [](const Player& p, auto) { EXPECT_EQ(p.position_ms(), 0u); }},
      {"M mutes", Key::character("m"), [](const Player& p, auto) { EXPECT_TRUE(p.is_muted()); }},
      {"M again unmutes", Key::character("M"), [](const Player& p, auto) { EXPECT_FALSE(p.is_muted()); }},
      {"F goes full screen", Key::character("f"),
       [](const Player& p, auto) { EXPECT_EQ(p.display_mode(), vesk_ui::widget::DisplayModeHook::MODE_FULL_SCREEN); }},
      {"F again comes back", Key::character("F"),
       [](const Player& p, auto) { EXPECT_EQ(p.display_mode(), vesk_ui::widget::DisplayModeHook::MODE_WINDOWED); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::uint64_t before = player().position_ms();
    // Every player key must be reported as handled, besides changing the player.
    EXPECT_TRUE(key(row.key));
    row.check(player(), before);
    frame();
  }

  // In the search field a space is text.
  click_id(SEARCH_INPUT_ID);
  const bool playing = player().is_playing();
  type("f");
  key(Key::named_key(NamedKey::Space));
  EXPECT_EQ(player().is_playing(), playing);
  EXPECT_EQ(m_zuno->search_text_cell()->copy_text(), "f ");
  EXPECT_EQ(player().display_mode(), vesk_ui::widget::DisplayModeHook::MODE_WINDOWED);
}

TEST_F(FocusTest, SpaceOnTheWatchPageIsAControlsOnlyWhileItShowsTheRing) {
  using Find = std::function<Widget*(Widget&)>;
  const Find like = [](Widget& root) { return find_by_id(root, "like_btn"); };
  // The watch page's one switch: autoplay, beside "Up next".
  const Find autoplay_switch = [](Widget& root) -> Widget* { return find_type<widgets::controls::Switch>(root); };
  const Find search_field = [](Widget& root) { return find_by_id(root, SEARCH_INPUT_ID); };
  struct Row {
    std::string name;
    Find target;
    bool by_tab;  // else clicked
    Key key;
    bool plays_or_pauses;
    bool likes;
    bool flips_autoplay;
  };
  const Key space = Key::named_key(NamedKey::Space);
  // The fields after the key are what the key must change: playback, the like, the autoplay
  // setting. A clicked control passes Space to the player. A control reached with Tab takes Space
  // for itself but not K. Enter acts on the control either way.
  const std::vector<Row> rows = {
      {"clicked Like", like, false, space, true, false, false},
      {"Like reached with Tab", like, true, space, false, true, false},
      {"clicked Autoplay switch", autoplay_switch, false, space, true, false, false},
      {"Autoplay switch reached with Tab", autoplay_switch, true, space, false, false, true},
      {"Enter on a clicked Like", like, false, Key::named_key(NamedKey::Enter), false, true, false},
      {"K on Like reached with Tab", like, true, Key::character("k"), true, false, false},
      {"the search field", search_field, false, space, false, false, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Wide enough for the whole related column, with the switch, to lie inside the window.
    start(Route::home(), 1600.0, 1000.0);
    m_zuno->show_play_demo_state();
    const std::string video(PLAY_DEMO_VIDEO);
    message(command::UiMessage::Navigate{Route::watch(video)});
    if (row.by_tab) {
      tab_to(row.target);
    } else {
      click_on(row.target);
    }
    // A failed assertion inside tab_to or click_on ends only that helper. Returning here stops the
    // test before a key is sent to the wrong place.
    if (HasFatalFailure()) return;
    frame();
    // Clicks on Like and on the switch did what a click does; the key is measured from here.
    const bool playing = player().is_playing();
    const bool liked = m_zuno->model().is_liked(video);
    const bool autoplay = m_zuno->model().settings.flag(model::SettingFlag::Autoplay);
    key(row.key);
    frame();
    EXPECT_EQ(player().is_playing() != playing, row.plays_or_pauses);
    EXPECT_EQ(m_zuno->model().is_liked(video) != liked, row.likes);
    EXPECT_EQ(m_zuno->model().settings.flag(model::SettingFlag::Autoplay) != autoplay, row.flips_autoplay);
  }
}

// The ring shows where the keyboard put the focus, never where a click did: a clicked control draws just as it
// does without the focus, and the window draws no ring.
TEST_F(FocusTest, AClickedControlShowsNoFocusRing) {
  using Find = std::function<vesk_ui::Rect(FocusTest&)>;
  struct Row {
    std::string name;
    Find where;
  };
  const std::vector<Row> rows = {
      {"the Autoplay switch",
       [](FocusTest& t) {
         Widget* found = find_type<widgets::controls::Switch>(t.root());
         // An empty rect when the switch is missing, which the ASSERT_FALSE on the target then
         // reports.
         return found == nullptr ? vesk_ui::Rect{} : found->bounds();
       }},
      {"the player's Play button",
       [](FocusTest& t) {
         Widget* host = find_by_id(t.root(), "watch_video_surface");
         if (host == nullptr) return vesk_ui::Rect{};
         // The controls are revealed, then laid out against the video host's bounds, to get the
         // rect the click below aims at.
         t.player().reveal_controls();
         return t.player().controls_layout(host->bounds()).play_button;
       }},
  };
  // Draws the widget alone onto a recording canvas with the dark theme and counts the stroke
  // operations. A focus ring would add strokes.
  const auto strokes = [](const Widget& widget) {
    widgets::testing::RecordingCanvas canvas;
    widgets::testing::NullTextRenderer text;
    const vesk_ui::Theme theme = vesk_ui::Theme::dark();
    widget.draw(vesk_ui::widget::DrawContext(canvas, text, theme));
    return std::count_if(canvas.ops.begin(), canvas.ops.end(),
                         [](const auto& op) { return op.kind == widgets::testing::RecordingCanvas::Op::Kind::Stroke; });
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    start(Route::home(), 1600.0, 1000.0);
    m_zuno->show_play_demo_state();
    message(command::UiMessage::Navigate{Route::watch(std::string(PLAY_DEMO_VIDEO))});
    const vesk_ui::Rect target = row.where(*this);
    ASSERT_FALSE(target.is_empty());
    click(target);
    frame();
    Widget* focused = m_driver->focused();
    ASSERT_NE(focused, nullptr) << "a click focuses the control";
    EXPECT_FALSE(m_driver->focus_visible());
    const auto with_focus = strokes(*focused);
    // Draws the same widget with and without focus and compares the stroke counts, then gives the
    // focus back so the driver's state is as it was.
    focused->set_focus(false);
    EXPECT_EQ(strokes(*focused), with_focus) << "the control draws a ring of its own";
    focused->set_focus(true);
  }
}

TEST_F(FocusTest, PlayerKeysChangeThePlayerWithoutBuildingThePageAgain) {
  start_on_paused_demo();
  // Builds a pressed key event with its third field set to true. This file uses that form for a
  // held key's repeat.
  const auto held = [](Key key) {
    return vesk_ui::Event(vesk_ui::KeyEvent{std::move(key), vesk_ui::PressState::Pressed, true});
  };
  struct Row {
    std::string name;
    vesk_ui::Event event;
  };
  const std::vector<Row> rows = {
      {"Space", vesk_ui::Event::key(Key::named_key(NamedKey::Space))},
      {"K", vesk_ui::Event::key(Key::character("k"))},
      {"held Right", held(Key::named_key(NamedKey::ArrowRight))},
      {"held Left", held(Key::named_key(NamedKey::ArrowLeft))},
      {"L", vesk_ui::Event::key(Key::character("l"))},
      {"M", vesk_ui::Event::key(Key::character("m"))},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Reads the build count and the player's state before the key, so the key's effect and the
    // absence of a rebuild can both be checked.
    const std::uint64_t builds = m_driver->build_count();
    const std::uint64_t position = player().position_ms();
    const bool playing = player().is_playing();
    const bool muted = player().is_muted();
    EXPECT_TRUE(m_driver->deliver(row.event, NONE));
    const vesk_ui::window::FrameReport report = m_driver->run_frame();
    // At least one of position, playback or mute must have changed. Held arrows still seek, unlike
    // the keys that flip a state.
    EXPECT_TRUE(player().position_ms() != position || player().is_playing() != playing || player().is_muted() != muted)
        << "the key did nothing";
    // The build count stays the same and the frame reports no layout, so the change reached the
    // player without building the page or laying it out again.
    EXPECT_EQ(m_driver->build_count(), builds);
    EXPECT_FALSE(report.laid_out);
  }
}

// A held key that plays, pauses, mutes, goes full screen or jumps to an end acts once, not on every repeat, and
// its repeats reach nothing else.
TEST_F(FocusTest, AHeldKeyThatFlipsAStateActsOnce) {
  start_on_paused_demo();
  using Player = vesk_ui::widget::video_player::VideoPlayer;
  struct State {
    bool playing;
    bool muted;
    std::uint8_t display_mode;
    std::uint64_t position;
    // The defaulted comparison covers all four fields, so any change in playback, mute, display
    // mode or position counts as the repeat acting.
    bool operator==(const State&) const = default;
  };
  const auto state = [](const Player& p) {
    return State{p.is_playing(), p.is_muted(), p.display_mode(), p.position_ms()};
  };
  const std::vector<std::pair<std::string, Key>> rows = {
      {"Space", Key::named_key(NamedKey::Space)},
      {"K", Key::character("k")},
      {"F", Key::character("f")},
      {"M", Key::character("m")},
      {"End", Key::named_key(NamedKey::End)},
  };
  for (const auto& [name, pressed] : rows) {
    SCOPED_TRACE(name);
    // Only a repeat is sent, with no first press before it. It must still be reported as handled,
    // so it reaches no other control, yet leave the player exactly as it was.
    const State before = state(player());
    EXPECT_TRUE(
        m_driver->deliver(vesk_ui::Event(vesk_ui::KeyEvent{pressed, vesk_ui::PressState::Pressed, true}), NONE));
    frame();
    EXPECT_EQ(state(player()), before) << "a repeat acted";
  }
}

// The palette holds the page under it: the player keys reach the palette's control, never the player behind.
TEST_F(FocusTest, PlayerKeysWhileThePaletteIsOpenLeaveThePlayerAlone) {
  start();
  m_zuno->show_play_demo_state();
  message(command::UiMessage::Navigate{Route::watch(std::string(PLAY_DEMO_VIDEO))});
  player().pause();
  key(Key::character("k"), CTRL);
  frame();
  ASSERT_TRUE(m_zuno->model().palette_open);
  type("donut");
  frame();
  frame();
  // Moves the focus onto the first result, so the letters below go to a row rather than the
  // palette's text field.
  press(NamedKey::ArrowDown);
  ASSERT_EQ(focused_id(), "palette_row_0");
  const std::uint8_t mode = player().display_mode();
  // K would play the paused player, M would mute it, and F would go full screen. Each must leave
  // the player alone, keep the palette open and keep the focus on the row.
  for (const Key& pressed : {Key::character("k"), Key::character("m"), Key::character("f")}) {
    SCOPED_TRACE(pressed.text);
    key(pressed);
    frame();
    EXPECT_FALSE(player().is_playing());
    EXPECT_FALSE(player().is_muted());
    EXPECT_EQ(player().display_mode(), mode);
    EXPECT_TRUE(m_zuno->model().palette_open);
    EXPECT_EQ(focused_id(), "palette_row_0");
  }
}

TEST_F(FocusTest, ClickOnThePictureTogglesPlaybackAndDoubleClickGoesFullScreen) {
  start();
  m_zuno->show_play_demo_state();
  message(command::UiMessage::Navigate{Route::watch(std::string(PLAY_DEMO_VIDEO))});
  Widget* host = find_by_id(root(), "watch_video_surface");
  ASSERT_NE(host, nullptr);
  // Away from the controls along the bottom.
  const vesk_ui::Rect picture = host->bounds();
  // The point is centred across the picture and a third of the way down.
  const vesk_ui::Point at{picture.x0 + picture.width() / 2.0, picture.y0 + picture.height() / 3.0};
  // Sends a primary button event with an explicit click count, as the platform reports for double
  // clicks, without running a frame.
  const auto primary = [&](vesk_ui::PressState state, std::uint8_t clicks) {
    vesk_ui::PointerButtonEvent event{vesk_ui::PointerButton::Primary, state, at};
    event.click_count = clicks;
    m_driver->deliver(vesk_ui::Event(event), NONE);
  };
  const bool playing = player().is_playing();
  primary(vesk_ui::PressState::Pressed, 1);
  primary(vesk_ui::PressState::Released, 1);
  EXPECT_NE(player().is_playing(), playing) << "a click plays or pauses";
  // The second press carries a count of 2. It undoes the toggle of the first click and goes full
  // screen, so playback ends where it began.
  primary(vesk_ui::PressState::Pressed, 2);
  primary(vesk_ui::PressState::Released, 1);
  EXPECT_EQ(player().is_playing(), playing) << "the double click takes its first click's toggle back";
  EXPECT_EQ(player().display_mode(), vesk_ui::widget::DisplayModeHook::MODE_FULL_SCREEN);
  frame();
  // In full screen the tree holds no Scrollable, which shows that the page around the picture is
  // gone.
  EXPECT_EQ(find_type<vesk_ui::widget::Scrollable>(root()), nullptr) << "full screen shows the picture alone";
  press(NamedKey::Escape);
  frame();
  EXPECT_EQ(player().display_mode(), vesk_ui::widget::DisplayModeHook::MODE_WINDOWED) << "Escape leaves it";
  EXPECT_EQ(m_zuno->model().route, Route::watch(std::string(PLAY_DEMO_VIDEO))) << "and nothing more";
}

TEST_F(FocusTest, EscapeClosesTheInnermostThingFirst) {
  struct Row {
    std::string name;
    std::function<void(FocusTest&)> open;
    std::function<bool(FocusTest&)> still_open;
  };
  const std::vector<Row> rows = {
      {"the player's menu",
       [](FocusTest& t) {
         auto& p = t.player();
         // Gives the player one setting with two choices, so its controls include a settings
         // button to click. The layout assertion below checks that.
         p.set_setting({"quality", "Quality", {"1080p", "360p"}, 0, 0, 0});
         p.reveal_controls();
         Widget* host = find_by_id(t.root(), "watch_video_surface");
         const auto layout = p.controls_layout(host->bounds());
         ASSERT_TRUE(layout.settings_button.has_value());
         t.click(*layout.settings_button);
         ASSERT_TRUE(p.settings_menu_open());
       },
       [](FocusTest& t) { return t.player().settings_menu_open(); }},
      {"the palette",
       [](FocusTest& t) {
         t.key(Key::character("k"), CTRL);
         t.frame();
       },
       [](FocusTest& t) { return t.m_zuno->model().palette_open; }},
      {"full screen",
       [](FocusTest& t) {
         t.key(Key::character("f"));
         t.frame();
       },
       [](FocusTest& t) { return t.player().display_mode() == vesk_ui::widget::DisplayModeHook::MODE_FULL_SCREEN; }},
      // Escape there leaves the field and keeps what was typed.
      {"the top bar's search field",
       [](FocusTest& t) {
         t.click_id(SEARCH_INPUT_ID);
         t.type("donut");
         t.frame();
       },
       [](FocusTest& t) {
         EXPECT_EQ(t.m_zuno->search_text_cell()->copy_text(), "donut");
         return t.focused_id() == SEARCH_INPUT_ID;
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    start();
    m_zuno->show_play_demo_state();
    message(command::UiMessage::Navigate{Route::watch(std::string(PLAY_DEMO_VIDEO))});
    row.open(*this);
    ASSERT_TRUE(row.still_open(*this));
    // The first Escape must close only what the row opened and stay on the watch page. The second,
    // with nothing open, goes back to home, the route start() opened before the navigation.
    press(NamedKey::Escape);
    frame();
    EXPECT_FALSE(row.still_open(*this));
    EXPECT_EQ(m_zuno->model().route, Route::watch(std::string(PLAY_DEMO_VIDEO))) << "no page was left";
    press(NamedKey::Escape);
    frame();
    EXPECT_EQ(m_zuno->model().route, Route::home()) << "with nothing open Escape goes back";
  }
}

TEST_F(FocusTest, EscapeClosesThePaletteBeforeTheDrawerUnderIt) {
  // The drawer counts as open when a NavSplit is in the tree and shows its sidebar.
  const auto drawer_open = [this] {
    auto* split = find_type<vesk_ui::widget::NavSplit>(root());
    return split != nullptr && split->sidebar_shown();
  };
  // A 560-wide viewport with the narrow preview on, which starts with the drawer shown. The
  // palette then opens over it.
  ZunoApp& app = start(Route::home(), 560.0, 800.0, true);
  ASSERT_TRUE(drawer_open());
  key(Key::character("k"), CTRL);
  frame();
  ASSERT_TRUE(app.model().palette_open);
  press(NamedKey::Escape);
  frame();
  EXPECT_FALSE(app.model().palette_open) << "the palette lies over the drawer: it closes first";
  EXPECT_TRUE(drawer_open());
  press(NamedKey::Escape);
  frame();
  EXPECT_FALSE(drawer_open());
  EXPECT_EQ(app.model().route, Route::home());
}

TEST_F(FocusTest, NarrowDrawerClosesWithTheMenuButtonAndEscape) {
  const auto drawer_open = [this] {
    auto* split = find_type<vesk_ui::widget::NavSplit>(root());
    return split != nullptr && split->sidebar_shown();
  };
  ZunoApp& app = start(Route::home(), 560.0, 800.0, true);
  EXPECT_TRUE(drawer_open()) << "the narrow preview starts with the drawer shown";
  press(NamedKey::Escape);
  frame();
  EXPECT_FALSE(drawer_open()) << "Escape closes it";
  EXPECT_EQ(app.model().route, Route::home());
  // message() runs a frame, so the drawer's state can be read right after each toggle.
  message(command::UiMessage::ToggleSidebar{});
  EXPECT_TRUE(drawer_open()) << "the menu button opens it";
  message(command::UiMessage::ToggleSidebar{});
  EXPECT_FALSE(drawer_open()) << "and closes it";
}

// A click anywhere along a field box's line (above or below its text, in the box's own height) gives the field
// the keyboard, as the box the user sees suggests: the search box and the palette's field.
TEST_F(FocusTest, AClickOnAFieldBoxAboveOrBelowItsTextFocusesTheField) {
  struct Row {
    const char* name;
    std::string field;
    float box_height;
    std::function<void(FocusTest&)> before;
  };
  const std::vector<Row> rows = {
      {"search box", std::string(SEARCH_INPUT_ID), screens::SEARCH_BOX_HEIGHT, [](FocusTest&) {}},
      {"palette field", "palette_input", screens::PALETTE_FIELD_HEIGHT,
       [](FocusTest& test) {
         test.key(Key::character("k"), CTRL);
         test.frame();
         test.type("donut");
         test.frame();
         test.frame();
       }},
  };
  for (const Row& row : rows) {
    // -1 clicks near the top of the box and +1 near its bottom.
    for (const double edge : {-1.0, 1.0}) {
      SCOPED_TRACE(std::string(row.name) + (edge < 0 ? ", near its top" : ", near its bottom"));
      start();
      row.before(*this);
      Widget* field = find_by_id(root(), row.field);
      ASSERT_NE(field, nullptr);
      // The focus is elsewhere first: on the first result in the palette, nowhere on the page.
      if (row.field == "palette_input") {
        press(NamedKey::ArrowDown);
        ASSERT_EQ(focused_id(), "palette_row_0");
      } else {
        ASSERT_EQ(focused_id(), "(none)");
      }
      const vesk_ui::Point centre = field->bounds().center();
      // Moves from the field's centre by half the box height less 4, to land 4 units inside the
      // box's top or bottom edge. For example, a box 40 high would put the click 16 above or below
      // the centre.
      const vesk_ui::Point at{centre.x, centre.y + edge * (row.box_height / 2.0 - 4.0)};
      // click() aims at a rect's centre, so a 2 x 2 rect around the point puts the click exactly
      // on it.
      click({at.x - 1.0, at.y - 1.0, at.x + 1.0, at.y + 1.0});
      EXPECT_EQ(focused_id(), row.field);
    }
  }
}

}  // namespace
}  // namespace zuno::app
