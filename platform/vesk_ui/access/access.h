#pragma once
// vesk_ui::AccessNode: what a widget tells assistive technology about itself, and the actions assistive
// technology (or the window) may ask a widget to perform.
// Implements: the node (role, name, description, bounds, focus, checked state, enabled state, busy flag,
// status text) with by-value setters, the roles as the platform's one-byte values, and the actions.
// Leaves out: the tree of nodes and the bridge to the desktop's accessibility bus (the launcher builds them
// from the widgets' answers).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/vesk_ui/core/geometry.h"

namespace vesk_ui {

// Roles by the platform's values. Button (17) is an activatable element; Image (31) a picture.
enum class AccessRole : std::uint8_t {
  Unknown = 0,
  Window = 1,
  Group = 2,
  ScrollView = 3,
  Label = 4,
  TextInput = 5,
  Switch = 6,
  Navigation = 7,
  Dialog = 8,
  Video = 9,
  Slider = 10,
  Link = 11,
  CheckBox = 12,
  Button = 17,
  Image = 31,
};

// A lower-case word for the role ("button", "switch"); "unknown" for Unknown.
std::string_view role_keyword(AccessRole role);

// What assistive technology or the window asks a widget to do.
enum class AccessAction : std::uint8_t {
  Focus,    // take the keyboard focus
  Blur,     // give it up
  Default,  // activate: click a button, follow a link
  Toggle,   // flip a switch or check box
};

struct AccessNode {
  AccessRole role = AccessRole::Group;
  std::optional<std::string> name;
  std::optional<std::string> description;
  Rect bounds;
  bool focused = false;
  // Present only for controls with an on/off state.
  std::optional<bool> checked;
  bool disabled = false;
  // Content is loading or being updated.
  bool busy = false;
  // A status message to announce, such as the latest notice.
  std::optional<std::string> status;

  AccessNode with_role(AccessRole value) && { return set(role, value); }
  AccessNode with_name(std::string value) && { return set(name, std::optional<std::string>(std::move(value))); }
  // An empty text leaves the node unnamed.
  AccessNode with_optional_name(std::optional<std::string> value) && {
    if (value.has_value() && !value->empty()) return std::move(*this).with_name(std::move(*value));
    name.reset();
    return std::move(*this);
  }
  AccessNode with_description(std::string value) && {
    return set(description, std::optional<std::string>(std::move(value)));
  }
  AccessNode with_bounds(Rect value) && { return set(bounds, value); }
  AccessNode with_focused(bool value) && { return set(focused, value); }
  AccessNode with_checked(bool value) && { return set(checked, std::optional<bool>(value)); }
  AccessNode with_disabled(bool value) && { return set(disabled, value); }
  AccessNode with_busy(bool value) && { return set(busy, value); }
  AccessNode with_status(std::string value) && { return set(status, std::optional<std::string>(std::move(value))); }

  bool operator==(const AccessNode&) const = default;

 private:
  template <typename Field, typename Value>
  AccessNode set(Field& field, Value&& value) {
    field = std::forward<Value>(value);
    return std::move(*this);
  }
};

}  // namespace vesk_ui
