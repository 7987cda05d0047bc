#include "lib/http/client.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <utility>

#include <fmt/format.h>

#include "lib/base/thread.h"

namespace zuno::http {

namespace {

constexpr std::size_t MAX_KEPT_HEADERS = 100;
// The openings of the time-out messages, which is_timeout recognises.
constexpr std::string_view TIMED_OUT_PREFIX = "timed out ";
constexpr std::string_view CONNECT_PREFIX = "could not connect to ";
// The error of a request given up because the worker thread that made it was asked to stop.
constexpr std::string_view STOPPED_TEXT = "the request was stopped: its worker is shutting down";

struct EasyDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct CurlStringDeleter {
  void operator()(char* text) const { curl_free(text); }
};

using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;
using HeaderList = std::unique_ptr<curl_slist, SlistDeleter>;
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;
using CurlString = std::unique_ptr<char, CurlStringDeleter>;

// curl_global_init is not thread-safe, and requests start on several threads (the fetch worker, the image
// loaders); the first request of the process initialises libcurl for all of them.
CURLcode global_init() {
  static std::once_flag once;
  static CURLcode code = CURLE_OK;
  std::call_once(once, [] { code = curl_global_init(CURL_GLOBAL_DEFAULT); });
  return code;
}

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
    text.remove_suffix(1);
  return text;
}

bool has_line_break_or_nul(std::string_view text) {
  return text.find_first_of(std::string_view("\r\n\0", 3)) != text.npos;
}

bool is_valid_header_name(std::string_view name) {
  if (name.empty()) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u > 0x20 && u < 0x7F && c != ':';
  });
}

// The parts of a URL that errors and the proxy rule need. Only the host and port ever reach a message.
struct UrlParts {
  std::string scheme;
  std::string host;
  std::string port;
};

std::optional<std::string> url_part(CURLU* url, CURLUPart part, unsigned int flags) {
  char* raw = nullptr;
  if (curl_url_get(url, part, &raw, flags) != CURLUE_OK || raw == nullptr) return std::nullopt;
  CurlString owned(raw);
  return std::string(owned.get());
}

std::optional<UrlParts> parse_url(const std::string& text) {
  UrlHandle url(curl_url());
  if (!url) return std::nullopt;
  // Any scheme parses here, so that a refused scheme is told apart from a malformed URL.
  if (curl_url_set(url.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) return std::nullopt;
  UrlParts parts;
  parts.scheme = url_part(url.get(), CURLUPART_SCHEME, 0).value_or("");
  std::transform(parts.scheme.begin(), parts.scheme.end(), parts.scheme.begin(), ascii_lower);
  parts.host = url_part(url.get(), CURLUPART_HOST, 0).value_or("");
  parts.port = url_part(url.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT).value_or("");
  return parts;
}

bool is_loopback_host(std::string_view host) {
  return equals_ignoring_ascii_case(host, "localhost") || host.starts_with("127.") || host == "[::1]";
}

std::string host_and_port(const UrlParts& parts) {
  if (parts.port.empty()) return parts.host;
  return parts.host + ":" + parts.port;
}

// What the callbacks collect during one transfer.
struct Transfer {
  std::size_t max_body_bytes = 0;
  std::optional<std::size_t> stop_after_bytes;
  std::string body;
  std::vector<Header> headers;
  bool cut = false;
  bool over_cap = false;
  bool out_of_memory = false;
};

// Returning less than the size handed in makes libcurl abort the transfer at once (CURLE_WRITE_ERROR); the
// flags tell afterwards whether that was the reader's stop, the cap, or a failure.
std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  const std::size_t held = transfer->body.size();
  const std::size_t room_before_stop = transfer->stop_after_bytes
                                           ? *transfer->stop_after_bytes - std::min(held, *transfer->stop_after_bytes)
                                           : std::numeric_limits<std::size_t>::max();
  const std::size_t room_before_cap = transfer->max_body_bytes - std::min(held, transfer->max_body_bytes);
  try {
    if (length <= room_before_stop && length <= room_before_cap) {
      transfer->body.append(data, length);
      return length;
    }
    if (room_before_stop <= room_before_cap) {
      transfer->body.append(data, room_before_stop);
      transfer->cut = true;
      return 0;
    }
  } catch (const std::bad_alloc&) {
    transfer->out_of_memory = true;
    return 0;
  }
  transfer->over_cap = true;
  return 0;
}

