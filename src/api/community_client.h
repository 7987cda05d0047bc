#pragma once
// The shared settings of the three community-service clients (SponsorBlock, DeArrow, Return YouTube Dislike):
// the fetch worker builds one `http::Client` from `community_client_options()` and hands it to every call of
// fetch_skip_segments, fetch_branding and fetch_dislikes, each of which is one blocking GET on the caller's
// thread (the "zuno-fetch" worker).

#include <chrono>
#include <cstddef>
#include <string_view>

#include "lib/http/client.h"

namespace zuno::api {

inline constexpr std::string_view COMMUNITY_USER_AGENT = "zuno/0.1 (+vesk)";
inline constexpr std::chrono::milliseconds COMMUNITY_TIMEOUT{8000};
// Every answer of these services is a small JSON document; anything bigger than this is refused rather than
// buffered. The clients enforce the cap themselves too, whatever client they are handed.
inline constexpr std::size_t COMMUNITY_MAX_BODY_BYTES = 1024 * 1024;

// User agent "zuno/0.1 (+vesk)", 8-second total time-out, 1 MiB body cap; redirects followed.
http::ClientOptions community_client_options();

}  // namespace zuno::api
