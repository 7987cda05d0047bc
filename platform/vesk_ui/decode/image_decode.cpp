/*
 * Checks the whole input, picks a decoder from the leading bytes, and defines what every format
 * decoder shares. decode_image refuses empty or oversized input, then sniff_format names the
 * format and the matching detail decoder does the work. Each decoder calls check_size on its
 * header, allocates a Picture through Picture::make, writes rows into it and hands it over with
 * finish(). premultiply is for decoders whose library returns straight alpha.
 */
#include "platform/vesk_ui/decode/image_decode.h"

#include <algorithm>
#include <cstring>

#include "platform/vesk_ui/decode/decode_formats.h"

namespace vesk_ui::image_store {

namespace detail {

tl::unexpected<zuno::Error> too_large() {
  return zuno::fail("The image is too large to decode.", zuno::ErrorKind::InvalidData);
}

tl::unexpected<zuno::Error> undecodable() {
  return zuno::fail("The image could not be decoded.", zuno::ErrorKind::InvalidData);
}

tl::unexpected<zuno::Error> stopped() { return zuno::fail("The image decode was stopped.", zuno::ErrorKind::Other); }

zuno::Result<void> check_size(std::uint64_t width, std::uint64_t height, std::uint64_t decoder_bytes) {
  // A side of 0 is damaged data, not a size to refuse, so it gets the undecodable sentence.
  if (width == 0 || height == 0) return undecodable();
  // Both sides are checked before they are multiplied, so the product is computed only when each
  // is at most 8192 and cannot overflow.
  if (width > MAX_DECODED_SIDE || height > MAX_DECODED_SIDE || width * height > MAX_DECODED_PIXELS) {
    return too_large();
  }
  if (width * height * 4 + decoder_bytes > MAX_DECODE_BYTES) return too_large();
  return {};
}

std::optional<Picture> Picture::make(std::uint32_t width, std::uint32_t height, const std::stop_token& stop) {
  // 256 Ki words is 1 MiB a slice, so a 4096 by 4096 picture (16 Mi words) is cleared in 64 slices
  // with a look at `stop` before each.
  constexpr std::size_t SLICE_WORDS = 256 * 1024;
  Picture picture(width, height);
  const std::size_t words = std::size_t{width} * height;
  // Reserving first means no resize reallocates. New words are value-initialised to 0, which is
  // transparent black.
  picture.m_pixels.reserve(words);
  while (picture.m_pixels.size() < words) {
    if (stop.stop_requested()) return std::nullopt;
    picture.m_pixels.resize(std::min(words, picture.m_pixels.size() + SLICE_WORDS));
  }
  return picture;
}

std::span<std::uint32_t> Picture::row(std::uint32_t y) {
  // `y` must be below height(): the row starts at word y times width.
  return std::span<std::uint32_t>(m_pixels).subspan(std::size_t{y} * m_width, m_width);
}

zuno::Result<Image> Picture::finish() && {
  return Image::from_argb32_premultiplied(m_width, m_height, std::move(m_pixels));
}

void premultiply(std::span<std::uint32_t> row) {
  for (std::uint32_t& word : row) {
    const std::uint32_t alpha = word >> 24;
    // An opaque word is already premultiplied.
    if (alpha == 255) continue;
    const auto scale = [alpha](std::uint32_t channel) {
      const std::uint32_t product = channel * alpha + 128;
      // Adding the high byte and shifting approximates division by 255 with rounding. For channel
      // 255 at alpha 128, product is 32768, and (32768 + 128) >> 8 gives 128.
      return (product + (product >> 8)) >> 8;
    };
    word = (alpha << 24) | (scale((word >> 16) & 0xFF) << 16) | (scale((word >> 8) & 0xFF) << 8) | scale(word & 0xFF);
  }
}

}  // namespace detail

namespace {

enum class Format { Jpeg, Png, WebP, Gif, Other };

Format sniff_format(std::span<const std::uint8_t> b) {
  // A JPEG starts with the start-of-image marker, then the 0xFF of its next marker.
  if (b.size() >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF) return Format::Jpeg;
  static constexpr std::uint8_t PNG_SIGNATURE[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  if (b.size() >= sizeof PNG_SIGNATURE && std::memcmp(b.data(), PNG_SIGNATURE, sizeof PNG_SIGNATURE) == 0) {
    return Format::Png;
  }
  if (b.size() >= 12 && std::memcmp(b.data(), "RIFF", 4) == 0 && std::memcmp(b.data() + 8, "WEBP", 4) == 0) {
    return Format::WebP;
  }
  if (b.size() >= 6 && (std::memcmp(b.data(), "GIF87a", 6) == 0 || std::memcmp(b.data(), "GIF89a", 6) == 0)) {
    return Format::Gif;
  }
  return Format::Other;
}

}  // namespace

zuno::Result<Image> decode_image(std::span<const std::uint8_t> bytes, std::stop_token stop) {
  if (bytes.empty()) return zuno::fail("The image is empty.", zuno::ErrorKind::InvalidData);
  if (bytes.size() > MAX_ENCODED_BYTES) {
    return zuno::fail("The image file is larger than 16 MiB.", zuno::ErrorKind::InvalidData);
  }
  switch (sniff_format(bytes)) {
    case Format::Jpeg: return detail::decode_jpeg(bytes, stop);
    case Format::Png: return detail::decode_png(bytes, stop);
    case Format::WebP: return detail::decode_webp(bytes, stop);
    case Format::Gif: return detail::decode_gif(bytes, stop);
    case Format::Other: break;
  }
  return zuno::fail("The image is not a JPEG, PNG, WebP or GIF file.", zuno::ErrorKind::InvalidData);
}

}  // namespace vesk_ui::image_store
