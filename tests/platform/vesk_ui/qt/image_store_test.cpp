/*
 * Tests the platform's picture decoder, the background image store built on it, and the painting
 * of a picture over a rounded rectangle. The decoder tests make their inputs by hand: a small PNG
 * writer (CRC-32, big-endian integers, chunks, stored deflate blocks, Adler-32) and a progressive
 * JPEG writer give pictures of any size, scan count or chunk count. Each input is checked either
 * for its premultiplied pixels or for the exact refusal message. The store tests fetch through a
 * FakeFetch held in a std::shared_ptr, whose gate keeps fetches waiting so a test can look at the
 * store mid-load. A recording canvas checks the clip and destination rectangle of the cover
 * painting.
 */
#include "platform/vesk_ui/store/image_store.h"

#include "platform/vesk_ui/qt/image_decode.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <variant>
#include <vector>

namespace vesk_ui::image_store {
namespace {

using namespace std::chrono_literals;

// The store with the platform's decoder, as the application builds it.
ImageStoreOptions decoding() {
  ImageStoreOptions options;
  // The same decoder the benchmarks and decoding tests call directly, so store tests see the real
  // formats and refusals.
  options.decode = decode_image;
  return options;
}

// --- Test pictures ---------------------------------------------------------------------------------------

// A tiny PNG writer: RGBA, 8 bits per channel, the image data in stored (uncompressed) deflate blocks, so
// tests can make pictures of any size and content without an encoder.
std::uint32_t crc32(const std::uint8_t* data, std::size_t size, std::uint32_t crc = 0) {
  // Inverting on entry and on exit lets a previous result be passed back as `crc` to continue over
  // more bytes; the default 0 starts a fresh CRC-32 as PNG chunks use it.
  crc = ~crc;
  for (std::size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    // `0u - (crc & 1u)` is all ones when the low bit is set and zero otherwise, so the reflected
    // polynomial is XORed in without a branch.
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

void put_u32(ImageBytes& out, std::uint32_t v) {
  // Big-endian, most significant byte first, as PNG stores lengths, sizes and checksums.
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

void put_chunk(ImageBytes& out, const char type[4], const ImageBytes& body) {
  // The length counts only the body; the four type bytes and the CRC are not included.
  put_u32(out, static_cast<std::uint32_t>(body.size()));
  // The CRC covers the type and the body together, so both are gathered in one buffer before it is
  // computed.
  ImageBytes typed(type, type + 4);
  typed.insert(typed.end(), body.begin(), body.end());
  out.insert(out.end(), typed.begin(), typed.end());
  put_u32(out, crc32(typed.data(), typed.size()));
}

ImageBytes png_signature_and_header(std::uint32_t width, std::uint32_t height) {
  // The fixed 8-byte PNG signature; with the 25-byte IHDR chunk after it (4 length + 4 type + 13
  // body + 4 CRC), image data starts at offset 33, which other helpers and tests count on.
  ImageBytes out{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  ImageBytes ihdr;
  put_u32(ihdr, width);
  put_u32(ihdr, height);
  ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});  // 8 bits, RGBA, deflate, adaptive filters, no interlace
  put_chunk(out, "IHDR", ihdr);
  return out;
}

// Straight (not premultiplied) RGBA bytes, row by row.
ImageBytes encode_png(std::uint32_t width, std::uint32_t height, const ImageBytes& rgba) {
  // `rgba` must hold at least width * height * 4 bytes; each row is copied as it stands behind a
  // filter byte.
  ImageBytes raw;
  for (std::uint32_t y = 0; y < height; ++y) {
    raw.push_back(0);  // filter type None
    // The row offset is widened to size_t before multiplying so large pictures do not overflow 32
    // bits.
    const auto row = rgba.begin() + static_cast<std::ptrdiff_t>(std::size_t{y} * width * 4);
    raw.insert(raw.end(), row, row + static_cast<std::ptrdiff_t>(width) * 4);
  }
  // Two zlib header bytes: 0x7801 is 30721 = 31 * 991, the multiple of 31 the header check needs.
  ImageBytes zlib{0x78, 0x01};
  // Stored blocks carry at most 65535 bytes each. The `at == 0` clause makes an empty picture
  // still emit one block, with n = 0, which the break below then ends.
  for (std::size_t at = 0; at < raw.size() || at == 0; at += 65535) {
    const std::size_t n = std::min<std::size_t>(65535, raw.size() - at);
    // Only the block that reaches the end of `raw` has its final bit set; for a 5 x 3 picture raw
    // is 3 * (1 + 20) = 63 bytes, so the single block is the final one.
    zlib.push_back(at + n >= raw.size() ? 1 : 0);
    // LEN and its ones' complement NLEN, both little-endian as deflate stores them.
    zlib.insert(zlib.end(), {static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8),
                             static_cast<std::uint8_t>(~n), static_cast<std::uint8_t>(~n >> 8)});
    zlib.insert(zlib.end(), raw.begin() + static_cast<std::ptrdiff_t>(at),
                raw.begin() + static_cast<std::ptrdiff_t>(at + n));
    // Without this break an empty picture would loop forever, since `at` would keep passing the
    // `at == 0` test only once but n stays 0.
    if (n == 0) break;
  }
  // Adler-32 over the uncompressed bytes: `a` sums bytes from 1, `b` sums the running `a`, both
  // modulo 65521; zlib stores it big-endian as (b << 16) | a.
  std::uint32_t a = 1, b = 0;
  for (std::uint8_t byte : raw) {
    a = (a + byte) % 65521;
    b = (b + a) % 65521;
  }
  put_u32(zlib, (b << 16) | a);
  // The signature and IHDR come first, then one IDAT with the whole zlib stream, then an empty
  // IEND.
  ImageBytes out = png_signature_and_header(width, height);
  put_chunk(out, "IDAT", zlib);
  put_chunk(out, "IEND", {});
  return out;
}

ImageBytes solid_png(std::uint32_t width, std::uint32_t height, std::uint8_t r, std::uint8_t g, std::uint8_t b,
                     std::uint8_t a = 255) {
  ImageBytes rgba;
  // Straight colour: the same four bytes for every pixel, alpha included, with no multiplication
  // by alpha.
  for (std::size_t i = 0; i < std::size_t{width} * height; ++i) rgba.insert(rgba.end(), {r, g, b, a});
  return encode_png(width, height, rgba);
}

// An 8 x 6 picture filled with (200, 40, 60), saved by a JPEG encoder at quality 90.
const ImageBytes JPEG_8X6 = {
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

// The same picture as lossless WebP.
const ImageBytes WEBP_8X6 = {
    0x52, 0x49, 0x46, 0x46, 0x22, 0x00, 0x00, 0x00, 0x57, 0x45, 0x42, 0x50, 0x56, 0x50,
    0x38, 0x4c, 0x16, 0x00, 0x00, 0x00, 0x2f, 0x07, 0x40, 0x01, 0x00, 0x07, 0x50, 0x94,
    0x22, 0x97, 0xa7, 0xff, 0x01, 0x80, 0x20, 0xfc, 0x6f, 0x9b, 0x88, 0xe8, 0x7f, 0x08,
};

// A grey progressive JPEG made of `scans` scans: a first DC scan at half precision, then DC refinement scans
// (from the third on, the kind of repeated scan a decoder accepts with a warning and walks the picture for
// again). Every DC value is 0, so each scan's data is one zero bit a block.
ImageBytes progressive_jpeg(std::uint16_t width, std::uint16_t height, std::size_t scans) {
  // Start-of-image marker. The quantisation table, frame header and Huffman table that follow make
  // one 8-bit grey component with one DC code.
  ImageBytes out{0xFF, 0xD8};
  out.insert(out.end(), {0xFF, 0xDB, 0x00, 0x43, 0x00});  // quantisation table 0: all ones
  out.insert(out.end(), 64, 0x01);
  out.insert(out.end(),
             {0xFF, 0xC2, 0x00, 0x0B, 0x08, static_cast<std::uint8_t>(height >> 8), static_cast<std::uint8_t>(height),
              static_cast<std::uint8_t>(width >> 8), static_cast<std::uint8_t>(width), 0x01, 0x01, 0x11, 0x00});
  // DC table 0 with one code, "0", for the difference category 0.
  out.insert(out.end(), {0xFF, 0xC4, 0x00, 0x14, 0x00, 0x01});
  // The 16 counts of codes by length: one code of length 1 (written just above), none of the other
  // lengths.
  out.insert(out.end(), 15, 0x00);
  // The one symbol, difference category 0, so every DC difference costs a single zero bit.
  out.push_back(0x00);
  // One 8 x 8 block per started square: 20 x 10 gives 3 * 2 = 6 blocks, 256 x 240 gives 32 * 30 =
  // 960.
  const std::size_t blocks = std::size_t{(width + 7u) / 8u} * ((height + 7u) / 8u);
  for (std::size_t scan = 0; scan < scans; ++scan) {
    // Successive approximation byte (Ah in the high nibble, Al in the low one): the first scan
    // codes DC at half precision, and every later one claims to refine that same bit.
    const std::uint8_t approximation = scan == 0 ? 0x01 : 0x10;  // first scan: Al 1; refinements: Ah 1, Al 0
    out.insert(out.end(), {0xFF, 0xDA, 0x00, 0x08, 0x01, 0x01, 0x00, 0x00, 0x00, approximation});
    // One zero bit a block, eight blocks a byte: 960 blocks make 120 zero bytes per scan.
    out.insert(out.end(), blocks / 8, 0x00);
    // The last partial byte is filled with one-bits; for 6 blocks that is (1 << 2) - 1 = 3, six
    // zero bits then two ones.
    if (blocks % 8 != 0) out.push_back(static_cast<std::uint8_t>((1u << (8 - blocks % 8)) - 1));  // padded with ones
  }
  // End-of-image marker. Each scan adds 10 header bytes plus its data, so 1000 scans of 256 x 240
  // come to 106 + 1000 * 130 + 2 = 130108 bytes.
  out.insert(out.end(), {0xFF, 0xD9});
  return out;
}

// `png` with `count` zTXt chunks (a short text, deflated in a stored block) put after its header.
ImageBytes with_compressed_texts(ImageBytes png, std::size_t count) {
  // All chunks are built first so they can be inserted in one place in a single step.
  ImageBytes chunks;
  const ImageBytes text = {'k', 0, 0, 0x78, 0x01, 0x01, 0x02, 0x00, 0xFD, 0xFF, 'h', 'i', 0x01, 0x3B, 0x00, 0xD2};
  // Every chunk has the same body; only the count matters to the decoder's limit.
  for (std::size_t i = 0; i < count; ++i) put_chunk(chunks, "zTXt", text);
  // Offset 8 + 25 is just past the signature and the IHDR chunk, so the texts sit before the image
  // data.
  png.insert(png.begin() + 8 + 25, chunks.begin(), chunks.end());
  return png;
}

// The four channels of one pixel word, as ints so EXPECT_NEAR works with signed differences.
struct Argb {
  int a, r, g, b;
};

// Pixel words hold alpha in the top byte, then red, green and blue: 0xFF010203 gives {255, 1, 2,
// 3}.
Argb argb(std::uint32_t word) {
  return {static_cast<int>(word >> 24), static_cast<int>((word >> 16) & 0xFF), static_cast<int>((word >> 8) & 0xFF),
          static_cast<int>(word & 0xFF)};
}

// --- Decoding --------------------------------------------------------------------------------------------

TEST(ImageDecode, DecodesEachFormatToPremultipliedPixels) {
  // One decodable input and what each of its pixels must come out as; `tolerance` allows
  // per-channel rounding in lossy or premultiplied results.
  struct Row {
    const char* name;
    ImageBytes bytes;
    std::uint32_t width, height;
    Argb expected;  // premultiplied
    int tolerance;
  };
  const Row rows[] = {
      {"opaque PNG", solid_png(5, 3, 200, 40, 60), 5, 3, {255, 200, 40, 60}, 0},
      // Straight (200, 40, 60) at alpha 128 becomes (100, 20, 30) once multiplied by alpha.
      {"translucent PNG", solid_png(2, 7, 200, 40, 60, 128), 2, 7, {128, 100, 20, 30}, 1},
      {"transparent PNG", solid_png(1, 1, 255, 255, 255, 0), 1, 1, {0, 0, 0, 0}, 0},
      {"JPEG", JPEG_8X6, 8, 6, {255, 200, 40, 60}, 4},
      {"grey progressive JPEG", progressive_jpeg(20, 10, 2), 20, 10, {255, 128, 128, 128}, 1},
      {"progressive JPEG of as many scans as allowed",
       progressive_jpeg(8, 8, MAX_JPEG_SCANS),
       8,
       8,
       {255, 128, 128, 128},
       1},
      {"PNG with a few compressed texts",
       with_compressed_texts(solid_png(2, 2, 200, 40, 60), 3),
       2,
       2,
       {255, 200, 40, 60},
       0},
      {"lossless WebP", WEBP_8X6, 8, 6, {255, 200, 40, 60}, 0},
  };
  // Every row is checked even after a failure; SCOPED_TRACE names the row in each message.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const zuno::Result<Image> image = decode_image(row.bytes);
    // ASSERT stops this test here so the value is never read from a failed result; the message
    // carries the decoder's error.
    ASSERT_TRUE(image.has_value()) << image.error().message();
    EXPECT_EQ(image->width(), row.width);
    EXPECT_EQ(image->height(), row.height);
    // Each picture is one solid colour, so every pixel must match the same expected word.
    for (const std::uint32_t word : image->pixels()) {
      const Argb got = argb(word);
      EXPECT_NEAR(got.a, row.expected.a, row.tolerance);
      EXPECT_NEAR(got.r, row.expected.r, row.tolerance);
      EXPECT_NEAR(got.g, row.expected.g, row.tolerance);
      EXPECT_NEAR(got.b, row.expected.b, row.tolerance);
    }
  }
}

TEST(ImageDecode, KeepsPixelPositions) {
  // Top-left red, top-right green, bottom-left blue, bottom-right white.
  const ImageBytes rgba = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
  // The bytes are row by row: the first two pixels form the top row, the last two the bottom one.
  const zuno::Result<Image> image = decode_image(encode_png(2, 2, rgba));
  ASSERT_TRUE(image.has_value()) << image.error().message();
  // pixel takes x then y: (1, 0) is top right and (0, 1) bottom left.
  EXPECT_EQ(image->pixel(0, 0), 0xFFFF0000u);
  EXPECT_EQ(image->pixel(1, 0), 0xFF00FF00u);
  EXPECT_EQ(image->pixel(0, 1), 0xFF0000FFu);
  EXPECT_EQ(image->pixel(1, 1), 0xFFFFFFFFu);
}

TEST(ImageDecode, RefusesWhatItMustNotDecode) {
  // A valid 1 x 1 PNG followed by zeros up to one byte past the limit, so only its size can cause
  // the refusal.
  ImageBytes oversized = solid_png(1, 1, 0, 0, 0);
  oversized.resize(MAX_ENCODED_BYTES + 1, 0);

  // A signature, a header and IEND with no IDAT in between.
  ImageBytes header_only = png_signature_and_header(4, 4);
  put_chunk(header_only, "IEND", {});

  // Breaks the data from 8 + 25 + 8 + 2 on: past the signature, the IHDR, the IDAT length and type
  // and the two zlib header bytes, XORing 38 bytes starting with the first stored block's header.
  ImageBytes corrupt_data = solid_png(16, 16, 10, 20, 30);
  // Break the image data inside its IDAT chunk (after signature, IHDR and the IDAT length and type).
  for (std::size_t i = 8 + 25 + 8 + 2; i < 8 + 25 + 8 + 40; ++i) corrupt_data[i] ^= 0x5A;

  // The first 200 bytes of the 8 x 6 JPEG, so the file ends before its image data is complete.
  ImageBytes truncated_jpeg(JPEG_8X6.begin(), JPEG_8X6.begin() + 200);

  // A real header and a first scrap of image data: enough for a decoder that trusts the header to start
  // allocating.
  const auto big = [](std::uint32_t w, std::uint32_t h) {
    // The declared size alone triggers the refusal; width and height are written as they are
    // given.
    ImageBytes bytes = png_signature_and_header(w, h);
    // After the zlib header, a non-final stored block whose LEN 0x8000 and NLEN 0x7FFF agree but
    // whose 32768 bytes never follow.
    put_chunk(bytes, "IDAT", {0x78, 0x01, 0x00, 0x00, 0x80, 0xFF, 0x7F});
    put_chunk(bytes, "IEND", {});
    return bytes;
  };

  // A lossless WebP header of the given size, without image data.
  const auto webp_header = [](std::uint32_t w, std::uint32_t h) {
    // The lossless header keeps width - 1 and height - 1 in 14-bit fields, height from bit 14 on;
    // 6000 x 4000 gives 5999 | (3999 << 14).
    const std::uint32_t bits = (w - 1) | ((h - 1) << 14);
    return ImageBytes{'R',
                      'I',
                      'F',
                      'F',
                      18,
                      0,
                      0,
                      0,
                      'W',
                      'E',
                      'B',
                      'P',
                      'V',
                      'P',
                      '8',
                      'L',
                      5,
                      0,
                      0,
                      0,
                      0x2F,
                      static_cast<std::uint8_t>(bits),
                      static_cast<std::uint8_t>(bits >> 8),
                      static_cast<std::uint8_t>(bits >> 16),
                      static_cast<std::uint8_t>(bits >> 24),
                      0};
  };

  // An input the decoder must refuse and the exact message it must give for it.
  struct Row {
    const char* name;
    ImageBytes bytes;
    const char* message;
  };
  const Row rows[] = {
      {"empty", {}, "The image is empty."},
      {"over 16 MiB", oversized, "The image file is larger than 16 MiB."},
      {"GIF", {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0}, "The image is not a JPEG, PNG or WebP file."},
      {"RIFF but not WebP",
       {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'A', 'V', 'E'},
       "The image is not a JPEG, PNG or WebP file."},
      {"text", {'<', 's', 'v', 'g', '>'}, "The image is not a JPEG, PNG or WebP file."},
      {"PNG signature only", {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}, "The image could not be decoded."},
      {"PNG without image data", header_only, "The image could not be decoded."},
      {"PNG with corrupt image data", corrupt_data, "The image could not be decoded."},
      {"truncated JPEG", truncated_jpeg, "The image could not be decoded."},
      {"wider than the largest side", big(MAX_DECODED_SIDE + 1, 1), "The image is too large to decode."},
      {"taller than the largest side", big(1, MAX_DECODED_SIDE + 1), "The image is too large to decode."},
      {"too many pixels", big(8000, 8000), "The image is too large to decode."},
      // 24 million pixels are allowed, but a progressive decode keeps its coefficients beside the picture.
      {"progressive JPEG whose decode passes the memory bound", progressive_jpeg(6000, 4000, 2),
       "The image is too large to decode."},
      // The WebP decoder keeps its own picture and a working copy beside ours.
      {"WebP whose decode passes the memory bound", webp_header(6000, 4000), "The image is too large to decode."},
      {"JPEG of one scan more than allowed", progressive_jpeg(8, 8, MAX_JPEG_SCANS + 1),
       "The image is made of too many scans to decode."},
      {"PNG with too many compressed texts",
       with_compressed_texts(solid_png(2, 2, 0, 0, 0), MAX_PNG_COMPRESSED_CHUNKS + 1),
       "The image carries too many compressed chunks to decode."},
  };
  // Each row must fail, with exactly the text the user will be shown.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const zuno::Result<Image> image = decode_image(row.bytes);
    ASSERT_FALSE(image.has_value());
    EXPECT_EQ(image.error().message(), row.message);
  }
}

// A thousand small scans (about 130 KB) would make the decoder walk the picture a thousand times: refused from
// the file's structure before any pixel is decoded.
TEST(ImageDecode, RefusesAProgressiveJpegOfAThousandScans) {
  // 256 x 240 gives 960 blocks, 120 data bytes a scan; the size checks below confirm the file
  // stays small while its scan count is large.
  const ImageBytes hostile = progressive_jpeg(256, 240, 1000);
  EXPECT_GT(hostile.size(), 100u * 1024);
  EXPECT_LT(hostile.size(), 160u * 1024);
  // The refusal message, not a decode error, shows the scan count was judged before decoding.
  const zuno::Result<Image> image = decode_image(hostile);
  ASSERT_FALSE(image.has_value());
  EXPECT_EQ(image.error().message(), "The image is made of too many scans to decode.");
}

// --- The store -------------------------------------------------------------------------------------------

// A fetch function over a table of answers that records its calls. While the gate is closed every fetch
// waits for the test to open it. Shared with the store through a std::shared_ptr, so it outlives it.
struct FakeFetch {
  // An answer that makes fetch throw instead of returning.
  struct Throw {};
  using Answer = std::variant<std::optional<ImageBytes>, Throw>;

