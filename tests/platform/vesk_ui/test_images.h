#pragma once
// Small image files made by the tests themselves, for the decoder, the image store and the decoding benchmark:
// PNG (any size and chunk layout; image data stored or deflated by zlib), JPEG (a tiny saved picture, progressive
// files of many scans, comment markers), WebP (a tiny lossless picture, bare headers, an animation) and GIF (any
// size, a 9-bit LZW stream without compression).

#include <zlib.h>

#include <webp/encode.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace zuno::testing::images {

using Bytes = std::vector<std::uint8_t>;

// --- PNG -----------------------------------------------------------------------------------------------------

inline std::uint32_t crc32_of(const std::uint8_t* data, std::size_t size) {
  return static_cast<std::uint32_t>(::crc32(0L, data, static_cast<uInt>(size)));
}

inline void put_u32(Bytes& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

inline void put_chunk(Bytes& out, const char type[4], std::span<const std::uint8_t> body) {
  put_u32(out, static_cast<std::uint32_t>(body.size()));
  const std::size_t typed_at = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), body.begin(), body.end());
  put_u32(out, crc32_of(out.data() + typed_at, out.size() - typed_at));
}

// Signature and header: 8 bits a channel, `colour` (6 RGBA, 0 grey), optionally Adam7-interlaced.
inline Bytes png_signature_and_header(std::uint32_t width, std::uint32_t height, std::uint8_t colour = 6,
                                      bool interlaced = false) {
  Bytes out{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  Bytes ihdr;
  put_u32(ihdr, width);
  put_u32(ihdr, height);
  ihdr.insert(ihdr.end(), {8, colour, 0, 0, static_cast<std::uint8_t>(interlaced ? 1 : 0)});
  put_chunk(out, "IHDR", ihdr);
  return out;
}

// A zlib stream of `raw` in stored (uncompressed) deflate blocks.
inline Bytes zlib_stored(const Bytes& raw) {
  Bytes zlib{0x78, 0x01};
  for (std::size_t at = 0; at < raw.size() || at == 0; at += 65535) {
    const std::size_t n = std::min<std::size_t>(65535, raw.size() - at);
    zlib.push_back(at + n >= raw.size() ? 1 : 0);
    zlib.insert(zlib.end(), {static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8),
                             static_cast<std::uint8_t>(~n), static_cast<std::uint8_t>(~n >> 8)});
    zlib.insert(zlib.end(), raw.begin() + static_cast<std::ptrdiff_t>(at),
                raw.begin() + static_cast<std::ptrdiff_t>(at + n));
    if (n == 0) break;
  }
  put_u32(zlib, static_cast<std::uint32_t>(::adler32(1L, raw.data(), static_cast<uInt>(raw.size()))));
  return zlib;
}

