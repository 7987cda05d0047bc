#include "platform/vesk_ui/media/media_controls.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QMetaObject>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QThread>
#include <QtCore/QVariant>
#include <QtCore/QVariantMap>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusError>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusObjectPath>
#include <QtDBus/QDBusVariant>
#include <QtDBus/QDBusVirtualObject>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <deque>
#include <limits>
#include <mutex>
#include <optional>

#include "lib/base/log.h"
#include "platform/vesk_ui/core/session_bus.h"
#include "platform/vesk_ui/widget/wake.h"

namespace vesk_ui::media_controls {

namespace {

constexpr const char* LOG_TARGET = "vesk_ui::media_controls";
constexpr const char* UNAVAILABLE = "desktop media controls unavailable";

constexpr const char* OBJECT_PATH = "/org/mpris/MediaPlayer2";
constexpr const char* BUS_NAME_PREFIX = "org.mpris.MediaPlayer2.";
constexpr const char* ROOT_INTERFACE = "org.mpris.MediaPlayer2";
constexpr const char* PLAYER_INTERFACE = "org.mpris.MediaPlayer2.Player";
constexpr const char* PROPERTIES_INTERFACE = "org.freedesktop.DBus.Properties";
constexpr const char* INTROSPECTABLE_INTERFACE = "org.freedesktop.DBus.Introspectable";
constexpr const char* PEER_INTERFACE = "org.freedesktop.DBus.Peer";
constexpr const char* TRACK_PATH_PREFIX = "/org/vesk/track/";

// The interfaces this object answers itself; Qt adds Introspectable, Peer and Properties around them.
constexpr const char* INTROSPECTION = R"(  <interface name="org.mpris.MediaPlayer2">
    <method name="Raise"/>
    <method name="Quit"/>
    <property name="CanQuit" type="b" access="read"/>
    <property name="CanRaise" type="b" access="read"/>
    <property name="HasTrackList" type="b" access="read"/>
    <property name="Identity" type="s" access="read"/>
    <property name="SupportedUriSchemes" type="as" access="read"/>
    <property name="SupportedMimeTypes" type="as" access="read"/>
  </interface>
  <interface name="org.mpris.MediaPlayer2.Player">
    <method name="Next"/>
    <method name="Previous"/>
    <method name="Pause"/>
    <method name="PlayPause"/>
    <method name="Stop"/>
    <method name="Play"/>
    <method name="Seek">
      <arg name="Offset" type="x" direction="in"/>
    </method>
    <method name="SetPosition">
      <arg name="TrackId" type="o" direction="in"/>
      <arg name="Position" type="x" direction="in"/>
    </method>
    <method name="OpenUri">
      <arg name="Uri" type="s" direction="in"/>
    </method>
    <property name="PlaybackStatus" type="s" access="read"/>
    <property name="Rate" type="d" access="read"/>
    <property name="Metadata" type="a{sv}" access="read"/>
    <property name="Position" type="x" access="read"/>
    <property name="MinimumRate" type="d" access="read"/>
    <property name="MaximumRate" type="d" access="read"/>
    <property name="CanGoNext" type="b" access="read"/>
    <property name="CanGoPrevious" type="b" access="read"/>
    <property name="CanPlay" type="b" access="read"/>
    <property name="CanPause" type="b" access="read"/>
    <property name="CanSeek" type="b" access="read"/>
    <property name="CanControl" type="b" access="read"/>
  </interface>
)";

QString to_qstring(std::string_view text) {
  QString converted = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  // A D-Bus string cannot hold NUL; one inside outside data would make the whole reply unsendable.
  converted.remove(QChar(u'\0'));
  return converted;
}

std::string to_std(const QString& text) {
  const QByteArray bytes = text.toUtf8();
  return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

bool starts_with_ignoring_case(std::string_view text, std::string_view lower_prefix) {
  if (text.size() < lower_prefix.size()) return false;
  for (std::size_t i = 0; i < lower_prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower_prefix[i]) return false;
  }
  return true;
}

// Desktop shells load the art URL themselves, so only web addresses are handed on: a file: or other local
// scheme from outside data would have them read local files.
bool is_web_url(std::string_view url) {
  for (std::string_view prefix : {std::string_view("http://"), std::string_view("https://")}) {
    if (url.size() > prefix.size() && starts_with_ignoring_case(url, prefix)) return true;
  }
  return false;
}

std::int64_t saturating_us(std::uint64_t ms) {
  constexpr std::uint64_t MAX_MS = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) / 1000;
  if (ms > MAX_MS) return std::numeric_limits<std::int64_t>::max();
  return static_cast<std::int64_t>(ms * 1000);
}

