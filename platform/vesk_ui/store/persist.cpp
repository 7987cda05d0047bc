#include "platform/vesk_ui/store/persist.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <string>
#include <system_error>

#include "lib/base/errno_error.h"
#include "lib/base/log.h"
#include "lib/base/unique_fd.h"
#include "lib/base/xdg.h"
#include "lib/crdt/document.h"
#include "platform/dedi_riduze_zare/merged_file.h"
#include "platform/dedi_riduze_zare/private_folder.h"

namespace vesk_ui::persist {

namespace {

constexpr std::string_view LOG_TARGET = "vesk_ui::persist";
constexpr mode_t PRIVATE_FILE_MODE = 0600;

std::string errno_text(int error) { return std::generic_category().message(error); }

struct FileContent {
  enum class State : std::uint8_t { Missing, TooLarge, Read };
  State state = State::Missing;
  std::uint64_t size = 0;
  zuno::crdt::Bytes bytes;
};

// Reads the whole file without following a final symbolic link, refusing anything but a regular file and
// stopping at MAX_FILE_BYTES, so that a hostile or runaway file cannot exhaust memory.
zuno::Result<FileContent> read_document_file(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    const int error = errno;
    if (error == ENOENT) return FileContent{};
    if (error == ELOOP) return zuno::fail("The library document path is a symbolic link.", zuno::ErrorKind::Io);
    return zuno::fail(zuno::errno_error(error, "Could not open the library document"));
  }
  const zuno::UniqueFd file(fd);
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    return zuno::fail(zuno::errno_error(errno, "Could not inspect the library document"));
  }
  if (!S_ISREG(info.st_mode)) return zuno::fail("The library document is not a regular file.", zuno::ErrorKind::Io);
  const auto size = static_cast<std::uint64_t>(info.st_size);
  if (size > MAX_FILE_BYTES) return FileContent{FileContent::State::TooLarge, size, {}};

  zuno::crdt::Bytes bytes;
  bytes.reserve(static_cast<std::size_t>(size));
  std::uint8_t buffer[64 * 1024];
  while (true) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return zuno::fail(zuno::errno_error(errno, "Could not read the library document"));
    }
    if (got == 0) break;
    // The file may grow while it is read; the bound holds whatever fstat said.
    if (bytes.size() + static_cast<std::size_t>(got) > MAX_FILE_BYTES)
      return FileContent{FileContent::State::TooLarge, bytes.size(), {}};
    bytes.insert(bytes.end(), buffer, buffer + got);
  }
  return FileContent{FileContent::State::Read, size, std::move(bytes)};
}

bool exists_without_following(const std::filesystem::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 || errno != ENOENT;
}

// Moves the damaged file to a name that nothing else holds, never replacing another file.
zuno::Result<std::filesystem::path> move_aside(const std::filesystem::path& path) {
  const auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  const std::string base = path.string() + ".damaged-" + std::to_string(seconds);
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::filesystem::path candidate = attempt == 0 ? base : base + "-" + std::to_string(attempt);
    if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, candidate.c_str(), RENAME_NOREPLACE) == 0) return candidate;
    const int error = errno;
    if (error == EEXIST) continue;
    if (error == EINVAL || error == ENOSYS) {
      // A file system without the no-replace rename: look first; a race here could only replace a file that
      // appeared under this unusual name in the meantime.
      if (exists_without_following(candidate)) continue;
      if (::rename(path.c_str(), candidate.c_str()) == 0) return candidate;
    }
    return zuno::fail("Could not move the damaged library document aside: " + errno_text(errno),
                      zuno::errno_kind(errno));
  }
  return zuno::fail("Could not find a free name to keep the damaged library document.", zuno::ErrorKind::Io);
}

// Why the file's content cannot be used as a document; none when `loaded` holds it.
std::optional<std::string> unreadable_reason(const FileContent& content, std::optional<zuno::crdt::Document>& loaded) {
  if (content.state == FileContent::State::TooLarge) {
    return "The file holds " + std::to_string(content.size) + " bytes, more than a library document may.";
  }
  auto document = zuno::crdt::Document::load(content.bytes);
  if (!document.has_value()) return document.error().message();
  loaded = std::move(*document);
  return std::nullopt;
}

// Keeps a file that is no document under a name of its own, so that a fresh document can take its place.
zuno::Result<std::filesystem::path> keep_damaged_aside(const std::filesystem::path& path, const std::string& reason) {
  auto kept = ZUNO_TRY(move_aside(path));
  zuno::log::warn(LOG_TARGET, "library document was unreadable; kept it aside and started a fresh one",
                  {{"path", path.string()}, {"kept_as", kept.string()}, {"error", reason}});
  return kept;
}

// Removes what saves killed mid-write left beside the file. A courtesy: a lock held elsewhere only skips it.
void remove_stale_temporaries(const dedi_riduze_zare::MergedFile& file) {
  auto removed = file.remove_stale_temporaries();
  if (removed.has_value() && *removed > 0) {
    zuno::log::info(LOG_TARGET, "removed temporaries of an interrupted save",
                    {{"path", file.path().string()}, {"count", std::to_string(*removed)}});
  }
}

