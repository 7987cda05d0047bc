#pragma once
// Lets GoogleTest show a ResolvedStream field by field when a comparison fails.

#include <ostream>

#include "lib/base/text_format.h"
#include "src/api/catalog_backend.h"

namespace zuno::api {

inline void PrintTo(const ResolvedStream& stream, std::ostream* out) {
  *out << "ResolvedStream { url: " << debug_quote(stream.url) << ", codecs: " << debug_quote(stream.codecs)
       << ", quality: " << debug_quote(stream.quality) << ", width: " << stream.width << ", height: " << stream.height
       << ", has_audio: " << (stream.has_audio ? "true" : "false") << ", fps: " << static_cast<unsigned>(stream.fps)
       << " }";
}

}  // namespace zuno::api
