#pragma once
// vesk_ui::session_bus: where the desktop session's message bus listens.
// Implements: the address from DBUS_SESSION_BUS_ADDRESS, else the per-user bus socket in XDG_RUNTIME_DIR,
// written as a D-Bus address with the path escaped.
// Leaves out: starting a bus. Without either of the two, there is no session bus to talk to; the bus
// library's own fallback would start one by forking this multi-threaded process and waiting for the child,
// which can hang the caller for good when another thread held a lock at the fork.
//
// Pure apart from reading the environment and the file system; any thread.

#include <optional>
#include <string>

namespace vesk_ui::session_bus {

// The value that tells the bus libraries there is no session bus ("disabled:", which both the D-Bus reference
// library and GLib refuse at once instead of starting a bus).
inline constexpr const char* DISABLED = "disabled:";

// The address the process's environment names; none when it names no bus or DISABLED.
std::optional<std::string> address();

// When the environment names no session bus, sets DBUS_SESSION_BUS_ADDRESS to DISABLED, so that no library in
// the process (the toolkit's accessibility bridge asks for the bus on its own) tries to start one. Call it
// before the process starts any thread: the environment is not safe to change beside other threads.
void keep_from_starting_a_bus();

// The same from given values (null for an unset variable), for callers that read the environment themselves.
std::optional<std::string> address_from(const char* bus_address, const char* runtime_dir);

}  // namespace vesk_ui::session_bus
