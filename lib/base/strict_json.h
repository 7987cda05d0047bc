#pragma once
// zuno::json: a strict pull reader for typed JSON records and for values of no fixed shape, and the matching
// string writer.
//
// The records that travel between devices (library actions, operations) carry parse errors that every device
// shows and compares word for word: "missing field `index` at line 1 column 40". nlohmann's DOM cannot see
// duplicate keys and reports its own texts and offsets, so this reader walks the text one token at a time and
// produces those messages at the same line and column on every device: an error found while reading a scalar
// points after the offending token (or at the byte looked at), and a message that belongs to a record
// (missing or duplicate field, wrong length, unknown variant) is placed where the record's value ends being
// read.
//
// Bounds: the text is refused above MAX_INPUT_BYTES; records nest at most MAX_DEPTH - 1 levels (the nesting
// limit the other devices apply as well) unless the reader is opened with another bound; values skipped as
// unknown fields are walked with a heap stack, never recursion.
//
// A value of no fixed shape (a file's whole tree) is read piece by piece: peek_kind() tells what comes next,
// the scalar readers take it, and begin_seq/next_element/end_seq and begin_map/next_member/end_map walk the
// containers, so that the caller builds whatever tree it keeps with the same texts and positions.
//
// A string is read into one buffer sized before the first byte is copied and wiped when the read fails, so
// that a secret read through this reader (an invite's pairing code) leaves no stray copy in freed memory.
//
// A Reader is a plain value over a borrowed text; it is used by one thread at a time.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "lib/base/result.h"

namespace zuno::json {

inline constexpr std::size_t MAX_INPUT_BYTES = 1024 * 1024;
inline constexpr std::size_t MAX_DEPTH = 128;

// A parse error: its message and, once placed, the 1-based line and the column (bytes of that line consumed
// before the fault). Line 0 means "not placed yet".
class Error {
 public:
  Error() = default;
  explicit Error(std::string message) : m_message(std::move(message)) {}
  Error(std::string message, std::size_t line, std::size_t column)
      : m_message(std::move(message)), m_line(line), m_column(column) {}

  const std::string& message() const { return m_message; }
  std::size_t line() const { return m_line; }
  std::size_t column() const { return m_column; }
  bool has_position() const { return m_line != 0; }

  // "message at line L column C", or the bare message while unplaced.
  std::string display() const;
  // The display text as a program error (InvalidData).
  zuno::Error to_error() const;

  bool operator==(const Error&) const = default;

 private:
  std::string m_message;
  std::size_t m_line = 0;
  std::size_t m_column = 0;
};

template <typename T>
using Parsed = tl::expected<T, Error>;

// A number as the scanner classifies it: a non-negative integer that fits 64 bits, a negative one that fits,
// or anything else as a double. `integral` tells a number written without fraction or exponent, which may
// still be a Float: "-0" and integers past 64 bits.
struct Number {
  enum class Kind { Unsigned, Signed, Float };
  Kind kind = Kind::Unsigned;
  std::uint64_t unsigned_value = 0;
  std::int64_t signed_value = 0;
  double float_value = 0;
  bool integral = true;
};

// What the next value is, by its first byte.
enum class ValueKind { Null, Bool, Number, String, Seq, Map };

// What was found where something else was expected, in the records' error vocabulary: "boolean `true`", "integer `5`",
// "floating point `1.5`", "string \"x\"", "null", "sequence", "map", "unit variant".
class Unexpected {
 public:
  enum class Kind { Bool, Unsigned, Signed, Float, Str, Null, Seq, Map, UnitVariant };

  static Unexpected boolean(bool value);
  static Unexpected unsigned_integer(std::uint64_t value);
  static Unexpected signed_integer(std::int64_t value);
  static Unexpected floating(double value);
  static Unexpected string(std::string_view value);
  static Unexpected null();
  static Unexpected sequence();
  static Unexpected map();
  static Unexpected unit_variant();

