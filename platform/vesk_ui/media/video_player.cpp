#include "platform/vesk_ui/media/video_player.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <utility>

#include "lib/base/log.h"
#include "lib/base/numeric.h"

namespace vesk_ui::widget::video_player {

namespace {

using dore_devad::engine::MediaEngine;
using dore_devad::engine::MediaEvent;
using dore_devad::engine::MediaEventKind;
using dore_devad::engine::Picture;
using media_controls::PlaybackStatus;
using media_controls::Request;
using media_controls::RequestKind;

constexpr std::string_view LOG_TARGET = "vesk_ui::video_player";

// Control geometry, logical pixels.
constexpr double EDGE = 12.0;           // side room of the seek bar
constexpr double BUTTON = 36.0;         // play and settings buttons are squares this size
constexpr double BUTTON_INSET = 6.0;    // from the player's left, right and bottom edges
constexpr double TRACK_CENTRE = 50.0;   // seek bar centre line above the bottom edge
constexpr double TRACK_HALF = 2.0;      // half the drawn thickness
constexpr double TRACK_REACH = 10.0;    // half the clickable height
constexpr double SHADE_HEIGHT = 100.0;  // the darkened strip under the controls
constexpr double TIME_FONT = 13.0;
constexpr double MENU_WIDTH = 220.0;
constexpr double MENU_MARGIN = 8.0;
constexpr double MENU_PADDING = 6.0;
constexpr double MENU_HEADING = 28.0;
constexpr double MENU_OPTION = 32.0;
constexpr double MENU_TEXT_INSET = 14.0;
constexpr double MENU_FONT = 14.0;
constexpr double MENU_HEADING_FONT = 12.0;

constexpr Color OVERLAY_TEXT = WHITE;
constexpr Color OVERLAY_MUTED = Color::rgba(1.0f, 1.0f, 1.0f, 0.7f);
constexpr Color TRACK_COLOR = Color::rgba(1.0f, 1.0f, 1.0f, 0.3f);
constexpr Color MENU_BACKGROUND = Color::rgba(0.06f, 0.06f, 0.06f, 0.92f);
constexpr Color BUTTON_ACTIVE = Color::rgba(1.0f, 1.0f, 1.0f, 0.18f);

// a + b for a signed b, kept within 0..limit.
std::uint64_t offset_clamped(std::uint64_t a, std::int64_t b, std::uint64_t limit) {
  std::uint64_t result = 0;
  if (b >= 0) {
    const auto add = static_cast<std::uint64_t>(b);
    result = a > std::numeric_limits<std::uint64_t>::max() - add ? std::numeric_limits<std::uint64_t>::max() : a + add;
  } else {
    // -(b + 1) + 1 avoids negating the smallest value.
    const std::uint64_t sub = static_cast<std::uint64_t>(-(b + 1)) + 1;
    result = a > sub ? a - sub : 0;
  }
  return std::min(result, limit);
}

bool same_visible_second(std::uint64_t a, std::uint64_t b) { return a / 1000 == b / 1000; }

// The picture's lines copied into `words` (a buffer of an earlier picture, reused when large enough).
zuno::Result<Image> copy_lines(const Picture& picture, std::vector<std::uint32_t> words) {
  const std::size_t width = picture.width;
  words.resize(width * picture.height);
  for (std::size_t row = 0; row < picture.height; ++row) {
    std::memcpy(words.data() + row * width, picture.bytes.data() + row * picture.stride, width * 4);
  }
  return Image::from_argb32_premultiplied(picture.width, picture.height, std::move(words));
}

// The picture as an Image. A picture of packed lines is shown where it lies (the image keeps the picture alive,
// and with it the decoded frame): nothing is copied. Other pictures are copied (copy_lines). None when the
// picture's bookkeeping does not match its bytes or a side is out of range.
std::optional<Image> to_image(const std::shared_ptr<const Picture>& picture, std::vector<std::uint32_t> words) {
  const std::size_t width = picture->width;
  const std::size_t height = picture->height;
  if (width == 0 || height == 0 || picture->stride < width * 4) return std::nullopt;
  if (picture->bytes.size() < picture->stride * (height - 1) + width * 4) return std::nullopt;
  if (width > Image::MAX_SIDE || height > Image::MAX_SIDE) return std::nullopt;
  const auto* first = reinterpret_cast<const std::uint32_t*>(picture->bytes.data());
  const bool packed =
      picture->stride == width * 4 && reinterpret_cast<std::uintptr_t>(first) % alignof(std::uint32_t) == 0;
  zuno::Result<Image> image = packed ? Image::over_shared_words(picture->width, picture->height,
                                                                std::shared_ptr<const std::uint32_t>(picture, first))
                                     : copy_lines(*picture, std::move(words));
  if (!image.has_value()) return std::nullopt;
  // The engine's pictures are opaque (alpha 255 everywhere).
  return std::move(*image).as_opaque();
}

Path play_glyph(const Rect& button) {
  const Point c = button.center();
  const double r = button.width() * 0.28;
  return Path::polygon({{c.x - r * 0.8, c.y - r}, {c.x + r, c.y}, {c.x - r * 0.8, c.y + r}});
}

}  // namespace

Path sound_glyph(const Rect& button, bool muted) {
  const Point c = button.center();
  const double s = button.width();
  Path glyph;
  if (muted) {
    glyph.move_to({c.x + s * 0.06, c.y - s * 0.1}).line_to({c.x + s * 0.26, c.y + s * 0.1});
    glyph.move_to({c.x + s * 0.26, c.y - s * 0.1}).line_to({c.x + s * 0.06, c.y + s * 0.1});
  } else {
    glyph.move_to({c.x + s * 0.04, c.y - s * 0.09}).quad_to({c.x + s * 0.14, c.y}, {c.x + s * 0.04, c.y + s * 0.09});
    glyph.move_to({c.x + s * 0.1, c.y - s * 0.18}).quad_to({c.x + s * 0.3, c.y}, {c.x + s * 0.1, c.y + s * 0.18});
  }
  return glyph;
}

std::vector<SponsorMark> sanitize_sponsor_marks(const std::vector<SponsorMark>& marks) {
  std::vector<SponsorMark> kept;
  kept.reserve(marks.size());
  for (const SponsorMark& mark : marks) {
    if (std::isnan(mark.start) || std::isnan(mark.end) || mark.end < mark.start) continue;
    SponsorMark clamped = mark;
    clamped.start = std::max(mark.start, 0.0);
    clamped.end = std::max(mark.end, 0.0);
    kept.push_back(clamped);
  }
  return kept;
}

std::string format_clock(std::uint64_t ms) {
  const std::uint64_t total = ms / 1000;
  const std::uint64_t hours = total / 3600;
  const std::uint64_t minutes = total / 60 % 60;
  const std::uint64_t seconds = total % 60;
  const auto two = [](std::uint64_t value) { return std::string(value < 10 ? "0" : "") + std::to_string(value); };
  if (hours > 0) return std::to_string(hours) + ":" + two(minutes) + ":" + two(seconds);
  return std::to_string(minutes) + ":" + two(seconds);
}

// --- construction ------------------------------------------------------------------------------------------

VideoPlayer::VideoPlayer() : m_clock([] { return std::chrono::steady_clock::now(); }) {}
VideoPlayer::~VideoPlayer() = default;
VideoPlayer::VideoPlayer(VideoPlayer&&) noexcept = default;
VideoPlayer& VideoPlayer::operator=(VideoPlayer&&) noexcept = default;

VideoPlayer VideoPlayer::with_engine(MediaEngine engine) && {
  set_engine(std::move(engine));
  return std::move(*this);
}

void VideoPlayer::set_engine(MediaEngine engine) {
  const bool muted = m_engine.is_muted();
  m_engine = std::move(engine);
  if (!m_rect.is_empty()) ask_picture_size();
  // The user's mute outlives the engine it was set on.
  if (muted) m_engine.set_muted(true);
  // A new engine counts its pictures from the start again.
  m_picture_serial = 0;
  m_open = false;
  reset_stream_state();
  refresh_snapshot();
  m_redraw = true;
}

void VideoPlayer::set_clock(Clock clock) {
  if (clock) m_clock = std::move(clock);
}

VideoPlayer::TimePoint VideoPlayer::now() const { return m_clock(); }

void VideoPlayer::reset_stream_state() {
  m_error.clear();
  m_ended = false;
  m_image = Image();
  m_picture_pts_ms = 0;
  m_unsettled_position_ms = 0;
  m_settle_until.reset();
  m_stopped = false;
  m_dropped_picture_logged = false;
}

// --- playback ----------------------------------------------------------------------------------------------

void VideoPlayer::open(std::string_view url) {
  reset_stream_state();
  m_engine.open(url);
  m_open = true;
  refresh_snapshot();
  m_redraw = true;
}

void VideoPlayer::close() {
  if (!m_open && m_image.is_empty() && m_error.empty()) return;
  m_engine.close();
  m_open = false;
  reset_stream_state();
  m_spare_pixels = {};
  refresh_snapshot();
  m_redraw = true;
}

void VideoPlayer::play() {
  // A stream stopped at its end by stop_at_end() is not at the engine's end: it starts again from the beginning
  // as one that played to its end does, and so does one standing at its end without having played there (opened
  // again where it was left). The time shown is the beginning from now on, not the end until the restart settles.
  const std::optional<std::uint64_t> duration = m_engine.duration_ms();
  const bool at_end = !m_engine.is_playing() && duration.has_value() && position_ms() >= *duration;
  if (m_ended || at_end) {
    m_engine.seek(0);
    m_unsettled_position_ms = 0;
  }
  m_engine.play();
  m_stopped = false;
  m_ended = false;
  refresh_snapshot();
}

void VideoPlayer::pause() {
  m_engine.pause();
  refresh_snapshot();
}

void VideoPlayer::toggle_play() {
  if (m_engine.is_playing()) {
    pause();
  } else {
    play();
  }
}

void VideoPlayer::seek_to_ms(std::uint64_t position_ms) {
  if (const std::optional<std::uint64_t> duration = m_engine.duration_ms(); duration.has_value()) {
    position_ms = std::min(position_ms, *duration);
  }
  m_engine.seek(position_ms);
  m_unsettled_position_ms = position_ms;
  m_ended = false;
  m_settle_until = now() + SEEK_SETTLE;
  refresh_snapshot();
  m_redraw = true;
}

void VideoPlayer::stop_at_end() {
  if (!m_open) return;
  m_engine.pause();
  if (const std::optional<std::uint64_t> duration = m_engine.duration_ms(); duration.has_value()) {
    m_engine.seek(*duration);
  }
  m_ended = true;
  m_settle_until = now() + SEEK_SETTLE;
  refresh_snapshot();
  m_redraw = true;
}

std::uint64_t VideoPlayer::position_ms() const {
  // A paused engine may stand a picture short of its end; an ended stream shows the whole length.
  if (m_ended) return m_engine.duration_ms().value_or(m_engine.position_ms());
  if (m_open && m_error.empty() && !m_engine.position_settled()) return m_unsettled_position_ms;
  return m_engine.position_ms();
}

std::uint64_t VideoPlayer::duration_ms() const { return m_engine.duration_ms().value_or(0); }

bool VideoPlayer::is_playing() const { return m_engine.is_playing(); }

void VideoPlayer::refresh_snapshot() {
  const std::uint64_t position = position_ms();
  // Standing, the engine's answer is what stays shown should it move again without a seek (a state change).
  if (position_settled()) m_unsettled_position_ms = position;
  const std::uint64_t duration = m_engine.duration_ms().value_or(0);
  const bool playing = m_engine.is_playing();
  if (!same_visible_second(position, m_shown_position_ms) || duration != m_shown_duration_ms ||
      playing != m_shown_playing) {
    m_redraw = true;
  }
  m_shown_position_ms = position;
  m_shown_duration_ms = duration;
  m_shown_playing = playing;
}

void VideoPlayer::poll_engine() {
  for (const MediaEvent& event : m_engine.poll()) {
    switch (event.kind) {
      case MediaEventKind::Error:
        // The engine has closed the stream; its last picture is not worth showing under the message.
        // The engine's sentence names its own internals ("Internal data stream error."): it goes to the log,
        // the screen says what it means for the viewer.
        zuno::log::warn(LOG_TARGET, "the stream could not be played", {{"cause", event.error}});
        m_error = std::string(PLAYBACK_FAILED_TEXT);
        m_open = false;
        m_image = Image();
        m_settle_until.reset();
        m_redraw = true;
        break;
      case MediaEventKind::DurationKnown:
        if (m_has_now_playing) m_now_playing.length_ms = event.duration_ms;
        if (m_media_controls.has_value()) m_media_controls->set_length_ms(event.duration_ms);
        m_redraw = true;
        break;
      case MediaEventKind::EndOfStream:
        m_ended = true;
        m_redraw = true;
        break;
      case MediaEventKind::Buffering:
      case MediaEventKind::FirstPicture: break;
    }
  }
}

void VideoPlayer::take_picture() {
  const std::uint64_t serial = m_engine.picture_serial();
  if (serial == m_picture_serial) return;
  // Until an open, a seek or a restart has settled the newest picture may still be one of before (the picture
  // of 0:00 of a stream reopened paused at 0:01, the last one of a stream played again from the start): the time
  // shown is already the target, and the picture waits for the engine to stand there.
  if (!m_engine.position_settled()) return;
  const std::shared_ptr<const Picture> picture = m_engine.latest_picture();
  if (picture == nullptr) {
    // The newest picture belonged to a stream closed since; wait for the next serial.
    m_picture_serial = serial;
    return;
  }
  m_picture_serial = picture->serial;
  std::optional<Image> image = to_image(picture, std::move(m_spare_pixels));
  if (!image.has_value()) {
    // Once per stream: a stream of unusable pictures would otherwise log every frame.
    if (!m_dropped_picture_logged) {
      m_dropped_picture_logged = true;
      zuno::log::warn(LOG_TARGET, "a picture from the engine was dropped",
                      {{"width", std::to_string(picture->width)}, {"height", std::to_string(picture->height)}});
    }
    return;
  }
  m_spare_pixels = Image::reclaim_pixels(std::move(m_image));
  m_image = std::move(*image);
  m_picture_pts_ms = picture->pts_ms;
  ++m_pictures_taken;
  m_settle_until.reset();
  m_redraw = true;
}

// --- display mode ------------------------------------------------------------------------------------------

std::uint8_t VideoPlayer::display_mode() const {
  return m_display_mode_set ? m_display_mode : DisplayModeHook::MODE_UNSET;
}

void VideoPlayer::set_display_mode(std::uint8_t mode) {
  if (m_display_mode_set && mode == m_display_mode) return;
  m_display_mode = mode;
  m_display_mode_set = true;
  m_display_mode_changed = true;
  m_redraw = true;
}

bool VideoPlayer::take_display_mode_changed() { return std::exchange(m_display_mode_changed, false); }

// --- timeline and menu -------------------------------------------------------------------------------------

void VideoPlayer::set_sponsor_marks(const std::vector<SponsorMark>& marks) {
  std::vector<SponsorMark> kept = sanitize_sponsor_marks(marks);
  if (kept == m_marks) return;
  m_marks = std::move(kept);
  m_redraw = true;
}

void VideoPlayer::set_setting(PlayerSetting setting) {
  setting.selected = setting.options.empty() ? 0 : std::min(setting.selected, setting.options.size() - 1);
  const auto same_key = [&](const PlayerSetting& entry) { return entry.key == setting.key; };
  if (const auto found = std::find_if(m_settings.begin(), m_settings.end(), same_key); found != m_settings.end()) {
    if (*found == setting) return;
    *found = std::move(setting);
  } else {
    m_settings.push_back(std::move(setting));
  }
  m_redraw = true;
}

std::vector<SettingChange> VideoPlayer::take_setting_changes() { return std::exchange(m_changes, {}); }

void VideoPlayer::choose(std::size_t entry, std::size_t option) {
  if (entry >= m_settings.size() || option >= m_settings[entry].options.size()) return;
  m_settings[entry].selected = option;
  if (m_changes.size() >= MAX_PENDING_CHANGES) m_changes.erase(m_changes.begin());
  m_changes.push_back({m_settings[entry].key, option});
  m_menu_open = false;
  reveal_controls();
  m_redraw = true;
}

void VideoPlayer::reveal_controls() { m_revealed_at = now(); }

void VideoPlayer::set_pointer_on_controls(bool on) {
  if (on == m_pointer_on_controls) return;
  m_pointer_on_controls = on;
  // Leaving the controls starts their time again, as closing the menu does.
  if (!on) reveal_controls();
}

bool VideoPlayer::controls_held() const {
  if (m_menu_open || m_pointer_on_controls) return true;
  // Paused (or ended) after the user showed them, the controls stay: a fade would wake the window for nothing
  // while the picture stands still, and the viewer of a paused video is looking for them.
  return m_revealed_at.has_value() && m_open && m_error.empty() && !m_image.is_empty() && !m_engine.is_playing();
}

float VideoPlayer::controls_opacity() const {
  if (controls_held()) return 1.0f;
  if (!m_revealed_at.has_value()) return 0.0f;
  const TimePoint fade_start = *m_revealed_at + CONTROLS_SHOWN_FOR;
  const TimePoint at = now();
  if (at < fade_start) return 1.0f;
  const auto into = std::chrono::duration<double>(at - fade_start).count();
  const double fade = std::chrono::duration<double>(CONTROLS_FADE).count();
  if (into >= fade) return 0.0f;
  return static_cast<float>(1.0 - into / fade);
}

// --- desktop media controls --------------------------------------------------------------------------------

void VideoPlayer::enable_mpris(std::string_view identity, std::string_view display_name) {
  if (m_media_controls.has_value()) return;
  zuno::Result<media_controls::MediaControls> controls = media_controls::MediaControls::enable(identity, display_name);
  // enable() has logged the reason; the player simply goes on without media controls.
  if (!controls.has_value()) return;
  m_media_controls.emplace(std::move(*controls));
  if (m_has_now_playing) {
    m_now_playing.length_ms = duration_ms();
    m_media_controls->set_now_playing(m_now_playing);
  }
  m_media_controls->set_playback_status(playback_status());
  m_media_controls->set_position_ms(position_ms());
}

void VideoPlayer::set_now_playing(std::string_view title, std::string_view creator, std::string_view thumbnail_url) {
  m_now_playing =
      media_controls::NowPlaying{std::string(title), std::string(creator), std::string(thumbnail_url), duration_ms()};
  m_has_now_playing = true;
  if (m_media_controls.has_value()) m_media_controls->set_now_playing(m_now_playing);
}

media_controls::PlaybackStatus VideoPlayer::playback_status() const {
  if (!m_open || m_stopped) return PlaybackStatus::Stopped;
  return m_engine.is_playing() ? PlaybackStatus::Playing : PlaybackStatus::Paused;
}

void VideoPlayer::pump_media_controls() {
  if (!m_media_controls.has_value()) return;
  poll_engine();
  apply_media_requests(m_media_controls->take_requests());
  m_media_controls->set_playback_status(playback_status());
  m_media_controls->set_position_ms(position_ms());
}

void VideoPlayer::apply_media_requests(const std::vector<Request>& requests) {
  for (const Request& request : requests) {
    switch (request.kind) {
      case RequestKind::Play: play(); break;
      case RequestKind::Pause: pause(); break;
      case RequestKind::PlayPause: toggle_play(); break;
      case RequestKind::Stop:
        if (!m_open) break;
        pause();
        seek_to_ms(0);
        m_stopped = true;
        break;
      case RequestKind::Seek: {
        const std::uint64_t limit = m_engine.duration_ms().value_or(std::numeric_limits<std::uint64_t>::max());
        // Microseconds to milliseconds, truncated towards zero like the position the caller saw.
        seek_to_ms(offset_clamped(position_ms(), request.offset_us / 1000, limit));
        break;
      }
      case RequestKind::SetPosition:
        seek_to_ms(request.position_us > 0 ? static_cast<std::uint64_t>(request.position_us / 1000) : 0);
        break;
    }
  }
}

// --- Widget: frame work and layout -------------------------------------------------------------------------

void VideoPlayer::sync(SyncContext& /*context*/) {
  poll_engine();
  take_picture();
  refresh_snapshot();
}

NodeId VideoPlayer::build_layout(WidgetLayoutTree& tree, const BuildContext& /*context*/) {
  zuno::layout::Style style;
  style.width = zuno::layout::Length::percent(100.0f);
  style.height = zuno::layout::Length::percent(100.0f);
  const NodeId node = tree.new_node(style);
  tree.register_widget(node, *this);
  return node;
}

void VideoPlayer::apply_layout(const WidgetLayoutTree& tree, NodeId node, Point origin) {
  const zuno::layout::Layout* layout = tree.layout(node);
  if (layout == nullptr) return;
  const Rect rect = WidgetLayoutTree::border_box(*layout, origin);
  const double scale = tree.measure_context().scale_factor > 0.0 ? tree.measure_context().scale_factor : 1.0;
  if (rect == m_rect && scale == m_scale) return;
  const bool resized = rect.width() != m_rect.width() || rect.height() != m_rect.height() || scale != m_scale;
  m_rect = rect;
  m_scale = scale;
  // Moving (scrolling) keeps the size: the engine goes on as it is.
  if (resized) ask_picture_size();
  m_redraw = true;
}

Rect VideoPlayer::device_rect() const {
  return {std::round(m_rect.x0 * m_scale), std::round(m_rect.y0 * m_scale), std::round(m_rect.x1 * m_scale),
          std::round(m_rect.y1 * m_scale)};
}

void VideoPlayer::ask_picture_size() {
  const Rect device = device_rect();
  m_engine.set_picture_size(zuno::saturating_cast<std::uint32_t>(device.width()),
                            zuno::saturating_cast<std::uint32_t>(device.height()));
}

Rect VideoPlayer::picture_rect() const {
  const Rect device = device_rect();
  if (m_image.width() != device.width() || m_image.height() != device.height()) {
    // A picture of another size: the stream's first, or one decoded before the player was resized.
    return letterbox(m_image.width(), m_image.height(), m_rect);
  }
  return {device.x0 / m_scale, device.y0 / m_scale, device.x1 / m_scale, device.y1 / m_scale};
}

bool VideoPlayer::needs_redraw() const { return m_redraw || controls_opacity() != m_drawn_opacity; }

void VideoPlayer::mark_drawn() {
  m_redraw = false;
  m_drawn_opacity = controls_opacity();
}

bool VideoPlayer::needs_animation_frame() const {
  const TimePoint at = now();
  if (m_open && m_error.empty()) {
    // New pictures keep coming while playing; before the first picture, and until an open, a seek or a restart
    // has settled and its picture is taken, the engine has to be polled for it to arrive: without input nothing
    // else would draw the picture of a seek made while paused.
    if (m_engine.is_playing() || m_image.is_empty() || !m_engine.position_settled()) return true;
    if (m_settle_until.has_value() && at < *m_settle_until) return true;
  }
  if (!controls_held() && m_revealed_at.has_value()) {
    const TimePoint fade_start = *m_revealed_at + CONTROLS_SHOWN_FOR;
    if (at >= fade_start && at < fade_start + CONTROLS_FADE) return true;
  }
  // One more frame when what was drawn last is not what the controls look like now.
  return controls_opacity() != m_drawn_opacity;
}

std::optional<Deadline> VideoPlayer::next_wake_deadline() const {
  if (controls_held() || !m_revealed_at.has_value()) return std::nullopt;
  const TimePoint fade_start = *m_revealed_at + CONTROLS_SHOWN_FOR;
  if (now() >= fade_start) return std::nullopt;
  return Deadline::from_time_point(fade_start);
}

// --- geometry ----------------------------------------------------------------------------------------------

Rect VideoPlayer::letterbox(std::uint32_t picture_width, std::uint32_t picture_height, const Rect& rect) {
  if (picture_width == 0 || picture_height == 0 || rect.is_empty()) return {};
  const double scale = std::min(rect.width() / picture_width, rect.height() / picture_height);
  const double w = picture_width * scale;
  const double h = picture_height * scale;
  const double x0 = rect.x0 + (rect.width() - w) / 2.0;
  const double y0 = rect.y0 + (rect.height() - h) / 2.0;
  return {x0, y0, x0 + w, y0 + h};
}

VideoPlayer::ControlsLayout VideoPlayer::controls_layout(const Rect& rect) const {
  ControlsLayout layout;
  layout.bar = {rect.x0, std::max(rect.y0, rect.y1 - SHADE_HEIGHT), rect.x1, rect.y1};
  layout.play_button = {rect.x0 + BUTTON_INSET, rect.y1 - BUTTON_INSET - BUTTON, rect.x0 + BUTTON_INSET + BUTTON,
                        rect.y1 - BUTTON_INSET};
  layout.sound_button = {layout.play_button.x1, layout.play_button.y0, layout.play_button.x1 + BUTTON,
                         layout.play_button.y1};
  layout.time_origin = {layout.sound_button.x1 + 8.0, layout.play_button.center().y - TIME_FONT * 0.65};
  const double centre = rect.y1 - TRACK_CENTRE;
  const double track_x1 = std::max(rect.x0 + EDGE, rect.x1 - EDGE);
  layout.seek_track = {rect.x0 + EDGE, centre - TRACK_HALF, track_x1, centre + TRACK_HALF};
  layout.seek_hit = {rect.x0 + EDGE, centre - TRACK_REACH, track_x1, centre + TRACK_REACH};
  layout.strip = {rect.x0, std::max(rect.y0, layout.seek_hit.y0), rect.x1, rect.y1};
  if (m_settings.empty()) return layout;

  layout.settings_button = Rect{rect.x1 - BUTTON_INSET - BUTTON, rect.y1 - BUTTON_INSET - BUTTON,
                                rect.x1 - BUTTON_INSET, rect.y1 - BUTTON_INSET};
  if (!m_menu_open) return layout;
  double height = 2 * MENU_PADDING;
  for (const PlayerSetting& entry : m_settings) height += MENU_HEADING + MENU_OPTION * entry.options.size();
  const double width = std::max(0.0, std::min(MENU_WIDTH, rect.width() - 2 * MENU_MARGIN));
  const double bottom = layout.seek_hit.y0 - MENU_MARGIN;
  const Rect menu{rect.x1 - MENU_MARGIN - width, bottom - height, rect.x1 - MENU_MARGIN, bottom};
  layout.menu = menu;
  double y = menu.y0 + MENU_PADDING;
  for (std::size_t entry = 0; entry < m_settings.size(); ++entry) {
    layout.menu_rows.push_back({{menu.x0, y, menu.x1, y + MENU_HEADING}, entry, std::nullopt});
    y += MENU_HEADING;
    for (std::size_t option = 0; option < m_settings[entry].options.size(); ++option) {
      layout.menu_rows.push_back({{menu.x0, y, menu.x1, y + MENU_OPTION}, entry, option});
      y += MENU_OPTION;
    }
  }
  return layout;
}

// --- drawing -----------------------------------------------------------------------------------------------

bool VideoPlayer::picture_fills_rect(const Rect& picture) const {
  // A picture of the player's size carries its own black bars.
  return !picture.is_empty() && picture.width() >= m_rect.width() - 1.0 && picture.height() >= m_rect.height() - 1.0;
}

std::optional<Rect> VideoPlayer::opaque_area() const {
  if (m_rect.is_empty() || !(m_scale > 0.0)) return std::nullopt;
  // Whole device pixels only: a pixel the rectangle's edge cuts is blended with what lies under it.
  const Rect inner{std::ceil(m_rect.x0 * m_scale) / m_scale, std::ceil(m_rect.y0 * m_scale) / m_scale,
                   std::floor(m_rect.x1 * m_scale) / m_scale, std::floor(m_rect.y1 * m_scale) / m_scale};
  const Rect picture = m_image.is_empty() ? Rect{} : picture_rect();
  const Rect area = picture_fills_rect(picture) ? inner.intersect(picture) : inner;
  if (area.is_empty()) return std::nullopt;
  return area;
}

void VideoPlayer::draw(const DrawContext& context) const {
  if (m_rect.is_empty()) return;
  Canvas& canvas = context.canvas;
  // What was left out under the picture (opaque_area) ends here: the player's own drawing is seen.
  canvas.end_cover();
  const Rect picture = m_image.is_empty() ? Rect{} : picture_rect();
  if (!picture_fills_rect(picture)) canvas.fill(m_rect, BLACK);
  if (!m_image.is_empty()) {
    canvas.draw_image(m_image, picture);
  } else if (!m_error.empty()) {
    TextStyle style;
    style.font_size = 14.0;
    style.color = OVERLAY_MUTED;
    style.wrap_width = std::max(0.0, m_rect.width() - 48.0);
    const Size size = context.text.measure(m_error, style);
    context.text.draw_style(
        canvas, m_error,
        {m_rect.x0 + (m_rect.width() - size.width) / 2.0, m_rect.y0 + (m_rect.height() - size.height) / 2.0}, style);
  }
  const float opacity = controls_opacity();
  if (opacity > 0.0f) draw_controls(context, opacity);
  // No outline of its own for the focus: the window rings the player when the keyboard moved the focus there,
  // and a click on the picture or a control shows none.
}

void VideoPlayer::draw_controls(const DrawContext& context, float opacity) const {
  Canvas& canvas = context.canvas;
  const ControlsLayout layout = controls_layout(m_rect);
  canvas.push_clip_layer(m_rect, opacity);

  canvas.fill(layout.bar, LinearGradient{{layout.bar.x0, layout.bar.y0},
                                         {layout.bar.x0, layout.bar.y1},
                                         BLACK.with_alpha(0.0f),
                                         BLACK.with_alpha(0.75f)});

  // Seek bar: the track, the sponsor marks over it, the part played, and the knob.
  const Rect& track = layout.seek_track;
  canvas.fill(RoundedRect{track, TRACK_HALF}, TRACK_COLOR);
  const double width = track.width();
  if (m_shown_duration_ms > 0) {
    // On the scale of the played part: the stream's length, which may differ from the catalogue's.
    const double length_s = static_cast<double>(m_shown_duration_ms) / 1000.0;
    const auto at = [&](double seconds) { return track.x0 + std::min(seconds / length_s, 1.0) * width; };
    for (const SponsorMark& mark : m_marks) {
      const Rect span{at(mark.start), track.y0, at(mark.end), track.y1};
      if (!span.is_empty()) canvas.fill(span, mark.color);
    }
  }
  double played = 0.0;
  if (m_shown_duration_ms > 0) {
    played = std::min(1.0, static_cast<double>(m_shown_position_ms) / static_cast<double>(m_shown_duration_ms));
  }
  const double knob_x = track.x0 + played * width;
  if (played > 0.0) canvas.fill(Rect{track.x0, track.y0, knob_x, track.y1}, context.theme.primary);
  canvas.fill(Circle{{knob_x, track.center().y}, 6.0}, context.theme.primary);

  // Play or pause.
  const Rect& button = layout.play_button;
  if (m_shown_playing) {
    const Point c = button.center();
    const double bar_w = button.width() * 0.12;
    const double bar_h = button.height() * 0.26;
    const double gap = button.width() * 0.08;
    canvas.fill(Rect{c.x - gap - bar_w, c.y - bar_h, c.x - gap, c.y + bar_h}, OVERLAY_TEXT);
    canvas.fill(Rect{c.x + gap, c.y - bar_h, c.x + gap + bar_w, c.y + bar_h}, OVERLAY_TEXT);
  } else {
    canvas.fill(play_glyph(button), OVERLAY_TEXT);
  }

  // Sound: a speaker, with waves or, while muted, a cross.
  const Rect& sound = layout.sound_button;
  const Point s = sound.center();
  const double w = sound.width();
  canvas.fill(Path::polygon({{s.x - w * 0.26, s.y - w * 0.08},
                             {s.x - w * 0.16, s.y - w * 0.08},
                             {s.x - w * 0.02, s.y - w * 0.2},
                             {s.x - w * 0.02, s.y + w * 0.2},
                             {s.x - w * 0.16, s.y + w * 0.08},
                             {s.x - w * 0.26, s.y + w * 0.08}}),
              OVERLAY_TEXT);
  StrokeStyle sound_line;
  sound_line.width = 2.0;
  canvas.stroke(sound_glyph(sound, is_muted()), sound_line, OVERLAY_TEXT);

  std::string time = format_clock(m_shown_position_ms);
  if (m_shown_duration_ms > 0) time += " / " + format_clock(m_shown_duration_ms);
  context.text.draw_text(canvas, time, layout.time_origin, TIME_FONT, OVERLAY_TEXT);

  if (layout.settings_button.has_value()) {
    const Rect& gear = *layout.settings_button;
    if (m_menu_open) canvas.fill(RoundedRect{gear, context.theme.control_radius}, BUTTON_ACTIVE);
    const Point c = gear.center();
    StrokeStyle line;
    line.width = 2.0;
    canvas.stroke(Circle{c, gear.width() * 0.17}, line, OVERLAY_TEXT);
    Path teeth;
    constexpr int TEETH = 8;
    for (int i = 0; i < TEETH; ++i) {
      const double angle = i * 2.0 * std::numbers::pi / TEETH;
      const double inner = gear.width() * 0.22;
      const double outer = gear.width() * 0.30;
      teeth.move_to({c.x + inner * std::cos(angle), c.y + inner * std::sin(angle)});
      teeth.line_to({c.x + outer * std::cos(angle), c.y + outer * std::sin(angle)});
    }
    line.width = 3.0;
    line.cap = LineCap::Butt;
    canvas.stroke(teeth, line, OVERLAY_TEXT);
  }
  if (layout.menu.has_value()) draw_menu(context, layout);
  canvas.pop_layer();
}

void VideoPlayer::draw_menu(const DrawContext& context, const ControlsLayout& layout) const {
  Canvas& canvas = context.canvas;
  canvas.fill(RoundedRect{*layout.menu, context.theme.card_radius}, MENU_BACKGROUND);
  for (const MenuRow& row : layout.menu_rows) {
    const PlayerSetting& entry = m_settings[row.entry];
    if (!row.option.has_value()) {
      context.text.draw_text(canvas, entry.label,
                             {row.rect.x0 + MENU_TEXT_INSET, row.rect.center().y - MENU_HEADING_FONT * 0.65},
                             MENU_HEADING_FONT, OVERLAY_MUTED);
      continue;
    }
    const bool selected = *row.option == entry.selected;
    const Color color = selected ? context.theme.accent : OVERLAY_TEXT;
    if (selected) {
      // A check mark before the chosen option.
      const Point c{row.rect.x0 + MENU_TEXT_INSET + 5.0, row.rect.center().y};
      StrokeStyle line;
      line.width = 2.0;
      canvas.stroke(Path().move_to({c.x - 5.0, c.y}).line_to({c.x - 1.5, c.y + 4.0}).line_to({c.x + 5.0, c.y - 4.0}),
                    line, color);
    }
    context.text.draw_text(canvas, entry.options[*row.option],
                           {row.rect.x0 + MENU_TEXT_INSET + 18.0, row.rect.center().y - MENU_FONT * 0.65}, MENU_FONT,
                           color);
  }
}

// --- input -------------------------------------------------------------------------------------------------

void VideoPlayer::handle_event(EventContext& context, NodeId node) {
  const Event& event = context.event;
  if (const auto* move = event.get<PointerMoveEvent>()) {
    // Movement over the player shows the controls without consuming the event.
    const Point point = context.logical(move->position);
    const bool inside = m_rect.contains(point);
    if (inside) reveal_controls();
    set_pointer_on_controls(inside && controls_layout(m_rect).strip.contains(point));
    return;
  }
  if (event.get<PointerLeaveEvent>() != nullptr) {
    set_pointer_on_controls(false);
    return;
  }
  if (const auto* button = event.get<PointerButtonEvent>()) {
    if (button->button != PointerButton::Primary || button->state != PressState::Pressed) return;
    const Point point = context.logical(button->position);
    if (!m_rect.contains(point)) {
      // A click elsewhere closes the menu but stays someone else's click.
      if (m_menu_open) {
        m_menu_open = false;
        m_redraw = true;
      }
      return;
    }
    if (button->click_count >= 2 && !m_menu_open && !on_control(point)) {
      // A double click on the picture switches the display mode; the toggle of its first click is taken back.
      context.focus_request = node;
      toggle_play();
      set_display_mode(display_mode() == DisplayModeHook::MODE_FULL_SCREEN ? DisplayModeHook::MODE_WINDOWED
                                                                           : DisplayModeHook::MODE_FULL_SCREEN);
      context.handled = true;
      return;
    }
    context.handled = handle_press(context, node, point);
    return;
  }
  if (const auto* key = event.get<KeyEvent>()) {
    const Modifiers& held = context.modifiers;
    if (context.handled || key->state != PressState::Pressed || held.ctrl || held.alt || held.meta) return;
    // Escape closes the menu first, wherever the focus is: it is the innermost thing open.
    if (key->key.is(NamedKey::Escape)) {
      if (close_settings_menu()) context.handled = true;
      return;
    }
    if (!m_focused || !key->key.is(NamedKey::Space)) return;
    if (!key->repeat) {
      toggle_play();
      reveal_controls();
    }
    context.handled = true;
  }
}

bool VideoPlayer::handle_press(EventContext& context, NodeId node, Point point) {
  context.focus_request = node;
  const bool controls_shown = controls_opacity() > 0.0f;
  const ControlsLayout layout = controls_layout(m_rect);
  if (m_menu_open) {
    if (layout.menu.has_value() && layout.menu->contains(point)) {
      for (const MenuRow& row : layout.menu_rows) {
        if (row.option.has_value() && row.rect.contains(point)) {
          choose(row.entry, *row.option);
          break;
        }
      }
      return true;
    }
    m_menu_open = false;
    reveal_controls();
    m_redraw = true;
    return true;
  }
  if (controls_shown) {
    if (layout.play_button.contains(point)) {
      toggle_play();
      reveal_controls();
      return true;
    }
    if (layout.sound_button.contains(point)) {
      set_muted(!is_muted());
      reveal_controls();
      return true;
    }
    if (layout.settings_button.has_value() && layout.settings_button->contains(point)) {
      m_menu_open = true;
      m_redraw = true;
      return true;
    }
    if (layout.seek_hit.contains(point)) {
      const std::uint64_t duration = duration_ms();
      if (duration > 0 && layout.seek_track.width() > 0.0) {
        const double fraction = std::clamp((point.x - layout.seek_track.x0) / layout.seek_track.width(), 0.0, 1.0);
        seek_to_ms(static_cast<std::uint64_t>(std::llround(fraction * static_cast<double>(duration))));
      }
      reveal_controls();
      return true;
    }
  }
  // Elsewhere on the picture a click plays or pauses, as in other players.
  toggle_play();
  reveal_controls();
  return true;
}

bool VideoPlayer::on_control(Point point) const {
  if (controls_opacity() <= 0.0f) return false;
  const ControlsLayout layout = controls_layout(m_rect);
  return layout.play_button.contains(point) || layout.sound_button.contains(point) || layout.seek_hit.contains(point) ||
         (layout.settings_button.has_value() && layout.settings_button->contains(point));
}

bool VideoPlayer::close_settings_menu() {
  if (!m_menu_open) return false;
  m_menu_open = false;
  reveal_controls();
  m_redraw = true;
  return true;
}

void VideoPlayer::set_muted(bool muted) {
  if (muted == m_engine.is_muted()) return;
  m_engine.set_muted(muted);
  m_redraw = true;
}

CursorShape VideoPlayer::cursor_shape(Point point) const {
  if (!m_rect.contains(point)) return CursorShape::None;
  if (controls_opacity() <= 0.0f) return CursorShape::Default;
  const ControlsLayout layout = controls_layout(m_rect);
  bool active = layout.play_button.contains(point) || layout.sound_button.contains(point) ||
                layout.seek_hit.contains(point) ||
                (layout.settings_button.has_value() && layout.settings_button->contains(point));
  for (const MenuRow& row : layout.menu_rows) {
    if (row.option.has_value() && row.rect.contains(point)) active = true;
  }
  return active ? CursorShape::Pointer : CursorShape::Default;
}

void VideoPlayer::set_focus(bool focused) {
  if (m_focused == focused) return;
  m_focused = focused;
  m_redraw = true;
}

std::optional<AccessNode> VideoPlayer::accessibility() const {
  std::string state = m_shown_playing ? "Playing " : "Paused ";
  state += format_clock(m_shown_position_ms);
  if (m_shown_duration_ms > 0) state += " of " + format_clock(m_shown_duration_ms);
  if (is_muted()) state += ", muted";
  AccessNode node = AccessNode()
                        .with_role(AccessRole::Video)
                        .with_name(m_has_now_playing && !m_now_playing.title.empty() ? m_now_playing.title
                                                                                     : std::string("Video player"))
                        .with_description(std::move(state))
                        .with_bounds(m_rect)
                        .with_focused(m_focused)
                        .with_busy(m_open && m_error.empty() && m_image.is_empty());
  if (!m_error.empty()) node = std::move(node).with_status(m_error);
  return node;
}

}  // namespace vesk_ui::widget::video_player