QString status_text(PlaybackStatus status) {
  switch (status) {
    case PlaybackStatus::Playing: return QStringLiteral("Playing");
    case PlaybackStatus::Paused: return QStringLiteral("Paused");
    case PlaybackStatus::Stopped: break;
  }
  return QStringLiteral("Stopped");
}

QString latin1(const char* text) { return QString::fromLatin1(text); }

// What the bus sees, shared by the UI thread (which writes it) and the service thread (which reads it and
// queues requests). Every field but display_name is guarded by the mutex; display_name is set before the
// object is published and only read afterwards.
struct State {
  QString display_name;

  std::mutex mutex;
  PlaybackStatus status = PlaybackStatus::Stopped;
  std::int64_t position_us = 0;
  std::optional<NowPlaying> now_playing;  // art_url already screened
  std::uint64_t track_serial = 0;
  std::deque<Request> requests;
  vesk_ui::wake::WakeHandle wake;

  QString track_id_locked() const {
    if (!now_playing.has_value()) return latin1(MediaControls::NO_TRACK.data());
    return latin1(TRACK_PATH_PREFIX) + QString::number(track_serial);
  }

  QVariantMap metadata_locked() const {
    QVariantMap metadata;
    metadata.insert(QStringLiteral("mpris:trackid"), QVariant::fromValue(QDBusObjectPath(track_id_locked())));
    if (!now_playing.has_value()) return metadata;
    if (!now_playing->title.empty()) metadata.insert(QStringLiteral("xesam:title"), to_qstring(now_playing->title));
    if (!now_playing->artist.empty()) {
      metadata.insert(QStringLiteral("xesam:artist"), QStringList{to_qstring(now_playing->artist)});
    }
    if (!now_playing->art_url.empty()) {
      metadata.insert(QStringLiteral("mpris:artUrl"), to_qstring(now_playing->art_url));
    }
    if (now_playing->length_ms > 0) {
      metadata.insert(QStringLiteral("mpris:length"),
                      QVariant::fromValue<qlonglong>(saturating_us(now_playing->length_ms)));
    }
    return metadata;
  }

  // Queues a request and asks the window for a frame, in which the owner takes it: a window that sleeps (a
  // paused player draws nothing) is woken by the call itself.
  void push_locked(Request request) {
    if (requests.size() >= MediaControls::MAX_PENDING_REQUESTS) requests.pop_front();
    requests.push_back(std::move(request));
    wake.request_frame();
  }

  QVariantMap root_properties() const {
    QVariantMap properties;
    properties.insert(QStringLiteral("CanQuit"), false);
    properties.insert(QStringLiteral("CanRaise"), false);
    properties.insert(QStringLiteral("HasTrackList"), false);
    properties.insert(QStringLiteral("Identity"), display_name);
    properties.insert(QStringLiteral("SupportedUriSchemes"), QStringList());
    properties.insert(QStringLiteral("SupportedMimeTypes"), QStringList());
    return properties;
  }

  QVariantMap player_properties() {
    std::lock_guard lock(mutex);
    QVariantMap properties;
    properties.insert(QStringLiteral("PlaybackStatus"), status_text(status));
    properties.insert(QStringLiteral("Rate"), 1.0);
    properties.insert(QStringLiteral("MinimumRate"), 1.0);
    properties.insert(QStringLiteral("MaximumRate"), 1.0);
    properties.insert(QStringLiteral("Metadata"), metadata_locked());
    properties.insert(QStringLiteral("Position"), QVariant::fromValue<qlonglong>(position_us));
    properties.insert(QStringLiteral("CanGoNext"), false);
    properties.insert(QStringLiteral("CanGoPrevious"), false);
    // The controls exist only once a stream is loaded, so there is always something to play, pause and seek.
    properties.insert(QStringLiteral("CanPlay"), true);
    properties.insert(QStringLiteral("CanPause"), true);
    properties.insert(QStringLiteral("CanSeek"), true);
    properties.insert(QStringLiteral("CanControl"), true);
    return properties;
  }

  // The properties of one interface; an empty name means every interface. Nothing for an unknown one.
  std::optional<QVariantMap> properties_of(const QString& interface) {
    if (interface == latin1(ROOT_INTERFACE)) return root_properties();
    if (interface == latin1(PLAYER_INTERFACE)) return player_properties();
    if (interface.isEmpty()) {
      QVariantMap all = root_properties();
      all.insert(player_properties());
      return all;
    }
    return std::nullopt;
  }
};

bool is_one_of(const QString& member, std::initializer_list<const char*> names) {
  return std::any_of(names.begin(), names.end(), [&](const char* name) { return member == latin1(name); });
}

