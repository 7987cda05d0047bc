/*
 * Publishes the window's accessible elements to Qt. A factory, installed once per process, gives
 * Qt a WindowAccessible for each VeskWindow, and the bridge creates one ElementAccessible per
 * snapshot position on demand. Interfaces hold only an index and never a widget: every query goes
 * back through AccessibilityBridge::snapshot(), which rebuilds the snapshot when the frame
 * driver's build count has moved. after_frame() compares the previous and the new snapshot and
 * turns each change into a Qt accessibility event. Actions from assistive technology reach the
 * element's widget through perform(), which then asks the window for a frame soon.
 */
#include "platform/vesk_ui/qt/accessibility_qt.h"

#include <algorithm>

#include <QAccessibleObject>
#include <QGuiApplication>

#include "lib/base/numeric.h"
#include "platform/vesk_ui/qt/window_qt.h"
#include "platform/vesk_ui/window/window_frame.h"

namespace vesk_ui::window {

namespace {

// An absent text becomes a null QString, so Qt sees no text rather than an empty one.
QString to_qstring(const std::optional<std::string>& text) {
  return text.has_value() ? QString::fromStdString(*text) : QString();
}

// The status-line flag is checked before the node's role. Switch and CheckBox both come out as
// CheckBox, and Unknown comes out as Client.
QAccessible::Role qt_role(const accessibility::Element& element) {
  if (element.is_status_line) return QAccessible::StatusBar;
  switch (element.node.role) {
    case AccessRole::Unknown: return QAccessible::Client;
    case AccessRole::Window: return QAccessible::Window;
    case AccessRole::Group: return QAccessible::Grouping;
    case AccessRole::ScrollView: return QAccessible::Pane;
    case AccessRole::Label: return QAccessible::StaticText;
    case AccessRole::TextInput: return QAccessible::EditableText;
    case AccessRole::Switch: return QAccessible::CheckBox;
    case AccessRole::Navigation: return QAccessible::Section;
    case AccessRole::Dialog: return QAccessible::Dialog;
    case AccessRole::Video: return QAccessible::Animation;
    case AccessRole::Slider: return QAccessible::Slider;
    case AccessRole::Link: return QAccessible::Link;
    case AccessRole::CheckBox: return QAccessible::CheckBox;
    case AccessRole::Button: return QAccessible::Button;
    case AccessRole::Image: return QAccessible::Graphic;
  }
  // Reached only for a role value that no case names.
  return QAccessible::Client;
}

// Roles that get the press action; toggles() picks the roles that get the toggle action in
// actionNames().
bool activatable(AccessRole role) { return role == AccessRole::Button || role == AccessRole::Link; }
bool toggles(AccessRole role) { return role == AccessRole::Switch || role == AccessRole::CheckBox; }

// The window itself. Qt's accessibility cache owns it and drops it with the window.
class WindowAccessible final : public QAccessibleObject {
 public:
  // The window is passed to QAccessibleObject as its object, which ties the interface's validity
  // to the window.
  explicit WindowAccessible(VeskWindow* window) : QAccessibleObject(window), m_window(window) {}

