/*
 * Runs the application in a Qt window. Qt input is turned into the widget framework's events for a
 * FrameDriver. Frames run on a single-shot timer paced to the screen's refresh rate, and each
 * frame paints its damage into a raster backing store. After each frame the cursor, title,
 * full-screen state, input method and accessibility are brought in line with the tree, and a
 * debounced save of the document store is scheduled. run_window() checks that the display can be
 * reached, makes the one QGuiApplication, and builds the store, theme, driver and window in an
 * order that lets later objects go first. It then runs the event loop and makes a final save.
 */
#include "platform/vesk_ui/qt/window.h"

#include <xcb/xcb.h>
#include <QCursor>
#include <QExposeEvent>
#include <QGuiApplication>
#include <QInputMethod>
#include <QInputMethodQueryEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QRegion>
#include <QResizeEvent>
#include <QScreen>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>

#include "lib/base/log.h"
#include "lib/base/unicode.h"
#include "lib/base/xdg.h"
#include "platform/vesk_ui/qt/accessibility_qt.h"
#include "platform/vesk_ui/qt/desktop_appearance.h"
#include "platform/vesk_ui/qt/fonts.h"
#include "platform/vesk_ui/qt/qt_canvas.h"
#include "platform/vesk_ui/qt/qt_events.h"
#include "platform/vesk_ui/qt/qt_painting.h"
#include "platform/vesk_ui/qt/quit_signals.h"
#include "platform/vesk_ui/qt/text_selection.h"
#include "platform/vesk_ui/qt/window_qt.h"
#include "platform/vesk_ui/widget/ime_target.h"
#include "platform/vesk_ui/widget/wake.h"
#include "platform/vesk_ui/window/app.h"
#include "platform/vesk_ui/window/window_actions.h"

