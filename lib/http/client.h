#pragma once
// The one HTTP layer of the program: every network caller (the community-service clients, the Invidious
// probe, the image fetch function) sends its requests through `Client`, which is built on libcurl.
//
// What every request gets, whoever the caller is:
// - http and https only, on the first URL and on every redirect; any other scheme (file, ftp, ...) coming from
//   outside data is refused with a sentence before anything is sent;
// - at most 10 redirects followed (or none, when the caller wants to see the 3xx answer itself);
// - the caller's user agent, total time-out and connect time-out;
// - a cap on the response body: a body over the cap is an error, and the transfer is aborted as soon as the
//   cap is passed, so a hostile server cannot make the program buffer more than the cap;
// - the proxies of the environment exactly as libcurl honours them, except that loopback hosts (127.0.0.0/8,
//   localhost, ::1) are always reached directly, since a proxy cannot reach this machine's loopback;
// - on a worker thread whose owner asked it to stop (zuno::stop_requested), no request starts and a request
//   under way is given up within about a second, with the error "the request was stopped: its worker is
//   shutting down", so that the owner can join the worker at shutdown.
//
// Statuses are answers, not errors: a 404 or 500 comes back as a `Response` with its body. Failures of the
// transport come back as errors whose message is a short sentence fit for a note ("timed out after 8000 ms",
// "could not connect to 127.0.0.1:1234"); it names the host and port at most, never the path or the query.
//
// Requests are GET, or POST with a body the caller built (the video service's JSON API). A POST answered by a
// 301, 302 or 303 redirect is followed with a GET, as browsers do; 307 and 308 repeat the POST.
//
// Threads: a `Client` is an immutable set of options. `get` and `post` may be called from any number of
// threads at once on the same client; each call blocks its thread and uses a libcurl handle of its own.

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/base/result.h"

namespace zuno::http {

inline constexpr int MAX_REDIRECTS = 10;
// The body cap of a client whose caller does not choose one.
inline constexpr std::size_t DEFAULT_MAX_BODY_BYTES = 16 * 1024 * 1024;

struct Header {
  std::string name;
  std::string value;
};

struct ClientOptions {
  // Sent as User-Agent; empty: no User-Agent header at all.
  std::string user_agent;
  // Bound on the whole request, redirects included; zero: no bound.
  std::chrono::milliseconds timeout{0};
  // Bound on establishing each connection; zero: libcurl's default. The total time-out still applies.
  std::chrono::milliseconds connect_timeout{0};
  // Largest response body accepted, in bytes.
  std::size_t max_body_bytes = DEFAULT_MAX_BODY_BYTES;
  // false: a 3xx answer comes back as the response, with its Location header.
  bool follow_redirects = true;
};

struct RequestOptions {
  // Extra request headers, e.g. {"Range", "bytes=0-2047"}. Names and values must not hold line breaks.
  std::vector<Header> headers;
  // Reader mode: stop reading once this many body bytes have arrived and return them as a success, with
  // `Response::cut` set when the server had more to send. The body cap still applies when it is smaller.
  std::optional<std::size_t> stop_after_bytes;
};

struct Response {
  // HTTP status of the last answer (after redirects).
  int status = 0;
  // The body bytes (not necessarily text).
  std::string body;
  // The URL that answered, after redirects.
  std::string final_url;
  // Headers of the last answer, in arrival order (at most 100 are kept).
  std::vector<Header> headers;
  // True when reader mode stopped before the end of the body.
  bool cut = false;

  // First header of that name, compared without regard to ASCII case.
  std::optional<std::string> header(std::string_view name) const;
  // Status 400 to 599.
  bool is_error_status() const { return status >= 400 && status <= 599; }
};

class Client {
 public:
  explicit Client(ClientOptions options = {});

  const ClientOptions& options() const { return m_options; }

  // A blocking GET of `url` (build it with build_url from lib/http/url.h).
  Result<Response> get(std::string_view url, const RequestOptions& request = {}) const;
  // A blocking POST of `body` (sent as it stands, any bytes) with the given Content-Type, which must not hold
  // a line break. The request headers may not carry a Content-Type of their own.
  Result<Response> post(std::string_view url, std::string_view body, std::string_view content_type,
                        const RequestOptions& request = {}) const;

 private:
  struct Body {
    std::string_view bytes;
    std::string_view content_type;
  };
  Result<Response> perform(std::string_view url, const Body* body, const RequestOptions& request) const;

  ClientOptions m_options;
};

// True for the errors of a request that ran out of time: the total time-out, or the connect time-out.
bool is_timeout(const Error& error);

// Passes a response with a status below 400 or above 599 through; an error status becomes the error
// "HTTP status 404 from example.org" (the host of the final URL).
Result<Response> error_for_status(Response response);

}  // namespace zuno::http