  // Guards every field below; fetch runs on the store's threads while the test reads and writes
  // these.
  std::mutex mutex;
  // Notified when a fetch starts and when the gate changes, so both waiting fetches and
  // wait_for_running wake.
  std::condition_variable changed;
  // What fetch gives for each URL; a URL with no entry gets no bytes.
  std::map<std::string, Answer> answers;
  std::map<std::string, int> calls;
  // The threads fetches ran on, so a test can check none ran on its own thread.
  std::set<std::thread::id> threads;
  // Fetches now inside fetch, counting those held at the gate; most_running is its highest value
  // so far.
  int running = 0;
  int most_running = 0;
  bool gate_open = true;

  // The lambda holds a copy of the shared_ptr, so every copy of the FetchFn keeps the fake alive.
  static FetchFn function(const std::shared_ptr<FakeFetch>& fake) {
    return [fake](const std::string& url) { return fake->fetch(url); };
  }

  std::optional<ImageBytes> fetch(const std::string& url) {
    std::unique_lock lock(mutex);
    // Counted before waiting at the gate, so a held fetch already shows in calls and running.
    ++calls[url];
    threads.insert(std::this_thread::get_id());
    ++running;
    most_running = std::max(most_running, running);
    // Wakes wait_for_running, which waits on `running`.
    changed.notify_all();
    // The mutex is released while the gate is closed, so set_gate and the test's readers can still
    // take it.
    changed.wait(lock, [this] { return gate_open; });
    --running;
    const auto found = answers.find(url);
    // An unserved URL behaves like a fetch that gave nothing.
    if (found == answers.end()) return std::nullopt;
    if (std::holds_alternative<Throw>(found->second)) throw std::runtime_error("connection reset");
    return std::get<std::optional<ImageBytes>>(found->second);
  }

