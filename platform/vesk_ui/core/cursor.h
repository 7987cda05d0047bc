#pragma once
// vesk_ui::CursorShape: the pointer shapes a widget may ask for, as the platform's one-byte values.
// Implements: the values; None (255) asks for no particular shape, so the window keeps its default.
// Leaves out: mapping to the window system's cursors (the launcher does that).

#include <cstdint>

namespace vesk_ui {

enum class CursorShape : std::uint8_t {
  Default = 0,  // the arrow
  Crosshair = 1,
  Move = 2,
  Pointer = 3,  // an activatable element: the pointing hand
  Wait = 4,
  Progress = 5,
  NotAllowed = 6,
  Grab = 7,
  Text = 8,  // editable text: the I-beam
  Grabbing = 9,
  ResizeEw = 10,
  ResizeNs = 11,
  None = 255,
};

}  // namespace vesk_ui