  Kind kind() const { return m_kind; }
  std::string describe() const;

 private:
  explicit Unexpected(Kind kind) : m_kind(kind) {}
  Kind m_kind;
  bool m_bool = false;
  std::uint64_t m_unsigned = 0;
  std::int64_t m_signed = 0;
  double m_float = 0;
  std::string m_text;
};

// The standard record messages, unplaced: the reader places them.
Error invalid_type(const Unexpected& unexpected, std::string_view expected);
Error invalid_value(const Unexpected& unexpected, std::string_view expected);
Error invalid_length(std::size_t length, std::string_view expected);
Error missing_field(std::string_view field);
Error duplicate_field(std::string_view field);
// "unknown variant `x`, expected `A`", "... expected `A` or `B`", "... expected one of `A`, `B`, `C`".
Error unknown_variant(std::string_view variant, std::span<const std::string_view> expected);

// The shortest text that reads back to the same double, as the error messages write floats:
// "1.0", "1.5", "0.0001", "1e16", "1.8446744073709552e19", "-0.0".
std::string float_text(double value);

// One field of a record: its JSON name and whether it may be left out (then the caller's default stays).
struct FieldSpec {
  std::string_view name;
  bool optional = false;
};

// A record with named fields: what it calls itself in messages ("struct variant ZunoAction::LikeVideo") and
// its fields in declaration order, which is also the element order of its array form.
struct StructShape {
  std::string_view description;
  std::span<const FieldSpec> fields;
};

class Reader;
class VariantAccess;

// Reads the value of field `field` (an index into the shape's fields) at the reader's position.
using FieldReader = std::function<Parsed<void>(Reader& reader, std::size_t field)>;
// Handles the variant at index `variant` of the names given to read_enum; must read its content through
// exactly one call on the access.
using VariantVisitor = std::function<Parsed<void>(std::size_t variant, VariantAccess& access)>;

class Reader {
 public:
  // Refuses a text longer than `max_input_bytes`; at most `max_nesting` records, sequences and maps may be
  // open at once.
  static Parsed<Reader> open(std::string_view text, std::size_t max_input_bytes = MAX_INPUT_BYTES,
                             std::size_t max_nesting = MAX_DEPTH - 1);

  // A JSON boolean ("a boolean").
  Parsed<bool> read_bool();
  // A non-negative JSON integer that fits 64 bits ("u64"); "-0" reads as 0.
  Parsed<std::uint64_t> read_u64();
  // A JSON string ("a string"); \u escapes must form valid scalar values and the text must be UTF-8.
  Parsed<std::string> read_string();
  // The same into `out`, which is replaced; on failure `out` is wiped and left empty.
  Parsed<void> read_string_into(std::string& out);
  // Any JSON number ("a number").
  Parsed<Number> read_number();
  // JSON null ("unit").
  Parsed<void> read_null();
  // Any JSON value, checked for syntax and dropped.
  Parsed<void> skip_value();

  // A record with named fields, as an object (keys in any order, unknown keys skipped, a key given twice
  // refused, missing non-optional fields refused) or as an array of the fields in declaration order.
  Parsed<void> read_struct(const StructShape& shape, const FieldReader& read_field);

  // An externally tagged enum: the bare string of a variant name, or an object with exactly one key, the
  // variant name, whose value is the variant's content. `variants` lists the names in variant order.
  Parsed<void> read_enum(std::span<const std::string_view> variants, const VariantVisitor& visit);

  // Succeeds when only white space is left ("trailing characters" otherwise).
  Parsed<void> end();

