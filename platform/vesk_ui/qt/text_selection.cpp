/*
 * Wraps Qt's clipboard for plain-text copy and paste. Both calls go through one helper that
 * returns the clipboard only when a QGuiApplication exists and the caller is on that application's
 * thread.
 */
#include "platform/vesk_ui/qt/text_selection.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QString>
#include <QThread>

namespace vesk_ui::text_selection {

namespace {

QClipboard* clipboard_on_this_thread() {
  // qobject_cast rather than a static cast: a QCoreApplication without a window system has no clipboard.
  auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
  if (app == nullptr || QThread::currentThread() != app->thread()) return nullptr;
  return QGuiApplication::clipboard();
}

}  // namespace

bool clipboard_copy(std::string_view text) {
  QClipboard* clipboard = clipboard_on_this_thread();
  if (clipboard == nullptr) return false;
  clipboard->setText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())), QClipboard::Clipboard);
  return true;
}

std::optional<std::string> clipboard_paste() {
  QClipboard* clipboard = clipboard_on_this_thread();
  if (clipboard == nullptr) return std::nullopt;
  const QString text = clipboard->text(QClipboard::Clipboard);
  // An empty clipboard and one holding no text both answer none, the same as a missing window
  // system.
  if (text.isEmpty()) return std::nullopt;
  return text.toStdString();
}

}  // namespace vesk_ui::text_selection
