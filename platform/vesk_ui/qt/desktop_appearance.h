#pragma once
// vesk_ui::window::DesktopAppearance: the desktop's colour-scheme and contrast preferences, read through the XDG
// desktop portal's Settings interface on the session bus and followed while the window lives.
// Implements: the start-up read (Read of "color-scheme" and "contrast" in "org.freedesktop.appearance", with a
// short timeout, before the window shows, so that it opens in the right theme), the SettingChanged signal of that
// namespace (each change is read again without blocking), and unwrapping of the nested variants portals answer.
// Leaves out: accent colours and every other namespace. Without a session bus, a portal, or a preference the
// values stay 0 (no preference).
//
// Owned by the window's run; lives on the UI thread, whose event loop delivers the signal and the replies.

#include <cstdint>
#include <functional>
#include <memory>

namespace vesk_ui::window {

struct AppearancePreference {
  std::uint32_t color_scheme = 0;  // 0 no preference, 1 prefer dark, 2 prefer light
  std::uint32_t contrast = 0;      // 0 no preference, 1 high contrast
  bool operator==(const AppearancePreference&) const = default;
};

class DesktopAppearance {
 public:
  using Listener = std::function<void(AppearancePreference)>;

  // Reads the preferences now (at most `timeout_ms` per value) and starts following their changes; `listener`
  // hears every change after that, on the UI thread.
  DesktopAppearance(Listener listener, int timeout_ms = 500);
  ~DesktopAppearance();
  DesktopAppearance(const DesktopAppearance&) = delete;
  DesktopAppearance& operator=(const DesktopAppearance&) = delete;

  AppearancePreference current() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> m_impl;
};

}  // namespace vesk_ui::window
