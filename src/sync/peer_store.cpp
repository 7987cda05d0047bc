/*
 * Loads, checks and writes the peer store file. Loading opens the path without following links,
 * reads at most the size limit plus one byte, parses the text with JsonValue and maps it field by
 * field through JsonRecord into PeerRecord values, then checks the version, the record count and
 * each record's bounds. Writing builds the indented JSON text by hand, makes the parent folder
 * private and passes the text to the platform's atomic writer, logging any failure. The state
 * directory is resolved from the environment, with the password database as a fallback for the
 * home directory; no state is kept between calls.
 */
#include "src/sync/peer_store.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>

#include <fmt/format.h>

#include "lib/base/errno_error.h"
#include "lib/base/log.h"
#include "lib/base/strict_json.h"
#include "lib/base/unique_fd.h"
#include "platform/dedi_riduze_zare/atomic_write.h"
#include "platform/dedi_riduze_zare/private_folder.h"
#include "src/sync/json_value.h"

namespace zuno::sync {

namespace {

constexpr std::string_view LOG_TARGET = "zuno::sync";
// One fixed text for a link at the path, a file that is not regular, and a file over the size
// limit, so these cases carry no detail about the file.
constexpr std::string_view INVALID_STORE = "invalid peer store";
constexpr std::string_view BOUNDS_BREACHED = "peer store exceeds its structural bounds";

// These orders matter to the array form JsonRecord accepts, which fills fields by position;
// reordering an entry changes which slot feeds which field.
constexpr std::array<std::string_view, 2> FILE_FIELDS = {"version", "peers"};
constexpr std::array<std::string_view, 8> RECORD_FIELDS = {
    "id", "name", "descriptor", "approved_at", "pending_approval", "revoked_at", "last_sync_at", "last_error"};
constexpr std::array<std::string_view, 3> DESCRIPTOR_FIELDS = {"public_key", "addresses", "port"};

std::string io_text(int error, std::string_view context) { return errno_error(error, context).message(); }

// ---- loading ----

tl::expected<std::string, std::string> read_store_bytes(const std::filesystem::path& path, bool& missing) {
  // No link is followed and a FIFO does not block the open; both are then refused as not regular files.
  const UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  const int fd = file.get();
  // ENOENT is not an error: `missing` is set and the caller returns an empty peer list. ELOOP is
  // what O_NOFOLLOW gives for a link at the last component, so it is reported as an invalid store.
  if (fd < 0) {
    const int error = errno;
    if (error == ENOENT) {
      missing = true;
      return std::string();
    }
    if (error == ELOOP) return tl::unexpected(std::string(INVALID_STORE));
    return tl::unexpected(io_text(error, "open peer store"));
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0) return tl::unexpected(io_text(errno, "inspect peer store"));
  // The size is refused here before any byte is read.
  if (!S_ISREG(info.st_mode) || static_cast<std::uint64_t>(info.st_size) > MAX_PEER_STORE_BYTES) {
    return tl::unexpected(std::string(INVALID_STORE));
  }
  // One byte more than allowed tells a file that grew after the check from one that fits.
  std::string bytes(MAX_PEER_STORE_BYTES + 1, '\0');
  std::size_t filled = 0;
  // Reads until end of file or a full buffer, retrying reads interrupted by a signal.
  while (filled < bytes.size()) {
    const ssize_t got = ::read(fd, bytes.data() + filled, bytes.size() - filled);
    if (got < 0) {
      if (errno == EINTR) continue;
      return tl::unexpected(io_text(errno, "read peer store"));
    }
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  // With the limit at 1048576, a file that grew to 1048580 bytes after fstat fills 1048577 bytes
  // here and is refused.
  if (filled > MAX_PEER_STORE_BYTES) return tl::unexpected(std::string(INVALID_STORE));
  bytes.resize(filled);
  return bytes;
}

// Fields are read in declaration order and the first failure's text is returned; the port must fit
// a 32-bit signed integer.
tl::expected<PeerDescriptor, std::string> read_descriptor(const JsonValue& value) {
  auto record = JsonRecord::open(value, DESCRIPTOR_FIELDS, "struct PeerDescriptor");
  if (!record.has_value()) return tl::unexpected(std::move(record).error());
  PeerDescriptor descriptor;
  auto key = record->string("public_key");
  if (!key.has_value()) return tl::unexpected(std::move(key).error());
  auto addresses = record->string_list("addresses");
  if (!addresses.has_value()) return tl::unexpected(std::move(addresses).error());
  auto port = record->i32("port");
  if (!port.has_value()) return tl::unexpected(std::move(port).error());
  return PeerDescriptor{std::move(*key), std::move(*addresses), *port};
}

// Unwraps a field read into `out`, or leaves the error in `error`.
template <typename T>
bool take(tl::expected<T, std::string> read, T& out, std::string& error) {
  if (!read.has_value()) {
    error = std::move(read).error();
    return false;
  }
  out = std::move(*read);
  return true;
}

// `pending_approval` becomes false when absent or null, and the three optional fields become
// nullopt; `id`, `name`, `descriptor` and `approved_at` must be present.
tl::expected<PeerRecord, std::string> read_record(const JsonValue& value) {
  auto opened = JsonRecord::open(value, RECORD_FIELDS, "struct PeerRecord");
  if (!opened.has_value()) return tl::unexpected(std::move(opened).error());
  const JsonRecord& record = *opened;
  PeerRecord peer;
  std::string error;
  // The && chain stops at the first failing read, so `error` holds only that field's text.
  const bool ok = take(record.string("id"), peer.id, error) && take(record.string("name"), peer.name, error);
  if (!ok) return tl::unexpected(std::move(error));
  // `required` accepts a null value, so a null descriptor is passed on and judged by
  // JsonRecord::open inside read_descriptor.
  auto descriptor_value = record.required("descriptor");
  if (!descriptor_value.has_value()) return tl::unexpected(std::move(descriptor_value).error());
  if (!take(read_descriptor(**descriptor_value), peer.descriptor, error)) return tl::unexpected(std::move(error));
  const bool rest_ok = take(record.i64("approved_at"), peer.approved_at, error) &&
                       take(record.optional_bool("pending_approval", false), peer.pending_approval, error) &&
                       take(record.optional_i64("revoked_at"), peer.revoked_at, error) &&
                       take(record.optional_i64("last_sync_at"), peer.last_sync_at, error) &&
                       take(record.optional_string("last_error"), peer.last_error, error);
  if (!rest_ok) return tl::unexpected(std::move(error));
  return peer;
}

// The parsed file before checks; its version is compared by load_peer_store, not here.
struct PeerFile {
  std::uint32_t version = 0;
  std::vector<PeerRecord> peers;
};

// The version only has to fit 32 unsigned bits here. The first record that fails to read aborts
// the whole file.
tl::expected<PeerFile, std::string> read_peer_file(std::string_view bytes) {
  auto value = JsonValue::parse(bytes);
  if (!value.has_value()) return tl::unexpected(std::move(value).error());
  auto record = JsonRecord::open(*value, FILE_FIELDS, "struct PeerFile");
  if (!record.has_value()) return tl::unexpected(std::move(record).error());
  PeerFile file;
  std::string error;
  if (!take(record->u32("version"), file.version, error)) return tl::unexpected(std::move(error));
  auto required_peers = record->required("peers");
  if (!required_peers.has_value()) return tl::unexpected(std::move(required_peers).error());
  const JsonValue* peers = *required_peers;
  // The error names the field and the value's kind only, never its content.
  if (peers->kind() != JsonValue::Kind::Array) {
    return tl::unexpected(fmt::format("invalid type for field `peers`: {}, expected an array", peers->kind_name()));
  }
  for (const auto& item : peers->items()) {
    auto peer = read_record(item);
    if (!peer.has_value()) return tl::unexpected(std::move(peer).error());
    file.peers.push_back(std::move(*peer));
  }
  return file;
}

// Applied after parsing. Lengths are in bytes: a 257-byte id fails, as does a ninth address or an
// empty one.
bool within_bounds(const PeerRecord& peer) {
  // A peer id with a NUL in it names no device, and would read as a shorter id wherever it meets a C string.
  if (peer.id.find('\0') != std::string::npos) return false;
  if (peer.id.size() > MAX_PEER_TEXT_BYTES || peer.name.size() > MAX_PEER_TEXT_BYTES ||
      peer.descriptor.public_key.size() > MAX_PEER_TEXT_BYTES) {
    return false;
  }
  if (peer.descriptor.addresses.size() > 8) return false;
  for (const auto& address : peer.descriptor.addresses) {
    if (address.empty() || address.size() > 255) return false;
  }
  return true;
}

// ---- writing ----

void append_indent(std::string& out, int level) { out.append(static_cast<std::size_t>(level) * 2, ' '); }

// Writes the indent, the quoted key and ": ", leaving the value to the caller on the same line.
void append_key(std::string& out, int level, std::string_view key) {
  append_indent(out, level);
  json::append_string(out, key);
  out += ": ";
}

// Absent values are written as null so that every key appears in the file.
void append_optional_number(std::string& out, const std::optional<std::int64_t>& value) {
  out += value.has_value() ? std::to_string(*value) : "null";
}

// The opening brace continues the key's line, so only the closing brace is indented; an empty
// address list stays on one line as [].
void append_descriptor(std::string& out, int level, const PeerDescriptor& descriptor) {
  out += "{\n";
  append_key(out, level + 1, "public_key");
  json::append_string(out, descriptor.public_key);
  out += ",\n";
  append_key(out, level + 1, "addresses");
  if (descriptor.addresses.empty()) {
    out += "[]";
  } else {
    out += "[\n";
    for (std::size_t i = 0; i < descriptor.addresses.size(); ++i) {
      append_indent(out, level + 2);
      json::append_string(out, descriptor.addresses[i]);
      // A comma follows every address but the last.
      out += i + 1 < descriptor.addresses.size() ? ",\n" : "\n";
    }
    append_indent(out, level + 1);
    out += "]";
  }
  out += ",\n";
  append_key(out, level + 1, "port");
  out += std::to_string(descriptor.port);
  out += "\n";
  append_indent(out, level);
  out += "}";
}

// Indented first because it is an array element; keys are written in the order of RECORD_FIELDS.
void append_record(std::string& out, int level, const PeerRecord& peer) {
  append_indent(out, level);
  out += "{\n";
  append_key(out, level + 1, "id");
  json::append_string(out, peer.id);
  out += ",\n";
  append_key(out, level + 1, "name");
  json::append_string(out, peer.name);
  out += ",\n";
  append_key(out, level + 1, "descriptor");
  append_descriptor(out, level + 1, peer.descriptor);
  out += ",\n";
  append_key(out, level + 1, "approved_at");
  out += std::to_string(peer.approved_at);
  out += ",\n";
  append_key(out, level + 1, "pending_approval");
  out += peer.pending_approval ? "true" : "false";
  out += ",\n";
  append_key(out, level + 1, "revoked_at");
  append_optional_number(out, peer.revoked_at);
  out += ",\n";
  append_key(out, level + 1, "last_sync_at");
  append_optional_number(out, peer.last_sync_at);
  out += ",\n";
  append_key(out, level + 1, "last_error");
  if (peer.last_error.has_value()) {
    json::append_string(out, *peer.last_error);
  } else {
    out += "null";
  }
  out += "\n";
  append_indent(out, level);
  out += "}";
}

// A failure keeps only the folder helper's message, wrapped as a PeerStore error.
SyncResult<void> prepare_parent(const std::filesystem::path& parent) {
  auto made = dedi_riduze_zare::make_private_folder(parent);
  if (!made.has_value()) return sync_fail(SyncError::peer_store(made.error().message()));
  return {};
}

// Only a value beginning with '/' is kept; unset, empty and relative values all give nullopt.
std::optional<std::filesystem::path> absolute_path(const std::optional<std::string>& value) {
  if (!value.has_value() || value->empty() || value->front() != '/') return std::nullopt;
  return std::filesystem::path(*value);
}

// When sysconf reports no limit, a 16384-byte buffer is used. No entry for the user, a failed
// lookup, or a missing or relative home directory all give nullopt.
std::optional<std::filesystem::path> password_database_home() {
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::string buffer(size > 0 ? static_cast<std::size_t>(size) : 16384, '\0');
  struct passwd entry {};
  struct passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) {
    return std::nullopt;
  }
  return absolute_path(found->pw_dir != nullptr ? std::optional<std::string>(found->pw_dir) : std::nullopt);
}

}  // namespace

// The value is copied, so later changes to the environment do not affect the result.
std::optional<std::string> process_environment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

// With XDG_STATE_HOME unset or relative and HOME set to /home/u, the result is
// /home/u/.local/state; a relative HOME falls through to the password database.
std::optional<std::filesystem::path> private_state_directory(const EnvironmentLookup& environment) {
  if (auto state = absolute_path(environment("XDG_STATE_HOME"))) return state;
  auto home = absolute_path(environment("HOME"));
  if (!home.has_value()) home = password_database_home();
  if (!home.has_value()) return std::nullopt;
  return *home / ".local" / "state";
}

std::filesystem::path peer_store_path(const std::filesystem::path& state_directory) {
  return state_directory / PEER_STORE_DIRECTORY / PEER_STORE_FILE;
}

// The version is compared exactly. The count limit and record bounds are checked only after every
// record has parsed, and a single record out of bounds fails the whole load.
tl::expected<std::vector<PeerRecord>, std::string> load_peer_store(const std::filesystem::path& path) {
  bool missing = false;
  auto bytes = read_store_bytes(path, missing);
  if (!bytes.has_value()) return tl::unexpected(std::move(bytes).error());
  if (missing) return std::vector<PeerRecord>();
  auto file = read_peer_file(*bytes);
  if (!file.has_value()) return tl::unexpected(std::move(file).error());
  if (file->version != PEER_STORE_VERSION) return tl::unexpected(std::string("unsupported peer store version"));
  if (file->peers.size() > MAX_STORED_PEERS) return tl::unexpected(std::string(BOUNDS_BREACHED));
  for (const auto& peer : file->peers) {
    if (!within_bounds(peer)) return tl::unexpected(std::string(BOUNDS_BREACHED));
  }
  return std::move(file->peers);
}

// An empty list gives {\n  "version": 1,\n  "peers": []\n}. Otherwise records sit at level 2 and
// the hard-coded "  ]" closes the level-1 array.
std::string serialize_peer_store(const std::vector<PeerRecord>& peers) {
  std::string out = "{\n";
  append_key(out, 1, "version");
  out += std::to_string(PEER_STORE_VERSION);
  out += ",\n";
  append_key(out, 1, "peers");
  if (peers.empty()) {
    out += "[]\n}";
    return out;
  }
  out += "[\n";
  for (std::size_t i = 0; i < peers.size(); ++i) {
    append_record(out, 2, peers[i]);
    out += i + 1 < peers.size() ? ",\n" : "\n";
  }
  out += "  ]\n}";
  return out;
}

namespace {

// A path with no parent, such as a bare file name, is refused before anything is written; a
// failure to make the parent private also stops the write.
SyncResult<void> write_peer_file(const std::filesystem::path& path, const std::vector<PeerRecord>& peers) {
  const std::filesystem::path parent = path.parent_path();
  if (parent.empty()) return sync_fail(SyncError::peer_store("peer store has no parent"));
  ZUNO_TRY(prepare_parent(parent));
  auto written = dedi_riduze_zare::write_creating_parent_with_mode(path, serialize_peer_store(peers), 0600);
  // The text reaches the device list, so it names the system's reason and not the writer's temporary file.
  if (!written.has_value()) {
    // system_text gives an optional reason; when it is empty the writer's own message is used
    // instead.
    return sync_fail(
        SyncError::peer_store("write peer store: " + system_text(written.error()).value_or(written.error().message())));
  }
  return {};
}

}  // namespace

// The result is returned unchanged; logging is the only extra effect.
SyncResult<void> write_peer_store(const std::filesystem::path& path, const std::vector<PeerRecord>& peers) {
  auto written = write_peer_file(path, peers);
  // The worker shows the failure in its status; the log keeps it beside the other writers' failures.
  if (!written.has_value()) {
    log::warn(LOG_TARGET, "could not write the peer store",
              {{"path", path.string()}, {"error", written.error().display()}});
  }
  return written;
}

}  // namespace zuno::sync