// libcurl calls this during the transfer, at least about once a second while nothing arrives; a worker
// asked to stop gives its transfer up there.
int on_progress(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t) { return stop_requested() ? 1 : 0; }

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  const std::string_view line(data, length);
  try {
    if (line.starts_with("HTTP/")) {
      // A new answer begins (after a redirect or an interim 1xx): only the last one's headers are kept.
      transfer->headers.clear();
    } else if (const auto colon = line.find(':'); colon != line.npos && transfer->headers.size() < MAX_KEPT_HEADERS) {
      transfer->headers.push_back(
          Header{std::string(trim(line.substr(0, colon))), std::string(trim(line.substr(colon + 1)))});
    }
  } catch (const std::bad_alloc&) {
    transfer->out_of_memory = true;
    return 0;
  }
  return length;
}

// Applies options in order and remembers the first failure. Any failure means this libcurl cannot give the
// guarantees of this layer (the protocol restriction above all), so the request must not go out.
class OptionSetter {
 public:
  explicit OptionSetter(CURL* handle) : m_handle(handle) {}

  template <typename Value>
  void operator()(CURLoption option, Value value) {
    if (m_failure == CURLE_OK) m_failure = curl_easy_setopt(m_handle, option, value);
  }
  CURLcode failure() const { return m_failure; }

 private:
  CURL* m_handle;
  CURLcode m_failure = CURLE_OK;
};

std::string timeout_message(CURL* handle, const ClientOptions& options, const UrlParts& where) {
  curl_off_t connect_time_us = 0;
  curl_easy_getinfo(handle, CURLINFO_CONNECT_TIME_T, &connect_time_us);
  const auto total_ms = options.timeout.count();
  const auto connect_ms = options.connect_timeout.count();
  const bool connect_bound_first = connect_ms > 0 && (total_ms <= 0 || connect_ms < total_ms);
  if (connect_time_us == 0 && connect_bound_first)
    return fmt::format("could not connect to {} within {} ms", host_and_port(where), connect_ms);
  if (total_ms > 0) return fmt::format("timed out after {} ms", total_ms);
  return fmt::format("timed out waiting for {}", host_and_port(where));
}

Error transfer_error(CURL* handle, CURLcode code, const Transfer& transfer, const ClientOptions& options,
                     const UrlParts& requested) {
  // Name the host that failed: after a redirect that is not the one first asked for.
  UrlParts where = requested;
  char* effective = nullptr;
  if (curl_easy_getinfo(handle, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective != nullptr) {
    if (auto parsed = parse_url(effective); parsed && !parsed->host.empty()) where = std::move(*parsed);
  }
  long redirects = 0;
  curl_easy_getinfo(handle, CURLINFO_REDIRECT_COUNT, &redirects);

  if (transfer.over_cap || code == CURLE_FILESIZE_EXCEEDED)
    return Error(
        fmt::format("response body from {} is larger than the limit of {} bytes", where.host, options.max_body_bytes),
        ErrorKind::InvalidData);
  if (transfer.out_of_memory) return Error("out of memory while reading the response", ErrorKind::Io);

  switch (code) {
    case CURLE_ABORTED_BY_CALLBACK: return Error(std::string(STOPPED_TEXT), ErrorKind::Io);
    case CURLE_UNSUPPORTED_PROTOCOL:
      if (redirects > 0 || where.host != requested.host || where.scheme != requested.scheme)
        return Error("refused a redirect to a URL that is not http or https", ErrorKind::InvalidData);
      return Error("refused a URL that is not http or https", ErrorKind::InvalidData);
    case CURLE_URL_MALFORMAT: return Error("malformed URL", ErrorKind::InvalidData);
    case CURLE_TOO_MANY_REDIRECTS:
      return Error(fmt::format("too many redirects (more than {})", MAX_REDIRECTS), ErrorKind::InvalidData);
    case CURLE_COULDNT_RESOLVE_HOST: return Error(fmt::format("could not resolve host {}", where.host), ErrorKind::Io);
    case CURLE_COULDNT_RESOLVE_PROXY: return Error("could not resolve the proxy host", ErrorKind::Io);
    case CURLE_COULDNT_CONNECT:
      return Error(fmt::format("could not connect to {}", host_and_port(where)), ErrorKind::Io);
    case CURLE_OPERATION_TIMEDOUT: return Error(timeout_message(handle, options, where), ErrorKind::Io);
    case CURLE_GOT_NOTHING:
      return Error(fmt::format("{} closed the connection without answering", host_and_port(where)), ErrorKind::Io);
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CLIENTCERT:
      return Error(fmt::format("TLS failure with {}: {}", where.host, curl_easy_strerror(code)), ErrorKind::Io);
    default:
      return Error(fmt::format("request to {} failed: {}", host_and_port(where), curl_easy_strerror(code)),
                   ErrorKind::Io);
  }
}

}  // namespace

