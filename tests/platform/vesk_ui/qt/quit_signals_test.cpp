// The session's requests to stop (SIGTERM, SIGINT, SIGHUP) while the window runs: the first ends the event loop,
// so that the run ends in order and saves; after it a second one ends the process at once, so a hung ending still
// yields to a second Ctrl+C; a signal the process was started with ignored (nohup) stays ignored throughout.

#include "platform/vesk_ui/qt/quit_signals.h"

#include <signal.h>

#include <QCoreApplication>
#include <QTimer>
#include <array>
#include <chrono>

#include <gtest/gtest.h>

#include "platform/vesk_ui/qt/fonts.h"

namespace vesk_ui::window {
namespace {

constexpr std::array<int, 3> QUIT_SIGNALS = {SIGTERM, SIGINT, SIGHUP};

enum class Disposition { Default, Ignored, Handled };

Disposition disposition_of(int signal) {
  struct sigaction now {};
  EXPECT_EQ(::sigaction(signal, nullptr, &now), 0);
  if (now.sa_handler == SIG_DFL) return Disposition::Default;
  if (now.sa_handler == SIG_IGN) return Disposition::Ignored;
  return Disposition::Handled;
}

void set_disposition(int signal, Disposition disposition) {
  struct sigaction action {};
  action.sa_handler = disposition == Disposition::Ignored ? SIG_IGN : SIG_DFL;
  sigemptyset(&action.sa_mask);
  ASSERT_EQ(::sigaction(signal, &action, nullptr), 0);
}

// Puts the test process's own dispositions back, whatever a row left.
class KeptDispositions {
 public:
  KeptDispositions() {
    for (std::size_t i = 0; i < QUIT_SIGNALS.size(); ++i) ::sigaction(QUIT_SIGNALS[i], nullptr, &m_kept[i]);
  }
  ~KeptDispositions() {
    for (std::size_t i = 0; i < QUIT_SIGNALS.size(); ++i) ::sigaction(QUIT_SIGNALS[i], &m_kept[i], nullptr);
  }

 private:
  std::array<struct sigaction, QUIT_SIGNALS.size()> m_kept{};
};

TEST(QuitSignals, TheFirstRequestEndsTheLoopTheNextEndsTheProcessAndAnIgnoredSignalStaysIgnored) {
  fonts::ensure_gui_runtime();
  const KeptDispositions kept;
  struct Row {
    const char* name;
    int sent;
    bool hangup_ignored;  // started under nohup
  };
  const Row rows[] = {
      {"SIGTERM", SIGTERM, false},
      {"SIGINT (Ctrl+C)", SIGINT, false},
      {"SIGHUP (the terminal or the session goes)", SIGHUP, false},
      {"SIGINT under nohup", SIGINT, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const auto at_start = [&](int signal) {
      return signal == SIGHUP && row.hangup_ignored ? Disposition::Ignored : Disposition::Default;
    };
    for (const int signal : QUIT_SIGNALS) set_disposition(signal, at_start(signal));
    {
      const QuitSignals watching;
      for (const int signal : QUIT_SIGNALS) {
        SCOPED_TRACE(signal);
        EXPECT_EQ(disposition_of(signal),
                  at_start(signal) == Disposition::Ignored ? Disposition::Ignored : Disposition::Handled);
      }
      // A signal that was not watched ends this test process here, which fails it.
      ASSERT_EQ(::raise(row.sent), 0);
      for (const int signal : QUIT_SIGNALS) {
        SCOPED_TRACE(signal);
        EXPECT_EQ(disposition_of(signal), at_start(signal)) << "a second request must end the process at once";
      }
      // The request reaches the event loop, which ends. The timer only keeps a missed request from hanging the
      // test; it says nothing of time.
      bool gave_up = false;
      QTimer guard;
      guard.setSingleShot(true);
      QObject::connect(&guard, &QTimer::timeout, [&gave_up] {
        gave_up = true;
        QCoreApplication::quit();
      });
      guard.start(std::chrono::seconds(60));
      QCoreApplication::exec();
      EXPECT_FALSE(gave_up) << "the request did not end the event loop";
    }
    for (const int signal : QUIT_SIGNALS) EXPECT_EQ(disposition_of(signal), at_start(signal));
  }
}

}  // namespace
}  // namespace vesk_ui::window
