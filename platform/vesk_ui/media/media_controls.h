#pragma once
// vesk_ui::media_controls: the desktop media controls of a player, published over MPRIS on the session bus.
// Implements: MediaControls::enable (its own session-bus connection, the object /org/mpris/MediaPlayer2 with
// the interfaces org.mpris.MediaPlayer2 and org.mpris.MediaPlayer2.Player, and the bus name
// org.mpris.MediaPlayer2.<identity>); the properties Identity (the display name), CanQuit, CanRaise,
// HasTrackList, SupportedUriSchemes, SupportedMimeTypes, PlaybackStatus, Rate, MinimumRate, MaximumRate,
// Metadata (mpris:trackid, xesam:title, xesam:artist, mpris:artUrl, mpris:length), Position, CanGoNext,
// CanGoPrevious, CanPlay, CanPause, CanSeek and CanControl; PropertiesChanged for PlaybackStatus and Metadata;
// the methods Play, Pause, PlayPause, Stop, Seek and SetPosition, queued as requests for the owner.
// Leaves out: track lists, Next and Previous (answered, no effect), Raise and Quit (answered, no effect),
// OpenUri (answered with NotSupported), volume, loop and shuffle, the Seeked signal.
//
// Ownership and threads: a MediaControls is owned by the video player and used on the UI thread only. Calls
// from the bus are answered on a thread of its own ("vesk-mpris") that runs a Qt event loop: it reads the
// published state and queues requests, so the UI thread never waits for the bus after enable(), which
// connects and claims the name synchronously. Each queued request asks the running window for a frame
// (wake::WakeHandle), in which the owner carries the requests out with take_requests().
// Qt runs event loops on other threads only while its application object exists. The launcher's
// QGuiApplication serves; when the process has none, enable() (called on the main thread) creates a
// QCoreApplication that lives until the last MediaControls is destroyed. A process that wants a
// QGuiApplication creates it before enable() or after its MediaControls are gone.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lib/base/result.h"

namespace vesk_ui::media_controls {

enum class PlaybackStatus { Playing, Paused, Stopped };

// What is playing. Texts are UTF-8 and may come from outside data; they only ever travel as D-Bus strings.
struct NowPlaying {
  std::string title;
  std::string artist;
  // Published only when it is an http or https URL: a desktop shell fetches it.
  std::string art_url;
  // 0 when the length is not known yet.
  std::uint64_t length_ms = 0;

  bool operator==(const NowPlaying&) const = default;
};

enum class RequestKind { Play, Pause, PlayPause, Stop, Seek, SetPosition };

// One request made from the bus, in the units of the protocol (microseconds).
struct Request {
  RequestKind kind = RequestKind::Play;
  // Seek: the signed offset from the current position.
  std::int64_t offset_us = 0;
  // SetPosition: the new position, at least 0 and not past the track's length when that is known.
  std::int64_t position_us = 0;
  // SetPosition: the track the caller aimed at; it was the current track when the request was queued.
  std::string track_id;

  static Request of(RequestKind kind) {
    Request request;
    request.kind = kind;
    return request;
  }
  static Request play() { return of(RequestKind::Play); }
  static Request pause() { return of(RequestKind::Pause); }
  static Request play_pause() { return of(RequestKind::PlayPause); }
  static Request stop() { return of(RequestKind::Stop); }
  static Request seek(std::int64_t offset_us) {
    Request request = of(RequestKind::Seek);
    request.offset_us = offset_us;
    return request;
  }
  static Request set_position(std::string track_id, std::int64_t position_us) {
    Request request = of(RequestKind::SetPosition);
    request.position_us = position_us;
    request.track_id = std::move(track_id);
    return request;
  }

  bool operator==(const Request&) const = default;
};

class MediaControls {
 public:
  // Requests not yet taken beyond this many push out the oldest: a caller on the bus cannot grow the queue.
  static constexpr std::size_t MAX_PENDING_REQUESTS = 64;
  // The track id published while no track was set.
  static constexpr std::string_view NO_TRACK = "/org/mpris/MediaPlayer2/TrackList/NoTrack";

  // Connects to the session bus (DBUS_SESSION_BUS_ADDRESS, else the bus library's own discovery), publishes
  // the player and claims org.mpris.MediaPlayer2.<identity>; `display_name` becomes the Identity property.
  // Starts with no track, Stopped, at position 0. On failure (no session bus, the name taken or refused) logs the one
  // warning "desktop media controls unavailable" (target "vesk_ui::media_controls", field error) and returns the same
  // error: the caller logs nothing more.
  static zuno::Result<MediaControls> enable(std::string_view identity, std::string_view display_name);

  MediaControls(MediaControls&&) noexcept;
  MediaControls& operator=(MediaControls&&) noexcept;
  // Releases the name and the connection and stops the service thread; pending requests are dropped.
  ~MediaControls();

  // Starts a new track (a new mpris:trackid) and announces the new Metadata. The same value again changes
  // nothing.
  void set_now_playing(const NowPlaying& now_playing);
  // The current track's length, once the engine knows it; announced with the Metadata when it changed.
  // Nothing happens before the first set_now_playing: without a track there is no length to describe.
  void set_length_ms(std::uint64_t length_ms);
  // Announced when it changed.
  void set_playback_status(PlaybackStatus status);
  // Read by callers when they ask; the protocol announces no position changes.
  void set_position_ms(std::uint64_t position_ms);

  // The requests queued since the last call, oldest first, leaving the queue empty.
  std::vector<Request> take_requests();

  // org.mpris.MediaPlayer2.<identity>.
  std::string bus_name() const;
  // The current mpris:trackid (NO_TRACK before the first set_now_playing).
  std::string track_id() const;

 private:
  struct Impl;
  explicit MediaControls(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> m_impl;
};

}  // namespace vesk_ui::media_controls
