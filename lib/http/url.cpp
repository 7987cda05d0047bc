#include "lib/http/url.h"

namespace zuno::http {

namespace {

bool is_unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

// The scheme's text, compared without regard to letter case, and "://" after it.
bool starts_with_scheme(std::string_view url, std::string_view scheme) {
  if (url.size() < scheme.size() + 3 || url.substr(scheme.size(), 3) != "://") return false;
  for (std::size_t i = 0; i < scheme.size(); ++i) {
    char c = url[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != scheme[i]) return false;
  }
  return true;
}

// Decimal digits naming a port of 1 to 65535.
bool is_port(std::string_view text) {
  if (text.empty() || text.size() > 5) return false;
  unsigned value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  return value >= 1 && value <= 65535;
}

// Whether the port after a host (a name, an address or a bracketed IPv6 literal), when there is one, is
// 1 to 65535: a number past that is no port, and what a library would make of it is anybody's guess.
bool has_valid_port(std::string_view host_port) {
  std::size_t host_end = host_port.find(':');
  if (host_port.front() == '[') {
    host_end = host_port.find(']');
    if (host_end == std::string_view::npos) return false;
    ++host_end;
  }
  if (host_end == std::string_view::npos || host_end == host_port.size()) return true;
  return host_port[host_end] == ':' && is_port(host_port.substr(host_end + 1));
}

}  // namespace

bool is_stream_url(std::string_view url) {
  if (url.size() > MAX_STREAM_URL_BYTES) return false;
  for (char ch : url) {
    const auto c = static_cast<unsigned char>(ch);
    if (c <= 0x20 || c == 0x7F) return false;
  }
  const bool https = starts_with_scheme(url, "https");
  if (!https && !starts_with_scheme(url, "http")) return false;
  const std::string_view rest = url.substr(https ? 8 : 7);
  const std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  // The host is what follows any user part; without a host the address names nothing on the network.
  const std::size_t at = authority.rfind('@');
  const std::string_view host_port = at == std::string_view::npos ? authority : authority.substr(at + 1);
  if (host_port.empty() || host_port.front() == ':' || !has_valid_port(host_port)) return false;
  if (https) return true;
  if (at != std::string_view::npos) return false;
  constexpr std::string_view LOOPBACK = "127.0.0.1";
  if (!host_port.starts_with(LOOPBACK)) return false;
  const std::string_view port = host_port.substr(LOOPBACK.size());
  return port.empty() || (port.front() == ':' && is_port(port.substr(1)));
}

std::string percent_encode(std::string_view text) {
  static constexpr char HEX_DIGITS[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (is_unreserved(c)) {
      out.push_back(ch);
    } else {
      out.push_back('%');
      out.push_back(HEX_DIGITS[c >> 4]);
      out.push_back(HEX_DIGITS[c & 0x0F]);
    }
  }
  return out;
}

std::string build_url(std::string_view base, const std::vector<QueryParam>& params) {
  std::string url(base);
  if (params.empty()) return url;
  if (url.find('?') == std::string::npos) {
    url.push_back('?');
  } else if (url.back() != '?' && url.back() != '&') {
    url.push_back('&');
  }
  bool first = true;
  for (const QueryParam& param : params) {
    if (!first) url.push_back('&');
    first = false;
    url += percent_encode(param.name);
    url.push_back('=');
    url += percent_encode(param.value);
  }
  return url;
}

}  // namespace zuno::http