  QWindow* window() const override { return m_window; }
  // The window's accessible parent is the application's interface.
  QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(qApp); }
  // Only the snapshot's top-level elements count as the window's children; deeper elements hang
  // under them. Without a bridge the window has none.
  int childCount() const override {
    AccessibilityBridge* bridge = this->bridge();
    return bridge != nullptr ? static_cast<int>(bridge->snapshot().top.size()) : 0;
  }
  QAccessibleInterface* child(int index) const override {
    AccessibilityBridge* bridge = this->bridge();
    if (bridge == nullptr || index < 0) return nullptr;
    const std::vector<int>& top = bridge->snapshot().top;
    // Negative indexes are rejected before the unsigned comparison, so a negative index cannot
    // wrap to a large size_t.
    return static_cast<std::size_t>(index) < top.size() ? bridge->element_interface(top[index]) : nullptr;
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    AccessibilityBridge* bridge = this->bridge();
    if (bridge == nullptr) return -1;
    // The interface is turned into its snapshot position, and that position is then looked up in
    // the top-level list; an element that is not top-level gives -1.
    const int index = bridge->index_of(child);
    const std::vector<int>& top = bridge->snapshot().top;
    for (std::size_t i = 0; i < top.size(); ++i) {
      if (top[i] == index) return static_cast<int>(i);
    }
    return -1;
  }
  QAccessibleInterface* childAt(int x, int y) const override {
    AccessibilityBridge* bridge = this->bridge();
    // Hit testing starts at the top-level elements and returns the deepest element that holds the
    // point.
    return bridge != nullptr ? bridge->element_at(bridge->snapshot().top, QPoint(x, y)) : nullptr;
  }
  QAccessibleInterface* focusChild() const override {
    AccessibilityBridge* bridge = this->bridge();
    if (bridge == nullptr || !bridge->snapshot().focused.has_value()) return nullptr;
    // The focused element may lie at any depth, not only among the top-level children.
    return bridge->element_interface(*bridge->snapshot().focused);
  }
  QString text(QAccessible::Text kind) const override {
    AccessibilityBridge* bridge = this->bridge();
    const std::optional<AccessNode>* node = bridge != nullptr ? &bridge->snapshot().window : nullptr;
    if (kind == QAccessible::Name) {
      // The root node's name wins when it has one; otherwise the window's title names it. A
      // description comes only from the root node, and every other text kind is empty.
      if (node != nullptr && node->has_value() && (*node)->name.has_value()) return to_qstring((*node)->name);
      return m_window->title();
    }
    if (kind == QAccessible::Description && node != nullptr && node->has_value()) {
      return to_qstring((*node)->description);
    }
    return {};
  }
  QRect rect() const override { return m_window->geometry(); }
  QAccessible::Role role() const override { return QAccessible::Window; }
  QAccessible::State state() const override {
    QAccessible::State state;
    // Active and focused both follow whether the window is active; busy comes from the root node
    // when the snapshot has one.
    state.active = m_window->isActive();
    state.focusable = true;
    state.focused = m_window->isActive();
    state.invisible = !m_window->isVisible();
    AccessibilityBridge* bridge = this->bridge();
    if (bridge != nullptr && bridge->snapshot().window.has_value()) state.busy = bridge->snapshot().window->busy;
    return state;
  }

 private:
  // May be null, so every caller checks it before use.
  AccessibilityBridge* bridge() const { return m_window->accessibility_bridge(); }
  VeskWindow* m_window;
};

QAccessibleInterface* window_factory(const QString&, QObject* object) {
  // Only VeskWindow objects get an interface here; for any other object nullptr lets Qt ask its
  // other factories.
  if (auto* window = dynamic_cast<VeskWindow*>(object)) return new WindowAccessible(window);
  return nullptr;
}

}  // namespace

// One element of the snapshot, by position.
class ElementAccessible final : public QAccessibleInterface, public QAccessibleActionInterface {
 public:
  // Holds only a position. Each query reads whatever element sits at that position in the current
  // snapshot, so after a rebuild the same interface can describe a different element.
  ElementAccessible(AccessibilityBridge& bridge, int index) : m_bridge(bridge), m_index(index) {}

