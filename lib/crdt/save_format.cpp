// The saved form of a document: every committed change, compact enough that a history of 20,000 one-entry
// changes stays far below the history store's size limits.
//
//   header   "ZUNOCRDT", format version (varint, 1), length of the body before compression (varint)
//   body     zlib stream of:
//     names      count, then each actor id / derived map id as length + bytes
//     objects    count, then each object an operation refers to, as counter + name index (the root is
//                object 0 and is not listed)
//     counts     number of changes, number of operations
//     columns    the Column list below, each as its length in bytes, then its bytes. A column holds one field
//                of every change or of every operation, in order, so that the compressor sees alike values
//                together. Change start ops are stored as the difference from 1 + the largest counter of the
//                change's dependencies (0 for every change this library makes), dependencies as distances back
//                to earlier changes, predecessors as distances back from the op's counter. Sequence numbers
//                are not stored: an actor's changes are numbered in the order they appear.
//     heads      count, then the 32-byte hashes
//
// A string value that contains its map key (a history entry's JSON repeats its video id) is stored without
// the key and with the place it goes back in; a random id would otherwise be paid for twice.
//
// Change hashes are not stored: load recomputes each from the change's canonical form (which names its
// dependencies by hash) and compares the resulting heads with the stored ones, so a change altered anywhere
// fails the load.
//
// Hostile input: every count is checked against the bytes that remain before anything is sized from it, the
// body is inflated into a buffer that grows only as data arrives and never past the declared length (at most
// 64 MiB), and the number of changes and operations is capped.

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "lib/crdt/byte_io.h"
#include "lib/crdt/document.h"
#include "lib/crdt/document_impl.h"