  // Closing holds every fetch that starts afterwards; opening releases all waiting ones together.
  void set_gate(bool open) {
    std::lock_guard lock(mutex);
    gate_open = open;
    changed.notify_all();
  }
  // True once n fetches are inside fetch at the same time; false if that does not happen within 5
  // seconds.
  bool wait_for_running(int n) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, 5s, [&] { return running >= n; });
  }
  int calls_of(const std::string& url) {
    std::lock_guard lock(mutex);
    // operator[] gives 0 for a URL never fetched.
    return calls[url];
  }
  int total_calls() {
    std::lock_guard lock(mutex);
    int total = 0;
    for (const auto& [url, n] : calls) total += n;
    return total;
  }
};

class ImageStoreTest : public ::testing::Test {
 protected:
  // Created anew for each test; the store keeps its own reference through the FetchFn.
  std::shared_ptr<FakeFetch> fake = std::make_shared<FakeFetch>();

  void serve(const std::string& url, FakeFetch::Answer answer) {
    // Takes the fake's mutex because fetches on the store's threads read the same table.
    std::lock_guard lock(fake->mutex);
    fake->answers[url] = std::move(answer);
  }
  // Asks for every URL, waits for the loads and answers whether each now gives a picture.
  static std::vector<bool> load_all(ImageStore& store, const std::vector<std::string>& urls) {
    // The first get of an unloaded URL starts its load and gives nothing.
    for (const std::string& url : urls) store.get(url);
    // EXPECT rather than ASSERT, since gtest's ASSERT cannot be used in a function that returns a
    // value.
    EXPECT_TRUE(store.block_until_idle(5s));
    std::vector<bool> loaded;
    // This second get also marks each URL as just used, which eviction tests depend on.
    for (const std::string& url : urls) loaded.push_back(store.get(url).has_value());
    return loaded;
  }
};

