#pragma once
// zuno::history_store::HistoryStore: the owner-local watch history. It owns a mergeable document, kept apart
// from the shared library so that the history is never replicated as a whole, and the private file that holds
// it: <local data>/vesk/zuno/history/<BLAKE3 hex of the owner id>.automerge, mode 0600, in a 0700 directory,
// at most 4 MiB, always replaced atomically.
//
// Document layout: the root map "owner_history" holds "entries" (video id -> JSON text of a
// HistoryEntryRecord), "clears" (clear id -> decimal milliseconds) and the boolean "legacy_shared_migration_v1".
// An entry is visible when its winning record is present and newer than the latest clear.
//
// Every change arrives as an OwnerHistoryAction and is written to the file at once; when the write fails the
// document goes back to what it was before the change. Another running copy of the program may write the same
// file, so a write is a merge, the one that the shared library document's saves make too
// (dedi_riduze_zare/merged_file.h): under the lock shared by every writer of the file, a file
// that changed since this store last read or wrote it is loaded and merged into the document, which is then
// written whole. Neither copy loses the other's changes, and each sees them once it has written. The store is
// used on the UI thread, so it never waits for the lock: when another copy holds it, the change is kept in the
// document (it is history for the run already) and written with the next change. At open,
// temporaries that a writer killed mid-write left beside the file are removed under the same lock. A file that cannot
// be used safely (not a regular file, someone else's, too large, unreadable, not a document) is never touched: the
// store opens disabled and refuses every change until the next start, so that the user can recover the file. The file
// is inspected through the opened descriptor (no symbolic link is followed, permissions are fixed with fchmod) so that
// a path swapped between the checks cannot redirect a read or a permission change. A file system that keeps its own
// modes (it refuses the change with EPERM or ENOTSUP) has its file read as it is, with a warning once per folder.
//
// One store per application object, used on the UI thread only; the file lock only orders processes.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lib/base/result.h"
#include "lib/crdt/document.h"
#include "platform/dedi_riduze_zare/merged_file.h"
#include "src/history_store/owner_history_action.h"

namespace vesk_ui {
class ActionHost;
}

namespace zuno::history_store {

inline constexpr std::string_view LOG_TARGET = "zuno::history_store";
// The application id and source label of every history dispatch request.
inline constexpr std::string_view HISTORY_APP_ID = "org.zuno.Zuno";
inline constexpr std::string_view HISTORY_SOURCE_LABEL = "Zuno owner-local history";

// The history file is refused above this size when read and when written.
inline constexpr std::uint64_t HISTORY_FILE_LIMIT = 4 * 1024 * 1024;
// A saved document larger than this is rebuilt from its newest visible entries.
inline constexpr std::size_t COMPACTION_THRESHOLD = 512 * 1024;
inline constexpr std::size_t COMPACTION_KEEP = 50;

// One entry of the history list.
struct VisibleHistoryEntry {
  std::string video_id;
  std::uint64_t watched_at_ms = 0;
  bool operator==(const VisibleHistoryEntry&) const = default;
};

// The largest decimal value under "owner_history"/"clears"; 0 when there is none.
std::uint64_t latest_history_clear(const crdt::Document& document);
// The visible entries of "owner_history"/"entries" in the document's key order: winning record present and
// watched strictly after the latest clear. The application reads its history list with this at every sync.
std::vector<VisibleHistoryEntry> visible_history_entries(const crdt::Document& document);

// A new committed document holding the COMPACTION_KEEP newest visible entries (newest first, ties by video id),
// one clear "compacted-clear:<latest>" when a clear existed, and the migration marker when it was set. None
// (nothing to compact) when "owner_history" is not a readable map.
Result<std::optional<crdt::Document>> compact_history(const crdt::Document& document);

// <data dir>/vesk/zuno/history/<64 hex digits of BLAKE3(owner id)>.automerge
std::filesystem::path history_file_path(const std::filesystem::path& local_data_dir, std::string_view owner_id);

class HistoryStore {
 public:
  // Opens the history of `owner_id` under the user's data folder (lib/base/xdg.h). Never fails: the outcome is a
  // normal store (with its path), a memory-only store (no data directory) or a disabled one.
  static HistoryStore open(std::string_view owner_id);
  // The same under `local_data_dir` (none: memory-only). `compaction_threshold` and `lock_wait` (how long a
  // write waits for another process's lock on the file: not at all on the UI thread) exist for tests.
  static HistoryStore open(std::string_view owner_id, const std::optional<std::filesystem::path>& local_data_dir,
                           std::size_t compaction_threshold = COMPACTION_THRESHOLD,
                           std::chrono::milliseconds lock_wait = dedi_riduze_zare::NO_LOCK_WAIT);
  // A memory-only store with an empty document.
  static HistoryStore empty_document(std::size_t compaction_threshold = COMPACTION_THRESHOLD);

