/*
 * Tests the HTTP client against a local test server. Each test registers routes on a fresh
 * `HttpTestServer` and sends requests through a `Client` built from `options_with`. It then checks
 * the returned `Response` or error message, together with the requests the server says it
 * received. The tests cover headers, query encoding, POST bodies, redirects, scheme refusal, body
 * caps and reader mode, time-outs, worker stops, transport errors, proxy selection and concurrent
 * use. The exact text of error messages is part of what is tested, so changing a message in the
 * client means changing the strings here.
 */
#include "lib/http/client.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "lib/base/thread.h"
#include "lib/http/url.h"
#include "support/http_test_server.h"
#include "support/scoped_env.h"
#include "support/test_support.h"
#include "support/timing.h"

namespace zuno::http {
namespace {

using namespace std::chrono_literals;
using testing::HttpReply;
using testing::HttpTestServer;
using testing::ReceivedRequest;

// Both the overall and the connect time-out tests use this bound, so the expected messages read
// "300 ms".
constexpr auto SHORT_TIMEOUT = 300ms;

// Builds the options most tests share: a fixed user agent, a generous 10 s overall time-out and a
// 5 s connect limit. Tests copy the result and change single fields, such as the redirect or
// body-cap settings.
ClientOptions options_with(std::string user_agent = "zuno-test/1", std::chrono::milliseconds timeout = 10s) {
  ClientOptions options;
  options.user_agent = std::move(user_agent);
  options.timeout = timeout;
  options.connect_timeout = 5s;
  return options;
}

// Sets an environment variable for the life of the value (tests run on one thread).
using zuno::testing::ScopedEnv;

// Every test gets its own server and a client with the default options, so each test starts with
// an empty request log.
class HttpClientTest : public ::testing::Test {
 protected:
  HttpTestServer server;
  Client client{options_with()};
};

TEST_F(HttpClientTest, ReturnsStatusBodyHeadersAndFinalUrl) {
  server.route("/hello", [](const ReceivedRequest&) {
    // The body length is passed explicitly because a C string would stop at the embedded NUL. The
    // response must keep all 8 bytes.
    HttpReply reply = HttpReply::text(200, std::string("hi\0there", 8), "application/json");
    // The padded value checks that the client trims surrounding spaces. The upper-case lookups
    // further down show that header names are matched without regard to case.
    reply.headers.push_back({"X-Extra", "  padded  "});
    return reply;
  });
  const auto response = client.get(server.url("/hello?x=1"));
  ASSERT_TRUE(response.has_value()) << response.error().message();
  EXPECT_EQ(response->status, 200);
  EXPECT_EQ(response->body, std::string("hi\0there", 8));
  // With no redirect, the final URL is exactly the requested one, query included.
  EXPECT_EQ(response->final_url, server.url("/hello?x=1"));
  EXPECT_EQ(response->header("content-type"), "application/json");
  EXPECT_EQ(response->header("X-EXTRA"), "padded");
  EXPECT_EQ(response->header("Missing"), std::nullopt);
  EXPECT_FALSE(response->cut);
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].method, "GET");
  EXPECT_EQ(server.requests()[0].target, "/hello?x=1");
}

// HTTP error codes still come back as successful results carrying status and body. Only
// `error_for_status` turns them into errors.
TEST_F(HttpClientTest, ErrorStatusesAreResponsesWithTheirBodies) {
  server.route("/missing", [](const ReceivedRequest&) { return HttpReply::text(404, "nothing here"); });
  server.route("/broken", [](const ReceivedRequest&) { return HttpReply::text(500, "oops"); });
  server.route("/fine", [](const ReceivedRequest&) { return HttpReply::text(204, ""); });
  struct Case {
    std::string path;
    int status;
    std::string body;
    bool error_status;
  };
  for (const Case& c : {Case{"/missing", 404, "nothing here", true}, Case{"/broken", 500, "oops", true},
                        Case{"/fine", 204, "", false}}) {
    SCOPED_TRACE(c.path);
    auto response = client.get(server.url(c.path));
    ASSERT_TRUE(response.has_value()) << response.error().message();
    EXPECT_EQ(response->status, c.status);
    EXPECT_EQ(response->body, c.body);
    EXPECT_EQ(response->is_error_status(), c.error_status);
    const auto checked = error_for_status(std::move(*response));
    EXPECT_EQ(checked.has_value(), !c.error_status);
    if (c.error_status) {
      // The message names only the host, not the port, path or query.
      EXPECT_EQ(checked.error().message(), "HTTP status " + std::to_string(c.status) + " from 127.0.0.1");
    }
  }
}

