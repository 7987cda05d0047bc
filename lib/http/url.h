#pragma once
// Building request URLs from a base address and query parameters. Values from outside data (video ids,
// search words, JSON texts) are percent-encoded byte by byte, so nothing they hold can add a parameter,
// end the query or change the path.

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

}  // namespace zuno::http