  // The kind of the value that comes next, without reading it ("expected value" when none starts there).
  Parsed<ValueKind> peek_kind();
  // A sequence of any length: begin_seq() takes the bracket ("a sequence" expected), next_element() answers
  // whether an element follows (read it next) and end_seq() takes the closing bracket once it says no.
  Parsed<void> begin_seq();
  Parsed<bool> next_element(bool& first);
  Parsed<void> end_seq();
  // A map of any keys: like a sequence, with next_member() leaving the reader on the key's opening quote; read
  // the key as a string, then read_colon(), then its value.
  Parsed<void> begin_map();
  Parsed<bool> next_member(bool& first);
  Parsed<void> read_colon();
  Parsed<void> end_map();

  // The byte offset the reader has reached, and a message placed on the byte at `offset` as the reader places
  // a fault it finds looking at a byte: for a fault the caller finds in what it read from there.
  std::size_t offset() const { return m_index; }
  Error error_at(std::string message, std::size_t offset) const;

 private:
  friend class VariantAccess;
  enum class Code;
  struct Position {
    std::size_t line;
    std::size_t column;
  };

  Reader(std::string_view text, std::size_t max_nesting) : m_text(text), m_remaining_depth(max_nesting + 1) {}

  std::optional<unsigned char> peek() const;
  std::optional<unsigned char> next();
  void eat() { ++m_index; }
  std::optional<unsigned char> parse_whitespace();

  Position position_of(std::size_t index) const;
  Error error(Code code) const;
  Error peek_error(Code code) const;
  Error fix_position(Error error) const;
  Error peek_invalid_type(std::string_view expected);

  Parsed<void> parse_ident(std::string_view rest);
  Parsed<Number> parse_integer(bool positive, std::size_t start);
  Parsed<Number> parse_float_tail(bool positive, std::size_t start);
  Parsed<void> parse_decimal();
  Parsed<bool> parse_exponent(std::size_t start);
  Parsed<double> float_from_text(bool positive, std::size_t start);
  Parsed<void> ignore_integer();

  Parsed<void> parse_str(std::string& out);
  Parsed<std::string> parse_str();
  Parsed<void> parse_str_body(std::string& out);
  std::size_t raw_string_length() const;
  Parsed<void> parse_escape(std::string& out);
  Parsed<std::uint16_t> decode_hex_escape();
  Parsed<void> ignore_str();
  Parsed<void> ignore_escape();

  Parsed<void> begin_container(unsigned char open, std::string_view expected);
  Parsed<void> close_seq();
  Parsed<void> close_map();
  Parsed<std::optional<std::string>> next_key(bool& first);
  Parsed<void> visit_seq(const StructShape& shape, const FieldReader& read_field);
  Parsed<void> visit_map(const StructShape& shape, const FieldReader& read_field);
  Parsed<std::size_t> read_variant_name(std::span<const std::string_view> variants);
  bool enter_nesting();
  void leave_nesting() { ++m_remaining_depth; }

  std::string_view m_text;
  std::size_t m_index = 0;
  std::size_t m_remaining_depth = MAX_DEPTH;
};

// The content of one enum variant. In the bare-string form only a unit variant is complete; a variant with
// content is refused there as "invalid type: unit variant, expected ... variant".
class VariantAccess {
 public:
  // No content: null in the object form.
  Parsed<void> unit();
  // One value, read by `read_value`.
  Parsed<void> newtype(const std::function<Parsed<void>(Reader&)>& read_value);
  // Named fields (see Reader::read_struct).
  Parsed<void> struct_variant(const StructShape& shape, const FieldReader& read_field);

 private:
  friend class Reader;
  VariantAccess(Reader& reader, bool tagged) : m_reader(reader), m_tagged(tagged) {}
  Reader& m_reader;
  bool m_tagged;
};

// Appends `text` as a JSON string in the records' canonical escaping: \" \\ \b \f \n \r \t, \u00XX (lower-case hex)
// for the other control characters, everything else as UTF-8 bytes. Invalid UTF-8 is decoded lossily first so
// that the output always reads back. Nothing of `text` is left behind in memory that `out` does not hold.
void append_string(std::string& out, std::string_view text);

}  // namespace zuno::json