  // m_index is never negative, because element_interface() numbers interfaces from 0 upward, so
  // only the upper bound is checked. A snapshot that shrinks makes the interface invalid until it
  // grows past the index again.
  bool isValid() const override { return m_index < static_cast<int>(m_bridge.snapshot().elements.size()); }
  // No QObject stands behind an element.
  QObject* object() const override { return nullptr; }
  QWindow* window() const override { return &m_bridge.window(); }
  QAccessibleInterface* parent() const override {
    if (!isValid()) return nullptr;
    const int parent = element().parent;
    // A negative parent marks a top-level element, whose parent is the window.
    return parent < 0 ? m_bridge.window_interface() : m_bridge.element_interface(parent);
  }
  int childCount() const override { return isValid() ? static_cast<int>(element().children.size()) : 0; }
  QAccessibleInterface* child(int index) const override {
    if (!isValid() || index < 0 || static_cast<std::size_t>(index) >= element().children.size()) return nullptr;
    return m_bridge.element_interface(element().children[static_cast<std::size_t>(index)]);
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    if (!isValid()) return -1;
    const int index = m_bridge.index_of(child);
    const std::vector<int>& children = element().children;
    for (std::size_t i = 0; i < children.size(); ++i) {
      if (children[i] == index) return static_cast<int>(i);
    }
    return -1;
  }
  QAccessibleInterface* childAt(int x, int y) const override {
    return isValid() ? m_bridge.element_at(element().children, QPoint(x, y)) : nullptr;
  }
  QString text(QAccessible::Text kind) const override {
    if (!isValid()) return {};
    if (kind == QAccessible::Name) return to_qstring(element().node.name);
    if (kind == QAccessible::Description) return to_qstring(element().node.description);
    return {};
  }
  // Names and descriptions come from the snapshot and cannot be set from outside.
  void setText(QAccessible::Text, const QString&) override {}
  QRect rect() const override { return isValid() ? m_bridge.screen_rect(m_index) : QRect(); }
  QAccessible::Role role() const override { return isValid() ? qt_role(element()) : QAccessible::NoRole; }
  QAccessible::State state() const override {
    QAccessible::State state;
    if (!isValid()) {
      // A position beyond the snapshot reports only the invalid flag.
      state.invalid = true;
      return state;
    }
    const accessibility::Element& current = element();
    const AccessNode& node = current.node;
    // Focusability comes from the live widget, while the other flags come from the snapshot's
    // node.
    state.focusable = current.widget != nullptr && current.widget->is_focusable();
    state.focused = node.focused;
    state.disabled = node.disabled;
    state.busy = node.busy;
    state.offscreen = current.offscreen;
    if (node.checked.has_value()) {
      state.checkable = true;
      state.checked = *node.checked;
      // A button that stays on (like) is a toggle button, which screen readers call pressed.
      if (activatable(node.role)) state.pressed = *node.checked;
    }
    // The status line is reported read-only.
    if (current.is_status_line) state.readOnly = true;
    return state;
  }
  void* interface_cast(QAccessible::InterfaceType type) override {
    // Only the action interface is offered; every other interface type is answered with nullptr.
    if (type == QAccessible::ActionInterface) return static_cast<QAccessibleActionInterface*>(this);
    return nullptr;
  }

  QStringList actionNames() const override {
    QStringList names;
    // Disabled elements and elements without a widget offer no actions. The others list press,
    // toggle and focus in that order, as their role and widget allow.
    if (!isValid() || element().widget == nullptr || element().node.disabled) return names;
    if (activatable(element().node.role)) names << pressAction();
    if (toggles(element().node.role)) names << toggleAction();
    if (element().widget->is_focusable()) names << setFocusAction();
    return names;
  }
  void doAction(const QString& name) override {
    // An unknown name matches none of the three and does nothing. The result of perform() is not
    // passed back to Qt.
    if (name == pressAction()) m_bridge.perform(m_index, AccessAction::Default);
    if (name == toggleAction()) m_bridge.perform(m_index, AccessAction::Toggle);
    if (name == setFocusAction()) m_bridge.perform(m_index, AccessAction::Focus);
  }
  QStringList keyBindingsForAction(const QString&) const override { return {}; }

  int index() const { return m_index; }

 private:
  // The index is not checked here, so callers test isValid() first.
  const accessibility::Element& element() const {
    return m_bridge.snapshot().elements[static_cast<std::size_t>(m_index)];
  }

  AccessibilityBridge& m_bridge;
  int m_index;
};