bool is_player_method(const QString& member) {
  return is_one_of(member,
                   {"Next", "Previous", "Pause", "PlayPause", "Stop", "Play", "Seek", "SetPosition", "OpenUri"});
}
bool is_root_method(const QString& member) { return is_one_of(member, {"Raise", "Quit"}); }
bool is_properties_method(const QString& member) { return is_one_of(member, {"Get", "GetAll", "Set"}); }

// The published object. It lives on the service thread: Qt's bus thread hands each call to that thread and
// the answer goes out from there, so no call ever waits for the UI thread.
class MprisObject final : public QDBusVirtualObject {
 public:
  explicit MprisObject(std::shared_ptr<State> state) : m_state(std::move(state)) {}

  QString introspect(const QString&) const override { return latin1(INTROSPECTION); }

  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    if (message.type() != QDBusMessage::MethodCallMessage) return false;
    const QString interface = message.interface();
    // Qt answers introspection and pings itself, from introspect() above.
    if (interface == latin1(INTROSPECTABLE_INTERFACE) || interface == latin1(PEER_INTERFACE)) return false;
    if (interface.isEmpty() && is_one_of(message.member(), {"Introspect", "Ping", "GetMachineId"})) return false;

    QDBusMessage reply = answer(message);
    if (message.isReplyRequired()) connection.send(reply);
    return true;
  }

 private:
  QDBusMessage answer(const QDBusMessage& message) {
    const QString interface = message.interface();
    const QString member = message.member();
    if (interface == latin1(PROPERTIES_INTERFACE) || (interface.isEmpty() && is_properties_method(member))) {
      return answer_properties(message);
    }
    if (interface == latin1(PLAYER_INTERFACE) || (interface.isEmpty() && is_player_method(member))) {
      return answer_player(message);
    }
    if (interface == latin1(ROOT_INTERFACE) || (interface.isEmpty() && is_root_method(member))) {
      if (!is_root_method(member)) return unknown_method(message);
      if (!message.signature().isEmpty()) return invalid_args(message);
      // CanRaise and CanQuit are false: the calls are answered and change nothing.
      return message.createReply();
    }
    if (interface.isEmpty()) return unknown_method(message);
    return message.createErrorReply(QDBusError::UnknownInterface,
                                    QStringLiteral("No such interface: %1").arg(interface));
  }

  QDBusMessage answer_player(const QDBusMessage& message) {
    const QString member = message.member();
    const QString signature = message.signature();
    const QVariantList args = message.arguments();
    if (!is_player_method(member)) return unknown_method(message);

    if (member == latin1("Seek")) {
      if (signature != latin1("x")) return invalid_args(message);
      std::lock_guard lock(m_state->mutex);
      m_state->push_locked(Request::seek(args.at(0).toLongLong()));
      return message.createReply();
    }
    if (member == latin1("SetPosition")) {
      if (signature != latin1("ox")) return invalid_args(message);
      const QString track = qvariant_cast<QDBusObjectPath>(args.at(0)).path();
      const std::int64_t position_us = args.at(1).toLongLong();
      std::lock_guard lock(m_state->mutex);
      // A position aimed at another track is stale, and one outside the track is meaningless: both are
      // ignored, as the protocol asks.
      const bool current_track = m_state->now_playing.has_value() && track == m_state->track_id_locked();
      const bool within =
          current_track && position_us >= 0 &&
          (m_state->now_playing->length_ms == 0 || position_us <= saturating_us(m_state->now_playing->length_ms));
      if (within) m_state->push_locked(Request::set_position(to_std(track), position_us));
      return message.createReply();
    }
    if (member == latin1("OpenUri")) {
      if (signature != latin1("s")) return invalid_args(message);
      return message.createErrorReply(QDBusError::NotSupported, QStringLiteral("Opening URIs is not supported"));
    }
    if (!signature.isEmpty()) return invalid_args(message);
    std::optional<Request> request;
    if (member == latin1("Play")) request = Request::play();
    if (member == latin1("Pause")) request = Request::pause();
    if (member == latin1("PlayPause")) request = Request::play_pause();
    if (member == latin1("Stop")) request = Request::stop();
    // Next and Previous: CanGoNext and CanGoPrevious are false, so they change nothing.
    if (request.has_value()) {
      std::lock_guard lock(m_state->mutex);
      m_state->push_locked(std::move(*request));
    }
    return message.createReply();
  }

  QDBusMessage answer_properties(const QDBusMessage& message) {
    const QString member = message.member();
    const QString signature = message.signature();
    const QVariantList args = message.arguments();
    if (member == latin1("GetAll")) {
      if (signature != latin1("s")) return invalid_args(message);
      std::optional<QVariantMap> properties = m_state->properties_of(args.at(0).toString());
      if (!properties.has_value()) return unknown_interface(message, args.at(0).toString());
      return message.createReply(QVariant(*properties));
    }
    if (member == latin1("Get") || member == latin1("Set")) {
      if (signature != latin1(member == latin1("Get") ? "ss" : "ssv")) return invalid_args(message);
      const QString interface = args.at(0).toString();
      const QString name = args.at(1).toString();
      std::optional<QVariantMap> properties = m_state->properties_of(interface);
      if (!properties.has_value()) return unknown_interface(message, interface);
      const auto found = properties->constFind(name);
      if (found == properties->constEnd()) {
        return message.createErrorReply(QDBusError::UnknownProperty, QStringLiteral("No such property: %1").arg(name));
      }
      if (member == latin1("Set")) {
        return message.createErrorReply(QDBusError::PropertyReadOnly,
                                        QStringLiteral("Property %1 is read-only").arg(name));
      }
      return message.createReply(QVariant::fromValue(QDBusVariant(found.value())));
    }
    return unknown_method(message);
  }

  static QDBusMessage unknown_method(const QDBusMessage& message) {
    return message.createErrorReply(QDBusError::UnknownMethod,
                                    QStringLiteral("No such method: %1").arg(message.member()));
  }
  static QDBusMessage unknown_interface(const QDBusMessage& message, const QString& interface) {
    return message.createErrorReply(QDBusError::UnknownInterface,
                                    QStringLiteral("No such interface: %1").arg(interface));
  }
  static QDBusMessage invalid_args(const QDBusMessage& message) {
    return message.createErrorReply(
        QDBusError::InvalidArgs,
        QStringLiteral("Unexpected arguments (%1) for %2").arg(message.signature(), message.member()));
  }

  std::shared_ptr<State> m_state;
};

