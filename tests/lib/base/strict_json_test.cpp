/*
 * Tests a strict JSON reader, opened over text with size and nesting bounds, which reads scalars
 * and enums given as a bare name, as a one-key object or in array form. It also walks arbitrary
 * values piece by piece. Helpers read one value and then call end(), which refuses trailing text.
 * Tables compare the displayed first error to an exact string, so both the wording and the line
 * and column are under test. The file also checks the message templates, float formatting and the
 * string writer.
 */
#include "lib/base/strict_json.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace zuno::json {
namespace {

// A small enum shaped like the records the reader exists for: a unit variant, two variants with one text,
// and one with named fields.
struct Animal {
  // Index of the variant that was read. Only the fields of that variant are filled.
  std::size_t variant = 0;
  std::uint64_t age = 0;
  std::string name;
  std::string text;
};

// read_enum reports the matched variant as its index in this array, so parse_animal's switch
// depends on this order. The same order appears in unknown-variant messages.
constexpr std::array<std::string_view, 4> ANIMAL_NAMES = {"Dog", "Frog", "Cat", "AntHive"};
// Field order fixes the index passed to the field callback (0 for age, 1 for name) and the order
// required in array form. The shape's text is quoted in the length and type errors.
constexpr std::array<FieldSpec, 2> CAT_FIELDS = {FieldSpec{"age"}, FieldSpec{"name"}};
constexpr StructShape CAT_SHAPE{"struct variant Animal::Cat", CAT_FIELDS};

// Reads one Animal and then requires the end of input. Each failure is passed out unchanged, so
// callers see the first error the reader produced.
Parsed<Animal> parse_animal(std::string_view text) {
  auto reader = Reader::open(text);
  if (!reader.has_value()) return tl::unexpected(reader.error());
  Animal animal;
  // Frog and AntHive both reach the default branch and read one string. For Cat the callback only
  // reads the value of the field it is given; missing and duplicate fields are reported by the
  // reader, as the error table shows.
  auto read = reader->read_enum(ANIMAL_NAMES, [&](std::size_t variant, VariantAccess& access) -> Parsed<void> {
    animal.variant = variant;
    switch (variant) {
      case 0: return access.unit();
      case 2:
        return access.struct_variant(CAT_SHAPE, [&](Reader& r, std::size_t field) -> Parsed<void> {
          if (field == 0) {
            auto age = r.read_u64();
            if (!age.has_value()) return tl::unexpected(age.error());
            animal.age = *age;
            return {};
          }
          auto name = r.read_string();
          if (!name.has_value()) return tl::unexpected(name.error());
          animal.name = *name;
          return {};
        });
      default:
        return access.newtype([&](Reader& r) -> Parsed<void> {
          auto value = r.read_string();
          if (!value.has_value()) return tl::unexpected(value.error());
          animal.text = *value;
          return {};
        });
    }
  });
  if (!read.has_value()) return tl::unexpected(read.error());
  // This runs only after a successful read, so text after a complete record is reported as
  // trailing characters instead of being ignored.
  if (auto end = reader->end(); !end.has_value()) return tl::unexpected(end.error());
  return animal;
}

// Returns the displayed error, or "(parsed)" on success, so one string comparison covers both
// outcomes.
std::string animal_error(std::string_view text) {
  auto parsed = parse_animal(text);
  return parsed.has_value() ? "(parsed)" : parsed.error().display();
}

template <typename Read>
std::string scalar_error(std::string_view text, Read read) {
  auto reader = Reader::open(text);
  auto value = read(*reader);
  if (!value.has_value()) return value.error().display();
  if (auto end = reader->end(); !end.has_value()) return end.error().display();
  return "(parsed)";
}

struct ErrorCase {
  std::string_view input;
  std::string_view error;
};

TEST(StrictJsonEnum, RefusesBadShapesWithTheOriginalTextsAndPositions) {
  const ErrorCase cases[] = {
      {"{}", "expected value at line 1 column 2"},
      {"[]", "expected value at line 1 column 1"},
      {"", "EOF while parsing a value at line 1 column 0"},
      {"\"unknown\"", "unknown variant `unknown`, expected one of `Dog`, `Frog`, `Cat`, `AntHive` at line 1 column 9"},
      {"{\"unknown\":null}",
       "unknown variant `unknown`, expected one of `Dog`, `Frog`, `Cat`, `AntHive` at line 1 column 10"},
      {"{\"Dog\":", "EOF while parsing a value at line 1 column 7"},
      {"{\"Dog\":}", "expected value at line 1 column 8"},
      {"{\"Dog\":{}}", "invalid type: map, expected unit at line 1 column 7"},
      {"{\"Dog\":null,\"Cat\":null}", "expected value at line 1 column 11"},
      {"{\"Dog\":null", "EOF while parsing an object at line 1 column 11"},
      // A variant with content has no position at the top level: the original fills it in only below a record.
      {"\"Frog\"", "invalid type: unit variant, expected newtype variant"},
      {"\"Cat\"", "invalid type: unit variant, expected struct variant"},
      {"{\"Cat\":[]}", "invalid length 0, expected struct variant Animal::Cat with 2 elements at line 1 column 9"},
      {"{\"Cat\":[0]}", "invalid length 1, expected struct variant Animal::Cat with 2 elements at line 1 column 10"},
      {"{\"Cat\":[0, \"\", 2]}", "trailing characters at line 1 column 16"},
      {"{\"Cat\":[0, \"Kate\",]}", "trailing comma at line 1 column 19"},
      {"{\"Cat\":{\"age\": 2, \"name\": \"Kate\",}}", "trailing comma at line 1 column 34"},
      {"{\"Cat\":5}", "invalid type: integer `5`, expected struct variant Animal::Cat at line 1 column 8"},
      {"{\"Cat\":{}}", "missing field `age` at line 1 column 9"},
      {"{\"Cat\":{\"age\":1,\"age\":2,\"name\":\"x\"}}", "duplicate field `age` at line 1 column 21"},
      {"{\"Cat\":{\"age\":1,\"name\" : 5}}", "invalid type: integer `5`, expected a string at line 1 column 26"},
      {"{\"Cat\":{\"age\":1,\"name\":\"x\",\"junk\":[1 2]}}", "expected `,` or `]` at line 1 column 38"},
      {"{\"Cat\":{\"age\":1,\"name\":\"x\",\"junk\":{\"a\" 1}}}", "expected `:` at line 1 column 40"},
      {"{\"Cat\":{\"age\":1,\"name\":\"x\"}} x", "trailing characters at line 1 column 30"},
      {"{\"Cat\":\n  {\"age\": 1\n  }\n}", "missing field `name` at line 3 column 3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(animal_error(c.input), c.error);
  }
}

// A unit variant is accepted as a bare string or with a null value. Named Cat fields may come in
// any order, unknown keys are skipped, and array form takes the fields in declared order.
TEST(StrictJsonEnum, AcceptsBothFormsKeysInAnyOrderAndSkipsUnknownKeys) {
  auto dog = parse_animal(" \"Dog\" ");
  ASSERT_TRUE(dog.has_value());
  EXPECT_EQ(dog->variant, 0u);
  ASSERT_TRUE(parse_animal("{\"Dog\":null}").has_value());

  // The unknown value holds every JSON value kind and sits between name and age, so skipping must
  // resume at the next key.
  auto cat = parse_animal(R"({"Cat":{"name":"Kate","junk":{"deep":[1,-2.5e3,"\u0041",true,null,{}]},"age":5}})");
  ASSERT_TRUE(cat.has_value()) << cat.error().display();
  EXPECT_EQ(cat->age, 5u);
  EXPECT_EQ(cat->name, "Kate");

  auto listed = parse_animal(R"({"Cat":[7,"Tom"]})");
  ASSERT_TRUE(listed.has_value());
  EXPECT_EQ(listed->age, 7u);
  EXPECT_EQ(listed->name, "Tom");

  auto frog = parse_animal(R"({"Frog":"Henry"})");
  ASSERT_TRUE(frog.has_value());
  EXPECT_EQ(frog->text, "Henry");
}

// The error column follows from the text: each prefix is 17 characters, so 63 of them end at 1071.
// The 64th prefix's second brace, nine characters later, is the 128th container opened.
TEST(StrictJsonNesting, StopsRecordsAtTheDepthLimitButSkipsDeepUnknownValues) {
  // Each Wrap level opens two containers; 63 levels stay below the limit, the 64th reaches it.
  struct Nest {
    // Recurses through the struct callback for the single field, so C++ stack depth follows the
    // JSON nesting until the reader's limit stops it.
    static Parsed<void> read(Reader& reader, int& depth) {
      static constexpr std::array<std::string_view, 2> NAMES = {"Leaf", "Wrap"};
      static constexpr std::array<FieldSpec, 1> FIELDS = {FieldSpec{"inner"}};
      static constexpr StructShape SHAPE{"struct variant Nest::Wrap", FIELDS};
      return reader.read_enum(NAMES, [&](std::size_t variant, VariantAccess& access) -> Parsed<void> {
        if (variant == 0) return access.unit();
        ++depth;
        return access.struct_variant(SHAPE, [&](Reader& r, std::size_t) { return read(r, depth); });
      });
    }
  };
  // Builds n Wrap levels around a Leaf. Each level is closed with two braces, one for the field
  // object and one for the enum object.
  const auto nested = [](int levels) {
    std::string text;
    for (int i = 0; i < levels; ++i) text += "{\"Wrap\":{\"inner\":";
    text += "\"Leaf\"";
    for (int i = 0; i < levels; ++i) text += "}}";
    return text;
  };

  const std::string ok_text = nested(63);
  auto ok_reader = Reader::open(ok_text);
  int depth = 0;
  EXPECT_TRUE(Nest::read(*ok_reader, depth).has_value());
  EXPECT_EQ(depth, 63);

  const std::string deep_text = nested(64);
  auto deep_reader = Reader::open(deep_text);
  depth = 0;
  auto deep = Nest::read(*deep_reader, depth);
  ASSERT_FALSE(deep.has_value());
  EXPECT_EQ(deep.error().display(), "recursion limit exceeded at line 1 column 1080");

  // The unknown member nests 20000 arrays, far past the limit that stopped the records above, yet
  // the record still parses because unknown values are skipped without hitting that limit.
  std::string junk = R"({"Cat":{"age":1,"name":"x","junk":)";
  junk += std::string(20000, '[') + std::string(20000, ']') + "}}";
  EXPECT_TRUE(parse_animal(junk).has_value());
}

// One byte over MAX_INPUT_BYTES is refused by open itself, before any parsing, so the error
// carries no position. Exactly the bound is accepted.
TEST(StrictJsonInput, RefusesTextAboveTheSizeBound) {
  auto reader = Reader::open(std::string(MAX_INPUT_BYTES + 1, ' '));
  ASSERT_FALSE(reader.has_value());
  EXPECT_EQ(reader.error().display(), "JSON text is longer than 1048576 bytes");
  EXPECT_FALSE(reader.error().has_position());
  EXPECT_TRUE(Reader::open(std::string(MAX_INPUT_BYTES, ' ')).has_value());
}

TEST(StrictJsonScalars, ReadsStringsAndRefusesMalformedOnes) {
  // The split literal keeps the C++ hex escape \xfa from swallowing the digits 030. A container
  // where a string is expected is reported at column 0, while a wrong scalar is placed at its last
  // character, as with null at column 4.
  const ErrorCase cases[] = {
      {"\"", "EOF while parsing a string at line 1 column 1"},
      {"\"lol", "EOF while parsing a string at line 1 column 4"},
      {"\"lol\"a", "trailing characters at line 1 column 6"},
      {"\"\\uD83C\\uFFFF\"", "lone leading surrogate in hex escape at line 1 column 13"},
      {"\"\\uDC00\"", "lone leading surrogate in hex escape at line 1 column 7"},
      {"\"\\uD83Cx\"", "unexpected end of hex escape at line 1 column 8"},
      {"\"\n\"", "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
      {"\"\x1F\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 2"},
      {"\"\x9f\x92\x96\"", "invalid unicode code point at line 1 column 5"},
      {"\"\\n\x9f\x92\x96\"", "invalid unicode code point at line 1 column 7"},
      {"\"\\u003", "EOF while parsing a string at line 1 column 6"},
      {"\"\\u\xfa"
       "030\"",
       "invalid escape at line 1 column 7"},
      {"\"\\x\"", "invalid escape at line 1 column 3"},
      {"5", "invalid type: integer `5`, expected a string at line 1 column 1"},
      {"null", "invalid type: null, expected a string at line 1 column 4"},
      {"nul", "EOF while parsing a value at line 1 column 3"},
      {"nulx", "expected ident at line 1 column 4"},
      {"[1]", "invalid type: sequence, expected a string at line 1 column 0"},
      {"  ", "EOF while parsing a value at line 1 column 2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(scalar_error(c.input, [](Reader& r) { return r.read_string(); }), c.error);
  }

  auto reader = Reader::open(R"("a\"b\\c\/\b\f\n\r\t\u00e9\uD83C\uDF95")");
  auto text = reader->read_string();
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(*text, "a\"b\\c/\b\f\n\r\t\xC3\xA9\xF0\x9F\x8E\x95");
}

// Only integers within u64 are accepted; anything else is named by what was found. Negative
// integers are named as integers, and numbers with a fraction or exponent, or above u64, as
// floating point, printed with float_text (1e2 as 100.0). A huge exponent is out of range, while a
// huge negative exponent gives 0.0.
TEST(StrictJsonScalars, ReadsUnsignedIntegersAndNamesWhatElseWasFound) {
  const ErrorCase cases[] = {
      {"+", "expected value at line 1 column 1"},
      {"-", "EOF while parsing a value at line 1 column 1"},
      {"00", "invalid number at line 1 column 2"},
      {"0x80", "trailing characters at line 1 column 2"},
      {"1.", "EOF while parsing a value at line 1 column 2"},
      {"1.a", "invalid number at line 1 column 3"},
      {"1e", "EOF while parsing a value at line 1 column 2"},
      {"1e+", "EOF while parsing a value at line 1 column 3"},
      {"100e777777777777777777777777777", "number out of range at line 1 column 14"},
      {"-1", "invalid value: integer `-1`, expected u64 at line 1 column 2"},
      {"-9223372036854775808", "invalid value: integer `-9223372036854775808`, expected u64 at line 1 column 20"},
      {"1.5", "invalid type: floating point `1.5`, expected u64 at line 1 column 3"},
      {"1e2", "invalid type: floating point `100.0`, expected u64 at line 1 column 3"},
      {"18446744073709551616",
       "invalid type: floating point `1.8446744073709552e19`, expected u64 at line 1 column 20"},
      {"100e-777777777777777777777777777", "invalid type: floating point `0.0`, expected u64 at line 1 column 32"},
      {"\"5\"", "invalid type: string \"5\", expected u64 at line 1 column 3"},
      {"true", "invalid type: boolean `true`, expected u64 at line 1 column 4"},
      {"{}", "invalid type: map, expected u64 at line 1 column 0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(scalar_error(c.input, [](Reader& r) { return r.read_u64(); }), c.error);
  }

  // A 1 followed by 309 zeros exceeds the largest double, so it is out of range rather than a
  // floating point type error. The position is column 310, its last digit.
  std::string big = fmt::format("1{}", std::string(309, '0'));
  EXPECT_EQ(scalar_error(big, [](Reader& r) { return r.read_u64(); }), "number out of range at line 1 column 310");

  // serde_json reads "-0" as the float -0.0, which no unsigned field takes.
  EXPECT_EQ(scalar_error("-0", [](Reader& r) { return r.read_u64(); }),
            "invalid type: floating point `-0.0`, expected u64 at line 1 column 2");

  for (const auto& [text, value] :
       {std::pair<std::string_view, std::uint64_t>{"0", 0}, {" 42 ", 42}, {"18446744073709551615", UINT64_MAX}}) {
    SCOPED_TRACE(text);
    auto reader = Reader::open(text);
    auto read = reader->read_u64();
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(*read, value);
  }
}

// A non-letter inside a keyword, as in fals3, fails as an unexpected identifier at that character.
// A keyword cut off by the end of input is an EOF error.
TEST(StrictJsonScalars, ReadsBooleans) {
  const ErrorCase cases[] = {
      {"1", "invalid type: integer `1`, expected a boolean at line 1 column 1"},
      {"\"true\"", "invalid type: string \"true\", expected a boolean at line 1 column 6"},
      {"tru", "EOF while parsing a value at line 1 column 3"},
      {"fals3", "expected ident at line 1 column 5"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(scalar_error(c.input, [](Reader& r) { return r.read_bool(); }), c.error);
  }
  auto reader = Reader::open("false");
  auto value = reader->read_bool();
  ASSERT_TRUE(value.has_value());
  EXPECT_FALSE(*value);
}

// In these rows float_text writes integral values with a trailing .0 and keeps the sign of
// negative zero. It uses exponent form, without .0, for 1e-6 and smaller and for 1e16 and larger.
TEST(StrictJsonMessages, FollowTheStandardTemplates) {
  constexpr std::array<std::string_view, 3> THREE = {"A", "B", "C"};
  // Names are joined by count: one stands alone, two are joined with "or", and more become "one
  // of" with commas.
  EXPECT_EQ(unknown_variant("x", std::span(THREE).first(1)).message(), "unknown variant `x`, expected `A`");
  EXPECT_EQ(unknown_variant("x", std::span(THREE).first(2)).message(), "unknown variant `x`, expected `A` or `B`");
  EXPECT_EQ(unknown_variant("x", THREE).message(), "unknown variant `x`, expected one of `A`, `B`, `C`");
  // String values are shown in double quotes with inner quotes escaped, while other found values
  // sit in backticks.
  EXPECT_EQ(invalid_type(Unexpected::string("a\"b"), "a boolean").message(),
            "invalid type: string \"a\\\"b\", expected a boolean");

  const std::pair<double, std::string_view> floats[] = {
      {1.0, "1.0"},         {1.5, "1.5"},           {0.0001, "0.0001"},
      {0.00001, "0.00001"}, {0.000001, "1e-6"},     {1e15, "1000000000000000.0"},
      {1e16, "1e16"},       {-0.0, "-0.0"},         {123456.789, "123456.789"},
      {1.25e-7, "1.25e-7"}, {-2.5e300, "-2.5e300"},
  };
  for (const auto& [value, text] : floats) {
    SCOPED_TRACE(text);
    EXPECT_EQ(float_text(value), text);
  }
}

// Walks any value through the piece-by-piece calls and writes it back compactly: numbers as u/i/f and their
// value ("f" with "!" when written as an integer), so that a row shows how each piece was classified.
struct Walker {
  Reader& reader;

  // Peeks the kind of the next value without consuming it, then dispatches. Containers call back
  // into value for each item, so only the reader's nesting bound limits depth.
  Parsed<std::string> value() {
    auto kind = reader.peek_kind();
    if (!kind.has_value()) return tl::unexpected(kind.error());
    switch (*kind) {
      case ValueKind::Null: return reader.read_null().map([] { return std::string("null"); });
      case ValueKind::Bool: return reader.read_bool().map([](bool b) { return std::string(b ? "true" : "false"); });
      case ValueKind::String: return reader.read_string().map([](std::string text) { return debug_text(text); });
      case ValueKind::Number: return reader.read_number().map(number_text);
      case ValueKind::Seq: return sequence();
      case ValueKind::Map: return map();
    }
    return "?";
  }

  static std::string debug_text(const std::string& text) {
    std::string out;
    append_string(out, text);
    return out;
  }

  // The ! marks a float written without a fraction or exponent. In the walk table, -0 and
  // 18446744073709551616 come out as f-0.0! and f1.8446744073709552e19!, while 1e2 gives f100.0.
  static std::string number_text(const Number& n) {
    switch (n.kind) {
      case Number::Kind::Unsigned: return fmt::format("u{}", n.unsigned_value);
      case Number::Kind::Signed: return fmt::format("i{}", n.signed_value);
      case Number::Kind::Float: break;
    }
    return fmt::format("f{}{}", float_text(n.float_value), n.integral ? "!" : "");
  }

  // The same first flag is passed on every call and the loop never changes it, so next_element
  // keeps it current to know when a comma is needed. A false result ends the loop before end_seq
  // consumes the bracket.
  Parsed<std::string> sequence() {
    if (auto r = reader.begin_seq(); !r.has_value()) return tl::unexpected(r.error());
    std::string out = "[";
    bool first = true;
    while (true) {
      auto more = reader.next_element(first);
      if (!more.has_value()) return tl::unexpected(more.error());
      if (!*more) break;
      auto item = value();
      if (!item.has_value()) return item;
      out += (out.size() > 1 ? "," : "") + *item;
    }
    if (auto r = reader.end_seq(); !r.has_value()) return tl::unexpected(r.error());
    return out + "]";
  }

  // Each member is read as a key string, a colon and a value, in that order. Duplicate keys are
  // written out in order rather than refused.
  Parsed<std::string> map() {
    if (auto r = reader.begin_map(); !r.has_value()) return tl::unexpected(r.error());
    std::string out = "{";
    bool first = true;
    while (true) {
      auto more = reader.next_member(first);
      if (!more.has_value()) return tl::unexpected(more.error());
      if (!*more) break;
      auto key = reader.read_string();
      if (!key.has_value()) return tl::unexpected(key.error());
      if (auto r = reader.read_colon(); !r.has_value()) return tl::unexpected(r.error());
      auto item = value();
      if (!item.has_value()) return item;
      if (out.size() > 1) out += ',';
      out += debug_text(*key);
      out += ':';
      out += *item;
    }
    if (auto r = reader.end_map(); !r.has_value()) return tl::unexpected(r.error());
    return out + "}";
  }
};

// The default nesting bound is one below MAX_DEPTH, with the full input size bound.
std::string walk(std::string_view text, std::size_t max_nesting = MAX_DEPTH - 1) {
  auto reader = Reader::open(text, MAX_INPUT_BYTES, max_nesting);
  auto walked = Walker{*reader}.value();
  if (!walked.has_value()) return walked.error().display();
  if (auto end = reader->end(); !end.has_value()) return end.error().display();
  return *walked;
}

// Whitespace is dropped and each number is classified: -2 is signed, and integers beyond u64 or
// below the i64 minimum become floats. Errors carry the same texts and positions as record reads.
TEST(StrictJsonValues, ReadsAValueOfAnyShapePieceByPieceWithTheRecordsTextsAndPositions) {
  const ErrorCase cases[] = {
      {R"( [ 1 , -2 , 1.5 , "a\u00e9" , null , true , { "k" : [ ] , "" : { } } ] )",
       R"([u1,i-2,f1.5,"aé",null,true,{"k":[],"":{}}])"},
      {"[0,-0,1e2,18446744073709551615,18446744073709551616,-9223372036854775808,-9223372036854775809]",
       "[u0,f-0.0!,f100.0,u18446744073709551615,f1.8446744073709552e19!,i-9223372036854775808,"
       "f-9.223372036854776e18!]"},
      {"{\"a\":1,\"a\":2}", R"({"a":u1,"a":u2})"},
      {"", "EOF while parsing a value at line 1 column 0"},
      {"x", "expected value at line 1 column 1"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"[1", "EOF while parsing a list at line 1 column 2"},
      {"[tru]", "expected ident at line 1 column 5"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"{\"a\":1,}", "trailing comma at line 1 column 8"},
      {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
      {"{\n  \"a\": [1,\n  2,\n  \"\x01\"]}",
       "control character (\\u0000-\\u001F) found while parsing a string at line 4 column 4"},
      {"[1e400]", "number out of range at line 1 column 6"},
      {"[] []", "trailing characters at line 1 column 4"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(walk(c.input), c.error);
  }
}

// max_nesting is the number of containers that may be open at once. With 4, [[{"a":[]}]] opens
// four and passes, while one more bracket fails at column 9, the fifth opener. An empty expected
// result means the text must come back unchanged.
TEST(StrictJsonValues, NestingStopsAtTheBoundTheReaderWasOpenedWith) {
  struct Row {
    std::string text;
    std::size_t max_nesting;
    std::string_view result;
  };
  const Row rows[] = {
      {"[[{\"a\":[]}]]", 4, "[[{\"a\":[]}]]"},
      {"[[{\"a\":[[]]}]]", 4, "recursion limit exceeded at line 1 column 9"},
      {std::string(127, '[') + std::string(127, ']'), MAX_DEPTH - 1, ""},
      {std::string(128, '[') + std::string(128, ']'), MAX_DEPTH - 1, "recursion limit exceeded at line 1 column 128"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text.substr(0, 20));
    const std::string walked = walk(row.text, row.max_nesting);
    if (row.result.empty()) {
      EXPECT_EQ(walked, row.text);
    } else {
      EXPECT_EQ(walked, row.result);
    }
  }
}

// A string read into a caller's buffer replaces what it held; a failed read leaves it empty, and messages the
// caller places itself point where it says.
TEST(StrictJsonValues, StringsReadIntoABufferAndMessagesPlacedByTheCaller) {
  const std::string_view text = "[\"kept\",\n \"cut";
  auto reader = Reader::open(text);
  ASSERT_TRUE(reader->begin_seq().has_value());
  bool first = true;
  std::string out = "what was there before";
  ASSERT_TRUE(reader->next_element(first).value());
  const std::size_t first_at = reader->offset();
  ASSERT_TRUE(reader->read_string_into(out).has_value());
  EXPECT_EQ(out, "kept");
  EXPECT_EQ(reader->error_at("seen", first_at).display(), "seen at line 1 column 2");

  ASSERT_TRUE(reader->next_element(first).value());
  EXPECT_EQ(reader->error_at("seen", reader->offset()).display(), "seen at line 2 column 2");
  auto cut = reader->read_string_into(out);
  ASSERT_FALSE(cut.has_value());
  EXPECT_EQ(cut.error().display(), "EOF while parsing a string at line 2 column 5");
  // The failed read clears the buffer rather than leaving "kept" or part of the cut string.
  EXPECT_EQ(out, "");
}

TEST(StrictJsonWriting, EscapesAsTheOriginalWriterDoes) {
  std::string out;
  append_string(out, "a\"b\\c\n\r\t\b\f\x01\x1f\x7f/\xC3\xA9");
  EXPECT_EQ(out, "\"a\\\"b\\\\c\\n\\r\\t\\b\\f\\u0001\\u001f\x7f/\xC3\xA9\"");

  // Invalid UTF-8 is written as U+FFFD so that the text always reads back.
  out.clear();
  append_string(out, "x\xff");
  EXPECT_EQ(out, "\"x\xEF\xBF\xBD\"");
  auto reader = Reader::open(out);
  EXPECT_TRUE(reader->read_string().has_value());
}

}  // namespace
}  // namespace zuno::json
