#pragma once
// Input events as the window hands them to widgets: pointer moves, buttons and leaving, keys, committed input
// method text and scrolling, with the keyboard modifiers held.
// Implements: the event records; keys named by their W3C UI Events key values ("Enter", "ArrowLeft",
// "BrowserBack") or given by the text they type; key chords ("Ctrl+K") and their text form, which key-action
// texts use.
// Leaves out: translating the window system's events (the launcher does that), key repeat timing, touch and
// pen input, and input method pre-edit text.
//
// Pointer positions are physical pixels of the window; widgets divide them by the event's scale factor to get
// logical pixels. UI thread only.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "platform/vesk_ui/core/geometry.h"

namespace vesk_ui {

enum class PressState : std::uint8_t { Pressed, Released };

struct Modifiers {
  bool ctrl = false;
  bool alt = false;
  bool shift = false;
  bool meta = false;

  bool any() const { return ctrl || alt || shift || meta; }
  bool operator==(const Modifiers&) const = default;
};

// Keys that do not type text, by their UI Events key value (key_value_name). Character stands for every key
// that types text; its text is in Key::text. Space is named although it types " ", so that it can be told from
// text input.
enum class NamedKey : std::uint8_t {
  Character,
  Enter,
  Tab,
  Space,
  Backspace,
  Delete,
  Insert,
  Escape,
  ArrowLeft,
  ArrowRight,
  ArrowUp,
  ArrowDown,
  Home,
  End,
  PageUp,
  PageDown,
  ContextMenu,
  BrowserBack,
  BrowserForward,
  MediaPlayPause,
  MediaPlay,
  MediaPause,
  MediaStop,
  MediaTrackNext,
  MediaTrackPrevious,
  AudioVolumeUp,
  AudioVolumeDown,
  AudioVolumeMute,
  F11,
};

// "Enter", "ArrowLeft", ...; empty for Character.
std::string_view key_value_name(NamedKey key);
// The named key of a key value; none for an unknown value and for "Character".
std::optional<NamedKey> named_key_from_value(std::string_view value);

struct Key {
  NamedKey named = NamedKey::Character;
  // The text the key types: the character(s) of a character key as the layout produces them with Shift applied
  // but without Ctrl's control codes ("k", "K", "é"); " " for Space; empty for the other named keys.
  std::string text;

  static Key named_key(NamedKey key) { return {key, key == NamedKey::Space ? std::string(" ") : std::string()}; }
  static Key character(std::string text) { return {NamedKey::Character, std::move(text)}; }

  bool is(NamedKey key) const { return named == key; }
  bool is_character(std::string_view typed) const { return named == NamedKey::Character && text == typed; }
  bool operator==(const Key&) const = default;
};

enum class PointerButton : std::uint8_t { Primary, Secondary, Middle, Back, Forward, Other };

struct PointerMoveEvent {
  Point position;
  bool operator==(const PointerMoveEvent&) const = default;
};

struct PointerButtonEvent {
  PointerButton button = PointerButton::Primary;
  PressState state = PressState::Pressed;
  Point position;
  // 2 on the press that makes a double click (within the desktop's double-click time and distance), else 1.
  std::uint8_t click_count = 1;
  bool operator==(const PointerButtonEvent&) const = default;
};

// The pointer left the window.
struct PointerLeaveEvent {
  bool operator==(const PointerLeaveEvent&) const = default;
};

struct KeyEvent {
  Key key;
  PressState state = PressState::Pressed;
  bool repeat = false;
  bool operator==(const KeyEvent&) const = default;
};

// Text an input method committed.
struct TextCommitEvent {
  std::string text;
  bool operator==(const TextCommitEvent&) const = default;
};

enum class ScrollUnit : std::uint8_t { Lines, Pixels };

// A wheel or touchpad scroll. Positive deltas move the view towards the left and top of the content (the
// wheel turned away from the user gives a positive delta_y); in Pixels the deltas are physical pixels.
struct ScrollEvent {
  float delta_x = 0.0f;
  float delta_y = 0.0f;
  ScrollUnit unit = ScrollUnit::Lines;
  Point position;
  bool operator==(const ScrollEvent&) const = default;
};

// The platform's event kind numbers.
enum class EventKind : std::uint8_t {
  PointerMove = 1,
  PointerButton = 2,
  PointerLeave = 3,
  Key = 10,
  TextCommit = 11,
  Scroll = 17,
};

class Event {
 public:
  using Payload =
      std::variant<PointerMoveEvent, PointerButtonEvent, PointerLeaveEvent, KeyEvent, TextCommitEvent, ScrollEvent>;

  template <typename T>
  requires std::is_constructible_v<Payload, T&&> Event(T&& payload)
      : m_payload(std::forward<T>(payload)) {}  // NOLINT: events convert from their records

  static Event pointer_move(Point position) { return PointerMoveEvent{position}; }
  static Event pointer_button(PointerButton button, PressState state, Point position) {
    return PointerButtonEvent{button, state, position};
  }
  static Event key(Key key, PressState state = PressState::Pressed) { return KeyEvent{std::move(key), state, false}; }
  static Event scroll(float delta_x, float delta_y, ScrollUnit unit = ScrollUnit::Lines, Point position = {}) {
    return ScrollEvent{delta_x, delta_y, unit, position};
  }

  EventKind kind() const;
  const Payload& payload() const { return m_payload; }
  // The record when the event is of that kind, else null.
  template <typename T>
  const T* get() const {
    return std::get_if<T>(&m_payload);
  }
  // The pointer position (physical pixels) of pointer moves, buttons and scrolls.
  std::optional<Point> pointer_position() const;

  bool operator==(const Event&) const = default;

 private:
  Payload m_payload;
};

// A key with the modifiers that must be held with it. Text form: modifiers ("Ctrl", "Alt", "Shift", "Meta")
// joined to the key by '+', the key as its UI Events value or as one typed character: "Ctrl+K", "Alt+ArrowLeft",
// "Space", "Ctrl++".
struct KeyChord {
  Modifiers modifiers;
  Key key;
  bool operator==(const KeyChord&) const = default;
};

// The chord of a text form; none when a modifier or the key is unknown, the key is missing, or the key is more
// than one character or a control character.
std::optional<KeyChord> parse_key_chord(std::string_view text);

}  // namespace vesk_ui
