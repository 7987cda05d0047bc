// The saved form of a document: every committed change, in compressed chunks, so that a save costs what the
// changes since the last save cost and a history of 20,000 one-entry changes stays far below the history
// store's size limits.
//
//   header   "ZUNOCRDT", format version (varint, 2), number of chunks (varint)
//   chunk    length of its body before compression (varint), length after (varint), CRC-32 of the compressed
//            bytes (4 bytes, little-endian), one zstd frame (with its content size) of the body. The checksum
//            covers the compressed bytes rather than the content, because a zstd decoder ignores some of them
//            (a frame header bit, padding): any changed bit of the file is then refused.
//     names      count, then each actor id / derived map id the chunk adds to the name table, as length +
//                bytes. The table is every chunk's names in order, and a name is referred to by its place in it.
//     objects    count, then each object the chunk adds to the table of objects that operations refer to, as
//                counter + name index (the root is object 0 and is not listed)
//     counts     number of changes, number of operations
//     columns    the Column list below, each as its length in bytes, then its bytes. A column holds one field
//                of every change or of every operation, in order, so that the compressor sees alike values
//                together. Change start ops are stored as the difference from 1 + the largest counter of the
//                change's dependencies (0 for every change this library makes), dependencies as distances back
//                to earlier changes, predecessors as distances back from the op's counter. Sequence numbers
//                are not stored: an actor's changes are numbered in the order they appear.
//     heads      count, then the 32-byte hashes of the heads once the chunk's changes are applied
//
// A save encodes the changes added since the last one as a new chunk and keeps the encoded bytes of the earlier
// chunks, so that assembling the file is a memory copy. Once the newest chunk has grown to half the size of the
// one before, the two are encoded again as one: a history keeps about log2 of its changes in chunks, and the
// large ones compress as well as a single body would.
//
// A string value that contains its map key (a history entry's JSON repeats its video id) is stored without the
// key and with the place it goes back in; a random id would otherwise be paid for twice. What remains is stored
// as text pieces and, between them, the runs of 5 to 19 decimal digits that do not start with 0 as numbers, each
// the difference from the number in the same place (first run, second run...) of the string before it in the
// chunk, or as a reference to an equal number earlier in the same string: the millisecond time of a history
// entry, written twice in it, then costs a byte or three rather than two dozen digits the compressor cannot
// predict.
//
// Version 1, which is still read, is a single zlib stream of one such body, without the two columns of numbers
// (string values are stored whole, less their key).
//
// Change hashes are not stored: load recomputes each from the change's canonical form (which names its
// dependencies by hash) and compares the resulting heads with the stored ones after every chunk, so a change
// altered anywhere fails the load.
//
// Hostile input: every count is checked against the bytes that remain before anything is sized from it, no
// body is inflated past its declared length, and the bodies, the tables' counts and what the load allocates
// and hashes are bounded in proportion to the file's size (see LoadBudget), so that a small file that inflates
// well cannot make a load large or slow.

#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>

#include "lib/crdt/byte_io.h"
#include "lib/crdt/document.h"
#include "lib/crdt/document_impl.h"
#include "lib/crdt/op_encoding.h"
#include "lib/crdt/save_columns.h"

