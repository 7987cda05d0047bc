#pragma once
// vesk_ui::persist: where the launcher keeps the shared library document between runs.
// Implements: Store (the document with its toolkit hook, its file, whether the committed state differs from the
// file, atomic saving with mode 0600), the file's place ($XDG_DATA_HOME, else $HOME/.local/share, then
// "vesk/<application identifier>/library.doc", the two folders made private by
// dedi_riduze_zare/private_folder.h), and open(), which loads the file or starts
// a fresh document when there is none. A file that cannot be read as a document (damaged, truncated, larger than
// MAX_FILE_BYTES) is moved aside to "library.doc.damaged-<seconds since 1970>" (with "-<n>" added when that
// name is taken), a fresh document is used, and the warning "library document was unreadable; kept it aside
// and started a fresh one" is logged under "vesk_ui::persist" with the fields path, kept_as and error.
// A second running copy of the application may save the same file, so saving is a merge: under the lock that
// every saver takes ("library.doc.lock", see dedi_riduze_zare/file_lock.h; tried once without waiting, since
// saves run on the UI thread: when it is held the save fails and the changes stay unsaved for the next save),
// a file that changed since this store last read or wrote it is loaded and
// merged into the document, which is then written whole. Neither copy loses the other's changes, and each sees
// them in its document after its next save. A file found damaged at that point is kept aside as at opening.
// Opening removes, under the same lock, temporaries that a save killed mid-write left beside the file.
// Leaves out: merging with replicas on other devices.
//
// The launcher owns the store on the UI thread; nothing here is thread-safe.

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "lib/base/result.h"
#include "platform/vesk_ui/store/mergeable_document.h"

namespace zuno::crdt {
class Document;
}

namespace dedi_riduze_zare {
class MergedFile;
}

namespace vesk_ui::persist {

inline constexpr std::string_view LIBRARY_FILE_NAME = "library.doc";
// Larger files are not read: no saved library comes near this size.
inline constexpr std::uint64_t MAX_FILE_BYTES = 64ull * 1024 * 1024;
// How long a save waits for another process that holds the file's lock: not at all, the UI thread saves.
inline constexpr std::chrono::milliseconds SAVE_LOCK_WAIT{0};
// The wait of the last save, as the window closes: nothing is left to hold up, and nothing saves later.
inline constexpr std::chrono::milliseconds FINAL_SAVE_LOCK_WAIT{2000};

class Store {
 public:
  ~Store();
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  // A store whose document lives in memory only: save() writes nothing.
  static std::shared_ptr<Store> in_memory();
  // The store of the document file at `path` (its folder must exist): the file's document, or a fresh one
  // when there is no file yet; a file that is no document is moved aside (see the header note). Fails, leaving
  // the file alone, when the path cannot be read (permissions, a symbolic link or other non-regular file) or
  // a damaged file cannot be moved aside. `lock_wait` bounds each wait for the file's lock.
  static zuno::Result<std::shared_ptr<Store>> open_file(const std::filesystem::path& path,
                                                        std::chrono::milliseconds lock_wait = SAVE_LOCK_WAIT);

  zuno::crdt::Document& document() { return *m_document; }
  const zuno::crdt::Document& document() const { return *m_document; }
  // The document as the toolkit sees it: what the window hands to the widget tree and the action routing.
  widget::DocumentHook& document_hook() { return m_hook; }
  // The document file; none for a memory-only store.
  const std::optional<std::filesystem::path>& path() const { return m_path; }
  // Where a damaged file found by open_file() was moved.
  const std::optional<std::filesystem::path>& kept_aside() const { return m_kept_aside; }

  // True when the committed changes differ from those last loaded or saved (pending, uncommitted operations
  // do not count: they are not saved).
  bool has_unsaved_changes() const;
  // When there are unsaved changes: takes the file's lock, merges what another process saved meanwhile, and
  // writes the committed document atomically with mode 0600, making the folder 0700 (a symbolic link in the
  // folder's place is refused); dedi_riduze_zare/merged_file.h. A memory-only store succeeds without writing. On
  // failure (the lock held past its wait included: held_elsewhere() tells it) the
  // changes stay unsaved; merged changes stay merged. `lock_wait`, when given, replaces the store's wait.
  zuno::Result<void> save(std::optional<std::chrono::milliseconds> lock_wait = {});
  // Whether a failed save() only found the file's lock held by another process past the wait.
  static bool held_elsewhere(const zuno::Error& error);

 private:
  Store();

  std::unique_ptr<zuno::crdt::Document> m_document;
  MergeableDocument m_hook;
  std::optional<std::filesystem::path> m_path;
  std::optional<std::filesystem::path> m_kept_aside;
  std::vector<std::array<std::uint8_t, 32>> m_saved_heads;
  // The file with its lock and what this store last read or wrote of it; none for a memory-only store.
  std::unique_ptr<dedi_riduze_zare::MergedFile> m_file;
};
// <data dir>/vesk/<app id>/library.doc. Refused for an identifier that cannot be one folder name: empty,
// longer than 255 bytes, starting with '.', or holding anything but ASCII letters, digits, '.', '-' and '_'.
zuno::Result<std::filesystem::path> library_path(std::string_view app_id, const std::filesystem::path& data_dir);

// Opens the persistent store of the application `app_id`. Called by the launcher only.
// Creates the two folders with mode 0700 (and narrows the application's folder to 0700 when it is wider),
// then Store::open_file(). Without a data folder the store is memory-only, with the warning "no data folder;
// the library is kept in memory for this run".
zuno::Result<std::shared_ptr<Store>> open(std::string_view app_id);
// The same under an explicit data folder (none: memory-only); open() passes zuno::user_data_dir().
zuno::Result<std::shared_ptr<Store>> open_in(std::string_view app_id,
                                             const std::optional<std::filesystem::path>& data_dir);

}  // namespace vesk_ui::persist
