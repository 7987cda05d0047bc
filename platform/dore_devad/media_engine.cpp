/*
 * Checks stream addresses, builds engine events, hands decoded pictures from decoder threads to
 * the owner, and forwards the owner's commands to a Backend. PictureSlot keeps the newest
 * published picture and a small pool of spare Picture objects. acquire() wraps a spare or new
 * Picture in a shared_ptr whose deleter returns it through take_back(). publish() stamps a serial
 * and replaces the newest picture, and clear() drops both. MediaEngine answers neutral values when
 * it has no backend, and queues refused opens in m_pending for poll() to return ahead of the
 * backend's events.
 */
#include "platform/dore_devad/media_engine.h"

#include <utility>

#include "lib/base/log.h"
#include "platform/dore_devad/engine_backend.h"

namespace dore_devad::engine {

namespace {

constexpr std::string_view LOG_TARGET = "dore_devad::engine";
constexpr std::string_view REFUSED_ADDRESS = "refused to open a stream whose address is not http or https";

// `lower` must already be lower case, since only ASCII A to Z in `text` is folded: "HTTPS" matches
// "https", while "http" against "https" fails on length alone.
bool equals_ignoring_ascii_case(std::string_view text, std::string_view lower) {
  if (text.size() != lower.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower[i]) return false;
  }
  return true;
}

}  // namespace

MediaEvent MediaEvent::buffering(std::uint8_t percent) {
  MediaEvent event;
  event.kind = MediaEventKind::Buffering;
  event.buffering_percent = percent;
  return event;
}

MediaEvent MediaEvent::duration_known(std::uint64_t duration_ms) {
  MediaEvent event;
  event.kind = MediaEventKind::DurationKnown;
  event.duration_ms = duration_ms;
  return event;
}

MediaEvent MediaEvent::failure(std::string error) {
  MediaEvent event;
  event.kind = MediaEventKind::Error;
  event.error = std::move(error);
  return event;
}

MediaEvent MediaEvent::end_of_stream() {
  MediaEvent event;
  event.kind = MediaEventKind::EndOfStream;
  return event;
}

MediaEvent MediaEvent::first_picture() {
  MediaEvent event;
  event.kind = MediaEventKind::FirstPicture;
  return event;
}

bool is_stream_address(std::string_view url) {
  for (const char c : url) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte == 0x7f) return false;
  }
  const std::size_t separator = url.find("://");
  if (separator == std::string_view::npos) return false;
  const std::string_view scheme = url.substr(0, separator);
  if (!equals_ignoring_ascii_case(scheme, "http") && !equals_ignoring_ascii_case(scheme, "https")) return false;
  const std::string_view rest = url.substr(separator + 3);
  // With no '/', '?' or '#', npos makes substr take the whole remainder as the authority.
  const std::size_t authority_end = rest.find_first_of("/?#");
  const std::string_view authority = rest.substr(0, authority_end);
  // The host is what follows any user information; a bare port ("http://:80") names no host.
  const std::size_t at = authority.rfind('@');
  const std::string_view host_and_port = at == std::string_view::npos ? authority : authority.substr(at + 1);
  return !host_and_port.empty() && host_and_port.front() != ':';
}

// PictureSlot ---------------------------------------------------------------------------------------------

std::shared_ptr<Picture> PictureSlot::acquire(std::uint32_t width, std::uint32_t height) {
  std::unique_ptr<Picture> reused;
  {
    std::lock_guard lock(m_mutex);
    if (!m_spares.empty()) {
      reused = std::move(m_spares.back());
      m_spares.pop_back();
    }
  }
  if (!reused) reused = std::make_unique<Picture>();
  // The deleter holds only a weak reference, so a picture outliving its slot is deleted rather
  // than returned; if the slot is not owned by a shared_ptr, the weak pointer is empty and every
  // picture is simply deleted.
  std::shared_ptr<Picture> picture(reused.release(), [slot = weak_from_this()](Picture* let_go) {
    if (const std::shared_ptr<PictureSlot> owner = slot.lock()) {
      owner->take_back(let_go);
    } else {
      delete let_go;
    }
  });
  picture->width = width;
  picture->height = height;
  // At 640 x 360 this gives a stride of 2560 and a buffer of 921600 bytes; the size is widened to
  // size_t before multiplying by height.
  picture->stride = width * 4;
  // A reused spare keeps its vector's capacity, so same-sized pictures need no new allocation;
  // `bytes` is rebound afterwards because resize may move the storage.
  picture->owned.resize(static_cast<std::size_t>(picture->stride) * height);
  picture->bytes = picture->owned;
  // A reused Picture still carries its old values; publish() assigns the real serial.
  picture->pts_ms = 0;
  picture->serial = 0;
  return picture;
}

void PictureSlot::take_back(Picture* picture) {
  std::unique_ptr<Picture> let_go(picture);
  std::lock_guard lock(m_mutex);
  // let_go is declared before the lock, so a picture not kept is deleted after the mutex is
  // released; spares are kept only between a publish() and the next clear(), and at most
  // MAX_SPARES of them.
  if (m_keep_spares && m_spares.size() < MAX_SPARES) m_spares.push_back(std::move(let_go));
}

