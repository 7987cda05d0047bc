#pragma once
// Unicode text helpers for user text (UTF-8). Case mapping and white space follow the Unicode character
// database through ICU; "characters" are Unicode scalar values.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace zuno {

// Full lower-case mapping of the whole text, context-sensitive where Unicode says so: "ΣΑΣ" gives "σας",
// "İ" gives "i̇" (i and U+0307). Invalid UTF-8 is decoded lossily first.
std::string to_lower(std::string_view text);

// Unicode White_Space (includes U+00A0 and U+3000).
bool is_white_space(char32_t c);
// Without White_Space characters at both ends / at the start / at the end.
std::string_view trim(std::string_view text);
std::string_view trim_start(std::string_view text);
std::string_view trim_end(std::string_view text);
// Splits on runs of White_Space; no empty pieces.
std::vector<std::string_view> split_white_space(std::string_view text);

// Number of Unicode scalar values. Each maximal invalid byte sequence counts one, as its U+FFFD would.
std::size_t char_count(std::string_view text);
// The first `n` scalar values (counted as char_count does), cut at a character boundary.
std::string_view take_chars(std::string_view text, std::size_t n);

// Decodes UTF-8, replacing each maximal invalid subsequence with U+FFFD.
std::string lossy_utf8(std::string_view bytes);
bool is_valid_utf8(std::string_view bytes);
// Decodes UTF-8 into scalar values, with U+FFFD for each maximal invalid subsequence.
std::u32string to_u32(std::string_view text);
// Encodes scalar values; a surrogate or a value past U+10FFFF is written as U+FFFD.
std::string to_utf8(std::u32string_view text);
void append_utf8(std::string& out, char32_t c);

// U+0000 to U+001F and U+007F to U+009F.
bool is_control(char32_t c);
bool has_control(std::string_view text);

}  // namespace zuno
