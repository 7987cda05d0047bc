#pragma once
// Probes for the page tests: the widget under an id as a Flex, the message a clickable element carries
// (read directly from a Flex, or by activating a Switch through assistive technology), and the texts below a
// widget.

#include <optional>
#include <string_view>

#include "platform/vesk_ui/access/access.h"
#include "src/widgets/controls.h"
#include "src/widgets/flex.h"
#include "tests/src/screens/screen_testing.h"

namespace zuno::screen_testing {

inline const widgets::flex::Flex* find_flex(const Widget& root, std::string_view id) {
  return dynamic_cast<const widgets::flex::Flex*>(find_id(root, id));
}

inline const widgets::controls::Switch* find_switch(const Widget& root, std::string_view id) {
  return dynamic_cast<const widgets::controls::Switch*>(find_id(root, id));
}

// The message the element under `id` carries: a Flex's own, or what a Switch pushes when activated.
inline std::optional<command::UiMessage> message_of(const Widget& root, std::string_view id,
                                                    const command::UiMessageQueue& queue) {
  if (const auto* flex = find_flex(root, id)) return flex->message();
  if (const auto* toggle = find_switch(root, id)) {
    command::take_ui_messages(queue);
    const_cast<widgets::controls::Switch*>(toggle)->perform_action(vesk_ui::AccessAction::Default);
    auto taken = command::take_ui_messages(queue);
    if (taken.size() == 1) return taken.front();
  }
  return std::nullopt;
}

// The first widget whose accessible label (a Flex's label) equals `label`.
inline const widgets::flex::Flex* find_labelled(const Widget& root, std::string_view label) {
  const widgets::flex::Flex* found = nullptr;
  walk(root, [&](const Widget& w) {
    const auto* flex = dynamic_cast<const widgets::flex::Flex*>(&w);
    if (found == nullptr && flex != nullptr && flex->label() == std::optional<std::string>(std::string(label))) {
      found = flex;
    }
  });
  return found;
}

}  // namespace zuno::screen_testing