namespace zuno::crdt {

namespace {

constexpr std::uint8_t MAGIC[8] = {'Z', 'U', 'N', 'O', 'C', 'R', 'D', 'T'};
constexpr std::uint64_t FORMAT_V1 = 1;
constexpr std::uint64_t FORMAT_V2 = 2;
constexpr std::uint64_t MAX_BODY_BYTES = 64ull << 20;
// The bodies of one file together, short of MAX_BODY_BYTES: a floor, and in proportion to the file's size
// beyond it. A long watch history inflates some 13 times; inflating a hostile file to its full allowance is
// the slowest part of refusing it.
constexpr std::uint64_t BODY_FLOOR = 8ull << 20;
constexpr std::uint64_t BODY_PER_FILE_BYTE = 64;
// Far above any real document (the history store compacts at 512 KiB, some 30,000 changes); they bound the
// memory a hostile document can make load take.
constexpr std::uint64_t MAX_CHANGES = 1ull << 20;
constexpr std::uint64_t MAX_OPS = 1ull << 20;
constexpr std::uint64_t MAX_NAMES = 1ull << 20;
constexpr std::uint64_t MAX_OBJECTS = 1ull << 20;
constexpr std::size_t MAX_VALUES_PER_KEY = 256;
// An operation overwrites the values and removals its key or element holds, and a load refuses a key holding
// more than MAX_VALUES_PER_KEY of them, so no operation of a loadable document has more predecessors.
constexpr std::uint64_t MAX_PREDS = MAX_VALUES_PER_KEY;

// What a load may allocate, and hash, in all: a floor, and in proportion to the file's size beyond it. Loads
// are charged about twice what they allocate; a long watch history is charged some 180 bytes per file byte, a
// text typed one character per change some 550. Changes that repeat one another exactly compress to next to
// nothing, which is what the floor is for (some 35,000 such changes). A small file that inflates to a large
// body or declares large tables is refused before it costs more.
constexpr std::uint64_t LOAD_BUDGET_FLOOR = 32ull << 20;
constexpr std::uint64_t LOAD_BUDGET_PER_FILE_BYTE = 1024;
// Whatever the file's size, a load is charged no more than this: without it a 4 MiB file could make a load
// take 4 GiB. The largest files the program writes are charged far less (a history store at its compaction
// threshold some 80 MiB, a library document of 100,000 changes some 120 MiB).
constexpr std::uint64_t LOAD_BUDGET_CEILING = 512ull << 20;
// Actor ids and derived map ids are 16 bytes; a name is spelled out in full wherever a change's hash input
// names an id, so a longer one is refused rather than paid for again on every operation that uses it.
constexpr std::size_t MAX_NAME_BYTES = 32;
// What a load charges for the bookkeeping around each entry, beyond the entry's own bytes: the record itself
// and the nodes of the indexes that find it.
constexpr std::uint64_t NAME_COST = 192;
constexpr std::uint64_t OBJECT_COST = 96;
constexpr std::uint64_t CHANGE_COST = sizeof(Change) + 160;
constexpr std::uint64_t OP_COST = sizeof(Op) + 384;
// Predecessors and dependencies are also hashed, as an actor id and a change hash.
constexpr std::uint64_t PRED_COST = sizeof(Id) + 24;
constexpr std::uint64_t DEP_COST = sizeof(std::uint32_t) + 2 * sizeof(ChangeHash);
constexpr int ZSTD_LEVEL = 1;
constexpr std::size_t MIN_DIGIT_RUN = 5;
constexpr std::size_t MAX_DIGIT_RUN = 19;      // the largest run that always fits in 64 bits
constexpr std::size_t MAX_NUMBER_DIGITS = 20;  // of any 64-bit number
constexpr std::size_t MAX_REPEAT_BACK = 8;     // how far back in a value a repeated number is looked for
// A chunk takes at least its two lengths, its checksum and one byte of frame.
constexpr std::size_t MIN_CHUNK_BYTES = 7;

constexpr char TRUNCATED[] = "the document is truncated";
constexpr char NOT_OURS[] = "the document is not a Zuno document";
constexpr char BAD_VERSION[] = "the document's version is not supported";
constexpr char TOO_LARGE[] = "the document is too large";
constexpr char CORRUPTED[] = "the document is corrupted";
constexpr char HASH_MISMATCH[] = "a change's hash does not match";

tl::unexpected<Error> load_error(const char* message) { return fail(message, ErrorKind::InvalidData); }

// The memory (and hashing) a load has left, charged before the allocation it stands for, and what its bodies
// may yet inflate to.
class LoadBudget {
 public:
  explicit LoadBudget(std::uint64_t file_bytes)
      : m_left(std::min(LOAD_BUDGET_CEILING,
                        LOAD_BUDGET_FLOOR + std::min(file_bytes, MAX_BODY_BYTES) * LOAD_BUDGET_PER_FILE_BYTE)),
        m_body_left(std::min(MAX_BODY_BYTES, BODY_FLOOR + std::min(file_bytes, MAX_BODY_BYTES) * BODY_PER_FILE_BYTE)) {}

  // A body of `length` bytes, held `copies` times while it inflates.
  Result<void> charge_body(std::uint64_t length, std::uint64_t copies) {
    if (length > m_body_left) return load_error(TOO_LARGE);
    m_body_left -= length;
    return charge(length, copies);
  }

  Result<void> charge(std::uint64_t bytes) {
    if (bytes > m_left) return load_error(TOO_LARGE);
    m_left -= bytes;
    return {};
  }
  // `count` entries of `each` bytes, without overflow.
  Result<void> charge(std::uint64_t count, std::uint64_t each) {
    if (each != 0 && count > m_left / each) return load_error(TOO_LARGE);
    return charge(count * each);
  }

