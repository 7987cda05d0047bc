/*
 * Tests the peer store's load and write paths against real files. load_peer_store refuses anything
 * but a regular file of at most MAX_PEER_STORE_BYTES. It parses the file with the strict JSON
 * reader, checks the record count and text bounds, and returns the reader's or checker's message
 * as a string; a missing file loads as no peers. write_peer_store serializes with
 * serialize_peer_store through a temporary file in a 0700 directory. After success or a failed
 * write, only the store file remains. private_state_directory and peer_store_path choose where the
 * file lives.
 */
#include "src/sync/peer_store.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <optional>

#include "support/test_support.h"
#include "support/timing.h"

namespace zuno::sync {
namespace {

namespace fs = std::filesystem;

// Truncates first so each row fully replaces the previous file; binary mode keeps the bytes exact.
void write_file(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// lstat reports the entry itself, not a link target. The 07777 mask keeps the permission bits plus
// setuid, setgid and sticky, so 0700 and 0600 compare exactly.
unsigned mode_of(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0);
  return info.st_mode & 07777;
}

// Sorted so that comparisons do not depend on the order the directory iterator yields entries.
std::vector<std::string> directory_names(const fs::path& directory) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The descriptor key is the id itself, and the name uses its first eight characters, or all of a
// shorter id. approved_at is a fixed timestamp, and the optional fields stay empty.
PeerRecord record(std::string id) {
  PeerRecord peer;
  peer.id = std::move(id);
  peer.name = "Grayjay " + peer.id.substr(0, 8);
  peer.descriptor = {peer.id, {"192.168.1.20"}, 12315};
  peer.approved_at = 1700000000;
  return peer;
}

std::string one_record_file(std::string_view record_body) {
  return "{\"version\":1,\"peers\":[" + std::string(record_body) + "]}";
}

// extra goes between descriptor and approved_at, so it must be whole members, each ending in a
// comma.
std::string record_json(std::string_view extra) {
  return "{\"id\":\"k\",\"name\":\"n\",\"descriptor\":{\"public_key\":\"k\",\"addresses\":[\"h\"],\"port\":12315}," +
         std::string(extra) + "\"approved_at\":5}";
}

std::string record_with(std::string_view id, std::string_view name, std::string_view key, std::string_view addresses) {
  return "{\"id\":\"" + std::string(id) + "\",\"name\":\"" + std::string(name) +
         "\",\"descriptor\":{\"public_key\":\"" + std::string(key) + "\",\"addresses\":" + std::string(addresses) +
         ",\"port\":1},\"approved_at\":1}";
}

// Built with the store's own serializer, so the count bound is tested on text the writer itself
// produces.
std::string records_file(std::size_t count) {
  std::vector<PeerRecord> peers;
  for (std::size_t i = 0; i < count; ++i) peers.push_back(record("id" + std::to_string(i)));
  return serialize_peer_store(peers);
}

TEST(PeerStoreLoad, FileContentsWithinAndOutsideTheFormat) {
  const std::string bounds = "peer store exceeds its structural bounds";
  const std::string s256(256, 'x');
  const std::string s257(257, 'x');
  const std::string a255 = "[\"" + std::string(255, 'a') + "\"]";
  const std::string a256 = "[\"" + std::string(256, 'a') + "\"]";
  const std::string a8 = "[\"1\",\"2\",\"3\",\"4\",\"5\",\"6\",\"7\",\"8\"]";
  const std::string a9 = "[\"1\",\"2\",\"3\",\"4\",\"5\",\"6\",\"7\",\"8\",\"9\"]";
  struct Row {
    std::string name;
    std::string content;
    std::string error;  // empty: loads
  };
  // Each bound is fixed at its edge. 64 records, 256-byte id, name and key, 8 addresses and
  // 255-byte addresses all load. One more of any of these fails with the bounds message, as does
  // an empty address or a NUL anywhere in the id. Type and range errors name the field and the
  // expected integer type; a negative version is reported as out of range for u32.
  const std::vector<Row> rows = {
      {"64 records", records_file(64), ""},
      {"65 records", records_file(65), bounds},
      {"version 2", "{\"version\":2,\"peers\":[]}", "unsupported peer store version"},
      {"negative version", "{\"version\":-1,\"peers\":[]}", "number out of range for field `version`, expected u32"},
      {"version beyond 32 bits", "{\"version\":4294967296,\"peers\":[]}",
       "number out of range for field `version`, expected u32"},
      {"256-byte texts", one_record_file(record_with(s256, s256, s256, "[]")), ""},
      {"257-byte id", one_record_file(record_with(s257, "n", "k", "[]")), bounds},
      {"257-byte name", one_record_file(record_with("i", s257, "k", "[]")), bounds},
      {"257-byte public key", one_record_file(record_with("i", "n", s257, "[]")), bounds},
      {"8 addresses", one_record_file(record_with("i", "n", "k", a8)), ""},
      {"9 addresses", one_record_file(record_with("i", "n", "k", a9)), bounds},
      {"255-byte address", one_record_file(record_with("i", "n", "k", a255)), ""},
      {"256-byte address", one_record_file(record_with("i", "n", "k", a256)), bounds},
      {"empty address", one_record_file(record_with("i", "n", "k", "[\"\"]")), bounds},
      {"key twice in a record", one_record_file(record_json("\"name\":\"m\",")), "duplicate key at line 1 column 107"},
      {"NUL inside the id", one_record_file(record_with("ab\\u0000cd", "n", "k", "[]")), bounds},
      {"NUL ending the id", one_record_file(record_with("abcd\\u0000", "n", "k", "[]")), bounds},
      {"record without approved_at",
       one_record_file("{\"id\":\"k\",\"name\":\"n\",\"descriptor\":{"
                       "\"public_key\":\"k\",\"addresses\":[],\"port\":1}}"),
       "missing field `approved_at`"},
      {"fractional time", one_record_file(record_json("\"revoked_at\":1.5,")),
       "invalid type for field `revoked_at`: a number, expected i64"},
      {"time beyond 64 bits", one_record_file(record_json("\"last_sync_at\":9223372036854775808,")),
       "number out of range for field `last_sync_at`, expected i64"},
      {"smallest time", one_record_file(record_json("\"last_sync_at\":-9223372036854775808,")), ""},
      {"port beyond 32 bits",
       one_record_file("{\"id\":\"k\",\"name\":\"n\",\"descriptor\":{\"public_key\":\"k\",\"addresses\":[],"
                       "\"port\":2147483648},\"approved_at\":1}"),
       "number out of range for field `port`, expected i32"},
      {"file without peers", "{\"version\":1}", "missing field `peers`"},
      {"record without descriptor", one_record_file("{\"id\":\"k\",\"name\":\"n\",\"approved_at\":1}"),
       "missing field `descriptor`"},
      {"not json", "version 1", "expected value at line 1 column 1"},
      {"trailing text", "{\"version\":1,\"peers\":[]} x", "trailing characters at line 1 column 26"},
  };
  testing::TempDir dir;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // All rows reuse one path; write_file truncates, so each load sees only its own row.
    const fs::path path = dir / "grayjay-peers.json";
    write_file(path, row.content);
    auto loaded = load_peer_store(path);
    if (row.error.empty()) {
      EXPECT_TRUE(loaded.has_value()) << loaded.error();
    } else {
      ASSERT_FALSE(loaded.has_value());
      EXPECT_EQ(loaded.error(), row.error);
    }
  }
}

// Objects of many keys, up to the file's size limit: the duplicate-key check costs the same for each key
// however many came before, and no set of keys is slower than another. Each file is loaded at an eighth of the
// limit and at the limit, and the processor time of the two loads compared: a linear load costs some eight times
// more at the limit, a quadratic check (20 s at the limit against 20 ms) sixty-four times.
TEST(PeerStoreLoad, ObjectsOfManyKeysLoadInTimeInProportionToTheFile) {
  // "<prefix>0":0,"<prefix>1":0,... up to `bytes`: keys the reader does not know, which it checks and skips.
  const auto members = [](std::string_view prefix, std::size_t bytes) {
    std::string out;
    // Stops while the next member still fits with 30 bytes to spare, so the output never passes
    // `bytes` whatever the prefix or index length.
    for (std::size_t i = 0; out.size() + prefix.size() + 30 < bytes; ++i) out += fmt::format("\"{}{}\":0,", prefix, i);
    return out;
  };
  // The unknown members come before version and peers, so the file still loads once the reader
  // skips them.
  const std::string file_end = "\"version\":1,\"peers\":[]}";
  struct Row {
    std::string name;
    // The file, its members filling about `room` bytes.
    std::function<std::string(std::size_t room)> content;
    std::string error_start;  // empty: loads
  };
  // The repeated key comes last, so the reader must have kept every earlier key to catch it. The
  // 200-byte prefix makes keys that differ only at their end. The record row places the keys
  // inside a peer record and leaves 200 bytes for the record's own fields.
  const std::vector<Row> rows = {
      {"short keys", [&](std::size_t room) { return "{" + members("", room) + file_end; }, ""},
      {"short keys, the last one repeating the first",
       [&](std::size_t room) { return "{" + members("", room) + "\"0\":0," + file_end; },
       "duplicate key at line 1 column "},
      {"keys sharing a 200-byte prefix",
       [&](std::size_t room) { return "{" + members(std::string(200, 'p'), room) + file_end; }, ""},
      {"keys in one record", [&](std::size_t room) { return one_record_file(record_json(members("x", room - 200))); },
       ""},
  };
  // 100 bytes are kept for the opening brace and file_end, so the full-size file stays within the
  // limit.
  const std::size_t limit_room = MAX_PEER_STORE_BYTES - 100;
  // Three times the ratio of the sizes leaves room for what a load costs whatever its size and for a busy machine.
  constexpr double SLACK = 3.0;
  testing::TempDir dir;
  const fs::path path = dir / "grayjay-peers.json";
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::array<double, 2> seconds{};
    std::array<std::size_t, 2> bytes{};
    for (std::size_t i = 0; i < 2; ++i) {
      const std::string content = row.content(i == 0 ? limit_room / 8 : limit_room);
      // Checked so the load is timed on parsing and not refused for its size.
      ASSERT_LE(content.size(), MAX_PEER_STORE_BYTES);
      bytes[i] = content.size();
      write_file(path, content);
      std::optional<tl::expected<std::vector<PeerRecord>, std::string>> loaded;
      seconds[i] = testing::thread_cpu_seconds([&] { loaded = load_peer_store(path); }, 2);
      if (row.error_start.empty()) {
        EXPECT_TRUE(loaded->has_value()) << loaded->error();
      } else {
        ASSERT_FALSE(loaded->has_value());
        // Only the start is compared, because the column of the repeated key grows with the file.
        EXPECT_EQ(loaded->error().rfind(row.error_start, 0), 0u) << loaded->error();
      }
    }
    const double size_ratio = static_cast<double>(bytes[1]) / static_cast<double>(bytes[0]);
    // For example, if the eighth-size file takes 20 ms and the sizes differ by a factor of 8, the
    // bound is 3 × 8 × 20 = 480 ms. A linear load near 160 ms passes; a quadratic one near 1,280
    // ms fails.
    EXPECT_LT(seconds[1], SLACK * size_ratio * seconds[0])
        << bytes[0] << " bytes: " << seconds[0] << " s; " << bytes[1] << " bytes: " << seconds[1] << " s";
    std::printf("%-45s %8zu bytes: %7.1f ms, %8zu bytes: %7.1f ms\n", row.name.c_str(), bytes[0], seconds[0] * 1e3,
                bytes[1], seconds[1] * 1e3);
  }
}

