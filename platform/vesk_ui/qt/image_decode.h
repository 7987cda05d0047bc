#pragma once
// vesk_ui::image_store::decode_image: the platform's image decoder, on Qt's image readers
// (qt6-image-formats-plugins for WebP).
// Implements: decoding of whole JPEG, PNG and WebP files into premultiplied pictures, within the limits of
// store/image_store.h; the format is recognised from the first bytes and named to Qt, so no other decoder Qt
// carries ever sees fetched bytes.
// Leaves out: animation (the first frame is taken) and colour profiles.
//
// Any thread.

#include <cstdint>
#include <span>

#include "lib/base/result.h"
#include "platform/vesk_ui/core/image.h"
#include "platform/vesk_ui/store/image_store.h"

namespace vesk_ui::image_store {

// Decodes a whole JPEG, PNG or WebP file (recognised by its first bytes) into a premultiplied image.
// Refused, with a sentence saying why: empty input, more than MAX_ENCODED_BYTES, any other format, a header
// giving a side above MAX_DECODED_SIDE, more than MAX_DECODED_PIXELS pixels or a decode past MAX_DECODE_BYTES,
// a JPEG of more than MAX_JPEG_SCANS scans, a PNG of more than MAX_PNG_COMPRESSED_CHUNKS compressed chunks, and
// data that does not decode. WebP needs no such count: its decoder reads the first frame once.
zuno::Result<Image> decode_image(std::span<const std::uint8_t> bytes);

}  // namespace vesk_ui::image_store