QAccessibleInterface* VeskWindow::accessibleRoot() const {
  // Goes through Qt's cache, which calls window_factory() the first time and reuses the interface
  // afterwards.
  return QAccessible::queryAccessibleInterface(const_cast<VeskWindow*>(this));
}

AccessibilityBridge::AccessibilityBridge(VeskWindow& window, FrameDriver& driver) : m_window(window), m_driver(driver) {
  // The static initializer runs once per process, so only the first bridge installs the factory.
  static const bool installed = [] {
    QAccessible::installFactory(window_factory);
    return true;
  }();
  (void)installed;
}

AccessibilityBridge::~AccessibilityBridge() {
  // Each element interface is removed by its id from Qt's cache, which also deletes it; the
  // window's interface stays with Qt.
  for (ElementAccessible* element : m_elements) {
    QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(element));
  }
}

void AccessibilityBridge::refresh() {
  m_snapshot = accessibility::Snapshot::of(m_driver.root(), m_driver.focused());
  // The build count is recorded so that snapshot() can tell when the widgets behind this snapshot
  // have been rebuilt.
  m_snapshot_build = m_driver.build_count();
  m_snapshot_current = true;
}

const accessibility::Snapshot& AccessibilityBridge::snapshot() {
  // A snapshot from before a rebuild points at widgets that are gone.
  if (!m_snapshot_current || m_snapshot_build != m_driver.build_count()) refresh();
  return m_snapshot;
}

void AccessibilityBridge::after_frame() {
  // When no assistive technology listens, nothing is compared or announced. The snapshot is only
  // marked stale, so the next query rebuilds it.
  if (!QAccessible::isActive()) {
    m_snapshot_current = false;
    return;
  }
  // Moved rather than copied, because refresh() overwrites m_snapshot next.
  const accessibility::Snapshot before = std::move(m_snapshot);
  refresh();
  for (const accessibility::Change& change : accessibility::changes_between(before, m_snapshot)) {
    using Kind = accessibility::Change::Kind;
    switch (change.kind) {
      case Kind::Structure: {
        // A change of structure is announced as a reorder of the window, so listeners walk the
        // tree again.
        QAccessibleEvent event(window_interface(), QAccessible::ObjectReorder);
        QAccessible::updateAccessibility(&event);
        break;
      }
      case Kind::WindowName: {
        QAccessibleEvent event(window_interface(), QAccessible::NameChanged);
        QAccessible::updateAccessibility(&event);
        break;
      }
      case Kind::WindowState: {
        // Only busy is flagged, since the window's busy state is the only one taken from the
        // snapshot.
        QAccessible::State changed;
        changed.busy = true;
        QAccessibleStateChangeEvent event(window_interface(), changed);
        QAccessible::updateAccessibility(&event);
        break;
      }
      case Kind::Name:
      case Kind::Description: {
        QAccessibleEvent event(element_interface(change.index),
                               change.kind == Kind::Name ? QAccessible::NameChanged : QAccessible::DescriptionChanged);
        QAccessible::updateAccessibility(&event);
        break;
      }
      case Kind::State: {
        // Flags the states that state() takes from the node and the element, so a listener reads
        // them again; focusable, checkable and readOnly are left out.
        QAccessible::State changed;
        changed.focused = true;
        changed.checked = true;
        changed.disabled = true;
        changed.busy = true;
        changed.pressed = true;
        changed.offscreen = true;
        QAccessibleStateChangeEvent event(element_interface(change.index), changed);
        QAccessible::updateAccessibility(&event);
        break;
      }
      case Kind::Focus: {
        // Each focus change becomes a Focus event on the element, at whatever depth it lies.
        QAccessibleEvent event(element_interface(change.index), QAccessible::Focus);
        QAccessible::updateAccessibility(&event);
        break;
      }
    }
  }
}

QAccessibleInterface* AccessibilityBridge::window_interface() {
  // Created through window_factory() on first use and then taken from Qt's cache.
  return QAccessible::queryAccessibleInterface(&m_window);
}

