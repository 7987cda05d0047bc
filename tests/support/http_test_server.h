#pragma once
// A small HTTP/1.1 server on 127.0.0.1 for tests of code that talks HTTP (the HTTP client, the community
// services, the Invidious probe, the image fetch function). Nothing here reaches beyond the loopback address.
//
//   zuno::testing::HttpTestServer server;  // listening on an ephemeral port once constructed
//   server.route("/votes", [](const ReceivedRequest& request) {
//     return HttpReply::text(200, R"({"dislikes": 5})", "application/json");
//   });
//   auto response = client.get(server.url("/votes?videoId=abc"));
//   EXPECT_EQ(server.requests().at(0).query_param("videoId"), "abc");
//
// Routing is by exact path (the target up to "?"); the handler sees the whole request, query included, and
// returns the reply to send. A path without a route is answered 404 with the body "no route". Every answer
// carries "Connection: close": one request per connection. Each connection is served on a thread of its own,
// so concurrent clients, stalled answers and slow bodies do not hold each other up.
//
// Behaviours an `HttpReply` can ask for (combine freely):
//   delay                    wait before sending anything: a stalled server
//   chunk_bytes/chunk_pause  send the body in pieces with pauses between them: a slow server
//   never_finish             declare one byte more than is sent and keep the connection open
//   filler_bytes             stream that many more bytes after `body`: a huge body that is never built in memory
//   send_content_length      false: no Content-Length, the body ends when the connection closes
//   close_without_answer     read the request and close the connection without a byte of answer
// Every wait ends early when the client goes away or the server is destroyed.
//
// Threads: route() may be called at any time; handlers run on the connection threads (one per request, so a
// handler that shares state with the test must lock it). The destructor stops accepting, cuts every waiting
// or sending connection short and joins all threads.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace zuno::testing {

struct HttpHeader {
  std::string name;
  std::string value;
};

// One request as the server received it, and how its answer went.
struct ReceivedRequest {
  std::string method;               // "GET"
  std::string target;               // the path with the query, as sent: "/api/branding?videoID=a%20b"
  std::string path;                 // the target up to "?": "/api/branding"
  std::string query;                // the target after "?", still percent-encoded: "videoID=a%20b"; empty without one
  std::vector<HttpHeader> headers;  // in arrival order
  std::string body;                 // read when the request declares a Content-Length (at most 1 MiB)

  // Filled in while the server answers; read them after wait_idle().
  std::uint64_t body_bytes_sent = 0;  // body bytes written to the socket (filler included)
  bool response_complete = false;     // the whole answer went out (never true with never_finish)

  // First header of that name, compared without regard to ASCII case.
  std::optional<std::string> header(std::string_view name) const;
  // First query parameter of that name, percent-decoded ("+" stays "+").
  std::optional<std::string> query_param(std::string_view name) const;
};

struct HttpReply {
  int status = 200;
  // Sent as given, after the status line. Content-Length (unless send_content_length is false) and
  // "Connection: close" are added by the server.
  std::vector<HttpHeader> headers;
  std::string body;

  std::chrono::milliseconds delay{0};
  std::size_t chunk_bytes = 0;  // 0: the body goes out at once
  std::chrono::milliseconds chunk_pause{0};
  bool never_finish = false;
  std::uint64_t filler_bytes = 0;  // 'x' bytes after `body`, counted in Content-Length
  bool send_content_length = true;
  bool close_without_answer = false;

  // A complete answer with a Content-Type.
  static HttpReply text(int status, std::string body, std::string content_type = "text/plain");
  // A redirect to `location`, relative ("/next") or absolute ("http://127.0.0.1:PORT/next", "file:///etc/passwd").
  static HttpReply redirect(std::string location, int status = 302);
};

using HttpHandler = std::function<HttpReply(const ReceivedRequest&)>;

class HttpTestServer {
 public:
  // Listens on 127.0.0.1 with a port the system chooses; throws std::runtime_error when it cannot.
  HttpTestServer();
  ~HttpTestServer();
  HttpTestServer(const HttpTestServer&) = delete;
  HttpTestServer& operator=(const HttpTestServer&) = delete;

  // Answers requests for exactly `path` with `handler` (replacing an earlier route of that path).
  void route(std::string path, HttpHandler handler);

  std::uint16_t port() const { return m_port; }
  // "http://127.0.0.1:PORT"
  std::string base_url() const;
  // base_url() followed by the target: url("/a?b=c") == "http://127.0.0.1:PORT/a?b=c"
  std::string url(std::string_view target) const;

  // Every request received so far, in order of arrival.
  std::vector<ReceivedRequest> requests() const;
  // Waits until no connection is being served (accepted connections all answered and closed); false on
  // time-out. Call it after the client returned and before reading body_bytes_sent or response_complete.
  bool wait_idle(std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;

 private:
  void accept_loop();
  void serve(int fd);
  bool wait_while_connected(int fd, std::chrono::milliseconds duration) const;
  bool send_all(int fd, std::string_view data, std::size_t request_index);

  int m_listen_fd = -1;
  std::uint16_t m_port = 0;
  std::atomic<bool> m_stopping{false};
  std::thread m_accept_thread;
  std::vector<std::thread> m_connection_threads;  // touched by the accept thread, then by the destructor

  mutable std::mutex m_mutex;
  mutable std::condition_variable m_idle;
  std::map<std::string, HttpHandler> m_routes;
  std::vector<ReceivedRequest> m_requests;
  std::set<int> m_open_fds;
  int m_active = 0;
};

}  // namespace zuno::testing
