#include "platform/vesk_ui/decode/image_decode.h"

#include <gtest/gtest.h>
#include <webp/decode.h>
#include <webp/encode.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <stop_token>
#include <string>
#include <vector>

#include "platform/vesk_ui/decode/decode_formats.h"
#include "support/peak_memory.h"
#include "tests/platform/vesk_ui/test_images.h"

namespace vesk_ui::image_store {
namespace {

using namespace zuno::testing::images;

struct Argb {
  int a, r, g, b;
};

Argb argb(std::uint32_t word) {
  return {static_cast<int>(word >> 24), static_cast<int>((word >> 16) & 0xFF), static_cast<int>((word >> 8) & 0xFF),
          static_cast<int>(word & 0xFF)};
}

// The premultiplied colour of palette index i of the test GIFs: (i, 255 - i, i / 2), opaque.
std::uint32_t gif_colour(int i) {
  return 0xFF000000u | (static_cast<std::uint32_t>(i) << 16) | (static_cast<std::uint32_t>(255 - i) << 8) |
         static_cast<std::uint32_t>(i / 2);
}

Bytes truncated(const Bytes& bytes, std::size_t keep) { return Bytes(bytes.begin(), bytes.begin() + keep); }

// A lossy WebP of one straight RGBA colour, by libwebp's encoder (with an alpha chunk when not opaque).
Bytes lossy_webp(int width, int height, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
  Bytes rgba;
  for (int i = 0; i < width * height; ++i) rgba.insert(rgba.end(), {r, g, b, a});
  std::uint8_t* encoded = nullptr;
  const std::size_t size = WebPEncodeRGBA(rgba.data(), width, height, width * 4, 90, &encoded);
  Bytes out(encoded, encoded + size);
  WebPFree(encoded);
  return out;
}

// --- Decoding --------------------------------------------------------------------------------------------

TEST(ImageDecode, DecodesEachFormatToPremultipliedPixels) {
  struct Row {
    const char* name;
    Bytes bytes;
    std::uint32_t width, height;
    Argb expected;  // premultiplied
    int tolerance;
  };
  Bytes grey_png = png_signature_and_header(3, 2, 0);
  put_chunk(grey_png, "IDAT", zlib_stored({0, 90, 90, 90, 0, 90, 90, 90}));
  put_chunk(grey_png, "IEND", {});
  const Row rows[] = {
      {"opaque PNG", solid_png(5, 3, 200, 40, 60), 5, 3, {255, 200, 40, 60}, 0},
      // Straight (200, 40, 60) at alpha 128 becomes (100, 20, 30) once multiplied by alpha.
      {"translucent PNG", solid_png(2, 7, 200, 40, 60, 128), 2, 7, {128, 100, 20, 30}, 1},
      {"transparent PNG", solid_png(1, 1, 255, 255, 255, 0), 1, 1, {0, 0, 0, 0}, 0},
      {"grey PNG", grey_png, 3, 2, {255, 90, 90, 90}, 0},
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
      {"lossy WebP", lossy_webp(20, 18, 200, 40, 60, 255), 20, 18, {255, 200, 40, 60}, 6},
      {"translucent lossy WebP", lossy_webp(20, 18, 200, 40, 60, 128), 20, 18, {128, 100, 20, 30}, 6},
      {"GIF", gif_file(4, 3, {solid_gif_frame(0, 0, 4, 3, 200)}), 4, 3, {255, 200, 55, 100}, 0},
      {"GIF whose colour is transparent", gif_file(2, 2, {solid_gif_frame(0, 0, 2, 2, 7)}, 7), 2, 2, {0, 0, 0, 0}, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const zuno::Result<Image> image = decode_image(row.bytes);
    ASSERT_TRUE(image.has_value()) << image.error().message();
    EXPECT_EQ(image->width(), row.width);
    EXPECT_EQ(image->height(), row.height);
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
  const Bytes rgba = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
  const zuno::Result<Image> image = decode_image(encode_png(2, 2, rgba));
  ASSERT_TRUE(image.has_value()) << image.error().message();
  EXPECT_EQ(image->pixel(0, 0), 0xFFFF0000u);
  EXPECT_EQ(image->pixel(1, 0), 0xFF00FF00u);
  EXPECT_EQ(image->pixel(0, 1), 0xFF0000FFu);
  EXPECT_EQ(image->pixel(1, 1), 0xFFFFFFFFu);
}

// Interlaced files store their rows out of order: the picture comes out in order all the same.
TEST(ImageDecode, PutsTheRowsOfInterlacedFilesInPlace) {
  constexpr std::uint32_t WIDTH = 3, HEIGHT = 11;
  GifFrame frame{0, 0, WIDTH, HEIGHT, true, {}};
  Bytes png_raw;
  for (std::uint32_t y = 0; y < HEIGHT; ++y) {
    for (std::uint32_t x = 0; x < WIDTH; ++x) frame.indices.push_back(static_cast<std::uint8_t>(y * 20 + x));
  }
  // The PNG of the same rows, each pixel its row's grey, interlaced in seven passes (Adam7). A pass's rows are
  // the pixels of the pass, each row led by its filter byte.
  const std::uint32_t start_x[] = {0, 4, 0, 2, 0, 1, 0}, step_x[] = {8, 8, 4, 4, 2, 2, 1};
  const std::uint32_t start_y[] = {0, 0, 4, 0, 2, 0, 1}, step_y[] = {8, 8, 8, 4, 4, 2, 2};
  for (int pass = 0; pass < 7; ++pass) {
    if (start_x[pass] >= WIDTH) continue;
    for (std::uint32_t y = start_y[pass]; y < HEIGHT; y += step_y[pass]) {
      png_raw.push_back(0);
      for (std::uint32_t x = start_x[pass]; x < WIDTH; x += step_x[pass]) {
        png_raw.push_back(static_cast<std::uint8_t>(y * 20));
      }
    }
  }
  Bytes png = png_signature_and_header(WIDTH, HEIGHT, 0, true);
  put_chunk(png, "IDAT", zlib_stored(png_raw));
  put_chunk(png, "IEND", {});

  const zuno::Result<Image> gif = decode_image(gif_file(WIDTH, HEIGHT, {frame}));
  const zuno::Result<Image> png_image = decode_image(png);
  ASSERT_TRUE(gif.has_value()) << gif.error().message();
  ASSERT_TRUE(png_image.has_value()) << png_image.error().message();
  for (std::uint32_t y = 0; y < HEIGHT; ++y) {
    SCOPED_TRACE(y);
    const std::uint32_t grey = y * 20;
    for (std::uint32_t x = 0; x < WIDTH; ++x) {
      EXPECT_EQ(gif->pixel(x, y), gif_colour(static_cast<int>(y * 20 + x)));
      EXPECT_EQ(png_image->pixel(x, y), 0xFF000000u | grey << 16 | grey << 8 | grey);
    }
  }
}

// Of an animation, the first frame is shown where it lies on the canvas; the rest of the canvas is transparent.
TEST(ImageDecode, PlacesTheFirstFrameOfAnAnimationOnItsCanvas) {
  struct Row {
    const char* name;
    Bytes bytes;
    std::uint32_t width, height, left, top, frame_width, frame_height;
    std::uint32_t colour;
  };
  const Row rows[] = {
      {"WebP", animated_webp(12, 10, 2, 4), 12, 10, 2, 4, 8, 6, 0xFFC8283Cu},
      {"GIF", gif_file(7, 5, {solid_gif_frame(3, 1, 2, 3, 9), solid_gif_frame(0, 0, 7, 5, 1)}), 7, 5, 3, 1, 2, 3,
       gif_colour(9)},
      {"GIF whose frame runs past its screen", gif_file(2, 2, {solid_gif_frame(1, 1, 3, 2, 9)}), 4, 3, 1, 1, 3, 2,
       gif_colour(9)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const zuno::Result<Image> image = decode_image(row.bytes);
    ASSERT_TRUE(image.has_value()) << image.error().message();
    ASSERT_EQ(image->width(), row.width);
    ASSERT_EQ(image->height(), row.height);
    for (std::uint32_t y = 0; y < row.height; ++y) {
      for (std::uint32_t x = 0; x < row.width; ++x) {
        const bool inside =
            x >= row.left && x < row.left + row.frame_width && y >= row.top && y < row.top + row.frame_height;
        EXPECT_EQ(image->pixel(x, y), inside ? row.colour : 0u) << x << "," << y;
      }
    }
  }
}

TEST(ImageDecode, RefusesWhatItMustNotDecode) {
  Bytes oversized = solid_png(1, 1, 0, 0, 0);
  oversized.resize(MAX_ENCODED_BYTES + 1, 0);

  Bytes header_only = png_signature_and_header(4, 4);
  put_chunk(header_only, "IEND", {});

  Bytes corrupt_data = solid_png(16, 16, 10, 20, 30);
  // Break the image data inside its IDAT chunk (after signature, IHDR and the IDAT length and type).
  for (std::size_t i = 8 + 25 + 8 + 2; i < 8 + 25 + 8 + 40; ++i) corrupt_data[i] ^= 0x5A;

  // A real header and a first scrap of image data: enough for a decoder that trusts the header to start
  // allocating.
  const auto big = [](std::uint32_t w, std::uint32_t h) {
    Bytes bytes = png_signature_and_header(w, h);
    put_chunk(bytes, "IDAT", Bytes{0x78, 0x01, 0x00, 0x00, 0x80, 0xFF, 0x7F});
    put_chunk(bytes, "IEND", {});
    return bytes;
  };
  const Bytes gif = gif_file(16, 16, {solid_gif_frame(0, 0, 16, 16, 3)});
  const Bytes solid = solid_png(16, 16, 1, 2, 3);

  struct Row {
    const char* name;
    Bytes bytes;
    const char* message;
  };
  const Row rows[] = {
      {"empty", {}, "The image is empty."},
      {"over 16 MiB", oversized, "The image file is larger than 16 MiB."},
      {"BMP", {'B', 'M', 1, 0, 0, 0, 0, 0, 0, 0}, "The image is not a JPEG, PNG, WebP or GIF file."},
      {"RIFF but not WebP",
       {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'A', 'V', 'E'},
       "The image is not a JPEG, PNG, WebP or GIF file."},
      {"text", {'<', 's', 'v', 'g', '>'}, "The image is not a JPEG, PNG, WebP or GIF file."},
      {"PNG signature only", {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}, "The image could not be decoded."},
      {"PNG without image data", header_only, "The image could not be decoded."},
      {"PNG with corrupt image data", corrupt_data, "The image could not be decoded."},
      {"PNG cut in its image data", truncated(solid, solid.size() - 40), "The image could not be decoded."},
      {"JPEG cut in its header", truncated(JPEG_8X6, 200), "The image could not be decoded."},
      {"JPEG cut in its image data", truncated(JPEG_8X6, JPEG_8X6.size() - 6), "The image could not be decoded."},
      {"WebP cut in its image data", truncated(WEBP_8X6, WEBP_8X6.size() - 8), "The image could not be decoded."},
      {"GIF header only", truncated(gif, 13), "The image could not be decoded."},
      {"GIF cut in its image data", truncated(gif, gif.size() - 40), "The image could not be decoded."},
      {"GIF without a colour map",
       {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0, 0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 0x4C, 0x01, 0, 0x3B},
       "The image could not be decoded."},
      {"wider than the largest side", big(MAX_DECODED_SIDE + 1, 1), "The image is too large to decode."},
      {"taller than the largest side", big(1, MAX_DECODED_SIDE + 1), "The image is too large to decode."},
      {"too many pixels", big(8000, 8000), "The image is too large to decode."},
      // 24 million pixels are allowed, but a progressive decode keeps its coefficients beside the picture.
      {"progressive JPEG whose decode passes the memory bound", progressive_jpeg(6000, 4000, 2),
       "The image is too large to decode."},
      // The lossless decoder keeps a working copy of the whole picture beside ours.
      {"WebP whose decode passes the memory bound", lossless_webp_header(6000, 4000),
       "The image is too large to decode."},
      {"JPEG of one scan more than allowed", progressive_jpeg(8, 8, MAX_JPEG_SCANS + 1),
       "The image is made of too many scans to decode."},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const zuno::Result<Image> image = decode_image(row.bytes);
    ASSERT_FALSE(image.has_value());
    EXPECT_EQ(image.error().message(), row.message);
  }
}

// A thousand small scans (about 130 KB) would make the decoder walk the picture a thousand times: the decode
// stops at the scan past the limit.
TEST(ImageDecode, RefusesAProgressiveJpegOfAThousandScans) {
  const Bytes hostile = progressive_jpeg(256, 240, 1000);
  EXPECT_GT(hostile.size(), 100u * 1024);
  EXPECT_LT(hostile.size(), 160u * 1024);
  const zuno::Result<Image> image = decode_image(hostile);
  ASSERT_FALSE(image.has_value());
  EXPECT_EQ(image.error().message(), "The image is made of too many scans to decode.");
}

TEST(ImageDecode, GivesUpWhenAskedToStop) {
  std::stop_source source;
  source.request_stop();
  const Bytes files[] = {solid_png(64, 64, 1, 2, 3),       JPEG_8X6,
                         progressive_jpeg(64, 64, 3),      WEBP_8X6,
                         lossy_webp(64, 64, 1, 2, 3, 200), gif_file(8, 8, {solid_gif_frame(0, 0, 8, 8, 1)})};
  for (const Bytes& file : files) {
    SCOPED_TRACE(file.size());
    ASSERT_TRUE(decode_image(file).has_value());
    const zuno::Result<Image> image = decode_image(file, source.get_token());
    ASSERT_FALSE(image.has_value());
    EXPECT_EQ(image.error().message(), "The image decode was stopped.");
  }
}

// Lossless streams carry transforms, colour caches and groups of prefix codes that are read ahead of the decoder:
// whatever libwebp's encoder writes, at every effort, decodes to the same pixels.
TEST(ImageDecode, DecodesWhatTheWebPEncoderWrites) {
  constexpr int WIDTH = 61, HEIGHT = 47;
  Bytes rgba;
  std::uint32_t seed = 7;
  for (int y = 0; y < HEIGHT; ++y) {
    for (int x = 0; x < WIDTH; ++x) {
      seed = seed * 1103515245u + 12345u;
      const auto noise = static_cast<std::uint8_t>(seed >> 24);
      rgba.insert(rgba.end(), {static_cast<std::uint8_t>(x * 4), static_cast<std::uint8_t>(y * 5),
                               static_cast<std::uint8_t>((x * y) ^ (noise & 0x1F)),
                               static_cast<std::uint8_t>(x < 20 ? 255 : (y * 3 + (noise & 3)))});
    }
  }
  struct Row {
    const char* name;
    bool lossless;
    int method;
    float quality;
    int alpha_filter;
  };
  const Row rows[] = {
      {"lossless, fastest", true, 0, 0, 0},       {"lossless, default", true, 4, 75, 0},
      {"lossless, smallest", true, 6, 100, 0},    {"lossy, alpha unfiltered", false, 4, 75, 0},
      {"lossy, alpha filtered", false, 4, 75, 1}, {"lossy, alpha of the best filter", false, 6, 90, 2},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    WebPConfig config;
    ASSERT_TRUE(WebPConfigInit(&config));
    config.lossless = row.lossless ? 1 : 0;
    config.method = row.method;
    config.quality = row.quality;
    config.alpha_filtering = row.alpha_filter;
    config.exact = 1;
    WebPPicture picture;
    ASSERT_TRUE(WebPPictureInit(&picture));
    picture.use_argb = 1;
    picture.width = WIDTH;
    picture.height = HEIGHT;
    ASSERT_TRUE(WebPPictureImportRGBA(&picture, rgba.data(), WIDTH * 4));
    WebPMemoryWriter writer;
    WebPMemoryWriterInit(&writer);
    picture.writer = WebPMemoryWrite;
    picture.custom_ptr = &writer;
    ASSERT_TRUE(WebPEncode(&config, &picture));
    const Bytes file(writer.mem, writer.mem + writer.size);
    WebPPictureFree(&picture);
    WebPMemoryWriterClear(&writer);

    int width = 0, height = 0;
    std::uint8_t* reference = WebPDecodeBGRA(file.data(), file.size(), &width, &height);
    ASSERT_NE(reference, nullptr);
    const zuno::Result<Image> image = decode_image(file);
    ASSERT_TRUE(image.has_value()) << image.error().message();
    ASSERT_EQ(image->width(), static_cast<std::uint32_t>(WIDTH));
    int differing = 0;
    for (int i = 0; i < WIDTH * HEIGHT; ++i) {
      const std::uint8_t* p = reference + 4 * i;
      const Argb got = argb(image->pixels()[static_cast<std::size_t>(i)]);
      // Ours is premultiplied: compare alpha exactly and the colour where it is opaque.
      if (got.a != p[3] || (p[3] == 255 && (got.r != p[2] || got.g != p[1] || got.b != p[0]))) ++differing;
    }
    WebPFree(reference);
    EXPECT_EQ(differing, 0);
  }
}

// --- Hostile files, each within its bounds ----------------------------------------------------------------

// Each file is decoded once in a child process, which measures its processor time and the growth of its resident
// size. The time is counted in decodes of an ordinary picture measured the same way (a 1280 x 720 PNG of noise, a
// thumbnail at its largest), so that neither a slower machine nor a busy one moves the bounds. What they catch is
// a decode that inflates, keeps or walks what the file makes it (gigabytes, tens of seconds).
TEST(ImageDecode, HostileFilesStayWithinTheirBounds) {
  Bytes noise(std::size_t{1280} * 720 * 4);
  std::uint32_t seed = 1;
  for (std::uint8_t& byte : noise) {
    seed = seed * 1103515245u + 12345u;
    byte = static_cast<std::uint8_t>(seed >> 24);
  }
  const Bytes ordinary = encode_png(1280, 720, noise);
  double picture_seconds = std::numeric_limits<double>::infinity();
  for (int i = 0; i < 3; ++i) {
    const zuno::testing::ChildCost cost =
        zuno::testing::run_in_child_measured([&] { return decode_image(ordinary).has_value() ? 0 : 1; });
    ASSERT_TRUE(cost.exited);
    ASSERT_EQ(cost.status, 0);
    picture_seconds = std::min(picture_seconds, cost.cpu_seconds);
  }
  std::printf("  %-55s %8.3f s\n", "an ordinary picture", picture_seconds);

  const Bytes text_bomb = compressed_text(zlib_of_zeros(8 * 1024 * 1024));  // 8 MiB of text from about 8 KB
  Bytes icc_bomb{'p', 0, 0};
  icc_bomb.insert(icc_bomb.end(), text_bomb.begin() + 3, text_bomb.end());
  const Bytes small_png = solid_png(4, 4, 1, 2, 3);

  struct Row {
    const char* name;
    Bytes bytes;
    // Empty: the file decodes.
    std::string message;
    // Processor time, in decodes of the ordinary picture.
    double max_pictures;
    double max_peak_mib;
  };
  const std::vector<Row> rows = {
      {"PNG of 100 compressed texts of 8 MiB each", with_chunks(small_png, "zTXt", text_bomb, 100), "", 20, 32},
      {"PNG of 16 compressed texts of 8 MiB each", with_chunks(small_png, "zTXt", text_bomb, 16), "", 20, 32},
      {"PNG of 100 international texts", with_chunks(small_png, "iTXt", text_bomb, 100), "", 20, 32},
      {"PNG of 100 colour profiles", with_chunks(small_png, "iCCP", icc_bomb, 100), "", 20, 32},
      {"PNG of 200,000 empty chunks", with_chunks(small_png, "tEXt", {}, 200'000), "", 30, 32},
      {"PNG claiming 100000 x 100000 pixels", png_signature_and_header(100'000, 100'000),
       "The image is too large to decode.", 10, 32},
      {"PNG of 32 MiB of zeros at the pixel limit", black_grey_png(8192, 4096), "", 70, 200},
      {"JPEG of 100,000 comment markers", with_comment_markers(JPEG_8X6, 100'000), "", 20, 32},
      {"JPEG claiming 65500 x 65500 pixels", jpeg_claiming(65500, 65500), "The image is too large to decode.", 10, 32},
      {"JPEG of 1000 scans", progressive_jpeg(1024, 1024, 1000), "The image is made of too many scans to decode.", 50,
       64},
      {"lossless WebP claiming 16384 x 16384 pixels", lossless_webp_header(16384, 16384),
       "The image is too large to decode.", 10, 32},
      {"lossy WebP claiming 16383 x 16383 pixels", lossy_webp_header(16383, 16383), "The image is too large to decode.",
       1.0, 32},
      {"GIF of a 65535 x 65535 screen", gif_file(65535, 65535, {solid_gif_frame(0, 0, 1, 1, 0)}),
       "The image is too large to decode.", 10, 32},
      {"GIF of a 65535 x 65535 frame on a 1 x 1 screen", gif_file(1, 1, {GifFrame{0, 0, 65535, 65535, false, {0}}}),
       "The image is too large to decode.", 10, 32},
      {"GIF of 100,000 comments before its image",
       gif_file(2, 2, {solid_gif_frame(0, 0, 2, 2, 1)}, -1, gif_comments(100'000)), "", 20, 32},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string expected = row.message.empty() ? "decoded" : row.message;
    const zuno::testing::ChildCost cost = zuno::testing::run_in_child_measured([&] {
      const zuno::Result<Image> image = decode_image(row.bytes);
      const std::string got = image.has_value() ? "decoded" : image.error().message();
      return got == expected ? 0 : 1;
    });
    ASSERT_TRUE(cost.exited);
    EXPECT_EQ(cost.status, 0) << "expected: " << expected;
    const double pictures = cost.cpu_seconds / picture_seconds;
    EXPECT_LT(pictures, row.max_pictures) << cost.cpu_seconds << " s";
    EXPECT_LT(cost.peak_growth_mib, row.max_peak_mib);
    std::printf("  %-55s %8.3f s %8.2f pictures %8.1f MiB\n", row.name, cost.cpu_seconds, pictures,
                cost.peak_growth_mib);
  }
}

// Work a file can make a decoder do without taking memory, counted rather than timed: the bytes libpng reads
// (the picture's own data and no more), the bytes libwebp's incremental decoder is handed counting those it parses
// again, and, for the decoder's tables, the peak growth of a child process that decodes the file.
TEST(ImageDecode, HostileFilesStayWithinTheirWork) {
  enum class Measure { BytesRead, BytesParsed, PeakMib };
  const Bytes large_header = lossless_webp_of_a_large_header(1024, 1024);
  // Wide rows of noise: sixteen rows (what the decoder brings out at a time) take 256 KiB.
  Bytes noise;
  std::uint32_t seed = 1;
  for (int i = 0; i < 4096 * 48; ++i) {
    seed = seed * 1103515245u + 12345u;
    noise.insert(noise.end(), {static_cast<std::uint8_t>(seed >> 24), static_cast<std::uint8_t>(seed >> 16),
                               static_cast<std::uint8_t>(seed >> 8), 255});
  }
  std::uint8_t* encoded = nullptr;
  const std::size_t encoded_size = WebPEncodeLosslessRGBA(noise.data(), 4096, 48, 4096 * 4, &encoded);
  const Bytes wide_noise(encoded, encoded + encoded_size);
  WebPFree(encoded);

  struct Row {
    const char* name;
    Bytes bytes;
    std::string message;  // empty: the file decodes
    Measure measure;
    double bound;
  };
  const std::vector<Row> rows = {
      {"1 x 1 PNG whose stream runs on for 256 MiB of zeros", png_with_zeros_after_its_row(256 << 20), "",
       Measure::BytesRead, 64 * 1024},
      {"interlaced 1 x 1 PNG whose stream runs on for 256 MiB of zeros", png_with_zeros_after_its_row(256 << 20, true),
       "", Measure::BytesRead, 64 * 1024},
      {"lossless WebP of 65,536 groups and a colour cache of 11 bits",
       lossless_webp_of_many_groups(1024, 1024, 65536, 11), "The image is too large to decode.", Measure::PeakMib, 32},
      {"lossless WebP of 65,536 groups and no colour cache", lossless_webp_of_many_groups(1024, 1024, 65536, 0),
       "The image is too large to decode.", Measure::PeakMib, 32},
      {"lossless WebP of 16,384 groups of byte codes", lossless_webp_of_many_groups(256, 1024, 16384, 0, true),
       "The image is too large to decode.", Measure::PeakMib, 32},
      {"lossy WebP whose alpha plane has 65,536 groups", lossy_webp_with_alpha_of_many_groups(1024, 1024, 65536, 11),
       "The image is too large to decode.", Measure::PeakMib, 32},
      {"lossless WebP of 256 groups", lossless_webp_of_many_groups(1024, 1024, 256, 11), "", Measure::PeakMib, 64},
      {"lossless WebP whose header is 650 KB", large_header, "", Measure::BytesParsed,
       2.0 * static_cast<double>(large_header.size())},
      {"lossless WebP of wide rows of noise", wide_noise, "", Measure::BytesParsed,
       2.0 * static_cast<double>(wide_noise.size())},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string expected = row.message.empty() ? "decoded" : row.message;
    const auto outcome = [&](const zuno::Result<Image>& image) {
      return image.has_value() ? std::string("decoded") : image.error().message();
    };
    double measured = 0;
    if (row.measure == Measure::PeakMib) {
      const zuno::testing::ChildCost cost =
          zuno::testing::run_in_child_measured([&] { return outcome(decode_image(row.bytes)) == expected ? 0 : 1; });
      ASSERT_TRUE(cost.exited);
      EXPECT_EQ(cost.status, 0) << "expected: " << expected;
      measured = cost.peak_growth_mib;
    } else {
      detail::DecodeWork work;
      const bool png = row.bytes[0] == 0x89;
      const zuno::Result<Image> image =
          png ? detail::decode_png(row.bytes, {}, &work) : detail::decode_webp(row.bytes, {}, &work);
      EXPECT_EQ(outcome(image), expected);
      measured = static_cast<double>(row.measure == Measure::BytesRead ? work.bytes_read : work.bytes_parsed);
    }
    EXPECT_LT(measured, row.bound);
    std::printf("  %-66s %12.1f (bound %.1f) from a file of %zu bytes\n", row.name, measured, row.bound,
                row.bytes.size());
  }
}

}  // namespace
}  // namespace vesk_ui::image_store