 private:
  std::uint64_t m_left;
  std::uint64_t m_body_left;
};

Result<Bytes> inflate_zlib(std::span<const std::uint8_t> in, std::size_t length) {
  if (in.size() > UINT32_MAX) return load_error(TOO_LARGE);
  z_stream zs{};
  if (inflateInit(&zs) != Z_OK) return load_error(CORRUPTED);
  // One byte beyond the declared length, so that a stream holding more than it declares is caught.
  const std::size_t limit = length + 1;
  Bytes out(std::min<std::size_t>(limit, std::max<std::size_t>(64 << 10, in.size() * 4)));
  zs.next_in = const_cast<Bytef*>(in.data());
  zs.avail_in = static_cast<uInt>(in.size());
  const char* error = nullptr;
  for (;;) {
    if (zs.total_out == out.size()) {
      if (out.size() >= limit) {
        error = CORRUPTED;
        break;
      }
      out.resize(std::min(limit, out.size() * 2));
    }
    zs.next_out = out.data() + zs.total_out;
    zs.avail_out = static_cast<uInt>(out.size() - zs.total_out);
    int ret = inflate(&zs, Z_NO_FLUSH);
    if (ret == Z_STREAM_END) break;
    if (ret == Z_OK) continue;
    if (ret == Z_BUF_ERROR && zs.avail_in == 0) {
      error = TRUNCATED;
      break;
    }
    if (ret == Z_BUF_ERROR) continue;
    error = CORRUPTED;
    break;
  }
  std::size_t produced = zs.total_out;
  std::size_t left = zs.avail_in;
  inflateEnd(&zs);
  if (error) return load_error(error);
  if (produced != length || left != 0) return load_error(CORRUPTED);
  out.resize(produced);
  return out;
}

struct ZstdFree {
  void operator()(ZSTD_CCtx* c) const { ZSTD_freeCCtx(c); }
  void operator()(ZSTD_DCtx* c) const { ZSTD_freeDCtx(c); }
};

// Contexts are kept per thread: creating one costs more than compressing a small chunk.
// None when there is no memory for one.
ZSTD_DCtx* decompressor() {
  thread_local std::unique_ptr<ZSTD_DCtx, ZstdFree> context(ZSTD_createDCtx());
  if (context) ZSTD_DCtx_reset(context.get(), ZSTD_reset_session_and_parameters);
  return context.get();
}

ZSTD_CCtx* compressor() {
  thread_local std::unique_ptr<ZSTD_CCtx, ZstdFree> context(ZSTD_createCCtx());
  if (!context) throw std::bad_alloc();
  ZSTD_CCtx_reset(context.get(), ZSTD_reset_session_and_parameters);
  ZSTD_CCtx_setParameter(context.get(), ZSTD_c_compressionLevel, ZSTD_LEVEL);
  return context.get();
}

// One zstd frame that declares exactly `length` bytes and fills the input. The length has been paid for out of
// the load's budget, so the body is sized once and decoded in one pass, with no window buffer of its own.
Result<Bytes> inflate_zstd(std::span<const std::uint8_t> in, std::size_t length) {
  const unsigned long long declared = ZSTD_getFrameContentSize(in.data(), in.size());
  if (declared != length) return load_error(CORRUPTED);
  // A second frame (even one the decoder would skip) is not ours.
  if (ZSTD_findFrameCompressedSize(in.data(), in.size()) != in.size()) return load_error(CORRUPTED);
  ZSTD_DCtx* context = decompressor();
  if (context == nullptr) return load_error(TOO_LARGE);
  Bytes out(length);
  const std::size_t produced = ZSTD_decompressDCtx(context, out.data(), out.size(), in.data(), in.size());
  if (ZSTD_isError(produced) || produced != length) return load_error(CORRUPTED);
  return out;
}

std::uint32_t checksum(std::span<const std::uint8_t> bytes) {
  uLong crc = crc32(0, nullptr, 0);
  // zlib takes at most 4 GiB at a time; a chunk is far smaller, but the loop costs nothing.
  while (!bytes.empty()) {
    const auto n = static_cast<uInt>(std::min<std::size_t>(bytes.size(), UINT32_MAX));
    crc = crc32(crc, bytes.data(), n);
    bytes = bytes.subspan(n);
  }
  return static_cast<std::uint32_t>(crc);
}

// One frame of the pieces, `total` bytes together, appended to `out`. The pieces are not copied into one body
// first, and the output goes to a buffer that is not cleared: fresh pages cost more than compressing them.
void compress_zstd(Bytes& out, const std::vector<std::span<const std::uint8_t>>& pieces, std::size_t total) {
  ZSTD_CCtx* context = compressor();
  ZSTD_CCtx_setPledgedSrcSize(context, total);
  const std::size_t bound = ZSTD_compressBound(total);
  std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[bound]);
  ZSTD_outBuffer output{buffer.get(), bound, 0};
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const bool last = i + 1 == pieces.size();
    ZSTD_inBuffer input{pieces[i].data(), pieces[i].size(), 0};
    for (;;) {
      const std::size_t left = ZSTD_compressStream2(context, &output, &input, last ? ZSTD_e_end : ZSTD_e_continue);
      // With a buffer of the bound's size the compressor fails only when it cannot allocate.
      if (ZSTD_isError(left)) throw std::bad_alloc();
      if (last ? left == 0 : input.pos == input.size) break;
    }
  }
  out.insert(out.end(), buffer.get(), buffer.get() + output.pos);
}

using namespace op_encoding;
using namespace save_columns;

// Keys shorter than this are not looked for inside values: the saving would not pay for the lookup.
constexpr std::size_t MIN_KEY_TO_ELIDE = 4;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// n / 10 as a multiplication by the rounded-up 2^67 / 10, exact for every 64-bit n. Left to itself the
// compiler emitted a 64-bit division in the loop below, which made it a tenth of a whole load.
std::uint64_t tenth(std::uint64_t n) {
  constexpr unsigned __int128 RECIPROCAL = 0xCCCCCCCCCCCCCCCDull;
  return static_cast<std::uint64_t>((n * RECIPROCAL) >> 67);
}

// The decimal digits of `n`, written so that they end at `end`; returns where they start. A load writes two
// numbers back into every history entry.
char* write_decimal(char* end, std::uint64_t n) {
  do {
    const std::uint64_t rest = tenth(n);
    *--end = static_cast<char>('0' + (n - 10 * rest));
    n = rest;
  } while (n != 0);
  return end;
}

}  // namespace

struct ChunkEncoder {
  std::vector<ByteWriter> columns = std::vector<ByteWriter>(COLUMN_COUNT);
  std::vector<std::uint64_t> last_numbers;  // per place in a value: the number last written there
  std::uint64_t ops = 0;
  std::string scratch;
  std::vector<std::uint64_t> numbers;  // those of the value being written
};

struct LoadContext {
  LoadContext(std::uint64_t format, std::size_t file_bytes) : version(format), budget(file_bytes) {}
  std::uint64_t version;
  LoadBudget budget;
  std::vector<ByteReader> columns;
  std::vector<std::uint64_t> last_numbers;
  std::vector<std::uint64_t> numbers;
  std::vector<std::size_t> lengths;
  std::uint64_t ops = 0;       // declared by every chunk read so far
  std::uint64_t ops_left = 0;  // of the chunk's declared operations, those no change has claimed yet
};

