#include "platform/vesk_ui/decode/lossless_header.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/vesk_ui/decode/decode_formats.h"

namespace vesk_ui::image_store::detail {

namespace {

constexpr int MAX_CODE_LENGTH = 15;
constexpr int NUM_LITERALS = 256;
constexpr int NUM_LENGTH_PREFIXES = 24;
constexpr int NUM_DISTANCE_PREFIXES = 40;
constexpr int MAX_CACHE_BITS = 11;
constexpr int CODES_PER_GROUP = 5;
enum Code { GREEN, RED, BLUE, ALPHA, DISTANCE };

constexpr int NUM_CODE_LENGTH_CODES = 19;
constexpr std::array<std::uint8_t, NUM_CODE_LENGTH_CODES> CODE_LENGTH_ORDER = {17, 18, 0, 1,  2,  3,  4,  5,  16, 6,
                                                                               7,  8,  9, 10, 11, 12, 13, 14, 15};

// The 120 short distance codes, each a nearby pixel: the row above it in the high nibble, 8 minus the column to
// its left in the low one.
constexpr std::array<std::uint8_t, 120> DISTANCE_MAP = {
    0x18, 0x07, 0x17, 0x19, 0x28, 0x06, 0x27, 0x29, 0x16, 0x1a, 0x26, 0x2a, 0x38, 0x05, 0x37, 0x39, 0x15, 0x1b,
    0x36, 0x3a, 0x25, 0x2b, 0x48, 0x04, 0x47, 0x49, 0x14, 0x1c, 0x35, 0x3b, 0x46, 0x4a, 0x24, 0x2c, 0x58, 0x45,
    0x4b, 0x34, 0x3c, 0x03, 0x57, 0x59, 0x13, 0x1d, 0x56, 0x5a, 0x23, 0x2d, 0x44, 0x4c, 0x55, 0x5b, 0x33, 0x3d,
    0x68, 0x02, 0x67, 0x69, 0x12, 0x1e, 0x66, 0x6a, 0x22, 0x2e, 0x54, 0x5c, 0x43, 0x4d, 0x65, 0x6b, 0x32, 0x3e,
    0x78, 0x01, 0x77, 0x79, 0x53, 0x5d, 0x11, 0x1f, 0x64, 0x6c, 0x42, 0x4e, 0x76, 0x7a, 0x21, 0x2f, 0x75, 0x7b,
    0x31, 0x3f, 0x63, 0x6d, 0x52, 0x5e, 0x00, 0x74, 0x7c, 0x41, 0x4f, 0x10, 0x20, 0x62, 0x6e, 0x30, 0x73, 0x7d,
    0x51, 0x5f, 0x40, 0x72, 0x7e, 0x61, 0x6f, 0x50, 0x71, 0x7f, 0x60, 0x70};

// What libwebp sets aside for one group of five prefix codes, by colour-cache bits: lookup tables of 4-byte
// entries, as many as its 8-bit-rooted tables can take at most for red, blue and alpha (630 each), distance (410)
// and green, whose alphabet grows with the cache; and the group itself (pointers, flags, 64 packed entries).
constexpr std::array<std::uint64_t, MAX_CACHE_BITS + 1> GROUP_TABLE_ENTRIES = {
    2300 + 654, 2300 + 656, 2300 + 658, 2300 + 662,  2300 + 670,  2300 + 686,
    2300 + 718, 2300 + 782, 2300 + 912, 2300 + 1168, 2300 + 1680, 2300 + 2704};
constexpr std::uint64_t TABLE_ENTRY_BYTES = 4;
constexpr std::uint64_t GROUP_BYTES = 576;
// Up to this many groups, libwebp keeps tables for every index up to the largest the entropy image names; past
// it, only for the indices it uses.
constexpr std::uint32_t GROUPS_KEPT_BY_INDEX = 1000;

// Codes of a small image's pixels, or groups of prefix codes, read between two looks at the stop request.
constexpr std::size_t PIXEL_CODES_BETWEEN_STOP_CHECKS = 64 * 1024;
constexpr std::uint32_t GROUPS_BETWEEN_STOP_CHECKS = 1024;

// Bits least significant first, as the format packs them; past the end the stream reads as zeros and is marked.
class BitReader {
 public:
  explicit BitReader(std::span<const std::uint8_t> data) : m_data(data) {}

