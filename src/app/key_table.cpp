#include "src/app/key_table.h"

#include <array>
#include <vector>

namespace zuno::app {

namespace {

using command::PlayerAction;

constexpr std::string_view PLAY_OR_PAUSE = "play or pause";
constexpr std::string_view ACTIVATE = "activate the focused control";

constexpr KeyBinding window_focus(std::string_view chord, KeyCommand command, std::string_view readme) {
  return {chord, KeyContext::Anywhere, command, PlayerAction::TogglePlay, true, true, readme};
}

constexpr KeyBinding player_key(std::string_view chord, PlayerAction action, bool repeats, std::string_view readme) {
  return {chord, KeyContext::WatchPage, KeyCommand::Player, action, repeats, true, readme};
}

constexpr KeyBinding any_modifiers(std::string_view chord, KeyContext context, KeyCommand command,
                                   std::string_view readme) {
  return {chord, context, command, PlayerAction::TogglePlay, true, false, readme};
}

constexpr std::array KEY_TABLE{
    // Carried out by the window before the application sees the key.
    window_focus("Tab", KeyCommand::MoveFocusNext, "next, previous control"),
    window_focus("Shift+Tab", KeyCommand::MoveFocusPrevious, "next, previous control"),
    window_focus("ArrowUp", KeyCommand::MoveFocusInGroup, "move between the rows"),
    window_focus("ArrowDown", KeyCommand::MoveFocusInGroup, "move between the rows"),
    window_focus("ArrowLeft", KeyCommand::MoveFocusInGroup, "move between the rows"),
    window_focus("ArrowRight", KeyCommand::MoveFocusInGroup, "move between the rows"),
    // Whatever has the focus.
    any_modifiers("Ctrl+K", KeyContext::Anywhere, KeyCommand::TogglePalette, "open or close the search dialog"),
    // Enter belongs to whatever has the focus; it searches only from the search field, so that Enter on a card, a
    // chip or the palette does not also leave the page.
    any_modifiers("Enter", KeyContext::SearchField, KeyCommand::Search, "Enter in the top bar's field searches"),
    // The palette holds the page: going back under it would change the page it was opened over.
    any_modifiers("BrowserBack", KeyContext::Palette, KeyCommand::None, ""),
    any_modifiers("Alt+ArrowLeft", KeyContext::Palette, KeyCommand::None, ""),
    any_modifiers("BrowserBack", KeyContext::Anywhere, KeyCommand::Back,
                  "go back (Back: the key, or the mouse's back button)"),
    any_modifiers("Alt+ArrowLeft", KeyContext::Anywhere, KeyCommand::Back, "go back"),
    // The innermost thing open closes first: the player's menu (its own key), then the palette, then the rest.
    any_modifiers("Escape", KeyContext::Palette, KeyCommand::ClosePalette, "then the search dialog"),
    // A text field is left, not the page: Escape there ends the typing, it does not undo where the user is.
    any_modifiers("Escape", KeyContext::TextField, KeyCommand::LeaveField, "then leave a text field"),
    any_modifiers("Escape", KeyContext::Anywhere, KeyCommand::CloseInnermost,
                  "then full screen, then the narrow sidebar; else go back"),
    // Keys typed into a text field are text.
    any_modifiers("", KeyContext::TextField, KeyCommand::None, ""),
    // A control reached with the keyboard takes Space as a press; one focused by a click does not, so that a
    // click on Like followed by Space pauses the video rather than taking the like back.
    KeyBinding{"Space", KeyContext::RingedControl, KeyCommand::Activate, PlayerAction::TogglePlay, true, true,
               "no control shows the focus ring"},
    // A held key seeks on; it does not flip playback or the display mode back and forth.
    player_key("Space", PlayerAction::TogglePlay, false, PLAY_OR_PAUSE),
    player_key("K", PlayerAction::TogglePlay, false, PLAY_OR_PAUSE),
    player_key("ArrowLeft", PlayerAction::SeekBack, true, "seek 5 s"),
    player_key("ArrowRight", PlayerAction::SeekForward, true, "seek 5 s"),
    player_key("J", PlayerAction::JumpBack, true, "10 s back or on"),
    player_key("L", PlayerAction::JumpForward, true, "10 s back or on"),
    player_key("Home", PlayerAction::ToStart, false, "go to the start or the end of the video"),
    player_key("End", PlayerAction::ToEnd, false, "go to the start or the end of the video"),
    player_key("F", PlayerAction::ToggleDisplayMode, false, "full screen on or off"),
    player_key("M", PlayerAction::ToggleMute, false, "sound off or on"),
    // Pressed by the focused control itself.
    KeyBinding{"Enter", KeyContext::Anywhere, KeyCommand::Activate, PlayerAction::TogglePlay, true, true, ACTIVATE},
    KeyBinding{"Space", KeyContext::Anywhere, KeyCommand::Activate, PlayerAction::TogglePlay, true, true, ACTIVATE},
};

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_key(const vesk_ui::Key& row, const vesk_ui::Key& pressed) {
  if (row.named != pressed.named) return false;
  if (row.named != vesk_ui::NamedKey::Character) return true;
  // A letter stands for both cases (Caps Lock, or Shift with Ctrl+K).
  if (row.text.size() != 1 || pressed.text.size() != 1) return false;
  return ascii_lower(row.text[0]) == ascii_lower(pressed.text[0]);
}

bool modifiers_match(vesk_ui::Modifiers row, vesk_ui::Modifiers held, bool exact) {
  if (exact) return row == held;
  return (!row.ctrl || held.ctrl) && (!row.alt || held.alt) && (!row.shift || held.shift) && (!row.meta || held.meta);
}

struct ParsedRow {
  std::optional<vesk_ui::KeyChord> chord;  // none: any key, or no key when the row's chord does not parse
  const KeyBinding* binding;
};

bool row_matches(const ParsedRow& row, const vesk_ui::Key& key, vesk_ui::Modifiers modifiers) {
  if (!row.chord.has_value()) return row.binding->chord.empty();
  return same_key(row.chord->key, key) && modifiers_match(row.chord->modifiers, modifiers, row.binding->exact);
}

const std::vector<ParsedRow>& parsed_rows() {
  static const std::vector<ParsedRow> rows = [] {
    std::vector<ParsedRow> parsed;
    for (const KeyBinding& binding : KEY_TABLE) {
      parsed.push_back({binding.chord.empty() ? std::nullopt : vesk_ui::parse_key_chord(binding.chord), &binding});
    }
    return parsed;
  }();
  return rows;
}

}  // namespace

bool KeyContexts::holds(KeyContext context) const {
  switch (context) {
    case KeyContext::Anywhere: return true;
    case KeyContext::TextField: return text_field;
    case KeyContext::SearchField: return search_field;
    case KeyContext::Palette: return palette;
    case KeyContext::WatchPage: return watch_page;
    case KeyContext::RingedControl: return ringed_control;
  }
  return false;
}

std::span<const KeyBinding> key_table() { return KEY_TABLE; }

std::optional<vesk_ui::window::focus::FocusMove> focus_move_for(const vesk_ui::Key& key, vesk_ui::Modifiers modifiers) {
  using vesk_ui::window::focus::FocusMove;
  for (const ParsedRow& row : parsed_rows()) {
    if (!row.chord.has_value() || !row_matches(row, key, modifiers)) continue;
    switch (row.binding->command) {
      case KeyCommand::MoveFocusNext: return FocusMove::Next;
      case KeyCommand::MoveFocusPrevious: return FocusMove::Previous;
      case KeyCommand::MoveFocusInGroup: return FocusMove::InGroup;
      default: break;
    }
  }
  return std::nullopt;
}

const KeyBinding* find_key_binding(const vesk_ui::Key& key, vesk_ui::Modifiers modifiers, const KeyContexts& contexts) {
  for (const ParsedRow& row : parsed_rows()) {
    const KeyBinding& binding = *row.binding;
    if (binding.command == KeyCommand::MoveFocusInGroup || !contexts.holds(binding.context)) continue;
    if (row_matches(row, key, modifiers)) return &binding;
  }
  return nullptr;
}

}  // namespace zuno::app
