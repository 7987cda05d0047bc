#pragma once
// vesk_ui::Image: a decoded picture as the toolkit passes it around: width, height and premultiplied ARGB32
// pixels, row after row without padding. Each pixel is one native-endian 32-bit word 0xAARRGGBB whose colour
// channels are already multiplied by alpha (the layout Qt calls Format_ARGB32_Premultiplied).
// Implements: checked construction, pixel access, cheap copies that share the pixel buffer, images over pixels
// that someone else owns (video frames shown without a copy).
// Leaves out: decoding, scaling and caching (the image store and the painter do that).
//
// The pixels are immutable once built, so copies may be handed to any thread.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "lib/base/result.h"

namespace vesk_ui {

class Image {
 public:
  // The largest width or height accepted; larger pictures are refused rather than risking huge buffers.
  static constexpr std::uint32_t MAX_SIDE = 16384;

  // An empty image: 0 x 0, no pixels.
  Image() = default;

  // Refused when a side is 0 or above MAX_SIDE, or when the buffer does not hold exactly width × height words.
  static zuno::Result<Image> from_argb32_premultiplied(std::uint32_t width, std::uint32_t height,
                                                       std::vector<std::uint32_t> pixels);
  // An image over pixels that lie in memory of someone else's (a decoded video frame), shown without a copy:
  // `words` points at width × height words in the same layout and keeps them alive as long as any copy of the
  // image. Refused like from_argb32_premultiplied() for a side out of range, and for no words.
  static zuno::Result<Image> over_shared_words(std::uint32_t width, std::uint32_t height,
                                               std::shared_ptr<const std::uint32_t> words);

  std::uint32_t width() const { return m_width; }
  std::uint32_t height() const { return m_height; }
  bool is_empty() const { return m_width == 0 || m_height == 0; }
  // Bytes from one row to the next.
  std::size_t stride_bytes() const { return std::size_t{m_width} * 4; }
  // Every pixel, row by row; empty for an empty image.
  std::span<const std::uint32_t> pixels() const;
  // The pixel at (x, y); the caller keeps x < width and y < height.
  std::uint32_t pixel(std::uint32_t x, std::uint32_t y) const { return m_words.get()[std::size_t{y} * m_width + x]; }
  // An image whose every pixel has alpha 255 may say so: the painter then copies it instead of blending it.
  // The caller keeps the promise (video pictures are opaque by construction).
  Image as_opaque() && {
    m_opaque = true;
    return std::move(*this);
  }
  bool is_opaque() const { return m_opaque; }
  // Empties `image` and hands back its pixel buffer, for building the next picture of a stream without a new
  // allocation; an empty vector when another copy still shows the pixels (they stay as they are) or when they
  // are someone else's (over_shared_words()).
  static std::vector<std::uint32_t> reclaim_pixels(Image&& image);
  // True when both images show the same buffer (a copy of one another).
  bool shares_pixels_with(const Image& other) const { return m_words != nullptr && m_words == other.m_words; }

 private:
  std::uint32_t m_width = 0;
  std::uint32_t m_height = 0;
  bool m_opaque = false;
  // The first word; it shares ownership with m_pixels when the image has its own buffer.
  std::shared_ptr<const std::uint32_t> m_words;
  // The image's own buffer; null for pixels that are someone else's.
  std::shared_ptr<const std::vector<std::uint32_t>> m_pixels;
};

}  // namespace vesk_ui