namespace vesk_ui::window {

namespace {

constexpr std::string_view LOG_TARGET = "vesk_ui::window";
// How long the pointer rests before a tooltip shows.
constexpr int TOOLTIP_DELAY_MS = 600;

// Default and None both give the arrow. The return after the switch covers a value outside the
// enumeration.
Qt::CursorShape qt_cursor(CursorShape shape) {
  switch (shape) {
    case CursorShape::Crosshair: return Qt::CrossCursor;
    case CursorShape::Move: return Qt::SizeAllCursor;
    case CursorShape::Pointer: return Qt::PointingHandCursor;
    case CursorShape::Wait: return Qt::WaitCursor;
    case CursorShape::Progress: return Qt::BusyCursor;
    case CursorShape::NotAllowed: return Qt::ForbiddenCursor;
    case CursorShape::Grab: return Qt::OpenHandCursor;
    case CursorShape::Text: return Qt::IBeamCursor;
    case CursorShape::Grabbing: return Qt::ClosedHandCursor;
    case CursorShape::ResizeEw: return Qt::SizeHorCursor;
    case CursorShape::ResizeNs: return Qt::SizeVerCursor;
    case CursorShape::Default:
    case CursorShape::None: return Qt::ArrowCursor;
  }
  return Qt::ArrowCursor;
}

// Qt's damage regions and input-method rectangles take whole pixels; logical rectangles are
// converted through enclosing_pixels.
QRect enclosing(const Rect& rect) {
  const PixelRect pixels = enclosing_pixels(rect);
  return QRect(pixels.x, pixels.y, pixels.width, pixels.height);
}

QString to_qstring(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The input method counts in UTF-16 units, the widgets in UTF-8 bytes.
qsizetype utf16_offset(std::string_view text, std::size_t byte_offset) {
  // Converts the byte prefix and counts its UTF-16 units. For "é!" (é is two bytes, one unit),
  // byte offset 2 gives 1. An offset past the end counts the whole text.
  return to_qstring(text.substr(0, std::min(byte_offset, text.size()))).size();
}

std::size_t utf8_offset(const QString& text, qsizetype utf16_offset) {
  // The unit offset is clamped to the text, then the prefix is measured in UTF-8. For "😀a" (two
  // units, four bytes for the emoji), unit offset 2 gives 4.
  return static_cast<std::size_t>(text.left(std::clamp<qsizetype>(utf16_offset, 0, text.size())).toUtf8().size());
}

}  // namespace

VeskWindow::VeskWindow(FrameDriver& driver, QtTextRenderer& text, persist::Store* store, std::string app_id)
    : m_driver(driver), m_text(text), m_store(store), m_app_id(std::move(app_id)), m_backing_store(this) {
  // paint() draws with a QPainter on m_backing_store's device, which needs a raster surface.
  setSurfaceType(QSurface::RasterSurface);
  m_frame_timer.setSingleShot(true);
  // A precise timer keeps frames on the refresh interval instead of Qt's coarser default accuracy.
  m_frame_timer.setTimerType(Qt::PreciseTimer);
  QObject::connect(&m_frame_timer, &QTimer::timeout, this, [this] {
    // Cleared before the frame so that schedule_at calls made during it are not taken as already
    // covered.
    m_frame_due.reset();
    run_frame();
  });
  m_tooltip_timer.setSingleShot(true);
  QObject::connect(&m_tooltip_timer, &QTimer::timeout, this, [this] { show_tooltip(); });
  m_save_timer.setSingleShot(true);
  QObject::connect(&m_save_timer, &QTimer::timeout, this, [this] { save_now(); });
  // Other threads only post a message; the frame runs on this thread.
  wake::set_wake_target([this] {
    QMetaObject::invokeMethod(
        this, [this] { schedule_soon(); }, Qt::QueuedConnection);
  });
  // The bridge reads both the window and the driver, so it is made last and reset first.
  m_accessibility = std::make_unique<AccessibilityBridge>(*this, m_driver);
}

VeskWindow::~VeskWindow() {
  // Cleared first so that no other thread can queue another wake on a window that is going.
  wake::set_wake_target({});
  m_accessibility.reset();
}

VeskWindow::Clock::duration VeskWindow::frame_interval() const {
  // The !(…) test also rejects NaN. For example, 144 Hz gives about 6.94 ms, and 0 Hz or 1000 Hz
  // fall back to 60 Hz, about 16.7 ms.
  double hz = screen() != nullptr ? screen()->refreshRate() : 60.0;
  if (!(hz >= 20.0 && hz <= 500.0)) hz = 60.0;
  return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / hz));
}

// Never sooner than one interval after the last frame: 5 ms after a frame at 60 Hz, the next one
// is due about 11.7 ms later.
void VeskWindow::schedule_soon() { schedule_at(std::max(Clock::now(), m_last_frame + frame_interval())); }

void VeskWindow::schedule_at(Clock::time_point due) {
  // Only the earliest pending due time is kept; asking for a later one while an earlier one waits
  // does nothing.
  if (m_frame_due.has_value() && *m_frame_due <= due) return;
  m_frame_due = due;
  // The wait is rounded up to whole milliseconds so the timer never fires before the due time. It
  // is clamped to 0 and one day so the int cannot overflow, and a time already past fires at once.
  const auto wait = std::chrono::ceil<std::chrono::milliseconds>(due - Clock::now());
  m_frame_timer.start(static_cast<int>(std::clamp<std::int64_t>(wait.count(), 0, 24 * 3600 * 1000)));
}

void VeskWindow::deliver(const Event& event, Modifiers modifiers) {
  // Any input hides a shown tooltip. Only a pointer move restarts the delay, so the tooltip
  // appears once the pointer has rested; every other event cancels it.
  hide_tooltip();
  if (event.get<PointerMoveEvent>() != nullptr) {
    m_tooltip_timer.start(TOOLTIP_DELAY_MS);
  } else {
    m_tooltip_timer.stop();
  }
  // The cursor and a frame follow every delivered event because the event may have changed the
  // hovered widget or the tree.
  m_driver.deliver(event, modifiers);
  update_cursor();
  schedule_soon();
}

