#pragma once
// The two kinds of media engine behind MediaEngine, and the picture hand-over they share. Internal to
// dore_devad: nothing outside this folder includes it.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/dore_devad/media_engine.h"

namespace dore_devad::engine {

// Hands the newest picture from the thread that makes pictures (one at a time) to the owner's thread.
// The producer fills a picture outside the lock and only swaps a pointer under it; a reader copies a pointer.
// A picture's buffer comes back to the slot when its last holder lets it go, and is filled again by a later
// acquire(): steady playback allocates no pixels. Made only through std::make_shared.
class PictureSlot : public std::enable_shared_from_this<PictureSlot> {
 public:
  // A picture of the given size to fill through `owned`, its bytes uninitialised or left from earlier use.
  // Producer only.
  std::shared_ptr<Picture> acquire(std::uint32_t width, std::uint32_t height);
  // Makes `picture` the newest one, giving it the next serial. Producer only.
  void publish(std::shared_ptr<Picture> picture);
  // Forgets the newest picture (serials go on counting) and the buffers kept for reuse; until the next
  // publish(), pictures let go are freed rather than kept.
  void clear();

  std::shared_ptr<const Picture> latest() const;
  std::uint64_t serial() const { return m_serial.load(std::memory_order_acquire); }

 private:
  // At most this many let-go pictures are kept: the one being filled, the newest and the one a reader still
  // shows are the most a steady stream needs at once.
  static constexpr std::size_t MAX_SPARES = 2;

  void take_back(Picture* picture);

  mutable std::mutex m_mutex;
  std::shared_ptr<Picture> m_latest;
  std::vector<std::unique_ptr<Picture>> m_spares;
  bool m_keep_spares = false;
  std::uint64_t m_next_serial = 1;
  std::atomic<std::uint64_t> m_serial{0};
};

// What each kind of engine does; MediaEngine has already refused addresses it must not open.
class MediaEngine::Backend {
 public:
  virtual ~Backend() = default;

  virtual void open_stream(const std::string& url) = 0;
  virtual void open_file(const std::filesystem::path& path) = 0;
  // Closes what is open; the latest picture is forgotten.
  virtual void close() = 0;
  virtual void play() = 0;
  virtual void pause() = 0;
  virtual void seek(std::uint64_t position_ms) = 0;
  // Only the decoding engine scales its pictures.
  virtual void set_picture_size(std::uint32_t /*width*/, std::uint32_t /*height*/) {}
  // Silences the sound (kept for streams opened later); engines without sound ignore it.
  virtual void set_muted(bool /*muted*/) {}
  virtual void poll(std::vector<MediaEvent>& events) = 0;

  virtual std::uint64_t position_ms() = 0;
  virtual bool position_settled() = 0;
  virtual std::optional<std::uint64_t> duration_ms() const = 0;
  virtual std::uint8_t buffering_percent() const = 0;
  virtual bool is_playing() const = 0;
  virtual std::uint64_t late_pictures() const { return 0; }

  const PictureSlot& pictures() const { return *m_pictures; }

 protected:
  // Shared so that a GStreamer callback can keep it alive on its own.
  std::shared_ptr<PictureSlot> m_pictures = std::make_shared<PictureSlot>();
};

std::unique_ptr<MediaEngine::Backend> make_gstreamer_backend(EngineOptions options);
std::unique_ptr<MediaEngine::Backend> make_synthesized_backend(SteadyClock clock, std::function<bool()> held);

}  // namespace dore_devad::engine
