/*
 * Turns the raw text of a failure into the short sentence a screen shows. A connection marker
 * anywhere in the text, in any case, wins outright. Otherwise only the first line is kept, and its
 * leading prefixes are peeled off one at a time. Control characters then become spaces, and the
 * result is trimmed, cut to length and capitalised. Each peeling pass tries a fixed prefix first,
 * then an extractor tag, then an operation name.
 */
#include "src/api/failure_reason.h"

#include <array>

#include "lib/base/unicode.h"

namespace zuno::api {

namespace {

// How the HTTP client, the C library and yt-dlp say that a host could not be resolved or reached.
constexpr std::array<std::string_view, 12> CONNECTION_MARKERS = {
    "could not resolve host",
    "could not resolve the proxy",
    "could not connect to",
    "failed to resolve",
    "temporary failure in name resolution",
    "name or service not known",
    "no address associated",
    "network is unreachable",
    "no route to host",
    "connection refused",
    "connection timed out",
    "getaddrinfo failed",
};

// Prefixes the program and yt-dlp put before the cause.
constexpr std::array<std::string_view, 4> FIXED_PREFIXES = {
    "yt-dlp failed safely: ", "yt-dlp failed: ", "ERROR: ", "WARNING: "};

bool is_lower_word_char(char c) { return (c >= 'a' && c <= 'z') || c == '_'; }

// "[extractor] " or "[extractor] video-id: " at the front.
std::size_t extractor_tag_length(std::string_view line) {
  if (!line.starts_with('[')) return 0;
  const std::size_t close = line.find("] ");
  if (close == std::string_view::npos) return 0;
  std::size_t length = close + 2;
  const std::string_view rest = line.substr(length);
  const std::size_t colon = rest.find(": ");
  // The id part counts only when the text before ": " is non-empty and has no space, so "[youtube]
  // Video unavailable: gone" keeps its message. For example, "[youtube] abc123: Video unavailable"
  // gives 10 + 8 = 18.
  if (colon != std::string_view::npos && colon > 0 && rest.substr(0, colon).find(' ') == std::string_view::npos) {
    length += colon + 2;
  }
  return length;
}

// An operation name of at most three lower-case words, optionally followed by a quoted argument, then ": ":
// "search: ", "video details: ", "popular_search \"news\": ".
std::size_t operation_prefix_length(std::string_view line) {
  std::size_t i = 0;
  int words = 0;
  while (words < 3) {
    const std::size_t start = i;
    while (i < line.size() && is_lower_word_char(line[i])) ++i;
    if (i == start) return 0;
    ++words;
    // A space continues the name only when a lower-case word character follows it. "video details:
    // " is two words, and the loop stops after three.
    if (i < line.size() && line[i] == ' ' && i + 1 < line.size() && is_lower_word_char(line[i + 1])) {
      ++i;
      continue;
    }
    break;
  }
  // A quoted argument needs its closing quote, or the whole line counts as having no operation
  // prefix.
  if (i + 1 < line.size() && line[i] == ' ' && line[i + 1] == '"') {
    const std::size_t close = line.find('"', i + 2);
    if (close == std::string_view::npos) return 0;
    i = close + 1;
  }
  // "search: x" stops at i = 6, so 8 characters are cut.
  if (line.substr(i).starts_with(": ")) return i + 2;
  return 0;
}

std::string_view strip_prefixes(std::string_view line) {
  // Prefixes are peeled repeatedly. "yt-dlp failed: ERROR: [youtube] abc: Video unavailable" loses
  // three of them and becomes "Video unavailable".
  while (true) {
    line = trim(line);
    std::size_t cut = 0;
    for (std::string_view prefix : FIXED_PREFIXES) {
      if (line.starts_with(prefix)) cut = prefix.size();
    }
    if (cut == 0) cut = extractor_tag_length(line);
    if (cut == 0) cut = operation_prefix_length(line);
    // A prefix is only dropped when something follows it.
    if (cut == 0 || trim(line.substr(cut)).empty()) return line;
    line.remove_prefix(cut);
  }
}

std::string without_controls(std::string_view text) {
  // The text is worked on as code points, so each control character, multi-byte ones included,
  // becomes a single space.
  std::u32string chars = to_u32(text);
  for (char32_t& c : chars) {
    if (is_control(c)) c = U' ';
  }
  return to_utf8(chars);
}

}  // namespace

bool is_connection_failure(std::string_view raw) {
  // The text is lower-cased once, so the lower-case markers match whatever case the source used.
  const std::string lower = to_lower(raw);
  for (std::string_view marker : CONNECTION_MARKERS) {
    if (lower.find(marker) != std::string::npos) return true;
  }
  return false;
}

std::string failure_reason(std::string_view raw) {
  if (is_connection_failure(raw)) return std::string(NO_CONNECTION);
  // With no line break, npos keeps the whole text.
  std::string_view line = raw.substr(0, raw.find_first_of("\r\n"));
  std::string cleaned = without_controls(strip_prefixes(line));
  std::string_view kept = trim(cleaned);
  if (kept.empty()) return std::string(UNKNOWN_FAILURE);
  std::string reason;
  // The length is counted in characters, not bytes. A longer line keeps 160 characters, minus any
  // trailing spaces, and then gets the ellipsis.
  if (char_count(kept) > MAX_REASON_CHARS) {
    reason = std::string(trim_end(take_chars(kept, MAX_REASON_CHARS))) + "\u2026";
  } else {
    reason = std::string(kept);
  }
  // Only an ASCII a–z first letter is changed. The reason is never empty here, because an empty
  // kept text already returned.
  if (reason.front() >= 'a' && reason.front() <= 'z') reason.front() = static_cast<char>(reason.front() - 'a' + 'A');
  return reason;
}

}  // namespace zuno::api
