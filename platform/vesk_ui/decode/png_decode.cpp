// PNG through libpng. Its errors return by longjmp into run_decode(); the functions between the jump and its
// target hold only plain values, so no destructor is skipped. The picture lives in the caller's frame.
//
// The decode ends at the picture's last row. libpng, once it has the last row, goes on inflating the rest of the
// image data until the compressed stream ends, which a small file can make gigabytes of zeros long; the picture
// needs none of it, so the first read libpng asks for after the last row ends the decode instead.

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <new>
#include <optional>

#include "platform/vesk_ui/decode/decode_formats.h"
#include "platform/vesk_ui/decode/image_decode.h"

namespace vesk_ui::image_store::detail {

namespace {

enum class Outcome { Decoded, Undecodable, TooLarge, Stopped };

// Chunks whose data libpng may hold at once. Every chunk the decode needs is far smaller (a palette is 768
// bytes); the image data is read a few kilobytes at a time whatever its chunks' size.
constexpr png_alloc_size_t MAX_CHUNK_BYTES = 1024 * 1024;
// Ancillary chunks libpng may keep. None is kept (see read_header), so this only backs that up.
constexpr png_uint_32 MAX_KEPT_CHUNKS = 16;

struct PngDecode {
  png_structp png = nullptr;
  png_infop info = nullptr;
  std::span<const std::uint8_t> bytes;
  std::size_t at = 0;
  const std::stop_token* stop = nullptr;
  DecodeWork* work = nullptr;
  std::optional<Picture> picture;
  Outcome outcome = Outcome::Undecodable;
};

PngDecode& decode_of(png_structp png) { return *static_cast<PngDecode*>(png_get_io_ptr(png)); }

// Back to run_decode(), printing nothing (libpng's own handler would print the message first).
[[noreturn]] void on_error(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void on_warning(png_structp, png_const_charp) {}

[[noreturn]] void give_up(PngDecode& d, Outcome outcome) {
  d.outcome = outcome;
  png_longjmp(d.png, 1);
}

// Whether libpng has put the last row of the last pass into the picture: it counts a row as read (and a pass as
// done) only after writing it out.
bool has_every_row(PngDecode& d) {
  if (!d.picture.has_value()) return false;
  return png_get_current_pass_number(d.png) > 6 || png_get_current_row_number(d.png) >= d.picture->height();
}

void read_input(png_structp png, png_bytep out, png_size_t count) {
  PngDecode& d = decode_of(png);
  if (has_every_row(d)) give_up(d, Outcome::Decoded);
  // Image data of a few kilobytes can inflate to megabytes, so a stop is looked at with every read as well.
  if (d.stop->stop_requested()) give_up(d, Outcome::Stopped);
  if (count > d.bytes.size() - d.at) png_error(png, "The file ends early.");
  std::memcpy(out, d.bytes.data() + d.at, count);
  d.at += count;
  if (d.work != nullptr) d.work->bytes_read += count;
}

// Sets the limits, reads the header and refuses a picture past them before any row is allocated. Text,
// colour-profile and every other ancillary chunk but transparency are skipped without being inflated or kept:
// the picture needs none of them, and inflating them is where a small file can cost gigabytes.
bool read_header(PngDecode& d) {
  png_set_user_limits(d.png, MAX_DECODED_SIDE, MAX_DECODED_SIDE);
  png_set_chunk_malloc_max(d.png, MAX_CHUNK_BYTES);
  png_set_chunk_cache_max(d.png, MAX_KEPT_CHUNKS);
  png_set_keep_unknown_chunks(d.png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
  png_read_info(d.png, d.info);
  const png_uint_32 width = png_get_image_width(d.png, d.info);
  const png_uint_32 height = png_get_image_height(d.png, d.info);
  if (!check_size(width, height).has_value()) {
    d.outcome = Outcome::TooLarge;
    return false;
  }
  return true;
}

// Asks libpng for 8-bit BGRA rows whatever the file holds: native-endian ARGB words, alpha still straight.
void request_bgra(PngDecode& d) {
  const png_byte colour = png_get_color_type(d.png, d.info);
  if (png_get_bit_depth(d.png, d.info) == 16) png_set_scale_16(d.png);
  if (colour == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(d.png);
  if (colour == PNG_COLOR_TYPE_GRAY && png_get_bit_depth(d.png, d.info) < 8) png_set_expand_gray_1_2_4_to_8(d.png);
  if (png_get_valid(d.png, d.info, PNG_INFO_tRNS) != 0) png_set_tRNS_to_alpha(d.png);
  if (colour == PNG_COLOR_TYPE_GRAY || colour == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(d.png);
  png_set_bgr(d.png);
  png_set_filler(d.png, 0xFF, PNG_FILLER_AFTER);
}

// Reads every row of every pass straight into the picture (an interlaced file fills it in seven passes). The
// colours are multiplied by alpha afterwards, outside libpng.
void read_rows(PngDecode& d) {
  request_bgra(d);
  const int passes = png_set_interlace_handling(d.png);
  png_read_update_info(d.png, d.info);
  const png_uint_32 width = png_get_image_width(d.png, d.info);
  const png_uint_32 height = png_get_image_height(d.png, d.info);
  if (png_get_rowbytes(d.png, d.info) != std::size_t{width} * 4) give_up(d, Outcome::Undecodable);
  d.picture = Picture::make(width, height, *d.stop);
  if (!d.picture.has_value()) give_up(d, Outcome::Stopped);
  for (int pass = 0; pass < passes; ++pass) {
    for (png_uint_32 y = 0; y < height; ++y) {
      if (d.stop->stop_requested()) give_up(d, Outcome::Stopped);
      png_read_row(d.png, reinterpret_cast<png_bytep>(d.picture->row(y).data()), nullptr);
    }
  }
  d.outcome = Outcome::Decoded;
}

void run_decode(PngDecode& d) {
  d.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, on_error, on_warning);
  if (d.png == nullptr) return;
  d.info = png_create_info_struct(d.png);
  if (d.info == nullptr) return;
  png_set_read_fn(d.png, &d, read_input);
  if (setjmp(png_jmpbuf(d.png)) != 0) return;
  if (!read_header(d)) return;
  read_rows(d);
}

// The size in the header chunk, which the signature must be followed by, so that a picture past the limits is
// refused as too large (libpng's own limit, set as well, only reports the header as invalid).
zuno::Result<void> check_header_size(std::span<const std::uint8_t> b) {
  constexpr std::size_t HEADER_END = 8 + 8 + 8;
  if (b.size() < HEADER_END || std::memcmp(b.data() + 12, "IHDR", 4) != 0) return {};
  const auto big_endian = [&](std::size_t at) {
    return std::uint32_t{b[at]} << 24 | std::uint32_t{b[at + 1]} << 16 | std::uint32_t{b[at + 2]} << 8 | b[at + 3];
  };
  const std::uint32_t width = big_endian(16);
  const std::uint32_t height = big_endian(20);
  if (width == 0 || height == 0) return undecodable();
  return check_size(width, height);
}

}  // namespace

zuno::Result<Image> decode_png(std::span<const std::uint8_t> bytes, const std::stop_token& stop, DecodeWork* work) {
  ZUNO_TRY(check_header_size(bytes));
  PngDecode d;
  d.bytes = bytes;
  d.stop = &stop;
  d.work = work;
  try {
    run_decode(d);
  } catch (const std::bad_alloc&) {
    // The picture could not be allocated, though it is within the bounds; the decoder's state is still freed.
    d.outcome = Outcome::TooLarge;
  }
  png_destroy_read_struct(&d.png, &d.info, nullptr);
  if (d.outcome == Outcome::Decoded) {
    for (std::uint32_t y = 0; y < d.picture->height(); ++y) {
      if (stop.stop_requested()) return stopped();
      premultiply(d.picture->row(y));
    }
  }
  switch (d.outcome) {
    case Outcome::Decoded: return std::move(*d.picture).finish();
    case Outcome::TooLarge: return too_large();
    case Outcome::Stopped: return stopped();
    case Outcome::Undecodable: break;
  }
  return undecodable();
}

}  // namespace vesk_ui::image_store::detail