// Each value is passed through `build_url`. The test checks both the raw query the server saw and
// that decoding it gives back the original value.
TEST_F(HttpClientTest, QueryValuesArriveEncodedAndDecodeToTheOriginal) {
  server.route("/q", [](const ReceivedRequest&) { return HttpReply::text(200, "ok"); });
  struct Case {
    std::string value;
    std::string on_the_wire;
  };
  // Reserved characters like `&`, `=`, `/` and `"` are percent-encoded, and multi-byte input is
  // encoded byte by byte. The second parameter `n=1` shows the separator `&` itself stays literal.
  const std::vector<Case> cases = {
      {"two words", "two%20words"},
      {"a&b=c", "a%26b%3Dc"},
      {"caf\xC3\xA9", "caf%C3%A9"},
      {"../a/b", "..%2Fa%2Fb"},
      {"[\"sponsor\"]", "%5B%22sponsor%22%5D"},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.on_the_wire);
    const auto response = client.get(build_url(server.url("/q"), {{"v", c.value}, {"n", "1"}}));
    ASSERT_TRUE(response.has_value()) << response.error().message();
    // The index matches the loop because each case sends exactly one request and the log only
    // grows.
    const ReceivedRequest received = server.requests().at(i);
    EXPECT_EQ(received.path, "/q");
    EXPECT_EQ(received.query, "v=" + c.on_the_wire + "&n=1");
    EXPECT_EQ(received.query_param("v"), c.value);
    EXPECT_EQ(received.query_param("n"), "1");
  }
}

TEST_F(HttpClientTest, SendsTheCallersUserAgentAndExtraHeaders) {
  server.route("/h", [](const ReceivedRequest&) { return HttpReply::text(206, "part"); });
  // The first member lists extra headers. The second is the reader-mode byte count, left empty
  // here.
  const RequestOptions range{{{"Range", "bytes=0-2047"}, {"X-Empty", ""}}, std::nullopt};
  ASSERT_TRUE(client.get(server.url("/h"), range).has_value());
  // A temporary client with an empty user agent. Its request is the second entry checked below.
  ASSERT_TRUE(Client(options_with("")).get(server.url("/h")).has_value());

  const auto received = server.requests();
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(received[0].header("User-Agent"), "zuno-test/1");
  EXPECT_EQ(received[0].header("Range"), "bytes=0-2047");
  // An empty header value must still be sent as a present, empty header rather than being dropped.
  EXPECT_EQ(received[0].header("X-Empty"), "");
  // No user agent given: none is sent, not libcurl's own.
  EXPECT_EQ(received[1].header("User-Agent"), std::nullopt);
  EXPECT_EQ(received[1].header("Range"), std::nullopt);
}

