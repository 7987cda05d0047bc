#pragma once
// The text forms quoted in the program's output templates: the debug form of a text ("{:?}"), the display and
// debug forms of a 64-bit float ("{}" and "{:?}"), right-aligned padding counted in characters ("{:>N}") and
// fixed two decimals ("{:.2}").

#include <cstddef>
#include <string>
#include <string_view>

namespace zuno {

// Double-quoted, with \" \\ \n \r \t escapes and \u{..} (lower-case hex, no leading zeros) for the other
// control characters. Invalid UTF-8 is decoded lossily first.
std::string debug_quote(std::string_view text);

// Shortest text that reads back to the same double; never an exponent. 10.0 gives "10", 0.1 gives "0.1",
// NaN "NaN", infinities "inf" and "-inf".
std::string display_f64(double value);

// As display_f64, but a whole number keeps ".0": 10.0 gives "10.0".
std::string debug_f64(double value);

// Fixed-point with two decimals, rounding half to even on the exact binary value: 1.005 gives "1.00".
std::string fixed2_f64(double value);

// Pads on the left with spaces until the text has `width` Unicode scalar values.
std::string pad_left(std::string_view text, std::size_t width);

}  // namespace zuno
