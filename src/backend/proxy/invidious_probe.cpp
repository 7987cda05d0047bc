#include "src/backend/proxy/invidious_probe.h"

#include <cstdlib>

#include "lib/base/unicode.h"
#include "lib/http/client.h"
#include "lib/http/url.h"

namespace zuno::backend::proxy {

namespace {

// The Range asks for 2048 bytes; an instance that ignores it is still read no further than that.
constexpr std::size_t PROBE_READ_BYTES = 2048;
// A bound on what the client may buffer at all for one attempt; reading stops long before it.
constexpr std::size_t PROBE_MAX_BODY_BYTES = 64 * 1024;

bool attempt_serves_bytes(const http::Client& client, const std::string& url) {
  http::RequestOptions request;
  request.headers.push_back({"Range", std::string(PROBE_RANGE)});
  request.stop_after_bytes = PROBE_READ_BYTES;
  Result<http::Response> response = client.get(url, request);
  if (!response.has_value()) return false;
  return response->status >= 200 && response->status <= 299 && !response->body.empty();
}

}  // namespace

std::vector<std::string> proxy_instance_list_from(std::optional<std::string_view> env_value) {
  std::vector<std::string> instances;
  if (env_value) {
    std::string text = lossy_utf8(*env_value);
    std::string_view rest = text;
    while (true) {
      std::size_t comma = rest.find(',');
      std::string_view part = trim(rest.substr(0, comma));
      if (!part.empty()) instances.emplace_back(part);
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
  }
  for (std::string_view instance : BUILT_IN_INSTANCES) instances.emplace_back(instance);
  return instances;
}

std::vector<std::string> proxy_instance_list() {
  const char* value = std::getenv(INVIDIOUS_ENV_VAR);
  if (value == nullptr) return proxy_instance_list_from(std::nullopt);
  return proxy_instance_list_from(std::string_view(value));
}

ProbeOptions default_probe_options() {
  ProbeOptions options;
  options.instances = proxy_instance_list();
  return options;
}

std::string probe_url(std::string_view instance, std::string_view video_id, std::uint32_t itag) {
  std::string_view base = instance;
  while (base.ends_with('/')) base.remove_suffix(1);
  return http::build_url(std::string(base) + "/latest_version",
                         {{"id", std::string(video_id)}, {"itag", std::to_string(itag)}, {"local", "true"}});
}

std::optional<ProxyStream> probe_proxy_instances(std::string_view video_id) {
  return probe_proxy_instances(video_id, default_probe_options());
}

std::optional<ProxyStream> probe_proxy_instances(std::string_view video_id, const ProbeOptions& options) {
  http::ClientOptions client_options;
  client_options.user_agent = std::string(PROBE_USER_AGENT);
  client_options.timeout = options.request_timeout;
  client_options.max_body_bytes = PROBE_MAX_BODY_BYTES;
  // Redirects are followed: an instance answers latest_version with a Location (relative with local=true)
  // to its own videoplayback proxy, which serves the bytes.
  client_options.follow_redirects = true;
  const http::Client client(std::move(client_options));

  const auto deadline = std::chrono::steady_clock::now() + options.deadline;
  for (const std::string& instance : options.instances) {
    for (const ProxyFormat& format : PROXY_FORMATS) {
      if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
      std::string url = probe_url(instance, video_id, format.itag);
      // The address goes to the media engine, which is handed only https (or a test server's loopback http):
      // an instance configured otherwise is not asked.
      if (!http::is_stream_url(url) || !attempt_serves_bytes(client, url)) continue;
      return ProxyStream{std::string(video_id),       std::move(url), std::string(format.mime_type),
                         std::string(format.quality), format.itag,    true};
    }
  }
  return std::nullopt;
}

}  // namespace zuno::backend::proxy
