/*
 * Tests keyboard and pointer input fed to ZunoApp through the fixture's press_key and send, whose
 * bool says whether the app handled the event. It covers the Ctrl+K palette shortcut, Enter in the
 * search field, and the back keys, the mouse back button and Escape as the palette and the compact
 * sidebar change them. Space and K playback and the left-edge swipe that goes back are covered
 * too. Each case builds a fresh app and reads the route, the model, the player or the navigation
 * back list afterwards.
 */
#include <gtest/gtest.h>

#include "app_fixture.h"
#include "lib/base/log.h"
#include "platform/dore_devad/media_engine.h"
#include "platform/vesk_ui/media/video_player.h"
#include "src/actions/zuno_operation.h"

namespace zuno::app {
namespace {

using model::Route;
using testing::AppTest;
using vesk_ui::Key;
using vesk_ui::NamedKey;

// Depth-first over children_mut, returning the first widget whose id matches, or null when none
// does.
vesk_ui::widget::Widget* find_by_id(vesk_ui::widget::Widget& widget, std::string_view id) {
  if (widget.widget_id() == id) return &widget;
  for (vesk_ui::widget::Widget* child : widget.children_mut()) {
    if (vesk_ui::widget::Widget* found = find_by_id(*child, id)) return found;
  }
  return nullptr;
}

const vesk_ui::Modifiers CTRL{true, false, false, false};
const vesk_ui::Modifiers ALT{false, true, false, false};

// Ctrl+K opens and Ctrl+Shift-case K closes, so the shortcut ignores letter case. A release with
// Ctrl isn't handled, and a plain "k" neither handles nor opens the palette.
TEST_F(AppTest, PaletteKeyTogglesThePaletteWithEitherCase) {
  ZunoApp& app = make_app();
  EXPECT_TRUE(press_key(Key::character("k"), CTRL));
  EXPECT_TRUE(app.model().palette_open);
  EXPECT_TRUE(press_key(Key::character("K"), CTRL));
  EXPECT_FALSE(app.model().palette_open);
  EXPECT_FALSE(send(vesk_ui::Event::key(Key::character("k"), vesk_ui::PressState::Released), CTRL));
  EXPECT_FALSE(press_key(Key::character("k")));
  EXPECT_FALSE(app.model().palette_open);
}

TEST_F(AppTest, EnterSearchesOnlyFromTheSearchField) {
  ZunoApp& app = make_app();
  lay_out(1280, 800);
  publish_local_text(app.search_text_cell(), "donut");
  press_key(Key::named_key(NamedKey::Enter));
  EXPECT_EQ(app.model().route, Route::home()) << "Enter elsewhere does not leave the page";

  // Enter only searches while the search input has focus, so the input is found in the laid-out
  // widget tree and focused by hand.
  vesk_ui::widget::Widget* input = find_by_id(app, SEARCH_INPUT_ID);
  ASSERT_NE(input, nullptr);
  input->set_focus(true);
  press_key(Key::named_key(NamedKey::Enter));
  EXPECT_EQ(app.model().route, Route::search("donut"));
  EXPECT_EQ(app.model().search_text, "donut");
  EXPECT_FALSE(app.model().search_pending) << "pending only in live runs";
  // The search sends exactly one fetch request for the query; the empty query below navigates to
  // search("") but adds no request.
  ASSERT_EQ(sent_requests().size(), 1u);
  EXPECT_EQ(sent_requests()[0], api::FetchRequest::search("donut"));

  publish_local_text(app.search_text_cell(), "");
  lay_out(1280, 800);
  find_by_id(app, SEARCH_INPUT_ID)->set_focus(true);
  press_key(Key::named_key(NamedKey::Enter));
  EXPECT_EQ(app.model().route, Route::search(""));
  EXPECT_EQ(sent_requests().size(), 1u) << "an empty query sends nothing";
}

TEST_F(AppTest, BackKeysAndEscapeFollowThePaletteAndTheSidebar) {
  ZunoApp& app = make_app();
  // At width 600 the window is compact, where the sidebar is shown on request and Escape hides it
  // first.
  app.set_window_size(600, 800);  // compact
  app.navigate(Route::trending());

  app.model_mut().palette_open = true;
  // With the palette open, BrowserBack and Alt+Left are not handled and the route stays; Escape
  // then closes the palette without leaving the page.
  EXPECT_FALSE(press_key(Key::named_key(NamedKey::BrowserBack)));
  EXPECT_FALSE(press_key(Key::named_key(NamedKey::ArrowLeft), ALT));
  EXPECT_EQ(app.model().route, Route::trending());
  EXPECT_TRUE(press_key(Key::named_key(NamedKey::Escape)));
  EXPECT_FALSE(app.model().palette_open);
  EXPECT_EQ(app.model().route, Route::trending());

  app.navigate(Route::queue());
  EXPECT_FALSE(press_key(Key::named_key(NamedKey::ArrowLeft))) << "ArrowLeft needs Alt";
  EXPECT_TRUE(press_key(Key::named_key(NamedKey::ArrowLeft), ALT));
  EXPECT_EQ(app.model().route, Route::trending());

  run_message(command::UiMessage::ToggleSidebar{});
  ASSERT_TRUE(app.sidebar_visible());
  // The first Escape only hides the sidebar and reports unhandled; the second goes back from
  // trending to home.
  EXPECT_FALSE(press_key(Key::named_key(NamedKey::Escape))) << "the first Escape hides the sidebar";
  EXPECT_FALSE(app.sidebar_visible());
  EXPECT_EQ(app.model().route, Route::trending());
  EXPECT_TRUE(press_key(Key::named_key(NamedKey::Escape)));
  EXPECT_EQ(app.model().route, Route::home());
  EXPECT_FALSE(press_key(Key::named_key(NamedKey::BrowserBack))) << "nothing to go back to";
}

TEST_F(AppTest, BackKeysAndTheMouseBackButtonGoBackUnlessThePaletteIsOpen) {
  struct Row {
    std::string name;
    vesk_ui::Event press;
    vesk_ui::Modifiers modifiers;
  };
  const std::vector<Row> rows = {
      {"the Back key", vesk_ui::Event::key(Key::named_key(NamedKey::BrowserBack)), {}},
      {"Alt+Left", vesk_ui::Event::key(Key::named_key(NamedKey::ArrowLeft)), ALT},
      {"the mouse's back button",
       vesk_ui::Event::pointer_button(vesk_ui::PointerButton::Back, vesk_ui::PressState::Pressed, {300, 300}),
       {}},
  };
  // Each press goes back one step, queue to trending to home. It isn't handled while the palette
  // is open or once the back list is empty.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ZunoApp& app = make_app();
    app.navigate(Route::trending());
    app.navigate(Route::queue());
    app.model_mut().palette_open = true;
    EXPECT_FALSE(send(row.press, row.modifiers)) << "the palette holds the page";
    EXPECT_EQ(app.model().route, Route::queue());
    app.model_mut().palette_open = false;
    EXPECT_TRUE(send(row.press, row.modifiers));
    EXPECT_EQ(app.model().route, Route::trending());
    EXPECT_TRUE(send(row.press, row.modifiers));
    EXPECT_EQ(app.model().route, Route::home());
    EXPECT_FALSE(send(row.press, row.modifiers)) << "nothing to go back to";
  }
  // The button's release and the forward button go nowhere.
  ZunoApp& app = make_app();
  app.navigate(Route::trending());
  send(vesk_ui::Event::pointer_button(vesk_ui::PointerButton::Back, vesk_ui::PressState::Released, {300, 300}));
  send(vesk_ui::Event::pointer_button(vesk_ui::PointerButton::Forward, vesk_ui::PressState::Pressed, {300, 300}));
  EXPECT_EQ(app.model().route, Route::trending());
}

// Space and K play or pause the watch page's player only while the palette is shut: with it open over the
// page they are the palette's, whatever has the focus.
TEST_F(AppTest, SpaceAndKPlayOnlyWhileThePaletteIsShut) {
  ZunoApp& app = make_app();
  app.show_play_demo_state();
  lay_out(1280, 800);
  app.player()->pause();
  for (const Key& pressed : {Key::named_key(NamedKey::Space), Key::character("k")}) {
    SCOPED_TRACE(pressed.text.empty() ? "Space" : pressed.text);
    app.model_mut().palette_open = true;
    press_key(pressed);
    EXPECT_FALSE(app.player()->is_playing()) << "the key reached the player behind the palette";
    app.model_mut().palette_open = false;
    press_key(pressed);
    EXPECT_TRUE(app.player()->is_playing());
    app.player()->pause();
  }
}

// A primary press must start within 24 px of the left edge, with 25 too far in. The drag must
// reach 80 px right with no more than 79 down, going back once however far it continues.
// Coordinates are divided by the scale: start 40 and move to (200, 200) at scale 2 become 20 and
// (100, 100), i.e. 80 right and 50 down, so it fires.
TEST_F(AppTest, EdgeSwipeGoesBackOncePerDrag) {
  struct Row {
    std::string name;
    double start_x;
    std::vector<vesk_ui::Point> moves;
    double scale;
    int backs;
  };
  const std::vector<Row> rows = {
      {"at the edge, 80 right and 79 down", 24, {{104, 179}}, 1.0, 1},
      {"one pixel too far in", 25, {{105, 100}, {400, 100}}, 1.0, 0},
      {"more down than right", 10, {{90, 181}}, 1.0, 0},
      {"fires once however far it goes", 0, {{80, 100}, {200, 100}, {400, 100}}, 1.0, 1},
      {"physical pixels are divided by the scale", 40, {{200, 200}}, 2.0, 1},
      {"79 right is not enough", 0, {{79, 100}}, 1.0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ZunoApp& app = make_app();
    // Four navigations build a back list deep enough that the number of back steps taken shows in
    // the change of its size.
    for (int i = 0; i < 4; ++i) app.navigate(i % 2 ? Route::trending() : Route::queue());
    const std::size_t depth = app.nav().back_list().size();
    send(vesk_ui::Event::pointer_move({row.start_x, 100}), {}, row.scale);
    send(vesk_ui::Event::pointer_button(vesk_ui::PointerButton::Primary, vesk_ui::PressState::Pressed,
                                        {row.start_x, 100}),
         {}, row.scale);
    for (const vesk_ui::Point& move : row.moves) send(vesk_ui::Event::pointer_move(move), {}, row.scale);
    send(vesk_ui::Event::pointer_button(vesk_ui::PointerButton::Primary, vesk_ui::PressState::Released, {}), {},
         row.scale);
    EXPECT_EQ(depth - app.nav().back_list().size(), static_cast<std::size_t>(row.backs));
    // Release always ends the gesture, whether or not it fired.
    EXPECT_FALSE(app.edge_swipe().active);
  }
}

// A drag from the edge with the secondary button leaves the route unchanged.
TEST_F(AppTest, SecondaryButtonDoesNotStartTheGesture) {
  ZunoApp& app = make_app();
  app.navigate(Route::trending());
  send(vesk_ui::Event::pointer_move({0, 0}));
  send(vesk_ui::Event::pointer_button(vesk_ui::PointerButton::Secondary, vesk_ui::PressState::Pressed, {0, 0}));
  send(vesk_ui::Event::pointer_move({200, 0}));
  EXPECT_EQ(app.model().route, Route::trending());
}

}  // namespace
}  // namespace zuno::app
