#pragma once
// vesk_ui::image_store::ImageStore: loads pictures by URL in the background and keeps them decoded.
// Implements: the store (an injected fetch function called on at most MAX_CONCURRENT_LOADS loader threads,
// an injected decoder (the platform's is decode/image_decode.h, whose limits it re-exports), a cache bounded in
// bytes with least-recently-used eviction, failed loads remembered so that they are not retried in a loop, get,
// pending and block_until_idle); paint_image_cover(), which paints a picture so that it covers a rounded
// rectangle.
// Leaves out: the network (the fetch function is the application's) and decoding itself (the decoder's).
//
// Threading: one store is shared by the widgets of a window (hold it in a std::shared_ptr); get(), pending()
// and block_until_idle() may be called from any thread. Fetching and decoding happen only on the store's own
// loader threads, never on the thread that calls get(). The loader threads start with the first load and are
// joined when the store is destroyed, which therefore waits for fetches already running to return; decodes
// already running are asked to stop and give up within a row or a piece of input. Each load that ends asks the
// running window for a frame (wake::WakeHandle), in which the widgets that wait for it ask get() again.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "lib/base/result.h"
#include "platform/vesk_ui/core/geometry.h"
#include "platform/vesk_ui/core/image.h"
#include "platform/vesk_ui/decode/image_decode.h"
#include "platform/vesk_ui/paint/canvas.h"

namespace vesk_ui::image_store {

using ImageBytes = std::vector<std::uint8_t>;
// URL in, the body's bytes out, or nothing when the load failed. Called on the loader threads, several at once.
using FetchFn = std::function<std::optional<ImageBytes>(const std::string& url)>;
// Turns fetched bytes into a picture, giving up early once `stop` is requested (the store requests it when it
// closes). The platform's decoder is image_store::decode_image (decode/image_decode.h).
using DecodeFn = std::function<zuno::Result<Image>(std::span<const std::uint8_t> bytes, std::stop_token stop)>;

// Fetches running at the same time, at most.
inline constexpr std::size_t MAX_CONCURRENT_LOADS = 4;
// Decoded bytes the cache keeps by default.
inline constexpr std::size_t DEFAULT_CACHE_BYTES = 256 * 1024 * 1024;
// URLs waiting for a loader, at most; a get() beyond this answers nothing and queues nothing (it is asked
// again later).
inline constexpr std::size_t MAX_QUEUED_LOADS = 1024;
// Failed URLs remembered, at most; the oldest is forgotten first (and would be tried again if asked for).
inline constexpr std::size_t MAX_REMEMBERED_FAILURES = 4096;

struct ImageStoreOptions {
  // Decoded bytes (4 per pixel) kept at most. The picture loaded last is always kept, even when it alone is
  // larger, so that a picture that was just asked for can be handed out.
  std::size_t cache_bytes = DEFAULT_CACHE_BYTES;
  // Empty: every load fails (the caller hands in the platform's decoder, decode/image_decode.h).
  DecodeFn decode;
};

class ImageStore {
 public:
  explicit ImageStore(FetchFn fetch, ImageStoreOptions options = {});
  // Stops the loaders: queued loads are dropped, decodes already running are asked to stop, and fetches already
  // running are waited for; what they bring is discarded.
  ~ImageStore();
  ImageStore(const ImageStore&) = delete;
  ImageStore& operator=(const ImageStore&) = delete;

  // The decoded picture of `url` when the store holds it (marking it as recently used). Otherwise nothing:
  // the first call for a URL queues its load, calls while it loads do nothing more, and a URL whose fetch or
  // decoding failed answers nothing for good. An empty URL answers nothing and loads nothing.
  std::optional<Image> get(std::string_view url);

  // Loads queued or running.
  std::size_t pending() const;

  // Waits until no load is queued or running, at most `timeout`; true when the store became idle.
  bool block_until_idle(std::chrono::milliseconds timeout) const;

  // Decoded bytes held by the cache now.
  std::size_t cached_bytes() const;

  struct State;

 private:
  std::unique_ptr<State> m_state;
};

// Paints `image` scaled uniformly so that it covers `rect` (normalised first) and cropped to the rectangle
// rounded by `corner_radius`. An empty image or rectangle paints nothing.
void paint_image_cover(Canvas& canvas, const Image& image, const Rect& rect, double corner_radius);

}  // namespace vesk_ui::image_store
