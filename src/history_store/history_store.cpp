/*
 * Keeps the owner-local watch history in a mergeable document and in a private file. open inspects
 * the path with lstat and loads it through read_history_file, whose checks run on the opened
 * descriptor. A missing file gives a writable empty store, and any file that fails the checks
 * gives a disabled one. apply snapshots the document and dispatches the action through the host.
 * write_file then merges what another process wrote, compacts past the threshold and saves under
 * the file's lock, and apply restores the snapshot when that fails. The free helpers find the
 * latest clear and the visible entries, which both compaction and the history list use.
 */
#include "src/history_store/history_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <utility>

#include "lib/base/errno_error.h"
#include "lib/base/log.h"
#include "lib/base/unique_fd.h"
#include "lib/base/xdg.h"
#include "lib/blake3/blake3.h"
#include "platform/dedi_riduze_zare/atomic_write.h"
#include "platform/dedi_riduze_zare/merged_file.h"
#include "platform/vesk_ui/store/mergeable_document.h"
#include "platform/vesk_ui/widget/action_host.h"
#include "src/actions/doc_values.h"

namespace zuno::history_store {

namespace {

// The compacted document records one clear whose id is this prefix followed by the decimal clear
// time; a latest clear of 1700 becomes "compacted-clear:1700".
constexpr std::string_view COMPACTED_CLEAR_PREFIX = "compacted-clear:";
// Read and write for the owner only; compared below against just the permission bits of the opened
// file.
constexpr mode_t FILE_MODE = 0600;

// Wraps an errno value as an Error with no extra context text.
Error os_error(int error) { return zuno::errno_error(error, ""); }

// Carries the video id beside its record so that sorting and replay keep the two together.
struct HistoryEntry {
  std::string video_id;
  actions::HistoryEntryRecord record;
};

// A missing clears map or unreadable keys give 0, and keys for which doc_map_u64 returns nothing
// are skipped. With clears of 300 and 900 the result is 900; with no clears, any present entry
// stays visible.
std::uint64_t latest_clear_in(const crdt::Document& document, const crdt::ObjId& history) {
  std::optional<crdt::ObjId> clears = actions::doc_get_map(document, history, CLEARS_MAP);
  if (!clears.has_value()) return 0;
  Result<std::vector<std::string>> keys = document.keys(*clears);
  if (!keys.has_value()) return 0;
  std::uint64_t latest = 0;
  for (const std::string& key : *keys) {
    if (std::optional<std::uint64_t> value = actions::doc_map_u64(document, *clears, key)) {
      latest = std::max(latest, *value);
    }
  }
  return latest;
}

// An entry is kept only when its winning record exists, is marked present and was watched strictly
// after latest_clear. With a clear at 900, a record at 900 is hidden and one at 901 is shown.
// Results follow the document's key order.
std::vector<HistoryEntry> visible_entries_in(const crdt::Document& document, const crdt::ObjId& history,
                                             std::uint64_t latest_clear) {
  std::vector<HistoryEntry> visible;
  std::optional<crdt::ObjId> entries = actions::doc_get_map(document, history, ENTRIES_MAP);
  if (!entries.has_value()) return visible;
  Result<std::vector<std::string>> keys = document.keys(*entries);
  if (!keys.has_value()) return visible;
  for (std::string& key : *keys) {
    std::optional<actions::HistoryEntryRecord> record = actions::winning_history_record(document, *entries, key);
    if (!record.has_value() || !record->present || record->watched_at_ms <= latest_clear) continue;
    visible.push_back(HistoryEntry{std::move(key), std::move(*record)});
  }
  return visible;
}

// Only a stored value that reads as the boolean true counts; a missing, unreadable or non-boolean
// value gives false.
bool migration_marker_in(const crdt::Document& document, const crdt::ObjId& history) {
  Result<std::optional<crdt::Value>> value = document.get(history, MIGRATION_MARKER);
  if (!value.has_value() || !value->has_value()) return false;
  return actions::doc_value_as_bool(**value) == std::optional<bool>(true);
}

// Applies one action straight to a document, without going through an action host, and turns the
// action error into a plain Error. Compaction builds its new document this way.
Result<void> replay_into(crdt::Document& document, const OwnerHistoryAction& action) {
  vesk_actions::ActionResult<void> replayed = replay_history_mutation(action, document);
  if (!replayed.has_value()) return fail(replayed.error().to_error());
  return {};
}

// Reads the history file at `path`, which lstat() has just shown to exist. Every decision is taken on the
// opened descriptor: the file is opened without following a symbolic link (and without blocking, should a FIFO
// have been put in its place), its status is read through the descriptor and must match what lstat() saw, and
// the permissions are fixed with fchmod(), so that swapping the path between the steps can neither redirect
// the read nor make the store change the mode of another file.
Result<crdt::Bytes> read_history_file(const std::filesystem::path& path) {
  // lstat does not follow a final symbolic link, so a link at the path fails the regular-file
  // check instead of being read through.
  struct stat link_status {};
  if (::lstat(path.c_str(), &link_status) != 0) return fail(os_error(errno));
  if (!S_ISREG(link_status.st_mode)) return fail("history target is not a regular file");
  // Only files owned by the effective user are accepted, both here and again on the descriptor
  // below.
  const uid_t owner = ::geteuid();
  if (link_status.st_uid != owner) {
    return fail("history file is not owned by the current user", ErrorKind::PermissionDenied);
  }
  // The size is checked before opening, so an oversized file is never read at all.
  if (static_cast<std::uint64_t>(link_status.st_size) > HISTORY_FILE_LIMIT) {
    return fail("history file exceeds size limit");
  }

  // O_NOCTTY keeps a terminal device from becoming the controlling terminal, and O_CLOEXEC keeps
  // the descriptor out of child processes.
  const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!fd.valid()) return fail(os_error(errno));

