/*
 * Tests the Invidious proxy probe: building the instance list from an optional variable placed
 * ahead of the built-in instances, forming probe URLs, and probe_proxy_instances trying instances
 * in order and itag 22 before itag 18 until an answer carries bytes. Each probe test runs local
 * HttpTestServer instances whose /latest_version route answers per itag through answer_formats. It
 * then checks the returned ProxyStream and the requests each server recorded. The timing tests
 * bound the work with request_timeout and deadline in ProbeOptions.
 */
#include "src/backend/proxy/invidious_probe.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/http_test_server.h"
#include "support/test_support.h"
#include "support/timing.h"

namespace zuno::backend::proxy {
namespace {

using namespace std::chrono_literals;
using testing::HttpReply;
using testing::HttpTestServer;
using testing::ReceivedRequest;

// Mime types expected in the result for itag 22 (720p) and itag 18 (360p).
const std::string MP4_720 = "video/mp4; codecs=\"avc1.64001F, mp4a.40.2\"";
const std::string MP4_360 = "video/mp4; codecs=\"avc1.42001E, mp4a.40.2\"";

// Expected full list: the given front entries, then every built-in instance in order; front is
// taken by value, so the caller's vector is left as it was.
std::vector<std::string> with_built_ins(std::vector<std::string> front) {
  for (std::string_view instance : BUILT_IN_INSTANCES) front.emplace_back(instance);
  return front;
}

// Answers latest_version per itag; an itag without an answer gets 404 with an empty body, as Invidious does.
void answer_formats(HttpTestServer& server, std::optional<HttpReply> itag22, std::optional<HttpReply> itag18) {
  server.route("/latest_version", [itag22, itag18](const ReceivedRequest& request) {
    // Any itag other than "22" falls to the itag18 reply, so itag=18 and a missing itag both use
    // it.
    std::optional<HttpReply> reply = request.query_param("itag") == "22" ? itag22 : itag18;
    return reply.value_or(HttpReply::text(404, ""));
  });
}

// A 206 reply with 2048 zero bytes, exactly the bytes=0-2047 range the probe asks for, and a
// Content-Range claiming a larger total.
HttpReply partial_bytes() {
  HttpReply reply = HttpReply::text(206, std::string(2048, '\0'), "video/mp4");
  reply.headers.push_back({"Content-Range", "bytes 0-2047/1000000"});
  return reply;
}

// Keeps a failing test short: 1000 ms per request inside a 3000 ms overall deadline.
ProbeOptions options_for(std::vector<std::string> instances) {
  ProbeOptions options;
  options.instances = std::move(instances);
  options.request_timeout = 1000ms;
  options.deadline = 3000ms;
  return options;
}

TEST(ProxyInstanceList, VariableAddsInstancesInFrontOfTheBuiltIns) {
  struct Row {
    const char* name;
    std::optional<std::string> value;
    std::vector<std::string> front;
  };
  // Each row gives the variable's value and the entries expected ahead of the built-ins; unset,
  // empty and separator-only values all add nothing.
  const Row rows[] = {
      {"unset", std::nullopt, {}},
      {"empty", "", {}},
      {"only separators and spaces", " , ,, ", {}},
      {"two addresses, empty part dropped, spaces trimmed, slash kept",
       "  https://a.example/ ,, https://b.example  ",
       {"https://a.example/", "https://b.example"}},
      {"Unicode white space trimmed",
       "\u3000https://a.example\u00a0,\thttps://b.example\n",
       {"https://a.example", "https://b.example"}},
      {"invalid bytes replaced", "https://a\xff.example", {"https://a\uFFFD.example"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::optional<std::string_view> value;
    // The view points into row, which outlives the call.
    if (row.value) value = *row.value;
    EXPECT_EQ(proxy_instance_list_from(value), with_built_ins(row.front));
  }
}

TEST(ProxyInstanceList, ReadsTheEnvironment) {
  // getenv's pointer may be overwritten by later setenv calls, so the value is copied into a
  // string before the variable is changed.
  const char* old = std::getenv(INVIDIOUS_ENV_VAR);
  std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
  ::setenv(INVIDIOUS_ENV_VAR, "http://one.example,http://two.example", 1);
  EXPECT_EQ(proxy_instance_list(), with_built_ins({"http://one.example", "http://two.example"}));
  ::unsetenv(INVIDIOUS_ENV_VAR);
  EXPECT_EQ(proxy_instance_list(), with_built_ins({}));
  // Restores the variable only if it was set before; otherwise it stays unset, as the unsetenv
  // call left it.
  if (saved) ::setenv(INVIDIOUS_ENV_VAR, saved->c_str(), 1);
}

TEST(ProxyProbeUrl, StripsTrailingSlashesAndEncodesTheId) {
  EXPECT_EQ(probe_url("https://inv.example//", "dQw4w9WgXcQ", 22),
            "https://inv.example/latest_version?id=dQw4w9WgXcQ&itag=22&local=true");
  // Characters that would start new query parameters or a fragment are percent-encoded: & as %26,
  // = as %3D, space as %20, # as %23.
  EXPECT_EQ(probe_url("https://inv.example", "a&itag=5 #", 18),
            "https://inv.example/latest_version?id=a%26itag%3D5%20%23&itag=18&local=true");
}

TEST(ProxyProbe, FirstFormatServingBytesWinsAtOnce) {
  HttpTestServer server;
  answer_formats(server, partial_bytes(), partial_bytes());
  // The trailing slash on the base URL must not appear in the returned URL.
  std::optional<ProxyStream> stream = probe_proxy_instances("vid123", options_for({server.base_url() + "/"}));
  ASSERT_TRUE(stream.has_value());
  EXPECT_EQ(*stream, (ProxyStream{"vid123", server.url("/latest_version?id=vid123&itag=22&local=true"), MP4_720, "720p",
                                  22, true}));

  const std::vector<ReceivedRequest> requests = server.requests();
  ASSERT_EQ(requests.size(), 1u) << "the 360p format must not be tried after the 720p one served bytes";
  EXPECT_EQ(requests[0].header("Range"), "bytes=0-2047");
  EXPECT_EQ(requests[0].header("User-Agent"), std::string(PROBE_USER_AGENT));
}

TEST(ProxyProbe, EmptyOrFailedAnswersMoveOnToTheNextAttempt) {
  HttpTestServer empty_instance;  // 200 with no bytes for both formats
  answer_formats(empty_instance, HttpReply::text(200, "", "video/mp4"), HttpReply::text(200, "", "video/mp4"));
  HttpTestServer missing_720;  // no 720p, 360p serves bytes
  answer_formats(missing_720, std::nullopt, partial_bytes());
  // Nothing listens on this port, so the first instance fails with a refused connection.
  const std::string refused = "http://127.0.0.1:" + std::to_string(zuno::testing::unused_loopback_port());

  std::optional<ProxyStream> stream =
      probe_proxy_instances("v", options_for({refused, empty_instance.base_url(), missing_720.base_url()}));
  ASSERT_TRUE(stream.has_value());
  EXPECT_EQ(stream->url, missing_720.url("/latest_version?id=v&itag=18&local=true"));
  EXPECT_EQ(stream->quality, "360p");
  EXPECT_EQ(stream->mime_type, MP4_360);
  EXPECT_EQ(stream->itag, 18u);
  // Two requests each: the empty instance failed both formats, while missing_720 answered 404 for
  // itag 22 before serving bytes for itag 18.
  EXPECT_EQ(empty_instance.requests().size(), 2u);
  EXPECT_EQ(missing_720.requests().size(), 2u);
}

TEST(ProxyProbe, NothingWhenNoAttemptServesBytes) {
  HttpTestServer server;
  answer_formats(server, HttpReply::text(500, "oops"), HttpReply::text(400, "bad itag"));
  EXPECT_EQ(probe_proxy_instances("v", options_for({server.base_url()})), std::nullopt);
  // An empty instance list also yields no stream.
  EXPECT_EQ(probe_proxy_instances("v", options_for({})), std::nullopt);
}

TEST(ProxyProbe, FollowsARelativeRedirectOnTheInstance) {
  HttpTestServer server;
  // The relative location must be resolved against the instance; itag 18 gets the 404.
  answer_formats(server, HttpReply::redirect("/videoplayback?expire=1&itag=22"), std::nullopt);
  server.route("/videoplayback", [](const ReceivedRequest&) { return partial_bytes(); });

  std::optional<ProxyStream> stream = probe_proxy_instances("v", options_for({server.base_url()}));
  ASSERT_TRUE(stream.has_value());
  // The player gets the instance's stable address, not where it redirected this time.
  EXPECT_EQ(stream->url, server.url("/latest_version?id=v&itag=22&local=true"));
  const std::vector<ReceivedRequest> requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].path, "/videoplayback");
  EXPECT_EQ(requests[1].header("Range"), "bytes=0-2047");
}

TEST(ProxyProbe, InstanceIgnoringTheRangeIsReadOnlyAsFarAsNeeded) {
  HttpTestServer server;
  HttpReply whole_video = HttpReply::text(200, "", "video/mp4");
  // 512 MiB sent with a 200, ignoring the Range header.
  whole_video.filler_bytes = 512ull * 1024 * 1024;
  answer_formats(server, whole_video, std::nullopt);
  std::optional<ProxyStream> stream = probe_proxy_instances("v", options_for({server.base_url()}));
  ASSERT_TRUE(stream.has_value());
  EXPECT_EQ(stream->itag, 22u);
  // Waits until the server is idle so the body_bytes_sent counts are final.
  ASSERT_TRUE(server.wait_idle());
  ASSERT_FALSE(server.requests().empty());
  // Socket buffers hold a few megabytes at most; the rest of the video was never sent.
  for (const ReceivedRequest& request : server.requests()) {
    // 1/16 of 512 MiB is 32 MiB, far above what socket buffers can hold.
    EXPECT_LT(request.body_bytes_sent, whole_video.filler_bytes / 16) << request.target;
  }
}

TEST(ProxyProbe, DeadlineBoundsInstancesThatNeverAnswer) {
  HttpTestServer silent;
  HttpReply never = HttpReply::text(206, "late", "video/mp4");
  never.delay = 60s;
  answer_formats(silent, never, never);
  ProbeOptions options;
  // Five copies of the same silent instance, with two formats each.
  for (int i = 0; i < 5; ++i) options.instances.push_back(silent.base_url());  // ten attempts in all
  options.request_timeout = 300ms;
  options.deadline = 700ms;

  auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(probe_proxy_instances("v", options), std::nullopt);
  auto elapsed = std::chrono::steady_clock::now() - started;
  // Attempts start at about 0, 300 and 600 ms (later on a loaded machine); none once 700 ms have passed. The
  // last one may run its full time-out, and none waits for the minute the instance takes to answer.
  EXPECT_GE(elapsed, options.deadline);
  // Upper bound: the 700 ms deadline, plus one full 300 ms time-out for the last attempt, plus the
  // slack time_out_room allows.
  EXPECT_LT(elapsed, options.deadline + options.request_timeout + testing::time_out_room(options.request_timeout));
  // Two or three requests match attempts started at about 0, 300 and 600 ms.
  EXPECT_GE(silent.requests().size(), 2u);
  EXPECT_LE(silent.requests().size(), 3u);
}

}  // namespace
}  // namespace zuno::backend::proxy