  // The next 32 bits at least.
  std::uint32_t peek() const {
    const std::size_t byte = static_cast<std::size_t>(m_bit >> 3);
    std::uint64_t word = 0;
    if (std::endian::native == std::endian::little && byte + 8 <= m_data.size()) {
      std::memcpy(&word, m_data.data() + byte, 8);
    } else {
      const std::size_t count = byte < m_data.size() ? std::min<std::size_t>(8, m_data.size() - byte) : 0;
      for (std::size_t i = 0; i < count; ++i) word |= std::uint64_t{m_data[byte + i]} << (8 * i);
    }
    return static_cast<std::uint32_t>(word >> (m_bit & 7));
  }
  void skip(int count) { m_bit += static_cast<std::uint64_t>(count); }
  std::uint32_t read(int count) {
    if (count == 0) return 0;
    const std::uint32_t value = peek() & ((count == 32 ? 0u : 1u << count) - 1);
    skip(count);
    return value;
  }
  bool past_end() const { return m_bit > std::uint64_t{m_data.size()} * 8; }
  std::uint64_t bit() const { return m_bit; }

 private:
  std::span<const std::uint8_t> m_data;
  std::uint64_t m_bit = 0;
};

// A canonical prefix code, read through a table indexed by the next bits, as many as its longest code. A code of
// one symbol takes no bits. Only complete codes are valid, as in libwebp.
class PrefixCode {
 public:
  // Makes this the code of `lengths` (reusing the table's room); false when they make no valid code.
  bool assign(std::span<const std::uint8_t> lengths, bool with_table) {
    std::array<int, MAX_CODE_LENGTH + 1> count{};
    int symbols = 0;
    int last = 0;
    for (std::size_t s = 0; s < lengths.size(); ++s) {
      if (lengths[s] == 0) continue;
      ++count[lengths[s]];
      ++symbols;
      last = static_cast<int>(s);
    }
    if (symbols == 0) return false;
    m_single = symbols == 1;
    m_symbol = static_cast<std::uint32_t>(last);
    if (m_single) return true;
    std::uint32_t kraft = 0;
    for (int length = 1; length <= MAX_CODE_LENGTH; ++length) kraft += count[length] << (MAX_CODE_LENGTH - length);
    if (kraft != 1u << MAX_CODE_LENGTH) return false;
    if (with_table) build_table(lengths, count);
    return true;
  }

  bool single() const { return m_single; }

  std::uint32_t read(BitReader& reader) const {
    if (m_single) return m_symbol;
    const std::uint32_t entry = m_table[reader.peek() & ((1u << m_longest) - 1)];
    reader.skip(static_cast<int>(entry >> 16));
    return entry & 0xFFFF;
  }

 private:
  // Each symbol's code (canonical: shorter codes first, then by symbol) is stored first bit first, so its entries
  // are every index whose low bits are the code reversed.
  void build_table(std::span<const std::uint8_t> lengths, const std::array<int, MAX_CODE_LENGTH + 1>& count) {
    m_longest = MAX_CODE_LENGTH;
    while (count[static_cast<std::size_t>(m_longest)] == 0) --m_longest;
    m_table.assign(std::size_t{1} << m_longest, 0);
    std::array<std::uint32_t, MAX_CODE_LENGTH + 2> next{};
    for (int length = 1; length <= MAX_CODE_LENGTH; ++length) {
      next[length + 1] = (next[length] + static_cast<std::uint32_t>(count[length])) << 1;
    }
    for (std::size_t s = 0; s < lengths.size(); ++s) {
      const int length = lengths[s];
      if (length == 0) continue;
      const std::uint32_t code = next[length]++;
      std::uint32_t reversed = 0;
      for (int i = 0; i < length; ++i) reversed |= ((code >> i) & 1u) << (length - 1 - i);
      const std::uint32_t entry = static_cast<std::uint32_t>(s) | static_cast<std::uint32_t>(length) << 16;
      for (std::uint32_t at = reversed; at < m_table.size(); at += 1u << length) m_table[at] = entry;
    }
  }

  bool m_single = false;
  std::uint32_t m_symbol = 0;
  int m_longest = 0;
  std::vector<std::uint32_t> m_table;
};

struct Group {
  std::array<PrefixCode, CODES_PER_GROUP> codes;
};

struct Reading {
  Reading(std::span<const std::uint8_t> stream, const std::stop_token& stop_token) : reader(stream), stop(stop_token) {}

