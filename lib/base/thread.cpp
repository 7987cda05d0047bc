#include "lib/base/thread.h"

#include <pthread.h>

#include <system_error>
#include <thread>

#include "lib/base/log.h"

namespace zuno {

namespace {
constexpr std::string_view LOG_TARGET = "zuno::thread";

bool is_continuation_byte(unsigned char byte) { return (byte & 0xC0) == 0x80; }
}  // namespace

std::string os_thread_name(std::string_view name) {
  if (name.size() <= THREAD_NAME_MAX_BYTES) return std::string(name);
  std::size_t end = THREAD_NAME_MAX_BYTES;
  // The byte at `end` is the first one dropped: while it continues a character, that character is cut.
  while (end > 0 && is_continuation_byte(static_cast<unsigned char>(name[end]))) --end;
  return std::string(name.substr(0, end));
}

void name_current_thread(std::string_view name) {
  const std::string cut = os_thread_name(name);
  pthread_setname_np(pthread_self(), cut.c_str());
}

Result<void> spawn_named_thread(std::string name, std::function<void()> body) {
  try {
    std::thread worker([name, body = std::move(body)]() mutable {
      name_current_thread(name);
      log::debug(LOG_TARGET, "thread started", {{"name", name}});
      body();
    });
    worker.detach();
  } catch (const std::system_error& error) {
    return fail("could not start the thread " + name + ": " + error.what(), ErrorKind::Io);
  } catch (const std::bad_alloc&) {
    return fail("could not start the thread " + name + ": out of memory", ErrorKind::Io);
  }
  return {};
}

}  // namespace zuno
