#pragma once
// The window's keyboard in one table: for every key and the context it is pressed in, what it asks for and
// whether a held key asks again on every repeat. ZunoApp::handle_event looks a key up here and carries out the
// row. The focus keys at the top (Tab, Shift+Tab, and the arrows inside a focus group) are the window's frame
// driver's to carry out, before the application sees the key: the entry point hands it focus_move_for, which
// reads them here. A press of Enter or Space on a focused control is that control's to carry out, so its row
// says what happens rather than what the application does. README.md's key table is checked against this one.
//
// Plain data and functions, usable on any thread.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "platform/vesk_ui/core/event.h"
#include "platform/vesk_ui/window/focus.h"
#include "src/command/command.h"

namespace zuno::app {

// Where a key is pressed. Several hold at once; the first row of a key whose context holds decides.
enum class KeyContext : std::uint8_t {
  Anywhere,
  // A text field has the focus (the top bar's search field, the palette's field, the pairing invite).
  TextField,
  // The top bar's search field has the focus.
  SearchField,
  // The command palette is open.
  Palette,
  // The watch page is shown and the palette is shut.
  WatchPage,
  // A control other than a text field or the player has the focus with its ring shown: it was reached with Tab
  // or an arrow key. A control focused by a click shows no ring, and keys the player knows stay the player's.
  RingedControl,
};

// What a key asks for.
enum class KeyCommand : std::uint8_t {
  // The focused widget's key: typed into a field, or nothing at all here.
  None,
  // The window moves the focus to the next, the previous control.
  MoveFocusNext,
  MoveFocusPrevious,
  // The window moves the focus inside a focus group; where no member lies that way the rows below decide.
  MoveFocusInGroup,
  // The focused control is pressed (it does so itself).
  Activate,
  TogglePalette,
  // The search field's text is searched for.
  Search,
  Back,
  ClosePalette,
  // After the page's widgets had the key (the player closes its open menu): the text field gives the focus up.
  LeaveField,
  // After the page's widgets had the key (the player closes its open menu): full screen ends, else the narrow
  // sidebar closes, else the page goes back.
  CloseInnermost,
  // `player_action` on the watch page's player, at once.
  Player,
};

struct KeyBinding {
  // The key in the text form of vesk_ui::KeyChord ("Ctrl+K", "Alt+ArrowLeft", "Space", "K"); a letter stands
  // for both cases. Empty: any key.
  std::string_view chord;
  KeyContext context = KeyContext::Anywhere;
  KeyCommand command = KeyCommand::None;
  command::PlayerAction player_action = command::PlayerAction::TogglePlay;
  // A held key acts again on every repeat; otherwise a repeat is taken and does nothing.
  bool repeats = true;
  // Only with exactly the chord's modifiers held; otherwise further modifiers may be held too.
  bool exact = false;
  // What README.md's key table says the row does, in its words; empty for rows it does not describe.
  std::string_view readme;
};

// Which contexts hold for a key press (Anywhere always does).
struct KeyContexts {
  bool text_field = false;
  bool search_field = false;
  bool palette = false;
  bool watch_page = false;
  bool ringed_control = false;

  bool holds(KeyContext context) const;
};

// The table, in the order in which its rows are tried.
std::span<const KeyBinding> key_table();

// The focus move the window's frame driver makes for a key, before the tree sees it: what the table's focus rows
// say (FrameDriver::set_focus_keys).
std::optional<vesk_ui::window::focus::FocusMove> focus_move_for(const vesk_ui::Key& key, vesk_ui::Modifiers modifiers);

// The row that decides a press of `key` with `modifiers` held while `contexts` hold; none when no row names
// it. Rows the window has already tried before the application saw the key (MoveFocusInGroup) are passed over.
const KeyBinding* find_key_binding(const vesk_ui::Key& key, vesk_ui::Modifiers modifiers, const KeyContexts& contexts);

}  // namespace zuno::app
