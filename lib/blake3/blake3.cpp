#include "lib/blake3/blake3.h"

#include <algorithm>
#include <cstring>

namespace zuno::blake3 {

namespace {

// Domain flags of the compression function.
constexpr std::uint32_t CHUNK_START = 1u << 0;
constexpr std::uint32_t CHUNK_END = 1u << 1;
constexpr std::uint32_t PARENT = 1u << 2;
constexpr std::uint32_t ROOT = 1u << 3;
constexpr std::uint32_t KEYED_HASH = 1u << 4;
constexpr std::uint32_t DERIVE_KEY_CONTEXT = 1u << 5;
constexpr std::uint32_t DERIVE_KEY_MATERIAL = 1u << 6;

constexpr std::size_t ROUNDS = 7;

// The initial words are those of SHA-256; they key the plain hash and fill the third row of every state.
constexpr std::array<std::uint32_t, 8> IV = {0x6A09E667u, 0xBB67AE85u, 0x3C6EF372u, 0xA54FF53Au,
                                             0x510E527Fu, 0x9B05688Cu, 0x1F83D9ABu, 0x5BE0CD19u};

// Between rounds, message word i of the next round is word PERMUTATION[i] of the previous one.
constexpr std::array<std::size_t, 16> PERMUTATION = {2, 6, 3, 10, 7, 0, 4, 13, 1, 11, 12, 5, 9, 14, 15, 8};

// The message word order of each round, worked out once from the permutation above.
constexpr std::array<std::array<std::size_t, 16>, ROUNDS> make_schedule() {
  std::array<std::array<std::size_t, 16>, ROUNDS> schedule{};
  for (std::size_t i = 0; i < 16; ++i) schedule[0][i] = i;
  for (std::size_t round = 1; round < ROUNDS; ++round) {
    for (std::size_t i = 0; i < 16; ++i) schedule[round][i] = schedule[round - 1][PERMUTATION[i]];
  }
  return schedule;
}

constexpr auto SCHEDULE = make_schedule();

constexpr std::uint32_t rotate_right(std::uint32_t value, int bits) { return (value >> bits) | (value << (32 - bits)); }

inline void mix(std::array<std::uint32_t, 16>& s, std::size_t a, std::size_t b, std::size_t c, std::size_t d,
                std::uint32_t x, std::uint32_t y) {
  s[a] = s[a] + s[b] + x;
  s[d] = rotate_right(s[d] ^ s[a], 16);
  s[c] = s[c] + s[d];
  s[b] = rotate_right(s[b] ^ s[c], 12);
  s[a] = s[a] + s[b] + y;
  s[d] = rotate_right(s[d] ^ s[a], 8);
  s[c] = s[c] + s[d];
  s[b] = rotate_right(s[b] ^ s[c], 7);
}

// The full 16-word output of one compression. The first eight words are the chaining value; all sixteen
// serve as extended output of the root node.
std::array<std::uint32_t, 16> compress(const std::array<std::uint32_t, 8>& cv,
                                       const std::array<std::uint32_t, 16>& block, std::uint64_t counter,
                                       std::uint32_t block_len, std::uint32_t flags) {
  std::array<std::uint32_t, 16> s = {cv[0],
                                     cv[1],
                                     cv[2],
                                     cv[3],
                                     cv[4],
                                     cv[5],
                                     cv[6],
                                     cv[7],
                                     IV[0],
                                     IV[1],
                                     IV[2],
                                     IV[3],
                                     static_cast<std::uint32_t>(counter),
                                     static_cast<std::uint32_t>(counter >> 32),
                                     block_len,
                                     flags};
  for (const auto& order : SCHEDULE) {
    // Columns, then diagonals.
    mix(s, 0, 4, 8, 12, block[order[0]], block[order[1]]);
    mix(s, 1, 5, 9, 13, block[order[2]], block[order[3]]);
    mix(s, 2, 6, 10, 14, block[order[4]], block[order[5]]);
    mix(s, 3, 7, 11, 15, block[order[6]], block[order[7]]);
    mix(s, 0, 5, 10, 15, block[order[8]], block[order[9]]);
    mix(s, 1, 6, 11, 12, block[order[10]], block[order[11]]);
    mix(s, 2, 7, 8, 13, block[order[12]], block[order[13]]);
    mix(s, 3, 4, 9, 14, block[order[14]], block[order[15]]);
  }
  for (std::size_t i = 0; i < 8; ++i) {
    s[i] ^= s[i + 8];
    s[i + 8] ^= cv[i];
  }
  return s;
}

std::uint32_t load_le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

void store_le32(std::uint8_t* p, std::uint32_t value) {
  p[0] = static_cast<std::uint8_t>(value);
  p[1] = static_cast<std::uint8_t>(value >> 8);
  p[2] = static_cast<std::uint8_t>(value >> 16);
  p[3] = static_cast<std::uint8_t>(value >> 24);
}

std::array<std::uint32_t, 16> block_words(const std::array<std::uint8_t, BLOCK_LEN>& bytes) {
  std::array<std::uint32_t, 16> words{};
  for (std::size_t i = 0; i < 16; ++i) words[i] = load_le32(bytes.data() + 4 * i);
  return words;
}

std::array<std::uint32_t, 8> key_words(const Key& key) {
  std::array<std::uint32_t, 8> words{};
  for (std::size_t i = 0; i < 8; ++i) words[i] = load_le32(key.data() + 4 * i);
  return words;
}

}  // namespace

Hasher::Words Hasher::Output::chaining_value() const {
  auto full = compress(input_cv, block_words, counter, block_len, flags);
  Words cv{};
  std::copy_n(full.begin(), 8, cv.begin());
  return cv;
}

void Hasher::Output::root_bytes(std::span<std::uint8_t> out) const {
  // Each root compression with a growing counter yields 64 more bytes of the output stream.
  std::uint64_t output_counter = 0;
  std::size_t done = 0;
  while (done < out.size()) {
    auto words = compress(input_cv, block_words, output_counter, block_len, flags | ROOT);
    std::array<std::uint8_t, BLOCK_LEN> bytes{};
    for (std::size_t i = 0; i < 16; ++i) store_le32(bytes.data() + 4 * i, words[i]);
    std::size_t take = std::min(BLOCK_LEN, out.size() - done);
    std::memcpy(out.data() + done, bytes.data(), take);
    done += take;
    ++output_counter;
  }
}

Hasher::Hasher() : Hasher(IV, 0) {}

Hasher::Hasher(const Words& key, std::uint32_t flags) : m_key(key), m_flags(flags) { chunk_start(0); }

Hasher Hasher::keyed(const Key& key) { return Hasher(key_words(key), KEYED_HASH); }

Hasher Hasher::derive_key(std::string_view context) {
  Hasher context_hasher(IV, DERIVE_KEY_CONTEXT);
  context_hasher.update(context);
  Key context_key{};
  context_hasher.finalize(context_key);
  return Hasher(key_words(context_key), DERIVE_KEY_MATERIAL);
}

void Hasher::reset() {
  m_cv_stack_len = 0;
  chunk_start(0);
}

void Hasher::chunk_start(std::uint64_t counter) {
  m_chunk = ChunkState{};
  m_chunk.cv = m_key;
  m_chunk.chunk_counter = counter;
}

void Hasher::chunk_update(std::span<const std::uint8_t> input) {
  while (!input.empty()) {
    // A full buffered block is compressed only now that more input follows it within this chunk.
    if (m_chunk.block_len == BLOCK_LEN) {
      std::uint32_t flags = m_flags | (m_chunk.blocks_compressed == 0 ? CHUNK_START : 0);
      auto full = compress(m_chunk.cv, block_words(m_chunk.block), m_chunk.chunk_counter,
                           static_cast<std::uint32_t>(BLOCK_LEN), flags);
      std::copy_n(full.begin(), 8, m_chunk.cv.begin());
      ++m_chunk.blocks_compressed;
      m_chunk.block.fill(0);
      m_chunk.block_len = 0;
    }
    std::size_t take = std::min(BLOCK_LEN - m_chunk.block_len, input.size());
    std::memcpy(m_chunk.block.data() + m_chunk.block_len, input.data(), take);
    m_chunk.block_len += take;
    input = input.subspan(take);
  }
}

Hasher::Output Hasher::chunk_output() const {
  Output output;
  output.input_cv = m_chunk.cv;
  output.block_words = block_words(m_chunk.block);  // the unused tail of the block is zero
  output.counter = m_chunk.chunk_counter;
  output.block_len = static_cast<std::uint32_t>(m_chunk.block_len);
  output.flags = m_flags | CHUNK_END | (m_chunk.blocks_compressed == 0 ? CHUNK_START : 0);
  return output;
}

Hasher::Output Hasher::parent_output(const Words& left, const Words& right) const {
  Output output;
  output.input_cv = m_key;
  std::copy(left.begin(), left.end(), output.block_words.begin());
  std::copy(right.begin(), right.end(), output.block_words.begin() + 8);
  output.counter = 0;
  output.block_len = static_cast<std::uint32_t>(BLOCK_LEN);
  output.flags = m_flags | PARENT;
  return output;
}

void Hasher::push_chunk_cv(Words cv, std::uint64_t total_chunks) {
  // Every trailing zero bit of the chunk count closes one complete subtree: merge it with the subtree on
  // top of the stack. What remains on the stack mirrors the one bits of the count.
  while ((total_chunks & 1) == 0) {
    --m_cv_stack_len;
    cv = parent_output(m_cv_stack[m_cv_stack_len], cv).chaining_value();
    total_chunks >>= 1;
  }
  m_cv_stack[m_cv_stack_len++] = cv;
}

Hasher& Hasher::update(std::span<const std::uint8_t> input) {
  while (!input.empty()) {
    // A full chunk is folded into the tree only once more input shows it is not the last one.
    if (m_chunk.len() == CHUNK_LEN) {
      Words cv = chunk_output().chaining_value();
      std::uint64_t total_chunks = m_chunk.chunk_counter + 1;
      push_chunk_cv(cv, total_chunks);
      chunk_start(total_chunks);
    }
    std::size_t take = std::min(CHUNK_LEN - m_chunk.len(), input.size());
    chunk_update(input.first(take));
    input = input.subspan(take);
  }
  return *this;
}

Hasher& Hasher::update(std::string_view input) {
  return update(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(input.data()), input.size()));
}