TEST_F(ImageStoreTest, LoadsInTheBackgroundAndKeepsTheDecodedPicture) {
  serve("https://i.example/a.png", solid_png(3, 2, 1, 2, 3));
  std::mutex decode_mutex;
  std::set<std::thread::id> decode_threads;
  ImageStoreOptions options;
  // Wraps the real decoder to record which threads decode.
  options.decode = [&](std::span<const std::uint8_t> bytes) {
    {
      std::lock_guard lock(decode_mutex);
      decode_threads.insert(std::this_thread::get_id());
    }
    return decode_image(bytes);
  };
  ImageStore store(FakeFetch::function(fake), options);

  // Closed so the load is still running while the store is asked again.
  fake->set_gate(false);
  EXPECT_FALSE(store.get("https://i.example/a.png").has_value());
  // Waiting here makes sure the fetch has started before the second get and the pending count.
  ASSERT_TRUE(fake->wait_for_running(1));
  // Asking again while the load runs neither answers nor loads a second time.
  EXPECT_FALSE(store.get("https://i.example/a.png").has_value());
  EXPECT_EQ(store.pending(), 1u);
  fake->set_gate(true);
  // Blocks until fetching and decoding are both done.
  ASSERT_TRUE(store.block_until_idle(5s));
  EXPECT_EQ(store.pending(), 0u);

  const std::optional<Image> image = store.get("https://i.example/a.png");
  ASSERT_TRUE(image.has_value());
  EXPECT_EQ(image->width(), 3u);
  EXPECT_EQ(image->height(), 2u);
  EXPECT_EQ(image->pixel(0, 0), 0xFF010203u);
  // Later answers hand out the same pixels without loading again.
  EXPECT_TRUE(store.get("https://i.example/a.png")->shares_pixels_with(*image));
  EXPECT_EQ(fake->calls_of("https://i.example/a.png"), 1);
  // Cached size is width * height * 4 bytes of decoded pixels: 3 * 2 * 4 = 24, not the encoded
  // file's size.
  EXPECT_EQ(store.cached_bytes(), 3u * 2u * 4u);

  // Neither fetching nor decoding happened on the thread that asked.
  EXPECT_FALSE(fake->threads.contains(std::this_thread::get_id()));
  // Decoding has finished by now; the lock keeps the read ordered with the decode thread's writes.
  std::lock_guard lock(decode_mutex);
  ASSERT_EQ(decode_threads.size(), 1u);
  EXPECT_FALSE(decode_threads.contains(std::this_thread::get_id()));
}