// Qt runs event loops on other threads only while an application object exists. The launcher creates its
// QGuiApplication before anything else; a process without one (a headless tool, a test) gets a
// QCoreApplication that lives as long as the controls that needed it, so a QGuiApplication can still be
// created once they are gone. Used on the main thread only.
std::shared_ptr<QCoreApplication> application_for_controls() {
  static std::weak_ptr<QCoreApplication> own;
  if (std::shared_ptr<QCoreApplication> existing = own.lock()) return existing;
  if (QCoreApplication::instance() != nullptr) return nullptr;
  static int argc = 1;
  static char program[] = "vesk-mpris";
  static char* argv[] = {program, nullptr};
  auto created = std::make_shared<QCoreApplication>(argc, argv);
  own = created;
  return created;
}

int next_connection_number() {
  static std::atomic<int> counter{0};
  return ++counter;
}

}  // namespace

struct MediaControls::Impl {
  // Declared first so that it goes last, after the thread and the connection that needed it.
  std::shared_ptr<QCoreApplication> application;
  std::shared_ptr<State> state = std::make_shared<State>();
  QString connection_name;
  std::optional<QDBusConnection> connection;
  std::unique_ptr<QThread> thread;
  std::unique_ptr<MprisObject> object;
  bool object_registered = false;
  std::string bus_name;

  Impl() = default;
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;

  ~Impl() {
    if (object_registered) connection->unregisterObject(latin1(OBJECT_PATH));
    if (thread != nullptr) {
      thread->quit();
      thread->wait();
    }
    // The thread has ended, so nothing runs on the object any more; calls still posted to it are answered
    // with an error by Qt when it goes.
    object.reset();
    thread.reset();
    connection.reset();
    // Closing the connection also gives the bus name back.
    if (!connection_name.isEmpty()) QDBusConnection::disconnectFromBus(connection_name);
  }

  // Sends PropertiesChanged for one property of the player interface, from the service thread so that all
  // traffic after enable() leaves from one thread.
  void announce(const char* property, const QVariant& value) {
    QDBusMessage signal = QDBusMessage::createSignal(latin1(OBJECT_PATH), latin1(PROPERTIES_INTERFACE),
                                                     QStringLiteral("PropertiesChanged"));
    QVariantMap changed;
    changed.insert(latin1(property), value);
    signal << latin1(PLAYER_INTERFACE) << changed << QStringList();
    QMetaObject::invokeMethod(
        object.get(), [bus = *connection, signal]() { bus.send(signal); }, Qt::QueuedConnection);
  }
};

