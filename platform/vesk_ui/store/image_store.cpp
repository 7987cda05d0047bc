#include "platform/vesk_ui/store/image_store.h"

#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <list>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "lib/base/log.h"
#include "lib/base/thread.h"
#include "platform/vesk_ui/widget/wake.h"

namespace vesk_ui::image_store {

namespace {

constexpr std::string_view LOG_TARGET = "vesk_ui::image_store";

std::size_t byte_size(const Image& image) { return std::size_t{image.width()} * image.height() * 4; }

}  // namespace

struct ImageStore::State {
  FetchFn fetch;
  DecodeFn decode;
  std::size_t cache_limit = DEFAULT_CACHE_BYTES;

  mutable std::mutex mutex;
  std::condition_variable work_ready;
  mutable std::condition_variable became_idle;
  bool stopping = false;
  // Requested when the store closes, so that a decode in progress gives up instead of holding up the close.
  std::stop_source stop_decodes;
  std::vector<std::thread> loaders;
  // Asks the running window for a frame when a load ends.
  vesk_ui::wake::WakeHandle loaded;

  // URLs waiting for a loader, oldest first, and every URL queued or running.
  std::deque<std::string> queue;
  std::unordered_set<std::string> loading;

  // Most recently used first.
  struct Entry {
    std::string url;
    Image image;
  };
  std::list<Entry> cache;
  std::unordered_map<std::string, std::list<Entry>::iterator> cache_index;
  std::size_t cached_bytes = 0;

  std::deque<std::string> failure_order;
  std::unordered_set<std::string> failures;

  void start_loaders_locked() {
    if (!loaders.empty()) return;
    loaders.reserve(MAX_CONCURRENT_LOADS);
    for (std::size_t i = 0; i < MAX_CONCURRENT_LOADS; ++i) loaders.emplace_back([this] { run_loader(); });
  }

  void run_loader() {
    zuno::name_current_thread("vesk-images");
    std::unique_lock lock(mutex);
    for (;;) {
      work_ready.wait(lock, [this] { return stopping || !queue.empty(); });
      if (stopping) return;
      std::string url = std::move(queue.front());
      queue.pop_front();
      lock.unlock();
      zuno::Result<Image> result = load(url);
      lock.lock();
      finish_locked(url, std::move(result));
      // The widget that asked draws the picture (or keeps its placeholder) in a frame of its own: a window
      // with nothing else to do would not look again.
      if (!stopping) {
        lock.unlock();
        loaded.request_frame();
        lock.lock();
      }
    }
  }

  // Fetches and decodes outside the lock. Whatever the injected functions throw counts as a failed load.
  zuno::Result<Image> load(const std::string& url) const {
    std::optional<ImageBytes> bytes;
    try {
      bytes = fetch(url);
    } catch (const std::exception& e) {
      return zuno::fail(std::string("The fetch failed: ") + e.what());
    } catch (...) {
      return zuno::fail("The fetch failed.");
    }
    if (!bytes.has_value()) return zuno::fail("The fetch gave nothing.");
    try {
      return decode(std::span<const std::uint8_t>(*bytes), stop_decodes.get_token());
    } catch (const std::exception& e) {
      return zuno::fail(std::string("The image could not be decoded: ") + e.what());
    } catch (...) {
      return zuno::fail("The image could not be decoded.");
    }
  }

  void finish_locked(const std::string& url, zuno::Result<Image> result) {
    loading.erase(url);
    if (!stopping) {
      if (result.has_value()) {
        insert_locked(url, std::move(*result));
      } else {
        zuno::log::debug(LOG_TARGET, "image load failed", {{"url", url}, {"error", result.error().message()}});
        remember_failure_locked(url);
      }
    }
    if (loading.empty()) became_idle.notify_all();
  }

  void insert_locked(const std::string& url, Image image) {
    cached_bytes += byte_size(image);
    cache.push_front(Entry{url, std::move(image)});
    cache_index[url] = cache.begin();
    // The entry just added stays even when it alone exceeds the limit: evicting it would make the widget that
    // asked for it ask again, and the store would load the same picture over and over.
    while (cached_bytes > cache_limit && cache.size() > 1) {
      const Entry& oldest = cache.back();
      cached_bytes -= byte_size(oldest.image);
      cache_index.erase(oldest.url);
      cache.pop_back();
    }
  }

  void remember_failure_locked(const std::string& url) {
    if (!failures.insert(url).second) return;
    failure_order.push_back(url);
    if (failure_order.size() > MAX_REMEMBERED_FAILURES) {
      failures.erase(failure_order.front());
      failure_order.pop_front();
    }
  }
};

ImageStore::ImageStore(FetchFn fetch, ImageStoreOptions options) : m_state(std::make_unique<State>()) {
  m_state->fetch = std::move(fetch);
  m_state->decode =
      options.decode ? std::move(options.decode) : DecodeFn([](std::span<const std::uint8_t>, std::stop_token) {
        return zuno::Result<Image>(zuno::fail("No image decoder was given.", zuno::ErrorKind::InvalidData));
      });
  m_state->cache_limit = options.cache_bytes;
}

ImageStore::~ImageStore() {
  std::vector<std::thread> loaders;
  {
    std::lock_guard lock(m_state->mutex);
    m_state->stopping = true;
    for (const std::string& url : m_state->queue) m_state->loading.erase(url);
    m_state->queue.clear();
    loaders = std::move(m_state->loaders);
  }
  m_state->stop_decodes.request_stop();
  m_state->work_ready.notify_all();
  for (std::thread& loader : loaders) loader.join();
}

std::optional<Image> ImageStore::get(std::string_view url) {
  if (url.empty()) return std::nullopt;
  std::string key(url);
  std::lock_guard lock(m_state->mutex);
  State& s = *m_state;
  if (const auto found = s.cache_index.find(key); found != s.cache_index.end()) {
    s.cache.splice(s.cache.begin(), s.cache, found->second);
    return found->second->image;
  }
  if (s.failures.contains(key) || s.loading.contains(key) || s.stopping) return std::nullopt;
  if (s.queue.size() >= MAX_QUEUED_LOADS) return std::nullopt;
  s.loading.insert(key);
  s.queue.push_back(std::move(key));
  s.start_loaders_locked();
  s.work_ready.notify_one();
  return std::nullopt;
}

std::size_t ImageStore::pending() const {
  std::lock_guard lock(m_state->mutex);
  return m_state->loading.size();
}

bool ImageStore::block_until_idle(std::chrono::milliseconds timeout) const {
  std::unique_lock lock(m_state->mutex);
  return m_state->became_idle.wait_for(lock, timeout, [this] { return m_state->loading.empty(); });
}

std::size_t ImageStore::cached_bytes() const {
  std::lock_guard lock(m_state->mutex);
  return m_state->cached_bytes;
}

void paint_image_cover(Canvas& canvas, const Image& image, const Rect& rect, double corner_radius) {
  canvas.draw_image_cover(image, RoundedRect{rect.normalized(), corner_radius});
}

}  // namespace vesk_ui::image_store
