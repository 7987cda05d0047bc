/*
 * Maps key names to NamedKey values through one table, reports an event's kind and pointer
 * position from its payload, and parses chord text: parse_key_chord hands each front segment to
 * add_modifier and the rest to parse_key, which tries the table before single characters.
 */
#include "platform/vesk_ui/core/event.h"

#include <array>

#include "lib/base/unicode.h"

namespace vesk_ui {

namespace {

struct KeyName {
  NamedKey key;
  std::string_view name;
};

// Both lookups scan this table from the front, so a duplicated name or key resolves to its first
// entry.
constexpr std::array<KeyName, 28> KEY_NAMES{{
    {NamedKey::Enter, "Enter"},
    {NamedKey::Tab, "Tab"},
    {NamedKey::Space, "Space"},
    {NamedKey::Backspace, "Backspace"},
    {NamedKey::Delete, "Delete"},
    {NamedKey::Insert, "Insert"},
    {NamedKey::Escape, "Escape"},
    {NamedKey::ArrowLeft, "ArrowLeft"},
    {NamedKey::ArrowRight, "ArrowRight"},
    {NamedKey::ArrowUp, "ArrowUp"},
    {NamedKey::ArrowDown, "ArrowDown"},
    {NamedKey::Home, "Home"},
    {NamedKey::End, "End"},
    {NamedKey::PageUp, "PageUp"},
    {NamedKey::PageDown, "PageDown"},
    {NamedKey::ContextMenu, "ContextMenu"},
    {NamedKey::BrowserBack, "BrowserBack"},
    {NamedKey::BrowserForward, "BrowserForward"},
    {NamedKey::MediaPlayPause, "MediaPlayPause"},
    {NamedKey::MediaPlay, "MediaPlay"},
    {NamedKey::MediaPause, "MediaPause"},
    {NamedKey::MediaStop, "MediaStop"},
    {NamedKey::MediaTrackNext, "MediaTrackNext"},
    {NamedKey::MediaTrackPrevious, "MediaTrackPrevious"},
    {NamedKey::AudioVolumeUp, "AudioVolumeUp"},
    {NamedKey::AudioVolumeDown, "AudioVolumeDown"},
    {NamedKey::AudioVolumeMute, "AudioVolumeMute"},
    {NamedKey::F11, "F11"},
}};

// Sets the modifier that `name` names; false for any other text.
bool add_modifier(Modifiers& modifiers, std::string_view name) {
  // Ctrl and meta each take two spellings; matching is case-sensitive, so "ctrl" is refused.
  if (name == "Ctrl" || name == "Control") {
    modifiers.ctrl = true;
  } else if (name == "Alt") {
    modifiers.alt = true;
  } else if (name == "Shift") {
    modifiers.shift = true;
  } else if (name == "Meta" || name == "Super") {
    modifiers.meta = true;
  } else {
    return false;
  }
  return true;
}

std::optional<Key> parse_key(std::string_view text) {
  if (text.empty()) return std::nullopt;
  // Named keys win over characters, so "Space" is the space key, while a lone "+" falls through to
  // a character.
  if (const std::optional<NamedKey> named = named_key_from_value(text); named.has_value()) {
    return Key::named_key(*named);
  }
  // Otherwise the text must be exactly one valid UTF-8 character with no control character, so
  // "ab" gives nullopt.
  if (!zuno::is_valid_utf8(text) || zuno::char_count(text) != 1 || zuno::has_control(text)) return std::nullopt;
  return Key::character(std::string(text));
}

}  // namespace

std::string_view key_value_name(NamedKey key) {
  for (const KeyName& entry : KEY_NAMES) {
    if (entry.key == key) return entry.name;
  }
  // An empty view for any key the table does not list.
  return {};
}

std::optional<NamedKey> named_key_from_value(std::string_view value) {
  for (const KeyName& entry : KEY_NAMES) {
    if (entry.name == value) return entry.key;
  }
  return std::nullopt;
}

EventKind Event::kind() const {
  struct Visitor {
    EventKind operator()(const PointerMoveEvent&) const { return EventKind::PointerMove; }
    EventKind operator()(const PointerButtonEvent&) const { return EventKind::PointerButton; }
    EventKind operator()(const PointerLeaveEvent&) const { return EventKind::PointerLeave; }
    EventKind operator()(const KeyEvent&) const { return EventKind::Key; }
    EventKind operator()(const TextCommitEvent&) const { return EventKind::TextCommit; }
    EventKind operator()(const ScrollEvent&) const { return EventKind::Scroll; }
  };
  // std::visit needs an overload for every payload alternative, so a new event type fails to
  // compile until the visitor names it.
  return std::visit(Visitor{}, m_payload);
}

std::optional<Point> Event::pointer_position() const {
  if (const auto* move = get<PointerMoveEvent>()) return move->position;
  if (const auto* button = get<PointerButtonEvent>()) return button->position;
  if (const auto* scroll = get<ScrollEvent>()) return scroll->position;
  // Leave, key and text-commit events carry no position here.
  return std::nullopt;
}

std::optional<KeyChord> parse_key_chord(std::string_view text) {
  KeyChord chord;
  // Modifiers are taken from the front while a '+' follows them; whatever remains is the key, so "Ctrl++"
  // names the plus key.
  std::size_t start = 0;
  while (true) {
    // Searching from start + 1 keeps a '+' that opens a segment inside it, and a '+' as the last
    // character ends the loop: "Ctrl+" leaves the whole text to parse_key, which refuses it.
    const std::size_t plus = text.find('+', start + 1);
    if (plus == std::string_view::npos || plus + 1 >= text.size()) break;
    // An unknown modifier word rejects the whole chord, as in "Hyper+A".
    if (!add_modifier(chord.modifiers, text.substr(start, plus - start))) return std::nullopt;
    start = plus + 1;
  }
  // "Ctrl+Shift+A" splits at 4 and 10, leaving "A"; empty text yields no key, hence nullopt.
  std::optional<Key> key = parse_key(text.substr(start));
  if (!key.has_value()) return std::nullopt;
  chord.key = std::move(*key);
  return chord;
}

}  // namespace vesk_ui