  struct stat status {};
  if (::fstat(fd.get(), &status) != 0) return fail(os_error(errno));
  // Matching device and inode show that the descriptor refers to the very file lstat checked, and
  // not one swapped in between.
  if (!S_ISREG(status.st_mode) || status.st_uid != owner ||
      static_cast<std::uint64_t>(status.st_size) > HISTORY_FILE_LIMIT || status.st_dev != link_status.st_dev ||
      status.st_ino != link_status.st_ino) {
    return fail("history target changed while opening");
  }
  // Only the permission bits are compared; file type bits are masked off.
  if ((status.st_mode & 0777) != FILE_MODE) {
    if (dedi_riduze_zare::set_mode(fd.get(), FILE_MODE) != 0) {
      const int error = errno;
      if (!dedi_riduze_zare::mode_change_refused(error)) return fail(os_error(error));
      // A file system that keeps its own modes (FAT, many network mounts) shows its files with its own mode
      // and refuses to change it: nothing can be enforced there, and refusing the file would lose the history.
      dedi_riduze_zare::warn_kept_mode_once(path.parent_path(),
                                            "the file system keeps the history file's mode; it is read as it is",
                                            os_error(error).message());
    } else {
      // The status is read again after the change to confirm that the mode really became
      // owner-only.
      if (::fstat(fd.get(), &status) != 0) return fail(os_error(errno));
      if ((status.st_mode & 0777) != FILE_MODE) {
        return fail("could not enforce owner-only history file permissions", ErrorKind::PermissionDenied);
      }
    }
  }

