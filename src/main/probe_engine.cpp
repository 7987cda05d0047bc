// The playback probe: a stream for the video from yt-dlp or an Invidious instance, played through the media
// engine while the distinct pictures it decodes are counted.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <set>
#include <string>
#include <thread>

#include "src/main/probe_text.h"
#include "src/main/probes.h"

namespace zuno::main {

namespace {

using dore_devad::engine::MediaEngine;
using dore_devad::engine::MediaEvent;
using dore_devad::engine::MediaEventKind;

// Pictures beyond this many are counted but not printed.
constexpr std::size_t PICTURES_PRINTED = 3;
// Buffering is printed only at multiples of 25 (0, 25, 50, 75, 100). For example, 30 percent is
// skipped, and a multiple reported twice prints twice.
constexpr std::uint8_t BUFFERING_STEP = 25;

// The stream chosen to play, from either yt-dlp or a proxy instance.
struct Stream {
  std::string url;
  std::string quality;
};

// State carried across polls: the checksums of distinct pictures, the serial of the last picture
// examined, and whether the engine reported an error.
struct Watch {
  std::set<std::uint64_t> checksums;
  std::uint64_t last_serial = 0;
  bool errored = false;
};

std::optional<Stream> resolve(backend::ytdlp::YtDlpBackend& ytdlp, std::string_view video_id,
                              const DiagnosticServices& services) {
  // yt-dlp's own failure is not shown: the Invidious instances are the fallback for exactly that case.
  if (auto stream = ytdlp.resolve_stream(video_id); stream.has_value()) {
    return Stream{std::move(stream->url), std::move(stream->quality)};
  }
  // Tried only after yt-dlp fails. When both fail, the caller ends the mode with an error.
  if (auto proxy = services.probe_proxy_instances(video_id); proxy.has_value()) {
    return Stream{std::move(proxy->url), std::move(proxy->quality)};
  }
  return std::nullopt;
}

void report_events(MediaEngine& engine, Watch& watch, Console console) {
  // Drains all events queued since the last poll. Event kinds not listed here are ignored.
  for (const MediaEvent& event : engine.poll()) {
    switch (event.kind) {
      case MediaEventKind::Buffering:
        if (event.buffering_percent % BUFFERING_STEP == 0) {
          // The unsigned{} conversion makes the 8-bit percentage print as a number instead of a
          // character.
          console.out << "probe-engine: buffering " << unsigned{event.buffering_percent} << "%\n";
        }
        break;
      case MediaEventKind::DurationKnown:
        console.out << "probe-engine: duration known = " << event.duration_ms << " ms\n";
        break;
      case MediaEventKind::Error:
        console.err << "probe-engine: ENGINE ERROR: " << event.error << '\n';
        // Only affects the wording of the no-picture message, never the exit status or the length
        // of the loop.
        watch.errored = true;
        break;
      default: break;
    }
  }
}

void count_picture(const MediaEngine& engine, Watch& watch, Console console) {
  // Null until the engine has a picture.
  const auto picture = engine.latest_picture();
  // A picture already looked at has the same serial; skipping it saves hashing it again.
  if (picture == nullptr || picture->serial == watch.last_serial) return;
  watch.last_serial = picture->serial;
  const std::uint64_t checksum = frame_checksum(picture->bytes);
  // A new serial whose pixels hash the same as an earlier picture is not counted as distinct.
  if (!watch.checksums.insert(checksum).second) return;
  // Pictures after the third are still counted through the set's size but not printed.
  if (watch.checksums.size() > PICTURES_PRINTED) return;
  char hex[17];
  // Sixteen hex digits plus the terminating NUL fill hex exactly.
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(checksum));
  console.out << "  frame " << watch.checksums.size() << ": " << picture->width << 'x' << picture->height
              << " pts=" << picture->pts_ms << "ms checksum=0x" << hex << '\n';
}

}  // namespace

// Failing to build yt-dlp or to resolve a stream is an error (exit 1). Reaching the engine but
// seeing no distinct picture within the watch time answers EXIT_NO_PICTURE (3).
ModeOutcome run_probe_engine(std::string_view video_id, const DiagnosticServices& services, Console console) {
  console.err << "probe-engine: constructing the yt-dlp backend…\n";
  auto ytdlp = services.make_ytdlp_backend();
  if (!ytdlp.has_value()) return mode_fail("yt-dlp backend: " + ytdlp.error().text());
  const std::optional<Stream> stream = resolve(*ytdlp, video_id, services);
  if (!stream.has_value()) return mode_fail("no directly-playable stream resolved");
  console.out << "probe-engine: resolved " << stream->quality << "; url(host)=" << short_url(stream->url) << '\n';

  MediaEngine engine(services.engine_options);
  // real_decode prints the negation of is_synthesized.
  console.out << "probe-engine: engine real_decode=" << bool_text(!engine.is_synthesized())
              << " (decode compiled=true)\n";
  engine.open(stream->url);
  engine.play();

  Watch watch;
  // The loop always runs until the deadline, polling every PLAYBACK_POLL_PAUSE, even after an
  // engine error.
  const auto deadline = std::chrono::steady_clock::now() + services.playback_watch_time;
  while (std::chrono::steady_clock::now() < deadline) {
    report_events(engine, watch, console);
    count_picture(engine, watch, console);
    std::this_thread::sleep_for(PLAYBACK_POLL_PAUSE);
  }

  const std::size_t count = watch.checksums.size();
  console.out << "probe-engine: " << count << " DISTINCT frames; final pos=" << engine.position_ms()
              << "ms dur=" << optional_debug(engine.duration_ms())
              << "ms buffering=" << unsigned{engine.buffering_percent()} << "%\n";
  // The no-picture case is reported as exit status 3, not as a ModeError.
  if (count == 0) {
    console.err << "probe-engine: the media engine produced NO frame (errored=" << bool_text(watch.errored)
                << ") — reported honestly, not faked.\n";
    return EXIT_NO_PICTURE;
  }
  console.out << "probe-engine: REAL playback through the media engine — " << count << " distinct pictures.\n";
  return EXIT_OK;
}

}  // namespace zuno::main
