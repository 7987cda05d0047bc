#include "lib/base/log.h"

#include <algorithm>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>

#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

namespace zuno::log {

struct Capture::State {
  mutable std::mutex mutex;
  mutable std::condition_variable added;
  std::vector<Event> events;
};

namespace {

struct Registry {
  std::mutex mutex;
  std::shared_ptr<spdlog::sinks::stderr_sink_mt> sink;
  std::map<std::string, std::shared_ptr<spdlog::logger>, std::less<>> loggers;
  std::vector<Capture::State*> captures;
};

// Threads the program does not own (the media framework's streaming threads, which run its callbacks) may
// still log while the process exits and runs its static destructors, so the registry is made once and never
// destroyed: a late line then still finds its logger intact.
Registry& registry() {
  static Registry* const instance = new Registry;
  return *instance;
}

spdlog::level::level_enum to_spdlog(Level level) {
  switch (level) {
    case Level::Trace: return spdlog::level::trace;
    case Level::Debug: return spdlog::level::debug;
    case Level::Info: return spdlog::level::info;
    case Level::Warn: return spdlog::level::warn;
    case Level::Error: return spdlog::level::err;
  }
  return spdlog::level::info;
}

// One logger per target, all writing to the one standard-error sink. Loggers are kept here rather than in
// spdlog's global registry so that a target name can never clash with a logger registered elsewhere.
std::shared_ptr<spdlog::logger> logger_locked(std::string_view target) {
  Registry& r = registry();
  if (!r.sink) {
    r.sink = std::make_shared<spdlog::sinks::stderr_sink_mt>();
    r.sink->set_formatter(
        std::make_unique<spdlog::pattern_formatter>("%Y-%m-%dT%H:%M:%S.%eZ %l %n: %v", spdlog::pattern_time_type::utc));
  }
  auto it = r.loggers.find(target);
  if (it == r.loggers.end()) {
    auto logger = std::make_shared<spdlog::logger>(std::string(target), r.sink);
    logger->set_level(spdlog::level::info);
    it = r.loggers.emplace(std::string(target), std::move(logger)).first;
  }
  return it->second;
}

}  // namespace

void init() {
  std::lock_guard lock(registry().mutex);
  logger_locked("zuno");
}

std::string render(const Event& event) {
  std::string line = event.message;
  for (const Field& field : event.fields) {
    line += ' ';
    line += field.name;
    line += '=';
    line += field.value;
  }
  return line;
}

void emit(const Event& event) {
  std::shared_ptr<spdlog::logger> logger;
  {
    std::lock_guard lock(registry().mutex);
    for (Capture::State* state : registry().captures) {
      {
        std::lock_guard state_lock(state->mutex);
        state->events.push_back(event);
      }
      state->added.notify_all();
    }
    logger = logger_locked(event.target);
  }
  logger->log(to_spdlog(event.level), "{}", render(event));
}

void emit(Level level, std::string_view target, std::string_view message, std::initializer_list<Field> fields) {
  emit(Event{level, std::string(target), std::string(message), std::vector<Field>(fields)});
}

Capture::Capture() : m_state(new State) {
  std::lock_guard lock(registry().mutex);
  registry().captures.push_back(m_state);
}

Capture::~Capture() {
  {
    std::lock_guard lock(registry().mutex);
    auto& captures = registry().captures;
    captures.erase(std::remove(captures.begin(), captures.end(), m_state), captures.end());
  }
  delete m_state;
}

std::vector<Event> Capture::events() const {
  std::lock_guard lock(m_state->mutex);
  return m_state->events;
}

std::vector<Event> Capture::find(std::string_view target, std::string_view message) const {
  std::vector<Event> found;
  for (Event& event : events()) {
    if (event.target == target && event.message == message) found.push_back(std::move(event));
  }
  return found;
}

bool Capture::wait_for(std::string_view target, std::string_view message, std::chrono::milliseconds bound) const {
  std::unique_lock lock(m_state->mutex);
  return m_state->added.wait_for(lock, bound, [&] {
    return std::any_of(m_state->events.begin(), m_state->events.end(),
                       [&](const Event& event) { return event.target == target && event.message == message; });
  });
}

}  // namespace zuno::log
