#pragma once
// Building request URLs from a base address and query parameters. Values from outside data (video ids,
// search words, JSON texts) are percent-encoded byte by byte, so nothing they hold can add a parameter,
// end the query or change the path.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace zuno::http {

struct QueryParam {
  std::string name;
  std::string value;
};

// Percent-encodes every byte outside the unreserved characters (A-Z a-z 0-9 - . _ ~) as %XX with upper-case
// hexadecimal digits. A space becomes "%20", never "+"; UTF-8 text is encoded byte by byte.
std::string percent_encode(std::string_view text);

// Appends "name=value" pairs, both encoded with percent_encode and joined by "&", to the base address: after
// "?" when the base has no query yet, else after "&" (nothing is added when the base already ends with "?" or
// "&"). With no parameters the base comes back unchanged.
//   build_url("https://h/api/branding", {{"videoID", "a b"}}) == "https://h/api/branding?videoID=a%20b"
std::string build_url(std::string_view base, const std::vector<QueryParam>& params);

// Longest media address accepted from outside; the service's signed stream addresses take a few KiB.
inline constexpr std::size_t MAX_STREAM_URL_BYTES = 16384;

// Whether an address that a back end or a proxy gave for a stream may be handed to the media engine:
// "https://" (the scheme in any letter case) with a host, or plain "http://" to 127.0.0.1, where test servers play
// their clips; a port, when given, is 1 to 65535; at most MAX_STREAM_URL_BYTES bytes, with no white space or control
// character anywhere. A local file, a device, any other scheme and plain http to any other host are refused,
// so that an answer from outside cannot make the engine read from this machine or over an open network.
bool is_stream_url(std::string_view url);

}  // namespace zuno::http
