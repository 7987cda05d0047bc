#pragma once
// How one operation is spelled in bytes: the flags byte that carries its action and addressing, and the tag
// byte in front of a Set op's value. A change's hash input and the save format both write them, so a
// document's change hashes and its saved files agree on every device; the load reads them back, and tests that
// build files by hand fill them. Changing a number here changes every hash and every file.

#include <cstdint>
#include <optional>

namespace zuno::crdt {

// What an operation does; the low three bits of its flags byte.
enum class OpAction : std::uint8_t { Set = 0, MakeMap = 1, MakeList = 2, MakeText = 3, Delete = 4 };

namespace op_encoding {

// The bits of an operation's flags byte.
inline constexpr std::uint8_t FLAG_ACTION = 0x07;      // the OpAction
inline constexpr std::uint8_t FLAG_INSERT = 0x08;      // sequences: a new element after the one named
inline constexpr std::uint8_t FLAG_DERIVED = 0x10;     // MakeMap whose object id is derived from its place
inline constexpr std::uint8_t FLAG_BY_ELEMENT = 0x20;  // addresses a sequence element, not a map key
inline constexpr std::uint8_t FLAG_RESERVED = 0xC0;    // never written; a file that sets them is refused

struct OpFlags {
  OpAction action = OpAction::Set;
  bool insert = false;
  bool derived = false;
  bool by_elem = false;
};

constexpr std::uint8_t flags_byte(const OpFlags& flags) {
  return static_cast<std::uint8_t>(static_cast<std::uint8_t>(flags.action) | (flags.insert ? FLAG_INSERT : 0) |
                                   (flags.derived ? FLAG_DERIVED : 0) | (flags.by_elem ? FLAG_BY_ELEMENT : 0));
}

// The flags a byte spells; none when it sets a reserved bit or names no action.
constexpr std::optional<OpFlags> parse_flags(std::uint8_t byte) {
  if ((byte & FLAG_RESERVED) != 0 || (byte & FLAG_ACTION) > static_cast<std::uint8_t>(OpAction::Delete)) {
    return std::nullopt;
  }
  return OpFlags{static_cast<OpAction>(byte & FLAG_ACTION), (byte & FLAG_INSERT) != 0, (byte & FLAG_DERIVED) != 0,
                 (byte & FLAG_BY_ELEMENT) != 0};
}

// The kind of a Set op's value, written before it.
enum ValueTag : std::uint8_t {
  TAG_NULL = 0,
  TAG_FALSE = 1,
  TAG_TRUE = 2,
  TAG_STRING = 3,
  TAG_INT = 4,     // zigzag varint
  TAG_UINT = 5,    // varint
  TAG_DOUBLE = 6,  // eight bytes, little-endian IEEE 754
  TAG_BYTES = 7,
};

}  // namespace op_encoding
}  // namespace zuno::crdt