namespace {

// A string value's text: the pieces between the digit runs, and the runs as numbers.
void write_text(ChunkEncoder& out, std::string_view text) {
  auto& col = out.columns;
  std::uint64_t runs = 0;
  std::size_t piece = 0;
  std::size_t i = 0;
  out.numbers.clear();
  while (i < text.size()) {
    if (!is_digit(text[i])) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < text.size() && is_digit(text[end])) ++end;
    const std::size_t length = end - i;
    if (text[i] != '0' && length >= MIN_DIGIT_RUN && length <= MAX_DIGIT_RUN) {
      std::uint64_t number = 0;
      std::from_chars(text.data() + i, text.data() + end, number);
      col[OP_VALUE_LENGTH].varint(i - piece);
      col[OP_VALUE_BYTES].raw(text.substr(piece, i - piece));
      if (runs == out.last_numbers.size()) out.last_numbers.push_back(0);
      std::uint64_t& last = out.last_numbers[runs];
      // A number the value already holds (an entry's time, repeated in its mutation id) refers back to it.
      std::size_t back = 1;
      while (back <= out.numbers.size() && back <= MAX_REPEAT_BACK && out.numbers[out.numbers.size() - back] != number)
        ++back;
      if (back <= out.numbers.size() && back <= MAX_REPEAT_BACK) {
        col[OP_TEXT_REPEAT].varint(back);
      } else {
        col[OP_TEXT_REPEAT].varint(0);
        col[OP_TEXT_NUMBER].zigzag(static_cast<std::int64_t>(number - last));
      }
      last = number;
      out.numbers.push_back(number);
      ++runs;
      piece = end;
    }
    i = end;
  }
  col[OP_VALUE_LENGTH].varint(text.size() - piece);
  col[OP_VALUE_BYTES].raw(text.substr(piece));
  col[OP_TEXT_RUNS].varint(runs);
}

void write_value(ChunkEncoder& out, const Op& op) {
  auto& col = out.columns;
  const Scalar& v = op.value;
  if (const auto* s = std::get_if<std::string>(&v)) {
    col[OP_VALUE_TAG].byte(TAG_STRING);
    std::size_t at = std::string::npos;
    if (!op.by_elem && op.key.size() >= MIN_KEY_TO_ELIDE) at = s->find(op.key);
    if (at == std::string::npos) {
      col[OP_VALUE_KEY_AT].varint(0);
      write_text(out, *s);
    } else {
      col[OP_VALUE_KEY_AT].varint(at + 1);
      out.scratch.assign(*s, 0, at);
      out.scratch.append(*s, at + op.key.size());
      write_text(out, out.scratch);
    }
  } else if (const auto* b = std::get_if<Bytes>(&v)) {
    col[OP_VALUE_TAG].byte(TAG_BYTES);
    col[OP_VALUE_LENGTH].varint(b->size());
    col[OP_VALUE_BYTES].raw(std::span<const std::uint8_t>(*b));
  } else if (const auto* i = std::get_if<std::int64_t>(&v)) {
    col[OP_VALUE_TAG].byte(TAG_INT);
    col[OP_VALUE_NUMBER].zigzag(*i);
  } else if (const auto* u = std::get_if<std::uint64_t>(&v)) {
    col[OP_VALUE_TAG].byte(TAG_UINT);
    col[OP_VALUE_NUMBER].varint(*u);
  } else if (const auto* f = std::get_if<double>(&v)) {
    col[OP_VALUE_TAG].byte(TAG_DOUBLE);
    col[OP_VALUE_NUMBER].f64(*f);
  } else if (const auto* flag = std::get_if<bool>(&v)) {
    col[OP_VALUE_TAG].byte(*flag ? TAG_TRUE : TAG_FALSE);
  } else {
    col[OP_VALUE_TAG].byte(TAG_NULL);
  }
}

// A stored text: one piece in version 1; pieces and numbers from version 2 on. `extra` is room to keep for the
// key that goes back in.
Result<std::string> read_text(LoadContext& context, std::size_t extra) {
  auto& col = context.columns;
  const std::uint64_t runs = context.version == FORMAT_V1 ? 0 : ZUNO_TRY(col[OP_TEXT_RUNS].varint());
  if (runs >= col[OP_VALUE_LENGTH].remaining() || runs > col[OP_TEXT_REPEAT].remaining()) return load_error(CORRUPTED);
  ZUNO_TRY(context.budget.charge(runs + 1, sizeof(std::size_t) + sizeof(std::uint64_t)));
  // The piece lengths come first, so that the text is sized once.
  std::vector<std::size_t>& lengths = context.lengths;
  lengths.clear();
  std::uint64_t stored = 0;
  for (std::uint64_t k = 0; k <= runs; ++k) {
    const std::uint64_t length = ZUNO_TRY(col[OP_VALUE_LENGTH].varint());
    stored += length;
    if (length > col[OP_VALUE_BYTES].remaining() || stored > col[OP_VALUE_BYTES].remaining())
      return load_error(CORRUPTED);
    lengths.push_back(static_cast<std::size_t>(length));
  }
  const std::size_t size =
      static_cast<std::size_t>(stored) + extra + static_cast<std::size_t>(runs) * MAX_NUMBER_DIGITS;
  ZUNO_TRY(context.budget.charge(size));
  context.numbers.clear();
  std::string text;
  text.reserve(size);
  for (std::uint64_t k = 0;; ++k) {
    text.append(as_chars(ZUNO_TRY(col[OP_VALUE_BYTES].raw(lengths[k]))));
    if (k == runs) break;
    if (k == context.last_numbers.size()) context.last_numbers.push_back(0);
    std::uint64_t& last = context.last_numbers[k];
    const std::uint64_t back = ZUNO_TRY(col[OP_TEXT_REPEAT].varint());
    if (back > context.numbers.size()) return load_error(CORRUPTED);
    if (back == 0) {
      last += static_cast<std::uint64_t>(ZUNO_TRY(col[OP_TEXT_NUMBER].zigzag()));
    } else {
      last = context.numbers[context.numbers.size() - back];
    }
    context.numbers.push_back(last);
    char digits[MAX_NUMBER_DIGITS];
    char* const end = digits + sizeof digits;
    text.append(write_decimal(end, last), end);
  }
  return text;
}

