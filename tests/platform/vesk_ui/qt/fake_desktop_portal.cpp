// A stand-in for the XDG desktop portal's Settings interface, for tests on a private session bus. It owns
// org.freedesktop.portal.Desktop, answers Read and ReadOne for "color-scheme" and "contrast" in
// "org.freedesktop.appearance" (Read with the value inside two variants, as portals do), and prints "ready" once
// it is on the bus. The control file named by --control holds lines "KEY VALUE"; whenever its content changes,
// each value that differs is stored and announced with SettingChanged.
//
// Usage: fake_desktop_portal --color-scheme N --contrast N --control FILE

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QMap>
#include <QtCore/QString>
#include <QtCore/QTextStream>
#include <QtCore/QTimer>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusVariant>
#include <QtDBus/QDBusVirtualObject>
#include <cstdio>

namespace {

const QString PATH = QStringLiteral("/org/freedesktop/portal/desktop");
const QString SETTINGS = QStringLiteral("org.freedesktop.portal.Settings");
const QString APPEARANCE = QStringLiteral("org.freedesktop.appearance");

class Settings final : public QDBusVirtualObject {
 public:
  QMap<QString, uint> values;

  QString introspect(const QString&) const override { return {}; }

  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    if (message.interface() != SETTINGS) return false;
    const QList<QVariant> args = message.arguments();
    const bool read = message.member() == QStringLiteral("Read");
    if ((!read && message.member() != QStringLiteral("ReadOne")) || args.size() != 2) return false;
    const QString name_space = args[0].toString();
    const QString key = args[1].toString();
    if (name_space != APPEARANCE || !values.contains(key)) {
      connection.send(message.createErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"),
                                               QStringLiteral("Requested setting not found")));
      return true;
    }
    const QVariant value = QVariant::fromValue(QDBusVariant(QVariant::fromValue(values[key])));
    connection.send(message.createReply(read ? QVariant::fromValue(QDBusVariant(value)) : value));
    return true;
  }
};

uint number_after(const QStringList& args, const QString& flag) {
  const qsizetype at = args.indexOf(flag);
  return at >= 0 && at + 1 < args.size() ? args[at + 1].toUInt() : 0;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = QCoreApplication::arguments();
  Settings settings;
  settings.values[QStringLiteral("color-scheme")] = number_after(args, QStringLiteral("--color-scheme"));
  settings.values[QStringLiteral("contrast")] = number_after(args, QStringLiteral("--contrast"));
  const qsizetype control_at = args.indexOf(QStringLiteral("--control"));
  const QString control = control_at >= 0 && control_at + 1 < args.size() ? args[control_at + 1] : QString();

  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected() || !bus.registerVirtualObject(PATH, &settings, QDBusConnection::SingleNode) ||
      !bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop"))) {
    std::fprintf(stderr, "fake portal: cannot take its place on the bus\n");
    return 1;
  }
  std::printf("ready\n");
  std::fflush(stdout);

  QString seen;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    QFile file(control);
    if (control.isEmpty() || !file.open(QIODevice::ReadOnly)) return;
    const QString text = QString::fromUtf8(file.readAll());
    if (text == seen) return;
    seen = text;
    for (const QString& line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
      const QStringList parts = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
      if (parts.size() != 2 || !settings.values.contains(parts[0])) continue;
      const uint value = parts[1].toUInt();
      if (settings.values[parts[0]] == value) continue;
      settings.values[parts[0]] = value;
      QDBusMessage signal = QDBusMessage::createSignal(PATH, SETTINGS, QStringLiteral("SettingChanged"));
      signal << APPEARANCE << parts[0] << QVariant::fromValue(QDBusVariant(QVariant::fromValue(value)));
      bus.send(signal);
    }
  });
  poll.start(50);
  return QCoreApplication::exec();
}
