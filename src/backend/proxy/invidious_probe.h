#pragma once
// The stream probe over Invidious instances, used by the fetch worker when the catalogue back end gives no
// playable stream: ask each instance, in order, for the first bytes of a progressive MP4 format; the first
// instance that serves bytes proves its address playable, and that address goes to the player unchanged.
// Blocking, on the caller's thread, with a client of its own; bounded in time (see probe_proxy_instances).

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zuno::backend::proxy {

// Comma-separated instance base addresses tried before the built-in ones.
inline constexpr const char* INVIDIOUS_ENV_VAR = "VESK_ZUNO_INVIDIOUS";

inline constexpr std::array<std::string_view, 6> BUILT_IN_INSTANCES = {
    "https://inv.nadeko.net",       "https://yewtu.be",      "https://invidious.nerdvpn.de",
    "https://invidious.jing.rocks", "https://inv.tux.pizza", "https://iv.ggtyler.dev",
};

inline constexpr std::string_view PROBE_USER_AGENT =
    "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0 Safari/537.36";
inline constexpr std::chrono::milliseconds PROBE_REQUEST_TIMEOUT{2500};
// No attempt starts after this; the last one may still run its full request time-out.
inline constexpr std::chrono::milliseconds PROBE_DEADLINE{6000};
inline constexpr std::string_view PROBE_RANGE = "bytes=0-2047";

struct ProxyFormat {
  std::uint32_t itag;
  std::string_view quality;
  std::string_view mime_type;
};

// Tried in this order on every instance.
inline constexpr std::array<ProxyFormat, 2> PROXY_FORMATS = {{
    {22, "720p", "video/mp4; codecs=\"avc1.64001F, mp4a.40.2\""},
    {18, "360p", "video/mp4; codecs=\"avc1.42001E, mp4a.40.2\""},
}};

struct ProxyStream {
  std::string video_id;
  // The instance's latest_version address that served bytes.
  std::string url;
  std::string mime_type;
  std::string quality;
  std::uint32_t itag = 0;
  bool has_audio = true;

  bool operator==(const ProxyStream&) const = default;
};

// The instances of VESK_ZUNO_INVIDIOUS (split at ",", trimmed, empty parts dropped) followed by the six
// built-in ones.
std::vector<std::string> proxy_instance_list();
// The same from a given variable value (none: the variable is unset); lossy UTF-8 decoding.
std::vector<std::string> proxy_instance_list_from(std::optional<std::string_view> env_value);

struct ProbeOptions {
  std::vector<std::string> instances;
  std::chrono::milliseconds request_timeout = PROBE_REQUEST_TIMEOUT;
  std::chrono::milliseconds deadline = PROBE_DEADLINE;
};

// The instances of proxy_instance_list() with the fixed time-outs.
ProbeOptions default_probe_options();

// "{instance without trailing /}/latest_version?id={id}&itag={itag}&local=true", the id percent-encoded.
std::string probe_url(std::string_view instance, std::string_view video_id, std::uint32_t itag);

// Tries every instance with every format, in order, with the header Range: bytes=0-2047. An attempt succeeds
// on a 2xx answer with at least one body byte (redirects are followed; a relative Location resolves against
// the instance). Failures move on silently; no attempt starts once `deadline` has passed since the start, so
// the caller is blocked at most deadline + request_timeout. Nothing when every attempt failed.
std::optional<ProxyStream> probe_proxy_instances(std::string_view video_id);
std::optional<ProxyStream> probe_proxy_instances(std::string_view video_id, const ProbeOptions& options);

}  // namespace zuno::backend::proxy
