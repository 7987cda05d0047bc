#pragma once
// Private to platform/vesk_ui (includes Qt): QuitSignals, which turns the session's request to stop into the
// end of the window's event loop.
// Implements: handlers for SIGTERM, SIGINT and SIGHUP that only write one byte to a non-blocking self-pipe
// (write(2) is async-signal-safe; nothing else runs in the handler), and a QSocketNotifier on the pipe's read
// end that quits the event loop on the UI thread. The run then ends as it does when the window is closed: the
// pending save is written, the workers are joined and the status is 0. A logout (SIGHUP, then SIGTERM) or a
// Ctrl+C right after a change therefore keeps the change. The first of these signals puts the default
// disposition back for all of them, so that a second one (a second Ctrl+C) ends the process at once should the
// ending hang. A signal the process was started with ignored (a SIGHUP under nohup, say) stays ignored
// throughout. The previous handlers are put back when the object goes.
// Leaves out: other signals, and the time before the object exists and after it went, when these signals end
// the process as usual.
//
// One per window run, made and destroyed on the UI thread after the QGuiApplication exists.

#include <QObject>
#include <QSocketNotifier>
#include <array>
#include <memory>

#include <signal.h>

#include "lib/base/unique_fd.h"

namespace vesk_ui::window {

class QuitSignals {
 public:
  QuitSignals();
  ~QuitSignals();
  QuitSignals(const QuitSignals&) = delete;
  QuitSignals& operator=(const QuitSignals&) = delete;

 private:
  static constexpr std::array<int, 3> SIGNALS = {SIGTERM, SIGINT, SIGHUP};

  zuno::UniqueFd m_read;
  zuno::UniqueFd m_write;
  std::unique_ptr<QSocketNotifier> m_notifier;
  // The dispositions found, put back in the destructor; only the signals whose handler was installed.
  std::array<struct sigaction, SIGNALS.size()> m_previous{};
  std::array<bool, SIGNALS.size()> m_installed{};
};

}  // namespace vesk_ui::window
