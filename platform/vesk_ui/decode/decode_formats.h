#pragma once
// The format decoders behind decode_image (image_decode.h) and what they share: the refusal sentences, the size
// check every decoder makes from its header before allocating, and the picture they decode into.
// Implements: one decoder per format, each given bytes already recognised as its format and no larger than
// MAX_ENCODED_BYTES.
// Leaves out: recognising the format and the checks on the whole input (image_decode.cpp).
//
// Any thread.

#include <cstdint>
#include <optional>
#include <span>
#include <stop_token>
#include <vector>

#include "lib/base/result.h"
#include "platform/vesk_ui/core/image.h"

namespace vesk_ui::image_store::detail {

tl::unexpected<zuno::Error> too_large();
tl::unexpected<zuno::Error> undecodable();
tl::unexpected<zuno::Error> stopped();

// Refuses a picture of this size before anything is allocated for it: a side of 0 or above MAX_DECODED_SIDE,
// more than MAX_DECODED_PIXELS pixels, or a decode whose picture (4 bytes a pixel) and `decoder_bytes` (what the
// decoder keeps beside it for the whole picture) pass MAX_DECODE_BYTES.
zuno::Result<void> check_size(std::uint64_t width, std::uint64_t height, std::uint64_t decoder_bytes = 0);

// The picture a decoder writes into, row by row: premultiplied ARGB32 words, transparent black until written.
// Made only after check_size() accepted its size.
class Picture {
 public:
  // Clearing a large picture takes a while, so it is cleared a slice at a time; nothing when `stop` is requested
  // in the meantime.
  static std::optional<Picture> make(std::uint32_t width, std::uint32_t height, const std::stop_token& stop);
  std::uint32_t width() const { return m_width; }
  std::uint32_t height() const { return m_height; }
  std::span<std::uint32_t> row(std::uint32_t y);
  std::uint8_t* bytes() { return reinterpret_cast<std::uint8_t*>(m_pixels.data()); }
  std::size_t byte_size() const { return m_pixels.size() * 4; }
  zuno::Result<Image> finish() &&;

 private:
  Picture(std::uint32_t width, std::uint32_t height) : m_width(width), m_height(height) {}

  std::uint32_t m_width;
  std::uint32_t m_height;
  std::vector<std::uint32_t> m_pixels;
};

// Multiplies the colour of each straight-alpha ARGB32 word by its alpha, rounding to nearest.
void premultiply(std::span<std::uint32_t> row);

// What a decode did, counted where a `DecodeWork` is given, so that what a hostile file makes a decoder do can be
// measured without a clock.
struct DecodeWork {
  // Bytes of the file the decoder read (PNG).
  std::uint64_t bytes_read = 0;
  // Bytes of the file handed to the decoder, counting again those it parses again from an earlier point when
  // given more (WebP).
  std::uint64_t bytes_parsed = 0;
};

zuno::Result<Image> decode_jpeg(std::span<const std::uint8_t> bytes, const std::stop_token& stop);
zuno::Result<Image> decode_png(std::span<const std::uint8_t> bytes, const std::stop_token& stop,
                               DecodeWork* work = nullptr);
zuno::Result<Image> decode_webp(std::span<const std::uint8_t> bytes, const std::stop_token& stop,
                                DecodeWork* work = nullptr);
zuno::Result<Image> decode_gif(std::span<const std::uint8_t> bytes, const std::stop_token& stop);

}  // namespace vesk_ui::image_store::detail