bool VeskWindow::event(QEvent* event) {
  // Positions are converted with the window's device pixel ratio.
  const double scale = devicePixelRatio();
  switch (event->type()) {
    case QEvent::MouseMove: {
      const auto* mouse = static_cast<QMouseEvent*>(event);
      if (const std::optional<Event> converted = qt_events::from_mouse_move(*mouse, scale))
        deliver(*converted, qt_events::modifiers_of(*mouse));
      // Input events that do not convert are still consumed, so Qt's default handling never sees
      // them.
      return true;
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick: {
      const auto* mouse = static_cast<QMouseEvent*>(event);
      if (const std::optional<Event> converted = qt_events::from_mouse_button(*mouse, scale))
        deliver(*converted, qt_events::modifiers_of(*mouse));
      return true;
    }
    case QEvent::Wheel: {
      const auto* wheel = static_cast<QWheelEvent*>(event);
      if (const std::optional<Event> converted = qt_events::from_wheel(*wheel, scale))
        deliver(*converted, qt_events::modifiers_of(*wheel));
      return true;
    }
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
      const auto* key = static_cast<QKeyEvent*>(event);
      if (const std::optional<Event> converted = qt_events::from_key(*key))
        deliver(*converted, qt_events::modifiers_of(*key));
      return true;
    }
    case QEvent::InputMethod: {
      const auto* input = static_cast<QInputMethodEvent*>(event);
      const std::optional<Event> committed = qt_events::from_input_method(*input);
      // The commit ends any composition; a composition that follows it (or replaces the old) comes after.
      if (committed.has_value()) deliver(*committed, {});
      // The preedit is updated when nothing was committed (an empty preedit then clears the
      // composition) or when a new composition follows the commit. A bare commit leaves the
      // preedit alone.
      if (widget::ImeTarget* target = dynamic_cast<widget::ImeTarget*>(m_driver.focused());
          target != nullptr && (!committed.has_value() || !input->preeditString().isEmpty())) {
        std::optional<std::size_t> cursor;
        // With several Cursor attributes the last one wins; with none the cursor stays none.
        for (const QInputMethodEvent::Attribute& attribute : input->attributes()) {
          if (attribute.type == QInputMethodEvent::Cursor)
            cursor = utf8_offset(input->preeditString(), attribute.start);
        }
        target->ime_set_preedit(input->preeditString().toStdString(), cursor);
        schedule_soon();
      }
      return true;
    }
    case QEvent::InputMethodQuery: {
      answer_input_method(*static_cast<QInputMethodQueryEvent*>(event));
      return true;
    }
    case QEvent::Leave: deliver(Event(PointerLeaveEvent{}), {}); return true;
    case QEvent::Close:
      // Closing the window ends the run; run_window() saves after the loop.
      QCoreApplication::quit();
      return QWindow::event(event);
    default: return QWindow::event(event);
  }
}

void VeskWindow::exposeEvent(QExposeEvent*) {
  if (!isExposed()) return;
  // The whole window is damaged so the first frame after an expose repaints everything, not just
  // what changed.
  m_driver.damage_all();
  // Drawn at once: the window system waits for the first picture.
  m_frame_timer.stop();
  // Dropping the pending due time avoids a second frame right after this one and unblocks later
  // schedule_at calls.
  m_frame_due.reset();
  run_frame();
}

void VeskWindow::resizeEvent(QResizeEvent*) {
  // The backing store must match the window before the next paint; the frame itself waits for the
  // normal schedule.
  m_backing_store.resize(size());
  schedule_soon();
}

