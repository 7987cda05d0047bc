#include "support/http_test_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace zuno::testing {

namespace {

// Every wait polls in steps of this length, so each loop sees m_stopping within about 20 ms.
constexpr auto POLL_STEP = std::chrono::milliseconds(20);
// If this many bytes arrive with no blank line ending the head, the connection is dropped with no
// answer.
constexpr std::size_t MAX_REQUEST_HEAD = 64 * 1024;
// A larger Content-Length is cut to this, so the server waits for at most 1 MiB of body.
constexpr std::size_t MAX_REQUEST_BODY = 1024 * 1024;
// The head and body must arrive within this time. If time runs out after the head, the request is
// still served, with whatever body has arrived.
constexpr auto REQUEST_READ_LIMIT = std::chrono::seconds(5);
// Filler is written in pieces of this size, so large filler counts never need one large buffer.
constexpr std::size_t FILLER_PIECE = 64 * 1024;

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Header names match without regard to case, so "content-length" finds "Content-Length".
bool same_name(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

// Spaces and tabs are stripped from both ends, and a trailing carriage return is also removed.
std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A '%' followed by two hex digits becomes one byte, and anything else is copied as it is. For
// example, "a%20b" becomes "a b", while "%4" and "%zz" stay unchanged; '+' is not turned into a
// space.
std::string percent_decode(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

// Statuses not listed get the phrase "Status", and the status line still carries the number.
const char* reason_phrase(int status) {
  switch (status) {
    case 200: return "OK";
    case 206: return "Partial Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
  }
}

// Parses the request line and headers; false when they are not HTTP.
bool parse_head(std::string_view head, ReceivedRequest& request) {
  const auto line_end = head.find("\r\n");
  const std::string_view request_line = head.substr(0, line_end);
  const auto first_space = request_line.find(' ');
  const auto second_space = request_line.find(' ', first_space == request_line.npos ? 0 : first_space + 1);
  if (first_space == request_line.npos || second_space == request_line.npos) return false;
  request.method = std::string(request_line.substr(0, first_space));
  // For "GET /a?x=1 HTTP/1.1", the method is "GET", the target "/a?x=1", the path "/a" and the
  // query "x=1".
  request.target = std::string(request_line.substr(first_space + 1, second_space - first_space - 1));
  const auto question = request.target.find('?');
  request.path = request.target.substr(0, question);
  request.query = question == std::string::npos ? std::string() : request.target.substr(question + 1);

  // Header lines start after the request line's CRLF. Lines with no colon are skipped, and a
  // missing final CRLF still ends the loop.
  std::size_t at = line_end == head.npos ? head.size() : line_end + 2;
  while (at < head.size()) {
    auto next = head.find("\r\n", at);
    if (next == head.npos) next = head.size();
    const std::string_view line = head.substr(at, next - at);
    if (const auto colon = line.find(':'); colon != line.npos)
      request.headers.push_back(
          HttpHeader{std::string(trim(line.substr(0, colon))), std::string(trim(line.substr(colon + 1)))});
    at = next + 2;
  }
  return true;
}

}  // namespace

// With repeated headers, the first one whose name matches wins.
std::optional<std::string> ReceivedRequest::header(std::string_view name) const {
  for (const HttpHeader& h : headers) {
    if (same_name(h.name, name)) return h.value;
  }
  return std::nullopt;
}

// This returns the first pair whose decoded name matches. A key with no '=' gives an empty string:
// with query "a=1&b", asking for "b" gives "". A name that is absent gives nullopt.
std::optional<std::string> ReceivedRequest::query_param(std::string_view name) const {
  std::string_view rest = query;
  while (!rest.empty()) {
    const auto amp = rest.find('&');
    const std::string_view pair = rest.substr(0, amp);
    rest = amp == rest.npos ? std::string_view() : rest.substr(amp + 1);
    const auto equals = pair.find('=');
    if (percent_decode(pair.substr(0, equals)) != name) continue;
    return equals == pair.npos ? std::string() : percent_decode(pair.substr(equals + 1));
  }
  return std::nullopt;
}

HttpReply HttpReply::text(int status, std::string body, std::string content_type) {
  HttpReply reply;
  reply.status = status;
  reply.headers.push_back({"Content-Type", std::move(content_type)});
  reply.body = std::move(body);
  return reply;
}

// The reply carries only a status and a Location header, with an empty body.
HttpReply HttpReply::redirect(std::string location, int status) {
  HttpReply reply;
  reply.status = status;
  reply.headers.push_back({"Location", std::move(location)});
  return reply;
}

// Binding port 0 lets the kernel pick a free port, and getsockname reads that port back. On
// failure the socket is closed and a runtime_error carries the errno text.
HttpTestServer::HttpTestServer() {
  m_listen_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (m_listen_fd < 0) throw std::runtime_error(std::string("test server socket: ") + std::strerror(errno));
  const int yes = 1;
  ::setsockopt(m_listen_fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  socklen_t length = sizeof address;
  if (::bind(m_listen_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(m_listen_fd, 64) != 0 ||
      ::getsockname(m_listen_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    const std::string reason = std::strerror(errno);
    ::close(m_listen_fd);
    throw std::runtime_error("test server listen: " + reason);
  }
  m_port = ntohs(address.sin_port);
  // The accept thread starts last, once the socket is listening and m_port is known.
  m_accept_thread = std::thread([this] { accept_loop(); });
}

// The accept thread is joined before the connection threads, because it is the only code that adds
// to m_connection_threads. Once it ends, that list no longer grows while it is being joined.
HttpTestServer::~HttpTestServer() {
  m_stopping = true;
  {
    // Unblocks connections stuck in a send to a client that stopped reading.
    std::lock_guard lock(m_mutex);
    for (int fd : m_open_fds) ::shutdown(fd, SHUT_RDWR);
  }
  if (m_accept_thread.joinable()) m_accept_thread.join();
  for (std::thread& thread : m_connection_threads) thread.join();
  ::close(m_listen_fd);
}

// Routes match the path without its query. A second route for the same path replaces the first.
void HttpTestServer::route(std::string path, HttpHandler handler) {
  std::lock_guard lock(m_mutex);
  m_routes[std::move(path)] = std::move(handler);
}

std::string HttpTestServer::base_url() const { return "http://127.0.0.1:" + std::to_string(m_port); }

std::string HttpTestServer::url(std::string_view target) const { return base_url() + std::string(target); }

// This returns a copy, so a caller can read it while connections keep adding requests.
std::vector<ReceivedRequest> HttpTestServer::requests() const {
  std::lock_guard lock(m_mutex);
  return m_requests;
}

// The result is true once no connection is being served, and false if the timeout passes first.
bool HttpTestServer::wait_idle(std::chrono::milliseconds timeout) const {
  std::unique_lock lock(m_mutex);
  return m_idle.wait_for(lock, timeout, [this] { return m_active == 0; });
}

void HttpTestServer::accept_loop() {
  while (!m_stopping) {
    pollfd waiting{m_listen_fd, POLLIN, 0};
    if (::poll(&waiting, 1, static_cast<int>(POLL_STEP.count())) <= 0) continue;
    const int fd = ::accept4(m_listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    {
      std::lock_guard lock(m_mutex);
      // The stop flag is checked again under the lock. A socket accepted after the destructor's
      // shutdown pass is closed here, not served unshut.
      if (m_stopping) {
        ::close(fd);
        break;
      }
      // The socket is registered and counted before its thread starts, so wait_idle cannot report
      // idle while it is pending.
      m_open_fds.insert(fd);
      ++m_active;
    }
    m_connection_threads.emplace_back([this, fd] { serve(fd); });
  }
}

// Sleeps up to `duration` in short steps; false as soon as the client has gone or the server is stopping.
bool HttpTestServer::wait_while_connected(int fd, std::chrono::milliseconds duration) const {
  const auto deadline = std::chrono::steady_clock::now() + duration;
  while (!m_stopping) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // Reaching here means the whole duration passed with the client still connected.
    if (left.count() <= 0) return true;
    // POLLRDHUP reports the peer closing its side, which a plain POLLIN wait would not show as a
    // hang-up.
    pollfd watched{fd, POLLRDHUP, 0};
    if (::poll(&watched, 1, static_cast<int>(std::min(left, POLL_STEP).count())) > 0 &&
        (watched.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0)
      return false;
  }
  return false;
}

// An index of -1 marks the reply head, whose bytes are not added to body_bytes_sent. MSG_NOSIGNAL
// turns a send to a closed peer into an error return rather than SIGPIPE, and EINTR is retried.
bool HttpTestServer::send_all(int fd, std::string_view data, std::size_t request_index) {
  while (!data.empty()) {
    const ssize_t sent = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (sent <= 0) {
      if (sent < 0 && errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(sent));
    if (request_index != static_cast<std::size_t>(-1)) {
      std::lock_guard lock(m_mutex);
      m_requests[request_index].body_bytes_sent += static_cast<std::uint64_t>(sent);
    }
    if (m_stopping) return false;
  }
  return true;
}

void HttpTestServer::serve(int fd) {
  // Read the head (and a declared body) within a bounded time.
  std::string received;
  std::size_t head_end = std::string::npos;
  std::size_t body_length = 0;
  const auto read_deadline = std::chrono::steady_clock::now() + REQUEST_READ_LIMIT;
  bool readable = true;
  while (!m_stopping && std::chrono::steady_clock::now() < read_deadline) {
    // Reading stops once the head, its four-byte blank line and the declared body length are all
    // in.
    if (head_end != std::string::npos && received.size() >= head_end + 4 + body_length) break;
    pollfd waiting{fd, POLLIN, 0};
    if (::poll(&waiting, 1, static_cast<int>(POLL_STEP.count())) <= 0) continue;
    char buffer[4096];
    const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
    // If the peer closes or an error occurs, the read ends unreadable, and no request is recorded.
    if (got <= 0) {
      readable = false;
      break;
    }
    received.append(buffer, static_cast<std::size_t>(got));
    if (head_end == std::string::npos) {
      head_end = received.find("\r\n\r\n");
      if (head_end == std::string::npos && received.size() > MAX_REQUEST_HEAD) {
        readable = false;
        break;
      }
      if (head_end != std::string::npos) {
        // The head is parsed here only to read Content-Length. A value that is not a number reads
        // as 0.
        ReceivedRequest probe;
        parse_head(std::string_view(received).substr(0, head_end), probe);
        if (auto length = probe.header("Content-Length")) {
          body_length = std::min<std::size_t>(std::strtoull(length->c_str(), nullptr, 10), MAX_REQUEST_BODY);
        }
      }
    }
  }

  ReceivedRequest request;
  std::size_t index = static_cast<std::size_t>(-1);
  HttpHandler handler;
  // A request is recorded only when its head is complete and parses. Otherwise the socket is just
  // closed.
  if (readable && head_end != std::string::npos &&
      parse_head(std::string_view(received).substr(0, head_end), request)) {
    // The body may be shorter than body_length if the read deadline cut it off.
    request.body = received.substr(head_end + 4, body_length);
    std::lock_guard lock(m_mutex);
    m_requests.push_back(request);
    index = m_requests.size() - 1;
    // The handler is copied under the lock and called after the lock is released, so a handler may
    // call route or requests without blocking on m_mutex.
    if (auto found = m_routes.find(request.path); found != m_routes.end()) handler = found->second;
  }

  if (index != static_cast<std::size_t>(-1)) {
    HttpReply reply;
    try {
      // A missing route answers 404 "no route", and a handler that throws answers 500.
      reply = handler ? handler(request) : HttpReply::text(404, "no route");
    } catch (...) {
      reply = HttpReply::text(500, "handler threw");
    }

    bool finished = false;
    // A close_without_answer reply sends nothing. A client that leaves during the delay also gets
    // nothing, and in both cases the response is marked incomplete.
    if (!reply.close_without_answer && wait_while_connected(fd, reply.delay)) {
      std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " " + reason_phrase(reply.status) + "\r\n";
      for (const HttpHeader& header : reply.headers) head += header.name + ": " + header.value + "\r\n";
      if (reply.send_content_length) {
        // never_finish declares one byte more than is ever sent, so the client keeps waiting. For
        // example, a 10-byte body with no filler declares 11.
        const std::uint64_t declared = reply.body.size() + reply.filler_bytes + (reply.never_finish ? 1 : 0);
        head += "Content-Length: " + std::to_string(declared) + "\r\n";
      }
      head += "Connection: close\r\n\r\n";

      bool ok = send_all(fd, head, static_cast<std::size_t>(-1));
      std::string_view body = reply.body;
      // A chunk size of 0 sends the whole body in one piece. A 10-byte body with 4-byte chunks
      // goes out as 4, 4 and 2, pausing between pieces but not after the last.
      const std::size_t piece = reply.chunk_bytes == 0 ? std::max<std::size_t>(body.size(), 1) : reply.chunk_bytes;
      while (ok && !body.empty()) {
        const std::string_view part = body.substr(0, piece);
        body.remove_prefix(part.size());
        ok = send_all(fd, part, index);
        if (ok && !body.empty() && reply.chunk_pause.count() > 0) ok = wait_while_connected(fd, reply.chunk_pause);
      }
      const std::string filler(FILLER_PIECE, 'x');
      std::uint64_t filler_left = reply.filler_bytes;
      while (ok && filler_left > 0) {
        const auto part = static_cast<std::size_t>(std::min<std::uint64_t>(filler_left, FILLER_PIECE));
        ok = send_all(fd, std::string_view(filler).substr(0, part), index);
        filler_left -= part;
      }
      if (ok && reply.never_finish) {
        // Hold the connection until the client gives up or the server stops.
        while (wait_while_connected(fd, std::chrono::seconds(1))) {
        }
        ok = false;
      }
      // The response counts as finished only when every byte was sent and never_finish was off.
      finished = ok;
    }

    if (finished) {
      // Half-close and let the client read to the end before the socket goes: closing with unread input
      // would reset the connection and could cost the client the tail of the answer.
      ::shutdown(fd, SHUT_WR);
      const auto drain_deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
      while (!m_stopping && std::chrono::steady_clock::now() < drain_deadline) {
        pollfd waiting{fd, POLLIN, 0};
        if (::poll(&waiting, 1, static_cast<int>(POLL_STEP.count())) <= 0) continue;
        char sink[4096];
        if (::recv(fd, sink, sizeof sink, 0) <= 0) break;
      }
    }
    std::lock_guard lock(m_mutex);
    // This records whether the client received the whole response.
    m_requests[index].response_complete = finished;
  }

  std::lock_guard lock(m_mutex);
  // The descriptor leaves the open set under the lock before it is closed, so the destructor's
  // shutdown pass only touches sockets still open. The count drop and notify then let wait_idle
  // return.
  m_open_fds.erase(fd);
  ::close(fd);
  --m_active;
  m_idle.notify_all();
}

}  // namespace zuno::testing
