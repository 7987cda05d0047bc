#pragma once
// vesk_ui::image_store::decode_image: the platform's image decoder, on the C libraries made for each format
// (libjpeg-turbo, libpng, libwebp with its demuxer, giflib). No toolkit and none of its image plug-ins is
// involved, so decoding works the same in a process without a window and leaves nothing to tear down at exit.
// Implements: recognising JPEG, PNG, WebP and GIF from their first bytes; decoding a whole file into a
// premultiplied picture; the decoding limits below, each checked from the file's header before the picture or
// any large working buffer is allocated; stopping a decode part-way when asked to.
// Leaves out: animation (the first frame is taken), colour profiles, gamma and text or metadata chunks (skipped
// unread), and every other format.
//
// Any thread; decodes share no state.

#include <cstddef>
#include <cstdint>
#include <span>
#include <stop_token>

#include "lib/base/result.h"
#include "platform/vesk_ui/core/image.h"

namespace vesk_ui::image_store {

// Bodies larger than this are not decoded.
inline constexpr std::size_t MAX_ENCODED_BYTES = 16 * 1024 * 1024;
// Larger pictures are refused from their header, before any pixel is decoded.
inline constexpr std::uint32_t MAX_DECODED_SIDE = 8192;
inline constexpr std::uint64_t MAX_DECODED_PIXELS = 32 * 1024 * 1024;  // 128 MiB of ARGB32
// What one decode may hold at its peak, worked out from the header before decoding: the picture itself (4 bytes
// a pixel, which every decoder writes into directly), plus what the format's decoder keeps for the whole
// picture beside it: the coefficients of a JPEG of several scans (2 bytes a sample), the working copy of a
// lossless WebP (4 bytes a pixel of its frame), the alpha plane of a lossy one (1 byte a pixel, more while a
// lossless one is decoded) and, for a lossless stream, the tables of the groups of prefix codes its header names
// (read before the decoder is given it). The decoders' working rows come on top and are small.
inline constexpr std::uint64_t MAX_DECODE_BYTES = 128 * 1024 * 1024;
// A JPEG decoder walks the whole picture once per scan. Encoders write a few (libjpeg's progressive script has
// 10); the decode stops at the scan past this.
inline constexpr std::size_t MAX_JPEG_SCANS = 64;

// Decodes a whole JPEG, PNG, WebP or GIF file (recognised by its first bytes) into a premultiplied image; of an
// animated file, the first frame. Refused, with a sentence saying why: empty input, more than
// MAX_ENCODED_BYTES, any other format, a header giving a side above MAX_DECODED_SIDE, more than
// MAX_DECODED_PIXELS pixels or a decode past MAX_DECODE_BYTES, a JPEG of more than MAX_JPEG_SCANS scans, data
// that does not decode or ends early, and a decode stopped through `stop` (checked between rows, or between
// pieces of input where the library decodes a piece at a time).
zuno::Result<Image> decode_image(std::span<const std::uint8_t> bytes, std::stop_token stop = {});

}  // namespace vesk_ui::image_store