void VeskWindow::run_frame() {
  // Taken at the start so the pacing counts from when this frame began.
  m_last_frame = Clock::now();
  m_driver.set_viewport({static_cast<double>(width()), static_cast<double>(height())}, devicePixelRatio());
  const FrameReport report = m_driver.run_frame();
  if (!report.damage.empty()) {
    if (isExposed()) {
      paint(report.damage);
    } else {
      // The damage of an unexposed window is not drawn; the driver is told through skip_paint.
      m_driver.skip_paint();
    }
  }
  update_cursor();
  update_title();
  update_display_mode();
  update_input_method();
  m_accessibility->after_frame();
  note_document_changes();

  const NextFrame next = m_driver.next_frame();
  switch (next.kind) {
    case NextFrame::Kind::Refresh: schedule_soon(); break;
    case NextFrame::Kind::Deadline:
      // Never sooner than one interval after this frame: a deadline 2 ms away at 60 Hz runs at
      // about 16.7 ms.
      schedule_at(std::max(next.deadline->to_time_point(), m_last_frame + frame_interval()));
      break;
    // Idle schedules nothing; the next frame waits for an event, a wake or an expose.
    case NextFrame::Kind::Idle: break;
  }
}

void VeskWindow::paint(const std::vector<Rect>& damage) {
  if (m_backing_store.size() != size()) m_backing_store.resize(size());
  QRegion region;
  for (const Rect& rect : damage) region += enclosing(rect);
  // An empty region means nothing to begin, paint or flush.
  if (region.isEmpty()) return;
  const QRect bounds = region.boundingRect();
  const Rect clip{static_cast<double>(bounds.left()), static_cast<double>(bounds.top()),
                  static_cast<double>(bounds.right() + 1), static_cast<double>(bounds.bottom() + 1)};
  // The painter lives in the inner block so it is destroyed before endPaint(), as QBackingStore
  // requires.
  m_backing_store.beginPaint(region);
  {
    QPainter painter(m_backing_store.paintDevice());
    painter.setClipRegion(region);
    // Under an opaque picture the background would only be painted over.
    if (!m_driver.opaque_cover(clip).has_value()) {
      // Source mode replaces the old pixels in the backing store instead of blending the
      // background over them.
      painter.setCompositionMode(QPainter::CompositionMode_Source);
      painter.fillRect(bounds, qt::to_qcolor(m_driver.theme().background));
      painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    }
    QtCanvas canvas(painter);
    m_driver.paint(canvas, m_text, clip);
    // The tooltip is painted after the tree so it lies on top, clipped to the same region.
    if (m_tooltip.has_value()) paint_tooltip(canvas, m_text, m_driver.theme(), *m_tooltip, m_driver.viewport());
    canvas.finish();
  }
  m_backing_store.endPaint();
  m_backing_store.flush(region);
}

void VeskWindow::show_tooltip() {
  // No tooltip at the pointer leaves the window unchanged. A shown one can lie anywhere, so the
  // whole window is damaged.
  m_tooltip = m_driver.tooltip_at_pointer();
  if (!m_tooltip.has_value()) return;
  m_driver.damage_all();
  schedule_soon();
}

void VeskWindow::hide_tooltip() {
  if (!m_tooltip.has_value()) return;
  m_tooltip.reset();
  m_driver.damage_all();
  schedule_soon();
}

void VeskWindow::update_cursor() {
  const CursorShape shape = m_driver.cursor_shape();
  // Runs after every event and frame, so the cursor is set only when the shape changes.
  if (m_cursor == shape) return;
  m_cursor = shape;
  if (shape == CursorShape::Default) {
    // Default unsets the cursor so the window system's own default shows.
    unsetCursor();
  } else {
    setCursor(QCursor(qt_cursor(shape)));
  }
}

void VeskWindow::update_title() {
  std::optional<AccessNode> node = m_driver.root().accessibility();
  // The root's accessible name, falling back to the app id. setTitle is called only on a change,
  // since this runs every frame.
  const QString title = node.has_value() && node->name.has_value() ? to_qstring(*node->name) : to_qstring(m_app_id);
  if (title != QWindow::title()) setTitle(title);
}

