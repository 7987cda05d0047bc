#pragma once
// vesk_ui::widget::video_player::VideoPlayer: the video player widget over a dore_devad media engine.
// Implements: playback control (open, play, pause, toggle, seek), the newest picture drawn letterboxed in the
// widget's rectangle (the engine is asked for pictures of the player's size in device pixels, so a picture is
// drawn where the decoder left it, without a copy and without scaling, and nothing under it is painted), on-screen
// controls that appear on pointer movement or reveal_controls() and fade a few seconds later (play/pause, a seek bar
// with sponsor marks, elapsed and total time, a settings menu built from set_setting() entries whose choices are queued
// for the application), Space to toggle playback while focused, a click on the seek bar to seek, a click on the picture
// to play or pause and a double click to switch the display mode (the first click's toggle undone), controls that stay
// while the stream is paused or ended once shown (so a paused window does no work at all), Escape to close the settings
// menu, muting, the display mode the window reads through a DisplayModeHook, and the desktop media controls (MPRIS)
// through media_controls::MediaControls. Keys another widget already used are left alone. Leaves out: volume levels,
// subtitles, playback rate, dragging the seek bar, a full-screen window of its own (the window reads the display mode
// and changes its state itself), and decoding (the engine does that).
//
// Ownership and threads: the application owns one player, shared with the widget that shows it in the tree;
// everything here runs on the UI thread. Pictures are decoded on the engine's threads; sync() takes the
// newest one without waiting for the decoder. The fade of the controls needs no timer: next_wake_deadline()
// names the moment it starts and needs_animation_frame() holds while it runs.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dore_devad/media_engine.h"
#include "platform/vesk_ui/core/color.h"
#include "platform/vesk_ui/core/image.h"
#include "platform/vesk_ui/media/media_controls.h"
#include "platform/vesk_ui/widget/display_mode.h"
#include "platform/vesk_ui/widget/widget.h"

namespace vesk_ui::widget::video_player {

// A stretch of the timeline drawn over the seek bar, in seconds from the start of the stream: the player places it
// by the stream's length, on the scale of the played part (none is drawn while the length is not known).
struct SponsorMark {
  double start = 0.0;
  double end = 0.0;
  Color color;
  bool operator==(const SponsorMark&) const = default;
};

// One entry of the settings menu: a heading and the options to choose from.
struct PlayerSetting {
  // Identifies the entry; setting an entry with a key already present replaces it in place.
  std::string key;
  std::string label;
  std::vector<std::string> options;
  // Clamped to the last option (0 for an entry without options).
  std::size_t selected = 0;
  // Two small values the caller attaches; the player keeps them with the entry and hands them back unchanged.
  std::uint8_t code_a = 0;
  std::uint8_t code_b = 0;
  bool operator==(const PlayerSetting&) const = default;
};

// A choice made in the settings menu, waiting for the application.
struct SettingChange {
  std::string key;
  std::size_t option_index = 0;
  bool operator==(const SettingChange&) const = default;
};

// What the player shows when the engine could not play the stream; the engine's own words go to the log.
inline constexpr std::string_view PLAYBACK_FAILED_TEXT = "This stream could not be played.";

// The marks as set_sponsor_marks() keeps them: marks with a NaN bound or an end before the start are dropped,
// the others have both bounds raised to at least 0; the order is kept.
std::vector<SponsorMark> sanitize_sponsor_marks(const std::vector<SponsorMark>& marks);

// "m:ss", or "h:mm:ss" from one hour on, of a whole number of milliseconds (rounded down to seconds).
std::string format_clock(std::uint64_t ms);

// What the sound button draws beside its speaker in `button`: two sound waves, or a cross while muted.
Path sound_glyph(const Rect& button, bool muted);

class VideoPlayer : public Widget {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  using Clock = std::function<TimePoint()>;

