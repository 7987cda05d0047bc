#include "src/api/service_hosts.h"

#include <cstdlib>

#include "lib/base/log.h"
#include "lib/base/text_format.h"
#include "lib/base/unicode.h"
#include "src/api/dearrow.h"
#include "src/api/return_dislike.h"
#include "src/api/sponsorblock.h"

namespace zuno::api {

namespace {

constexpr std::string_view LOG_TARGET = "zuno::api";
constexpr std::string_view HTTPS_SCHEME = "https://";
// Plain http is taken for this machine only: nothing sent to it crosses a network.
constexpr std::string_view LOOPBACK_BASE = "http://127.0.0.1";
constexpr std::size_t MAX_PORT_DIGITS = 5;
constexpr unsigned MAX_PORT = 65535;
// How much of a value the log quotes: the value comes from outside and may be long.
constexpr std::size_t QUOTED_VALUE_CHARS = 100;

bool is_host_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

// Printable ASCII other than space, "?", "#" and "\": a base address carries no query or fragment, and a
// backslash is read as a slash by some clients.
bool is_path_char(char c) { return c > ' ' && c < 0x7f && c != '?' && c != '#' && c != '\\'; }

// The rest after an optional ":port"; none when a port is there but is not 1 to 65535.
std::optional<std::string_view> after_port(std::string_view rest) {
  if (!rest.starts_with(':')) return rest;
  rest.remove_prefix(1);
  std::size_t digits = 0;
  unsigned port = 0;
  while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9') {
    if (digits == MAX_PORT_DIGITS) return std::nullopt;
    port = port * 10 + static_cast<unsigned>(rest[digits] - '0');
    ++digits;
  }
  if (digits == 0 || port == 0 || port > MAX_PORT) return std::nullopt;
  return rest.substr(digits);
}

bool is_path(std::string_view path) {
  if (path.empty()) return true;
  if (!path.starts_with('/')) return false;
  for (char c : path) {
    if (!is_path_char(c)) return false;
  }
  return true;
}

// The part after the scheme of an https address, up to the port or path; none when it is not a host name.
std::optional<std::string_view> https_rest(std::string_view text) {
  std::string_view rest = text.substr(HTTPS_SCHEME.size());
  std::size_t host_end = 0;
  while (host_end < rest.size() && is_host_char(rest[host_end])) ++host_end;
  const std::string_view host = rest.substr(0, host_end);
  if (host.empty() || host.starts_with('.') || host.starts_with('-')) return std::nullopt;
  return rest.substr(host_end);
}

}  // namespace

std::optional<std::string> environment_variable(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::optional<std::string> accepted_base_address(std::string_view text) {
  if (text.size() > MAX_BASE_ADDRESS_BYTES) return std::nullopt;
  text = trim(text);
  std::optional<std::string_view> rest;
  if (text.starts_with(HTTPS_SCHEME)) {
    rest = https_rest(text);
  } else if (text.starts_with(LOOPBACK_BASE)) {
    rest = text.substr(LOOPBACK_BASE.size());
  }
  if (rest.has_value()) rest = after_port(*rest);
  if (!rest.has_value() || !is_path(*rest)) return std::nullopt;
  while (text.ends_with('/')) text.remove_suffix(1);
  return std::string(text);
}

std::optional<std::string> named_base_address(const EnvironmentLookup& lookup, std::string_view variable) {
  const std::optional<std::string> value = lookup(variable);
  if (!value.has_value() || trim(*value).empty()) return std::nullopt;
  std::optional<std::string> accepted = accepted_base_address(*value);
  if (accepted.has_value()) {
    log::info(
        LOG_TARGET, "base address taken from the environment",
        {{"variable", std::string(variable)}, {"address", std::string(take_chars(*accepted, QUOTED_VALUE_CHARS))}});
  } else {
    log::warn(LOG_TARGET,
              "base address refused: only https addresses and http://127.0.0.1 are taken; the public host is kept",
              {{"variable", std::string(variable)}, {"value", debug_quote(take_chars(*value, QUOTED_VALUE_CHARS))}});
  }
  return accepted;
}

CommunityHosts community_hosts(const EnvironmentLookup& lookup) {
  CommunityHosts hosts;
  hosts.sponsorblock = named_base_address(lookup, SPONSORBLOCK_ENV_VAR).value_or(std::string(SPONSORBLOCK_API_BASE));
  // One stand-in serves both DeArrow paths; the public service keeps them on two hosts.
  const std::optional<std::string> dearrow = named_base_address(lookup, DEARROW_ENV_VAR);
  hosts.dearrow_api = dearrow.value_or(std::string(DEARROW_API_BASE));
  hosts.dearrow_thumbnail = dearrow.value_or(std::string(DEARROW_THUMBNAIL_BASE));
  hosts.return_dislike =
      named_base_address(lookup, RETURN_DISLIKE_ENV_VAR).value_or(std::string(RETURN_DISLIKE_API_BASE));
  return hosts;
}

std::string image_host(const EnvironmentLookup& lookup) {
  return named_base_address(lookup, IMAGE_HOST_ENV_VAR).value_or(std::string(IMAGE_HOST_BASE));
}

std::string image_url_on_host(std::string_view url, std::string_view image_base) {
  if (image_base == IMAGE_HOST_BASE || !url.starts_with(IMAGE_HOST_BASE)) return std::string(url);
  const std::string_view rest = url.substr(IMAGE_HOST_BASE.size());
  // "https://i.ytimg.com.example/" is another host.
  if (!rest.starts_with('/')) return std::string(url);
  return std::string(image_base) + std::string(rest);
}

}  // namespace zuno::api
