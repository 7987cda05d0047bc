// Loads of hostile files: bodies built by hand, each filling one of the tables whose size the file itself
// declares, must be refused within a second having allocated no more than a bound in proportion to the
// file's size. Allocations are counted by replacing the global operator new of this test binary.

#include <gtest/gtest.h>
#include <malloc.h>
#include <zlib.h>
#include <zstd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <new>
#include <string>

#include "lib/crdt/document.h"

namespace {

std::atomic<std::size_t> g_live{0};
std::atomic<std::size_t> g_peak{0};

void* counted_new(std::size_t size) {
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  const std::size_t live = g_live.fetch_add(malloc_usable_size(p)) + malloc_usable_size(p);
  std::size_t peak = g_peak.load();
  while (live > peak && !g_peak.compare_exchange_weak(peak, live)) {
  }
  return p;
}

void counted_delete(void* p) noexcept {
  if (p == nullptr) return;
  g_live.fetch_sub(malloc_usable_size(p));
  std::free(p);
}

}  // namespace

void* operator new(std::size_t size) { return counted_new(size); }
void* operator new[](std::size_t size) { return counted_new(size); }
void operator delete(void* p) noexcept { counted_delete(p); }
void operator delete[](void* p) noexcept { counted_delete(p); }
void operator delete(void* p, std::size_t) noexcept { counted_delete(p); }
void operator delete[](void* p, std::size_t) noexcept { counted_delete(p); }