  // The controls stay fully visible this long after the last reveal, then fade out over CONTROLS_FADE.
  static constexpr std::chrono::milliseconds CONTROLS_SHOWN_FOR{3000};
  static constexpr std::chrono::milliseconds CONTROLS_FADE{300};
  // Choices not yet taken beyond this many push out the oldest.
  static constexpr std::size_t MAX_PENDING_CHANGES = 64;
  // How long frames are still asked for after a seek, for the picture at the new position to arrive.
  static constexpr std::chrono::milliseconds SEEK_SETTLE{2000};

  // The default state: a decoding engine with nothing open, no marks, no settings, controls hidden, no focus,
  // no display mode set, no media controls.
  VideoPlayer();
  ~VideoPlayer() override;
  VideoPlayer(VideoPlayer&&) noexcept;
  VideoPlayer& operator=(VideoPlayer&&) noexcept;
  VideoPlayer(const VideoPlayer&) = delete;
  VideoPlayer& operator=(const VideoPlayer&) = delete;

  // This player using `engine`.
  VideoPlayer with_engine(dore_devad::engine::MediaEngine engine) &&;
  // Replaces the engine: what the old one had open is closed and its picture is no longer shown; marks,
  // settings, now-playing metadata, focus and display mode stay.
  void set_engine(dore_devad::engine::MediaEngine engine);
  // Reads the monotonic clock through `clock` from now on (the fade of the controls, the settling of a seek).
  void set_clock(Clock clock);

  // --- playback ---
  // Opens an http or https stream, paused; the engine reports any other address as an error.
  void open(std::string_view url);
  // Closes the stream and lets go of everything it held: the engine's pipeline and threads, and the picture
  // shown. A player that is not on screen is closed so that it holds nothing while the user is elsewhere.
  void close();
  // Whether a stream is open (it may have failed since).
  bool is_open() const { return m_open; }
  void play();
  void pause();
  void toggle_play();
  // Silences the sound, for this stream and the next ones, or brings it back.
  void set_muted(bool muted);
  bool is_muted() const { return m_engine.is_muted(); }
  // Clamped to the duration once it is known.
  void seek_to_ms(std::uint64_t position_ms);
  // Ends the stream as playing to its end does: paused at the end, has_ended() holds and play() starts again
  // from the beginning. For a skip whose target the stream does not reach. Nothing happens while none is open.
  void stop_at_end();

  // --- readings ---
  // The playback position the engine reported after it settled; while an open, a seek or a restart is under way,
  // its target (0 for an open or a restart), whatever the engine may still report of what played before. The
  // duration once the stream has ended.
  std::uint64_t position_ms() const;
  // Whether position_ms() is a position the stream opened last reported after it settled (the engine's
  // position_settled()): false while none is open, after a failure, and while an open, a seek or a restart is
  // under way. What acts on the position (skipping a segment) waits for it.
  bool position_settled() const { return m_open && m_error.empty() && m_engine.position_settled(); }
  // 0 while the length is not known.
  std::uint64_t duration_ms() const;
  bool is_playing() const;
  // Whether the stream opened last played to its end, or was stopped there, and stayed there (until it is played
  // or sought again).
  bool has_ended() const { return m_ended; }
  // Whether a picture of the stream opened last has been taken (by sync()) and is shown. Pictures are taken only
  // while the position is settled, so that the picture shown belongs to the time shown: none of what played before
  // an open, a seek or a restart is taken once it was asked for.
  bool has_first_picture() const { return !m_image.is_empty(); }
  // The picture shown; empty before the first.
  const Image& picture() const { return m_image; }
  // Where the picture shown belongs in the stream (the engine's timestamp of it); 0 before the first.
  std::uint64_t picture_pts_ms() const { return m_picture_pts_ms; }
  // How many pictures were taken from the engine to be shown, over the player's whole life.
  std::uint64_t pictures_taken() const { return m_pictures_taken; }
  // The error sentence of the stream opened last (PLAYBACK_FAILED_TEXT); empty while there is none.
  const std::string& error() const { return m_error; }
  const dore_devad::engine::MediaEngine& engine() const { return m_engine; }

