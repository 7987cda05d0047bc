/*
 * Finds the session bus address. A non-empty DBUS_SESSION_BUS_ADDRESS wins; otherwise a socket
 * named bus under an absolute XDG_RUNTIME_DIR is used if it exists. keep_from_starting_a_bus()
 * writes the disabled marker into the environment when neither source gives an address.
 */
#include "platform/vesk_ui/core/session_bus.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace vesk_ui::session_bus {

namespace {

// D-Bus addresses leave these bytes as they are and write every other one as %XX.
bool needs_no_escape(unsigned char byte) {
  return (byte >= '0' && byte <= '9') || (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || byte == '-' ||
         byte == '_' || byte == '/' || byte == '.' || byte == '\\' || byte == '*';
}

std::string escaped(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (const char c : value) {
    const auto byte = static_cast<unsigned char>(c);
    if (needs_no_escape(byte)) {
      out.push_back(c);
    } else {
      char hex[4];
      // The four bytes hold '%', two lowercase hex digits and the terminator; a space becomes
      // "%20".
      std::snprintf(hex, sizeof hex, "%%%02x", byte);
      out += hex;
    }
  }
  return out;
}

}  // namespace

std::optional<std::string> address_from(const char* bus_address, const char* runtime_dir) {
  // Checked before the non-empty test, so that the disabled marker is never returned as an
  // address; an empty value counts as unset.
  if (bus_address != nullptr && std::string_view(bus_address) == DISABLED) return std::nullopt;
  if (bus_address != nullptr && *bus_address != '\0') return std::string(bus_address);
  // A relative runtime directory is refused, so no socket is looked up against the working
  // directory.
  if (runtime_dir == nullptr || runtime_dir[0] != '/') return std::nullopt;
  const std::string socket = std::string(runtime_dir) + "/bus";
  struct stat info {};
  // The path must exist and be a socket; a plain file or directory named bus gives no address.
  if (::stat(socket.c_str(), &info) != 0 || !S_ISSOCK(info.st_mode)) return std::nullopt;
  return "unix:path=" + escaped(socket);
}

std::optional<std::string> address() {
  return address_from(std::getenv("DBUS_SESSION_BUS_ADDRESS"), std::getenv("XDG_RUNTIME_DIR"));
}

void keep_from_starting_a_bus() {
  // Overwrites whatever is set, an empty value included, since address() found no bus in it.
  if (!address().has_value()) ::setenv("DBUS_SESSION_BUS_ADDRESS", DISABLED, 1);
}

}  // namespace vesk_ui::session_bus