  // The size seen above may grow while we read; one byte past the limit is enough to tell.
  crdt::Bytes bytes;
  // The buffer starts one byte larger than the reported size. With st_size 10 it holds 11 bytes:
  // the first read returns 10, the next returns 0, and the loop ends with filled at 10.
  bytes.resize(static_cast<std::size_t>(status.st_size) + 1);
  std::size_t filled = 0;
  while (filled <= HISTORY_FILE_LIMIT) {
    // A buffer that fills up doubles, capped at HISTORY_FILE_LIMIT + 1. That lets filled pass the
    // limit by one byte and end the loop without reading the rest.
    if (filled == bytes.size()) bytes.resize(std::min<std::size_t>(bytes.size() * 2, HISTORY_FILE_LIMIT + 1));
    const ssize_t count = ::read(fd.get(), bytes.data() + filled, bytes.size() - filled);
    if (count < 0) {
      // A read interrupted by a signal is retried rather than treated as an error.
      if (errno == EINTR) continue;
      return fail(os_error(errno));
    }
    if (count == 0) break;
    filled += static_cast<std::size_t>(count);
  }
  if (filled > HISTORY_FILE_LIMIT) return fail("history read exceeds size limit");
  // Drops the spare byte and any unused space, so the returned bytes are exactly what was read.
  bytes.resize(filled);
  return bytes;
}

// Keeps the raw bytes beside the parsed document so that the merged file can note exactly what was
// read.
struct LoadedHistory {
  crdt::Document document;
  crdt::Bytes bytes;
};

// Fails when either the checked read or the parse fails; open treats both cases as a file needing
// recovery.
Result<LoadedHistory> load_history_file(const std::filesystem::path& path) {
  crdt::Bytes bytes = ZUNO_TRY(read_history_file(path));
  crdt::Document document = ZUNO_TRY(crdt::Document::load(bytes));
  return LoadedHistory{std::move(document), std::move(bytes)};
}

// The file as another writer may have left it: nothing when it was removed meanwhile (the write puts the whole
// history back). It gets the same checks as at open, so that a file that cannot be used safely is never
// overwritten.
Result<std::optional<crdt::Bytes>> read_history_if_present(const std::filesystem::path& path) {
  // Any lstat error other than ENOENT fails the write, instead of treating the file as absent and
  // writing over it.
  struct stat link_status {};
  if (::lstat(path.c_str(), &link_status) != 0) {
    if (errno == ENOENT) return std::optional<crdt::Bytes>();
    return fail(os_error(errno));
  }
  return std::optional<crdt::Bytes>(ZUNO_TRY(read_history_file(path)));
}

// Removes what writers killed mid-write left beside the file. Cleaning is a courtesy, so a lock held elsewhere
// or a folder that cannot be listed only skips it.
void remove_stale_temporaries(const dedi_riduze_zare::MergedFile& file) {
  // A success reports how many temporaries were removed; only a nonzero count is logged at info
  // level.
  Result<std::size_t> removed = file.remove_stale_temporaries();
  if (!removed.has_value()) {
    log::debug(LOG_TARGET, "left owner history temporaries for later", {{"error", removed.error().message()}});
  } else if (*removed > 0) {
    log::info(LOG_TARGET, "removed temporaries of an interrupted owner history write",
              {{"count", std::to_string(*removed)}});
  }
}

}  // namespace

// Also 0 when the document has no "owner_history" map.
std::uint64_t latest_history_clear(const crdt::Document& document) {
  std::optional<crdt::ObjId> history = actions::doc_get_map(document, crdt::ObjId::root(), HISTORY_MAP);
  return history.has_value() ? latest_clear_in(document, *history) : 0;
}

std::vector<VisibleHistoryEntry> visible_history_entries(const crdt::Document& document) {
  std::vector<VisibleHistoryEntry> result;
  std::optional<crdt::ObjId> history = actions::doc_get_map(document, crdt::ObjId::root(), HISTORY_MAP);
  if (!history.has_value()) return result;
  // The latest clear is computed once for the whole pass; only the video id and watch time are
  // exposed.
  for (HistoryEntry& entry : visible_entries_in(document, *history, latest_clear_in(document, *history))) {
    result.push_back(VisibleHistoryEntry{std::move(entry.video_id), entry.record.watched_at_ms});
  }
  return result;
}

