#pragma once
// Little building blocks of the document's binary forms: LEB128 variable-length integers, zigzag signed
// integers, length-prefixed byte strings. ByteReader checks every read against the bytes that remain and
// answers the sentence it was built with when a read runs past the end or a varint is malformed.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lib/base/result.h"

namespace zuno::crdt {

class ByteWriter {
 public:
  void byte(std::uint8_t b) { m_data.push_back(b); }
  void varint(std::uint64_t value);
  void zigzag(std::int64_t value);
  void raw(std::span<const std::uint8_t> bytes) { m_data.insert(m_data.end(), bytes.begin(), bytes.end()); }
  void raw(std::string_view bytes);
  // Length, then the bytes.
  void blob(std::span<const std::uint8_t> bytes);
  void blob(std::string_view bytes);
  void f64(double value);

  std::vector<std::uint8_t>& data() { return m_data; }
  const std::vector<std::uint8_t>& data() const { return m_data; }
  std::size_t size() const { return m_data.size(); }
  void clear() { m_data.clear(); }

 private:
  std::vector<std::uint8_t> m_data;
};

class ByteReader {
 public:
  ByteReader(std::span<const std::uint8_t> bytes, std::string error) : m_bytes(bytes), m_error(std::move(error)) {}

  Result<std::uint8_t> byte();
  // At most 10 bytes; a tenth byte above 1 would overflow 64 bits and is an error.
  Result<std::uint64_t> varint();
  Result<std::int64_t> zigzag();
  Result<std::span<const std::uint8_t>> raw(std::size_t n);
  // Length, then that many bytes; the length must fit in what remains.
  Result<std::span<const std::uint8_t>> blob();
  Result<double> f64();
  // A count of items that each take at least `min_item_bytes`: more than could fit in the rest is an error,
  // so that no caller sizes anything from an unchecked count.
  Result<std::uint64_t> count(std::size_t min_item_bytes = 1);

  std::size_t remaining() const { return m_bytes.size() - m_pos; }
  std::size_t position() const { return m_pos; }
  bool at_end() const { return m_pos == m_bytes.size(); }
  // The bytes between two positions, for a reader over one column of a table.
  std::span<const std::uint8_t> slice(std::size_t from, std::size_t to) const {
    return m_bytes.subspan(from, to - from);
  }
  tl::unexpected<Error> error() const;

 private:
  std::span<const std::uint8_t> m_bytes;
  std::size_t m_pos = 0;
  std::string m_error;
};

inline std::string_view as_chars(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

inline std::span<const std::uint8_t> as_bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace zuno::crdt
