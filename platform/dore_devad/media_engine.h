#pragma once
// dore_devad::engine::MediaEngine: the media engine behind the video player.
// Implements: two kinds of engine. The decoding engine (the default constructor) plays http and https streams,
//   and local files named explicitly through open_file(), with GStreamer: video is decoded to opaque pictures in
//   the layout QImage::Format_RGB32 takes as it is, sound goes to the default audio device (or is
//   discarded when there is none, or when the owner asks for that), position, duration, buffering and seeking
//   come from the pipeline. Pictures come at the stream's own size, or at the size the owner asks for
//   (set_picture_size: each decoded frame is scaled, converted and letterboxed in one pass on GStreamer's own
//   threads, with its own colour matrix and range and its pixels' proportions, so the owner paints them as they
//   are, without scaling them). A stream with no video that can be shown, or with pictures larger than 16384
//   pixels a side, ends in an Error event saying so. VP8 and VP9 are decoded by FFmpeg's decoders rather than
//   libvpx's (faster on the same machine), and by a VA-API hardware decoder first when the system offers a working one.
//   The synthesized engine (new_synthesized()) opens nothing at all: it draws moving pictures of its own from a clock,
//   for previews and screenshots, with the same controls and events. Addresses other than http and https (file:, rtsp:,
//   data:, ...) are refused with an error event by both.
// Sound can be muted (and unmuted) as a whole.
// Leaves out: subtitles, track selection, volume levels, playback rate, sound without video,
//   alpha in the stream (pictures are always opaque), live-stream latency control and adaptive manifests'
//   own quality switching beyond what GStreamer does by itself.
//
// Threads: an engine is owned by one thread (the UI thread) and used only there. Decoding runs on GStreamer's
// own threads; the newest picture is handed over under a short lock that is never held while a picture is
// being copied, so taking one does not wait for the decoder. Nothing happens on the owner's thread unless it
// calls poll() (which never blocks): call it once per frame or sync, and read the events it returns.
// GStreamer is initialised once per process, on the first open() of a decoding engine, from any thread.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lib/base/thread.h"

namespace dore_devad::engine {

// Starts GStreamer on a thread of its own, so that the plug-in scan of a first run does not stall the first
// open() on the owner's thread (an open() during the start waits for it instead of starting it again).
// Failures are kept and reported by the engines as usual. The caller owns the thread and joins it when it goes
// (the start cannot be interrupted; it ends by itself). Calling it again does nothing more and answers no thread.
[[nodiscard]] zuno::WorkerThread start_in_background();

// One decoded picture: 32-bit words in native byte order, 0xffRRGGBB (B, G, R, 255 in memory on little-endian
// machines), `stride` bytes per line, lines top to bottom; the layout QImage::Format_RGB32 takes as it is, and
// equally valid premultiplied ARGB32 since every alpha byte is 255.
// The decoding engine makes each picture in one pass from the decoder's frame (scaled and converted at once).
// The player shows it where it lies, without a copy of its own; the window's drawing then copies it, unscaled,
// into its backing store, the one copy on its way to the screen.
struct Picture {
  Picture() = default;
  Picture(const Picture&) = delete;
  Picture& operator=(const Picture&) = delete;

  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t stride = 0;  // at least width * 4
  // The pixels: stride * (height - 1) + width * 4 bytes at least, valid while the picture lives.
  std::span<const std::uint8_t> bytes;
  // Where the picture belongs in the stream, in milliseconds from its start.
  std::uint64_t pts_ms = 0;
  // Counts the pictures an engine has produced over its whole life, starting at 1; a larger serial is a
  // newer picture, also across open() calls.
  std::uint64_t serial = 0;
  // What `bytes` lies in: the engine's own buffer.
  std::vector<std::uint8_t> owned;
};

enum class MediaEventKind {
  Buffering,      // buffering_percent: how full the network buffer is (0 to 100)
  DurationKnown,  // duration_ms: the stream's length became known or changed
  Error,          // error: a sentence saying what went wrong; the stream is closed
  EndOfStream,    // playback reached the end and stopped
  FirstPicture,   // the first picture of the stream opened last is available
};

struct MediaEvent {
  MediaEventKind kind = MediaEventKind::Error;
  std::uint8_t buffering_percent = 0;
  std::uint64_t duration_ms = 0;
  std::string error;

  static MediaEvent buffering(std::uint8_t percent);
  static MediaEvent duration_known(std::uint64_t duration_ms);
  static MediaEvent failure(std::string error);
  static MediaEvent end_of_stream();
  static MediaEvent first_picture();