// Builds a fresh document from scratch rather than pruning this one, so the old entries' change
// history is left behind.
Result<std::optional<crdt::Document>> compact_history(const crdt::Document& document) {
  std::optional<crdt::ObjId> history = actions::doc_get_map(document, crdt::ObjId::root(), HISTORY_MAP);
  if (!history.has_value()) return std::optional<crdt::Document>();

  const bool migrated = migration_marker_in(document, *history);
  const std::uint64_t latest_clear = latest_clear_in(document, *history);
  std::vector<HistoryEntry> kept = visible_entries_in(document, *history, latest_clear);
  // Newest first, with equal times ordered by video id so the kept set does not depend on key
  // order. With a cap of 2 and entries a@5, b@5 and c@9, it keeps c then a.
  std::stable_sort(kept.begin(), kept.end(), [](const HistoryEntry& a, const HistoryEntry& b) {
    if (a.record.watched_at_ms != b.record.watched_at_ms) return a.record.watched_at_ms > b.record.watched_at_ms;
    return a.video_id < b.video_id;
  });
  // Keeps at most COMPACTION_KEEP entries after sorting; a shorter list is kept whole.
  if (kept.size() > COMPACTION_KEEP) kept.resize(COMPACTION_KEEP);

  crdt::Document compacted;
  for (const HistoryEntry& entry : kept) {
    // Each kept entry is replayed as present, with its original watch time and mutation id.
    ZUNO_TRY(replay_into(compacted, OwnerHistoryAction::SetEntry{entry.video_id, entry.record.watched_at_ms, true,
                                                                 entry.record.mutation_id}));
  }
  // The clear is replayed as well, so entries at or before it that arrive through a later merge
  // stay hidden.
  if (latest_clear != 0) {
    ZUNO_TRY(replay_into(compacted, OwnerHistoryAction::Clear{latest_clear, std::string(COMPACTED_CLEAR_PREFIX) +
                                                                                std::to_string(latest_clear)}));
  }
  // The marker is carried over so that legacy_migration_done stays true after compaction.
  if (migrated) ZUNO_TRY(replay_into(compacted, OwnerHistoryAction::LegacyMigrationComplete{}));
  // The replayed changes are committed before the document is handed back.
  compacted.commit();
  return std::optional<crdt::Document>(std::move(compacted));
}

// The file name is the hex digest of the owner id, not the id itself.
std::filesystem::path history_file_path(const std::filesystem::path& local_data_dir, std::string_view owner_id) {
  const blake3::Digest digest = blake3::hash(owner_id);
  return local_data_dir / "vesk" / "zuno" / "history" / (blake3::to_hex(digest) + ".automerge");
}

HistoryStore HistoryStore::open(std::string_view owner_id) { return open(owner_id, user_data_dir()); }

HistoryStore HistoryStore::open(std::string_view owner_id, const std::optional<std::filesystem::path>& local_data_dir,
                                std::size_t compaction_threshold, std::chrono::milliseconds lock_wait) {
  // Without a data directory the store is memory-only: it is not disabled, and its writes succeed
  // without touching disk.
  if (!local_data_dir.has_value()) return empty_document(compaction_threshold);
  std::filesystem::path path = history_file_path(*local_data_dir, owner_id);

  struct stat link_status {};
  // lstat separates "nothing there yet" (ENOENT) from a path that cannot be inspected.
  if (::lstat(path.c_str(), &link_status) != 0) {
    const int error = errno;
    if (error == ENOENT) {
      // Nothing there yet: the first accepted change creates the file.
      HistoryStore store(crdt::Document(), std::move(path), false, compaction_threshold, lock_wait);
      // Leftover temporaries are cleaned even when the history file itself is absent.
      remove_stale_temporaries(*store.m_file);
      return store;
    }
    log::warn(LOG_TARGET, "could not inspect owner history store; persistence disabled",
              {{"path", path.string()}, {"error", os_error(error).message()}});
    // With no path, m_file stays empty, and the disabled flag makes every write fail until the
    // next start.
    return HistoryStore(crdt::Document(), std::nullopt, true, compaction_threshold, lock_wait);
  }

  Result<LoadedHistory> loaded = load_history_file(path);
  if (!loaded.has_value()) {
    log::warn(LOG_TARGET, "owner history recovery required; refusing to overwrite existing store",
              {{"path", path.string()}, {"error", loaded.error().message()}});
    // Same outcome as the lstat failure above: the existing file is left untouched and every
    // change is refused.
    return HistoryStore(crdt::Document(), std::nullopt, true, compaction_threshold, lock_wait);
  }
  HistoryStore store(std::move(loaded->document), std::move(path), false, compaction_threshold, lock_wait);
  // Notes the bytes just read, so that a later save can tell whether another writer changed the
  // file since.
  store.m_file->note_read(loaded->bytes);
  remove_stale_temporaries(*store.m_file);
  return store;
}

