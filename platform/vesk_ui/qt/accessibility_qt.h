#pragma once
// Private to platform/vesk_ui (includes Qt): publishes the window's accessible tree (accessibility.h) through
// Qt's accessibility interfaces, which Qt's bridge carries to the desktop's accessibility bus (AT-SPI).
// Implements: the window's interface (role window, the root's name and description, busy state, the elements
// and the status line as children), one interface per element (role, name, description, screen rectangle,
// focusable, focused, checkable, checked, disabled and busy states; press, toggle and focus actions that reach
// the widget's perform_action), hit tests, and the notifications of each frame's changes while assistive
// technology listens.
// Leaves out: the text interface of editable fields.
//
// Interfaces of elements live as long as the bridge and are reused by position; an element that no longer
// exists answers that it is invalid. UI thread only.

#include <QAccessible>
#include <QAccessibleInterface>
#include <cstdint>
#include <vector>

#include "platform/vesk_ui/window/accessibility.h"

namespace vesk_ui::window {

class FrameDriver;
class VeskWindow;
class ElementAccessible;

class AccessibilityBridge {
 public:
  AccessibilityBridge(VeskWindow& window, FrameDriver& driver);
  ~AccessibilityBridge();
  AccessibilityBridge(const AccessibilityBridge&) = delete;
  AccessibilityBridge& operator=(const AccessibilityBridge&) = delete;

  // After every frame: takes a new snapshot and announces what changed, while assistive technology listens.
  void after_frame();

  // For the interfaces.
  const accessibility::Snapshot& snapshot();
  VeskWindow& window() { return m_window; }
  QAccessibleInterface* window_interface();
  QAccessibleInterface* element_interface(int index);
  // The index of an element interface of this bridge; -1 for any other interface.
  int index_of(const QAccessibleInterface* element) const;
  // The element's rectangle on the screen.
  QRect screen_rect(int index);
  // The deepest element whose rectangle holds the screen point, among `candidates` and their descendants.
  QAccessibleInterface* element_at(const std::vector<int>& candidates, QPoint screen_point);
  // Performs an accessibility action on the element's widget; false when the widget is gone.
  bool perform(int index, AccessAction action);

 private:
  void refresh();

  VeskWindow& m_window;
  FrameDriver& m_driver;
  accessibility::Snapshot m_snapshot;
  std::uint64_t m_snapshot_build = 0;
  bool m_snapshot_current = false;
  std::vector<ElementAccessible*> m_elements;
};

}  // namespace vesk_ui::window
