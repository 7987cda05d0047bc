#pragma once
// vesk_ui::image_store::ImageStore: loads pictures by URL in the background and keeps them decoded.
// Implements: the store (an injected fetch function called on at most MAX_CONCURRENT_LOADS loader threads,
// an injected decoder (the platform's is qt/image_decode.h), a cache bounded in bytes with least-recently-used
// eviction, failed loads remembered so that they are not retried in a loop, get, pending and
// block_until_idle); the decoding limits; paint_image_cover(), which paints a picture so that it covers a
// rounded rectangle.
// Leaves out: the network (the fetch function is the application's), animated pictures (only the first frame
// of a file is read) and formats other than JPEG, PNG and WebP.
//
// Threading: one store is shared by the widgets of a window (hold it in a std::shared_ptr); get(), pending()
// and block_until_idle() may be called from any thread. Fetching and decoding happen only on the store's own
// loader threads, never on the thread that calls get(). The loader threads start with the first load and are
// joined when the store is destroyed, which therefore waits for fetches already running to return.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lib/base/result.h"
#include "platform/vesk_ui/core/geometry.h"
#include "platform/vesk_ui/core/image.h"
#include "platform/vesk_ui/paint/canvas.h"

namespace vesk_ui::image_store {

using ImageBytes = std::vector<std::uint8_t>;
// URL in, the body's bytes out, or nothing when the load failed. Called on the loader threads, several at once.
using FetchFn = std::function<std::optional<ImageBytes>(const std::string& url)>;
// Turns fetched bytes into a picture. The platform's decoder is image_store::decode_image (qt/image_decode.h).
using DecodeFn = std::function<zuno::Result<Image>(std::span<const std::uint8_t> bytes)>;

// Fetches running at the same time, at most.
inline constexpr std::size_t MAX_CONCURRENT_LOADS = 4;
// Bodies larger than this are not decoded.
inline constexpr std::size_t MAX_ENCODED_BYTES = 16 * 1024 * 1024;
// Larger pictures are refused from their header, before any pixel is decoded.
inline constexpr std::uint32_t MAX_DECODED_SIDE = 8192;
inline constexpr std::uint64_t MAX_DECODED_PIXELS = 32 * 1024 * 1024;  // 128 MiB of ARGB32
// What one decode may hold at its peak, worked out from the header before decoding: the picture itself (4 bytes
// a pixel, which a JPEG or PNG decoder writes into directly when it produces 32-bit pixels), the decoder's own
// picture where it cannot (grey JPEG; palette, grey and 16-bit PNG; every WebP, whose lossless decoder also keeps
// a working copy), and the coefficients that a JPEG of several scans keeps for the whole picture (2 bytes a
// sample). The decoders' working rows come on top and are small.
inline constexpr std::uint64_t MAX_DECODE_BYTES = 128 * 1024 * 1024;
// A JPEG decoder walks the whole picture once per scan. Encoders write a few (libjpeg's progressive script has
// 10); a file of more scans than this is refused before decoding.
inline constexpr std::size_t MAX_JPEG_SCANS = 64;
// A PNG decoder inflates every compressed text and colour-profile chunk (zTXt, iTXt, iCCP), each up to megabytes.
// Encoders write one or two; a file with more than this is refused before decoding.
inline constexpr std::size_t MAX_PNG_COMPRESSED_CHUNKS = 16;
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
  // Empty: every load fails (the caller hands in the platform's decoder, qt/image_decode.h).
  DecodeFn decode;
};

class ImageStore {
 public:
  explicit ImageStore(FetchFn fetch, ImageStoreOptions options = {});
  // Stops the loaders: queued loads are dropped, and fetches already running are waited for and discarded.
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