namespace zuno::crdt {

namespace {

constexpr std::uint8_t MAGIC[8] = {'Z', 'U', 'N', 'O', 'C', 'R', 'D', 'T'};
constexpr std::uint64_t FORMAT_VERSION = 1;
constexpr std::uint64_t MAX_BODY_BYTES = 64ull << 20;
// Far above any real document (the history store compacts at 512 KiB, some 30,000 changes); they bound the
// memory a hostile document can make load take.
constexpr std::uint64_t MAX_CHANGES = 1ull << 20;
constexpr std::uint64_t MAX_OPS = 1ull << 20;
constexpr std::size_t MAX_VALUES_PER_KEY = 256;
constexpr int COMPRESSION_LEVEL = 4;

constexpr char TRUNCATED[] = "the document is truncated";
constexpr char NOT_OURS[] = "the document is not a Zuno document";
constexpr char BAD_VERSION[] = "the document's version is not supported";
constexpr char TOO_LARGE[] = "the document is too large";
constexpr char CORRUPTED[] = "the document is corrupted";
constexpr char HASH_MISMATCH[] = "a change's hash does not match";

tl::unexpected<Error> load_error(const char* message) { return fail(message, ErrorKind::InvalidData); }

Result<Bytes> inflate_body(std::span<const std::uint8_t> in, std::size_t length) {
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

enum Column : std::size_t {
  CHANGE_ACTOR,
  CHANGE_START,
  CHANGE_DEP_COUNT,
  CHANGE_DEPS,
  CHANGE_MESSAGE_LENGTH,
  CHANGE_MESSAGE,
  CHANGE_OP_COUNT,
  OP_FLAGS,
  OP_OBJECT,
  OP_KEY_LENGTH,
  OP_KEY,
  OP_ELEMENT,
  OP_VALUE_TAG,
  OP_VALUE_NUMBER,
  OP_VALUE_KEY_AT,
  OP_VALUE_LENGTH,
  OP_VALUE_BYTES,
  OP_PRED_COUNT,
  OP_PRED,
  COLUMN_COUNT,
};

// Keys shorter than this are not looked for inside values: the saving would not pay for the lookup.
constexpr std::size_t MIN_KEY_TO_ELIDE = 4;

void write_value(std::vector<ByteWriter>& col, const Op& op) {
  const Scalar& v = op.value;
  if (const auto* s = std::get_if<std::string>(&v)) {
    col[OP_VALUE_TAG].byte(3);
    std::size_t at = std::string::npos;
    if (!op.by_elem && op.key.size() >= MIN_KEY_TO_ELIDE) at = s->find(op.key);
    if (at == std::string::npos) {
      col[OP_VALUE_KEY_AT].varint(0);
      col[OP_VALUE_LENGTH].varint(s->size());
      col[OP_VALUE_BYTES].raw(*s);
    } else {
      col[OP_VALUE_KEY_AT].varint(at + 1);
      col[OP_VALUE_LENGTH].varint(s->size() - op.key.size());
      col[OP_VALUE_BYTES].raw(std::string_view(*s).substr(0, at));
      col[OP_VALUE_BYTES].raw(std::string_view(*s).substr(at + op.key.size()));
    }
  } else if (const auto* b = std::get_if<Bytes>(&v)) {
    col[OP_VALUE_TAG].byte(7);
    col[OP_VALUE_LENGTH].varint(b->size());
    col[OP_VALUE_BYTES].raw(std::span<const std::uint8_t>(*b));
  } else if (const auto* i = std::get_if<std::int64_t>(&v)) {
    col[OP_VALUE_TAG].byte(4);
    col[OP_VALUE_NUMBER].zigzag(*i);
  } else if (const auto* u = std::get_if<std::uint64_t>(&v)) {
    col[OP_VALUE_TAG].byte(5);
    col[OP_VALUE_NUMBER].varint(*u);
  } else if (const auto* f = std::get_if<double>(&v)) {
    col[OP_VALUE_TAG].byte(6);
    col[OP_VALUE_NUMBER].f64(*f);
  } else if (const auto* flag = std::get_if<bool>(&v)) {
    col[OP_VALUE_TAG].byte(*flag ? 2 : 1);
  } else {
    col[OP_VALUE_TAG].byte(0);
  }
}

// Reads the value of a Set op into op.value.
Result<void> read_value(std::vector<ByteReader>& col, Op& op) {
  std::uint8_t tag = ZUNO_TRY(col[OP_VALUE_TAG].byte());
  switch (tag) {
    case 0: op.value = Null{}; return {};
    case 1: op.value = false; return {};
    case 2: op.value = true; return {};
    case 3: {
      std::uint64_t at = ZUNO_TRY(col[OP_VALUE_KEY_AT].varint());
      std::uint64_t length = ZUNO_TRY(col[OP_VALUE_LENGTH].varint());
      auto stored = as_chars(ZUNO_TRY(col[OP_VALUE_BYTES].raw(static_cast<std::size_t>(length))));
      if (at == 0) {
        op.value = std::string(stored);
        return {};
      }
      if (op.by_elem || at - 1 > stored.size()) return load_error(CORRUPTED);
      std::string s;
      s.reserve(stored.size() + op.key.size());
      s.append(stored.substr(0, at - 1)).append(op.key).append(stored.substr(at - 1));
      op.value = std::move(s);
      return {};
    }
    case 4: op.value = ZUNO_TRY(col[OP_VALUE_NUMBER].zigzag()); return {};
    case 5: op.value = ZUNO_TRY(col[OP_VALUE_NUMBER].varint()); return {};
    case 6: op.value = ZUNO_TRY(col[OP_VALUE_NUMBER].f64()); return {};
    case 7: {
      std::uint64_t length = ZUNO_TRY(col[OP_VALUE_LENGTH].varint());
      auto b = ZUNO_TRY(col[OP_VALUE_BYTES].raw(static_cast<std::size_t>(length)));
      op.value = Bytes(b.begin(), b.end());
      return {};
    }
    default: return load_error(CORRUPTED);
  }
}

}  // namespace

namespace {}  // namespace

void Document::Impl::encode_new_changes() const {
  const Impl& d = *this;
  SaveColumns& out = save_columns;
  auto& col = out.columns;
  if (col.size() != COLUMN_COUNT) col.resize(COLUMN_COUNT);
  auto object_ref = [&](const Id& id) -> std::uint32_t {
    if (id.counter == 0) return 0;
    auto [it, inserted] = out.object_index.try_emplace(id, static_cast<std::uint32_t>(out.object_table.size() + 1));
    if (inserted) out.object_table.push_back(id);
    return it->second;
  };
  for (std::size_t i = out.changes; i < d.changes.size(); ++i) {
    const Change& c = d.changes[i];
    col[CHANGE_ACTOR].varint(c.actor);
    col[CHANGE_START].zigzag(static_cast<std::int64_t>(c.start_op) -
                             static_cast<std::int64_t>(d.deps_max_op(c.deps) + 1));
    col[CHANGE_DEP_COUNT].varint(c.deps.size());
    for (std::uint32_t dep : c.deps) col[CHANGE_DEPS].varint(i - dep);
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
      if (op.action == OpAction::Set) write_value(col, op);
      col[OP_PRED_COUNT].varint(op.pred.size());
      for (const Id& p : op.pred) {
        col[OP_PRED].varint(counter - p.counter);
        col[OP_PRED].varint(p.actor);
      }
    }
  }
  out.changes = d.changes.size();
}

namespace {

// Deflates the pieces as one zlib stream, appending to `out`.
void compress_into(Bytes& out, const std::vector<std::span<const std::uint8_t>>& pieces, std::size_t total) {
  z_stream zs{};
  deflateInit(&zs, COMPRESSION_LEVEL);
  const std::size_t start = out.size();
  out.resize(start + deflateBound(&zs, static_cast<uLong>(total)));
  zs.next_out = out.data() + start;
  zs.avail_out = static_cast<uInt>(out.size() - start);
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    zs.next_in = const_cast<Bytef*>(pieces[i].data());
    zs.avail_in = static_cast<uInt>(pieces[i].size());
    deflate(&zs, i + 1 == pieces.size() ? Z_FINISH : Z_NO_FLUSH);
  }
  out.resize(start + zs.total_out);
  deflateEnd(&zs);
}

}  // namespace