// A missing file is no error and gives no peers. A file of exactly MAX_PEER_STORE_BYTES loads, and
// one byte more is refused. A directory, a symbolic link or a FIFO at the path all get the same
// generic message.
TEST(PeerStoreLoad, OnlyARegularFileOfAtMostOneMebibyteIsRead) {
  testing::TempDir dir;
  const fs::path path = dir / "grayjay-peers.json";
  auto missing = load_peer_store(path);
  ASSERT_TRUE(missing.has_value());
  EXPECT_TRUE(missing->empty());

  std::string limit = "{\"version\":1,\"peers\":[]}";
  // Pads with spaces, which JSON allows after the value, so the file reaches the limit exactly.
  limit.append(MAX_PEER_STORE_BYTES - limit.size(), ' ');
  write_file(path, limit);
  EXPECT_TRUE(load_peer_store(path).has_value());
  write_file(path, limit + " ");
  EXPECT_EQ(load_peer_store(path).error(), "invalid peer store");

  fs::remove(path);
  fs::create_directory(path);
  EXPECT_EQ(load_peer_store(path).error(), "invalid peer store");
  fs::remove(path);

  // A link is refused even when it points at a good store: the store is only ever our own file.
  write_file(dir / "elsewhere.json", "{\"version\":1,\"peers\":[]}");
  fs::create_symlink(dir / "elsewhere.json", path);
  EXPECT_EQ(load_peer_store(path).error(), "invalid peer store");
  fs::remove(path);

  // A FIFO would block a plain open forever.
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  EXPECT_EQ(load_peer_store(path).error(), "invalid peer store");
}