namespace zuno::crdt {
namespace {

constexpr char TOO_LARGE[] = "the document is too large";

// The columns of a chunk body, in their order in the file.
enum Column : std::size_t {
  CHANGE_ACTOR,
  CHANGE_START,
  CHANGE_DEP_COUNT,
  CHANGE_DEPS,
  CHANGE_MESSAGE_LENGTH,
  CHANGE_MESSAGE,
  CHANGE_OP_COUNT,
  OP_FLAGS,
  OP_OBJECT,
  OP_KEY_LENGTH,
  OP_KEY,
  OP_ELEMENT,
  OP_VALUE_TAG,
  OP_VALUE_NUMBER,
  OP_VALUE_KEY_AT,
  OP_VALUE_LENGTH,
  OP_VALUE_BYTES,
  OP_PRED_COUNT,
  OP_PRED,
  OP_TEXT_RUNS,
  OP_TEXT_REPEAT,
  OP_TEXT_NUMBER,
  COLUMN_COUNT,
};
constexpr std::size_t V1_COLUMN_COUNT = OP_PRED + 1;

void put_varint(Bytes& out, std::uint64_t v) {
  while (v >= 0x80) {
    out.push_back(static_cast<std::uint8_t>(v | 0x80));
    v >>= 7;
  }
  out.push_back(static_cast<std::uint8_t>(v));
}

void put_zigzag(Bytes& out, std::int64_t v) {
  put_varint(out, (static_cast<std::uint64_t>(v) << 1) ^ static_cast<std::uint64_t>(v >> 63));
}

void put_blob(Bytes& out, const Bytes& bytes) {
  put_varint(out, bytes.size());
  out.insert(out.end(), bytes.begin(), bytes.end());
}

Bytes repeated(std::initializer_list<std::uint8_t> unit, std::size_t times) {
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

Bytes magic(std::uint64_t version) {
  Bytes out = {'Z', 'U', 'N', 'O', 'C', 'R', 'D', 'T'};
  put_varint(out, version);
  return out;
}

Bytes file_v2(const Body& body) {
  const Bytes raw = body.encode();
  Bytes z(ZSTD_compressBound(raw.size()));
  z.resize(ZSTD_compress(z.data(), z.size(), raw.data(), raw.size(), 3));
  Bytes out = magic(2);
  put_varint(out, 1);
  put_varint(out, raw.size());
  put_varint(out, z.size());
  const auto crc = static_cast<std::uint32_t>(crc32(0, z.data(), static_cast<uInt>(z.size())));
  for (int k = 0; k < 4; ++k) out.push_back(static_cast<std::uint8_t>(crc >> (8 * k)));
  out.insert(out.end(), z.begin(), z.end());
  return out;
}

Bytes file_v1(const Body& body) {
  const Bytes raw = body.encode(V1_COLUMN_COUNT);
  uLongf size = compressBound(raw.size());
  Bytes z(size);
  EXPECT_EQ(compress2(z.data(), &size, raw.data(), raw.size(), 9), Z_OK);
  Bytes out = magic(1);
  put_varint(out, raw.size());
  out.insert(out.end(), z.begin(), z.begin() + static_cast<std::ptrdiff_t>(size));
  return out;
}

// One change of `ops` Set operations on the root map's key "", starting at counter 1000 so that every
// operation may name predecessors just before it.
Body one_change(std::uint64_t ops) {
  Body b;
  b.changes = 1;
  b.ops = ops;
  b.col[CHANGE_ACTOR] = {0};
  put_zigzag(b.col[CHANGE_START], 999);
  b.col[CHANGE_DEP_COUNT] = {0};
  b.col[CHANGE_MESSAGE_LENGTH] = {0};
  put_varint(b.col[CHANGE_OP_COUNT], ops);
  b.col[OP_FLAGS] = Bytes(ops, 0);
  b.col[OP_OBJECT] = Bytes(ops, 0);
  b.col[OP_KEY_LENGTH] = Bytes(ops, 0);
  b.col[OP_VALUE_TAG] = Bytes(ops, 0);
  return b;
}

Body names_table(std::uint64_t count, std::size_t length) {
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

Body objects_table(std::uint64_t count) {
  Body b;
  b.object_count = count;
  for (std::uint64_t i = 1; i <= count; ++i) {
    put_varint(b.objects, i);
    b.objects.push_back(0);
  }
  return b;
}

// Change i depends on the `width` changes before it (as many as there are), from `width` actors.
Body dependency_lists(std::uint64_t changes, std::uint64_t width) {
  Body b = names_table(width, 16);
  b.changes = changes;
  for (std::uint64_t i = 0; i < changes; ++i) {
    const std::uint64_t deps = std::min(i, width);
    put_varint(b.col[CHANGE_ACTOR], i % width);
    b.col[CHANGE_START].push_back(0);
    put_varint(b.col[CHANGE_DEP_COUNT], deps);
    for (std::uint64_t back = 1; back <= deps; ++back) put_varint(b.col[CHANGE_DEPS], back);
    b.col[CHANGE_MESSAGE_LENGTH].push_back(0);
    b.col[CHANGE_OP_COUNT].push_back(0);
  }
  return b;
}

// One string value made of `runs` numbers, each a repeat of the one before it.
Body repeated_numbers(std::uint64_t runs) {
  Body b = one_change(1);
  b.col[OP_VALUE_TAG] = {3};
  b.col[OP_VALUE_KEY_AT] = {0};
  put_varint(b.col[OP_TEXT_RUNS], runs);
  b.col[OP_VALUE_LENGTH] = Bytes(runs + 1, 0);
  b.col[OP_TEXT_REPEAT] = Bytes(runs, 1);
  b.col[OP_TEXT_REPEAT][0] = 0;
  put_zigzag(b.col[OP_TEXT_NUMBER], 1'000'000'000'000'000'000);
  b.col[OP_PRED_COUNT] = {0};
  return b;
}

struct HostileRow {
  const char* name;
  std::function<Bytes()> file;
  const char* message;  // none: any load error
};

TEST(LoadBounds, FilesFillingADeclaredTableAreRefusedQuicklyAndWithinABoundedAllocation) {
  const HostileRow rows[] = {
      {"names: more than the table may hold", [] { return file_v2(names_table((1u << 20) + 1, 0)); }, TOO_LARGE},
      {"names: long ones past what the file may inflate to", [] { return file_v2(names_table(8000, 4096)); },
       TOO_LARGE},
      {"objects: more than the table may hold", [] { return file_v2(objects_table((1u << 20) + 1)); }, TOO_LARGE},
      {"changes: more than the file pays for",
       [] {
         Body b;
         b.changes = 1'000'000;
         b.col[CHANGE_ACTOR] = Bytes(b.changes, 0);
         return file_v2(b);
       },
       TOO_LARGE},
      {"operations: more than the file pays for", [] { return file_v2(one_change(1'000'000)); }, TOO_LARGE},
      {"predecessors: more than a key may hold",
       [] {
         Body b = one_change(1);
         b.col[OP_PRED_COUNT] = {0x81, 0x02};  // 257
         b.col[OP_PRED] = repeated({1, 0}, 257);
         return file_v2(b);
       },
       TOO_LARGE},
      {"predecessors: the most a key may hold, on every operation",
       [] {
         Body b = one_change(15'000);
         for (int i = 0; i < 15'000; ++i) put_varint(b.col[OP_PRED_COUNT], 256);
         b.col[OP_PRED] = repeated({1, 0}, 15'000 * 256);
         return file_v2(b);
       },
       TOO_LARGE},
      {"dependencies: every change on all it may depend on", [] { return file_v2(dependency_lists(6000, 300)); },
       TOO_LARGE},
      {"text: one value of millions of numbers", [] { return file_v2(repeated_numbers(3'500'000)); }, TOO_LARGE},
      {"version 1: 64 MiB of object ids in 64 KiB",
       [] {
         Body b;
         b.object_count = 32u << 20;
         b.objects = repeated({1, 0}, b.object_count);
         return file_v1(b);
       },
       TOO_LARGE},
      {"version 1: predecessors",
       [] {
         Body b = one_change(15'000);
         for (int i = 0; i < 15'000; ++i) put_varint(b.col[OP_PRED_COUNT], 256);
         b.col[OP_PRED] = repeated({1, 0}, 15'000 * 256);
         return file_v1(b);
       },
       TOO_LARGE},
  };
  for (const HostileRow& row : rows) {
    SCOPED_TRACE(row.name);
    const Bytes file = row.file();
    // What a load may charge, with room for the charges being estimates and for the test's own allocations.
    const std::size_t bound = ((32u << 20) + 1024 * file.size()) * 5 / 4 + (16u << 20);

    const std::size_t before = g_live.load();
    g_peak.store(before);
    const auto started = std::chrono::steady_clock::now();
    auto loaded = Document::load(file);
    const auto elapsed = std::chrono::steady_clock::now() - started;
    const std::size_t peak = g_peak.load() - before;

    ASSERT_FALSE(loaded.has_value());
    if (row.message != nullptr) {
      EXPECT_EQ(loaded.error().message(), row.message);
    }
    EXPECT_LT(elapsed, std::chrono::seconds(1));
    EXPECT_LT(peak, bound) << file.size() << " bytes of file";
    std::printf("%-60s %8zu bytes: %6lld ms, peak %7.1f MiB\n", row.name, file.size(),
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count()),
                static_cast<double>(peak) / (1 << 20));
  }
}

}  // namespace
}  // namespace zuno::crdt