bool valid_app_id(std::string_view app_id) {
  if (app_id.empty() || app_id.size() > 255 || app_id.front() == '.') return false;
  for (const char c : app_id) {
    const bool allowed =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_';
    if (!allowed) return false;
  }
  return true;
}

}  // namespace

Store::Store() : m_document(std::make_unique<zuno::crdt::Document>()), m_hook(*m_document) {}

Store::~Store() = default;

std::shared_ptr<Store> Store::in_memory() {
  std::shared_ptr<Store> store(new Store());
  store->m_saved_heads = store->m_document->heads();
  return store;
}

zuno::Result<std::shared_ptr<Store>> Store::open_file(const std::filesystem::path& path,
                                                      std::chrono::milliseconds lock_wait) {
  std::shared_ptr<Store> store(new Store());
  store->m_path = path;
  store->m_file = std::make_unique<dedi_riduze_zare::MergedFile>(path, PRIVATE_FILE_MODE, lock_wait);
  auto content = ZUNO_TRY(read_document_file(path));

  if (content.state != FileContent::State::Missing) {
    std::optional<zuno::crdt::Document> loaded;
    if (std::optional<std::string> unreadable = unreadable_reason(content, loaded)) {
      store->m_kept_aside = ZUNO_TRY(keep_damaged_aside(path, *unreadable));
    } else {
      *store->m_document = std::move(*loaded);
      store->m_file->note_read(content.bytes);
    }
  }
  remove_stale_temporaries(*store->m_file);
  store->m_saved_heads = store->m_document->heads();
  return store;
}

bool Store::has_unsaved_changes() const { return m_document->heads() != m_saved_heads; }

zuno::Result<void> Store::save(std::optional<std::chrono::milliseconds> lock_wait) {
  if (m_file == nullptr) return {};
  if (m_document->heads() == m_saved_heads) return {};
  const std::filesystem::path& path = m_file->path();
  dedi_riduze_zare::MergeSteps steps;
  steps.read = [&path]() -> zuno::Result<std::optional<zuno::crdt::Bytes>> {
    FileContent content = ZUNO_TRY(read_document_file(path));
    // A file removed meanwhile holds nothing to merge; the write puts the whole document back.
    if (content.state == FileContent::State::Missing) return std::nullopt;
    std::optional<zuno::crdt::Document> unused;
    if (content.state == FileContent::State::TooLarge) {
      ZUNO_TRY(keep_damaged_aside(path, *unreadable_reason(content, unused)));
      return std::nullopt;
    }
    return std::optional<zuno::crdt::Bytes>(std::move(content.bytes));
  };
  steps.merge = [this, &path](std::span<const std::uint8_t> bytes) -> zuno::Result<void> {
    auto loaded = zuno::crdt::Document::load(bytes);
    // Damaged since this store last looked: kept as at opening, and this document written in its place.
    if (!loaded.has_value()) {
      ZUNO_TRY(keep_damaged_aside(path, loaded.error().message()));
      return {};
    }
    return m_document->merge(*loaded);
  };
  steps.content = [this]() -> zuno::Result<zuno::crdt::Bytes> { return m_document->save(); };
  const dedi_riduze_zare::Replaced replaced = ZUNO_TRY(m_file->save(steps, lock_wait));
  m_saved_heads = m_document->heads();
  // The file holds the changes; calling them unsaved would only write them again.
  if (replaced.directory_sync_error.has_value()) {
    zuno::log::warn(LOG_TARGET, "library document was saved but its folder could not be synced",
                    {{"path", path.string()}, {"error", replaced.directory_sync_error->message()}});
  }
  return {};
}

bool Store::held_elsewhere(const zuno::Error& error) { return dedi_riduze_zare::FileLock::held_elsewhere(error); }

zuno::Result<std::filesystem::path> library_path(std::string_view app_id, const std::filesystem::path& data_dir) {
  if (!valid_app_id(app_id)) return zuno::fail("The application identifier cannot name a data folder.");
  return data_dir / "vesk" / std::string(app_id) / std::string(LIBRARY_FILE_NAME);
}

zuno::Result<std::shared_ptr<Store>> open_in(std::string_view app_id,
                                             const std::optional<std::filesystem::path>& data_dir) {
  if (!data_dir.has_value()) {
    zuno::log::warn(LOG_TARGET, "no data folder; the library is kept in memory for this run");
    return Store::in_memory();
  }
  auto path = ZUNO_TRY(library_path(app_id, *data_dir));
  ZUNO_TRY(dedi_riduze_zare::make_private_folder(path.parent_path().parent_path()));
  ZUNO_TRY(dedi_riduze_zare::make_private_folder(path.parent_path()));
  return Store::open_file(path);
}

zuno::Result<std::shared_ptr<Store>> open(std::string_view app_id) { return open_in(app_id, zuno::user_data_dir()); }

}  // namespace vesk_ui::persist