// An unknown key loads without complaint, and absent optional fields take their empty defaults.
// Writing the records back drops the unknown key.
TEST(PeerStoreLoad, OptionalKeysAndUnknownKeys) {
  testing::TempDir dir;
  const fs::path path = dir / "store.json";
  write_file(path, one_record_file(record_json("\"later\":{\"x\":[1,2]},")));
  auto loaded = load_peer_store(path);
  ASSERT_TRUE(loaded.has_value()) << loaded.error();
  ASSERT_EQ(loaded->size(), 1u);
  const PeerRecord& peer = loaded->front();
  EXPECT_EQ(peer.approved_at, 5);
  EXPECT_FALSE(peer.pending_approval);
  EXPECT_FALSE(peer.revoked_at.has_value());
  EXPECT_FALSE(peer.last_sync_at.has_value());
  EXPECT_FALSE(peer.last_error.has_value());
  ASSERT_TRUE(write_peer_store(path, *loaded).has_value());
  EXPECT_EQ(read_file(path).find("later"), std::string::npos);
}

// The writer's output is fixed byte for byte. It uses two-space indentation and a fixed member
// order, and writes every optional, absent ones as null. Quotes, line feeds and tabs are escaped,
// non-ASCII text is kept as is, and an empty peer list stays on one line.
TEST(PeerStoreWrite, ExactBytes) {
  PeerRecord full = record("AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=");
  full.descriptor.addresses = {"192.168.1.20", "phone.local"};
  full.pending_approval = true;
  full.revoked_at = 1700000100;
  full.last_sync_at = -1;
  full.last_error = "transport error: \"io\"\n\tfailed";
  PeerRecord bare = record("B");
  bare.name = "Tablet ✓";
  bare.descriptor.addresses.clear();
  EXPECT_EQ(serialize_peer_store({}), "{\n  \"version\": 1,\n  \"peers\": []\n}");
  EXPECT_EQ(serialize_peer_store({full, bare}),
            R"({
  "version": 1,
  "peers": [
    {
      "id": "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=",
      "name": "Grayjay AAAAAAAA",
      "descriptor": {
        "public_key": "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=",
        "addresses": [
          "192.168.1.20",
          "phone.local"
        ],
        "port": 12315
      },
      "approved_at": 1700000000,
      "pending_approval": true,
      "revoked_at": 1700000100,
      "last_sync_at": -1,
      "last_error": "transport error: \"io\"\n\tfailed"
    },
    {
      "id": "B",
      "name": "Tablet ✓",
      "descriptor": {
        "public_key": "B",
        "addresses": [],
        "port": 12315
      },
      "approved_at": 1700000000,
      "pending_approval": false,
      "revoked_at": null,
      "last_sync_at": null,
      "last_error": null
    }
  ]
})");
  testing::TempDir dir;
  // The parent directories do not exist yet; the write creates them, and the reload must equal
  // what was written.
  const fs::path path = dir / "state" / "vesk-zuno" / "grayjay-peers.json";
  ASSERT_TRUE(write_peer_store(path, {full, bare}).has_value());
  auto loaded = load_peer_store(path);
  ASSERT_TRUE(loaded.has_value()) << loaded.error();
  EXPECT_EQ(*loaded, (std::vector<PeerRecord>{full, bare}));
}