HistoryStore HistoryStore::empty_document(std::size_t compaction_threshold) {
  return HistoryStore(crdt::Document(), std::nullopt, false, compaction_threshold, dedi_riduze_zare::NO_LOCK_WAIT);
}

HistoryStore::HistoryStore(crdt::Document document, std::optional<std::filesystem::path> path, bool disabled,
                           std::size_t compaction_threshold, std::chrono::milliseconds lock_wait)
    : m_document(std::move(document)),
      m_path(std::move(path)),
      m_persistence_disabled(disabled),
      m_compaction_threshold(compaction_threshold) {
  // m_file exists exactly when there is a path; write_file relies on this to tell a memory-only or
  // disabled store.
  if (m_path.has_value()) m_file.emplace(*m_path, FILE_MODE, lock_wait);
}

bool HistoryStore::apply(vesk_ui::ActionHost& host, const OwnerHistoryAction& action) {
  // The snapshot is taken before dispatch so that any later merge, compaction or write failure can
  // restore the document.
  const crdt::Bytes snapshot = m_document.save();

  const vesk_actions::ActionContext request =
      vesk_ui::ActionHost::new_request(std::string(HISTORY_APP_ID), std::string(HISTORY_SOURCE_LABEL), action);
  // The hook wraps m_document, so the dispatched action changes the store's document in place.
  vesk_ui::persist::MergeableDocument hook(m_document);
  vesk_actions::ActionResult<void> dispatched =
      host.dispatch_typed(hook, OwnerHistoryAction::PAYLOAD_KEY, action, request);
  if (!dispatched.has_value()) {
    log::warn(LOG_TARGET, "refused owner-local Zuno history action", {{"error", dispatched.error().display()}});
    return false;
  }

  std::optional<Error> compaction_failure;
  // apply is the only caller that asks for compaction.
  Result<void> written = write_file(true, compaction_failure);
  // Checked first, because a compaction failure also makes the write fail and must not be treated
  // as a lock conflict.
  if (compaction_failure.has_value()) {
    log::warn(LOG_TARGET, "could not compact owner-local Zuno history", {{"error", compaction_failure->message()}});
    restore(snapshot);
    return false;
  }
  // A lock held elsewhere keeps the change and marks it unwritten; m_write_error is left as it
  // was.
  if (!written.has_value() && dedi_riduze_zare::FileLock::held_elsewhere(written.error())) {
    // Another copy of the program is writing: the change stays, and the next write takes it along.
    log::info(LOG_TARGET, "owner-local Zuno history is being written by another process; the change is kept",
              {{"error", written.error().message()}});
    m_unwritten = true;
    return true;
  }
  if (!written.has_value()) {
    log::warn(LOG_TARGET, "could not persist owner-local Zuno history", {{"error", written.error().message()}});
    // Recorded for write_error() until a later write succeeds.
    m_write_error = written.error();
    restore(snapshot);
    return false;
  }
  m_write_error.reset();
  return true;
}

