#pragma once
// vesk_ui::local_state::LocalStateInner: a text shared in place between its owner (the application object)
// and a widget that edits it (a TextInput), surviving rebuilds of the widget tree.
// Implements: the read-write lock with scoped read and write access, the text, the generation counter
// (64-bit, starting at 0, advanced with release ordering after the new text is in place and read with acquire
// ordering), the cell's WakeHandle, publish() (the owner's replacement: asked of the wake handle, refused
// without a change when the handle refuses or the generation would overflow), edit() (an editor's change
// in place), and the caret and selection the editor left at a generation, so that an editor built again over the
// same text (the tree was rebuilt) carries on where the last one was.
// Leaves out: notification of readers; they compare generations when they look.
//
// Threading: shared through std::shared_ptr; every member may be called from any thread. The lock is held
// only while a text is copied or replaced; never call back into the cell while holding one of its locks.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <utility>

#include "platform/vesk_ui/widget/wake.h"

namespace vesk_ui::local_state {

class LocalStateInner {
 public:
  explicit LocalStateInner(std::string text = {}, wake::WakeHandle wake = {})
      : m_text(std::move(text)), m_wake(std::move(wake)) {}
  LocalStateInner(const LocalStateInner&) = delete;
  LocalStateInner& operator=(const LocalStateInner&) = delete;

  // Shared access to the text while the object lives.
  class ReadAccess {
   public:
    const std::string& text() const { return *m_text; }

   private:
    friend class LocalStateInner;
    ReadAccess(std::shared_mutex& mutex, const std::string& text) : m_lock(mutex), m_text(&text) {}
    std::shared_lock<std::shared_mutex> m_lock;
    const std::string* m_text;
  };

  // Exclusive access to the text while the object lives. Whoever changes the text through it advances the
  // generation afterwards (set_generation), once the access is released.
  class WriteAccess {
   public:
    std::string& text() { return *m_text; }

   private:
    friend class LocalStateInner;
    WriteAccess(std::shared_mutex& mutex, std::string& text) : m_lock(mutex), m_text(&text) {}
    std::unique_lock<std::shared_mutex> m_lock;
    std::string* m_text;
  };

  ReadAccess read() const { return ReadAccess(m_mutex, m_text); }
  WriteAccess write() { return WriteAccess(m_mutex, m_text); }
  // A copy of the text, taken under the read lock.
  std::string copy_text() const { return std::string(read().text()); }

  std::uint64_t generation() const;
  void set_generation(std::uint64_t generation);

  const wake::WakeHandle& wake_handle() const { return m_wake; }

  struct Publication {
    bool published = false;
    std::uint64_t generation = 0;
    bool operator==(const Publication&) const = default;
  };
  // Replaces the text as its owner does: asks the wake handle, then replaces the text under the write lock and
  // stores the next generation. A refusal, or a generation that would overflow, changes nothing and answers
  // not published with the current generation.
  Publication publish(std::string text);

  // Changes the text in place under the write lock (an editor typing) and advances the generation, unless it
  // is already at its maximum. Answers the generation after the change.
  // The caret and the other end of the selection (byte offsets) an editor left at a generation of the text.
  struct Selection {
    std::size_t caret = 0;
    std::size_t anchor = 0;
    std::uint64_t generation = 0;
    bool operator==(const Selection&) const = default;
  };
  void remember_selection(Selection selection);
  // The selection remembered for the current generation; none once the text changed since (an editor then puts
  // the caret at the end).
  std::optional<Selection> current_selection() const;

  template <typename Change>
  std::uint64_t edit(Change&& change) {
    {
      WriteAccess access = write();
      std::forward<Change>(change)(access.text());
    }
    return advance_generation();
  }

 private:
  std::uint64_t advance_generation();

  mutable std::shared_mutex m_mutex;
  std::string m_text;
  std::atomic<std::uint64_t> m_generation{0};
  wake::WakeHandle m_wake;
  mutable std::mutex m_selection_mutex;
  std::optional<Selection> m_selection;
};

}  // namespace vesk_ui::local_state
