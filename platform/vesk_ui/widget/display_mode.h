#pragma once
// vesk_ui::widget::DisplayModeHook: how the window reads and writes the display mode of the video surface a
// widget hosts (the window state of the shared video player).
// Implements: the three operations; widgets without a video surface hand out no hook.
// The modes: 0 windowed, 1 full screen (the window then covers the screen).
//
// UI thread only.

#include <cstdint>

namespace vesk_ui::widget {

// Two further values the hook reports beside the mode.
struct DisplayModeOptions {
  std::uint8_t value = 0;
  bool flag = false;
  bool operator==(const DisplayModeOptions&) const = default;
};

class DisplayModeHook {
 public:
  static constexpr std::uint8_t MODE_WINDOWED = 0;
  static constexpr std::uint8_t MODE_FULL_SCREEN = 1;
  // What display_mode() answers while no mode was ever written.
  static constexpr std::uint8_t MODE_UNSET = 2;

  virtual ~DisplayModeHook() = default;

  // The current mode, 0 or 1, or MODE_UNSET.
  virtual std::uint8_t display_mode() const = 0;
  virtual DisplayModeOptions display_mode_options() const = 0;
  // Stores a mode; writing the mode already in force changes nothing.
  virtual void set_display_mode(std::uint8_t mode) = 0;

 protected:
  DisplayModeHook() = default;
  DisplayModeHook(const DisplayModeHook&) = default;
  DisplayModeHook& operator=(const DisplayModeHook&) = default;
};

}  // namespace vesk_ui::widget