// No compaction here, and its failure slot goes unused.
Result<void> HistoryStore::persist() {
  std::optional<Error> no_compaction;
  return write_file(false, no_compaction);
}

// Writes only when a lock conflict left changes behind, and waits DEFAULT_LOCK_WAIT for the lock
// instead of not at all.
Result<void> HistoryStore::write_kept_changes() {
  if (!m_unwritten) return {};
  std::optional<Error> no_compaction;
  Result<void> written = write_file(false, no_compaction, dedi_riduze_zare::DEFAULT_LOCK_WAIT);
  if (!written.has_value()) {
    log::error(LOG_TARGET, "owner-local Zuno history kept while its file was locked could not be written",
               {{"error", written.error().message()}});
  }
  return written;
}

Result<void> HistoryStore::write_file(bool compact, std::optional<Error>& compaction_failure,
                                      std::optional<std::chrono::milliseconds> lock_wait) {
  // No file: a disabled store fails, and a memory-only store succeeds without writing.
  if (!m_file.has_value()) {
    if (m_persistence_disabled) return fail("owner history persistence is disabled pending recovery");
    return {};
  }
  dedi_riduze_zare::MergeSteps steps;
  // The read step runs the same checks as at open, so a file that has become unusable is never
  // overwritten.
  steps.read = [this] { return read_history_if_present(m_file->path()); };
  // Bytes another writer left are loaded and merged into m_document before the content step saves
  // it, so neither writer's changes are lost.
  steps.merge = [this](std::span<const std::uint8_t> bytes) -> Result<void> {
    const crdt::Document written_elsewhere = ZUNO_TRY(crdt::Document::load(bytes));
    return m_document.merge(written_elsewhere);
  };
  // Captures by reference, so a compaction failure reaches the caller's slot. Compaction is judged
  // on the saved size: with the default 512 KiB threshold, a 600 KiB save is compacted.
  steps.content = [&]() -> Result<crdt::Bytes> {
    if (compact && m_document.save().size() > m_compaction_threshold) {
      Result<std::optional<crdt::Document>> compacted = compact_history(m_document);
      if (!compacted.has_value()) {
        compaction_failure = compacted.error();
        return fail(compacted.error());
      }
      // A document without a history map has nothing to compact and is kept as it is.
      if (compacted->has_value()) m_document = std::move(**compacted);
    }
    crdt::Bytes bytes = m_document.save();
    if (bytes.size() > HISTORY_FILE_LIMIT) return fail("history store exceeds its size limit");
    return bytes;
  };
  const dedi_riduze_zare::Replaced replaced = ZUNO_TRY(m_file->save(steps, lock_wait));
  // Cleared only after a successful save; a failed save returns early through ZUNO_TRY and leaves
  // kept changes marked.
  m_unwritten = false;
  // The file already holds the change, so it stays: undoing it in memory would only make the two disagree.
  if (replaced.directory_sync_error.has_value()) {
    log::warn(LOG_TARGET, "owner-local Zuno history was written but its folder could not be synced",
              {{"error", replaced.directory_sync_error->message()}});
  }
  return {};
}

void HistoryStore::restore(std::span<const std::uint8_t> snapshot) {
  // When the snapshot cannot be loaded, the changed document stays in memory and the failure is
  // only logged.
  Result<crdt::Document> loaded = crdt::Document::load(snapshot);
  if (!loaded.has_value()) {
    log::error(LOG_TARGET, "could not restore owner history after persistence failure",
               {{"restore_error", loaded.error().message()}});
    return;
  }
  m_document = std::move(*loaded);
}

// False when the history map is missing.
bool HistoryStore::legacy_migration_done() const {
  std::optional<crdt::ObjId> history = actions::doc_get_map(m_document, crdt::ObjId::root(), HISTORY_MAP);
  return history.has_value() && migration_marker_in(m_document, *history);
}

}  // namespace zuno::history_store