TEST_F(ImageStoreTest, NeverRunsMoreThanFourFetchesAtOnce) {
  std::vector<std::string> urls;
  for (int i = 0; i < 10; ++i) {
    urls.push_back("https://i.example/" + std::to_string(i));
    serve(urls.back(), solid_png(1, 1, static_cast<std::uint8_t>(i), 0, 0));
  }
  ImageStore store(FakeFetch::function(fake), decoding());
  fake->set_gate(false);
  // All ten are queued at once while the gate keeps the first fetches waiting.
  for (const std::string& url : urls) EXPECT_FALSE(store.get(url).has_value());
  ASSERT_TRUE(fake->wait_for_running(4));
  std::this_thread::sleep_for(50ms);  // time for a fifth fetch to start, if the store allowed one
  // Ten were asked for, but only four fetches have begun.
  EXPECT_EQ(fake->total_calls(), 4);
  // Pending counts queued loads as well as running ones.
  EXPECT_EQ(store.pending(), 10u);

  fake->set_gate(true);
  ASSERT_TRUE(store.block_until_idle(5s));
  // The high-water mark over the whole run, not just the moment checked above.
  EXPECT_EQ(fake->most_running, 4);
  for (const std::string& url : urls) {
    SCOPED_TRACE(url);
    EXPECT_TRUE(store.get(url).has_value());
    EXPECT_EQ(fake->calls_of(url), 1);
  }
}