void Hasher::finalize(std::span<std::uint8_t> out) const {
  // The last chunk, then each pending subtree from the top of the stack down, right to left; the node that
  // remains is the root.
  Output output = chunk_output();
  for (std::size_t i = m_cv_stack_len; i > 0; --i) {
    output = parent_output(m_cv_stack[i - 1], output.chaining_value());
  }
  output.root_bytes(out);
}

Digest Hasher::finalize() const {
  Digest digest{};
  finalize(digest);
  return digest;
}

Digest hash(std::span<const std::uint8_t> input) { return Hasher().update(input).finalize(); }

Digest hash(std::string_view input) { return Hasher().update(input).finalize(); }

Digest keyed_hash(const Key& key, std::span<const std::uint8_t> input) {
  return Hasher::keyed(key).update(input).finalize();
}

Key derive_key(std::string_view context, std::span<const std::uint8_t> key_material) {
  return Hasher::derive_key(context).update(key_material).finalize();
}

std::string to_hex(std::span<const std::uint8_t> bytes) {
  static constexpr char DIGITS[] = "0123456789abcdef";
  std::string text;
  text.reserve(bytes.size() * 2);
  for (std::uint8_t byte : bytes) {
    text.push_back(DIGITS[byte >> 4]);
    text.push_back(DIGITS[byte & 0x0f]);
  }
  return text;
}

}  // namespace zuno::blake3