zuno::Result<MediaControls> MediaControls::enable(std::string_view identity, std::string_view display_name) {
  auto unavailable = [](std::string reason) {
    zuno::log::warn(LOG_TARGET, UNAVAILABLE, {{"error", reason}});
    return zuno::fail(std::move(reason));
  };
  auto impl = std::make_unique<Impl>();
  impl->application = application_for_controls();
  impl->state->display_name = to_qstring(display_name);
  impl->connection_name = QStringLiteral("vesk-mpris-%1").arg(next_connection_number());

  // The address is read at every start: the bus library keeps the first one it looked up for the process.
  const std::optional<std::string> address = vesk_ui::session_bus::address();
  if (!address.has_value()) {
    return unavailable("no session bus: neither DBUS_SESSION_BUS_ADDRESS nor XDG_RUNTIME_DIR names one");
  }
  impl->connection = QDBusConnection::connectToBus(QString::fromStdString(*address), impl->connection_name);
  if (!impl->connection->isConnected()) {
    return unavailable("no session bus: " + to_std(impl->connection->lastError().message()));
  }

  impl->thread = std::make_unique<QThread>();
  impl->thread->setObjectName(QStringLiteral("vesk-mpris"));
  impl->thread->start();
  impl->object = std::make_unique<MprisObject>(impl->state);
  impl->object->moveToThread(impl->thread.get());
  if (!impl->connection->registerVirtualObject(latin1(OBJECT_PATH), impl->object.get(), QDBusConnection::SingleNode)) {
    return unavailable("could not publish " + std::string(OBJECT_PATH) + ": " +
                       to_std(impl->connection->lastError().message()));
  }
  impl->object_registered = true;

  const QString bus_name = latin1(BUS_NAME_PREFIX) + to_qstring(identity);
  impl->bus_name = to_std(bus_name);
  if (!impl->connection->registerService(bus_name)) {
    const QString cause = impl->connection->lastError().isValid() ? impl->connection->lastError().message()
                                                                  : QStringLiteral("the name is taken or invalid");
    return unavailable("could not claim the bus name " + impl->bus_name + ": " + to_std(cause));
  }
  return MediaControls(std::move(impl));
}

MediaControls::MediaControls(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
MediaControls::MediaControls(MediaControls&&) noexcept = default;
MediaControls& MediaControls::operator=(MediaControls&&) noexcept = default;
MediaControls::~MediaControls() = default;

void MediaControls::set_now_playing(const NowPlaying& now_playing) {
  if (m_impl == nullptr) return;
  NowPlaying screened = now_playing;
  if (!is_web_url(screened.art_url)) screened.art_url.clear();
  QVariantMap metadata;
  {
    std::lock_guard lock(m_impl->state->mutex);
    if (m_impl->state->now_playing == screened) return;
    m_impl->state->now_playing = std::move(screened);
    ++m_impl->state->track_serial;
    metadata = m_impl->state->metadata_locked();
  }
  m_impl->announce("Metadata", metadata);
}

void MediaControls::set_length_ms(std::uint64_t length_ms) {
  if (m_impl == nullptr) return;
  QVariantMap metadata;
  {
    std::lock_guard lock(m_impl->state->mutex);
    std::optional<NowPlaying>& now_playing = m_impl->state->now_playing;
    if (!now_playing.has_value() || now_playing->length_ms == length_ms) return;
    now_playing->length_ms = length_ms;
    metadata = m_impl->state->metadata_locked();
  }
  m_impl->announce("Metadata", metadata);
}

void MediaControls::set_playback_status(PlaybackStatus status) {
  if (m_impl == nullptr) return;
  {
    std::lock_guard lock(m_impl->state->mutex);
    if (m_impl->state->status == status) return;
    m_impl->state->status = status;
  }
  m_impl->announce("PlaybackStatus", status_text(status));
}

void MediaControls::set_position_ms(std::uint64_t position_ms) {
  if (m_impl == nullptr) return;
  std::lock_guard lock(m_impl->state->mutex);
  m_impl->state->position_us = saturating_us(position_ms);
}

std::vector<Request> MediaControls::take_requests() {
  if (m_impl == nullptr) return {};
  std::lock_guard lock(m_impl->state->mutex);
  std::vector<Request> taken(std::make_move_iterator(m_impl->state->requests.begin()),
                             std::make_move_iterator(m_impl->state->requests.end()));
  m_impl->state->requests.clear();
  return taken;
}

std::string MediaControls::bus_name() const { return m_impl == nullptr ? std::string() : m_impl->bus_name; }

std::string MediaControls::track_id() const {
  if (m_impl == nullptr) return std::string(NO_TRACK);
  std::lock_guard lock(m_impl->state->mutex);
  return to_std(m_impl->state->track_id_locked());
}

}  // namespace vesk_ui::media_controls
