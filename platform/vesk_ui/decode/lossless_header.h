#pragma once
// Reading the header of a lossless WebP (VP8L) bitstream ahead of libwebp, for the two things its header alone
// decides: how much memory the decoder sets aside for its prefix codes, and where the header ends.
// Implements: the transforms, colour caches and meta prefix codes of the bitstream, decoding the small images
// they carry (the transforms' data and the entropy image, which names each block's group of prefix codes), and
// reading past the five prefix codes of every group.
// Leaves out: the picture's own pixels, which libwebp decodes.
//
// Any thread.

#include <cstddef>
#include <cstdint>
#include <span>
#include <stop_token>

#include "lib/base/result.h"

namespace vesk_ui::image_store::detail {

struct LosslessHeader {
  // What libwebp keeps for the whole decode beside the pixels of the picture: the tables of every group of
  // prefix codes, the transforms' data, the entropy image and the colour cache.
  std::uint64_t table_bytes = 0;
  // Bytes of the stream up to and including the last bit of its header.
  std::size_t header_bytes = 0;
  // An alpha plane that libwebp decodes one byte a pixel (a colour-indexing transform alone, no colour cache and
  // one value each for red, blue and alpha); any other takes four.
  bool one_byte_pixels = false;
};

// Reads the header of `stream`, a VP8L image stream of `width` x `height` pixels that starts at its first
// transform bit (after the 5-byte VP8L header of a lossless frame, or the 1-byte header of an alpha chunk).
// Undecodable when the header is malformed or the stream ends inside it; stopped when `stop` is requested.
zuno::Result<LosslessHeader> read_lossless_header(std::span<const std::uint8_t> stream, std::uint32_t width,
                                                  std::uint32_t height, const std::stop_token& stop);

}  // namespace vesk_ui::image_store::detail
