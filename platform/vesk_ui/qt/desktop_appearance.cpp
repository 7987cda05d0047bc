/*
 * Reads and follows the desktop portal's appearance settings over a D-Bus connection of its own.
 * The constructor blocks up to timeout_ms on each of the two reads, keeps any unsigned numbers
 * that come back, and then subscribes to SettingChanged. Each signal starts a single-shot timer
 * whose timeout sends two asynchronous reads. Replies pass through value_of() and unwrap(), and
 * store() calls the listener only when a value differs from the one held. All of this runs on the
 * thread whose event loop delivers the replies and the timer.
 */
#include "platform/vesk_ui/qt/desktop_appearance.h"

#include <QtCore/QString>
#include <QtCore/QTimer>
#include <QtCore/QVariant>
#include <QtDBus/QDBusArgument>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusPendingCallWatcher>
#include <QtDBus/QDBusPendingReply>
#include <QtDBus/QDBusVariant>
#include <optional>

#include "lib/base/log.h"
#include "platform/vesk_ui/core/session_bus.h"

namespace vesk_ui::window {

namespace {

constexpr std::string_view LOG_TARGET = "vesk_ui::window";
const QString PORTAL_SERVICE = QStringLiteral("org.freedesktop.portal.Desktop");
const QString PORTAL_PATH = QStringLiteral("/org/freedesktop/portal/desktop");
const QString SETTINGS_INTERFACE = QStringLiteral("org.freedesktop.portal.Settings");
const QString APPEARANCE = QStringLiteral("org.freedesktop.appearance");
const QString COLOR_SCHEME = QStringLiteral("color-scheme");
const QString CONTRAST = QStringLiteral("contrast");

// Read takes the namespace and the key as its two string arguments.
QDBusMessage read_call(const QString& key) {
  QDBusMessage call =
      QDBusMessage::createMethodCall(PORTAL_SERVICE, PORTAL_PATH, SETTINGS_INTERFACE, QStringLiteral("Read"));
  call << APPEARANCE << key;
  return call;
}

// Portals answer Read with the value inside one or two variants; a value that is no unsigned number is none.
std::optional<std::uint32_t> unwrap(QVariant value) {
  // Stops at the first value that is not a variant, after at most four levels.
  for (int depth = 0; depth < 4 && value.canConvert<QDBusVariant>(); ++depth) {
    value = value.value<QDBusVariant>().variant();
  }
  // A compound value that is left as a raw D-Bus argument counts as no value.
  if (value.userType() == qMetaTypeId<QDBusArgument>()) return std::nullopt;
  bool ok = false;
  const uint number = value.toUInt(&ok);
  // The ok flag keeps a failed conversion from being taken as 0, which means no preference.
  if (!ok) return std::nullopt;
  return static_cast<std::uint32_t>(number);
}

std::optional<std::uint32_t> value_of(const QDBusMessage& reply) {
  // Error replies and replies without arguments give no value, so the preference already held
  // stays.
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return std::nullopt;
  return unwrap(reply.arguments().first());
}

}  // namespace

struct DesktopAppearance::Impl {
  Listener listener;
  AppearancePreference preference;
  // A connection of its own, made only when the session names its bus (see session_bus.h).
  QString connection_name;
  // Starts as a connection that is not connected; it stays that way unless the constructor
  // replaces it with its own connection.
  QDBusConnection bus{QString()};
  // The signal's slot: QDBusConnection calls slots by name, and a timer's start() needs no generated code.
  QTimer changed;

  // Any key other than color-scheme is stored as contrast. An unchanged value does not reach the
  // listener, so repeated signals with the same setting stay silent.
  void store(const QString& key, std::uint32_t value) {
    AppearancePreference next = preference;
    (key == COLOR_SCHEME ? next.color_scheme : next.contrast) = value;
    if (next == preference) return;
    preference = next;
    if (listener) listener(preference);
  }

  void read_async(const QString& key) {
    // The watcher is parented to the timer and the lambda uses the timer as its context, so a
    // reply pending when Impl is destroyed is dropped with it.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(read_call(key)), &changed);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, &changed, [this, key](QDBusPendingCallWatcher* done) {
      if (const std::optional<std::uint32_t> value = value_of(done->reply())) store(key, *value);
      // deleteLater() is used because the watcher is still emitting its finished signal at this
      // point.
      done->deleteLater();
    });
  }
};

DesktopAppearance::DesktopAppearance(Listener listener, int timeout_ms) : m_impl(std::make_unique<Impl>()) {
  Impl& impl = *m_impl;
  if (const std::optional<std::string> address = session_bus::address()) {
    // The counter is per process, giving names such as vesk-appearance-1 and vesk-appearance-2.
    // Because each instance has its own name, a destructor closes only its own connection.
    static int connections = 0;
    impl.connection_name = QStringLiteral("vesk-appearance-%1").arg(++connections);
    impl.bus = QDBusConnection::connectToBus(QString::fromStdString(*address), impl.connection_name);
  }
  // Without a connection the values stay 0 and nothing subscribes, so the stored listener is never
  // called.
  if (!impl.bus.isConnected()) {
    zuno::log::info(LOG_TARGET, "no session bus; the theme follows no desktop preference");
    impl.listener = std::move(listener);
    return;
  }
  bool late = false;
  for (const QString& key : {COLOR_SCHEME, CONTRAST}) {
    // The initial values are set directly rather than through store(), so the listener does not
    // hear them.
    const QDBusMessage reply = impl.bus.call(read_call(key), QDBus::Block, timeout_ms);
    if (const std::optional<std::uint32_t> value = value_of(reply)) {
      (key == COLOR_SCHEME ? impl.preference.color_scheme : impl.preference.contrast) = *value;
    }
    // A portal that is still starting answers later; the values are then read again without waiting.
    late = late || reply.errorName() == QStringLiteral("org.freedesktop.DBus.Error.NoReply");
  }
  // Installed only after the blocking reads.
  impl.listener = std::move(listener);
  // Because the timer is single-shot, several signals before it fires restart it and lead to one
  // pair of reads.
  impl.changed.setSingleShot(true);
  QObject::connect(&impl.changed, &QTimer::timeout, &impl.changed, [&impl] {
    impl.read_async(COLOR_SCHEME);
    impl.read_async(CONTRAST);
  });
  // Any appearance setting that changes is read again (the signal's own value is not needed).
  impl.bus.connect(PORTAL_SERVICE, PORTAL_PATH, SETTINGS_INTERFACE, QStringLiteral("SettingChanged"), {APPEARANCE},
                   QString(), &impl.changed, SLOT(start()));
  // Fires once the event loop runs, only when one of the blocking reads ran out of time.
  if (late) impl.changed.start();
}

DesktopAppearance::~DesktopAppearance() {
  // The signal is detached first. The connection is closed by name only when this instance opened
  // one, and the Impl with its timer and watchers goes after this body.
  if (m_impl->bus.isConnected()) {
    m_impl->bus.disconnect(PORTAL_SERVICE, PORTAL_PATH, SETTINGS_INTERFACE, QStringLiteral("SettingChanged"),
                           {APPEARANCE}, QString(), &m_impl->changed, SLOT(start()));
  }
  if (!m_impl->connection_name.isEmpty()) QDBusConnection::disconnectFromBus(m_impl->connection_name);
}

// Returns a copy; it stays zeros until a read succeeds.
AppearancePreference DesktopAppearance::current() const { return m_impl->preference; }

}  // namespace vesk_ui::window