// A zlib stream of `count` zero bytes, deflated at the best ratio (about 1000 to 1), fed a block at a time.
inline Bytes zlib_of_zeros(std::size_t count) {
  z_stream stream{};
  deflateInit(&stream, Z_BEST_COMPRESSION);
  const Bytes zeros(64 * 1024, 0);
  Bytes out(count / 500 + 1024);
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  for (std::size_t left = count; left > 0 || stream.avail_in > 0;) {
    const std::size_t n = std::min(left, zeros.size());
    stream.next_in = const_cast<Bytef*>(zeros.data());
    stream.avail_in = static_cast<uInt>(n);
    left -= n;
    deflate(&stream, left == 0 ? Z_FINISH : Z_NO_FLUSH);
    if (left == 0) break;
  }
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

// Straight (not premultiplied) RGBA bytes, row by row, in stored blocks: any picture without an encoder.
inline Bytes encode_png(std::uint32_t width, std::uint32_t height, const Bytes& rgba) {
  // Each row is its filter type, None (0), then its pixels.
  const std::size_t stride = std::size_t{width} * 4;
  Bytes raw(std::size_t{height} * (stride + 1), 0);
  for (std::size_t y = 0; y < height; ++y) {
    const auto row = rgba.begin() + static_cast<std::ptrdiff_t>(y * stride);
    std::copy(row, row + static_cast<std::ptrdiff_t>(stride),
              raw.begin() + static_cast<std::ptrdiff_t>(y * (stride + 1) + 1));
  }
  Bytes out = png_signature_and_header(width, height);
  put_chunk(out, "IDAT", zlib_stored(raw));
  put_chunk(out, "IEND", {});
  return out;
}

inline Bytes solid_png(std::uint32_t width, std::uint32_t height, std::uint8_t r, std::uint8_t g, std::uint8_t b,
                       std::uint8_t a = 255) {
  Bytes rgba;
  for (std::size_t i = 0; i < std::size_t{width} * height; ++i) rgba.insert(rgba.end(), {r, g, b, a});
  return encode_png(width, height, rgba);
}

// A grey picture of zeros deflated by zlib: a large picture from a small file.
inline Bytes black_grey_png(std::uint32_t width, std::uint32_t height) {
  Bytes out = png_signature_and_header(width, height, 0);
  put_chunk(out, "IDAT", zlib_of_zeros((std::size_t{width} + 1) * height));
  put_chunk(out, "IEND", {});
  return out;
}

// `png` with `count` chunks of `type` put after its header, each holding `body`.
inline Bytes with_chunks(Bytes png, const char type[4], const Bytes& body, std::size_t count) {
  Bytes chunks;
  for (std::size_t i = 0; i < count; ++i) put_chunk(chunks, type, body);
  png.insert(png.begin() + 8 + 25, chunks.begin(), chunks.end());
  return png;
}

// The body of a zTXt chunk: keyword, compression method, then `zlib`.
inline Bytes compressed_text(const Bytes& zlib) {
  Bytes body{'k', 0, 0};
  body.insert(body.end(), zlib.begin(), zlib.end());
  return body;
}

// `png` with `count` zTXt chunks of a short text, deflated in a stored block.
inline Bytes with_compressed_texts(Bytes png, std::size_t count) {
  return with_chunks(std::move(png), "zTXt", compressed_text(zlib_stored({'h', 'i'})), count);
}

// --- JPEG ----------------------------------------------------------------------------------------------------

// An 8 x 6 picture filled with (200, 40, 60), saved by a JPEG encoder at quality 90.
inline const Bytes JPEG_8X6 = {
    0xff, 0xd8, 0xff, 0xe0, 0x00, 0x10, 0x4a, 0x46, 0x49, 0x46, 0x00, 0x01, 0x01, 0x01, 0x00, 0x64, 0x00, 0x64, 0x00,
    0x00, 0xff, 0xdb, 0x00, 0x43, 0x00, 0x03, 0x02, 0x02, 0x03, 0x02, 0x02, 0x03, 0x03, 0x03, 0x03, 0x04, 0x03, 0x03,
    0x04, 0x05, 0x08, 0x05, 0x05, 0x04, 0x04, 0x05, 0x0a, 0x07, 0x07, 0x06, 0x08, 0x0c, 0x0a, 0x0c, 0x0c, 0x0b, 0x0a,
    0x0b, 0x0b, 0x0d, 0x0e, 0x12, 0x10, 0x0d, 0x0e, 0x11, 0x0e, 0x0b, 0x0b, 0x10, 0x16, 0x10, 0x11, 0x13, 0x14, 0x15,
    0x15, 0x15, 0x0c, 0x0f, 0x17, 0x18, 0x16, 0x14, 0x18, 0x12, 0x14, 0x15, 0x14, 0xff, 0xdb, 0x00, 0x43, 0x01, 0x03,
    0x04, 0x04, 0x05, 0x04, 0x05, 0x09, 0x05, 0x05, 0x09, 0x14, 0x0d, 0x0b, 0x0d, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14,
    0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14,
    0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0x14,
    0x14, 0x14, 0x14, 0x14, 0x14, 0x14, 0xff, 0xc0, 0x00, 0x11, 0x08, 0x00, 0x06, 0x00, 0x08, 0x03, 0x01, 0x22, 0x00,
    0x02, 0x11, 0x01, 0x03, 0x11, 0x01, 0xff, 0xc4, 0x00, 0x1f, 0x00, 0x00, 0x01, 0x05, 0x01, 0x01, 0x01, 0x01, 0x01,
    0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0a,
    0x0b, 0xff, 0xc4, 0x00, 0xb5, 0x10, 0x00, 0x02, 0x01, 0x03, 0x03, 0x02, 0x04, 0x03, 0x05, 0x05, 0x04, 0x04, 0x00,
    0x00, 0x01, 0x7d, 0x01, 0x02, 0x03, 0x00, 0x04, 0x11, 0x05, 0x12, 0x21, 0x31, 0x41, 0x06, 0x13, 0x51, 0x61, 0x07,
    0x22, 0x71, 0x14, 0x32, 0x81, 0x91, 0xa1, 0x08, 0x23, 0x42, 0xb1, 0xc1, 0x15, 0x52, 0xd1, 0xf0, 0x24, 0x33, 0x62,
    0x72, 0x82, 0x09, 0x0a, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2a, 0x34, 0x35, 0x36, 0x37,
    0x38, 0x39, 0x3a, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5a,
    0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a, 0x83, 0x84, 0x85,
    0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9a, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6,
    0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7,
    0xc8, 0xc9, 0xca, 0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe1, 0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7,
    0xe8, 0xe9, 0xea, 0xf1, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa, 0xff, 0xc4, 0x00, 0x1f, 0x01, 0x00,
    0x03, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x02, 0x03,
    0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0a, 0x0b, 0xff, 0xc4, 0x00, 0xb5, 0x11, 0x00, 0x02, 0x01, 0x02, 0x04, 0x04,
    0x03, 0x04, 0x07, 0x05, 0x04, 0x04, 0x00, 0x01, 0x02, 0x77, 0x00, 0x01, 0x02, 0x03, 0x11, 0x04, 0x05, 0x21, 0x31,
    0x06, 0x12, 0x41, 0x51, 0x07, 0x61, 0x71, 0x13, 0x22, 0x32, 0x81, 0x08, 0x14, 0x42, 0x91, 0xa1, 0xb1, 0xc1, 0x09,
    0x23, 0x33, 0x52, 0xf0, 0x15, 0x62, 0x72, 0xd1, 0x0a, 0x16, 0x24, 0x34, 0xe1, 0x25, 0xf1, 0x17, 0x18, 0x19, 0x1a,
    0x26, 0x27, 0x28, 0x29, 0x2a, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3a, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4a,
    0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5a, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75,
    0x76, 0x77, 0x78, 0x79, 0x7a, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96,
    0x97, 0x98, 0x99, 0x9a, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6, 0xb7,
    0xb8, 0xb9, 0xba, 0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8,
    0xd9, 0xda, 0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8, 0xe9, 0xea, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9,
    0xfa, 0xff, 0xda, 0x00, 0x0c, 0x03, 0x01, 0x00, 0x02, 0x11, 0x03, 0x11, 0x00, 0x3f, 0x00, 0xf1, 0xaa, 0x28, 0xa2,
    0xbe, 0x48, 0xfe, 0xd0, 0x3f, 0xff, 0xd9,
};

// JPEG_8X6 with the size in its frame header (after FF C0, length and precision) replaced.
inline Bytes jpeg_claiming(std::uint16_t width, std::uint16_t height) {
  Bytes out = JPEG_8X6;
  for (std::size_t i = 0; i + 9 <= out.size(); ++i) {
    if (out[i] != 0xFF || out[i + 1] != 0xC0) continue;
    out[i + 5] = static_cast<std::uint8_t>(height >> 8);
    out[i + 6] = static_cast<std::uint8_t>(height);
    out[i + 7] = static_cast<std::uint8_t>(width >> 8);
    out[i + 8] = static_cast<std::uint8_t>(width);
    break;
  }
  return out;
}

// `jpeg` with `count` one-byte comment markers put right after its start marker.
inline Bytes with_comment_markers(const Bytes& jpeg, std::size_t count) {
  Bytes out(jpeg.begin(), jpeg.begin() + 2);
  for (std::size_t i = 0; i < count; ++i) out.insert(out.end(), {0xFF, 0xFE, 0x00, 0x03, 'x'});
  out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
  return out;
}

// A grey progressive JPEG made of `scans` scans: a first DC scan at half precision, then DC refinement scans
// (from the third on, the kind of repeated scan a decoder accepts with a warning and walks the picture for
// again). Every DC value is 0, so each scan's data is one zero bit a block.
inline Bytes progressive_jpeg(std::uint16_t width, std::uint16_t height, std::size_t scans) {
  Bytes out{0xFF, 0xD8, 0xFF, 0xDB, 0x00, 0x43, 0x00};  // start, then quantisation table 0: all ones
  out.resize(out.size() + 64, 0x01);
  out.insert(out.end(),
             {0xFF, 0xC2, 0x00, 0x0B, 0x08, static_cast<std::uint8_t>(height >> 8), static_cast<std::uint8_t>(height),
              static_cast<std::uint8_t>(width >> 8), static_cast<std::uint8_t>(width), 0x01, 0x01, 0x11, 0x00});
  // DC table 0 with one code, "0", for the difference category 0.
  out.insert(out.end(), {0xFF, 0xC4, 0x00, 0x14, 0x00, 0x01});
  out.insert(out.end(), 15, 0x00);
  out.push_back(0x00);
  const std::size_t blocks = std::size_t{(width + 7u) / 8u} * ((height + 7u) / 8u);
  for (std::size_t scan = 0; scan < scans; ++scan) {
    const std::uint8_t approximation = scan == 0 ? 0x01 : 0x10;  // first scan: Al 1; refinements: Ah 1, Al 0
    out.insert(out.end(), {0xFF, 0xDA, 0x00, 0x08, 0x01, 0x01, 0x00, 0x00, 0x00, approximation});
    out.insert(out.end(), blocks / 8, 0x00);
    if (blocks % 8 != 0) out.push_back(static_cast<std::uint8_t>((1u << (8 - blocks % 8)) - 1));  // padded with ones
  }
  out.insert(out.end(), {0xFF, 0xD9});
  return out;
}

// --- WebP ----------------------------------------------------------------------------------------------------

// The same picture as JPEG_8X6, as lossless WebP.
inline const Bytes WEBP_8X6 = {
    0x52, 0x49, 0x46, 0x46, 0x22, 0x00, 0x00, 0x00, 0x57, 0x45, 0x42, 0x50, 0x56, 0x50,
    0x38, 0x4c, 0x16, 0x00, 0x00, 0x00, 0x2f, 0x07, 0x40, 0x01, 0x00, 0x07, 0x50, 0x94,
    0x22, 0x97, 0xa7, 0xff, 0x01, 0x80, 0x20, 0xfc, 0x6f, 0x9b, 0x88, 0xe8, 0x7f, 0x08,
};

inline void put_le(Bytes& out, std::uint32_t v, int count) {
  for (int i = 0; i < count; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

inline Bytes riff_webp(const Bytes& chunks) {
  Bytes out{'R', 'I', 'F', 'F'};
  put_le(out, static_cast<std::uint32_t>(chunks.size() + 4), 4);
  out.insert(out.end(), {'W', 'E', 'B', 'P'});
  out.insert(out.end(), chunks.begin(), chunks.end());
  return out;
}

inline void put_webp_chunk(Bytes& out, const char type[4], const Bytes& body) {
  out.insert(out.end(), type, type + 4);
  put_le(out, static_cast<std::uint32_t>(body.size()), 4);
  out.insert(out.end(), body.begin(), body.end());
  if (body.size() % 2 != 0) out.push_back(0);
}

// A lossless WebP header of the given size, with a scrap of image data.
inline Bytes lossless_webp_header(std::uint32_t width, std::uint32_t height) {
  const std::uint32_t bits = (width - 1) | ((height - 1) << 14);
  Bytes body{0x2F};
  put_le(body, bits, 4);
  body.push_back(0);
  Bytes chunks;
  put_webp_chunk(chunks, "VP8L", body);
  return riff_webp(chunks);
}

// A lossy (VP8) key frame header of the given size (up to 16383 a side), with a scrap of data.
inline Bytes lossy_webp_header(std::uint16_t width, std::uint16_t height) {
  Bytes body{0x10, 0x02, 0x00, 0x9D, 0x01, 0x2A};  // key frame, shown, first partition of 16 bytes
  put_le(body, width & 0x3FFFu, 2);
  put_le(body, height & 0x3FFFu, 2);
  body.insert(body.end(), 16, 0x00);
  Bytes chunks;
  put_webp_chunk(chunks, "VP8 ", body);
  return riff_webp(chunks);
}

// An animation on a canvas of the given size whose first frame is WEBP_8X6's picture placed at (x, y) (even
// numbers), followed by a second frame of the same picture.
inline Bytes animated_webp(std::uint32_t canvas_width, std::uint32_t canvas_height, std::uint32_t x, std::uint32_t y) {
  Bytes chunks;
  Bytes vp8x{0x02, 0, 0, 0};  // animation
  put_le(vp8x, canvas_width - 1, 3);
  put_le(vp8x, canvas_height - 1, 3);
  put_webp_chunk(chunks, "VP8X", vp8x);
  put_webp_chunk(chunks, "ANIM", {0, 0, 0, 0, 0, 0});
  const Bytes picture(WEBP_8X6.begin() + 12, WEBP_8X6.end());  // its VP8L chunk
  for (int frame = 0; frame < 2; ++frame) {
    Bytes anmf;
    put_le(anmf, x / 2, 3);
    put_le(anmf, y / 2, 3);
    put_le(anmf, 8 - 1, 3);
    put_le(anmf, 6 - 1, 3);
    put_le(anmf, 100, 3);
    anmf.push_back(0);
    anmf.insert(anmf.end(), picture.begin(), picture.end());
    put_webp_chunk(chunks, "ANMF", anmf);
  }
  return riff_webp(chunks);
}

// Lossless (VP8L) bitstreams written bit by bit, for headers no encoder writes: many groups of prefix codes, or
// large images inside the header. Every code is either one symbol (no bits a symbol) or the 256 byte values at 8
// bits each, so that any byte is a valid coded value.
class LosslessBits {
 public:
  void put(std::uint32_t value, int count) {
    for (int i = 0; i < count; ++i, ++m_bits) {
      if (m_bits % 8 == 0) m_out.push_back(0);
      m_out.back() |= static_cast<std::uint8_t>(((value >> i) & 1u) << (m_bits % 8));
    }
  }
  // A value of a byte code: canonical codes are stored first bit first.
  void put_byte(std::uint8_t value) {
    std::uint32_t reversed = 0;
    for (int i = 0; i < 8; ++i) reversed |= ((value >> i) & 1u) << (7 - i);
    put(reversed, 8);
  }
  // A code of one symbol (0 or 1), read without bits.
  void put_one_symbol_code(std::uint32_t symbol) {
    put(1, 1);  // simple
    put(0, 1);  // one symbol
    put(0, 1);  // of 1 bit
    put(symbol, 1);
  }
  // The 256 byte values at 8 bits each: the code of code lengths has length 8 alone (so each length takes no
  // bits), and 256 lengths are read.
  void put_byte_code() {
    put(0, 1);       // normal
    put(12 - 4, 4);  // 12 code-length code lengths, in the order 17, 18, 0, 1, 2, 3, 4, 5, 16, 6, 7, 8
    for (int i = 0; i < 12; ++i) put(i == 11 ? 1 : 0, 3);
    put(1, 1);  // a count of lengths follows
    put(3, 3);  // in 2 + 2 * 3 bits
    put(256 - 2, 8);
  }
  // The five codes of a group; `bytes` says which of green, red, blue and alpha take byte values.
  void put_group(std::array<bool, 4> bytes) {
    for (const bool b : bytes) b ? put_byte_code() : put_one_symbol_code(0);
    put_one_symbol_code(0);  // distance
  }
  // The 5-byte header of a VP8L chunk.
  void put_header(std::uint32_t width, std::uint32_t height) {
    put(0x2F, 8);
    put(width - 1, 14);
    put(height - 1, 14);
    put(1, 1);  // alpha
    put(0, 3);  // version
  }
  const Bytes& bytes() const { return m_out; }

 private:
  Bytes m_out;
  std::size_t m_bits = 0;
};

inline std::uint32_t subsampled(std::uint32_t size, std::uint32_t bits) { return (size + (1u << bits) - 1) >> bits; }

// The image stream (after the VP8L header) of a `width` x `height` picture whose entropy image (one pixel per
// 4 x 4 block) names `groups` groups of prefix codes in turn, with a colour cache of `cache_bits`. The
// groups' codes are of one symbol (or, with `byte_codes`, their red, blue and alpha take byte values), so the
// picture itself takes few bits or none: what it costs is the decoder's tables.
inline void put_stream_of_many_groups(LosslessBits& out, std::uint32_t width, std::uint32_t height,
                                      std::uint32_t groups, std::uint32_t cache_bits, bool byte_codes = false) {
  out.put(0, 1);  // no transform
  out.put(cache_bits > 0 ? 1 : 0, 1);
  if (cache_bits > 0) out.put(cache_bits, 4);
  out.put(1, 1);  // an entropy image
  out.put(2 - 2, 3);
  out.put(0, 1);  // of no colour cache
  out.put_group({true, true, false, false});
  const std::size_t blocks = std::size_t{subsampled(width, 2)} * subsampled(height, 2);
  for (std::size_t i = 0; i < blocks; ++i) {
    const auto group = static_cast<std::uint32_t>(i % groups);
    out.put_byte(static_cast<std::uint8_t>(group));       // green: the low byte of the group
    out.put_byte(static_cast<std::uint8_t>(group >> 8));  // red: the high byte
  }
  for (std::uint32_t g = 0; g < groups; ++g) out.put_group({false, byte_codes, byte_codes, byte_codes});
}

inline Bytes lossless_webp_of_many_groups(std::uint32_t width, std::uint32_t height, std::uint32_t groups,
                                          std::uint32_t cache_bits, bool byte_codes = false) {
  LosslessBits bits;
  bits.put_header(width, height);
  put_stream_of_many_groups(bits, width, height, groups, cache_bits, byte_codes);
  if (byte_codes) {
    for (std::size_t i = 0; i < std::size_t{width} * height * 3; ++i) bits.put(0, 8);
  }
  Bytes chunks;
  put_webp_chunk(chunks, "VP8L", bits.bytes());
  return riff_webp(chunks);
}

// A lossy picture (libwebp's encoder, grey) whose alpha plane is such a stream.
inline Bytes lossy_webp_with_alpha_of_many_groups(std::uint16_t width, std::uint16_t height, std::uint32_t groups,
                                                  std::uint32_t cache_bits) {
  const Bytes grey(std::size_t{width} * height * 3, 128);
  std::uint8_t* encoded = nullptr;
  const std::size_t size = WebPEncodeRGB(grey.data(), width, height, width * 3, 50, &encoded);
  const Bytes lossy(encoded + 12, encoded + size);  // its VP8 chunk
  WebPFree(encoded);
  Bytes vp8x{0x10, 0, 0, 0};  // alpha
  put_le(vp8x, width - 1u, 3);
  put_le(vp8x, height - 1u, 3);
  LosslessBits alpha;
  alpha.put(1, 8);  // compressed losslessly, no filter
  put_stream_of_many_groups(alpha, width, height, groups, cache_bits);
  Bytes chunks;
  put_webp_chunk(chunks, "VP8X", vp8x);
  put_webp_chunk(chunks, "ALPH", alpha.bytes());
  chunks.insert(chunks.end(), lossy.begin(), lossy.end());
  return riff_webp(chunks);
}

// A lossless picture whose header holds most of the file: a predictor and a cross-colour transform and an entropy
// image, each of one pixel per 4 x 4 block and in byte codes of pseudo-random values (about 10 bytes a block);
// the picture itself takes no bits.
inline Bytes lossless_webp_of_a_large_header(std::uint32_t width, std::uint32_t height) {
  LosslessBits bits;
  bits.put_header(width, height);
  const std::size_t blocks = std::size_t{subsampled(width, 2)} * subsampled(height, 2);
  std::uint32_t seed = 12345;
  const auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return static_cast<std::uint8_t>(seed >> 16);
  };
  for (const std::uint32_t transform : {0u, 1u}) {  // predictor, cross-colour
    bits.put(1, 1);
    bits.put(transform, 2);
    bits.put(2 - 2, 3);
    bits.put(0, 1);  // no colour cache
    bits.put_group({true, true, true, true});
    for (std::size_t i = 0; i < blocks; ++i) {
      const std::uint8_t green = next();
      bits.put_byte(transform == 0 ? green % 14 : green);  // a predictor's mode is 0 to 13
      for (int channel = 0; channel < 3; ++channel) bits.put_byte(next());
    }
  }
  bits.put(0, 1);  // no more transforms
  bits.put(0, 1);  // no colour cache
  bits.put(1, 1);  // an entropy image naming group 0 throughout, its blue and alpha random
  bits.put(2 - 2, 3);
  bits.put(0, 1);
  bits.put_group({false, false, true, true});
  for (std::size_t i = 0; i < blocks; ++i) {
    bits.put_byte(next());
    bits.put_byte(next());
  }
  bits.put_group({false, false, false, false});
  Bytes chunks;
  put_webp_chunk(chunks, "VP8L", bits.bytes());
  return riff_webp(chunks);
}

// A 1 x 1 opaque black PNG whose one zlib stream runs on for `tail` more bytes of zeros after the picture's row
// (its filter byte and pixel).
inline Bytes png_with_zeros_after_its_row(std::size_t tail, bool interlaced = false) {
  Bytes out = png_signature_and_header(1, 1, 6, interlaced);
  z_stream stream{};
  deflateInit(&stream, Z_BEST_COMPRESSION);
  const Bytes row{0, 0, 0, 0, 0xFF};
  Bytes zlib(tail / 500 + 4096);
  stream.next_out = zlib.data();
  stream.avail_out = static_cast<uInt>(zlib.size());
  stream.next_in = const_cast<Bytef*>(row.data());
  stream.avail_in = static_cast<uInt>(row.size());
  deflate(&stream, Z_NO_FLUSH);
  const Bytes zeros(64 * 1024, 0);
  for (std::size_t left = tail; left > 0;) {
    const std::size_t n = std::min(left, zeros.size());
    stream.next_in = const_cast<Bytef*>(zeros.data());
    stream.avail_in = static_cast<uInt>(n);
    left -= n;
    deflate(&stream, left == 0 ? Z_FINISH : Z_NO_FLUSH);
  }
  zlib.resize(stream.total_out);
  deflateEnd(&stream);
  put_chunk(out, "IDAT", zlib);
  put_chunk(out, "IEND", {});
  return out;
}

// --- GIF -----------------------------------------------------------------------------------------------------

struct GifFrame {
  std::uint16_t left = 0, top = 0, width = 0, height = 0;
  bool interlaced = false;
  // Palette indices, row by row in the picture's order (the writer interlaces them itself).
  std::vector<std::uint8_t> indices;
};

// The rows of an interlaced image in the order they are stored.
inline std::vector<std::uint32_t> gif_interlaced_rows(std::uint32_t height) {
  std::vector<std::uint32_t> rows;
  const std::uint32_t start[] = {0, 4, 2, 1}, step[] = {8, 8, 4, 2};
  for (int pass = 0; pass < 4; ++pass) {
    for (std::uint32_t y = start[pass]; y < height; y += step[pass]) rows.push_back(y);
  }
  return rows;
}

// LZW data of 8-bit codes written as 9-bit literals, with a clear code every 200 codes so that the code width
// never grows: no compression, but any content.
inline Bytes gif_lzw_literals(const std::vector<std::uint8_t>& indices) {
  Bytes packed;
  std::uint32_t bits = 0;
  int count = 0;
  const auto put = [&](std::uint32_t code) {
    bits |= code << count;
    count += 9;
    while (count >= 8) {
      packed.push_back(static_cast<std::uint8_t>(bits));
      bits >>= 8;
      count -= 8;
    }
  };
  put(256);
  for (std::size_t i = 0; i < indices.size(); ++i) {
    if (i > 0 && i % 200 == 0) put(256);
    put(indices[i]);
  }
  put(257);
  if (count > 0) packed.push_back(static_cast<std::uint8_t>(bits));
  Bytes out{8};
  for (std::size_t at = 0; at < packed.size(); at += 255) {
    const std::size_t n = std::min<std::size_t>(255, packed.size() - at);
    out.push_back(static_cast<std::uint8_t>(n));
    out.insert(out.end(), packed.begin() + static_cast<std::ptrdiff_t>(at),
               packed.begin() + static_cast<std::ptrdiff_t>(at + n));
  }
  out.push_back(0);
  return out;
}

// A GIF89a of a logical screen with a 256-colour global palette (index i is (i, 255 - i, i / 2)), `before`
// (raw records put before the first image), then `frames`, each after a graphic control block naming
// `transparent` (or none when negative).
inline Bytes gif_file(std::uint16_t screen_width, std::uint16_t screen_height, const std::vector<GifFrame>& frames,
                      int transparent = -1, const Bytes& before = {}) {
  Bytes out{'G', 'I', 'F', '8', '9', 'a'};
  put_le(out, screen_width, 2);
  put_le(out, screen_height, 2);
  out.insert(out.end(), {0xF7, 0, 0});
  for (int i = 0; i < 256; ++i) {
    out.insert(out.end(),
               {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i), static_cast<std::uint8_t>(i / 2)});
  }
  out.insert(out.end(), before.begin(), before.end());
  for (const GifFrame& frame : frames) {
    out.insert(out.end(), {0x21, 0xF9, 0x04, static_cast<std::uint8_t>(transparent >= 0 ? 1 : 0), 0, 0,
                           static_cast<std::uint8_t>(std::max(transparent, 0)), 0});
    out.push_back(0x2C);
    put_le(out, frame.left, 2);
    put_le(out, frame.top, 2);
    put_le(out, frame.width, 2);
    put_le(out, frame.height, 2);
    out.push_back(frame.interlaced ? 0x40 : 0x00);
    std::vector<std::uint8_t> stored;
    if (frame.interlaced) {
      for (std::uint32_t y : gif_interlaced_rows(frame.height)) {
        const auto row = frame.indices.begin() + static_cast<std::ptrdiff_t>(std::size_t{y} * frame.width);
        stored.insert(stored.end(), row, row + frame.width);
      }
    } else {
      stored = frame.indices;
    }
    const Bytes lzw = gif_lzw_literals(stored);
    out.insert(out.end(), lzw.begin(), lzw.end());
  }
  out.push_back(0x3B);
  return out;
}

// A frame of one palette index.
inline GifFrame solid_gif_frame(std::uint16_t left, std::uint16_t top, std::uint16_t width, std::uint16_t height,
                                std::uint8_t index) {
  return GifFrame{left, top, width, height, false, std::vector<std::uint8_t>(std::size_t{width} * height, index)};
}

// `count` comment extensions of one byte each.
inline Bytes gif_comments(std::size_t count) {
  Bytes out;
  for (std::size_t i = 0; i < count; ++i) out.insert(out.end(), {0x21, 0xFE, 0x01, 'x', 0x00});
  return out;
}

}  // namespace zuno::testing::images
