#include "platform/vesk_ui/qt/image_decode.h"

#include <QtGui/qrgb.h>
#include <QtCore/QBuffer>
#include <QtCore/QByteArray>
#include <QtCore/QSize>
#include <QtGui/QImage>
#include <QtGui/QImageReader>
#include <QtGui/QPixelFormat>

#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

namespace vesk_ui::image_store {

namespace {

// The Qt format name for the file's first bytes, or nothing for anything but JPEG, PNG and WebP. Naming the
// format ourselves keeps every other decoder Qt may carry away from fetched bytes.
const char* sniff_format(std::span<const std::uint8_t> b) {
  if (b.size() >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF) return "jpeg";
  static constexpr std::uint8_t PNG_SIGNATURE[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  if (b.size() >= sizeof PNG_SIGNATURE && std::memcmp(b.data(), PNG_SIGNATURE, sizeof PNG_SIGNATURE) == 0) {
    return "png";
  }
  if (b.size() >= 12 && std::memcmp(b.data(), "RIFF", 4) == 0 && std::memcmp(b.data() + 8, "WEBP", 4) == 0) {
    return "webp";
  }
  return nullptr;
}

bool within_limits(std::int64_t width, std::int64_t height) {
  return width > 0 && height > 0 && width <= MAX_DECODED_SIDE && height <= MAX_DECODED_SIDE &&
         static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) <= MAX_DECODED_PIXELS;
}

tl::unexpected<zuno::Error> too_large() {
  return zuno::fail("The image is too large to decode.", zuno::ErrorKind::InvalidData);
}

std::size_t big_endian(std::span<const std::uint8_t> b, std::size_t at, std::size_t count) {
  std::size_t value = 0;
  for (std::size_t i = 0; i < count; ++i) value = (value << 8) | b[at + i];
  return value;
}

// --- Work a file asks of its decoder, read from its structure before decoding ---------------------------------

// What a JPEG's markers say about the work of decoding it.
struct JpegWork {
  std::size_t scans = 0;
  // Coefficients the decoder keeps for the whole picture when the file has several scans.
  std::uint64_t coefficient_bytes = 0;
};

bool is_frame_marker(std::uint8_t marker) {
  return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

bool is_progressive_frame(std::uint8_t marker) {
  return marker == 0xC2 || marker == 0xC6 || marker == 0xCA || marker == 0xCE;
}

// The coefficient buffers of a decoder that keeps the whole picture: per component, its blocks (rounded up to
// whole units of its sampling factors) of 64 two-byte coefficients.
std::uint64_t coefficient_bytes(std::span<const std::uint8_t> frame) {
  if (frame.size() < 6) return 0;
  const std::uint64_t height = big_endian(frame, 1, 2);
  const std::uint64_t width = big_endian(frame, 3, 2);
  const std::size_t components = std::min<std::size_t>(frame[5], (frame.size() - 6) / 3);
  std::uint64_t max_h = 1;
  std::uint64_t max_v = 1;
  for (std::size_t c = 0; c < components; ++c) {
    max_h = std::max<std::uint64_t>(max_h, frame[6 + 3 * c + 1] >> 4);
    max_v = std::max<std::uint64_t>(max_v, frame[6 + 3 * c + 1] & 0x0F);
  }
  const auto blocks = [](std::uint64_t size, std::uint64_t factor, std::uint64_t max) {
    const std::uint64_t f = std::max<std::uint64_t>(factor, 1);
    const std::uint64_t count = (size * f + max * 8 - 1) / (max * 8);
    return (count + f - 1) / f * f;
  };
  std::uint64_t bytes = 0;
  for (std::size_t c = 0; c < components; ++c) {
    const std::uint8_t factors = frame[6 + 3 * c + 1];
    bytes += blocks(width, factors >> 4, max_h) * blocks(height, factors & 0x0F, max_v) * 64 * 2;
  }
  return bytes;
}

// The position just past the entropy-coded data that starts at `at`: the next marker other than a restart
// marker (0xFF 0x00 is a stuffed data byte).
std::size_t skip_entropy_data(std::span<const std::uint8_t> b, std::size_t at) {
  while (at < b.size()) {
    const auto* found = static_cast<const std::uint8_t*>(std::memchr(b.data() + at, 0xFF, b.size() - at));
    if (found == nullptr) return b.size();
    std::size_t next = static_cast<std::size_t>(found - b.data()) + 1;
    while (next < b.size() && b[next] == 0xFF) ++next;
    if (next >= b.size()) return b.size();
    if (b[next] != 0x00 && (b[next] < 0xD0 || b[next] > 0xD7)) return next - 1;
    at = next + 1;
  }
  return b.size();
}

// Walks the markers as a decoder finds them (skipping stray bytes up to the next 0xFF and fill bytes, then each
// segment by its length) and counts the scans, refusing more than MAX_JPEG_SCANS as soon as they are seen. A
// damaged structure ends the walk; the decoder then reports the damage.
zuno::Result<JpegWork> inspect_jpeg(std::span<const std::uint8_t> b) {
  JpegWork work;
  std::span<const std::uint8_t> frame;
  bool several_scans_by_frame = false;
  std::size_t at = 2;
  while (at < b.size()) {
    const auto* found = static_cast<const std::uint8_t*>(std::memchr(b.data() + at, 0xFF, b.size() - at));
    if (found == nullptr) break;
    at = static_cast<std::size_t>(found - b.data());
    while (at < b.size() && b[at] == 0xFF) ++at;
    if (at >= b.size()) break;
    const std::uint8_t marker = b[at++];
    if (marker == 0xD9) break;
    if (marker == 0x00 || marker == 0x01 || marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7)) continue;
    if (at + 2 > b.size()) break;
    const std::size_t length = big_endian(b, at, 2);
    if (length < 2) break;
    const std::size_t end = std::min(b.size(), at + length);
    if (is_frame_marker(marker) && frame.empty()) {
      frame = b.subspan(at + 2, end - (at + 2));
      several_scans_by_frame = is_progressive_frame(marker);
    }
    at = end;
    if (marker != 0xDA) continue;
    if (++work.scans > MAX_JPEG_SCANS) {
      return zuno::fail("The image is made of too many scans to decode.", zuno::ErrorKind::InvalidData);
    }
    at = skip_entropy_data(b, at);
  }
  if (several_scans_by_frame || work.scans > 1) work.coefficient_bytes = coefficient_bytes(frame);
  return work;
}

// Counts the chunks whose content the decoder inflates, up to IEND or a chunk that runs past the end.
zuno::Result<void> inspect_png(std::span<const std::uint8_t> b) {
  std::size_t compressed = 0;
  std::size_t at = 8;
  while (at + 8 <= b.size()) {
    const std::size_t length = big_endian(b, at, 4);
    const std::string_view type(reinterpret_cast<const char*>(b.data() + at + 4), 4);
    if (type == "zTXt" || type == "iTXt" || type == "iCCP") {
      if (++compressed > MAX_PNG_COMPRESSED_CHUNKS) {
        return zuno::fail("The image carries too many compressed chunks to decode.", zuno::ErrorKind::InvalidData);
      }
    }
    if (type == "IEND" || length > b.size() - at - 8) break;
    at += 12 + length;
  }
  return {};
}

// --- Decoding into the picture's own buffer --------------------------------------------------------------------

bool is_32_bit(QImage::Format format) {
  return format == QImage::Format_RGB32 || format == QImage::Format_ARGB32 ||
         format == QImage::Format_ARGB32_Premultiplied;
}

// Bytes a pixel that the decoder holds beside our picture. A JPEG or PNG decoder writes 32-bit pixels straight
// into it, other pixel formats into a picture of its own. The WebP decoder always makes its own 32-bit picture,
// and a lossless one also keeps a working copy of the whole picture. Unknown formats count as the widest Qt has.
std::uint64_t decoder_bytes_per_pixel(std::string_view file_format, QImage::Format format) {
  if (file_format == "webp") return 8;
  if (is_32_bit(format)) return 0;
  const int bits = QImage::toPixelFormat(format).bitsPerPixel();
  return bits > 0 ? (static_cast<std::uint64_t>(bits) + 7) / 8 : 16;
}

// The decoder's picture of another format, converted into `pixels` a strip at a time so that no second whole
// picture is made.
void convert_by_strips(const QImage& decoded, std::vector<std::uint32_t>& pixels) {
  constexpr int STRIP_ROWS = 64;
  const int width = decoded.width();
  for (int y = 0; y < decoded.height(); y += STRIP_ROWS) {
    const int rows = std::min(STRIP_ROWS, decoded.height() - y);
    const QImage strip = decoded.copy(0, y, width, rows).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    for (int row = 0; row < strip.height(); ++row) {
      std::memcpy(pixels.data() + static_cast<std::size_t>(y + row) * static_cast<std::size_t>(width),
                  strip.constScanLine(row), static_cast<std::size_t>(width) * 4);
    }
  }
}

// Makes the words of a 32-bit picture premultiplied ARGB in place.
void premultiply_in_place(std::vector<std::uint32_t>& pixels, QImage::Format format) {
  if (format == QImage::Format_ARGB32) {
    for (std::uint32_t& word : pixels) word = qPremultiply(word);
  } else if (format == QImage::Format_RGB32) {
    for (std::uint32_t& word : pixels) word |= 0xFF000000u;
  }
}

// Reads the picture, into `pixels` itself when the decoder produces 32-bit pixels of the declared size (it then
// writes into the buffer it is handed), else through its own picture.
zuno::Result<Image> read_pixels(QImageReader& reader, const QSize& declared, QImage::Format format) {
  const auto width = static_cast<std::uint32_t>(declared.width());
  const auto height = static_cast<std::uint32_t>(declared.height());
  std::vector<std::uint32_t> pixels(std::size_t{width} * height);
  QImage target;
  if (is_32_bit(format)) {
    target = QImage(reinterpret_cast<uchar*>(pixels.data()), declared.width(), declared.height(),
                    static_cast<qsizetype>(width) * 4, format);
  }
  if (!reader.read(&target) || target.isNull()) {
    return zuno::fail("The image could not be decoded.", zuno::ErrorKind::InvalidData);
  }
  if (target.constBits() == reinterpret_cast<const uchar*>(pixels.data())) {
    premultiply_in_place(pixels, target.format());
    return Image::from_argb32_premultiplied(width, height, std::move(pixels));
  }
  if (!within_limits(target.width(), target.height())) return too_large();
  const auto decoded_width = static_cast<std::uint32_t>(target.width());
  const auto decoded_height = static_cast<std::uint32_t>(target.height());
  if (decoded_width != width || decoded_height != height) {
    pixels = std::vector<std::uint32_t>(std::size_t{decoded_width} * decoded_height);
  }
  convert_by_strips(target, pixels);
  return Image::from_argb32_premultiplied(decoded_width, decoded_height, std::move(pixels));
}

// Refuses, from the file's structure and header alone, a decode that would repeat its work or pass
// MAX_DECODE_BYTES at its peak.
zuno::Result<void> check_decode_work(std::span<const std::uint8_t> bytes, const char* format, const QSize& declared,
                                     QImage::Format pixel_format) {
  std::uint64_t peak = static_cast<std::uint64_t>(declared.width()) * static_cast<std::uint64_t>(declared.height());
  peak *= 4 + decoder_bytes_per_pixel(format, pixel_format);
  if (std::strcmp(format, "jpeg") == 0) {
    const JpegWork work = ZUNO_TRY(inspect_jpeg(bytes));
    peak += work.coefficient_bytes;
  } else if (std::strcmp(format, "png") == 0) {
    ZUNO_TRY(inspect_png(bytes));
  }
  if (peak > MAX_DECODE_BYTES) return too_large();
  return {};
}

}  // namespace

zuno::Result<Image> decode_image(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return zuno::fail("The image is empty.", zuno::ErrorKind::InvalidData);
  if (bytes.size() > MAX_ENCODED_BYTES) {
    return zuno::fail("The image file is larger than 16 MiB.", zuno::ErrorKind::InvalidData);
  }
  const char* format = sniff_format(bytes);
  if (format == nullptr) {
    return zuno::fail("The image is not a JPEG, PNG or WebP file.", zuno::ErrorKind::InvalidData);
  }

  // The bytes are only read, and outlive the reader, so Qt may use them in place.
  const QByteArray data =
      QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
  QBuffer buffer;
  buffer.setData(data);
  if (!buffer.open(QIODevice::ReadOnly)) return zuno::fail("The image could not be read.");
  QImageReader reader(&buffer, format);
  reader.setDecideFormatFromContent(false);
  if (!reader.canRead()) return zuno::fail("The image could not be decoded.", zuno::ErrorKind::InvalidData);

  // The header's size and the file's structure decide before any pixel memory is taken.
  const QSize declared = reader.size();
  if (!declared.isValid()) return zuno::fail("The image could not be decoded.", zuno::ErrorKind::InvalidData);
  if (!within_limits(declared.width(), declared.height())) return too_large();
  const QImage::Format pixel_format = reader.imageFormat();
  ZUNO_TRY(check_decode_work(bytes, format, declared, pixel_format));
  return read_pixels(reader, declared, pixel_format);
}

}  // namespace vesk_ui::image_store
