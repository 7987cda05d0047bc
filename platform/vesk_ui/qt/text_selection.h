#pragma once
// vesk_ui::text_selection: the desktop clipboard for copied text.
// Implements: clipboard_copy() (plain UTF-8 text onto the clipboard) and clipboard_paste() (the clipboard's
// plain text).
// Leaves out: the primary selection, rich text and images.
//
// Threading: UI thread only, while the window system is up; called elsewhere, or before the launcher opened
// the window system, both do nothing and answer false or none.

#include <optional>
#include <string>
#include <string_view>

#include "platform/vesk_ui/widget/clipboard.h"

namespace vesk_ui::text_selection {

// Puts `text` on the clipboard; false when there is no window system on this thread. Invalid UTF-8 sequences
// are replaced, never passed on.
bool clipboard_copy(std::string_view text);

// The clipboard's plain text; none when it holds none or there is no window system on this thread.
std::optional<std::string> clipboard_paste();

// The desktop clipboard as widgets see it; the window hands one to its event handlers.
class DesktopClipboard final : public widget::ClipboardAccess {
 public:
  std::optional<std::string> get_text() override { return clipboard_paste(); }
  void set_text(std::string_view text) override { clipboard_copy(text); }
};

}  // namespace vesk_ui::text_selection