Bytes Document::save() const {
  const Impl& d = *m_impl;
  if (d.saved) return *d.saved;
  d.encode_new_changes();
  const SaveColumns& cols = d.save_columns;

  ByteWriter head;
  head.varint(d.names.size());
  for (const Bytes& name : d.names) head.blob(std::span<const std::uint8_t>(name));
  head.varint(cols.object_table.size());
  for (const Id& id : cols.object_table) {
    head.varint(id.counter);
    head.varint(id.actor);
  }
  head.varint(d.changes.size());
  head.varint(cols.ops);
  std::vector<ByteWriter> lengths(COLUMN_COUNT);
  ByteWriter tail;
  std::vector<ChangeHash> heads = this->heads();
  tail.varint(heads.size());
  for (const ChangeHash& h : heads) tail.raw(h);

  std::vector<std::span<const std::uint8_t>> pieces{head.data()};
  std::size_t total = head.size() + tail.size();
  for (std::size_t i = 0; i < COLUMN_COUNT; ++i) {
    lengths[i].varint(cols.columns[i].size());
    pieces.emplace_back(lengths[i].data());
    pieces.emplace_back(cols.columns[i].data());
    total += lengths[i].size() + cols.columns[i].size();
  }
  pieces.emplace_back(tail.data());

  ByteWriter out;
  out.data().assign(std::begin(MAGIC), std::end(MAGIC));
  out.varint(FORMAT_VERSION);
  out.varint(total);
  compress_into(out.data(), pieces, total);
  d.saved = std::move(out.data());
  return *d.saved;
}