TEST(PeerStoreWrite, PrivateModesAndNoTemporaryLeft) {
  testing::TempDir dir;
  const fs::path parent = dir / "a" / "b";
  const fs::path path = parent / "grayjay-peers.json";
  ASSERT_TRUE(write_peer_store(path, {record("one")}).has_value());
  EXPECT_EQ(mode_of(parent), 0700u);
  EXPECT_EQ(mode_of(path), 0600u);
  // Loosening the parent shows that the write sets its mode again on a later call, not only when
  // creating it.
  fs::permissions(parent, fs::perms(0755));
  ASSERT_TRUE(write_peer_store(path, {record("one"), record("two")}).has_value());
  EXPECT_EQ(mode_of(parent), 0700u);
  EXPECT_EQ(mode_of(path), 0600u);
  // Only the store is left: no temporary remains after a successful replace.
  EXPECT_EQ(directory_names(parent), std::vector<std::string>{"grayjay-peers.json"});
  EXPECT_EQ(load_peer_store(path)->size(), 2u);

  // A bare file name has no parent to create or restrict, so the write is refused.
  auto no_parent = write_peer_store("grayjay-peers.json", {});
  ASSERT_FALSE(no_parent.has_value());
  EXPECT_EQ(no_parent.error(), SyncError::peer_store("peer store has no parent"));
}

