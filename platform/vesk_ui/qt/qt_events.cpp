/*
 * Turns Qt input events into the toolkit's Event values, with one stateless function per Qt event
 * kind, so they can be called in any order. Key events try the fixed table of named keys first and
 * fall back to typed text. Pointer and wheel positions are multiplied by the caller's scale factor
 * into physical pixels. Functions that can find nothing to report answer an empty optional instead
 * of an event.
 */
#include "platform/vesk_ui/qt/qt_events.h"

#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QString>
#include <QWheelEvent>

namespace vesk_ui::qt_events {

namespace {

// Qt key codes below this value are Unicode characters; named keys lie above it.
constexpr int FIRST_SPECIAL_KEY = 0x01000000;

// Text is printable only when it is non-empty and holds no C0 control (below U+0020), no DEL and
// no C1 control (U+0080 to U+009F). Text carrying a control code, as Ctrl produces, therefore
// fails.
bool printable(const QString& text) {
  if (text.isEmpty()) return false;
  for (const char32_t c : text.toUcs4()) {
    if (c < 0x20 || (c >= 0x7f && c < 0xa0)) return false;
  }
  return true;
}

// Logical to physical pixels: at a scale factor of 1.5, (10, 20) becomes (15, 30).
Point physical(const QPointF& logical, double scale_factor) {
  return {logical.x() * scale_factor, logical.y() * scale_factor};
}

// Any button without a counterpart here falls to Other, Qt::NoButton included.
PointerButton button_of(Qt::MouseButton button) {
  switch (button) {
    case Qt::LeftButton: return PointerButton::Primary;
    case Qt::RightButton: return PointerButton::Secondary;
    case Qt::MiddleButton: return PointerButton::Middle;
    case Qt::BackButton: return PointerButton::Back;
    case Qt::ForwardButton: return PointerButton::Forward;
    default: return PointerButton::Other;
  }
}

}  // namespace

// Each of the four flags is read on its own; other Qt modifiers, such as the keypad flag, are
// ignored.
Modifiers modifiers_of(const QInputEvent& event) {
  const Qt::KeyboardModifiers held = event.modifiers();
  Modifiers modifiers;
  modifiers.ctrl = held.testFlag(Qt::ControlModifier);
  modifiers.alt = held.testFlag(Qt::AltModifier);
  modifiers.shift = held.testFlag(Qt::ShiftModifier);
  modifiers.meta = held.testFlag(Qt::MetaModifier);
  return modifiers;
}

// Backtab, which Qt reports for Shift+Tab, also gives Tab. Space is named here, so a space bar
// press never reaches typed_text_for.
std::optional<NamedKey> named_key_for(int qt_key) {
  switch (qt_key) {
    case Qt::Key_Return:
    case Qt::Key_Enter: return NamedKey::Enter;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return NamedKey::Tab;
    case Qt::Key_Space: return NamedKey::Space;
    case Qt::Key_Backspace: return NamedKey::Backspace;
    case Qt::Key_Delete: return NamedKey::Delete;
    case Qt::Key_Insert: return NamedKey::Insert;
    case Qt::Key_Escape: return NamedKey::Escape;
    case Qt::Key_Left: return NamedKey::ArrowLeft;
    case Qt::Key_Right: return NamedKey::ArrowRight;
    case Qt::Key_Up: return NamedKey::ArrowUp;
    case Qt::Key_Down: return NamedKey::ArrowDown;
    case Qt::Key_Home: return NamedKey::Home;
    case Qt::Key_End: return NamedKey::End;
    case Qt::Key_PageUp: return NamedKey::PageUp;
    case Qt::Key_PageDown: return NamedKey::PageDown;
    case Qt::Key_Menu: return NamedKey::ContextMenu;
    case Qt::Key_Back: return NamedKey::BrowserBack;
    case Qt::Key_Forward: return NamedKey::BrowserForward;
    case Qt::Key_MediaTogglePlayPause: return NamedKey::MediaPlayPause;
    case Qt::Key_MediaPlay: return NamedKey::MediaPlay;
    case Qt::Key_MediaPause: return NamedKey::MediaPause;
    case Qt::Key_MediaStop: return NamedKey::MediaStop;
    case Qt::Key_MediaNext: return NamedKey::MediaTrackNext;
    case Qt::Key_MediaPrevious: return NamedKey::MediaTrackPrevious;
    case Qt::Key_VolumeUp: return NamedKey::AudioVolumeUp;
    case Qt::Key_VolumeDown: return NamedKey::AudioVolumeDown;
    case Qt::Key_VolumeMute: return NamedKey::AudioVolumeMute;
    case Qt::Key_F11: return NamedKey::F11;
    default: return std::nullopt;
  }
}

// Ctrl+K as a trace: the typed control code is not printable, and Qt::Key_K (0x4B) lies in the
// character range, so the key code's character is used. That gives "k" without Shift and "K" with
// it. Codes up to 0x20, named keys and the DEL and C1 range give nothing.
std::optional<std::string> typed_text_for(int qt_key, std::string_view typed, bool shift) {
  const QString text = QString::fromUtf8(typed.data(), static_cast<qsizetype>(typed.size()));
  if (printable(text)) return text.toStdString();
  // With Ctrl held the key types a control code, or nothing: the key code tells which character it is.
  if (qt_key <= 0x20 || qt_key >= FIRST_SPECIAL_KEY || (qt_key >= 0x7f && qt_key < 0xa0)) return std::nullopt;
  const auto code = static_cast<char32_t>(qt_key);
  QString character = QString::fromUcs4(&code, 1);
  // Qt's key codes for letters are the upper-case letters, so the character is lowered unless
  // Shift is held.
  if (!shift) character = character.toLower();
  return character.toStdString();
}

// Named keys win over typed text, so Enter and Space come out named even though they type text.
// Releases convert the same way as presses, with the Released state.
std::optional<Event> from_key(const QKeyEvent& event) {
  const PressState state = event.type() == QEvent::KeyRelease ? PressState::Released : PressState::Pressed;
  std::optional<Key> key;
  if (const std::optional<NamedKey> named = named_key_for(event.key())) {
    key = Key::named_key(*named);
  } else if (std::optional<std::string> text = typed_text_for(event.key(), event.text().toStdString(),
                                                              event.modifiers().testFlag(Qt::ShiftModifier))) {
    key = Key::character(std::move(*text));
  }
  if (!key.has_value()) return std::nullopt;
  return Event(KeyEvent{std::move(*key), state, event.isAutoRepeat()});
}

std::optional<Event> from_mouse_move(const QMouseEvent& event, double scale_factor) {
  return Event::pointer_move(physical(event.position(), scale_factor));
}

std::optional<Event> from_mouse_button(const QMouseEvent& event, double scale_factor) {
  const PressState state = event.type() == QEvent::MouseButtonRelease ? PressState::Released : PressState::Pressed;
  PointerButtonEvent converted{button_of(event.button()), state, physical(event.position(), scale_factor)};
  // Qt sends a double click in place of the second press, so it stays Pressed and counts two
  // clicks; other presses keep the struct's default count.
  if (event.type() == QEvent::MouseButtonDblClick) converted.click_count = 2;
  return Event(converted);
}

// A non-null pixel delta, as touchpads give, wins and is scaled to physical pixels. Otherwise the
// angle delta becomes lines: 120 gives 1 line, 60 gives 0.5. When both deltas are null there is no
// event.
std::optional<Event> from_wheel(const QWheelEvent& event, double scale_factor) {
  const Point position = physical(event.position(), scale_factor);
  const QPoint pixels = event.pixelDelta();
  if (!pixels.isNull()) {
    return Event::scroll(static_cast<float>(pixels.x() * scale_factor), static_cast<float>(pixels.y() * scale_factor),
                         ScrollUnit::Pixels, position);
  }
  const QPoint angle = event.angleDelta();
  if (angle.isNull()) return std::nullopt;
  constexpr float EIGHTHS_PER_LINE = 120.0f;
  return Event::scroll(static_cast<float>(angle.x()) / EIGHTHS_PER_LINE,
                       static_cast<float>(angle.y()) / EIGHTHS_PER_LINE, ScrollUnit::Lines, position);
}

std::optional<Event> from_input_method(const QInputMethodEvent& event) {
  // Only committed text makes an event; updates that carry pre-edit text alone give none.
  if (event.commitString().isEmpty()) return std::nullopt;
  return Event(TextCommitEvent{event.commitString().toStdString()});
}

}  // namespace vesk_ui::qt_events