TEST_F(HttpClientTest, HeadersWithLineBreaksAreRefusedBeforeSending) {
  // The three cases are a line break in a value, a space in a name and an empty name. All are
  // rejected with one shared message.
  const std::vector<RequestOptions> cases = {
      {{{"Range", "bytes=0-1\r\nX-Injected: 1"}}, std::nullopt},
      {{{"Bad Name", "v"}}, std::nullopt},
      {{{"", "v"}}, std::nullopt},
  };
  for (const RequestOptions& request : cases) {
    SCOPED_TRACE(request.headers[0].name);
    const auto response = client.get(server.url("/h"), request);
    ASSERT_FALSE(response.has_value());
    EXPECT_EQ(response.error().message(), "refused a request header with an invalid name or a line break");
  }
  const auto bad_agent = Client(options_with("zuno\nX-Injected: 1")).get(server.url("/h"));
  ASSERT_FALSE(bad_agent.has_value());
  EXPECT_EQ(bad_agent.error().message(), "refused a user agent with a line break");
  // None of the refused requests, including the bad user agent, may reach the server.
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(HttpClientTest, PostSendsTheBodyWithItsContentType) {
  server.route("/api", [](const ReceivedRequest& request) {
    return HttpReply::text(200, "got " + std::to_string(request.body.size()), "application/json");
  });
  // With a NUL inside, which must not end the body.
  std::string body = "{\"query\":\"" + std::string(5000, 'q') + "\"}";
  body[3] = '\0';
  const RequestOptions extra{{{"X-Client", "1"}}, std::nullopt};
  // The extra header and the content type travel together. The content type is given separately,
  // not through the header list.
  const auto response = client.post(server.url("/api?prettyPrint=false"), body, "application/json", extra);
  ASSERT_TRUE(response.has_value()) << response.error().message();
  EXPECT_EQ(response->status, 200);
  EXPECT_EQ(response->body, "got " + std::to_string(body.size()));
  const auto received = server.requests();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].method, "POST");
  EXPECT_EQ(received[0].target, "/api?prettyPrint=false");
  EXPECT_EQ(received[0].body, body);
  EXPECT_EQ(received[0].header("Content-Type"), "application/json");
  EXPECT_EQ(received[0].header("X-Client"), "1");
  EXPECT_EQ(received[0].header("User-Agent"), "zuno-test/1");
}

// A 303 answer to a POST is followed with a GET, so the server logs two different methods.
TEST_F(HttpClientTest, PostRedirectedBy303ContinuesAsGet) {
  server.route("/form", [](const ReceivedRequest&) { return HttpReply::redirect("/done", 303); });
  server.route("/done", [](const ReceivedRequest&) { return HttpReply::text(200, "done"); });
  const auto response = client.post(server.url("/form"), "{}", "application/json");
  ASSERT_TRUE(response.has_value()) << response.error().message();
  EXPECT_EQ(response->body, "done");
  const auto received = server.requests();
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(received[0].method, "POST");
  EXPECT_EQ(received[1].method, "GET");
  EXPECT_EQ(received[1].path, "/done");
}

