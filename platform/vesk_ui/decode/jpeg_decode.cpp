// JPEG through libjpeg-turbo. Its errors return by longjmp into run_decode(); the functions between the jump and
// its target hold only plain values, so no destructor is skipped. The picture lives in the caller's frame.

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <new>
#include <optional>

#include "platform/vesk_ui/decode/decode_formats.h"
#include "platform/vesk_ui/decode/image_decode.h"

// clang-format off
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

namespace vesk_ui::image_store::detail {

namespace {

enum class Outcome { Decoded, Undecodable, TooLarge, TooManyScans, Stopped };

struct JpegDecode {
  jpeg_decompress_struct info{};
  jpeg_error_mgr errors{};
  jpeg_progress_mgr progress{};
  std::jmp_buf jump{};
  const std::stop_token* stop = nullptr;
  std::optional<Picture> picture;
  Outcome outcome = Outcome::Undecodable;
};

JpegDecode& decode_of(j_common_ptr info) { return *static_cast<JpegDecode*>(info->client_data); }

[[noreturn]] void give_up(j_common_ptr info, Outcome outcome) {
  JpegDecode& decode = decode_of(info);
  decode.outcome = outcome;
  std::longjmp(decode.jump, 1);
}

[[noreturn]] void on_error(j_common_ptr info) { give_up(info, Outcome::Undecodable); }

// Warnings are not printed. Most name damage the decoder works around; a file that ends before its picture
// does would come out partly grey, so it counts as damaged.
void on_message(j_common_ptr info, int level) {
  if (level == -1 && info->err->msg_code == JWRN_JPEG_EOF) give_up(info, Outcome::Undecodable);
  if (level == -1) ++info->err->num_warnings;
}

// Called between the pieces of input the decoder takes in and between output rows: the place to stop a decode
// that was asked to stop, and a file of more scans than any encoder writes (each scan walks the whole picture
// again).
void on_progress(j_common_ptr info) {
  JpegDecode& decode = decode_of(info);
  if (decode.stop->stop_requested()) give_up(info, Outcome::Stopped);
  if (decode.info.input_scan_number > static_cast<int>(MAX_JPEG_SCANS)) give_up(info, Outcome::TooManyScans);
}

// The coefficients a decoder of several scans keeps for the whole picture: per component its blocks, rounded up
// to whole units of its sampling factors, of 64 two-byte values.
std::uint64_t coefficient_bytes(jpeg_decompress_struct& info) {
  if (!jpeg_has_multiple_scans(&info)) return 0;
  std::uint64_t bytes = 0;
  for (int c = 0; c < info.num_components; ++c) {
    const jpeg_component_info& component = info.comp_info[c];
    const auto round_up = [](std::uint64_t value, int unit) {
      const auto u = static_cast<std::uint64_t>(std::max(unit, 1));
      return (value + u - 1) / u * u;
    };
    bytes += round_up(component.width_in_blocks, component.h_samp_factor) *
             round_up(component.height_in_blocks, component.v_samp_factor) * DCTSIZE2 * sizeof(JCOEF);
  }
  return bytes;
}

bool is_cmyk(const jpeg_decompress_struct& info) {
  return info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
}

// Turns the CMYK bytes the decoder wrote into a row into opaque ARGB words in place. CMYK JPEGs are written
// inverted (as Adobe's encoders do, which nearly all of them come from), so each channel already is 255 - ink.
void cmyk_to_argb(std::span<std::uint32_t> row) {
  for (std::uint32_t& word : row) {
    const auto* cmyk = reinterpret_cast<const std::uint8_t*>(&word);
    const std::uint32_t k = cmyk[3];
    const std::uint32_t r = cmyk[0] * k / 255;
    const std::uint32_t g = cmyk[1] * k / 255;
    const std::uint32_t b = cmyk[2] * k / 255;
    word = 0xFF000000u | (r << 16) | (g << 8) | b;
  }
}

// Reads the header and refuses, from it alone, a picture or a coefficient store past the limits. The markers
// the program has no use for (comments, application data) are skipped unread: none is saved.
bool read_header(JpegDecode& d) {
  jpeg_read_header(&d.info, TRUE);
  if (!check_size(d.info.image_width, d.info.image_height, coefficient_bytes(d.info)).has_value()) {
    d.outcome = d.info.image_width == 0 || d.info.image_height == 0 ? Outcome::Undecodable : Outcome::TooLarge;
    return false;
  }
  d.info.out_color_space = is_cmyk(d.info) ? JCS_CMYK : JCS_EXT_BGRA;
  return true;
}

void read_rows(JpegDecode& d) {
  jpeg_start_decompress(&d.info);
  if (d.info.output_width != d.info.image_width || d.info.output_height != d.info.image_height ||
      d.info.output_components != 4) {
    give_up(reinterpret_cast<j_common_ptr>(&d.info), Outcome::Undecodable);
  }
  d.picture = Picture::make(d.info.output_width, d.info.output_height, *d.stop);
  if (!d.picture.has_value()) give_up(reinterpret_cast<j_common_ptr>(&d.info), Outcome::Stopped);
  while (d.info.output_scanline < d.info.output_height) {
    if (d.stop->stop_requested()) give_up(reinterpret_cast<j_common_ptr>(&d.info), Outcome::Stopped);
    const std::span<std::uint32_t> row = d.picture->row(d.info.output_scanline);
    JSAMPROW rows[] = {reinterpret_cast<JSAMPROW>(row.data())};
    jpeg_read_scanlines(&d.info, rows, 1);
    if (is_cmyk(d.info)) cmyk_to_argb(row);
  }
  d.outcome = Outcome::Decoded;
}

void run_decode(JpegDecode& d, std::span<const std::uint8_t> bytes) {
  d.info.err = jpeg_std_error(&d.errors);
  d.errors.error_exit = on_error;
  d.errors.emit_message = on_message;
  // Kept by jpeg_create_decompress, which may already fail for lack of memory.
  d.info.client_data = &d;
  if (setjmp(d.jump) != 0) return;
  jpeg_create_decompress(&d.info);
  d.progress.progress_monitor = on_progress;
  d.info.progress = &d.progress;
  // The decoder's own allocations, coefficients included, stay under the bound even if a count above is off.
  d.info.mem->max_memory_to_use = static_cast<long>(MAX_DECODE_BYTES);
  jpeg_mem_src(&d.info, bytes.data(), static_cast<unsigned long>(bytes.size()));
  if (!read_header(d)) return;
  read_rows(d);
}

}  // namespace

zuno::Result<Image> decode_jpeg(std::span<const std::uint8_t> bytes, const std::stop_token& stop) {
  JpegDecode d;
  d.stop = &stop;
  try {
    run_decode(d, bytes);
  } catch (const std::bad_alloc&) {
    // The picture could not be allocated, though it is within the bounds; the decoder's state is still freed.
    d.outcome = Outcome::TooLarge;
  }
  jpeg_destroy_decompress(&d.info);
  switch (d.outcome) {
    case Outcome::Decoded: return std::move(*d.picture).finish();
    case Outcome::TooLarge: return too_large();
    case Outcome::TooManyScans:
      return zuno::fail("The image is made of too many scans to decode.", zuno::ErrorKind::InvalidData);
    case Outcome::Stopped: return stopped();
    case Outcome::Undecodable: break;
  }
  return undecodable();
}

}  // namespace vesk_ui::image_store::detail
