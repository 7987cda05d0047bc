// WebP through libwebp's incremental decoder, which writes premultiplied BGRA (native-endian ARGB words) straight
// into the picture. Of an animation, the first frame is found by walking the file's chunks and decoded onto a
// transparent canvas of the animation's size.

#include <webp/decode.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>

#include "platform/vesk_ui/decode/decode_formats.h"
#include "platform/vesk_ui/decode/image_decode.h"

namespace vesk_ui::image_store::detail {

namespace {

// Input handed to the decoder between two looks at the stop request. The decoder decodes what a piece of input
// holds before it returns, so a smaller piece stops sooner.
constexpr std::size_t INPUT_PIECE_BYTES = 16 * 1024;

struct Frame {
  std::span<const std::uint8_t> bitstream;
  std::uint32_t x = 0;
  std::uint32_t y = 0;
};

std::uint32_t little_endian(std::span<const std::uint8_t> b, std::size_t at, std::size_t count) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < count; ++i) value |= static_cast<std::uint32_t>(b[at + i]) << (8 * i);
  return value;
}

// The first frame of an animation: the content of its first ANMF chunk, after the frame's 16-byte header
// (offset, size, duration, flags). Nothing when there is none or the chunks run past the end.
std::optional<Frame> first_animation_frame(std::span<const std::uint8_t> b) {
  constexpr std::size_t FRAME_HEADER = 16;
  std::size_t at = 12;
  while (at + 8 <= b.size()) {
    const std::uint32_t size = little_endian(b, at + 4, 4);
    if (size > b.size() - at - 8) return std::nullopt;
    if (std::memcmp(b.data() + at, "ANMF", 4) == 0) {
      if (size < FRAME_HEADER) return std::nullopt;
      const auto payload = b.subspan(at + 8, size);
      return Frame{payload.subspan(FRAME_HEADER), 2 * little_endian(payload, 0, 3), 2 * little_endian(payload, 3, 3)};
    }
    at += 8 + size + (size & 1);
  }
  return std::nullopt;
}

// What the decoder keeps beside the picture for a frame of these features: a lossless frame is decoded whole
// into a working copy of 4 bytes a pixel first; a lossy frame's alpha plane is 1 byte a pixel, and as much again
// while it is decoded when it is compressed losslessly. Mixed or unknown counts as the larger.
std::uint64_t decoder_bytes(const WebPBitstreamFeatures& frame) {
  const std::uint64_t pixels = static_cast<std::uint64_t>(frame.width) * static_cast<std::uint64_t>(frame.height);
  if (frame.format == 1) return frame.has_alpha != 0 ? 2 * pixels : 0;
  return 4 * pixels;
}

struct IncrementalDecoder {
  void operator()(WebPIDecoder* decoder) const { WebPIDelete(decoder); }
};

// Decodes `frame` into the picture at its offset, a piece of input at a time.
zuno::Result<void> decode_frame(const Frame& frame, const WebPBitstreamFeatures& features, Picture& picture,
                                const std::stop_token& stop) {
  WebPDecBuffer output;
  if (WebPInitDecBuffer(&output) == 0) return undecodable();
  output.colorspace = MODE_bgrA;
  output.is_external_memory = 1;
  output.width = features.width;
  output.height = features.height;
  const std::size_t stride = std::size_t{picture.width()} * 4;
  const std::size_t start = std::size_t{frame.y} * stride + std::size_t{frame.x} * 4;
  output.u.RGBA.rgba = picture.bytes() + start;
  output.u.RGBA.stride = static_cast<int>(stride);
  output.u.RGBA.size = picture.byte_size() - start;
  const std::unique_ptr<WebPIDecoder, IncrementalDecoder> decoder(WebPINewDecoder(&output));
  if (decoder == nullptr) return undecodable();
  for (std::size_t given = 0; given < frame.bitstream.size();) {
    if (stop.stop_requested()) return stopped();
    given = std::min(frame.bitstream.size(), given + INPUT_PIECE_BYTES);
    const VP8StatusCode status = WebPIUpdate(decoder.get(), frame.bitstream.data(), given);
    if (status == VP8_STATUS_OK) return {};
    if (status != VP8_STATUS_SUSPENDED) return undecodable();
  }
  // All of the input was given and the picture is not complete: the file ends early.
  return undecodable();
}

}  // namespace

zuno::Result<Image> decode_webp(std::span<const std::uint8_t> bytes, const std::stop_token& stop) {
  WebPBitstreamFeatures file;
  if (WebPGetFeatures(bytes.data(), bytes.size(), &file) != VP8_STATUS_OK) return undecodable();
  Frame frame{bytes};
  if (file.has_animation != 0) {
    const std::optional<Frame> first = first_animation_frame(bytes);
    if (!first.has_value()) return undecodable();
    frame = *first;
  }
  WebPBitstreamFeatures features = file;
  if (file.has_animation != 0 &&
      WebPGetFeatures(frame.bitstream.data(), frame.bitstream.size(), &features) != VP8_STATUS_OK) {
    return undecodable();
  }
  ZUNO_TRY(check_size(static_cast<std::uint32_t>(std::max(file.width, 0)),
                      static_cast<std::uint32_t>(std::max(file.height, 0)), decoder_bytes(features)));
  // A frame must lie on its canvas.
  if (features.width <= 0 || features.height <= 0 ||
      std::uint64_t{frame.x} + static_cast<std::uint64_t>(features.width) > static_cast<std::uint64_t>(file.width) ||
      std::uint64_t{frame.y} + static_cast<std::uint64_t>(features.height) > static_cast<std::uint64_t>(file.height)) {
    return undecodable();
  }
  std::optional<Picture> picture =
      Picture::make(static_cast<std::uint32_t>(file.width), static_cast<std::uint32_t>(file.height), stop);
  if (!picture.has_value()) return stopped();
  ZUNO_TRY(decode_frame(frame, features, *picture, stop));
  return std::move(*picture).finish();
}

}  // namespace vesk_ui::image_store::detail
