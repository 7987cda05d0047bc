#pragma once
// Base addresses of the community services and of the video site's image host, with the environment
// variables that name others. The public hosts are the defaults; a variable may name a stand-in (a mirror, a
// self-hosted instance, a test server on this machine). Only https addresses and the loopback address
// http://127.0.0.1 (with an optional port) are taken, so a stray variable cannot send the user's video ids or
// image requests in the clear across a network; any other value is refused with a warning and the public
// host is kept.
//
// Plain functions over values; reading the environment is the caller's step (environment_variable), so that
// tests can hand in their own lookup.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "src/model/links.h"

namespace zuno::api {

inline constexpr std::string_view SPONSORBLOCK_ENV_VAR = "VESK_ZUNO_SPONSORBLOCK";
// Both DeArrow addresses: the branding API and the thumbnail host, which use different paths.
inline constexpr std::string_view DEARROW_ENV_VAR = "VESK_ZUNO_DEARROW";
inline constexpr std::string_view RETURN_DISLIKE_ENV_VAR = "VESK_ZUNO_RETURN_DISLIKE";
inline constexpr std::string_view IMAGE_HOST_ENV_VAR = "VESK_ZUNO_IMAGE_HOST";

// The image host's default base address: model::IMAGE_HOST_PREFIX without its final "/".
inline constexpr std::string_view IMAGE_HOST_BASE =
    model::IMAGE_HOST_PREFIX.substr(0, model::IMAGE_HOST_PREFIX.size() - 1);

// A variable's value, none when it is not set.
using EnvironmentLookup = std::function<std::optional<std::string>(std::string_view name)>;
std::optional<std::string> environment_variable(std::string_view name);

// Longest value a base-address variable may hold; a real base address is a host and a short path.
inline constexpr std::size_t MAX_BASE_ADDRESS_BYTES = 2048;

// The text as a base address, without trailing "/": "https://" followed by a host name (letters, digits, "-"
// and "."), or exactly "http://127.0.0.1"; then an optional ":" and port (1 to 65535) and an optional path
// of printable characters other than "?", "#" and "\". Surrounding white space is ignored. None for anything
// else (user names, queries, other schemes, other plain-http hosts) and for a text longer than
// MAX_BASE_ADDRESS_BYTES.
std::optional<std::string> accepted_base_address(std::string_view text);

// The accepted address the variable names; none when the variable is unset or empty, or (with a warning
// naming the variable) when its value is refused. The log quotes at most 100 characters of the value.
std::optional<std::string> named_base_address(const EnvironmentLookup& lookup, std::string_view variable);

struct CommunityHosts {
  std::string sponsorblock;
  std::string dearrow_api;
  std::string dearrow_thumbnail;
  std::string return_dislike;
};

// The three services' base addresses, each from its variable or its public default.
CommunityHosts community_hosts(const EnvironmentLookup& lookup = environment_variable);

// The image host's base address, from its variable or IMAGE_HOST_BASE.
std::string image_host(const EnvironmentLookup& lookup = environment_variable);

// The address an image is fetched from: a URL on the public image host ("https://i.ytimg.com/...") is moved
// to `image_base` with the same path and query; any other URL comes back unchanged.
std::string image_url_on_host(std::string_view url, std::string_view image_base);

}  // namespace zuno::api