  BitReader reader;
  const std::stop_token& stop;
  std::uint64_t table_bytes = 0;
  bool stopped = false;
  // Working space, reused from code to code.
  std::vector<std::uint8_t> lengths;
  PrefixCode length_code;
};

int alphabet_size(int code, int cache_bits) {
  switch (code) {
    case GREEN: return NUM_LITERALS + NUM_LENGTH_PREFIXES + (cache_bits > 0 ? 1 << cache_bits : 0);
    case DISTANCE: return NUM_DISTANCE_PREFIXES;
    default: return NUM_LITERALS;
  }
}

std::uint32_t subsampled(std::uint32_t size, std::uint32_t bits) { return (size + (1u << bits) - 1) >> bits; }

// The code lengths of a code given as one or two symbols.
void read_simple_lengths(BitReader& reader, std::vector<std::uint8_t>& lengths) {
  const std::uint32_t symbols = reader.read(1) + 1;
  const std::uint32_t first = reader.read(reader.read(1) == 0 ? 1 : 8);
  if (first < lengths.size()) lengths[first] = 1;
  if (symbols == 2) {
    const std::uint32_t second = reader.read(8);
    if (second < lengths.size()) lengths[second] = 1;
  }
}

// The code lengths of a code given through a code of code lengths: literal lengths 0 to 15, 16 repeating the
// last length other than 0 and 17 and 18 repeating zeros, up to a count of tokens when one is given.
bool read_coded_lengths(BitReader& reader, std::vector<std::uint8_t>& lengths, PrefixCode& length_code) {
  std::array<std::uint8_t, NUM_CODE_LENGTH_CODES> length_lengths{};
  const std::uint32_t given = reader.read(4) + 4;
  for (std::uint32_t i = 0; i < given; ++i)
    length_lengths[CODE_LENGTH_ORDER[i]] = static_cast<std::uint8_t>(reader.read(3));
  if (!length_code.assign(length_lengths, true)) return false;
  std::size_t tokens = lengths.size();
  if (reader.read(1) != 0) {
    const int bits = 2 + 2 * static_cast<int>(reader.read(3));
    tokens = 2 + reader.read(bits);
    if (tokens > lengths.size()) return false;
  }
  std::uint8_t previous = 8;
  for (std::size_t symbol = 0; symbol < lengths.size() && tokens > 0; --tokens) {
    const std::uint32_t token = length_code.read(reader);
    if (token < 16) {
      lengths[symbol++] = static_cast<std::uint8_t>(token);
      if (token != 0) previous = static_cast<std::uint8_t>(token);
      continue;
    }
    static constexpr int EXTRA_BITS[] = {2, 3, 7};
    static constexpr int REPEAT_OFFSET[] = {3, 3, 11};
    const std::size_t repeat = reader.read(EXTRA_BITS[token - 16]) + REPEAT_OFFSET[token - 16];
    if (repeat > lengths.size() - symbol) return false;
    std::fill_n(lengths.begin() + static_cast<std::ptrdiff_t>(symbol), repeat, token == 16 ? previous : 0);
    symbol += repeat;
    if (reader.past_end()) return false;
  }
  return true;
}

bool read_code(Reading& r, int alphabet, bool with_table, PrefixCode& code) {
  const bool simple = r.reader.read(1) != 0;
  // Symbols given one by one are below 256, and the lengths past them, all 0, change nothing.
  r.lengths.assign(static_cast<std::size_t>(simple ? std::min(alphabet, NUM_LITERALS) : alphabet), 0);
  if (simple) {
    read_simple_lengths(r.reader, r.lengths);
  } else if (!read_coded_lengths(r.reader, r.lengths, r.length_code)) {
    return false;
  }
  return !r.reader.past_end() && code.assign(r.lengths, with_table);
}

bool read_group(Reading& r, int cache_bits, bool with_tables, Group& group) {
  for (int code = 0; code < CODES_PER_GROUP; ++code) {
    if (!read_code(r, alphabet_size(code, cache_bits), with_tables, group.codes[static_cast<std::size_t>(code)])) {
      return false;
    }
  }
  return true;
}

// Colour-cache bits: 0 without a cache, else 1 to 11.
std::optional<int> read_cache_bits(BitReader& reader) {
  if (reader.read(1) == 0) return 0;
  const int bits = static_cast<int>(reader.read(4));
  if (bits < 1 || bits > MAX_CACHE_BITS) return std::nullopt;
  return bits;
}

// A length or distance from its prefix and extra bits.
std::uint32_t prefix_value(std::uint32_t prefix, BitReader& reader) {
  if (prefix < 4) return prefix + 1;
  const int extra = static_cast<int>((prefix - 2) >> 1);
  const std::uint32_t offset = (2 + (prefix & 1)) << extra;
  return offset + reader.read(extra) + 1;
}

std::uint32_t pixel_distance(std::uint32_t code, std::uint32_t width) {
  if (code > DISTANCE_MAP.size()) return code - static_cast<std::uint32_t>(DISTANCE_MAP.size());
  const std::uint8_t near = DISTANCE_MAP[code - 1];
  const std::int64_t distance = std::int64_t{near >> 4} * width + 8 - (near & 0xF);
  return distance >= 1 ? static_cast<std::uint32_t>(distance) : 1;
}

class ColourCache {
 public:
  explicit ColourCache(int bits) : m_bits(bits), m_colours(bits > 0 ? std::size_t{1} << bits : 0, 0) {}
  void insert(std::uint32_t argb) {
    if (m_bits > 0) m_colours[(0x1e35a7bdu * argb) >> (32 - m_bits)] = argb;
  }
  std::uint32_t at(std::uint32_t index) const { return m_colours[index]; }

