#pragma once
// The text forms quoted in the program's output templates: the debug form of a text ("{:?}"), the display and
// debug forms of a 64-bit float ("{}" and "{:?}"), left and right alignment counted in characters ("{:>N}",
// "{:<N}") and fixed two decimals ("{:.2}").

#include <cstddef>
#include <string>
#include <string_view>

namespace zuno {

// Double-quoted, with \" \\ \n \r \t escapes and \u{..} (lower-case hex, no leading zeros) for the other
// control characters (U+0000 to U+001F, U+007F to U+009F), so NUL is \u{0}. Every other character, printable
// or not, is written as it is. Invalid UTF-8 is decoded lossily first.
std::string debug_quote(std::string_view text);

// Shortest text that reads back to the same double; never an exponent. 10.0 gives "10", 0.1 gives "0.1",
// 1e21 "1000000000000000000000", -0.0 "-0", NaN "NaN", infinities "inf" and "-inf".
std::string display_f64(double value);

// The debug form: as display_f64, but a whole number keeps ".0" (10.0 gives "10.0"), and a magnitude of
// 1e16 or more, or below 1e-4 (zero aside), takes the shortest exponent form: 1e16 gives "1e16", 0.00001
// "1e-5", 1.5e-7 "1.5e-7".
std::string debug_f64(double value);

// Fixed-point with two decimals, rounding half to even on the exact binary value: 1.005 gives "1.00" (its
// binary value lies below 1.005), 0.125 gives "0.12". Negative values keep their sign ("-0.00").
std::string fixed2_f64(double value);

// Pads on the left with spaces until the text has `width` Unicode scalar values; longer texts are unchanged.
std::string pad_left(std::string_view text, std::size_t width);
// Pads on the right with spaces likewise ("{:<N}").
std::string pad_right(std::string_view text, std::size_t width);

}  // namespace zuno