TEST_F(HttpClientTest, PostContentTypesThatCouldInjectHeadersAreRefused) {
  struct Case {
    std::string content_type;
    RequestOptions request;
    std::string message;
  };
  // The third case supplies a second content type through the header list. Its name is in lower
  // case, so the duplicate check must ignore case.
  const std::vector<Case> cases = {
      {"application/json\r\nX-Injected: 1", {}, "refused an empty content type or one with a line break"},
      {"", {}, "refused an empty content type or one with a line break"},
      {"application/json",
       {{{"content-type", "text/plain"}}, std::nullopt},
       "refused a second Content-Type for a request body"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const auto response = client.post(server.url("/api"), "{}", c.content_type, c.request);
    ASSERT_FALSE(response.has_value());
    EXPECT_EQ(response.error().message(), c.message);
  }
  // Every case fails before a connection is made.
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(HttpClientTest, FollowsRelativeAndAbsoluteRedirects) {
  server.route("/final", [](const ReceivedRequest&) { return HttpReply::text(200, "landed"); });
  server.route("/relative", [](const ReceivedRequest&) { return HttpReply::redirect("/final?via=relative"); });
  const std::string absolute_target = server.url("/final?via=absolute");
  // A 301 with an absolute Location on the same server.
  server.route("/absolute",
               [absolute_target](const ReceivedRequest&) { return HttpReply::redirect(absolute_target, 301); });
  // `relative` has no leading slash, so it resolves against `/twice` to `/relative`, which
  // redirects again. That makes two hops ending at the same target as the first case.
  server.route("/twice", [](const ReceivedRequest&) { return HttpReply::redirect("relative", 307); });
  struct Case {
    std::string start;
    std::string final_target;
  };
  for (const Case& c : {Case{"/relative", "/final?via=relative"}, Case{"/absolute", "/final?via=absolute"},
                        Case{"/twice", "/final?via=relative"}}) {
    SCOPED_TRACE(c.start);
    const auto response = client.get(server.url(c.start));
    ASSERT_TRUE(response.has_value()) << response.error().message();
    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(response->body, "landed");
    EXPECT_EQ(response->final_url, server.url(c.final_target));
    EXPECT_EQ(response->header("Content-Type"), "text/plain");
    // Only the last answer's headers are kept.
    EXPECT_EQ(response->header("Location"), std::nullopt);
  }
}

TEST_F(HttpClientTest, FollowsTenRedirectsButNotEleven) {
  // /hop?n=K redirects to /hop?n=K-1; /hop?n=0 answers.
  server.route("/hop", [](const ReceivedRequest& request) {
    // A missing `n` counts as zero, so a bare `/hop` answers at once.
    const int n = std::stoi(request.query_param("n").value_or("0"));
    if (n == 0) return HttpReply::text(200, "end");
    return HttpReply::redirect("/hop?n=" + std::to_string(n - 1));
  });
  // Starting at 10 takes exactly ten redirects before the 200.
  const auto ten = client.get(server.url("/hop?n=10"));
  ASSERT_TRUE(ten.has_value()) << ten.error().message();
  EXPECT_EQ(ten->body, "end");

  // Starting at 11 needs an eleventh redirect, which the client refuses.
  const auto eleven = client.get(server.url("/hop?n=11"));
  ASSERT_FALSE(eleven.has_value());
  EXPECT_EQ(eleven.error().message(), "too many redirects (more than 10)");
}

TEST_F(HttpClientTest, WithoutFollowingTheRedirectAnswerComesBack) {
  server.route("/moved", [](const ReceivedRequest&) {
    HttpReply reply = HttpReply::redirect("/elsewhere?x=1");
    // Setting a body on the 302 shows the client returns it untouched when it is not following.
    reply.body = "see elsewhere";
    return reply;
  });
  ClientOptions options = options_with();
  // Only this copy of the options turns following off. The fixture's client still follows.
  options.follow_redirects = false;
  const auto response = Client(options).get(server.url("/moved"));
  ASSERT_TRUE(response.has_value()) << response.error().message();
  EXPECT_EQ(response->status, 302);
  EXPECT_EQ(response->header("Location"), "/elsewhere?x=1");
  EXPECT_EQ(response->body, "see elsewhere");
  EXPECT_EQ(response->final_url, server.url("/moved"));
  // The Location target was never requested.
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(HttpClientTest, RefusesUrlsThatAreNotHttpOrHttps) {
  const std::string port = std::to_string(server.port());
  struct Case {
    std::string url;
    std::string message;
  };
  // The ftp and gopher URLs point at the live server's port, so any attempt to use them would show
  // up in its request log. The upper-case FILE case shows the scheme check ignores case. URLs with
  // no scheme, or with an empty host, count as malformed rather than as a wrong scheme.
  const std::vector<Case> cases = {
      {"file:///etc/passwd", "refused a file URL: only http and https are allowed"},
      {"FILE:///etc/passwd", "refused a file URL: only http and https are allowed"},
      {"ftp://127.0.0.1:" + port + "/x", "refused a ftp URL: only http and https are allowed"},
      {"gopher://127.0.0.1:" + port + "/x", "refused a gopher URL: only http and https are allowed"},
      {"127.0.0.1:" + port + "/no-scheme", "malformed URL"},
      {"//127.0.0.1:" + port + "/protocol-relative", "malformed URL"},
      {"", "malformed URL"},
      {"http://", "malformed URL"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    const auto response = client.get(c.url);
    ASSERT_FALSE(response.has_value());
    EXPECT_EQ(response.error().message(), c.message);
    EXPECT_EQ(response.error().kind(), ErrorKind::InvalidData);
  }
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(HttpClientTest, RefusesRedirectsToOtherSchemes) {
  // The ftp redirect target also points at the server's own port, for the same reason as in the
  // previous test.
  const std::string ftp_target = "ftp://127.0.0.1:" + std::to_string(server.port()) + "/x";
  server.route("/to-file", [](const ReceivedRequest&) { return HttpReply::redirect("file:///etc/passwd"); });
  server.route("/to-ftp", [ftp_target](const ReceivedRequest&) { return HttpReply::redirect(ftp_target); });
  // The element type is a `std::string` copy built from each literal, which is cheap here.
  for (const std::string path : {"/to-file", "/to-ftp"}) {
    SCOPED_TRACE(path);
    const auto response = client.get(server.url(path));
    ASSERT_FALSE(response.has_value());
    EXPECT_EQ(response.error().message(), "refused a redirect to a URL that is not http or https");
  }
  // Nothing but the two redirecting requests reached the server (an ftp attempt would have connected).
  ASSERT_TRUE(server.wait_idle());
  EXPECT_EQ(server.requests().size(), 2u);
}

TEST_F(HttpClientTest, BodyOverTheCapIsAnErrorAndStopsTheTransfer) {
  // 64 KiB, which gives the 65536 in the expected message.
  constexpr std::size_t CAP = 64 * 1024;
  constexpr std::uint64_t HUGE = 64ull * 1024 * 1024;
  server.route("/huge", [](const ReceivedRequest& request) {
    HttpReply reply;
    reply.filler_bytes = HUGE;
    // The query switches whether the server declares the length. This covers both the early
    // refusal and the cut made mid-read.
    reply.send_content_length = request.query_param("length") == "yes";
    return reply;
  });
  ClientOptions options = options_with();
  options.max_body_bytes = CAP;
  const Client capped(options);
  // Declared length over the cap (refused before reading), and no declared length (cut while reading).
  for (const std::string query : {"?length=yes", "?length=no"}) {
    SCOPED_TRACE(query);
    const auto response = capped.get(server.url("/huge" + query));
    ASSERT_FALSE(response.has_value());
    EXPECT_EQ(response.error().message(), "response body from 127.0.0.1 is larger than the limit of 65536 bytes");
    EXPECT_EQ(response.error().kind(), ErrorKind::InvalidData);
    // The check waits until the server has finished writing, so the sent-byte count is final.
    ASSERT_TRUE(server.wait_idle());
    const ReceivedRequest received = server.requests().back();
    EXPECT_FALSE(received.response_complete);
    // Socket buffers hold a few megabytes at most; the rest was never sent.
    EXPECT_LT(received.body_bytes_sent, HUGE / 4);
  }
}

// The boundary case: a body of exactly the cap, 102400 bytes, must succeed whether or not its
// length is declared.
TEST_F(HttpClientTest, BodyExactlyAtTheCapIsAccepted) {
  constexpr std::size_t CAP = 100 * 1024;
  server.route("/exact", [](const ReceivedRequest& request) {
    HttpReply reply;
    reply.filler_bytes = CAP;
    reply.send_content_length = request.query_param("length") == "yes";
    return reply;
  });
  ClientOptions options = options_with();
  options.max_body_bytes = CAP;
  for (const std::string query : {"?length=yes", "?length=no"}) {
    SCOPED_TRACE(query);
    // A new client is built for each case from the same options.
    const auto response = Client(options).get(server.url("/exact" + query));
    ASSERT_TRUE(response.has_value()) << response.error().message();
    EXPECT_EQ(response->body, std::string(CAP, 'x'));
  }
}

TEST_F(HttpClientTest, ReaderModeReturnsTheFirstBytesMarkedAsCut) {
  // The server sends the fixed 10-byte prefix, then the number of filler bytes given in the query.
  // By default it also sends `Content-Length`.
  server.route("/stream", [](const ReceivedRequest& request) {
    HttpReply reply;
    reply.status = 206;
    reply.body = "0123456789";
    reply.filler_bytes = std::stoull(request.query_param("filler").value_or("0"));
    reply.send_content_length = request.query_param("length") != "no";
    return reply;
  });
  struct Case {
    std::string query;
    std::size_t stop_after;
    std::size_t cap;
    std::size_t body_size;
    bool cut;
  };
  // Each case lists the query, the reader-mode byte count, the body cap, the expected body size
  // and whether the body was cut. The filler size in the first three cases equals 64 MiB. With
  // filler 100 the whole body is 110 bytes, under 2048, so nothing is cut. With filler 2038 the
  // body is exactly 2048 bytes, which fills the limit without exceeding it, so `cut` stays false.
  // With filler 0 and a limit of 4, only "0123" of the 10 bytes is kept and the body is marked
  // cut.
  const std::vector<Case> cases = {
      {"?filler=67108864", 2048, DEFAULT_MAX_BODY_BYTES, 2048, true},
      {"?filler=67108864&length=no", 2048, DEFAULT_MAX_BODY_BYTES, 2048, true},
      // The declared length is over the cap, but only the first bytes are wanted.
      {"?filler=67108864", 2048, 4096, 2048, true},
      {"?filler=100", 2048, DEFAULT_MAX_BODY_BYTES, 110, false},
      {"?filler=2038", 2048, DEFAULT_MAX_BODY_BYTES, 2048, false},
      {"?filler=0", 4, DEFAULT_MAX_BODY_BYTES, 4, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query + " stop after " + std::to_string(c.stop_after));
    ClientOptions options = options_with();
    options.max_body_bytes = c.cap;
    const auto response = Client(options).get(server.url("/stream" + c.query), RequestOptions{{}, c.stop_after});
    ASSERT_TRUE(response.has_value()) << response.error().message();
    EXPECT_EQ(response->status, 206);
    ASSERT_EQ(response->body.size(), c.body_size);
    // Every case keeps at least the first four bytes of the fixed prefix.
    EXPECT_EQ(response->body.substr(0, 4), "0123");
    EXPECT_EQ(response->cut, c.cut);
  }
}

// The reader-mode limit of 2048 is above the cap of 1000, and no length is declared. The cap is
// reached first, so the request fails instead of returning a cut body.
TEST_F(HttpClientTest, ReaderModeStillHonoursASmallerCap) {
  server.route("/big", [](const ReceivedRequest&) {
    HttpReply reply;
    reply.filler_bytes = 1024 * 1024;
    reply.send_content_length = false;
    return reply;
  });
  ClientOptions options = options_with();
  options.max_body_bytes = 1000;
  const auto response = Client(options).get(server.url("/big"), RequestOptions{{}, 2048});
  ASSERT_FALSE(response.has_value());
  EXPECT_EQ(response.error().message(), "response body from 127.0.0.1 is larger than the limit of 1000 bytes");
}

TEST_F(HttpClientTest, SlowBodyWithinTheTimeOutArrivesWhole) {
  server.route("/slow", [](const ReceivedRequest&) {
    // Ten bytes in five 2-byte chunks with 20 ms pauses take roughly 100 ms in all, far inside the
    // 10 s time-out.
    HttpReply reply = HttpReply::text(200, "abcdefghij");
    reply.chunk_bytes = 2;
    reply.chunk_pause = 20ms;
    return reply;
  });
  const auto response = client.get(server.url("/slow"));
  ASSERT_TRUE(response.has_value()) << response.error().message();
  EXPECT_EQ(response->body, "abcdefghij");
}

TEST_F(HttpClientTest, StalledServersTimeOutWithinTheBound) {
  // This route waits 30 s before answering anything.
  server.route("/stall", [](const ReceivedRequest&) {
    HttpReply reply = HttpReply::text(200, "late");
    reply.delay = 30s;
    return reply;
  });
  server.route("/trickle", [](const ReceivedRequest&) {
    // One byte every 100 ms, so data keeps arriving, but the whole body would take about 10 s.
    // Only the overall limit can end it within 300 ms.
    HttpReply reply = HttpReply::text(200, std::string(100, 'a'));
    reply.chunk_bytes = 1;
    reply.chunk_pause = 100ms;
    return reply;
  });
  server.route("/unfinished", [](const ReceivedRequest&) {
    // This route sends part of its answer and never completes it.
    HttpReply reply = HttpReply::text(200, "partial");
    reply.never_finish = true;
    return reply;
  });
  const Client impatient(options_with("zuno-test/1", SHORT_TIMEOUT));
  for (const std::string path : {"/stall", "/trickle", "/unfinished"}) {
    SCOPED_TRACE(path);
    const auto started = std::chrono::steady_clock::now();
    const auto response = impatient.get(server.url(path));
    const auto elapsed = std::chrono::steady_clock::now() - started;
    ASSERT_FALSE(response.has_value());
    // All three stall patterns give the same message and error kind. `is_timeout` must recognise
    // each of them.
    EXPECT_EQ(response.error().message(), "timed out after 300 ms");
    EXPECT_EQ(response.error().kind(), ErrorKind::Io);
    EXPECT_TRUE(is_timeout(response.error()));
    // This checks that the failure came at the bound rather than early or much later.
    EXPECT_TRUE(testing::ended_at_time_out(elapsed, SHORT_TIMEOUT));
  }
}

TEST_F(HttpClientTest, AWorkerAskedToStopGivesUpItsRequest) {
  server.route("/stall", [](const ReceivedRequest&) {
    HttpReply reply = HttpReply::text(200, "late");
    reply.delay = 30s;
    return reply;
  });
  server.route("/unfinished", [](const ReceivedRequest&) {
    HttpReply reply = HttpReply::text(200, "partial");
    reply.never_finish = true;
    return reply;
  });
  for (const std::string path : {"/stall", "/unfinished"}) {
    SCOPED_TRACE(path);
    // The worker thread writes `answer`, and this thread reads it only after `stop_and_join` has
    // returned.
    std::optional<Result<Response>> answer;
    Result<WorkerThread> worker =
        WorkerThread::start("zuno-http-test", [&] { answer.emplace(client.get(server.url(path))); });
    ASSERT_TRUE(worker.has_value());
    // The request log is shared across iterations, so after the first path the expected count
    // grows from 1 to 2.
    const std::size_t expected = path == "/stall" ? 1u : 2u;
    const auto until = std::chrono::steady_clock::now() + 5s;
    // The loop polls for up to 5 s so the stop is sent only after the request is in flight.
    while (server.requests().size() < expected && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(5ms);
    }
    ASSERT_EQ(server.requests().size(), expected) << "the request reached the server";
    // Half the client's own time-out of 10 s, which is what would end a request that missed the stop.
    EXPECT_TRUE(worker->stop_and_join(5s)) << "the request went on after the stop";
    ASSERT_TRUE(answer.has_value());
    ASSERT_FALSE(answer->has_value());
    EXPECT_EQ(answer->error().message(), "the request was stopped: its worker is shutting down");
  }
  // Once stopped, a worker sends nothing more.
  std::optional<Result<Response>> answer;
  // This worker waits until it has been asked to stop, and only then calls `get`. The request must
  // then fail at once without a connection.
  Result<WorkerThread> worker = WorkerThread::start("zuno-http-test", [&] {
    while (!stop_requested()) std::this_thread::sleep_for(1ms);
    answer.emplace(client.get(server.url("/stall")));
  });
  ASSERT_TRUE(worker.has_value());
  EXPECT_TRUE(worker->stop_and_join(5s));
  ASSERT_TRUE(answer.has_value());
  ASSERT_FALSE(answer->has_value());
  EXPECT_EQ(answer->error().message(), "the request was stopped: its worker is shutting down");
  // The count is still 2 from the loop, so the request made after the stop never reached the
  // server.
  EXPECT_EQ(server.requests().size(), 2u);
}

TEST_F(HttpClientTest, TransportFailuresNameTheHostAndPort) {
  server.route("/hangup", [](const ReceivedRequest&) {
    HttpReply reply;
    reply.close_without_answer = true;
    return reply;
  });
  // This port is meant to have no listener, so connecting to it fails.
  const std::string closed_port = std::to_string(zuno::testing::unused_loopback_port());
  const std::string server_port = std::to_string(server.port());
  struct Case {
    std::string url;
    std::string message;
  };
  // Both URLs carry a path and a token. The messages contain only host and port, which shows the
  // rest of the URL is left out of errors.
  const std::vector<Case> cases = {
      {"http://127.0.0.1:" + closed_port + "/secret?token=abc", "could not connect to 127.0.0.1:" + closed_port},
      {server.url("/hangup?token=abc"), "127.0.0.1:" + server_port + " closed the connection without answering"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    const auto response = client.get(c.url);
    ASSERT_FALSE(response.has_value());
    EXPECT_EQ(response.error().message(), c.message);
    EXPECT_EQ(response.error().kind(), ErrorKind::Io);
    // These failures are I/O errors but not time-outs, unlike the stalled cases.
    EXPECT_FALSE(is_timeout(response.error()));
  }
}

TEST(HttpClientConnect, ConnectTimeOutNamesTheAddress) {
  // A listener that never accepts, with its queue filled: further connection attempts get no answer at all.
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  // Port zero lets the kernel pick a free port, and `getsockname` below reads back the one it
  // chose.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // A backlog of zero keeps the accept queue as short as the kernel allows.
  ASSERT_EQ(::listen(listener, 0), 0);
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  std::vector<int> fillers;
  // Non-blocking connects that are never accepted fill the queue without blocking the test.
  for (int i = 0; i < 4; ++i) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    fillers.push_back(fd);
  }
  const std::string port = std::to_string(ntohs(address.sin_port));

  ClientOptions options = options_with("zuno-test/1", 10s);
  // Only the connect limit is short. The 10 s overall limit shows the failure is the connect
  // time-out.
  options.connect_timeout = SHORT_TIMEOUT;
  const auto started = std::chrono::steady_clock::now();
  const auto response = Client(options).get("http://127.0.0.1:" + port + "/");
  const auto elapsed = std::chrono::steady_clock::now() - started;
  // The fillers and the listener are closed only after the time is measured, so cleanup does not
  // affect the elapsed time.
  for (int fd : fillers) ::close(fd);
  ::close(listener);
  ASSERT_FALSE(response.has_value());
  EXPECT_EQ(response.error().message(), "could not connect to 127.0.0.1:" + port + " within 300 ms");
  EXPECT_TRUE(is_timeout(response.error()));
  EXPECT_TRUE(testing::ended_at_time_out(elapsed, SHORT_TIMEOUT));
}

TEST_F(HttpClientTest, LoopbackIsReachedDirectlyWhileOtherHostsUseTheEnvironmentsProxy) {
  // The test server doubles as the proxy: a proxied request arrives with the absolute URL as its target.
  server.route("/direct", [](const ReceivedRequest&) { return HttpReply::text(200, "direct"); });
  // A proxied request carries the full URL as its target, so the route is registered under that
  // absolute form.
  server.route("http://zuno-proxy-check.invalid/via",
               [](const ReceivedRequest&) { return HttpReply::text(200, "proxied"); });
  // The variables are set for the rest of the test and restored when it ends.
  const ScopedEnv proxy("http_proxy", server.base_url().c_str());
  // Both spellings are cleared, so any loopback exemption must come from the client itself, not
  // from the environment.
  const ScopedEnv no_proxy("no_proxy", "");
  const ScopedEnv no_proxy_upper("NO_PROXY", "");

  const auto direct = client.get(server.url("/direct"));
  ASSERT_TRUE(direct.has_value()) << direct.error().message();
  EXPECT_EQ(direct->body, "direct");
  EXPECT_EQ(server.requests().back().target, "/direct");

  // A `.invalid` name cannot resolve, so success proves the request went through the proxy.
  const auto proxied = client.get("http://zuno-proxy-check.invalid/via");
  ASSERT_TRUE(proxied.has_value()) << proxied.error().message();
  EXPECT_EQ(proxied->body, "proxied");
  EXPECT_EQ(server.requests().back().target, "http://zuno-proxy-check.invalid/via");
}

TEST_F(HttpClientTest, ServesConcurrentRequestsFromFourThreads) {
  server.route("/echo", [](const ReceivedRequest& request) {
    HttpReply reply = HttpReply::text(200, request.query_param("id").value_or("?"));
    // The delay keeps requests from the four threads overlapping on the one shared client.
    reply.delay = 20ms;
    return reply;
  });
  constexpr int THREADS = 4;
  constexpr int PER_THREAD = 8;
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < THREADS; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < PER_THREAD; ++i) {
        // Each id is unique, so a response delivered to the wrong caller is counted as wrong.
        const std::string id = std::to_string(t) + "-" + std::to_string(i);
        const auto response = client.get(build_url(server.url("/echo"), {{"id", id}}));
        // The threads share an atomic counter instead of calling gtest assertions from their own
        // threads.
        if (!response.has_value() || response->status != 200 || response->body != id) ++wrong;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
  // 4 threads × 8 requests, so 32 entries with no retries or extra requests.
  EXPECT_EQ(server.requests().size(), static_cast<std::size_t>(THREADS * PER_THREAD));
}

}  // namespace
}  // namespace zuno::http