  bool operator==(const MediaEvent&) const = default;
};

// Reads the monotonic clock.
using SteadyClock = std::function<std::chrono::steady_clock::time_point()>;

enum class AudioOutput {
  // The desktop's default audio output; when no device can be opened the sound is discarded instead.
  DefaultDevice,
  // Sound is decoded and discarded at playback speed: headless machines and tests.
  Discard,
};

struct EngineOptions {
  AudioOutput audio = AudioOutput::DefaultDevice;
};

class MediaEngine {
 public:
  // The decoding engine, sound on the default audio device. Cheap: GStreamer starts at the first open().
  MediaEngine();
  explicit MediaEngine(EngineOptions options);
  // The synthesized engine: pictures of its own, 640 x 360, 25 a second, over a fixed length of 3:30. Its
  // position moves with `clock` (the monotonic clock when none is given; tests move one by hand).
  // For tests of what a busy machine does: while `held` answers true, an open, a seek and a restart are not
  // carried out, as when the pipeline has not caught up yet, and position_settled() is false. The position and
  // the pictures are still those of what played before, as a busy pipeline's sinks may answer (a new stream
  // reports where the stream closed last stood, and has no picture nor length yet). The newest of them is carried
  // out at the first poll() or command once `held` answers false.
  static MediaEngine new_synthesized(SteadyClock clock = {}, std::function<bool()> held = {});

  ~MediaEngine();
  MediaEngine(MediaEngine&&) noexcept;
  MediaEngine& operator=(MediaEngine&&) noexcept;
  MediaEngine(const MediaEngine&) = delete;
  MediaEngine& operator=(const MediaEngine&) = delete;

  bool is_synthesized() const;

  // Closes what was open and opens an http or https stream, paused: its first picture arrives without
  // play(). Any other address is refused with an Error event (and nothing stays open).
  void open(std::string_view url);
  // Closes what was open and opens a local file. Kept apart from open() so that an address from outside
  // can never name a local file.
  void open_file(const std::filesystem::path& path);

  // Closes what is open: the pipeline and its threads go, and the latest picture is forgotten. Nothing is
  // open afterwards, as after construction.
  void close();

  // Starts or resumes playback; after the end of the stream, starts again from the beginning.
  void play();
  void pause();
  // Moves to `position_ms` (clamped to the duration when it is known), playing or paused as before. A seek
  // asked for before the stream is ready is carried out as soon as it is.
  void seek(std::uint64_t position_ms);
  // Asks for pictures of exactly `width` x `height` pixels, the stream's picture scaled to fit inside with its
  // proportions kept and black bars around it; 0 x 0 (the default) asks for the stream's own size. Kept
  // across open(); a new size reaches the pictures decoded after the call, and a paused stream shows its
  // current picture again at the new size. The synthesized engine keeps its own size.
  void set_picture_size(std::uint32_t width, std::uint32_t height);
  // Silences the sound or brings it back; it stays so for streams opened later.
  void set_muted(bool muted);
  bool is_muted() const { return m_muted; }

  // The events since the last call, in order. Never blocks.
  std::vector<MediaEvent> poll();

  // The playback position; during a seek, its target. Only a settled position (position_settled()) is sure to
  // belong to what plays now.
  std::uint64_t position_ms() const;
  // Whether position_ms() is a position the stream opened last reported after it settled: false while nothing is
  // open, and from open(), a seek or a restart (play() after the end) until the engine has carried it out and
  // stands at its target or plays on from there. Until then the engine may still hold pictures and positions of
  // what played before, which nothing should act on.
  bool position_settled() const;
  // The stream's length, once known.
  std::optional<std::uint64_t> duration_ms() const;
  // How full the network buffer is: 0 after open(), 100 once the stream is ready when it never buffered.
  std::uint8_t buffering_percent() const;
  // Whether the owner asked for playback and the stream has neither ended nor failed.
  bool is_playing() const;

  // The newest picture of the stream opened last; null until it has one. Costs a lock and a reference count.
  std::shared_ptr<const Picture> latest_picture() const;
  // The serial of the newest picture (0 before the first): a cheap check for a new picture.
  std::uint64_t picture_serial() const;
  // Pictures of the stream opened last that came too late to be shown and were dropped before the hand-over
  // (0 for the synthesized engine).
  std::uint64_t late_pictures() const;

  class Backend;

 private:
  MediaEngine(std::unique_ptr<Backend> backend, bool synthesized);

  std::unique_ptr<Backend> m_backend;
  bool m_muted = false;
  std::vector<MediaEvent> m_pending;  // events of refused opens, handed out by the next poll()
  bool m_synthesized = false;
};

// Whether `url` is an address the engine opens: "http" or "https" (in any letter case) followed by "://", a
// non-empty host, and no spaces or control characters anywhere.
bool is_stream_address(std::string_view url);

}  // namespace dore_devad::engine
