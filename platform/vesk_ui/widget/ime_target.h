#pragma once
// vesk_ui::widget::ImeTarget: what the window's input-method bridge may ask of the focused editable widget,
// and how it hands over the composition (pre-edit) text. The window finds the focused widget, asks
// dynamic_cast<ImeTarget*> of it, and queries it whenever the input method asks; committed text arrives as a
// TextCommitEvent through handle_event like any other input.
// Implements: the query record and the interface.
// Leaves out: the window side (the launcher's bridge to the platform input method).
//
// UI thread only.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/vesk_ui/core/geometry.h"

namespace vesk_ui::widget {

struct ImeQuery {
  // The widget takes input-method text now (focused and enabled).
  bool enabled = false;
  // The input's kind (a hint for the input method, text_input::InputKind).
  std::uint8_t kind = 0;
  // The text is a secret: no prediction, no learning, nothing shown in candidate lists.
  bool sensitive = false;
  // The text around the caret; none when it must not leave the widget (secrets).
  std::optional<std::string> surrounding_text;
  // Byte offsets of the caret and the selection anchor in surrounding_text (0 without one).
  std::size_t cursor = 0;
  std::size_t anchor = 0;
  // Where the caret is, in logical pixels, so the input method can place its window; none when unknown.
  std::optional<Rect> cursor_rect;
};

class ImeTarget {
 public:
  virtual ~ImeTarget() = default;

  virtual ImeQuery ime_query() const = 0;
  // The input method's current composition, shown at the caret but not yet part of the text, with the
  // composition's own cursor as a byte offset into it (none: at its end). An empty text ends the composition.
  virtual void ime_set_preedit(std::string_view text, std::optional<std::size_t> cursor) = 0;

 protected:
  ImeTarget() = default;
  ImeTarget(const ImeTarget&) = default;
  ImeTarget& operator=(const ImeTarget&) = default;
};

}  // namespace vesk_ui::widget