void VeskWindow::update_display_mode() {
  const widget::DisplayModeHook* hook = m_driver.root().display_mode_hook();
  // No hook means normal display. showFullScreen or showNormal is called only when the wanted
  // state changes.
  const bool full = hook != nullptr && hook->display_mode() == widget::DisplayModeHook::MODE_FULL_SCREEN;
  if (full == m_full_screen) return;
  m_full_screen = full;
  if (full) {
    showFullScreen();
  } else {
    showNormal();
  }
}

widget::ImeQuery VeskWindow::input_method_state() const {
  if (const auto* target = dynamic_cast<const widget::ImeTarget*>(m_driver.focused())) return target->ime_query();
  // A focused widget that is no input-method target still places the input method's window.
  widget::ImeQuery query;
  // The query is enabled exactly when the driver has a cursor rectangle for the input method.
  query.cursor_rect = m_driver.ime_cursor_rect();
  query.enabled = query.cursor_rect.has_value();
  return query;
}

void VeskWindow::answer_input_method(QInputMethodQueryEvent& event) const {
  const widget::ImeQuery state = input_method_state();
  const Qt::InputMethodQueries queries = event.queries();
  // Only the properties Qt asked for are set. An absent cursor rectangle is answered with an empty
  // QRect.
  if (queries.testFlag(Qt::ImEnabled)) event.setValue(Qt::ImEnabled, state.enabled);
  if (queries.testFlag(Qt::ImCursorRectangle)) {
    event.setValue(Qt::ImCursorRectangle, state.cursor_rect.has_value() ? enclosing(*state.cursor_rect) : QRect());
  }
  if (queries.testFlag(Qt::ImHints)) {
    Qt::InputMethodHints hints = Qt::ImhNone;
    if (state.sensitive) {
      hints |= Qt::ImhSensitiveData | Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase | Qt::ImhHiddenText;
    }
    constexpr std::uint8_t URL_KIND = 1;  // text_input::InputKind::Url
    if (state.kind == URL_KIND) hints |= Qt::ImhUrlCharactersOnly;
    event.setValue(Qt::ImHints, static_cast<int>(hints));
  }
  // Nothing of a secret leaves the widget: the surrounding text is asked of the widget, which answers none.
  if (state.surrounding_text.has_value()) {
    const std::string& text = *state.surrounding_text;
    if (queries.testFlag(Qt::ImSurroundingText)) event.setValue(Qt::ImSurroundingText, to_qstring(text));
    if (queries.testFlag(Qt::ImCursorPosition)) event.setValue(Qt::ImCursorPosition, utf16_offset(text, state.cursor));
    if (queries.testFlag(Qt::ImAnchorPosition)) event.setValue(Qt::ImAnchorPosition, utf16_offset(text, state.anchor));
  }
  event.accept();
}

void VeskWindow::update_input_method() {
  const widget::ImeQuery state = input_method_state();
  // A disabled input method reports no rectangle, so a rectangle moving while disabled causes no
  // update.
  const std::optional<Rect> rect = state.enabled ? state.cursor_rect : std::nullopt;
  if (rect == m_ime_rect && state.enabled == m_ime_enabled) return;
  Qt::InputMethodQueries changed = Qt::ImCursorRectangle;
  // The rectangle is always reported as changed. Enabling or disabling also refreshes the hints
  // and surrounding text, which depend on the focused widget.
  if (state.enabled != m_ime_enabled) changed |= Qt::ImEnabled | Qt::ImHints | Qt::ImSurroundingText;
  m_ime_rect = rect;
  m_ime_enabled = state.enabled;
  // Qt's input method serves the focused window only; other windows just record the state.
  if (QGuiApplication::focusWindow() == this) QGuiApplication::inputMethod()->update(changed);
}