QAccessibleInterface* AccessibilityBridge::element_interface(int index) {
  // A position outside the current snapshot gets no interface. Interfaces are never removed when
  // the snapshot shrinks.
  if (index < 0 || index >= static_cast<int>(snapshot().elements.size())) return nullptr;
  // Fills every position up to the requested one, so m_elements[i] always has index i, which
  // index() and index_of() rely on. For example, a first request for 3 creates interfaces 0, 1, 2
  // and 3.
  while (static_cast<int>(m_elements.size()) <= index) {
    auto* element = new ElementAccessible(*this, static_cast<int>(m_elements.size()));
    // Registered with Qt's cache, which hands out its id to the accessibility bus; deleted by the bridge.
    QAccessible::registerAccessibleInterface(element);
    m_elements.push_back(element);
  }
  return m_elements[static_cast<std::size_t>(index)];
}

int AccessibilityBridge::index_of(const QAccessibleInterface* element) const {
  // A linear search by pointer; interfaces made by Qt or by another bridge are not found.
  for (const ElementAccessible* candidate : m_elements) {
    if (candidate == element) return candidate->index();
  }
  return -1;
}

QRect AccessibilityBridge::screen_rect(int index) {
  // The index is not range-checked here; callers pass positions that are already valid.
  const accessibility::Element& element = snapshot().elements[static_cast<std::size_t>(index)];
  // The status line has no area, so it gets an empty rectangle and hit tests never match it.
  if (element.is_status_line) return {};
  Rect bounds = element.node.bounds;
  // Node bounds that are all zero fall back to the widget's own bounds.
  if (bounds.is_all_zero() && element.widget != nullptr) bounds = element.widget->bounds();
  // Whole pixels toward zero; a bound that is not a number or out of range saturates instead of reaching the
  // cast.
  const auto whole = [](double value) {
    return std::clamp(zuno::saturating_cast<int>(value), -MAX_PIXEL_COORDINATE, MAX_PIXEL_COORDINATE);
  };
  const QPoint top_left = m_window.mapToGlobal(QPoint(whole(bounds.x0), whole(bounds.y0)));
  // The size is truncated from the width and height on their own. For example, x0 = 10.7 and x1 =
  // 50.2 give left 10 and width 39 (from 39.5), in window coordinates mapped to the screen.
  return QRect(top_left, QSize(whole(bounds.width()), whole(bounds.height())));
}

QAccessibleInterface* AccessibilityBridge::element_at(const std::vector<int>& candidates, QPoint screen_point) {
  // Later elements lie over earlier ones.
  for (auto it = candidates.rbegin(); it != candidates.rend(); ++it) {
    // An element whose rectangle misses the point is skipped with all its descendants, even when a
    // child lies outside it.
    if (!screen_rect(*it).contains(screen_point)) continue;
    // Copied because the recursive calls go through snapshot(), which may rebuild the snapshot and
    // leave a reference to the old vector dangling.
    const std::vector<int> children = snapshot().elements[static_cast<std::size_t>(*it)].children;
    if (QAccessibleInterface* deeper = element_at(children, screen_point)) return deeper;
    return element_interface(*it);
  }
  return nullptr;
}

bool AccessibilityBridge::perform(int index, AccessAction action) {
  const accessibility::Snapshot& current = snapshot();
  // An index outside the current snapshot, or an element without a widget, performs nothing and
  // answers false.
  if (index < 0 || index >= static_cast<int>(current.elements.size())) return false;
  widget::Widget* widget = current.elements[static_cast<std::size_t>(index)].widget;
  if (widget == nullptr) return false;
  const bool performed = widget->perform_action(action);
  // A frame is scheduled after every attempt, even a refused one, so the next after_frame()
  // announces the effects.
  m_window.schedule_soon();
  return performed;
}

}  // namespace vesk_ui::window
