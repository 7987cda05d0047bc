/*
 * Finds the byte offsets where user-perceived characters start in UTF-8 text. It uses ICU's
 * character break iterator for the root locale and falls back to cutting after each UTF-8 sequence
 * when ICU fails or gives an implausible list. Every list starts at 0 and ends at the text's size.
 * next_boundary, previous_boundary and snap_to_boundary each rebuild the whole list and then
 * binary-search it.
 */
#include "platform/vesk_ui/core/text_boundaries.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/utext.h>

#include <algorithm>
#include <memory>

namespace vesk_ui::text_boundaries {

namespace {

// Byte offsets of the scalar-value boundaries, for when ICU cannot give grapheme clusters.
std::vector<std::size_t> scalar_boundaries(std::string_view text) {
  std::vector<std::size_t> cuts{0};
  std::size_t i = 0;
  const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(text[at]); };
  while (i < text.size()) {
    const unsigned char lead = byte(i);
    std::size_t length = 1;
    // Lead bytes outside these ranges, such as stray continuation bytes, are taken as one-byte
    // pieces; a two-byte letter followed by 'a' gives cuts {0, 2, 3}.
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
    }
    // A truncated or broken sequence ends before the first byte that is not a continuation byte.
    std::size_t taken = 1;
    while (taken < length && i + taken < text.size() && (byte(i + taken) & 0xC0) == 0x80) ++taken;
    i += taken;
    cuts.push_back(i);
  }
  return cuts;
}

}  // namespace

std::vector<std::size_t> grapheme_boundaries(std::string_view text) {
  // Empty text has the single boundary 0, without creating an iterator.
  if (text.empty()) return {0};
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> breaks(
      icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  if (U_FAILURE(status) || !breaks) return scalar_boundaries(text);
  UText* utext = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
  if (U_FAILURE(status)) {
    // The normal cleanup below is skipped on this path, so the UText is closed here before falling
    // back.
    utext_close(utext);
    return scalar_boundaries(text);
  }
  breaks->setText(utext, status);
  std::vector<std::size_t> cuts;
  if (U_SUCCESS(status)) {
    // With a UTF-8 UText the iterator's positions are byte offsets.
    for (int32_t at = breaks->first(); at != icu::BreakIterator::DONE; at = breaks->next()) {
      cuts.push_back(static_cast<std::size_t>(at));
    }
  }
  // The iterator is destroyed before the UText it was given is closed.
  breaks.reset();
  utext_close(utext);
  // A list that does not run from 0 to the text's end is replaced by the scalar cuts, so callers
  // can rely on both ends.
  if (cuts.empty() || cuts.front() != 0 || cuts.back() != text.size()) return scalar_boundaries(text);
  return cuts;
}

std::size_t next_boundary(std::string_view text, std::size_t offset) {
  const std::vector<std::size_t> cuts = grapheme_boundaries(text);
  const auto found = std::upper_bound(cuts.begin(), cuts.end(), offset);
  // upper_bound finds the first cut strictly after offset: for "aé" with cuts {0, 1, 3}, offset 1
  // gives 3, and offset 3 or beyond gives the text's size.
  return found == cuts.end() ? text.size() : *found;
}

std::size_t previous_boundary(std::string_view text, std::size_t offset) {
  const std::vector<std::size_t> cuts = grapheme_boundaries(text);
  const auto found = std::lower_bound(cuts.begin(), cuts.end(), offset);
  // lower_bound finds the first cut at or after offset, and the cut before it is the last one
  // strictly before: in "aé", offsets 3 and 2 both give 1, and offset 0 gives 0.
  if (found == cuts.begin()) return 0;
  return *(found - 1);
}

std::size_t snap_to_boundary(std::string_view text, std::size_t offset) {
  // Offsets at or past the end snap to the end without building the list.
  if (offset >= text.size()) return text.size();
  const std::vector<std::size_t> cuts = grapheme_boundaries(text);
  const auto found = std::upper_bound(cuts.begin(), cuts.end(), offset);
  // The cuts start at 0, so upper_bound never returns the first cut here and found - 1 stays in
  // range; offset 2 in "aé" snaps down to 1.
  return *(found - 1);
}

}  // namespace vesk_ui::text_boundaries
