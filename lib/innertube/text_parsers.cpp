/*
 * Turns the service's English number texts into values: parse_count, parse_duration and
 * parse_relative_time each walk a string_view left to right, narrowing it as they consume pieces.
 * They share small ASCII helpers: skip_spaces drops white space and no-break spaces,
 * starts_with_word matches a lowercase word without regard to case, and magnitude reads a unit
 * suffix. Arithmetic on unbounded digit runs goes through saturating_add and saturating_mul, so
 * long inputs cap rather than wrap. A text that does not fit gives nullopt.
 */
#include "lib/innertube/text_parsers.h"

#include <array>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "lib/base/numeric.h"

namespace zuno::innertube {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// `word` must be lowercase, since only the text is lowered. The match must end at a non-letter, so
// "K views" matches "k" but "kilo" does not.
bool starts_with_word(std::string_view text, std::string_view word) {
  if (text.size() < word.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    if (ascii_lower(text[i]) != word[i]) return false;
  }
  return text.size() == word.size() || !is_ascii_letter(text[word.size()]);
}

// Skips ASCII white space and the no-break spaces (U+00A0, U+202F) the service puts between a number and
// its unit.
std::string_view skip_spaces(std::string_view text) {
  while (!text.empty()) {
    if (text.front() == ' ' || text.front() == '\t' || text.front() == '\n' || text.front() == '\r') {
      text.remove_prefix(1);
    } else if (text.starts_with("\xC2\xA0")) {
      text.remove_prefix(2);
    } else if (text.starts_with("\xE2\x80\xAF")) {
      text.remove_prefix(3);
    } else {
      break;
    }
  }
  return text;
}

// The magnitude named at the start of the text (a letter suffix or a word), 1 when none.
std::pair<std::uint64_t, std::size_t> magnitude(std::string_view text) {
  struct Word {
    std::string_view word;
    std::uint64_t factor;
  };
  // The second member of the returned pair is the matched length. The count reader discards it.
  static constexpr std::array<Word, 6> WORDS = {{
      {"thousand", 1'000},
      {"million", 1'000'000},
      {"billion", 1'000'000'000},
      {"k", 1'000},
      {"m", 1'000'000},
      {"b", 1'000'000'000},
  }};
  for (const Word& w : WORDS) {
    if (starts_with_word(text, w.word)) return {w.factor, w.word.size()};
  }
  return {1, 0};
}

}  // namespace

std::optional<std::uint64_t> parse_count(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size() && !is_digit(text[start])) ++start;
  if (start == text.size()) {
    // Only a text without any digit can be the "No views" case, which gives 0.
    if (starts_with_word(skip_spaces(text), "no")) return 0;
    return std::nullopt;
  }

  std::uint64_t whole = 0;
  std::size_t i = start;
  while (i < text.size()) {
    if (is_digit(text[i])) {
      whole = saturating_add(saturating_mul(whole, 10), static_cast<std::uint64_t>(text[i] - '0'));
      ++i;
    } else if (text[i] == ',' && i + 1 < text.size() && is_digit(text[i + 1])) {
      ++i;  // a group separator
    } else {
      break;
    }
  }
  std::string_view fraction;
  if (i + 1 < text.size() && text[i] == '.' && is_digit(text[i + 1])) {
    const std::size_t fraction_start = ++i;
    while (i < text.size() && is_digit(text[i])) ++i;
    fraction = text.substr(fraction_start, i - fraction_start);
  }

  // The magnitude must come right after the number, allowing spaces: "2.7 m" and "2.7m" both give
  // a factor of 1000000.
  const auto [factor, _] = magnitude(skip_spaces(text.substr(i)));
  std::uint64_t value = saturating_mul(whole, factor);
  // The fraction's digits, each worth a tenth of the one before, as far as the factor reaches.
  std::uint64_t place = factor;
  // "1.25K" traces as 1000 + 2*100 + 5*10 = 1250. With no magnitude, `place` is 0 at the first
  // digit, so "1.9" reads 1.
  for (char digit : fraction) {
    place /= 10;
    if (place == 0) break;
    value = saturating_add(value, static_cast<std::uint64_t>(digit - '0') * place);
  }
  return value;
}

std::optional<std::uint32_t> parse_duration(std::string_view text) {
  text = skip_spaces(text);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\n')) text.remove_suffix(1);
  std::vector<std::string_view> fields;
  std::size_t begin = 0;
  // Empty fields between colons are kept, so "1::2" is rejected at the size check below.
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == ':') {
      fields.push_back(text.substr(begin, i - begin));
      begin = i + 1;
    }
  }
  if (fields.size() < 2 || fields.size() > 3) return std::nullopt;

  std::uint64_t total = 0;
  for (std::size_t f = 0; f < fields.size(); ++f) {
    const std::string_view field = fields[f];
    // Twelve digits keep `value * 10` far below the 64-bit limit.
    if (field.empty() || field.size() > 12) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : field) {
      if (!is_digit(c)) return std::nullopt;
      value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    // Only the leading field may reach 60 or more, so "75:00" reads 4500. "1:02:03" folds as 1,
    // then 1*60+2=62, then 62*60+3=3723.
    if (f > 0 && value >= 60) return std::nullopt;
    total = saturating_add(saturating_mul(total, 60), value);
  }
  if (total > std::numeric_limits<std::uint32_t>::max()) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(total);
}

std::optional<RelativeTime> parse_relative_time(std::string_view text) {
  text = skip_spaces(text);
  // At most one prefix is dropped. The word-boundary rule stops "streamedx" from matching.
  for (std::string_view prefix : {"streamed", "premiered"}) {
    if (starts_with_word(text, prefix)) {
      text = skip_spaces(text.substr(prefix.size()));
      break;
    }
  }

  RelativeTime time;
  if (!text.empty() && is_digit(text.front())) {
    std::size_t i = 0;
    while (i < text.size() && is_digit(text[i])) {
      time.amount = saturating_add(saturating_mul(time.amount, 10), static_cast<std::uint64_t>(text[i] - '0'));
      ++i;
    }
    text = text.substr(i);
  } else if (starts_with_word(text, "an")) {
    time.amount = 1;
    text = text.substr(2);
  } else if (starts_with_word(text, "a")) {
    time.amount = 1;
    text = text.substr(1);
  } else {
    return std::nullopt;
  }
  text = skip_spaces(text);

  struct Unit {
    std::string_view word;
    TimeUnit unit;
  };
  static constexpr std::array<Unit, 7> UNITS = {{
      {"second", TimeUnit::Second},
      {"minute", TimeUnit::Minute},
      {"hour", TimeUnit::Hour},
      {"day", TimeUnit::Day},
      {"week", TimeUnit::Week},
      {"month", TimeUnit::Month},
      {"year", TimeUnit::Year},
  }};
  bool found = false;
  for (const Unit& u : UNITS) {
    if (text.size() < u.word.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < u.word.size() && same; ++i) same = ascii_lower(text[i]) == u.word[i];
    if (!same) continue;
    text.remove_prefix(u.word.size());
    // A single trailing 's' allows plurals. Any further letter rejects the text, so "hourly ago"
    // gives nothing.
    if (!text.empty() && ascii_lower(text.front()) == 's') text.remove_prefix(1);
    if (!text.empty() && is_ascii_letter(text.front())) return std::nullopt;
    time.unit = u.unit;
    found = true;
    break;
  }
  if (!found) return std::nullopt;
  text = skip_spaces(text);
  if (!starts_with_word(text, "ago")) return std::nullopt;
  text = skip_spaces(text.substr(3));
  // Nothing may follow "ago" except spaces, so "3 days ago!" gives nothing.
  if (!text.empty()) return std::nullopt;
  return time;
}

}  // namespace zuno::innertube