// Reads the value of a Set op into op.value.
Result<void> read_value(LoadContext& context, Op& op) {
  auto& col = context.columns;
  std::uint8_t tag = ZUNO_TRY(col[OP_VALUE_TAG].byte());
  switch (tag) {
    case TAG_NULL: op.value = Null{}; return {};
    case TAG_FALSE: op.value = false; return {};
    case TAG_TRUE: op.value = true; return {};
    case TAG_STRING: {
      std::uint64_t at = ZUNO_TRY(col[OP_VALUE_KEY_AT].varint());
      std::string stored = ZUNO_TRY(read_text(context, at == 0 ? 0 : op.key.size()));
      if (at == 0) {
        op.value = std::move(stored);
        return {};
      }
      if (op.by_elem || at - 1 > stored.size()) return load_error(CORRUPTED);
      stored.insert(static_cast<std::size_t>(at - 1), op.key);
      op.value = std::move(stored);
      return {};
    }
    case TAG_INT: op.value = ZUNO_TRY(col[OP_VALUE_NUMBER].zigzag()); return {};
    case TAG_UINT: op.value = ZUNO_TRY(col[OP_VALUE_NUMBER].varint()); return {};
    case TAG_DOUBLE: op.value = ZUNO_TRY(col[OP_VALUE_NUMBER].f64()); return {};
    case TAG_BYTES: {
      std::uint64_t length = ZUNO_TRY(col[OP_VALUE_LENGTH].varint());
      auto b = ZUNO_TRY(col[OP_VALUE_BYTES].raw(static_cast<std::size_t>(length)));
      ZUNO_TRY(context.budget.charge(length));
      op.value = Bytes(b.begin(), b.end());
      return {};
    }
    default: return load_error(CORRUPTED);
  }
}

}  // namespace

// ---- Saving -------------------------------------------------------------------------------------------------

void Document::Impl::encode_change(std::size_t index, ChunkEncoder& out) const {
  SaveState& state = save_state;
  auto& col = out.columns;
  auto object_ref = [&](const Id& id) -> std::uint32_t {
    if (id.counter == 0) return 0;
    auto [it, inserted] = state.object_index.try_emplace(id, static_cast<std::uint32_t>(state.object_table.size() + 1));
    if (inserted) state.object_table.push_back(id);
    return it->second;
  };
  const Change& c = changes[index];
  col[CHANGE_ACTOR].varint(c.actor);
  col[CHANGE_START].zigzag(static_cast<std::int64_t>(c.start_op) - static_cast<std::int64_t>(deps_max_op(c.deps) + 1));
  col[CHANGE_DEP_COUNT].varint(c.deps.size());
  for (std::uint32_t dep : c.deps) col[CHANGE_DEPS].varint(index - dep);
  col[CHANGE_MESSAGE_LENGTH].varint(c.message.size());
  col[CHANGE_MESSAGE].raw(c.message);
  col[CHANGE_OP_COUNT].varint(c.ops.size());
  out.ops += c.ops.size();
  for (std::size_t k = 0; k < c.ops.size(); ++k) {
    const Op& op = c.ops[k];
    const std::uint64_t counter = c.start_op + k;
    col[OP_FLAGS].byte(op_flags(op));
    col[OP_OBJECT].varint(object_ref(op.obj));
    if (op.by_elem) {
      col[OP_ELEMENT].varint(op.elem.counter);
      if (op.elem.counter != 0) col[OP_ELEMENT].varint(op.elem.actor);
    } else {
      col[OP_KEY_LENGTH].varint(op.key.size());
      col[OP_KEY].raw(op.key);
    }
    if (op.action == OpAction::Set) write_value(out, op);
    col[OP_PRED_COUNT].varint(op.pred.size());
    for (const Id& p : op.pred) {
      col[OP_PRED].varint(counter - p.counter);
      col[OP_PRED].varint(p.actor);
    }
  }
}

void Document::Impl::encode_tail(std::size_t keep) const {
  SaveState& state = save_state;
  state.chunks.resize(keep);
  const SavedChunk* before = keep == 0 ? nullptr : &state.chunks.back();
  const std::size_t first_change = before ? before->changes_end : 0;
  const std::size_t first_name = before ? before->names_end : 0;
  const std::size_t first_object = before ? before->objects_end : 0;
  // The objects the dropped chunks added are numbered again, in the same order, as the changes meet them.
  for (std::size_t i = first_object; i < state.object_table.size(); ++i)
    state.object_index.erase(state.object_table[i]);
  state.object_table.resize(first_object);

  ChunkEncoder encoder;
  for (std::size_t i = first_change; i < changes.size(); ++i) encode_change(i, encoder);

  ByteWriter head;
  head.varint(names.size() - first_name);
  for (std::size_t i = first_name; i < names.size(); ++i) head.blob(std::span<const std::uint8_t>(names[i]));
  head.varint(state.object_table.size() - first_object);
  for (std::size_t i = first_object; i < state.object_table.size(); ++i) {
    head.varint(state.object_table[i].counter);
    head.varint(state.object_table[i].actor);
  }
  head.varint(changes.size() - first_change);
  head.varint(encoder.ops);
  ByteWriter tail;
  tail.varint(heads.size());
  for (const ChangeHash& h : heads_sorted()) tail.raw(h);

  std::vector<ByteWriter> lengths(COLUMN_COUNT);
  std::vector<std::span<const std::uint8_t>> pieces{head.data()};
  std::size_t total = head.size() + tail.size();
  for (std::size_t i = 0; i < COLUMN_COUNT; ++i) {
    lengths[i].varint(encoder.columns[i].size());
    pieces.emplace_back(lengths[i].data());
    pieces.emplace_back(encoder.columns[i].data());
    total += lengths[i].size() + encoder.columns[i].size();
  }
  pieces.emplace_back(tail.data());

  SavedChunk chunk;
  chunk.changes_end = changes.size();
  chunk.names_end = names.size();
  chunk.objects_end = state.object_table.size();
  chunk.body_bytes = total;
  ByteWriter framed;
  framed.varint(total);
  Bytes compressed;
  compress_zstd(compressed, pieces, total);
  framed.varint(compressed.size());
  const std::uint32_t crc = checksum(compressed);
  for (int i = 0; i < 4; ++i) framed.byte(static_cast<std::uint8_t>(crc >> (8 * i)));
  framed.raw(compressed);
  chunk.bytes = std::move(framed.data());
  state.chunks.push_back(std::move(chunk));
}