TEST_F(ImageStoreTest, RemembersFailedLoadsAndDoesNotRetryThem) {
  // Cutting 30 bytes from this 136-byte file removes the 12-byte IEND and the last 18 bytes of the
  // IDAT chunk: its CRC, the Adler-32 and 10 image bytes.
  ImageBytes corrupt = solid_png(4, 4, 9, 9, 9);
  corrupt.resize(corrupt.size() - 30);
  struct Row {
    const char* name;
    std::string url;
    FakeFetch::Answer answer;
  };
  const std::vector<Row> rows = {
      {"fetch gives nothing", "https://i.example/404", std::optional<ImageBytes>()},
      {"empty body", "https://i.example/empty", std::optional<ImageBytes>(ImageBytes{})},
      {"corrupt picture", "https://i.example/corrupt", std::optional<ImageBytes>(corrupt)},
      {"not a picture", "https://i.example/page", std::optional<ImageBytes>(ImageBytes{'<', 'h', 't', 'm', 'l'})},
      {"fetch throws", "https://i.example/throws", FakeFetch::Throw{}},
  };
  // Served before the store is built, so each first fetch finds its answer.
  for (const Row& row : rows) serve(row.url, row.answer);
  ImageStore store(FakeFetch::function(fake), decoding());
  // Three rounds: the first loads and fails, the next two must answer from the remembered failure.
  for (int round = 0; round < 3; ++round) {
    for (const Row& row : rows) EXPECT_FALSE(store.get(row.url).has_value());
    // Waits after each round, so a retry would have time to reach the fake.
    ASSERT_TRUE(store.block_until_idle(5s));
  }
  EXPECT_EQ(store.pending(), 0u);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_FALSE(store.get(row.url).has_value());
    EXPECT_EQ(fake->calls_of(row.url), 1);
  }
  // Failures take no space in the byte budget.
  EXPECT_EQ(store.cached_bytes(), 0u);
}

