/*
 * Drives the innertube Client against a local HttpTestServer. Each test routes endpoint paths to
 * canned replies and builds a Client whose base_url points at that server. It then checks both
 * what the call returned and the requests the server recorded. The tests cover the shape of each
 * request (method, path, query, headers, JSON body) and how outside text is embedded in the body.
 * They also cover which failures are tried again and how unusable answers turn into error
 * messages.
 */
#include "lib/innertube/client.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/http_test_server.h"

namespace zuno::innertube {
namespace {

using namespace std::chrono_literals;
using testing::HttpReply;
using testing::HttpTestServer;
using testing::ReceivedRequest;

// base_url already carries the /youtubei/v1 prefix, so routes must be registered with the full
// path. The short timeouts bound a hung test, and the 1 ms retry delay keeps the three-attempt
// cases quick.
ClientOptions options_for(const HttpTestServer& server) {
  ClientOptions options;
  options.base_url = server.url("/youtubei/v1");
  options.timeout = 5s;
  options.connect_timeout = 2s;
  options.retry_delay = 1ms;
  return options;
}

// nlohmann::json::parse throws on malformed input, so a request body that is not JSON ends the
// test with an exception instead of a failed comparison.
nlohmann::json body_of(const ReceivedRequest& request) { return nlohmann::json::parse(request.body); }

// One server and one Client serve all cases in turn, so after the i-th call exactly i+1 requests
// must be recorded. That count catches a call that sent nothing and a call that was retried.
TEST(InnertubeClient, EveryCallPostsTheWebClientsContextHeadersAndItsOwnMembers) {
  HttpTestServer server;
  for (const char* endpoint : {"/youtubei/v1/search", "/youtubei/v1/next", "/youtubei/v1/browse"})
    server.route(endpoint, [](const ReceivedRequest&) { return HttpReply::text(200, "{}", "application/json"); });
  const Client client(options_for(server));

  struct Case {
    std::string name;
    std::function<void()> call;
    std::string path;
    nlohmann::json members;
  };
  // members lists the top-level body members apart from context, so any extra or missing member
  // fails the comparison. The playlist case shows that the id is sent with a VL prefix in
  // browseId.
  const std::vector<Case> cases = {
      {"search", [&] { (void)client.search("cats"); }, "/youtubei/v1/search", {{"query", "cats"}}},
      {"filtered search",
       [&] { (void)client.search("news", SEARCH_PARAMS_VIDEOS_BY_VIEWS); },
       "/youtubei/v1/search",
       {{"query", "news"}, {"params", "CAMSAhAB"}}},
      {"video details",
       [&] { (void)client.video_details("M4gD1WSo5mA"); },
       "/youtubei/v1/next",
       {{"videoId", "M4gD1WSo5mA"}, {"contentCheckOk", true}, {"racyCheckOk", true}}},
      {"comments",
       [&] { (void)client.comments("Eg0SC0QwMEF1"); },
       "/youtubei/v1/next",
       {{"continuation", "Eg0SC0QwMEF1"}}},
      {"channel videos",
       [&] { (void)client.channel_videos("UCTwECeGqMZee77BjdoYtI2Q"); },
       "/youtubei/v1/browse",
       {{"browseId", "UCTwECeGqMZee77BjdoYtI2Q"}, {"params", "EgZ2aWRlb3PyBgQKAjoA"}}},
      {"continuation",
       [&] { (void)client.video_continuation("4qmFsgLZ"); },
       "/youtubei/v1/browse",
       {{"continuation", "4qmFsgLZ"}}},
      {"playlist",
       [&] { (void)client.playlist("PLWxziGKTUvQFIsbbFcTZz7jOT4TMGnZBh"); },
       "/youtubei/v1/browse",
       {{"browseId", "VLPLWxziGKTUvQFIsbbFcTZz7jOT4TMGnZBh"}}},
      {"trending", [&] { (void)client.trending(); }, "/youtubei/v1/browse", {{"browseId", "FEtrending"}}},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    c.call();
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), i + 1);
    const ReceivedRequest& request = requests.back();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, c.path);
    EXPECT_EQ(request.query, "prettyPrint=false");
    EXPECT_EQ(request.header("Content-Type"), "application/json");
    EXPECT_EQ(request.header("X-YouTube-Client-Name"), "1");
    EXPECT_EQ(request.header("X-YouTube-Client-Version"), std::string(CLIENT_VERSION));
    EXPECT_EQ(request.header("Origin"), "https://www.youtube.com");
    EXPECT_EQ(request.header("User-Agent"), std::string(BROWSER_USER_AGENT));
    EXPECT_EQ(request.header("Cookie"), "SOCS=CAI");

