#pragma once
// Private to platform/vesk_ui (includes Qt): the QWindow that shows a FrameDriver's tree.
// See window.h for what the window does; this is its Qt half, used by window.cpp only.

#include <QBackingStore>
#include <QInputMethodQueryEvent>
#include <QTimer>
#include <QWindow>
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "platform/vesk_ui/core/cursor.h"
#include "platform/vesk_ui/qt/qt_text_renderer.h"
#include "platform/vesk_ui/store/persist.h"
#include "platform/vesk_ui/widget/ime_target.h"
#include "platform/vesk_ui/window/window_frame.h"

namespace vesk_ui::window {

class AccessibilityBridge;

class VeskWindow final : public QWindow {
 public:
  // `driver`, `text` and `store` (may be null) outlive the window.
  VeskWindow(FrameDriver& driver, QtTextRenderer& text, persist::Store* store, std::string app_id);
  ~VeskWindow() override;
  VeskWindow(const VeskWindow&) = delete;
  VeskWindow& operator=(const VeskWindow&) = delete;

  // Saves what is unsaved; called once the event loop has ended.
  void finish();
  // The library document could not be opened from `folder`, so changes live only as long as this run: the
  // application is told as of a failed save.
  void report_unsaved_library(const zuno::Error& error, const std::string& folder);
  // Asks for a frame as soon as the refresh pacing allows.
  void schedule_soon();
  FrameDriver& driver() { return m_driver; }
  // Null once the window is being destroyed.
  AccessibilityBridge* accessibility_bridge() const { return m_accessibility.get(); }
  // The window's accessible interface (accessibility_qt.h); the application's accessible lists it.
  QAccessibleInterface* accessibleRoot() const override;

 protected:
  bool event(QEvent* event) override;
  void exposeEvent(QExposeEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  using Clock = std::chrono::steady_clock;

  void deliver(const Event& event, Modifiers modifiers);
  void schedule_at(Clock::time_point due);
  void run_frame();
  void paint(const std::vector<Rect>& damage);
  void update_cursor();
  // The tooltip of what the pointer rests on appears after a pause and goes with the next move, press or key.
  void show_tooltip();
  void hide_tooltip();
  void update_title();
  // The window covers the screen while the tree's video surface is in full-screen mode.
  void update_display_mode();
  void update_input_method();
  // What the input method may know: the focused ImeTarget's answer, else the focused widget's cursor rectangle.
  widget::ImeQuery input_method_state() const;
  void answer_input_method(QInputMethodQueryEvent& event) const;
  void note_document_changes();
  // Saves the library document; `lock_wait` as persist::Store::save().
  void save_now(std::optional<std::chrono::milliseconds> lock_wait = {});
  Clock::duration frame_interval() const;

  FrameDriver& m_driver;
  QtTextRenderer& m_text;
  persist::Store* m_store;
  std::string m_app_id;
  QBackingStore m_backing_store;
  QTimer m_frame_timer;
  QTimer m_save_timer;
  std::optional<Clock::time_point> m_frame_due;
  Clock::time_point m_last_frame{};
  SavePolicy m_save_policy;
  SaveTroubleReport m_save_trouble;
  std::optional<CursorShape> m_cursor;
  std::optional<Rect> m_ime_rect;
  bool m_ime_enabled = false;
  bool m_full_screen = false;
  std::unique_ptr<AccessibilityBridge> m_accessibility;
  QTimer m_tooltip_timer;
  std::optional<widget::Tooltip> m_tooltip;
};

}  // namespace vesk_ui::window
