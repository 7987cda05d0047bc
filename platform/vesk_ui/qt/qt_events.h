#pragma once
// vesk_ui::qt_events: the window system's input events as the toolkit's events.
// Implements: keys named by their UI Events key values (Return and Enter are "Enter", Back is "BrowserBack",
// the media keys, F11, ...), other keys by the text they type with Shift applied but without Ctrl's control
// codes (Ctrl+K gives "k"), with their repeat flag; pointer moves, buttons (a double click is a press) and the
// wheel with positions in physical pixels (logical position × scale factor); wheel notches as lines (one
// notch of 120 eighths of a degree is one line) and touchpad scrolling as physical pixels; text an input
// method committed; the modifiers held.
// Leaves out: keys that neither have a name here nor type text (F1, Shift alone, ...), which give no event;
// input method pre-edit text; touch and tablet events.
//
// The Qt event types are only declared here, so that the header stays free of Qt includes; the functions are
// for window.cpp. UI thread.

#include <optional>
#include <string>
#include <string_view>

#include "platform/vesk_ui/core/event.h"

class QInputEvent;
class QKeyEvent;
class QMouseEvent;
class QWheelEvent;
class QInputMethodEvent;

namespace vesk_ui::qt_events {

Modifiers modifiers_of(const QInputEvent& event);
std::optional<Event> from_key(const QKeyEvent& event);
std::optional<Event> from_mouse_move(const QMouseEvent& event, double scale_factor);
std::optional<Event> from_mouse_button(const QMouseEvent& event, double scale_factor);
std::optional<Event> from_wheel(const QWheelEvent& event, double scale_factor);
std::optional<Event> from_input_method(const QInputMethodEvent& event);

// The named key of a Qt key code (Qt::Key); none for keys that type text or have no name here.
std::optional<NamedKey> named_key_for(int qt_key);
// The text of a key that has no name: what it typed when that is printable, else the character of its key code
// (lower-cased unless Shift is held) for keys whose code is a character; none otherwise.
std::optional<std::string> typed_text_for(int qt_key, std::string_view typed, bool shift);

}  // namespace vesk_ui::qt_events