    // The body is a local copy. context is checked on its own and then erased, so the comparison
    // with members sees only the call's own fields.
    nlohmann::json body = body_of(request);
    const nlohmann::json client_context = body["context"]["client"];
    EXPECT_EQ(client_context["clientName"], "WEB");
    EXPECT_EQ(client_context["clientVersion"], std::string(CLIENT_VERSION));
    EXPECT_EQ(client_context["hl"], "en");
    EXPECT_EQ(client_context["gl"], "US");
    body.erase("context");
    EXPECT_EQ(body, c.members);
  }
}

// Each text goes in through search and must come back unchanged as body["query"]. The
// quote-and-brace row would add a browseId member if the text were pasted into the JSON as raw
// characters, and the contains check rules that out.
TEST(InnertubeClient, OutsideTextsTravelAsJsonStringsWhateverTheyHold) {
  HttpTestServer server;
  server.route("/youtubei/v1/search", [](const ReceivedRequest&) { return HttpReply::text(200, "{}"); });
  server.route("/youtubei/v1/next", [](const ReceivedRequest&) { return HttpReply::text(200, "{}"); });
  const Client client(options_for(server));
  const std::vector<std::string> texts = {
      "say \"hi\"",
      "back\\slash",
      "line\nbreak\ttab",
      "\"},\"browseId\":\"FEtrending",
      "caf\xC3\xA9 \xF0\x9F\x8E\xB5",
      std::string("nul\0inside", 10),
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    ASSERT_TRUE(client.search(text).has_value());
    const nlohmann::json body = body_of(server.requests().back());
    EXPECT_EQ(body["query"], text);
    EXPECT_FALSE(body.contains("browseId"));
  }
  // Invalid UTF-8 cannot be a JSON string: it is sent replaced, not dropped and not failing the call.
  ASSERT_TRUE(client
                  .comments("tok\xFF"
                            "en")
                  .has_value());
  // Both literals are split right after their hex escape, because 'e' is a hex digit and would
  // otherwise be read as part of the escape.
  EXPECT_EQ(body_of(server.requests().back())["continuation"],
            "tok\xEF\xBF\xBD"
            "en");
}

// attempts is the number of requests the server must have seen. message is compared only when the
// call fails.
struct StatusCase {
  std::string name;
  std::vector<int> statuses;  // one per attempt; the last repeats
  bool succeeds;
  std::size_t attempts;
  std::string message;
};

TEST(InnertubeClient, ServerErrorsAreTriedTwiceMoreAndOtherStatusesAnsweredAtOnce) {
  const std::string invalid_argument =
      R"({"error":{"code":400,"message":"Request contains an invalid argument.","status":"INVALID_ARGUMENT"}})";
  const std::vector<StatusCase> cases = {
      {"recovers after two 503", {503, 503, 200}, true, 3, ""},
      {"recovers after one 500", {500, 200}, true, 2, ""},
      {"three server errors", {500}, false, 3, "HTTP status 500 from 127.0.0.1"},
      {"rate limited", {429}, false, 1, "HTTP status 429 from 127.0.0.1"},
      {"not found", {404}, false, 1, "HTTP status 404 from 127.0.0.1"},
      {"bad request with the service's message",
       {400},
       false,
       1,
       "HTTP status 400 from 127.0.0.1: Request contains an invalid argument."},
  };
  for (const StatusCase& c : cases) {
    SCOPED_TRACE(c.name);
    HttpTestServer server;
    // The shared_ptr keeps the counter alive inside the copied handler. fetch_add returns the
    // value before the increment, so the first request sees 0.
    auto calls = std::make_shared<std::atomic<std::size_t>>(0);
    server.route("/youtubei/v1/browse", [&c, calls, &invalid_argument](const ReceivedRequest&) {
      const std::size_t n = calls->fetch_add(1);
      // Past the end of statuses the last entry repeats. With {500}, requests 0, 1 and 2 all read
      // index min(n, 0) = 0, so all three attempts fail.
      const int status = c.statuses[std::min(n, c.statuses.size() - 1)];
      if (status == 200) return HttpReply::text(200, R"({"contents":{}})", "application/json");
      // Only a 400 gets the structured error body, which is why only that case's message ends with
      // the service's text.
      return HttpReply::text(status, status == 400 ? invalid_argument : "oops", "application/json");
    });
    // A fresh server and Client for each case keep the request counts apart.
    const auto page = Client(options_for(server)).trending();
    EXPECT_EQ(page.has_value(), c.succeeds);
    // error() is read only when the call really failed, so a wrongly successful page is reported
    // by the check above and not by a bad access.
    if (!c.succeeds && !page.has_value()) {
      EXPECT_EQ(page.error().message(), c.message);
    }
    EXPECT_EQ(server.requests().size(), c.attempts);
  }
}

