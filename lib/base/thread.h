#pragma once
// Worker threads with a name: the name shows in debuggers, `top -H` and the logs.
// Implements: starting a detached thread that carries the name, cut to the 15 bytes Linux keeps (at a UTF-8
// character boundary, so the kernel never holds half a character); the log lines carry the full name.
// Leaves out: joining. A worker that must be joined owns a std::thread and calls name_current_thread().
//
// May be called from any thread.

#include <functional>
#include <string>
#include <string_view>

#include "lib/base/result.h"

namespace zuno {

// Longest thread name the kernel keeps, in bytes.
inline constexpr std::size_t THREAD_NAME_MAX_BYTES = 15;

// The name cut to THREAD_NAME_MAX_BYTES without splitting a UTF-8 character.
std::string os_thread_name(std::string_view name);

// Names the calling thread (the cut name for the OS).
void name_current_thread(std::string_view name);

// Starts a detached thread that names itself and runs `body`. A failure to start (no resources) is an Error;
// nothing throws.
Result<void> spawn_named_thread(std::string name, std::function<void()> body);

}  // namespace zuno
