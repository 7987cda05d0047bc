#pragma once
// dedi_riduze_zare::MergedFile: one file that several running copies of a program rewrite whole, saved without
// losing what another copy wrote meanwhile. The shared library document and the owner-local history are saved
// through it.
// Implements: save(), one "lock, read what is there, merge, write" in this order: the file's folder is made
//   private (private_folder.h: a link of the user's to a folder of the user's is followed, a mode the file system
//   refuses is a warning); the file's lock (file_lock.h) is taken within
//   the bounded wait; the caller reads the file with its own bounds and checks; content that differs from what
//   this writer last read or wrote (a BLAKE3 digest) is handed to the caller's merge; the caller's bytes are then
//   written by atomic replacement (atomic_write.h) with the file's mode, and the lock is released. The digest
//   is taken over only once the write succeeded, so that a writer whose save failed merges the file again.
//   remove_stale_temporaries() removes, under the same lock, what a writer killed mid-write left beside the
//   file.
// Leaves out: what the content is, how it merges, and what to do with a file that cannot be read; the caller's
//   steps decide.
//
// A MergedFile is owned by one thread at a time; the lock orders processes (and MergedFiles within one).

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "lib/base/result.h"
#include "lib/blake3/blake3.h"
#include "platform/dedi_riduze_zare/atomic_write.h"
#include "platform/dedi_riduze_zare/file_lock.h"

namespace dedi_riduze_zare {

using Bytes = std::vector<std::uint8_t>;

// What the caller does at each step of MergedFile::save(); each is called with the lock held.
struct MergeSteps {
  // The file's content as it is now; none when there is nothing to merge (no file). An error fails the save.
  std::function<zuno::Result<std::optional<Bytes>>()> read;
  // Takes in content another writer left (only content that differs from what this writer last read or wrote).
  std::function<zuno::Result<void>(std::span<const std::uint8_t>)> merge;
  // The bytes to write, asked for after the merge.
  std::function<zuno::Result<Bytes>()> content;
};

class MergedFile {
 public:
  MergedFile(std::filesystem::path path, mode_t mode, std::chrono::milliseconds lock_wait = DEFAULT_LOCK_WAIT)
      : m_path(std::move(path)), m_mode(mode), m_lock_wait(lock_wait) {}

  const std::filesystem::path& path() const { return m_path; }

  // Notes `bytes` as the file's content this writer has read (at opening), so that an unchanged file is not
  // merged again.
  void note_read(std::span<const std::uint8_t> bytes) { m_digest = zuno::blake3::hash(bytes); }

  // Locks, reads, merges and writes (see the header note). An error means that the file was not replaced; a
  // folder that could not be synced after the replacement is reported in the result instead. `lock_wait`, when
  // given, bounds the wait for the lock in place of the file's own bound.
  zuno::Result<Replaced> save(const MergeSteps& steps, std::optional<std::chrono::milliseconds> lock_wait = {});

  // Removes, under the file's lock, the temporaries of writers killed mid-write. Answers how many (none when the
  // folder is missing or no real folder); fails when the lock stays held elsewhere or the folder cannot be
  // listed.
  zuno::Result<std::size_t> remove_stale_temporaries() const;

 private:
  std::filesystem::path m_path;
  mode_t m_mode;
  std::chrono::milliseconds m_lock_wait;
  // The digest of the file's content as this writer last read or wrote it; none while it has seen no file.
  std::optional<zuno::blake3::Digest> m_digest;
};

}  // namespace dedi_riduze_zare