Result<Document> Document::load(std::span<const std::uint8_t> bytes) {
  const std::size_t magic_len = std::min(bytes.size(), sizeof MAGIC);
  if (!std::equal(bytes.begin(), bytes.begin() + magic_len, MAGIC)) return load_error(NOT_OURS);
  if (bytes.size() < sizeof MAGIC) return load_error(TRUNCATED);
  ByteReader header(bytes.subspan(sizeof MAGIC), TRUNCATED);
  std::uint64_t version = ZUNO_TRY(header.varint());
  if (version != FORMAT_VERSION) return load_error(BAD_VERSION);
  std::uint64_t length = ZUNO_TRY(header.varint());
  if (length > MAX_BODY_BYTES) return load_error(TOO_LARGE);
  if (length == 0) return load_error(CORRUPTED);
  std::span<const std::uint8_t> compressed = bytes.subspan(sizeof MAGIC + header.position());
  if (compressed.empty()) return load_error(TRUNCATED);
  Bytes body = ZUNO_TRY(inflate_body(compressed, static_cast<std::size_t>(length)));

  Document doc;
  Impl& d = *doc.m_impl;
  ByteReader r(body, CORRUPTED);

  std::uint64_t name_count = ZUNO_TRY(r.count(1));
  std::vector<std::uint32_t> names;
  for (std::uint64_t i = 0; i < name_count; ++i) names.push_back(d.intern(ZUNO_TRY(r.blob())));
  auto name = [&](std::uint64_t i) -> Result<std::uint32_t> {
    if (i >= names.size()) return load_error(CORRUPTED);
    return names[i];
  };

  std::uint64_t object_count = ZUNO_TRY(r.count(2));
  std::vector<Id> objects{Id{}};
  for (std::uint64_t i = 0; i < object_count; ++i) {
    std::uint64_t counter = ZUNO_TRY(r.varint());
    std::uint32_t actor = ZUNO_TRY(name(ZUNO_TRY(r.varint())));
    if (counter == 0) return load_error(CORRUPTED);
    objects.push_back(Id{counter, actor});
  }

  std::uint64_t change_count = ZUNO_TRY(r.varint());
  std::uint64_t op_total = ZUNO_TRY(r.varint());
  if (change_count > MAX_CHANGES || op_total > MAX_OPS) return load_error(TOO_LARGE);
  std::vector<ByteReader> col;
  for (std::size_t i = 0; i < COLUMN_COUNT; ++i) col.emplace_back(ZUNO_TRY(r.blob()), CORRUPTED);
  // Every change and every op takes at least one byte of its first column.
  if (change_count > col[CHANGE_ACTOR].remaining() || op_total > col[OP_FLAGS].remaining())
    return load_error(CORRUPTED);

  // Sized up front for ordinary documents only; a hostile count must not reserve much.
  const auto expected = static_cast<std::size_t>(std::min<std::uint64_t>(change_count, 1 << 16));
  d.changes.reserve(expected);
  d.change_index.reserve(expected);
  d.value_cap = MAX_VALUES_PER_KEY;
  std::uint64_t ops_read = 0;
  for (std::uint64_t i = 0; i < change_count; ++i) {
    Change c;
    c.actor = ZUNO_TRY(name(ZUNO_TRY(col[CHANGE_ACTOR].varint())));
    std::int64_t start_delta = ZUNO_TRY(col[CHANGE_START].zigzag());
    std::uint64_t dep_count = ZUNO_TRY(col[CHANGE_DEP_COUNT].varint());
    if (dep_count > i) return load_error(CORRUPTED);
    for (std::uint64_t k = 0; k < dep_count; ++k) {
      std::uint64_t back = ZUNO_TRY(col[CHANGE_DEPS].varint());
      if (back == 0 || back > i) return load_error(CORRUPTED);
      c.deps.push_back(static_cast<std::uint32_t>(i - back));
    }
    std::sort(c.deps.begin(), c.deps.end());
    if (std::adjacent_find(c.deps.begin(), c.deps.end()) != c.deps.end()) return load_error(CORRUPTED);
    std::uint64_t message_length = ZUNO_TRY(col[CHANGE_MESSAGE_LENGTH].varint());
    if (message_length > col[CHANGE_MESSAGE].remaining()) return load_error(CORRUPTED);
    c.message = std::string(as_chars(ZUNO_TRY(col[CHANGE_MESSAGE].raw(static_cast<std::size_t>(message_length)))));

    const std::int64_t base = static_cast<std::int64_t>(d.deps_max_op(c.deps) + 1);
    if (start_delta < 1 - base || start_delta > static_cast<std::int64_t>(MAX_OP_COUNTER) - base)
      return load_error(CORRUPTED);
    c.start_op = static_cast<std::uint64_t>(base + start_delta);
    c.seq = d.seq_of[c.actor] + 1;

    std::uint64_t op_count = ZUNO_TRY(col[CHANGE_OP_COUNT].varint());
    if (op_count > op_total - ops_read || op_count > MAX_OP_COUNTER - c.start_op) return load_error(CORRUPTED);
    ops_read += op_count;
    for (std::uint64_t k = 0; k < op_count; ++k) {
      const std::uint64_t counter = c.start_op + k;
      Op op;
      std::uint8_t flags = ZUNO_TRY(col[OP_FLAGS].byte());
      if ((flags & 0xC0) != 0 || (flags & 0x07) > static_cast<std::uint8_t>(OpAction::Delete))
        return load_error(CORRUPTED);
      op.action = static_cast<OpAction>(flags & 0x07);
      op.insert = (flags & 0x08) != 0;
      op.derived = (flags & 0x10) != 0;
      op.by_elem = (flags & 0x20) != 0;
      std::uint64_t object = ZUNO_TRY(col[OP_OBJECT].varint());
      if (object >= objects.size()) return load_error(CORRUPTED);
      op.obj = objects[object];
      if (op.by_elem) {
        op.elem.counter = ZUNO_TRY(col[OP_ELEMENT].varint());
        if (op.elem.counter != 0) op.elem.actor = ZUNO_TRY(name(ZUNO_TRY(col[OP_ELEMENT].varint())));
      } else {
        std::uint64_t key_length = ZUNO_TRY(col[OP_KEY_LENGTH].varint());
        if (key_length > col[OP_KEY].remaining()) return load_error(CORRUPTED);
        op.key = std::string(as_chars(ZUNO_TRY(col[OP_KEY].raw(static_cast<std::size_t>(key_length)))));
      }
      if (op.action == OpAction::Set) ZUNO_TRY(read_value(col, op));
      std::uint64_t pred_count = ZUNO_TRY(col[OP_PRED_COUNT].varint());
      if (pred_count > col[OP_PRED].remaining() / 2) return load_error(CORRUPTED);
      for (std::uint64_t p = 0; p < pred_count; ++p) {
        std::uint64_t back = ZUNO_TRY(col[OP_PRED].varint());
        std::uint32_t actor = ZUNO_TRY(name(ZUNO_TRY(col[OP_PRED].varint())));
        if (back == 0 || back >= counter) return load_error(CORRUPTED);
        op.pred.push_back(Id{counter - back, actor});
      }
      std::sort(op.pred.begin(), op.pred.end(), [&](const Id& a, const Id& b) { return d.less(a, b); });
      c.ops.push_back(std::move(op));
    }
    c.hash = d.hash_change(c);
    ZUNO_TRY(d.apply_change(std::move(c)));
  }

  std::uint64_t head_count = ZUNO_TRY(r.count(32));
  std::vector<ChangeHash> stored;
  for (std::uint64_t i = 0; i < head_count; ++i) {
    auto h = ZUNO_TRY(r.raw(32));
    ChangeHash hash{};
    std::copy(h.begin(), h.end(), hash.begin());
    stored.push_back(hash);
  }
  if (!r.at_end() || ops_read != op_total) return load_error(CORRUPTED);
  for (const ByteReader& c : col) {
    if (!c.at_end()) return load_error(CORRUPTED);
  }
  std::sort(stored.begin(), stored.end());
  if (stored != doc.heads()) return load_error(HASH_MISMATCH);
  d.value_cap = SIZE_MAX;
  d.saved = Bytes(bytes.begin(), bytes.end());
  return doc;
}

}  // namespace zuno::crdt
