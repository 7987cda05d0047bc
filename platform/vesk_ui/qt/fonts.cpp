#include "platform/vesk_ui/qt/fonts.h"

#include <QCoreApplication>
#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QString>
#include <QStringList>

#include "lib/base/log.h"

namespace vesk_ui::fonts {

namespace {

constexpr std::string_view LOG_TARGET = "vesk_ui::fonts";

// Where Debian installs the faces the interface uses. fontconfig normally knows them already; registering
// the files as well keeps the interface font when fontconfig's cache is stale or its configuration hides them.
constexpr const char* FONT_FILES[] = {
    "/usr/share/fonts/opentype/inter/Inter-Regular.otf",
    "/usr/share/fonts/opentype/inter/Inter-Medium.otf",
    "/usr/share/fonts/opentype/inter/Inter-SemiBold.otf",
    "/usr/share/fonts/opentype/inter/Inter-Bold.otf",
    "/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf",
};

QString qt_string(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

bool has_family(const QStringList& families, std::string_view family) {
  return families.contains(qt_string(family), Qt::CaseInsensitive);
}

bool register_once() {
  const QStringList known = QFontDatabase::families();
  const bool need_files = !has_family(known, INTERFACE_FAMILY) || !has_family(known, ICON_FAMILY);
  if (need_files) {
    for (const char* path : FONT_FILES) {
      if (!QFile::exists(QString::fromUtf8(path))) continue;
      if (QFontDatabase::addApplicationFont(QString::fromUtf8(path)) < 0) {
        zuno::log::warn(LOG_TARGET, "a font file could not be registered", {{"path", std::string(path)}});
      }
    }
  }
  const QStringList families = QFontDatabase::families();
  bool complete = true;
  for (std::string_view family : {INTERFACE_FAMILY, FALLBACK_FAMILY, EMOJI_FAMILY, ICON_FAMILY}) {
    if (!has_family(families, family)) {
      zuno::log::warn(LOG_TARGET, "a font family is missing; the platform's fallback font stands in for it",
                      {{"family", std::string(family)}});
      if (family == INTERFACE_FAMILY || family == ICON_FAMILY) complete = false;
    }
  }
  return complete;
}

}  // namespace

bool register_fonts() {
  if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr) return false;
  static const bool complete = register_once();
  return complete;
}

void ensure_gui_runtime() {
  if (QCoreApplication::instance() == nullptr) {
    // Qt keeps references to argc and argv for the application's life, so they are static; the "-platform"
    // switch selects the offscreen platform without touching the process environment. The application
    // object is never destroyed: Qt's global state is torn down with the process.
    static int argc = 3;
    static char arg0[] = "zuno";
    static char arg1[] = "-platform";
    static char arg2[] = "offscreen";
    static char* argv[] = {arg0, arg1, arg2, nullptr};
    static QGuiApplication* const application = new QGuiApplication(argc, argv);
    (void)application;
  } else if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr) {
    zuno::log::warn(LOG_TARGET, "the process runs a non-GUI application object; text cannot be drawn", {});
    return;
  }
  register_fonts();
}

}  // namespace vesk_ui::fonts