void PictureSlot::publish(std::shared_ptr<Picture> picture) {
  std::shared_ptr<Picture> previous;
  {
    std::lock_guard lock(m_mutex);
    // Serials grow by one per publish() and never reset, not even in clear().
    picture->serial = m_next_serial++;
    previous = std::exchange(m_latest, std::move(picture));
    // Stored after m_latest is replaced, with release ordering, so a reader acquiring m_serial
    // sees the picture it counts.
    m_serial.store(m_latest->serial, std::memory_order_release);
    m_keep_spares = true;
  }
  // The previous picture comes back (take_back()) when its last holder lets it go: here when nobody else holds
  // it, never under the lock.
}

void PictureSlot::clear() {
  std::shared_ptr<Picture> previous;
  std::vector<std::unique_ptr<Picture>> spares;
  {
    std::lock_guard lock(m_mutex);
    // Both are moved into locals so they are destroyed after the lock goes; the old picture's
    // deleter then calls take_back(), which finds m_keep_spares false and deletes it.
    previous = std::move(m_latest);
    spares = std::move(m_spares);
    // A moved-from vector is only valid, not known to be empty, so it is cleared explicitly.
    m_spares.clear();
    m_keep_spares = false;
  }
}

std::shared_ptr<const Picture> PictureSlot::latest() const {
  std::lock_guard lock(m_mutex);
  return m_latest;
}

// MediaEngine ---------------------------------------------------------------------------------------------

MediaEngine::MediaEngine() : MediaEngine(EngineOptions{}) {}

MediaEngine::MediaEngine(EngineOptions options) : m_backend(make_gstreamer_backend(options)) {}

MediaEngine::MediaEngine(std::unique_ptr<Backend> backend, bool synthesized)
    : m_backend(std::move(backend)), m_synthesized(synthesized) {}

MediaEngine MediaEngine::new_synthesized(SteadyClock clock, std::function<bool()> held) {
  return MediaEngine(make_synthesized_backend(std::move(clock), std::move(held)), true);
}

MediaEngine::~MediaEngine() = default;
MediaEngine::MediaEngine(MediaEngine&&) noexcept = default;
MediaEngine& MediaEngine::operator=(MediaEngine&&) noexcept = default;

bool MediaEngine::is_synthesized() const { return m_synthesized; }

void MediaEngine::open(std::string_view url) {
  if (!m_backend) return;
  if (!is_stream_address(url)) {
    // Closing first means a refused address leaves nothing of the previous stream open.
    m_backend->close();
    const std::size_t colon = url.find(':');
    // The scheme alone: the rest of an address from outside may carry tokens.
    const std::string scheme(colon == std::string_view::npos ? std::string_view() : url.substr(0, colon));
    zuno::log::warn(LOG_TARGET, REFUSED_ADDRESS, {{"scheme", scheme}});
    // Queued for the next poll(); close() discards it.
    m_pending.push_back(MediaEvent::failure(std::string(REFUSED_ADDRESS)));
    return;
  }
  m_backend->open_stream(std::string(url));
}

void MediaEngine::open_file(const std::filesystem::path& path) {
  if (!m_backend) return;
  m_backend->open_file(path);
}

void MediaEngine::close() {
  // Pending refusals are dropped so no error from before close() reaches a later poll().
  m_pending.clear();
  if (m_backend) m_backend->close();
}

void MediaEngine::play() {
  if (m_backend) m_backend->play();
}

void MediaEngine::pause() {
  if (m_backend) m_backend->pause();
}

void MediaEngine::seek(std::uint64_t position_ms) {
  if (m_backend) m_backend->seek(position_ms);
}

void MediaEngine::set_picture_size(std::uint32_t width, std::uint32_t height) {
  if (m_backend) m_backend->set_picture_size(width, height);
}

void MediaEngine::set_muted(bool muted) {
  // Recorded even without a backend, so is_muted() reports what was asked.
  m_muted = muted;
  if (m_backend) m_backend->set_muted(muted);
}

std::vector<MediaEvent> MediaEngine::poll() {
  // Queued refusals come first and the backend appends its own events after them; m_pending is
  // cleared because a moved-from vector's contents are unspecified.
  std::vector<MediaEvent> events = std::move(m_pending);
  m_pending.clear();
  if (m_backend) m_backend->poll(events);
  return events;
}

// Without a backend every query answers its empty value: 0, false, nullopt or null.
std::uint64_t MediaEngine::position_ms() const { return m_backend ? m_backend->position_ms() : 0; }

bool MediaEngine::position_settled() const { return m_backend && m_backend->position_settled(); }

std::optional<std::uint64_t> MediaEngine::duration_ms() const {
  return m_backend ? m_backend->duration_ms() : std::nullopt;
}

std::uint8_t MediaEngine::buffering_percent() const { return m_backend ? m_backend->buffering_percent() : 0; }

bool MediaEngine::is_playing() const { return m_backend && m_backend->is_playing(); }

std::shared_ptr<const Picture> MediaEngine::latest_picture() const {
  return m_backend ? m_backend->pictures().latest() : nullptr;
}

std::uint64_t MediaEngine::picture_serial() const { return m_backend ? m_backend->pictures().serial() : 0; }

std::uint64_t MediaEngine::late_pictures() const { return m_backend ? m_backend->late_pictures() : 0; }

}  // namespace dore_devad::engine