void Document::Impl::save_new_changes() const {
  SaveState& state = save_state;
  const std::size_t saved_changes = state.chunks.empty() ? 0 : state.chunks.back().changes_end;
  if (saved_changes == changes.size()) return;
  encode_tail(state.chunks.size());
  for (;;) {
    const std::size_t n = state.chunks.size();
    if (n < 2 || state.chunks[n - 2].body_bytes > 2 * state.chunks[n - 1].body_bytes) break;
    encode_tail(n - 2);
  }
}

Bytes Document::save() const {
  const Impl& d = *m_impl;
  if (d.saved) return *d.saved;
  d.save_new_changes();
  ByteWriter out;
  std::size_t total = sizeof MAGIC + 20;
  for (const SavedChunk& chunk : d.save_state.chunks) total += chunk.bytes.size();
  out.data().reserve(total);
  out.data().assign(std::begin(MAGIC), std::end(MAGIC));
  out.varint(FORMAT_V2);
  out.varint(d.save_state.chunks.size());
  for (const SavedChunk& chunk : d.save_state.chunks) out.raw(chunk.bytes);
  d.saved = std::move(out.data());
  return *d.saved;
}

// ---- Loading ------------------------------------------------------------------------------------------------

// The chunk's additions to the name table and the object table. Names and objects appear once in a saved
// form, so that their numbers in the file are their numbers in the loaded document and later chunks can
// refer to them.
Result<void> Document::Impl::load_tables(ByteReader& r, LoadContext& context) {
  const std::uint64_t name_count = ZUNO_TRY(r.count(1));
  if (name_count > MAX_NAMES - names.size()) return load_error(TOO_LARGE);
  ZUNO_TRY(context.budget.charge(name_count, NAME_COST));
  for (std::uint64_t i = 0; i < name_count; ++i) {
    auto name = ZUNO_TRY(r.blob());
    if (name.size() > MAX_NAME_BYTES) return load_error(CORRUPTED);
    // The bytes are kept twice: in the table and as the key of its index.
    ZUNO_TRY(context.budget.charge(2 * name.size()));
    if (find_name(name)) return load_error(CORRUPTED);
    intern(name);
  }
  SaveState& state = save_state;
  const std::uint64_t object_count = ZUNO_TRY(r.count(2));
  if (object_count > MAX_OBJECTS - state.object_table.size()) return load_error(TOO_LARGE);
  ZUNO_TRY(context.budget.charge(object_count, OBJECT_COST));
  for (std::uint64_t i = 0; i < object_count; ++i) {
    const std::uint64_t counter = ZUNO_TRY(r.varint());
    const std::uint64_t actor = ZUNO_TRY(r.varint());
    if (counter == 0 || actor >= names.size()) return load_error(CORRUPTED);
    const Id id{counter, static_cast<std::uint32_t>(actor)};
    if (!state.object_index.try_emplace(id, static_cast<std::uint32_t>(state.object_table.size() + 1)).second)
      return load_error(CORRUPTED);
    state.object_table.push_back(id);
  }
  return {};
}

Result<Op> Document::Impl::read_op(std::uint64_t counter, LoadContext& context) {
  auto& col = context.columns;
  Op op;
  const auto flags = op_encoding::parse_flags(ZUNO_TRY(col[OP_FLAGS].byte()));
  if (!flags.has_value()) return load_error(CORRUPTED);
  op.action = flags->action;
  op.insert = flags->insert;
  op.derived = flags->derived;
  op.by_elem = flags->by_elem;
  auto name = [&](std::uint64_t i) -> Result<std::uint32_t> {
    if (i >= names.size()) return load_error(CORRUPTED);
    return static_cast<std::uint32_t>(i);
  };
  const std::uint64_t object = ZUNO_TRY(col[OP_OBJECT].varint());
  if (object > save_state.object_table.size()) return load_error(CORRUPTED);
  if (object != 0) op.obj = save_state.object_table[object - 1];
  if (op.by_elem) {
    op.elem.counter = ZUNO_TRY(col[OP_ELEMENT].varint());
    if (op.elem.counter != 0) op.elem.actor = ZUNO_TRY(name(ZUNO_TRY(col[OP_ELEMENT].varint())));
  } else {
    const std::uint64_t key_length = ZUNO_TRY(col[OP_KEY_LENGTH].varint());
    if (key_length > col[OP_KEY].remaining()) return load_error(CORRUPTED);
    // The op keeps its key, and the map's index another copy.
    ZUNO_TRY(context.budget.charge(2 * key_length));
    op.key = std::string(as_chars(ZUNO_TRY(col[OP_KEY].raw(static_cast<std::size_t>(key_length)))));
  }
  if (op.action == OpAction::Set) ZUNO_TRY(read_value(context, op));
  const std::uint64_t pred_count = ZUNO_TRY(col[OP_PRED_COUNT].varint());
  if (pred_count > col[OP_PRED].remaining() / 2) return load_error(CORRUPTED);
  if (pred_count > MAX_PREDS) return load_error(TOO_LARGE);
  ZUNO_TRY(context.budget.charge(pred_count, PRED_COST));
  op.pred.reserve(static_cast<std::size_t>(pred_count));
  for (std::uint64_t p = 0; p < pred_count; ++p) {
    const std::uint64_t back = ZUNO_TRY(col[OP_PRED].varint());
    const std::uint32_t actor = ZUNO_TRY(name(ZUNO_TRY(col[OP_PRED].varint())));
    if (back == 0 || back >= counter) return load_error(CORRUPTED);
    op.pred.push_back(Id{counter - back, actor});
  }
  std::sort(op.pred.begin(), op.pred.end(), [&](const Id& a, const Id& b) { return less(a, b); });
  return op;
}

