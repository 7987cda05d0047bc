#include "platform/vesk_ui/qt/image_decode.h"

#include <QtCore/QBuffer>
#include <QtCore/QByteArray>
#include <QtCore/QSize>
#include <QtGui/QImage>
#include <QtGui/QImageReader>

#include <cstring>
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

  // The header's size decides before any pixel memory is taken.
  const QSize declared = reader.size();
  if (!declared.isValid()) return zuno::fail("The image could not be decoded.", zuno::ErrorKind::InvalidData);
  if (!within_limits(declared.width(), declared.height())) {
    return zuno::fail("The image is too large to decode.", zuno::ErrorKind::InvalidData);
  }

  QImage decoded;
  if (!reader.read(&decoded) || decoded.isNull()) {
    return zuno::fail("The image could not be decoded.", zuno::ErrorKind::InvalidData);
  }
  if (!within_limits(decoded.width(), decoded.height())) {
    return zuno::fail("The image is too large to decode.", zuno::ErrorKind::InvalidData);
  }
  const QImage premultiplied = decoded.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  if (premultiplied.isNull()) return zuno::fail("The image could not be converted.", zuno::ErrorKind::InvalidData);

  const auto width = static_cast<std::uint32_t>(premultiplied.width());
  const auto height = static_cast<std::uint32_t>(premultiplied.height());
  std::vector<std::uint32_t> pixels(std::size_t{width} * height);
  for (std::uint32_t y = 0; y < height; ++y) {
    std::memcpy(pixels.data() + std::size_t{y} * width, premultiplied.constScanLine(static_cast<int>(y)),
                std::size_t{width} * 4);
  }
  return Image::from_argb32_premultiplied(width, height, std::move(pixels));
}

}  // namespace vesk_ui::image_store
