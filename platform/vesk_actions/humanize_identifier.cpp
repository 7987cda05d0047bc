/*
 * Turns a program identifier into a display title: split_words() cuts it into word views,
 * is_acronym() picks the words that keep their capitals, and humanize_identifier() joins the words
 * with single spaces, capitalising only the first. action_title() feeds it the variant name taken
 * from an action's JSON form.
 */
#include "platform/vesk_actions/humanize_identifier.h"

#include <vector>

#include <nlohmann/json.hpp>

namespace vesk_actions {

namespace {

bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }
bool is_lower(char c) { return c >= 'a' && c <= 'z'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_separator(char c) { return c == '_' || c == '-' || c == ' '; }
char to_lower(char c) { return is_upper(c) ? static_cast<char>(c - 'A' + 'a') : c; }
char to_upper(char c) { return is_lower(c) ? static_cast<char>(c - 'a' + 'A') : c; }

std::vector<std::string_view> split_words(std::string_view id) {
  std::vector<std::string_view> words;
  std::size_t start = 0;
  auto flush = [&](std::size_t end) {
    if (end > start) words.push_back(id.substr(start, end - start));
  };
  for (std::size_t i = 0; i < id.size(); ++i) {
    const char c = id[i];
    if (is_separator(c)) {
      flush(i);
      start = i + 1;
      continue;
    }
    // A word's first character never starts a new word, which also keeps id[i - 1] inside the
    // current word.
    if (i == start || !is_upper(c)) continue;
    const char previous = id[i - 1];
    const bool after_lower = is_lower(previous) || is_digit(previous);
    // For "HTTPServerError", 'S' follows 'P' and precedes 'e', so "HTTP" is cut off; 'E' then
    // follows 'r', giving "HTTP", "Server", "Error".
    const bool ends_acronym = is_upper(previous) && i + 1 < id.size() && is_lower(id[i + 1]);
    if (after_lower || ends_acronym) {
      flush(i);
      start = i;
    }
  }
  flush(id.size());
  return words;
}

bool is_acronym(std::string_view word) {
  std::size_t capitals = 0;
  for (char c : word) {
    if (is_lower(c)) return false;
    if (is_upper(c)) ++capitals;
  }
  // A single capital such as "A" is not an acronym and is lower-cased unless it opens the title.
  return capitals >= 2;
}

}  // namespace

std::string humanize_identifier(std::string_view identifier) {
  std::string title;
  for (std::string_view word : split_words(identifier)) {
    // The title stays empty until the first word is added, because split_words() never yields an
    // empty word.
    const bool first = title.empty();
    if (!first) title += ' ';
    if (is_acronym(word)) {
      title += word;
      continue;
    }
    for (std::size_t i = 0; i < word.size(); ++i) title += (first && i == 0) ? to_upper(word[i]) : to_lower(word[i]);
  }
  return title;
}

std::string action_title(std::string_view action_json) {
  // With exceptions off, invalid JSON yields a discarded value, which is neither string nor
  // object, so name stays empty and the result is "Update".
  const nlohmann::json parsed = nlohmann::json::parse(action_json, nullptr, /*allow_exceptions=*/false);
  std::string name;
  if (parsed.is_string()) {
    name = parsed.get<std::string>();
  } else if (parsed.is_object() && parsed.size() == 1) {
    name = parsed.begin().key();
  }
  std::string title = humanize_identifier(name);
  if (title.empty()) return "Update";
  return title;
}

}  // namespace vesk_actions