// Restores the file-size limit and the SIGXFSZ disposition.
class FileSizeLimit {
 public:
  // SIGXFSZ is ignored first, so writing past the limit fails with an error instead of the signal
  // ending the process. Only the soft limit changes; the hard limit stays as saved in m_old.
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &m_old);
    m_old_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = m_old;
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &m_old);
    std::signal(SIGXFSZ, m_old_handler);
  }

 private:
  rlimit m_old{};
  void (*m_old_handler)(int) = nullptr;
};

TEST(PeerStoreWrite, FailedWriteKeepsTheOldFileAndRemovesTheTemporary) {
  testing::TempDir dir;
  const fs::path path = dir / "state" / "grayjay-peers.json";
  ASSERT_TRUE(write_peer_store(path, {record("old")}).has_value());
  const std::string before = read_file(path);
  std::vector<PeerRecord> many;
  // Twenty records serialize to far more than ten bytes beyond the one-record file, so the limit
  // is surely reached.
  for (int i = 0; i < 20; ++i) many.push_back(record("new" + std::to_string(i)));
  // Declared outside the block so the limit is lifted before the checks and before any other file
  // is written.
  SyncResult<void> written;
  {
    // The new content cannot be written in full: the write fails after the temporary file exists.
    FileSizeLimit limit(before.size() + 10);
    written = write_peer_store(path, many);
  }
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error().kind(), SyncError::Kind::PeerStore);
  EXPECT_EQ(written.error().text().rfind("write peer store: ", 0), 0u) << written.error().text();
  EXPECT_EQ(read_file(path), before);
  EXPECT_EQ(directory_names(path.parent_path()), std::vector<std::string>{"grayjay-peers.json"});
}

TEST(PrivateStateDirectory, XdgStateHomeOnlyWhenAbsolute) {
  struct Row {
    std::string name;
    std::map<std::string, std::string> environment;
    std::optional<std::string> expected;
  };
  const std::vector<Row> rows = {
      {"absolute state home", {{"XDG_STATE_HOME", "/x/state"}, {"HOME", "/home/u"}}, "/x/state"},
      {"empty state home", {{"XDG_STATE_HOME", ""}, {"HOME", "/home/u"}}, "/home/u/.local/state"},
      {"relative state home", {{"XDG_STATE_HOME", "state"}, {"HOME", "/home/u"}}, "/home/u/.local/state"},
      {"no state home", {{"HOME", "/home/u"}}, "/home/u/.local/state"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Answers from the row's map, so the test never reads or changes the process environment.
    auto lookup = [&](const char* name) -> std::optional<std::string> {
      auto it = row.environment.find(name);
      if (it == row.environment.end()) return std::nullopt;
      return it->second;
    };
    auto directory = private_state_directory(lookup);
    ASSERT_TRUE(directory.has_value());
    EXPECT_EQ(directory->string(), *row.expected);
  }
  // The store path adds the application's directory and the file name under the given state
  // directory.
  EXPECT_EQ(peer_store_path("/x/state").string(), "/x/state/vesk-zuno/grayjay-peers.json");
}

}  // namespace
}  // namespace zuno::sync