TEST_F(ImageStoreTest, EvictsTheLeastRecentlyUsedPictureByBytes) {
  // Each picture decodes to 10 * 10 * 4 = 400 bytes, so an 800-byte budget holds exactly two.
  for (const char* name : {"a", "b", "c"}) serve(name, solid_png(10, 10, 1, 1, 1));  // 400 bytes decoded
  ImageStoreOptions options;
  options.cache_bytes = 800;
  options.decode = decode_image;
  ImageStore store(FakeFetch::function(fake), options);

  // The load_all read order leaves b more recent than a; the get below reverses that.
  EXPECT_EQ(load_all(store, {"a", "b"}), (std::vector<bool>{true, true}));
  EXPECT_TRUE(store.get("a").has_value());  // a is now more recent than b
  // Loading c needs 400 more bytes, so b, least recently used, is dropped.
  EXPECT_EQ(load_all(store, {"c"}), (std::vector<bool>{true}));
  EXPECT_EQ(store.cached_bytes(), 800u);

  // a is touched before c here, so after these two gets a is the oldest.
  EXPECT_TRUE(store.get("a").has_value());
  EXPECT_TRUE(store.get("c").has_value());
  // b was evicted: asking for it loads it again (and that in turn evicts a, now the oldest).
  EXPECT_FALSE(store.get("b").has_value());
  // The reload of b fetches again and then evicts a to stay within 800 bytes.
  ASSERT_TRUE(store.block_until_idle(5s));
  EXPECT_TRUE(store.get("b").has_value());
  EXPECT_EQ(fake->calls_of("b"), 2);
  EXPECT_EQ(fake->calls_of("a"), 1);
  EXPECT_EQ(fake->calls_of("c"), 1);
  EXPECT_FALSE(store.get("a").has_value());
}

TEST_F(ImageStoreTest, KeepsThePictureLoadedLastEvenWhenItAloneExceedsTheBudget) {
  // 20 * 20 * 4 = 1600 decoded bytes, sixteen times the 100-byte budget.
  serve("big", solid_png(20, 20, 1, 1, 1));  // 1600 bytes
  serve("small", solid_png(2, 2, 1, 1, 1));  // 16 bytes
  ImageStoreOptions options;
  options.cache_bytes = 100;
  options.decode = decode_image;
  ImageStore store(FakeFetch::function(fake), options);
  EXPECT_EQ(load_all(store, {"big"}), (std::vector<bool>{true}));
  // The new picture stays even though it alone exceeds the budget.
  EXPECT_EQ(store.cached_bytes(), 1600u);
  EXPECT_EQ(load_all(store, {"small"}), (std::vector<bool>{true}));
  // Loading small (2 * 2 * 4 = 16 bytes) evicts big, since the two together exceed the budget.
  EXPECT_EQ(store.cached_bytes(), 16u);
}

TEST_F(ImageStoreTest, BlockUntilIdleGivesUpAfterItsTimeout) {
  serve("slow", solid_png(1, 1, 1, 1, 1));
  ImageStore store(FakeFetch::function(fake), decoding());
  // Held closed so the load cannot finish within the timeout below.
  fake->set_gate(false);
  store.get("slow");
  ASSERT_TRUE(fake->wait_for_running(1));
  const auto start = std::chrono::steady_clock::now();
  // The load is still held, so the wait must run out and report false, leaving the load pending.
  EXPECT_FALSE(store.block_until_idle(60ms));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 60ms);
  EXPECT_EQ(store.pending(), 1u);
  fake->set_gate(true);
  EXPECT_TRUE(store.block_until_idle(5s));
  // An idle store answers at once.
  EXPECT_TRUE(store.block_until_idle(0ms));
}