// The change that will be stored at `index`, with its operations and hash.
Result<Change> Document::Impl::read_change(std::uint64_t index, LoadContext& context) {
  auto& col = context.columns;
  Change c;
  const std::uint64_t actor = ZUNO_TRY(col[CHANGE_ACTOR].varint());
  if (actor >= names.size()) return load_error(CORRUPTED);
  c.actor = static_cast<std::uint32_t>(actor);
  const std::int64_t start_delta = ZUNO_TRY(col[CHANGE_START].zigzag());
  const std::uint64_t dep_count = ZUNO_TRY(col[CHANGE_DEP_COUNT].varint());
  if (dep_count > index || dep_count > col[CHANGE_DEPS].remaining()) return load_error(CORRUPTED);
  // A change depends on the heads it saw, at most one per actor.
  if (dep_count > names.size()) return load_error(CORRUPTED);
  ZUNO_TRY(context.budget.charge(dep_count, DEP_COST));
  c.deps.reserve(static_cast<std::size_t>(dep_count));
  for (std::uint64_t k = 0; k < dep_count; ++k) {
    const std::uint64_t back = ZUNO_TRY(col[CHANGE_DEPS].varint());
    if (back == 0 || back > index) return load_error(CORRUPTED);
    c.deps.push_back(static_cast<std::uint32_t>(index - back));
  }
  std::sort(c.deps.begin(), c.deps.end());
  if (std::adjacent_find(c.deps.begin(), c.deps.end()) != c.deps.end()) return load_error(CORRUPTED);
  const std::uint64_t message_length = ZUNO_TRY(col[CHANGE_MESSAGE_LENGTH].varint());
  if (message_length > col[CHANGE_MESSAGE].remaining()) return load_error(CORRUPTED);
  ZUNO_TRY(context.budget.charge(message_length));
  c.message = std::string(as_chars(ZUNO_TRY(col[CHANGE_MESSAGE].raw(static_cast<std::size_t>(message_length)))));

  const std::int64_t base = static_cast<std::int64_t>(deps_max_op(c.deps) + 1);
  if (start_delta < 1 - base || start_delta > static_cast<std::int64_t>(MAX_OP_COUNTER) - base)
    return load_error(CORRUPTED);
  c.start_op = static_cast<std::uint64_t>(base + start_delta);
  c.seq = seq_of[c.actor] + 1;

  const std::uint64_t op_count = ZUNO_TRY(col[CHANGE_OP_COUNT].varint());
  if (op_count > context.ops_left || op_count > MAX_OP_COUNTER - c.start_op) return load_error(CORRUPTED);
  context.ops_left -= op_count;
  // Paid for with the chunk's declared operations.
  c.ops.reserve(static_cast<std::size_t>(op_count));
  for (std::uint64_t k = 0; k < op_count; ++k) c.ops.push_back(ZUNO_TRY(read_op(c.start_op + k, context)));
  // Hashing builds the canonical form, which names every id by its actor's bytes: paid for before it is built.
  ZUNO_TRY(context.budget.charge(hash_input_bound(c)));
  c.hash = hash_change(c);
  return c;
}

