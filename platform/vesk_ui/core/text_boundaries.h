#pragma once
// vesk_ui::text_boundaries: where a caret may stand in UTF-8 text: between user-perceived characters
// (extended grapheme clusters, so "é" written as e + U+0301, a flag or an emoji with a skin tone count as one).
// Implements: the list of boundaries, and the next and previous boundary from a byte offset. Ill-formed UTF-8
// is stepped over one maximal ill-formed sequence at a time, as its replacement character would be.
// Leaves out: word and line boundaries.
//
// Pure functions; any thread.

#include <cstddef>
#include <string_view>
#include <vector>

namespace vesk_ui::text_boundaries {

// Every boundary in ascending order, 0 and text.size() included (one entry, 0, for an empty text).
std::vector<std::size_t> grapheme_boundaries(std::string_view text);

// The first boundary after `offset`; text.size() when there is none.
std::size_t next_boundary(std::string_view text, std::size_t offset);
// The last boundary before `offset`; 0 when there is none.
std::size_t previous_boundary(std::string_view text, std::size_t offset);
// `offset` when it is a boundary, else the boundary before it (offsets past the end give text.size()).
std::size_t snap_to_boundary(std::string_view text, std::size_t offset);

}  // namespace vesk_ui::text_boundaries