std::optional<std::string> Response::header(std::string_view name) const {
  for (const Header& h : headers) {
    if (equals_ignoring_ascii_case(h.name, name)) return h.value;
  }
  return std::nullopt;
}

Client::Client(ClientOptions options) : m_options(std::move(options)) {}

Result<Response> Client::get(std::string_view url, const RequestOptions& request) const {
  return perform(url, nullptr, request);
}

Result<Response> Client::post(std::string_view url, std::string_view body, std::string_view content_type,
                              const RequestOptions& request) const {
  const Body post_body{body, content_type};
  return perform(url, &post_body, request);
}

Result<Response> Client::perform(std::string_view url_view, const Body* body, const RequestOptions& request) const {
  const std::string url(url_view);
  const std::optional<UrlParts> parts = parse_url(url);
  if (!parts) return fail("malformed URL", ErrorKind::InvalidData);
  if (parts->scheme != "http" && parts->scheme != "https")
    return fail(fmt::format("refused a {} URL: only http and https are allowed", parts->scheme),
                ErrorKind::InvalidData);
  if (parts->host.empty()) return fail("malformed URL", ErrorKind::InvalidData);

  if (has_line_break_or_nul(m_options.user_agent))
    return fail("refused a user agent with a line break", ErrorKind::InvalidData);
  for (const Header& header : request.headers) {
    if (!is_valid_header_name(header.name) || has_line_break_or_nul(header.value))
      return fail("refused a request header with an invalid name or a line break", ErrorKind::InvalidData);
    if (body != nullptr && equals_ignoring_ascii_case(header.name, "Content-Type"))
      return fail("refused a second Content-Type for a request body", ErrorKind::InvalidData);
  }
  if (body != nullptr && (body->content_type.empty() || has_line_break_or_nul(body->content_type)))
    return fail("refused an empty content type or one with a line break", ErrorKind::InvalidData);

  if (stop_requested()) return fail(std::string(STOPPED_TEXT), ErrorKind::Io);

  if (const CURLcode code = global_init(); code != CURLE_OK)
    return fail(fmt::format("could not initialise libcurl: {}", curl_easy_strerror(code)));
  EasyHandle easy(curl_easy_init());
  if (!easy) return fail("could not start an HTTP request");
  CURL* handle = easy.get();

  HeaderList header_list;
  const auto append_line = [&header_list](const std::string& line) {
    curl_slist* appended = curl_slist_append(header_list.get(), line.c_str());
    if (appended == nullptr) return false;
    // Appending keeps the head of a non-empty list; only the first append creates it.
    if (!header_list) header_list.reset(appended);
    return true;
  };
  for (const Header& header : request.headers) {
    // "Name;" is libcurl's way of sending a header with an empty value ("Name:" would remove it).
    const std::string line = header.value.empty() ? header.name + ";" : header.name + ": " + header.value;
    if (!append_line(line)) return fail("out of memory while preparing the request", ErrorKind::Io);
  }
  if (body != nullptr && !append_line("Content-Type: " + std::string(body->content_type)))
    return fail("out of memory while preparing the request", ErrorKind::Io);

  Transfer transfer;
  transfer.max_body_bytes = m_options.max_body_bytes;
  transfer.stop_after_bytes = request.stop_after_bytes;

  OptionSetter set(handle);
  set(CURLOPT_URL, url.c_str());
  if (body == nullptr) {
    set(CURLOPT_HTTPGET, 1L);
  } else {
    set(CURLOPT_POST, 1L);
    // The size first, so that bytes after a NUL are sent too; libcurl reads the bytes in place during the
    // transfer, and `body` outlives it. A null pointer would make libcurl read the body from standard input.
    set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->bytes.size()));
    set(CURLOPT_POSTFIELDS, body->bytes.empty() ? "" : body->bytes.data());
  }
  // Time-outs must not use signals: requests run on several threads at once.
  set(CURLOPT_NOSIGNAL, 1L);
  set(CURLOPT_PROTOCOLS_STR, "http,https");
  set(CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  set(CURLOPT_FOLLOWLOCATION, m_options.follow_redirects ? 1L : 0L);
  set(CURLOPT_MAXREDIRS, static_cast<long>(MAX_REDIRECTS));
  if (!m_options.user_agent.empty()) set(CURLOPT_USERAGENT, m_options.user_agent.c_str());
  if (m_options.timeout.count() > 0) set(CURLOPT_TIMEOUT_MS, static_cast<long>(m_options.timeout.count()));
  if (m_options.connect_timeout.count() > 0)
    set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(m_options.connect_timeout.count()));
  // A declared length over the cap ends the request before any body byte is read. Reader mode reads the start
  // of bodies of any length, so it leaves this to the body callback.
  if (!request.stop_after_bytes) {
    const auto cap = static_cast<curl_off_t>(
        std::min<std::uint64_t>(m_options.max_body_bytes, std::numeric_limits<curl_off_t>::max()));
    set(CURLOPT_MAXFILESIZE_LARGE, cap);
  }
  if (is_loopback_host(parts->host)) set(CURLOPT_NOPROXY, "*");
  set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  if (header_list) set(CURLOPT_HTTPHEADER, header_list.get());
  set(CURLOPT_WRITEFUNCTION, &on_body);
  set(CURLOPT_WRITEDATA, static_cast<void*>(&transfer));
  set(CURLOPT_HEADERFUNCTION, &on_header);
  set(CURLOPT_HEADERDATA, static_cast<void*>(&transfer));
  set(CURLOPT_XFERINFOFUNCTION, &on_progress);
  set(CURLOPT_NOPROGRESS, 0L);
  if (set.failure() != CURLE_OK)
    return fail(fmt::format("could not configure the HTTP request: {}", curl_easy_strerror(set.failure())));

  const CURLcode code = curl_easy_perform(handle);
  const bool stopped_by_reader = code == CURLE_WRITE_ERROR && transfer.cut;
  if (code != CURLE_OK && !stopped_by_reader) return fail(transfer_error(handle, code, transfer, m_options, *parts));

  Response response;
  long status = 0;
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
  response.status = static_cast<int>(status);
  char* effective = nullptr;
  if (curl_easy_getinfo(handle, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective != nullptr)
    response.final_url = effective;
  response.body = std::move(transfer.body);
  response.headers = std::move(transfer.headers);
  response.cut = transfer.cut;
  return response;
}

bool is_timeout(const Error& error) {
  const std::string& message = error.message();
  if (message.starts_with(TIMED_OUT_PREFIX)) return true;
  return message.starts_with(CONNECT_PREFIX) && message.ends_with(" ms");
}

Result<Response> error_for_status(Response response) {
  if (!response.is_error_status()) return response;
  const std::optional<UrlParts> parts = parse_url(response.final_url);
  return fail(fmt::format("HTTP status {} from {}", response.status, parts ? parts->host : std::string("server")));
}

}  // namespace zuno::http
