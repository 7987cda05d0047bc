#include "platform/vesk_ui/qt/quit_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <atomic>
#include <cerrno>
#include <cstdint>

#include "lib/base/errno_error.h"
#include "lib/base/log.h"

namespace vesk_ui::window {

namespace {

constexpr std::string_view LOG_TARGET = "vesk_ui::window";

// The pipe's write end as the handler sees it; -1 while no QuitSignals exists. A lock-free atomic is safe to
// read in a signal handler.
std::atomic<int> g_wake_fd{-1};
static_assert(std::atomic<int>::is_always_lock_free);
// The signals whose handler is installed, one bit per signal number; read by the handler as well.
std::atomic<std::uint64_t> g_watched{0};
static_assert(std::atomic<std::uint64_t>::is_always_lock_free);

extern "C" void on_quit_signal(int /*signal*/) {
  const int saved_errno = errno;
  // The first request ends the run in order; should that ending hang, the next one ends the process at once.
  // sigaction(2) is async-signal-safe. A signal ignored at start was never watched and stays ignored.
  const std::uint64_t watched = g_watched.exchange(0, std::memory_order_relaxed);
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  for (int signal = 1; signal < 64; ++signal) {
    if ((watched & (std::uint64_t{1} << signal)) != 0) ::sigaction(signal, &fallback, nullptr);
  }
  const int fd = g_wake_fd.load(std::memory_order_relaxed);
  if (fd >= 0) {
    const char byte = 1;
    // A full pipe already holds a wake-up; the byte is not needed.
    [[maybe_unused]] const ssize_t written = ::write(fd, &byte, 1);
  }
  errno = saved_errno;
}

}  // namespace

QuitSignals::QuitSignals() {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
    zuno::log::warn(LOG_TARGET, "cannot watch for termination signals; they end the program without saving",
                    {{"error", zuno::errno_error(errno, "").message()}});
    return;
  }
  m_read.reset(ends[0]);
  m_write.reset(ends[1]);
  m_notifier = std::make_unique<QSocketNotifier>(m_read.get(), QSocketNotifier::Read);
  QObject::connect(m_notifier.get(), &QSocketNotifier::activated, m_notifier.get(), [fd = m_read.get()] {
    char drained[64];
    while (::read(fd, drained, sizeof drained) > 0) {
    }
    QCoreApplication::quit();
  });
  g_wake_fd.store(m_write.get(), std::memory_order_relaxed);

  struct sigaction action {};
  action.sa_handler = on_quit_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (std::size_t i = 0; i < SIGNALS.size(); ++i) {
    if (::sigaction(SIGNALS[i], nullptr, &m_previous[i]) != 0) continue;
    if (m_previous[i].sa_handler == SIG_IGN) continue;
    // Known to the handler before it can run.
    g_watched.fetch_or(std::uint64_t{1} << SIGNALS[i], std::memory_order_relaxed);
    m_installed[i] = ::sigaction(SIGNALS[i], &action, nullptr) == 0;
    if (!m_installed[i]) g_watched.fetch_and(~(std::uint64_t{1} << SIGNALS[i]), std::memory_order_relaxed);
  }
}

QuitSignals::~QuitSignals() {
  g_watched.store(0, std::memory_order_relaxed);
  for (std::size_t i = 0; i < SIGNALS.size(); ++i) {
    if (m_installed[i]) ::sigaction(SIGNALS[i], &m_previous[i], nullptr);
  }
  g_wake_fd.store(-1, std::memory_order_relaxed);
  m_notifier.reset();
}

}  // namespace vesk_ui::window
