#include "platform/vesk_ui/core/image.h"

namespace vesk_ui {

zuno::Result<Image> Image::from_argb32_premultiplied(std::uint32_t width, std::uint32_t height,
                                                     std::vector<std::uint32_t> pixels) {
  if (width == 0 || height == 0) return zuno::fail("The image has no pixels.", zuno::ErrorKind::InvalidData);
  if (width > MAX_SIDE || height > MAX_SIDE) {
    return zuno::fail("The image is too large.", zuno::ErrorKind::InvalidData);
  }
  if (pixels.size() != std::size_t{width} * height) {
    return zuno::fail("The image's pixels do not match its size.", zuno::ErrorKind::InvalidData);
  }
  Image image;
  image.m_width = width;
  image.m_height = height;
  // Built mutable and shared read-only, so that reclaim_pixels() may take the buffer back from its last owner.
  image.m_pixels = std::make_shared<std::vector<std::uint32_t>>(std::move(pixels));
  return image;
}

std::vector<std::uint32_t> Image::reclaim_pixels(Image&& image) {
  std::shared_ptr<const std::vector<std::uint32_t>> pixels = std::move(image.m_pixels);
  image = Image();
  if (pixels == nullptr || pixels.use_count() != 1) return {};
  return std::move(const_cast<std::vector<std::uint32_t>&>(*pixels));
}

std::span<const std::uint32_t> Image::pixels() const {
  if (m_pixels == nullptr) return {};
  return {m_pixels->data(), m_pixels->size()};
}

}  // namespace vesk_ui
