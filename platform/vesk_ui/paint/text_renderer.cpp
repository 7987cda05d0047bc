/*
 * Supplies default single-line caret geometry built only from measure(): a caret's position is the
 * width of the text before it, and hit testing picks the nearest grapheme boundary.
 */
#include "platform/vesk_ui/paint/text_renderer.h"

#include <algorithm>
#include <cmath>

#include "platform/vesk_ui/core/text_boundaries.h"

namespace vesk_ui {

double TextRenderer::caret_x(std::string_view text, const TextStyle& style, std::size_t byte_offset) {
  if (byte_offset == 0) return 0.0;
  // An offset past the end is clamped, so it measures the whole text.
  return measure(text.substr(0, std::min(byte_offset, text.size())), style).width;
}

std::size_t TextRenderer::offset_at_x(std::string_view text, const TextStyle& style, double x) {
  if (std::isnan(x) || x <= 0.0) return 0;
  if (std::isinf(x)) return text.size();
  // The boundary whose caret position is nearest to x.
  std::size_t best_offset = 0;
  // Offset 0 has its caret at 0, so it starts the search with distance |x|; only a strictly
  // smaller distance replaces it, so ties keep the earlier boundary.
  double best = std::abs(x);
  for (const std::size_t cut : text_boundaries::grapheme_boundaries(text)) {
    const double distance = std::abs(caret_x(text, style, cut) - x);
    if (distance < best) {
      best = distance;
      best_offset = cut;
    }
  }
  return best_offset;
}

}  // namespace vesk_ui