TEST_F(ImageStoreTest, DestructionWaitsForRunningFetchesAndDropsQueuedOnes) {
  // Seven loads against four fetch slots: four will run and three will queue.
  for (int i = 0; i < 7; ++i) serve("u" + std::to_string(i), solid_png(1, 1, 1, 1, 1));
  fake->set_gate(false);
  std::thread opener;
  {
    // Built inside a block so its destruction happens at the closing brace, while fetches are
    // still held.
    ImageStore store(FakeFetch::function(fake), decoding());
    for (int i = 0; i < 7; ++i) store.get("u" + std::to_string(i));
    ASSERT_TRUE(fake->wait_for_running(4));
    // Opens the gate 30 ms later from another thread; without it the destructor would wait for
    // held fetches forever.
    opener = std::thread([this] {
      std::this_thread::sleep_for(30ms);
      fake->set_gate(true);
    });
  }
  // The store is gone: its four running fetches returned, and the three queued ones never started.
  EXPECT_EQ(fake->running, 0);
  // Only the four fetches that had started were ever called; the queued three were dropped.
  EXPECT_EQ(fake->total_calls(), 4);
  // The opener thread finished its work before the destructor could return, so this join cannot
  // wait long.
  opener.join();
}

TEST_F(ImageStoreTest, AnEmptyUrlLoadsNothing) {
  ImageStore store(FakeFetch::function(fake), decoding());
  // An empty URL starts nothing: no pending load and no fetch.
  EXPECT_FALSE(store.get("").has_value());
  EXPECT_EQ(store.pending(), 0u);
  EXPECT_TRUE(store.block_until_idle(0ms));
  EXPECT_EQ(fake->total_calls(), 0);
}

TEST_F(ImageStoreTest, DecodesRealFormatsFetchedInTheBackground) {
  serve("jpeg", JPEG_8X6);
  serve("webp", WEBP_8X6);
  serve("png", solid_png(8, 6, 200, 40, 60));
  ImageStore store(FakeFetch::function(fake), decoding());
  // Each format passes through the background fetch, the decoder and the cache.
  EXPECT_EQ(load_all(store, {"jpeg", "webp", "png"}), (std::vector<bool>{true, true, true}));
}

// --- Cover painting --------------------------------------------------------------------------------------

class CoverCanvas : public Canvas {
 public:
  // What the canvas was asked to do: clip shapes pushed, destination rectangles of drawn pictures,
  // and layer pops.
  std::vector<Shape> clips;
  std::vector<Rect> images;
  int pops = 0;

 protected:
  // An identity transform; the other drawing operations are ignored since only clips and pictures
  // are checked.
  Affine do_transform() const override { return {}; }
  void do_set_transform(const Affine&) override {}
  void do_fill(const Shape&, const Brush&, FillRule) override {}
  void do_stroke(const Shape&, const StrokeStyle&, const Brush&) override {}
  void do_push_clip_layer(const Shape& clip, float) override { clips.push_back(clip); }
  void do_pop_layer() override { ++pops; }
  void do_draw_image(const Image&, const Rect& dest, float) override { images.push_back(dest); }
};

TEST(PaintImageCover, CoversTheNormalisedRectangleClippedToItsCorners) {
  // A 100 x 100 picture of all-zero pixels; only its size matters for the painted rectangle.
  const Image square = *Image::from_argb32_premultiplied(100, 100, std::vector<std::uint32_t>(100 * 100));
  CoverCanvas canvas;
  // Given with its corners swapped; the picture still covers (0, 0)-(100, 50).
  paint_image_cover(canvas, square, Rect{100, 50, 0, 0}, 12.0);
  ASSERT_EQ(canvas.clips.size(), 1u);
  // The clip is the normalised rectangle rounded with the given radius.
  EXPECT_EQ(std::get<RoundedRect>(canvas.clips[0]), (RoundedRect{Rect{0, 0, 100, 50}, 12.0}));
  ASSERT_EQ(canvas.images.size(), 1u);
  // To cover 100 x 50, the 100 x 100 picture keeps scale 1 and is centred vertically, overflowing
  // by 25 above and below: top 25 - 50 = -25, bottom 25 + 50 = 75.
  EXPECT_EQ(canvas.images[0], (Rect{0, -25, 100, 75}));
  // The one pushed clip layer is popped again.
  EXPECT_EQ(canvas.pops, 1);

  CoverCanvas untouched;
  // A null picture and a zero-width rectangle both paint nothing, not even a clip.
  paint_image_cover(untouched, Image(), Rect{0, 0, 10, 10}, 4.0);
  paint_image_cover(untouched, square, Rect{0, 0, 0, 10}, 4.0);
  EXPECT_TRUE(untouched.clips.empty());
  EXPECT_TRUE(untouched.images.empty());
}

}  // namespace
}  // namespace vesk_ui::image_store
