// Loads of hostile files: bodies built by hand, each filling one of the tables whose size the file itself
// declares, must be refused having allocated no more than a bound in proportion to the file's size; the
// processor time each refusal took is printed for reading, not held to a bound. Allocations are counted by
// replacing the global operator new of this test binary.

#include <gtest/gtest.h>
#include <malloc.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <new>
#include <optional>
#include <random>
#include <string>

#include "history_fixture.h"
#include "lib/crdt/document.h"
#include "support/crdt_files.h"
#include "support/timing.h"

namespace {

std::atomic<std::size_t> g_live{0};
std::atomic<std::size_t> g_peak{0};

// Set by a test to make every allocation that would take the live total past it fail.
std::atomic<std::size_t> g_fail_above{SIZE_MAX};

void* counted_new(std::size_t size) {
  if (size > g_fail_above.load() || g_live.load() > g_fail_above.load() - size) throw std::bad_alloc();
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
constexpr char CORRUPTED[] = "the document is corrupted";

using namespace zuno::testing::crdt_files;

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
  b.col[OP_VALUE_TAG] = {TAG_STRING};
  b.col[OP_VALUE_KEY_AT] = {0};
  put_varint(b.col[OP_TEXT_RUNS], runs);
  b.col[OP_VALUE_LENGTH] = Bytes(runs + 1, 0);
  b.col[OP_TEXT_REPEAT] = Bytes(runs, 1);
  b.col[OP_TEXT_REPEAT][0] = 0;
  put_zigzag(b.col[OP_TEXT_NUMBER], 1'000'000'000'000'000'000);
  b.col[OP_PRED_COUNT] = {0};
  return b;
}

// A body declaring the most changes and operations a file may hold, after a table of some 33,000 random names
// that no compressor can shrink: a file of 1.1 MiB, which without a ceiling on the budget could pay for the
// 850 MB that the declared counts are charged.
Bytes ceiling_file() {
  Body b;
  b.name_count = 33'000;
  b.names.clear();
  std::mt19937_64 rng(7);
  for (std::uint64_t i = 0; i < b.name_count; ++i) {
    Bytes name(32);
    for (std::uint8_t& byte : name) byte = static_cast<std::uint8_t>(rng());
    put_blob(b.names, name);
  }
  b.changes = 1u << 20;
  b.ops = 1u << 20;
  return file_v2(b);
}

struct HostileRow {
  const char* name;
  std::function<Bytes()> file;
  const char* message;  // none: any load error
};

TEST(LoadBounds, FilesFillingADeclaredTableAreRefusedWithinABoundedAllocation) {
  const HostileRow rows[] = {
      {"names: more than the table may hold", [] { return file_v2(names_table((1u << 20) + 1, 0)); }, TOO_LARGE},
      {"names: the longest allowed, in a body past what the file may inflate to",
       [] {
         Body b = names_table(8000, 32);
         b.col[CHANGE_MESSAGE] = Bytes(16u << 20, 0);
         return file_v2(b);
       },
       TOO_LARGE},
      {"names: longer than any actor id, past what the file may inflate to",
       [] { return file_v2(names_table(8000, 4096)); }, TOO_LARGE},
      {"names: longer than any actor id", [] { return file_v2(names_table(100, 4096)); }, CORRUPTED},
      {"names: one of 33 bytes", [] { return file_v2(names_table(1, 33)); }, CORRUPTED},
      {"names: one of 4 MiB, named by each of 10,000 operations", [] { return long_actor_file(4u << 20, 10'000); },
       CORRUPTED},
      {"names: one of 32 bytes, named by each of 200,000 operations", [] { return long_actor_file(32, 200'000); },
       TOO_LARGE},
      {"budget: counts a 1 MiB file could pay for only without a ceiling", [] { return ceiling_file(); }, TOO_LARGE},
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
    const std::size_t bound = std::min<std::size_t>(512u << 20, (32u << 20) + 1024 * file.size()) * 5 / 4 + (16u << 20);

    const std::size_t before = g_live.load();
    g_peak.store(before);
    std::optional<Result<Document>> loaded;
    const double seconds = zuno::testing::thread_cpu_seconds([&] { loaded.emplace(Document::load(file)); }, 1);
    const std::size_t peak = g_peak.load() - before;

    ASSERT_FALSE(loaded->has_value());
    if (row.message != nullptr) {
      EXPECT_EQ(loaded->error().message(), row.message);
    }
    // The allocation bound is what pins each refusal; the time printed below is for reading.
    EXPECT_LT(peak, bound) << file.size() << " bytes of file";
    std::printf("%-60s %8zu bytes: %7.1f ms, peak %7.1f MiB\n", row.name, file.size(), seconds * 1e3,
                static_cast<double>(peak) / (1 << 20));
  }
}

// A load that meets a machine short of memory fails like a load of a file too large to hold, however far it
// got, and leaves nothing allocated behind.
TEST(LoadBounds, ALoadThatRunsOutOfMemoryFailsWithAnError) {
  const Bytes file = testing::history_document(3000).save();
  struct Row {
    const char* name;
    std::size_t headroom;  // what the load may allocate
  };
  const Row rows[] = {
      {"4 KiB", 4u << 10},
      {"64 KiB", 64u << 10},
      {"512 KiB", 512u << 10},
      {"2 MiB", 2u << 20},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::size_t before = g_live.load();
    {
      g_fail_above.store(before + row.headroom);
      Result<Document> loaded = Document::load(file);
      g_fail_above.store(SIZE_MAX);
      ASSERT_FALSE(loaded.has_value());
      EXPECT_EQ(loaded.error().message(), TOO_LARGE);
    }
    EXPECT_EQ(g_live.load(), before) << "what the failed load allocated is released";
  }
  ASSERT_TRUE(Document::load(file).has_value()) << "the same file loads when memory allows";
}

}  // namespace
}  // namespace zuno::crdt
