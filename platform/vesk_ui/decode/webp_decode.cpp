// WebP through libwebp's incremental decoder, which writes premultiplied BGRA (native-endian ARGB words) straight
// into the picture. Of an animation, the first frame is found by walking the file's chunks and decoded onto a
// transparent canvas of the animation's size.
//
// The header of a lossless stream (of the picture, or of the alpha plane of a lossy one) is read here first
// (lossless_header.h): what libwebp sets aside for it depends on its groups of prefix codes, not on the picture's
// size, and libwebp parses it again from its start whenever it is given more of it, so it is given whole at once.

#include <webp/decode.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>

#include "platform/vesk_ui/decode/decode_formats.h"
#include "platform/vesk_ui/decode/image_decode.h"
#include "platform/vesk_ui/decode/lossless_header.h"

namespace vesk_ui::image_store::detail {

namespace {

// Input handed to the decoder between two looks at the stop request. The decoder decodes what a piece of input
// holds before it returns, so a smaller piece stops sooner. When a piece brings out no new row, the decoder will
// decode the rows it was in again from their start with the next one, so the next piece is twice as large: rows
// that take more than a piece cost at most about twice their size.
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

// The lossless stream of a frame, when it has one: its VP8L chunk, or the alpha chunk of a lossy frame when that
// is compressed losslessly. `at` is where the stream starts within the frame's bytes.
struct LosslessStream {
  std::span<const std::uint8_t> bits;
  std::size_t at = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool alpha = false;
};

// Walks the chunks of a frame (a whole file, or the content of an animation frame) up to its image chunk. A chunk
// that runs past the end is taken as far as it goes: the decoder then finds the file short.
std::optional<LosslessStream> find_lossless_stream(std::span<const std::uint8_t> b,
                                                   const WebPBitstreamFeatures& features) {
  constexpr std::size_t VP8L_HEADER = 5;
  constexpr std::uint8_t ALPHA_LOSSLESS = 1;
  std::size_t at = b.size() >= 12 && std::memcmp(b.data(), "RIFF", 4) == 0 ? 12 : 0;
  std::optional<LosslessStream> alpha;
  while (at + 8 <= b.size()) {
    const std::uint32_t size = little_endian(b, at + 4, 4);
    const std::size_t body = at + 8;
    const std::size_t available = std::min<std::size_t>(size, b.size() - body);
    if (std::memcmp(b.data() + at, "VP8L", 4) == 0) {
      if (available <= VP8L_HEADER) return std::nullopt;
      const std::uint32_t dimensions = little_endian(b, body + 1, 4);
      return LosslessStream{b.subspan(body + VP8L_HEADER, available - VP8L_HEADER), body + VP8L_HEADER,
                            (dimensions & 0x3FFF) + 1, ((dimensions >> 14) & 0x3FFF) + 1, false};
    }
    if (std::memcmp(b.data() + at, "VP8 ", 4) == 0) return alpha;
    if (std::memcmp(b.data() + at, "ALPH", 4) == 0 && available > 1 && (b[body] & 3) == ALPHA_LOSSLESS) {
      alpha = LosslessStream{b.subspan(body + 1, available - 1), body + 1, static_cast<std::uint32_t>(features.width),
                             static_cast<std::uint32_t>(features.height), true};
    }
    if (size > b.size() - body) return std::nullopt;
    at = body + size + (size & 1);
  }
  return std::nullopt;
}

// What the decoder keeps beside the picture for a frame of these features: a lossless frame is decoded whole
// into a working copy of 4 bytes a pixel first; a lossy frame's alpha plane is 1 byte a pixel, and as much again
// while it is decoded when it is compressed losslessly (four times as much when its stream needs whole pixels).
// Mixed or unknown counts as the larger. A lossless stream adds the tables its header asks for.
std::uint64_t decoder_bytes(const WebPBitstreamFeatures& frame, const std::optional<LosslessHeader>& lossless) {
  const std::uint64_t pixels = static_cast<std::uint64_t>(frame.width) * static_cast<std::uint64_t>(frame.height);
  const std::uint64_t tables = lossless.has_value() ? lossless->table_bytes : 0;
  if (frame.format == 1) {
    if (frame.has_alpha == 0) return 0;
    const bool whole_pixels = lossless.has_value() && !lossless->one_byte_pixels;
    return (whole_pixels ? 5 : 2) * pixels + tables;
  }
  return 4 * pixels + tables;
}

struct IncrementalDecoder {
  void operator()(WebPIDecoder* decoder) const { WebPIDelete(decoder); }
};

// How much of the input goes to the decoder with each update, and what the decoder parses again.
class Feeding {
 public:
  // `header_end`: where the decoder has the whole header of a lossless stream (0 when there is none).
  Feeding(std::size_t size, std::size_t header_end, DecodeWork* work)
      : m_size(size), m_header_end(header_end), m_work(work) {}