void VeskWindow::note_document_changes() {
  if (m_store == nullptr) return;
  // The policy answers when the next save is due, or none when nothing waits, and then the timer
  // stops.
  const std::optional<Clock::time_point> due = m_save_policy.note(m_store->has_unsaved_changes(), Clock::now());
  if (!due.has_value()) {
    m_save_timer.stop();
    return;
  }
  const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*due - Clock::now());
  const int ms = static_cast<int>(std::clamp<std::int64_t>(wait.count(), 0, 3600 * 1000));
  // A running timer is restarted only for a sooner due time. With 800 ms left, a due time 300 ms
  // away restarts it at 300, while one 2000 ms away keeps the 800.
  if (!m_save_timer.isActive() || m_save_timer.remainingTime() > ms) m_save_timer.start(ms);
}

void VeskWindow::save_now(std::optional<std::chrono::milliseconds> lock_wait) {
  if (m_store == nullptr) return;
  // Heads are compared before and after to tell whether the save merged in another copy's changes.
  const auto heads_before = m_store->document_hook().heads();
  auto saved = m_store->save(lock_wait);
  // Saving merged what another copy of the application saved: a frame lets the tree read it.
  if (m_store->document_hook().heads() != heads_before) schedule_soon();
  // The policy learns of every outcome, including the held-elsewhere case below.
  m_save_policy.saved(saved.has_value(), Clock::now());
  const std::string path = m_store->path().has_value() ? m_store->path()->string() : std::string();
  // Another copy of the application is saving: the changes stay for the next save, which the policy brings
  // soon. Nothing is wrong, so the window says nothing.
  if (!saved.has_value() && persist::Store::held_elsewhere(saved.error())) {
    zuno::log::info(LOG_TARGET, "the library document is being saved by another process; saving again later",
                    {{"path", path}, {"error", saved.error().message()}});
    note_document_changes();
    return;
  }
  const std::string folder = m_store->path().has_value() ? m_store->path()->parent_path().string() : std::string();
  // saved() reports whether trouble has just begun; the driver receives the current trouble either
  // way, so a later success clears it.
  const bool trouble_began = m_save_trouble.saved(saved, folder);
  m_driver.set_save_trouble(m_save_trouble.trouble());
  // The application says so in its next frame.
  if (trouble_began) schedule_soon();
  if (!saved.has_value()) {
    zuno::log::warn(LOG_TARGET, "could not save the library document",
                    {{"path", path}, {"error", saved.error().message()}});
  }
  // Reschedules from the policy's new state, e.g. a retry after a failure.
  note_document_changes();
}

void VeskWindow::report_unsaved_library(const zuno::Error& error, const std::string& folder) {
  // The open failure goes through the same trouble tracking as a failed save, so the window shows
  // it the same way.
  const zuno::Result<void> failed = tl::unexpected(error);
  if (m_save_trouble.saved(failed, folder)) schedule_soon();
  m_driver.set_save_trouble(m_save_trouble.trouble());
}

void VeskWindow::finish() {
  // The event loop has ended; stopping the timers first keeps a pending frame or save from firing
  // if a loop runs again.
  m_frame_timer.stop();
  m_save_timer.stop();
  // The window is going and no later save will come, so this one may wait for another copy's save.
  if (m_store != nullptr && m_store->has_unsaved_changes()) save_now(persist::FINAL_SAVE_LOCK_WAIT);
  // The last save may have asked for a frame to show merged changes; the window is closing.
  m_frame_timer.stop();
  m_save_timer.stop();
}

namespace {

// How much of a DISPLAY value an error quotes.
constexpr std::size_t QUOTED_DISPLAY_CHARS = 100;

// A connection to the X server, closed when it goes.
using XConnection = std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)>;