// With the timeout lowered to 300 ms, any reply delayed by 3 s counts as timed out.
TEST(InnertubeClient, TimeOutsAreTriedAgainButRefusedConnectionsAreNot) {
  HttpTestServer server;
  auto calls = std::make_shared<std::atomic<int>>(0);
  server.route("/youtubei/v1/browse", [calls](const ReceivedRequest&) {
    HttpReply reply = HttpReply::text(200, "{}", "application/json");
    // Only the first browse request stalls, so trending succeeds on its second attempt and the
    // server records 2 requests.
    if (calls->fetch_add(1) == 0) reply.delay = 3s;
    return reply;
  });
  server.route("/youtubei/v1/next", [](const ReceivedRequest&) {
    HttpReply reply = HttpReply::text(200, "{}", "application/json");
    // Every next request stalls, so comments uses all three attempts. That brings the total from 2
    // to 5, and the error reports the configured 300 ms.
    reply.delay = 3s;
    return reply;
  });
  ClientOptions options = options_for(server);
  options.timeout = 300ms;
  const Client client(options);

  EXPECT_TRUE(client.trending().has_value());
  EXPECT_EQ(server.requests().size(), 2u);

  const auto stalled = client.comments("token");
  ASSERT_FALSE(stalled.has_value());
  EXPECT_EQ(stalled.error().message(), "timed out after 300 ms");
  EXPECT_EQ(server.requests().size(), 5u);

  // Nothing listens on a port just released: refused at once, and not tried again.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  // Binding port 0 on loopback lets the system choose a free port, getsockname reads that port
  // back, and closing the socket leaves nothing listening on it.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  const std::string port = std::to_string(ntohs(address.sin_port));
  options.base_url = "http://127.0.0.1:" + port + "/youtubei/v1";
  // The 10 s retry delay makes any retry visible in time. The call must finish in under half of
  // that delay, so even one pause after the refusal fails the timing check.
  options.retry_delay = 10s;
  const auto started = std::chrono::steady_clock::now();
  const auto refused = Client(options).trending();
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message(), "could not connect to 127.0.0.1:" + port);
  EXPECT_LT(std::chrono::steady_clock::now() - started, options.retry_delay / 2) << "tried again after a pause";
}

// Each case answers with one reply the client cannot use. None of these is tried again, so exactly
// one request is recorded per case.
TEST(InnertubeClient, AnswersThatAreNotJsonObjectsOrTooLargeAreErrors) {
  struct Case {
    std::string name;
    HttpReply reply;
    std::string message;
  };
  // filler_bytes is set to MAX_BODY_BYTES after an unclosed opening, so the body runs past the
  // cap. The expected message states the cap as 8388608 bytes.
  HttpReply huge = HttpReply::text(200, "{\"a\":\"", "application/json");
  huge.filler_bytes = MAX_BODY_BYTES;
  const std::vector<Case> cases = {
      {"html", HttpReply::text(200, "<!DOCTYPE html><html></html>", "text/html"), "the answer is not valid JSON"},
      {"cut short", HttpReply::text(200, R"({"contents": {"twoColumn)"), "the answer is not valid JSON"},
      {"array", HttpReply::text(200, "[1, 2]"), "the answer is not a JSON object"},
      // Far deeper than any answer: refused before a recursive parser could exhaust the stack.
      {"deep", HttpReply::text(200, "{\"a\":" + std::string(100000, '[') + std::string(100000, ']') + "}"),
       "the answer is not valid JSON"},
      {"over the cap", huge, "response body from 127.0.0.1 is larger than the limit of 8388608 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HttpTestServer server;
    // c is captured by reference and its reply is returned by value, so each request gets its own
    // copy.
    server.route("/youtubei/v1/browse", [&c](const ReceivedRequest&) { return c.reply; });
    const auto page = Client(options_for(server)).trending();
    ASSERT_FALSE(page.has_value());
    EXPECT_EQ(page.error().message(), c.message);
    EXPECT_EQ(server.requests().size(), 1u);
  }
}

}  // namespace
}  // namespace zuno::innertube