  // --- display mode: 0 windowed, 1 full screen; the window reads it and changes its own state ---
  // The mode, or DisplayModeHook::MODE_UNSET while none was ever written.
  std::uint8_t display_mode() const;
  // The fixed pair the window's hook reports beside the mode.
  DisplayModeOptions display_mode_options() const { return {1, false}; }
  // A mode different from the stored one is stored, marked as set and as changed, and asks for a redraw; the
  // same mode again changes nothing.
  void set_display_mode(std::uint8_t mode);
  // Whether the mode changed since the last call; asking clears the mark.
  bool take_display_mode_changed();

  // --- timeline and menu ---
  // Replaces the marks (an empty list clears them), sanitised as sanitize_sponsor_marks() says.
  void set_sponsor_marks(const std::vector<SponsorMark>& marks);
  const std::vector<SponsorMark>& sponsor_marks() const { return m_marks; }
  // Adds the entry, or replaces the entry with the same key where it stands.
  void set_setting(PlayerSetting setting);
  const std::vector<PlayerSetting>& settings() const { return m_settings; }
  bool settings_menu_open() const { return m_menu_open; }
  // Closes the settings menu; answers whether it was open.
  bool close_settings_menu();
  // The choices made in the settings menu since the last call, oldest first, leaving none.
  std::vector<SettingChange> take_setting_changes();

  // Shows the on-screen controls; they fade CONTROLS_SHOWN_FOR later unless revealed again. While the pointer
  // rests on them or their menu is open they stay, and the time starts again when it leaves or the menu closes.
  void reveal_controls();
  // How visible the controls are now, from 0 (hidden) to 1.
  float controls_opacity() const;

  // --- desktop media controls ---
  // Publishes the player on the session bus once; without a bus the player goes on without media controls
  // (MediaControls::enable has logged why).
  void enable_mpris(std::string_view identity, std::string_view display_name);
  bool mpris_enabled() const { return m_media_controls.has_value(); }
  // What is playing, for the media controls and the accessible name.
  void set_now_playing(std::string_view title, std::string_view creator, std::string_view thumbnail_url);
  // What set_now_playing() was given last; none before the first call.
  std::optional<media_controls::NowPlaying> now_playing() const {
    return m_has_now_playing ? std::optional(m_now_playing) : std::nullopt;
  }
  // Carries out the requests made over the bus, then publishes the playback status and position. Call once per
  // sync; nothing happens while the media controls are off.
  void pump_media_controls();
  // Carries out requests as pump_media_controls() does with those it takes from the bus.
  void apply_media_requests(const std::vector<media_controls::Request>& requests);

  // --- Widget ---
  std::string_view type_name() const override { return "vesk_ui::widget::video_player::VideoPlayer"; }
  void sync(SyncContext& context) override;
  // A leaf filling its parent.
  NodeId build_layout(WidgetLayoutTree& tree, const BuildContext& context) override;
  void apply_layout(const WidgetLayoutTree& tree, NodeId node, Point origin) override;
  Rect bounds() const override { return m_rect; }
  bool is_layout_dirty() const override { return false; }
  void draw(const DrawContext& context) const override;
  // The player paints its whole rectangle: the picture, or black around it (cut to whole device pixels).
  std::optional<Rect> opaque_area() const override;
  bool needs_redraw() const override;
  void mark_drawn() override;
  bool needs_animation_frame() const override;
  std::optional<Deadline> next_wake_deadline() const override;
  void handle_event(EventContext& context, NodeId node) override;
  CursorShape cursor_shape(Point point) const override;
  bool is_focusable() const override { return true; }
  void set_focus(bool focused) override;
  bool is_focused() const override { return m_focused; }
  std::optional<AccessNode> accessibility() const override;

