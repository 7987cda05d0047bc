/*
 * Builds images over a buffer they own, where m_words is an aliasing pointer into the shared
 * vector, or over words someone else owns, where m_pixels stays null. Copies share both pointers,
 * and reclaim_pixels() uses the owned vector's use count to tell whether another copy still shows
 * the pixels.
 */
#include "platform/vesk_ui/core/image.h"

namespace vesk_ui {

zuno::Result<Image> Image::from_argb32_premultiplied(std::uint32_t width, std::uint32_t height,
                                                     std::vector<std::uint32_t> pixels) {
  if (width == 0 || height == 0) return zuno::fail("The image has no pixels.", zuno::ErrorKind::InvalidData);
  if (width > MAX_SIDE || height > MAX_SIDE) {
    return zuno::fail("The image is too large.", zuno::ErrorKind::InvalidData);
  }
  // The product is taken in size_t, and with both sides at most MAX_SIDE it stays far from
  // overflow.
  if (pixels.size() != std::size_t{width} * height) {
    return zuno::fail("The image's pixels do not match its size.", zuno::ErrorKind::InvalidData);
  }
  Image image;
  image.m_width = width;
  image.m_height = height;
  // Built mutable and shared read-only, so that reclaim_pixels() may take the buffer back from its last owner.
  image.m_pixels = std::make_shared<std::vector<std::uint32_t>>(std::move(pixels));
  // Aliasing constructor: m_words points at the first word but owns the vector, so each image
  // holds the vector through two pointers.
  image.m_words = std::shared_ptr<const std::uint32_t>(image.m_pixels, image.m_pixels->data());
  return image;
}

zuno::Result<Image> Image::over_shared_words(std::uint32_t width, std::uint32_t height,
                                             std::shared_ptr<const std::uint32_t> words) {
  if (width == 0 || height == 0) return zuno::fail("The image has no pixels.", zuno::ErrorKind::InvalidData);
  if (width > MAX_SIDE || height > MAX_SIDE) {
    return zuno::fail("The image is too large.", zuno::ErrorKind::InvalidData);
  }
  if (words == nullptr) return zuno::fail("The image's pixels do not match its size.", zuno::ErrorKind::InvalidData);
  Image image;
  image.m_width = width;
  image.m_height = height;
  // m_pixels stays null, so reclaim_pixels() hands back an empty vector for such an image.
  image.m_words = std::move(words);
  return image;
}

std::vector<std::uint32_t> Image::reclaim_pixels(Image&& image) {
  std::shared_ptr<const std::vector<std::uint32_t>> pixels = std::move(image.m_pixels);
  image = Image();
  // The image held the buffer twice (its words point into it); both went with the reset above.
  if (pixels == nullptr || pixels.use_count() != 1) return {};
  // Casting away const is defined, because the vector was created non-const in
  // from_argb32_premultiplied().
  return std::move(const_cast<std::vector<std::uint32_t>&>(*pixels));
}

std::span<const std::uint32_t> Image::pixels() const {
  // A default-built image has no words, so it gives an empty span.
  if (m_words == nullptr) return {};
  return {m_words.get(), std::size_t{m_width} * m_height};
}

}  // namespace vesk_ui