  // Replays `action` through `host` (typed dispatch under OwnerHistoryAction::PAYLOAD_KEY), merges what
  // another process wrote to the file meanwhile, compacts a document grown past the threshold and writes it.
  // True when accepted and, with a path, written, or kept for the next write because another process holds the
  // file's lock (has_unwritten_changes()). On a failed merge, compaction or write the document is restored to
  // what it was before the call; a refused dispatch leaves what the executor left (it rolls its own change
  // back). Once the file has been replaced the change is kept: a failure to sync the folder afterwards is only
  // logged.
  bool apply(vesk_ui::ActionHost& host, const OwnerHistoryAction& action);
  // Merges the file's changes into the document and writes the document to its file, under the file's lock.
  // A memory-only store succeeds without writing; a disabled one fails.
  Result<void> persist();
  // The last write as the program closes: changes kept because another process held the lock are written,
  // waiting for the lock as long as a write off the UI thread may, so that they are not lost with the run.
  // Nothing to do succeeds at once; a failure is logged and returned.
  Result<void> write_kept_changes();
  // Replaces the document by one loaded from `snapshot`; when that fails, logs and keeps the current one.
  void restore(std::span<const std::uint8_t> snapshot);
  // True when "owner_history"/"legacy_shared_migration_v1" is the boolean true.
  bool legacy_migration_done() const;

  // Why the latest write failed (taking the lock, merging or writing the file); none once a write succeeded.
  const std::optional<Error>& write_error() const { return m_write_error; }
  // True while the document holds changes kept because the file's lock was held elsewhere; the next write
  // (apply or persist) writes them.
  bool has_unwritten_changes() const { return m_unwritten; }

  const crdt::Document& document() const { return m_document; }
  const std::optional<std::filesystem::path>& path() const { return m_path; }
  bool persistence_disabled() const { return m_persistence_disabled; }

 private:
  HistoryStore(crdt::Document document, std::optional<std::filesystem::path> path, bool disabled,
               std::size_t compaction_threshold, std::chrono::milliseconds lock_wait);

  // Merges the file's changes into the document and writes it, under the file's lock (merged_file.h); with
  // `compact`, a document grown past the threshold is compacted after the merge, and a failure to do so is
  // also put in `compaction_failure`. A memory-only store succeeds without writing; a disabled one fails.
  Result<void> write_file(bool compact, std::optional<Error>& compaction_failure,
                          std::optional<std::chrono::milliseconds> lock_wait = {});

  crdt::Document m_document;
  std::optional<std::filesystem::path> m_path;
  bool m_persistence_disabled = false;
  std::size_t m_compaction_threshold = COMPACTION_THRESHOLD;
  // The file with its lock and what this store last read or wrote of it; none without a path.
  std::optional<dedi_riduze_zare::MergedFile> m_file;
  std::optional<Error> m_write_error;
  bool m_unwritten = false;
};

}  // namespace zuno::history_store