  // Where the controls lie in a player of the given rectangle, in the same logical pixels.
  struct MenuRow {
    Rect rect;
    std::size_t entry = 0;
    // None for the entry's heading.
    std::optional<std::size_t> option;
  };
  struct ControlsLayout {
    Rect bar;    // the strip under the controls, shaded
    Rect strip;  // where the controls lie: from the seek bar's reach down to the bottom edge
    Rect play_button;
    Rect sound_button;  // mutes or brings the sound back; shows which
    Point time_origin;
    Rect seek_track;  // the drawn line
    Rect seek_hit;    // where a click seeks: the track with some room above and below
    std::optional<Rect> settings_button;
    std::optional<Rect> menu;
    std::vector<MenuRow> menu_rows;
  };
  ControlsLayout controls_layout(const Rect& rect) const;
  // Where a picture of the given size lies letterboxed in `rect`: as large as fits, centred, its proportions
  // kept. Empty for an empty picture or rectangle.
  static Rect letterbox(std::uint32_t picture_width, std::uint32_t picture_height, const Rect& rect);

 private:
  TimePoint now() const;
  void poll_engine();
  void take_picture();
  // The player's rectangle with its edges on whole device pixels, in device pixels.
  Rect device_rect() const;
  void ask_picture_size();
  // Where the picture is drawn: on device pixels, unscaled, when it has the player's size; letterboxed else.
  Rect picture_rect() const;
  // Whether a picture drawn at `picture` leaves no part of the player's rectangle to fill with black.
  bool picture_fills_rect(const Rect& picture) const;
  void refresh_snapshot();
  void reset_stream_state();
  // Whether the controls stay fully shown without fading: the menu is open, the pointer rests on them, or the
  // stream is paused (or ended) and the controls were shown.
  bool controls_held() const;
  void choose(std::size_t entry, std::size_t option);
  bool handle_press(EventContext& context, NodeId node, Point point);
  // Whether `point` lies on one of the shown controls (play, sound and settings buttons, seek bar).
  bool on_control(Point point) const;
  void set_pointer_on_controls(bool on);
  void draw_controls(const DrawContext& context, float opacity) const;
  void draw_menu(const DrawContext& context, const ControlsLayout& layout) const;
  media_controls::PlaybackStatus playback_status() const;

  dore_devad::engine::MediaEngine m_engine;
  Clock m_clock;
  Rect m_rect;
  double m_scale = 1.0;  // device pixels per logical pixel at the last layout

  // The stream opened last.
  bool m_open = false;
  bool m_stopped = false;
  bool m_ended = false;
  std::string m_error;
  Image m_image;
  // The buffer of the picture shown before m_image, filled with the next one: steady playback allocates nothing.
  std::vector<std::uint32_t> m_spare_pixels;
  std::uint64_t m_picture_serial = 0;
  std::uint64_t m_picture_pts_ms = 0;
  std::uint64_t m_pictures_taken = 0;
  // The position while the engine has not settled: the target of the newest open, seek or restart, else the
  // position read last while it stood.
  std::uint64_t m_unsettled_position_ms = 0;
  std::optional<TimePoint> m_settle_until;
  bool m_dropped_picture_logged = false;

  // What the controls show, taken at each sync and after each command.
  std::uint64_t m_shown_position_ms = 0;
  std::uint64_t m_shown_duration_ms = 0;
  bool m_shown_playing = false;

  std::vector<SponsorMark> m_marks;
  std::vector<PlayerSetting> m_settings;
  std::vector<SettingChange> m_changes;
  bool m_menu_open = false;

  std::optional<TimePoint> m_revealed_at;
  bool m_pointer_on_controls = false;
  float m_drawn_opacity = 0.0f;
  bool m_redraw = true;
  bool m_focused = false;

  std::uint8_t m_display_mode = 0;
  bool m_display_mode_set = false;
  bool m_display_mode_changed = false;

  std::optional<media_controls::MediaControls> m_media_controls;
  media_controls::NowPlaying m_now_playing;
  bool m_has_now_playing = false;
};

}  // namespace vesk_ui::widget::video_player