  // The input to hand over next, from the start: the whole header at once, then a piece more each time.
  std::size_t next() {
    m_given = m_given == 0 ? std::min(m_size, m_header_end + m_piece) : std::min(m_size, m_given + m_piece);
    // Until it has its header, the decoder parses everything from the start; after that, from the last rows it
    // finished at most.
    if (m_work != nullptr) m_work->bytes_parsed += m_given - m_kept;
    return m_given;
  }

  // After an update that asked for more: rows brought out are kept; none, and the next piece is twice as large.
  void suspended(int rows) {
    if (rows > m_rows) {
      m_rows = rows;
      m_kept = m_given;
      m_piece = INPUT_PIECE_BYTES;
      return;
    }
    if (m_header_end > 0 && m_given >= m_header_end) m_kept = std::max(m_kept, m_header_end);
    m_piece *= 2;
  }

 private:
  std::size_t m_size;
  std::size_t m_header_end;
  DecodeWork* m_work;
  std::size_t m_given = 0;
  std::size_t m_kept = 0;
  std::size_t m_piece = INPUT_PIECE_BYTES;
  int m_rows = 0;
};

// Decodes `frame` into the picture at its offset, a piece of input at a time.
zuno::Result<void> decode_frame(const Frame& frame, const WebPBitstreamFeatures& features, std::size_t header_end,
                                Picture& picture, const std::stop_token& stop, DecodeWork* work) {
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
  Feeding feeding(frame.bitstream.size(), header_end, work);
  for (std::size_t given = 0; given < frame.bitstream.size();) {
    if (stop.stop_requested()) return stopped();
    given = feeding.next();
    const VP8StatusCode status = WebPIUpdate(decoder.get(), frame.bitstream.data(), given);
    if (status == VP8_STATUS_OK) return {};
    if (status != VP8_STATUS_SUSPENDED) return undecodable();
    int rows = 0;
    WebPIDecGetRGB(decoder.get(), &rows, nullptr, nullptr, nullptr);
    feeding.suspended(rows);
  }
  // All of the input was given and the picture is not complete: the file ends early.
  return undecodable();
}

}  // namespace

zuno::Result<Image> decode_webp(std::span<const std::uint8_t> bytes, const std::stop_token& stop, DecodeWork* work) {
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
  const auto file_width = static_cast<std::uint32_t>(std::max(file.width, 0));
  const auto file_height = static_cast<std::uint32_t>(std::max(file.height, 0));
  ZUNO_TRY(check_size(file_width, file_height, decoder_bytes(features, std::nullopt)));
  // The header of a lossless stream, read once the picture's size is known to be within the bounds.
  const std::optional<LosslessStream> stream = find_lossless_stream(frame.bitstream, features);
  std::optional<LosslessHeader> header;
  std::size_t header_end = 0;
  if (stream.has_value()) {
    ZUNO_TRY(check_size(stream->width, stream->height));
    const zuno::Result<LosslessHeader> read = read_lossless_header(stream->bits, stream->width, stream->height, stop);
    if (!read.has_value()) return tl::unexpected(read.error());
    header = *read;
    if (!stream->alpha) header_end = stream->at + read->header_bytes;
  }
  ZUNO_TRY(check_size(file_width, file_height, decoder_bytes(features, header)));
  // A frame must lie on its canvas.
  if (features.width <= 0 || features.height <= 0 ||
      std::uint64_t{frame.x} + static_cast<std::uint64_t>(features.width) > static_cast<std::uint64_t>(file.width) ||
      std::uint64_t{frame.y} + static_cast<std::uint64_t>(features.height) > static_cast<std::uint64_t>(file.height)) {
    return undecodable();
  }
  std::optional<Picture> picture =
      Picture::make(static_cast<std::uint32_t>(file.width), static_cast<std::uint32_t>(file.height), stop);
  if (!picture.has_value()) return stopped();
  ZUNO_TRY(decode_frame(frame, features, header_end, *picture, stop, work));
  return std::move(*picture).finish();
}

}  // namespace vesk_ui::image_store::detail
