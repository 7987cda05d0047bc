#pragma once
// Saved documents built by hand, byte by byte, for tests of what a load does with files the library itself
// would never write: chunk bodies whose tables and columns are filled at will, compressed and framed as the
// save format frames them (see lib/crdt/save_format.cpp for the layout).

#include <zlib.h>
#include <zstd.h>

#include <array>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "lib/crdt/op_encoding.h"
#include "lib/crdt/save_columns.h"

namespace zuno::testing::crdt_files {

using Bytes = std::vector<std::uint8_t>;

using namespace zuno::crdt::op_encoding;
using namespace zuno::crdt::save_columns;

inline void put_varint(Bytes& out, std::uint64_t v) {
  while (v >= 0x80) {
    out.push_back(static_cast<std::uint8_t>(v | 0x80));
    v >>= 7;
  }
  out.push_back(static_cast<std::uint8_t>(v));
}

inline void put_zigzag(Bytes& out, std::int64_t v) {
  put_varint(out, (static_cast<std::uint64_t>(v) << 1) ^ static_cast<std::uint64_t>(v >> 63));
}

inline void put_blob(Bytes& out, const Bytes& bytes) {
  put_varint(out, bytes.size());
  out.insert(out.end(), bytes.begin(), bytes.end());
}

inline Bytes repeated(std::initializer_list<std::uint8_t> unit, std::size_t times) {
  Bytes out;
  out.reserve(unit.size() * times);
  for (std::size_t i = 0; i < times; ++i) out.insert(out.end(), unit.begin(), unit.end());
  return out;
}

// A chunk body: the tables with the counts they declare, the columns and the heads.
struct Body {
  std::uint64_t name_count = 1;
  Bytes names = [] {
    Bytes b;
    put_blob(b, Bytes(16, 0xA1));
    return b;
  }();
  std::uint64_t object_count = 0;
  Bytes objects;
  std::uint64_t changes = 0;
  std::uint64_t ops = 0;
  std::array<Bytes, COLUMN_COUNT> col;

  Bytes encode(std::size_t columns = COLUMN_COUNT) const {
    Bytes out;
    put_varint(out, name_count);
    out.insert(out.end(), names.begin(), names.end());
    put_varint(out, object_count);
    out.insert(out.end(), objects.begin(), objects.end());
    put_varint(out, changes);
    put_varint(out, ops);
    for (std::size_t i = 0; i < columns; ++i) put_blob(out, col[i]);
    put_varint(out, 0);  // heads
    return out;
  }
};

inline Bytes magic(std::uint64_t version) {
  Bytes out = {'Z', 'U', 'N', 'O', 'C', 'R', 'D', 'T'};
  put_varint(out, version);
  return out;
}

// A version-2 file of one chunk holding the body; a higher `level` makes a body of repeated bytes smaller.
inline Bytes file_v2(const Body& body, int level = 3) {
  const Bytes raw = body.encode();
  Bytes z(ZSTD_compressBound(raw.size()));
  z.resize(ZSTD_compress(z.data(), z.size(), raw.data(), raw.size(), level));
  Bytes out = magic(2);
  put_varint(out, 1);
  put_varint(out, raw.size());
  put_varint(out, z.size());
  const auto crc = static_cast<std::uint32_t>(crc32(0, z.data(), static_cast<uInt>(z.size())));
  for (int k = 0; k < 4; ++k) out.push_back(static_cast<std::uint8_t>(crc >> (8 * k)));
  out.insert(out.end(), z.begin(), z.end());
  return out;
}

inline Bytes file_v1(const Body& body) {
  const Bytes raw = body.encode(V1_COLUMN_COUNT);
  uLongf size = compressBound(raw.size());
  Bytes z(size);
  if (compress2(z.data(), &size, raw.data(), raw.size(), 9) != Z_OK) return {};
  Bytes out = magic(1);
  put_varint(out, raw.size());
  out.insert(out.end(), z.begin(), z.begin() + static_cast<std::ptrdiff_t>(size));
  return out;
}

// One change of `ops` Set operations of null on the root map's key "", starting at counter 1000 so that every
// operation may name predecessors just before it.
inline Body one_change(std::uint64_t ops) {
  Body b;
  b.changes = 1;
  b.ops = ops;
  b.col[CHANGE_ACTOR] = {0};
  put_zigzag(b.col[CHANGE_START], 999);
  b.col[CHANGE_DEP_COUNT] = {0};
  b.col[CHANGE_MESSAGE_LENGTH] = {0};
  put_varint(b.col[CHANGE_OP_COUNT], ops);
  b.col[OP_FLAGS] = Bytes(ops, flags_byte({.action = zuno::crdt::OpAction::Set}));
  b.col[OP_OBJECT] = Bytes(ops, 0);
  b.col[OP_KEY_LENGTH] = Bytes(ops, 0);
  b.col[OP_VALUE_TAG] = Bytes(ops, TAG_NULL);
  return b;
}

// `count` names of `length` bytes, told apart by their first eight bytes.
inline Body names_table(std::uint64_t count, std::size_t length) {
  Body b;
  b.name_count = count;
  b.names.clear();
  for (std::uint64_t i = 0; i < count; ++i) {
    Bytes name(length, 0);
    for (std::size_t k = 0; k < 8 && k < length; ++k) name[k] = static_cast<std::uint8_t>(i >> (8 * k));
    put_blob(b.names, name);
  }
  return b;
}

// One actor whose id is `name_bytes` long, and one change of `ops` operations by it, each naming an earlier
// operation of that actor as its predecessor: a change's hash input spells the id out once per operation.
// With 4 MiB and 10,000 operations this is a file of a few hundred bytes.
inline Bytes long_actor_file(std::size_t name_bytes, std::uint64_t ops) {
  Body b = one_change(ops);
  b.names.clear();
  put_blob(b.names, Bytes(name_bytes, 0x5A));
  for (std::uint64_t i = 0; i < ops; ++i) {
    b.col[OP_PRED_COUNT].push_back(1);
    b.col[OP_PRED].push_back(1);  // the operation just before
    b.col[OP_PRED].push_back(0);  // by actor 0
  }
  return file_v2(b, 19);
}

}  // namespace zuno::testing::crdt_files
