#pragma once
// Structured log events. Each module logs under its target name ("zuno::app", "zuno::history_store"); the
// default sink writes "LEVEL target: message name=value ..." lines to standard error at info level and above.
// spdlog stays inside log.cpp so that this header is cheap to include.
//
// Thread safety: every function here may be called from any thread.

#include <chrono>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace zuno::log {

enum class Level { Trace, Debug, Info, Warn, Error };

struct Field {
  std::string name;
  std::string value;
};

struct Event {
  Level level = Level::Info;
  std::string target;
  std::string message;
  std::vector<Field> fields;
};

// Installs the default formatting sink (standard error, info and above). Safe to call more than once.
void init();

// Writes one event. Fields are rendered as name=value after the message, in the order given.
void emit(Level level, std::string_view target, std::string_view message, std::initializer_list<Field> fields = {});
void emit(const Event& event);

inline void debug(std::string_view target, std::string_view message, std::initializer_list<Field> fields = {}) {
  emit(Level::Debug, target, message, fields);
}
inline void info(std::string_view target, std::string_view message, std::initializer_list<Field> fields = {}) {
  emit(Level::Info, target, message, fields);
}
inline void warn(std::string_view target, std::string_view message, std::initializer_list<Field> fields = {}) {
  emit(Level::Warn, target, message, fields);
}
inline void error(std::string_view target, std::string_view message, std::initializer_list<Field> fields = {}) {
  emit(Level::Error, target, message, fields);
}

// Renders an event as the sink writes it, without the level: "message name=value ...".
std::string render(const Event& event);

// While alive, every event (all levels, including debug) is also recorded here. Tests use it to check the
// exact texts and fields of log events. Captures nest; each sees the events emitted during its lifetime.
class Capture {
 public:
  Capture();
  ~Capture();
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;

  std::vector<Event> events() const;
  // Events of one target and message, in order.
  std::vector<Event> find(std::string_view target, std::string_view message) const;
  // Waits until an event of that target and message has been captured, at most `bound`; answers whether one has.
  bool wait_for(std::string_view target, std::string_view message, std::chrono::milliseconds bound) const;

 public:
  struct State;

 private:
  State* m_state;
};

}  // namespace zuno::log
