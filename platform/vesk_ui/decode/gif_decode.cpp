// GIF through giflib's record-by-record reader: the records before the first image are skipped (a graphic
// control block is read for the transparent colour), then the first image is decoded a row at a time into a
// transparent canvas. Nothing is kept of comments, application blocks or later frames.

#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "platform/vesk_ui/decode/decode_formats.h"
#include "platform/vesk_ui/decode/image_decode.h"

namespace vesk_ui::image_store::detail {

namespace {

struct Input {
  std::span<const std::uint8_t> bytes;
  std::size_t at = 0;
};

int read_input(GifFileType* file, GifByteType* out, int count) {
  auto& input = *static_cast<Input*>(file->UserData);
  const std::size_t n = std::min(static_cast<std::size_t>(std::max(count, 0)), input.bytes.size() - input.at);
  std::memcpy(out, input.bytes.data() + input.at, n);
  input.at += n;
  return static_cast<int>(n);
}

struct GifCloser {
  void operator()(GifFileType* file) const {
    int error = 0;
    DGifCloseFile(file, &error);
  }
};
using GifFile = std::unique_ptr<GifFileType, GifCloser>;

// Reads an extension's blocks to their end; a graphic control block sets the transparent colour.
zuno::Result<void> skip_extension(GifFileType* file, int& transparent) {
  int code = 0;
  GifByteType* block = nullptr;
  if (DGifGetExtension(file, &code, &block) == GIF_ERROR) return undecodable();
  if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr) {
    GraphicsControlBlock control;
    if (DGifExtensionToGCB(block[0], block + 1, &control) == GIF_OK) transparent = control.TransparentColor;
  }
  while (block != nullptr) {
    if (DGifGetExtensionNext(file, &block) == GIF_ERROR) return undecodable();
  }
  return {};
}

// Reads records up to the first image's descriptor; the transparent colour is that of the last graphic control
// block before it.
zuno::Result<int> read_to_first_image(GifFileType* file) {
  int transparent = NO_TRANSPARENT_COLOR;
  for (;;) {
    GifRecordType record = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(file, &record) == GIF_ERROR) return undecodable();
    if (record == IMAGE_DESC_RECORD_TYPE) break;
    if (record != EXTENSION_RECORD_TYPE) return undecodable();
    ZUNO_TRY(skip_extension(file, transparent));
  }
  if (DGifGetImageDesc(file) == GIF_ERROR) return undecodable();
  return transparent;
}

// The rows of an image in the order the file stores them: straight down, or in the four passes of an
// interlaced image.
std::vector<std::uint32_t> stored_row_order(std::uint32_t height, bool interlaced) {
  std::vector<std::uint32_t> order;
  order.reserve(height);
  if (!interlaced) {
    for (std::uint32_t y = 0; y < height; ++y) order.push_back(y);
    return order;
  }
  constexpr std::uint32_t START[] = {0, 4, 2, 1};
  constexpr std::uint32_t STEP[] = {8, 8, 4, 2};
  for (int pass = 0; pass < 4; ++pass) {
    for (std::uint32_t y = START[pass]; y < height; y += STEP[pass]) order.push_back(y);
  }
  return order;
}

// Decodes the first image's rows onto the canvas; colours outside the map and the transparent colour stay
// transparent.
zuno::Result<void> read_image(GifFileType* file, int transparent, Picture& canvas, const std::stop_token& stop) {
  const GifImageDesc& image = file->Image;
  const ColorMapObject* map = image.ColorMap != nullptr ? image.ColorMap : file->SColorMap;
  if (map == nullptr) return undecodable();
  const auto left = static_cast<std::uint32_t>(image.Left);
  const auto width = static_cast<std::uint32_t>(image.Width);
  std::vector<GifPixelType> line(width);
  for (const std::uint32_t y : stored_row_order(static_cast<std::uint32_t>(image.Height), image.Interlace)) {
    if (stop.stop_requested()) return stopped();
    if (DGifGetLine(file, line.data(), static_cast<int>(width)) == GIF_ERROR) return undecodable();
    const std::span<std::uint32_t> row = canvas.row(static_cast<std::uint32_t>(image.Top) + y).subspan(left, width);
    for (std::uint32_t x = 0; x < width; ++x) {
      const int index = line[x];
      if (index == transparent || index >= map->ColorCount) continue;
      const GifColorType& colour = map->Colors[index];
      row[x] = 0xFF000000u | (std::uint32_t{colour.Red} << 16) | (std::uint32_t{colour.Green} << 8) | colour.Blue;
    }
  }
  return {};
}

}  // namespace

zuno::Result<Image> decode_gif(std::span<const std::uint8_t> bytes, const std::stop_token& stop) {
  Input input{bytes};
  int error = 0;
  const GifFile file(DGifOpen(&input, read_input, &error));
  if (file == nullptr) return undecodable();
  const int transparent = ZUNO_TRY(read_to_first_image(file.get()));
  const GifImageDesc& image = file->Image;
  if (image.Left < 0 || image.Top < 0 || image.Width <= 0 || image.Height <= 0) return undecodable();
  // The canvas is the logical screen, grown to hold the first image where the file gives a smaller one.
  const std::uint64_t width =
      std::max<std::uint64_t>(std::max(file->SWidth, 0), std::uint64_t(image.Left) + image.Width);
  const std::uint64_t height =
      std::max<std::uint64_t>(std::max(file->SHeight, 0), std::uint64_t(image.Top) + image.Height);
  ZUNO_TRY(check_size(width, height));
  std::optional<Picture> canvas =
      Picture::make(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), stop);
  if (!canvas.has_value()) return stopped();
  ZUNO_TRY(read_image(file.get(), transparent, *canvas, stop));
  return std::move(*canvas).finish();
}

}  // namespace vesk_ui::image_store::detail