Result<void> Document::Impl::load_chunk(std::span<const std::uint8_t> body, LoadContext& context) {
  ByteReader r(body, CORRUPTED);
  ZUNO_TRY(load_tables(r, context));
  const std::size_t table_names = names.size();
  const std::uint64_t change_count = ZUNO_TRY(r.varint());
  const std::uint64_t op_count = ZUNO_TRY(r.varint());
  if (change_count > MAX_CHANGES - changes.size() || op_count > MAX_OPS - context.ops) return load_error(TOO_LARGE);
  // Declared counts are paid for before anything is read, so that a body declaring more than the file can
  // account for is refused at once.
  ZUNO_TRY(context.budget.charge(change_count, CHANGE_COST));
  ZUNO_TRY(context.budget.charge(op_count, OP_COST));
  const std::size_t column_count = context.version == FORMAT_V1 ? V1_COLUMN_COUNT : COLUMN_COUNT;
  context.columns.clear();
  for (std::size_t i = 0; i < column_count; ++i) context.columns.emplace_back(ZUNO_TRY(r.blob()), CORRUPTED);
  for (std::size_t i = column_count; i < COLUMN_COUNT; ++i) context.columns.emplace_back(Bytes{}, CORRUPTED);
  auto& col = context.columns;
  // Every change and every op takes at least one byte of its first column.
  if (change_count > col[CHANGE_ACTOR].remaining() || op_count > col[OP_FLAGS].remaining())
    return load_error(CORRUPTED);

  // Sized up front for ordinary documents only; a hostile count must not reserve much.
  const auto expected = static_cast<std::size_t>(std::min<std::uint64_t>(change_count, 1 << 16));
  changes.reserve(changes.size() + expected);
  change_index.reserve(changes.size() + expected, changes);
  context.last_numbers.clear();
  context.ops += op_count;
  context.ops_left = op_count;
  for (std::uint64_t i = 0; i < change_count; ++i) {
    Change c = ZUNO_TRY(read_change(changes.size(), context));
    ZUNO_TRY(apply_change(std::move(c)));
  }

  const std::uint64_t head_count = ZUNO_TRY(r.count(32));
  ZUNO_TRY(context.budget.charge(head_count, 2 * sizeof(ChangeHash)));
  std::vector<ChangeHash> stored;
  for (std::uint64_t i = 0; i < head_count; ++i) {
    auto h = ZUNO_TRY(r.raw(32));
    ChangeHash hash{};
    std::copy(h.begin(), h.end(), hash.begin());
    stored.push_back(hash);
  }
  if (!r.at_end() || context.ops_left != 0) return load_error(CORRUPTED);
  for (const ByteReader& c : col) {
    if (!c.at_end()) return load_error(CORRUPTED);
  }
  // Every name an operation derives is in the table already: the chunk's names are the whole table so far.
  if (names.size() != table_names) return load_error(CORRUPTED);
  std::sort(stored.begin(), stored.end());
  if (stored != heads_sorted()) return load_error(HASH_MISMATCH);
  return {};
}

Result<void> Document::Impl::load_chunks(std::span<const std::uint8_t> file, ByteReader& r, LoadContext& context) {
  const std::uint64_t chunk_count = ZUNO_TRY(r.count(MIN_CHUNK_BYTES));
  for (std::uint64_t i = 0; i < chunk_count; ++i) {
    const std::size_t start = r.position();
    const std::uint64_t length = ZUNO_TRY(r.varint());
    const std::uint64_t compressed_length = ZUNO_TRY(r.varint());
    if (length == 0) return load_error(CORRUPTED);
    auto crc = ZUNO_TRY(r.raw(4));
    if (compressed_length > r.remaining()) return load_error(TRUNCATED);
    auto compressed = ZUNO_TRY(r.raw(static_cast<std::size_t>(compressed_length)));
    std::uint32_t stored_crc = 0;
    for (int k = 0; k < 4; ++k) stored_crc |= static_cast<std::uint32_t>(crc[k]) << (8 * k);
    if (stored_crc != checksum(compressed)) return load_error(CORRUPTED);
    ZUNO_TRY(context.budget.charge_body(length, 1));
    Bytes body = ZUNO_TRY(inflate_zstd(compressed, static_cast<std::size_t>(length)));
    ZUNO_TRY(load_chunk(body, context));
    SavedChunk chunk;
    chunk.changes_end = changes.size();
    chunk.names_end = names.size();
    chunk.objects_end = save_state.object_table.size();
    chunk.body_bytes = static_cast<std::size_t>(length);
    chunk.bytes.assign(file.begin() + static_cast<std::ptrdiff_t>(start),
                       file.begin() + static_cast<std::ptrdiff_t>(r.position()));
    save_state.chunks.push_back(std::move(chunk));
  }
  if (!r.at_end()) return load_error(CORRUPTED);
  return {};
}

Result<Document> Document::load(std::span<const std::uint8_t> bytes) {
  // The budget keeps a load far below what a machine has, but a load may still meet a machine short of memory
  // (or a limit set on the process): that file cannot be loaded here, which its owner handles as it handles a
  // damaged file, rather than the program ending.
  try {
    return load_bounded(bytes);
  } catch (const std::bad_alloc&) {
    return load_error(TOO_LARGE);
  } catch (const std::length_error&) {
    return load_error(TOO_LARGE);
  }
}

Result<Document> Document::load_bounded(std::span<const std::uint8_t> bytes) {
  const std::size_t magic_len = std::min(bytes.size(), sizeof MAGIC);
  if (!std::equal(bytes.begin(), bytes.begin() + magic_len, MAGIC)) return load_error(NOT_OURS);
  if (bytes.size() < sizeof MAGIC) return load_error(TRUNCATED);
  ByteReader header(bytes.subspan(sizeof MAGIC), TRUNCATED);
  const std::uint64_t version = ZUNO_TRY(header.varint());
  if (version != FORMAT_V1 && version != FORMAT_V2) return load_error(BAD_VERSION);

  Document doc;
  Impl& d = *doc.m_impl;
  d.value_cap = MAX_VALUES_PER_KEY;
  LoadContext context(version, bytes.size());
  if (version == FORMAT_V1) {
    const std::uint64_t length = ZUNO_TRY(header.varint());
    if (length == 0) return load_error(CORRUPTED);
    std::span<const std::uint8_t> compressed = bytes.subspan(sizeof MAGIC + header.position());
    if (compressed.empty()) return load_error(TRUNCATED);
    ZUNO_TRY(context.budget.charge_body(length, 1));
    Bytes body = ZUNO_TRY(inflate_zlib(compressed, static_cast<std::size_t>(length)));
    ZUNO_TRY(d.load_chunk(body, context));
    // The next save writes the current version, every change in one chunk.
    d.save_state = SaveState{};
  } else {
    ZUNO_TRY(d.load_chunks(bytes.subspan(sizeof MAGIC), header, context));
    d.saved = Bytes(bytes.begin(), bytes.end());
  }
  d.value_cap = SIZE_MAX;
  return doc;
}

}  // namespace zuno::crdt