// The connection to the X server that DISPLAY names (with this user's credentials), tried the way Qt's X plugin
// will try it; none when the server does not accept it.
XConnection connect_x_display() {
  XConnection connection(xcb_connect(nullptr, nullptr), &xcb_disconnect);
  // A failed connection is still released: reset() hands it to xcb_disconnect.
  if (xcb_connection_has_error(connection.get()) != 0) connection.reset();
  return connection;
}

// The platform plugin Qt would pick, and whether its display can be reached: Qt ends the process when it
// cannot connect, so the launcher looks first and answers an error instead. The connection it tried with is
// kept in `held`: an X server whose last client leaves resets itself, and Qt's own connection would wait for
// that, so it is closed only once Qt has connected.
std::optional<std::string> missing_display(XConnection& held) {
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  const std::string name = platform != nullptr ? platform : "";
  const auto has = [](const char* variable) {
    const char* value = std::getenv(variable);
    return value != nullptr && value[0] != '\0';
  };
  // An unset platform is checked as X, like a name starting with "xcb"; a Wayland platform only
  // needs WAYLAND_DISPLAY set; any other platform is not checked.
  if (name.empty() || name.rfind("xcb", 0) == 0) {
    if (!has("DISPLAY")) return "no X display is set (DISPLAY is empty)";
    held = connect_x_display();
    if (held == nullptr) {
      return "the X display " + std::string(zuno::take_chars(std::getenv("DISPLAY"), QUOTED_DISPLAY_CHARS)) +
             " does not answer (is DISPLAY right, and is the X server running?)";
    }
  } else if (name.rfind("wayland", 0) == 0) {
    if (!has("WAYLAND_DISPLAY")) return "no Wayland display is set (WAYLAND_DISPLAY is empty)";
  }
  return std::nullopt;
}

// Qt keeps argc and argv for the application's life, which is the process's: the application object is
// never destroyed, as Qt's global state goes with the process.
QGuiApplication* gui_application(const std::vector<std::string>& argv) {
  // An existing QGuiApplication is reused. A non-GUI application cannot become one, so the caller
  // reports nullptr.
  if (auto* existing = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return existing;
  if (QCoreApplication::instance() != nullptr) return nullptr;
  static std::vector<std::string> storage;
  static std::vector<char*> pointers;
  static int argc = 0;
  // Qt expects a program name in argv[0], so an empty argument list gets one.
  storage = argv.empty() ? std::vector<std::string>{"vesk"} : argv;
  for (std::string& arg : storage) pointers.push_back(arg.data());
  pointers.push_back(nullptr);
  argc = static_cast<int>(storage.size());
  // The rounding policy must be set before the application object is made; PassThrough keeps
  // fractional scales such as 1.25.
  QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
  return new QGuiApplication(argc, pointers.data());
}

}  // namespace

