#pragma once
// vesk_ui::widget::ClipboardAccess: the clipboard as widgets see it.
// Implements: the interface only. The window offers the desktop clipboard (qt/text_selection.h) to every event
// handler through EventContext::clipboard; tests hand widgets their own.
// Leaves out: the primary selection, rich text and images.
//
// UI thread only.

#include <optional>
#include <string>
#include <string_view>

namespace vesk_ui::widget {

class ClipboardAccess {
 public:
  virtual ~ClipboardAccess() = default;
  virtual std::optional<std::string> get_text() = 0;
  virtual void set_text(std::string_view text) = 0;

 protected:
  ClipboardAccess() = default;
  ClipboardAccess(const ClipboardAccess&) = default;
  ClipboardAccess& operator=(const ClipboardAccess&) = default;
};

}  // namespace vesk_ui::widget