 private:
  int m_bits;
  std::vector<std::uint32_t> m_colours;
};

// The pixels of a small image coded with one group: literals, copies of earlier pixels and colour-cache hits.
bool read_pixels(Reading& r, const Group& group, int cache_bits, std::uint32_t width, std::vector<std::uint32_t>& out) {
  ColourCache cache(cache_bits);
  const auto& code = group.codes;
  std::size_t codes = 0;
  for (std::size_t at = 0; at < out.size(); ++codes) {
    if (codes % PIXEL_CODES_BETWEEN_STOP_CHECKS == 0 && r.stop.stop_requested()) {
      r.stopped = true;
      return false;
    }
    const std::uint32_t green = code[GREEN].read(r.reader);
    if (green < NUM_LITERALS) {
      const std::uint32_t red = code[RED].read(r.reader);
      const std::uint32_t blue = code[BLUE].read(r.reader);
      const std::uint32_t alpha = code[ALPHA].read(r.reader);
      out[at] = alpha << 24 | red << 16 | green << 8 | blue;
      cache.insert(out[at++]);
    } else if (green < NUM_LITERALS + NUM_LENGTH_PREFIXES) {
      const std::uint32_t length = prefix_value(green - NUM_LITERALS, r.reader);
      const std::uint32_t distance = pixel_distance(prefix_value(code[DISTANCE].read(r.reader), r.reader), width);
      if (distance > at || length > out.size() - at) return false;
      for (std::uint32_t i = 0; i < length; ++i, ++at) {
        out[at] = out[at - distance];
        cache.insert(out[at]);
      }
    } else {
      out[at] = cache.at(green - NUM_LITERALS - NUM_LENGTH_PREFIXES);
      cache.insert(out[at++]);
    }
    if (r.reader.past_end()) return false;
  }
  return true;
}

// An image inside the header (a transform's data or the entropy image), which libwebp keeps for the whole decode.
std::optional<std::vector<std::uint32_t>> read_small_image(Reading& r, std::uint32_t width, std::uint32_t height) {
  const std::optional<int> cache_bits = read_cache_bits(r.reader);
  if (!cache_bits.has_value()) return std::nullopt;
  Group group;
  if (!read_group(r, *cache_bits, true, group)) return std::nullopt;
  std::vector<std::uint32_t> pixels(std::size_t{width} * height);
  if (!read_pixels(r, group, *cache_bits, width, pixels)) return std::nullopt;
  r.table_bytes += pixels.size() * 4;
  return pixels;
}

struct Transforms {
  std::uint32_t width = 0;  // of the coded picture, narrower than the picture when the palette packs pixels
  int count = 0;
  bool colour_indexing = false;
};

// The transforms, each at most once: predictor and cross-colour carry an image of one value a block, colour
// indexing a palette (and packs pixels of small palettes into one).
bool read_transforms(Reading& r, std::uint32_t height, Transforms& t) {
  unsigned seen = 0;
  while (r.reader.read(1) != 0) {
    const std::uint32_t type = r.reader.read(2);
    if ((seen & (1u << type)) != 0) return false;
    seen |= 1u << type;
    ++t.count;
    if (type == 0 || type == 1) {
      const std::uint32_t bits = r.reader.read(3) + 2;
      if (!read_small_image(r, subsampled(t.width, bits), subsampled(height, bits)).has_value()) return false;
    } else if (type == 3) {
      const std::uint32_t colours = r.reader.read(8) + 1;
      const std::uint32_t bits = colours > 16 ? 0 : colours > 4 ? 1 : colours > 2 ? 2 : 3;
      if (!read_small_image(r, colours, 1).has_value()) return false;
      r.table_bytes += 256 * 4;  // the palette, spread to every index
      t.width = subsampled(t.width, bits);
      t.colour_indexing = true;
    }
  }
  return !r.reader.past_end();
}

struct GroupCount {
  std::uint32_t named = 1;  // the largest index named, plus one: the groups of codes the stream holds
  std::uint32_t kept = 1;   // the groups libwebp keeps tables for
};

// The entropy image, when there is one: which group of codes each block of the picture uses.
std::optional<GroupCount> read_entropy_image(Reading& r, std::uint32_t width, std::uint32_t height) {
  GroupCount groups;
  if (r.reader.read(1) == 0) return groups;
  const std::uint32_t bits = r.reader.read(3) + 2;
  const std::optional<std::vector<std::uint32_t>> image =
      read_small_image(r, subsampled(width, bits), subsampled(height, bits));
  if (!image.has_value()) return std::nullopt;
  std::vector<bool> used(std::size_t{1} << 16, false);
  std::uint32_t distinct = 0;
  for (const std::uint32_t pixel : *image) {
    const std::uint32_t group = (pixel >> 8) & 0xFFFF;
    groups.named = std::max(groups.named, group + 1);
    if (!used[group]) ++distinct;
    used[group] = true;
  }
  const bool few = groups.named <= GROUPS_KEPT_BY_INDEX && groups.named <= std::uint64_t{width} * height;
  groups.kept = few ? groups.named : distinct;
  return groups;
}

// Every group's five codes, checked and skipped; whether red, blue and alpha are one value in every group.
bool read_groups(Reading& r, const GroupCount& groups, int cache_bits, bool& one_value_rba) {
  one_value_rba = true;
  Group group;
  for (std::uint32_t i = 0; i < groups.named; ++i) {
    if (i % GROUPS_BETWEEN_STOP_CHECKS == 0 && r.stop.stop_requested()) {
      r.stopped = true;
      return false;
    }
    if (!read_group(r, cache_bits, false, group)) return false;
    const auto& code = group.codes;
    one_value_rba = one_value_rba && code[RED].single() && code[BLUE].single() && code[ALPHA].single();
  }
  return !r.reader.past_end();
}

}  // namespace

zuno::Result<LosslessHeader> read_lossless_header(std::span<const std::uint8_t> stream, std::uint32_t width,
                                                  std::uint32_t height, const std::stop_token& stop) {
  Reading r(stream, stop);
  const auto failed = [&r]() { return r.stopped ? stopped() : undecodable(); };
  Transforms transforms;
  transforms.width = width;
  if (!read_transforms(r, height, transforms)) return failed();
  const std::optional<int> cache_bits = read_cache_bits(r.reader);
  if (!cache_bits.has_value()) return undecodable();
  const std::optional<GroupCount> groups = read_entropy_image(r, transforms.width, height);
  if (!groups.has_value()) return failed();
  bool one_value_rba = false;
  if (!read_groups(r, *groups, *cache_bits, one_value_rba)) return failed();

  LosslessHeader header;
  const std::uint64_t cache_bytes = *cache_bits > 0 ? std::uint64_t{4} << *cache_bits : 0;
  header.table_bytes =
      r.table_bytes + 2 * cache_bytes +
      groups->kept * (GROUP_TABLE_ENTRIES[static_cast<std::size_t>(*cache_bits)] * TABLE_ENTRY_BYTES + GROUP_BYTES);
  header.header_bytes = static_cast<std::size_t>((r.reader.bit() + 7) / 8);
  header.one_byte_pixels = transforms.count == 1 && transforms.colour_indexing && *cache_bits == 0 && one_value_rba;
  return header;
}

}  // namespace vesk_ui::image_store::detail