tl::expected<void, launch::LaunchError> run_window(const launch::LaunchSpec& spec, const launch::LaunchArgs& args,
                                                   const std::vector<std::string>& argv) {
  XConnection checked(nullptr, &xcb_disconnect);
  // The check runs only before Qt is up; once an application exists, its display is already
  // connected.
  if (QCoreApplication::instance() == nullptr) {
    if (std::optional<std::string> missing = missing_display(checked)) {
      return tl::unexpected(launch::LaunchError{"cannot open the window: " + *missing});
    }
  }
  QGuiApplication* application = gui_application(argv);
  // Qt now holds its own connection, so the checking one can close without the server resetting.
  checked.reset();
  if (application == nullptr) {
    return tl::unexpected(launch::LaunchError{"cannot open the window: the process already runs without a GUI"});
  }
  QGuiApplication::setApplicationName(to_qstring(spec.app_id));
  QGuiApplication::setDesktopFileName(to_qstring(spec.app_id));
  fonts::register_fonts();
  // Made before the application so that it goes after it: a signal that ends the run still lets the last
  // save and the joining of the workers happen.
  const QuitSignals quit_signals;

  app::App platform_app;
  if (spec.register_actions) spec.register_actions(platform_app);
  const launch::WindowSize size = launch::initial_size(spec, args);

  std::shared_ptr<persist::Store> store;
  // Why the library document's folder could not be opened, and which folder; the window says so.
  std::optional<std::pair<zuno::Error, std::string>> unsaved;
  if (spec.persist_open != nullptr) {
    // An error or a null store both fall back to an in-memory store. Only an error with a known
    // data folder is reported in the window, naming the library's folder or the data folder.
    auto opened = spec.persist_open(spec.app_id);
    if (opened.has_value() && *opened != nullptr) {
      store = *opened;
    } else {
      zuno::log::warn(LOG_TARGET, "could not open the library document; changes are kept in memory for this run",
                      {{"error", opened.has_value() ? std::string("no store") : opened.error().message()}});
      store = persist::Store::in_memory();
      const std::optional<std::filesystem::path> data = zuno::user_data_dir();
      if (!opened.has_value() && data.has_value()) {
        auto path = persist::library_path(spec.app_id, *data);
        unsaved.emplace(opened.error(), path.has_value() ? path->parent_path().string() : data->string());
      }
    }
  }

  std::unique_ptr<widget::Widget> root = launch::make_application(spec, args);
  if (root == nullptr) return tl::unexpected(launch::LaunchError{"the launch description made no application"});

  QtTextRenderer text;
  // The theme follows the desktop's preference, read before the window shows so that it opens in it.
  VeskWindow* shown = nullptr;
  FrameDriver* frames = nullptr;
  const DesktopAppearance appearance([&](AppearancePreference preference) {
    if (frames == nullptr) return;
    frames->set_theme(Theme::for_appearance(preference.color_scheme, preference.contrast));
    if (shown != nullptr) shown->schedule_soon();
  });
  const AppearancePreference preference = appearance.current();
  FrameDriver driver(std::move(root), Theme::for_appearance(preference.color_scheme, preference.contrast), &text);
  frames = &driver;
  // Without a persist_open there is no store and the driver gets no document.
  widget::DocumentHook* document = store != nullptr ? &store->document_hook() : nullptr;
  driver.set_document(document);
  text_selection::DesktopClipboard clipboard;
  driver.set_clipboard(&clipboard);
  driver.set_focus_keys(spec.focus_keys);
  driver.set_invocation_handler(
      [&platform_app, document, app_id = spec.app_id](widget::Widget& tree, vesk_actions::ControlInvocation made) {
        route_invocation(tree, platform_app.action_registry(), document, app_id, made);
      });

  {
    // The window is scoped so it goes before the driver, the renderer and the clipboard it refers
    // to.
    VeskWindow window(driver, text, store.get(), spec.app_id);
    shown = &window;
    window.resize(pixel_length(size.width), pixel_length(size.height));
    window.setTitle(to_qstring(spec.app_id));
    // Reported before show() so that the first frame already shows the trouble.
    if (unsaved.has_value()) window.report_unsaved_library(unsaved->first, unsaved->second);
    window.show();
    // Blocks until QCoreApplication::quit(), from a window close or a termination signal.
    application->exec();
    // The final save runs after the loop and before the window goes.
    window.finish();
    shown = nullptr;
  }
  // The driver is destroyed before the appearance watcher, so the callback must stop reaching it
  // first.
  frames = nullptr;
  return {};
}

}  // namespace vesk_ui::window

namespace vesk_ui::launch {

tl::expected<void, LaunchError> run(const LaunchSpec& spec, const std::vector<std::string>& args) {
  // Argument errors are returned as they are, before any display check.
  tl::expected<LaunchArgs, LaunchError> parsed = prepare(spec, args);
  if (!parsed.has_value()) return tl::unexpected(std::move(parsed).error());
  return window::run_window(spec, *parsed, args);
}

}  // namespace vesk_ui::launch
