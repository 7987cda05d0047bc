/*
 * Encodes and decodes the binary primitives. The writer appends to a growing byte vector. The
 * reader walks a span by position and, on any short or malformed read, returns the message it was
 * built with. Numbers are written little-endian: varints carry seven bits per byte with the low
 * group first, and f64 writes the IEEE bits least significant byte first, so the bytes do not
 * depend on the host's byte order.
 */
#include "lib/crdt/byte_io.h"

#include <cstring>

namespace zuno::crdt {

// Seven bits per byte, low bits first, with the high bit set on every byte but the last: 300
// becomes 0xAC 0x02.
void ByteWriter::varint(std::uint64_t value) {
  while (value >= 0x80) {
    m_data.push_back(static_cast<std::uint8_t>(value | 0x80));
    value >>= 7;
  }
  m_data.push_back(static_cast<std::uint8_t>(value));
}

void ByteWriter::zigzag(std::int64_t value) {
  // Zigzag folds the sign into the low bit so that small magnitudes stay short: 0 becomes 0, -1
  // becomes 1, 1 becomes 2 and -2 becomes 3.
  varint((static_cast<std::uint64_t>(value) << 1) ^ static_cast<std::uint64_t>(value >> 63));
}

void ByteWriter::raw(std::string_view bytes) { raw(as_bytes(bytes)); }

void ByteWriter::blob(std::span<const std::uint8_t> bytes) {
  varint(bytes.size());
  raw(bytes);
}

void ByteWriter::blob(std::string_view bytes) { blob(as_bytes(bytes)); }

void ByteWriter::f64(double value) {
  std::uint64_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  for (int i = 0; i < 8; ++i) m_data.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
}

tl::unexpected<Error> ByteReader::error() const { return fail(m_error, ErrorKind::InvalidData); }

Result<std::uint8_t> ByteReader::byte() {
  if (m_pos >= m_bytes.size()) return error();
  return m_bytes[m_pos++];
}

Result<std::uint64_t> ByteReader::varint() {
  std::uint64_t value = 0;
  for (int i = 0; i < 10; ++i) {
    if (m_pos >= m_bytes.size()) return error();
    std::uint8_t b = m_bytes[m_pos++];
    // The tenth byte holds only bit 63, so any value above 1 there would shift bits past 64.
    if (i == 9 && b > 1) return error();
    value |= static_cast<std::uint64_t>(b & 0x7f) << (7 * i);
    if ((b & 0x80) == 0) return value;
  }
  return error();
}

Result<std::int64_t> ByteReader::zigzag() {
  std::uint64_t v = ZUNO_TRY(varint());
  // ~(v & 1) + 1 is all ones when the low bit is set and zero otherwise, which undoes the sign
  // fold.
  return static_cast<std::int64_t>((v >> 1) ^ (~(v & 1) + 1));
}

Result<std::span<const std::uint8_t>> ByteReader::raw(std::size_t n) {
  if (n > remaining()) return error();
  auto out = m_bytes.subspan(m_pos, n);
  m_pos += n;
  return out;
}

Result<std::span<const std::uint8_t>> ByteReader::blob() {
  std::uint64_t n = ZUNO_TRY(varint());
  // The length is checked before the narrowing cast, so a 64-bit length cannot wrap on a 32-bit
  // size_t.
  if (n > remaining()) return error();
  return raw(static_cast<std::size_t>(n));
}

Result<double> ByteReader::f64() {
  auto b = ZUNO_TRY(raw(8));
  std::uint64_t bits = 0;
  for (int i = 0; i < 8; ++i) bits |= static_cast<std::uint64_t>(b[i]) << (8 * i);
  double value = 0;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

Result<std::uint64_t> ByteReader::count(std::size_t min_item_bytes) {
  std::uint64_t n = ZUNO_TRY(varint());
  if (min_item_bytes == 0) min_item_bytes = 1;
  // Dividing the remainder instead of multiplying the count keeps this test from overflowing; a
  // minimum of 0 is treated as 1.
  if (n > remaining() / min_item_bytes) return error();
  return n;
}

}  // namespace zuno::crdt
