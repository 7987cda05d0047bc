/*
 * Tests the document's save format: round trips, loading of the version-1 layout (one
 * zlib-compressed body) and the version-2 layout (a list of zstd-compressed chunks), and that
 * damaged or crafted input is refused with one of a fixed set of error sentences. Helpers take a
 * saved file apart into its inflated bodies and put it back together. This lets a test alter a
 * body and recompress it, so the damage passes the compressor's own checks and reaches the parser.
 * sample_document and multi_chunk_document build the documents that most tests save, damage and
 * reload. expect_refused and check_survives are the checks those tests share.
 */
#include <gtest/gtest.h>
#include <zlib.h>
#include <zstd.h>

#include <functional>
#include <random>
#include <set>

#include "document_dump.h"
#include "history_fixture.h"
#include "lib/crdt/document.h"
#include "lib/crdt/op_encoding.h"
#include "lib/crdt/save_columns.h"
#include "v1_fixture.h"

namespace zuno::crdt {
namespace {

using testing::actor_of;
using testing::dump;
using testing::scalar_value;

// Parent id for every top-level key written below.
const ObjId ROOT = ObjId::root();
// The literal also holds a terminating NUL, so every copy below takes MAGIC to MAGIC + 8 to leave
// that byte out.
constexpr char MAGIC[] = "ZUNOCRDT";

// A document with every kind of operation: nested and derived maps, conflicts, a removal, a list with an
// object inside, a text, several actors and a merge.
Document sample_document() {
  // Actor 1 makes the first change; its fork under actor 2 works concurrently and is merged back.
  Document a(actor_of(1));
  ObjId zuno = a.ensure_map(ROOT, "zuno").value();
  ObjId likes = a.ensure_map(zuno, "likes").value();
  (void)a.put(likes, "aaaaaaaaaaa", true);
  (void)a.put(zuno, "gone", std::string("x"));
  ObjId list = a.put_object(zuno, "list", ObjType::List).value();
  (void)a.insert(list, 0, std::int64_t{-5});
  ObjId inner = a.insert_object(list, 1, ObjType::Map).value();
  (void)a.put(inner, "f", 2.5);
  // "héllo" holds a two-byte UTF-8 character, so the text's byte length differs from its character
  // count.
  ObjId text = a.put_object(zuno, "text", ObjType::Text).value();
  (void)a.splice_text(text, 0, "héllo");
  a.commit("first");
  // The fork shares the "first" change, so both replicas write on top of the same heads.
  Document b = a.fork(actor_of(2));
  (void)b.put(likes, "aaaaaaaaaaa", false);
  (void)b.put(zuno, "bytes", Bytes{1, 2, 3});
  (void)b.remove(zuno, "gone");
  (void)b.remove_at(text, 0);
  // b's false under "aaaaaaaaaaa" and a's 7 below are both written on top of "first" without
  // seeing each other, so after the merge the key holds two conflicting values.
  b.commit();
  (void)a.put(likes, "aaaaaaaaaaa", std::uint64_t{7});
  (void)a.put(ROOT, "null", Null{});
  a.commit();
  (void)a.merge(b);
  (void)a.put(likes, "bbbbbbbbbbb", true);
  // This change comes after the merge, so it depends on both replicas' heads.
  a.commit();
  return a;
}

// A document saved by the first version of the format (V1_FIXTURE holds its bytes as written then).
Document v1_fixture_document() {
  // Heads depend on every change, including commit messages, so editing sample_document or this
  // function stops the result matching what V1_FIXTURE encodes.
  Document doc = sample_document();
  ObjId zuno = doc.ensure_map(ROOT, "zuno").value();
  (void)doc.put(zuno, "dQw4w9WgXcQ",
                std::string("{\"watched_at_ms\":1760000000123,\"id\":\"dQw4w9WgXcQ:1760000000123\"}"));
  doc.commit("watch");
  return doc;
}

// ---- Helpers that take a saved document apart and put it back together -----------------------------------

std::uint64_t read_varint(const Bytes& bytes, std::size_t& pos) {
  // Little-endian base-128: each byte gives 7 bits and a set top bit means another byte follows,
  // e.g. 0xAC 0x02 reads as 0x2C + (2 << 7) = 300. bytes.at throws std::out_of_range when the
  // input ends mid-number.
  std::uint64_t v = 0;
  for (int shift = 0;; shift += 7) {
    const std::uint8_t b = bytes.at(pos++);
    v |= static_cast<std::uint64_t>(b & 0x7f) << shift;
    if ((b & 0x80) == 0) return v;
  }
}

void put_varint(Bytes& out, std::uint64_t v) {
  // Inverse of read_varint: 300 is written as 0xAC (low 7 bits with the continuation bit) then
  // 0x02.
  while (v >= 0x80) {
    out.push_back(static_cast<std::uint8_t>(v | 0x80));
    v >>= 7;
  }
  out.push_back(static_cast<std::uint8_t>(v));
}

// Version 1: the body of a saved document, inflated.
Bytes v1_body(std::span<const std::uint8_t> saved) {
  // Version-1 layout as read here: 8 magic bytes, varint version (must be 1), varint inflated
  // length, then a zlib stream running to the end of the file.
  Bytes bytes(saved.begin(), saved.end());
  std::size_t pos = 8;
  EXPECT_EQ(read_varint(bytes, pos), 1u);
  const std::uint64_t length = read_varint(bytes, pos);
  Bytes body(length);
  // uncompress takes out as the buffer's capacity and writes back the length produced; only the
  // Z_OK result is checked.
  uLongf out = length;
  EXPECT_EQ(uncompress(body.data(), &out, bytes.data() + pos, bytes.size() - pos), Z_OK);
  return body;
}

// version and declared let a test write a wrong version or inflated length around a valid zlib
// stream.
Bytes assemble_v1(const Bytes& body, std::uint64_t version = 1, std::optional<std::uint64_t> declared = {}) {
  Bytes out(MAGIC, MAGIC + 8);
  put_varint(out, version);
  put_varint(out, declared.value_or(body.size()));
  // compressBound is the worst-case size; compress2 replaces size with the real compressed length,
  // which the insert below uses to trim z.
  uLongf size = compressBound(body.size());
  Bytes z(size);
  EXPECT_EQ(compress2(z.data(), &size, body.data(), body.size(), 6), Z_OK);
  out.insert(out.end(), z.begin(), z.begin() + static_cast<std::ptrdiff_t>(size));
  return out;
}

// Version 2: the bodies of the chunks, inflated.
std::vector<Bytes> chunk_bodies(const Bytes& saved) {
  // Version-2 layout as read here: magic, varint version 2, varint chunk count, then per chunk a
  // varint inflated length, a varint compressed length, a 4-byte CRC-32 and the zstd frame.
  std::size_t pos = 8;
  EXPECT_EQ(read_varint(saved, pos), 2u);
  std::vector<Bytes> bodies(read_varint(saved, pos));
  for (Bytes& body : bodies) {
    body.resize(read_varint(saved, pos));
    const std::uint64_t compressed = read_varint(saved, pos);
    // The CRC is skipped, not verified; assemble_v2 recomputes it when a file is rebuilt.
    pos += 4;  // CRC-32
    // ZSTD_decompress returns the number of bytes produced or an error code, so equality with the
    // declared length checks both success and an exact fit.
    EXPECT_EQ(ZSTD_decompress(body.data(), body.size(), saved.data() + pos, compressed), body.size());
    pos += compressed;
  }
  // Every byte of the file must belong to a chunk.
  EXPECT_EQ(pos, saved.size());
  return bodies;
}

// Per-chunk overrides for assemble_v2; a default entry writes the real values.
struct ChunkOptions {
  std::optional<std::uint64_t> declared;  // body length written in place of the real one
};

Bytes assemble_v2(const std::vector<Bytes>& bodies, std::vector<ChunkOptions> options = {}) {
  // Missing entries become defaults, so callers may pass fewer options than bodies.
  options.resize(bodies.size());
  Bytes out(MAGIC, MAGIC + 8);
  put_varint(out, 2);
  put_varint(out, bodies.size());
  for (std::size_t i = 0; i < bodies.size(); ++i) {
    Bytes z(ZSTD_compressBound(bodies[i].size()));
    // Level 3; the returned size is used as the frame length without an error check.
    const std::size_t size = ZSTD_compress(z.data(), z.size(), bodies[i].data(), bodies[i].size(), 3);
    put_varint(out, options[i].declared.value_or(bodies[i].size()));
    put_varint(out, size);
    // The CRC-32 covers the compressed frame and is written low byte first.
    const auto crc = static_cast<std::uint32_t>(crc32(0, z.data(), static_cast<uInt>(size)));
    for (int k = 0; k < 4; ++k) out.push_back(static_cast<std::uint8_t>(crc >> (8 * k)));
    out.insert(out.end(), z.begin(), z.begin() + static_cast<std::ptrdiff_t>(size));
  }
  return out;
}

// A document saved after each of several rounds of changes, from three actors, so that its file holds several
// chunks. The last rounds store "haystack-text" and a history entry.
Document multi_chunk_document(Bytes& saved) {
  // saved is overwritten by each save, so on return it holds the file from the last save, which
  // has been added to after every round.
  Document doc = sample_document();
  // A first chunk large enough that the small ones after it stay apart.
  testing::add_history_changes(doc, 20, 5);
  saved = doc.save();
  ObjId zuno = doc.ensure_map(ROOT, "zuno").value();
  for (int round = 0; round < 6; ++round) {
    if (round == 2) {
      // Round 2 merges a change from a third actor, so later chunks hold changes from three
      // actors.
      Document other = doc.fork(actor_of(3));
      EXPECT_TRUE(other.put(zuno, "other", std::int64_t{round}).has_value());
      other.commit();
      EXPECT_TRUE(doc.merge(other).has_value());
    }
    EXPECT_TRUE(doc.put(zuno, "round", std::int64_t{round}).has_value());
    if (round == 5) {
      // Written only in the last round, so the needle lands in a later chunk, where
      // DamagedInputIsAnErrorWithASentence looks for it.
      EXPECT_TRUE(doc.put(zuno, "needle", std::string("haystack-text")).has_value());
    }
    doc.commit();
    saved = doc.save();
  }
  testing::add_history_changes(doc, 1, 7);
  saved = doc.save();
  return doc;
}

// Every sentence a load is expected to give; rows with no message, and the fuzz checks, accept any
// of them.
const std::set<std::string> LOAD_ERRORS = {
    "the document is truncated",
    "the document is not a Zuno document",
    "the document's version is not supported",
    "the document is too large",
    "the document is corrupted",
    "a change's hash does not match",
    "a change holds an invalid operation",
    "a change's sequence number is out of order",
    "a change's operation counters are out of order",
    "a key holds too many conflicting values",
};

// ---- Round trips ------------------------------------------------------------------------------------------------

TEST(SaveFormat, RoundTripKeepsValuesHeadsAndLetsTheCopyKeepMerging) {
  Document original = sample_document();
  const Bytes saved = original.save();
  // A saved file starts with the magic.
  ASSERT_EQ(Bytes(saved.begin(), saved.begin() + 8), Bytes(MAGIC, MAGIC + 8));
  auto loaded = Document::load(saved);
  ASSERT_TRUE(loaded.has_value()) << loaded.error().message();
  EXPECT_EQ(dump(*loaded), dump(original));
  EXPECT_EQ(loaded->heads(), original.heads());
  // The loaded copy gets an actor of its own, so its new changes cannot collide with the
  // original's.
  EXPECT_NE(loaded->actor(), original.actor());
  // A second save and load keeps the heads.
  EXPECT_EQ(Document::load(loaded->save()).value().heads(), original.heads());

  // Both sides go on writing and exchange changes again.
  ObjId zuno = original.ensure_map(ROOT, "zuno").value();
  // Both replicas write "later" without seeing each other, so after merging both ways the key
  // keeps both values (checked below).
  ASSERT_TRUE(original.put(zuno, "later", std::string("from original")).has_value());
  original.commit();
  ASSERT_TRUE(loaded->put(zuno, "later", std::string("from copy")).has_value());
  ASSERT_TRUE(loaded->put(zuno, "copy_only", true).has_value());
  loaded->commit();
  ASSERT_TRUE(loaded->merge(original).has_value());
  ASSERT_TRUE(original.merge(*loaded).has_value());
  EXPECT_EQ(dump(*loaded), dump(original));
  EXPECT_EQ(loaded->heads(), original.heads());
  EXPECT_EQ(original.get_all(zuno, "later").value().size(), 2u);
  // The merged result also survives a save and load.
  EXPECT_EQ(dump(Document::load(original.save()).value()), dump(original));
}

TEST(SaveFormat, EmptyDocumentRoundTrips) {
  // A document with no changes at all.
  Document doc;
  auto loaded = Document::load(doc.save());
  ASSERT_TRUE(loaded.has_value()) << loaded.error().message();
  EXPECT_TRUE(loaded->heads().empty());
  EXPECT_TRUE(loaded->keys(ROOT).value().empty());
}

// Texts are stored as the pieces between their runs of digits and the runs as numbers, written back as
// decimal digits on load: every run length and every edge of a 64-bit number must come back as it was.
TEST(SaveFormat, TextsWithRunsOfDigitsComeBackExactly) {
  // Cases: a lone digit, 5-digit runs, digits inside JSON, numbers above the signed 64-bit range,
  // 2^64 - 1 and one past it (which no 64-bit number holds), leading zeros that a number would
  // drop, and runs at the ends and between letters.
  const std::vector<std::string> texts = {
      "0",
      "10000",
      "99999",
      "{\"watched_at_ms\":1760000000123,\"n\":1760000000124}",
      "9999999999999999999",
      "10000000000000000000",
      "18446744073709551615",
      "18446744073709551616",
      "000012345",
      "a1234567890b0987654321c",
      "12345 12345 12345",
  };
  Document doc;
  const ObjId map = doc.ensure_map(ROOT, "texts").value();
  for (std::size_t i = 0; i < texts.size(); ++i) {
    ASSERT_TRUE(doc.put(map, "key" + std::to_string(i), texts[i]).has_value());
    // One commit per text, so each is its own change.
    doc.commit();
  }
  auto loaded = Document::load(doc.save());
  ASSERT_TRUE(loaded.has_value()) << loaded.error().message();
  const ObjId loaded_map = loaded->ensure_map(ROOT, "texts").value();
  for (std::size_t i = 0; i < texts.size(); ++i) {
    SCOPED_TRACE(texts[i]);
    const std::optional<Value> value = loaded->get(loaded_map, "key" + std::to_string(i)).value();
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(*value, scalar_value(texts[i]));
  }
  EXPECT_EQ(loaded->heads(), doc.heads());
}

// Size budget: 400 KiB is 409600 bytes.
TEST(SaveFormat, TwentyThousandHistoryChangesStayUnder400KiB) {
  Document doc = testing::history_document(20000);
  const Bytes saved = doc.save();
  // Records the size in the test report so it can be followed over time.
  RecordProperty("saved_bytes", static_cast<int>(saved.size()));
  EXPECT_LT(saved.size(), 400u * 1024u);
  auto loaded = Document::load(saved);
  ASSERT_TRUE(loaded.has_value()) << loaded.error().message();
  EXPECT_EQ(loaded->heads(), doc.heads());
  // The entries map is reached through ensure_map on the loaded copy and on the source; both must
  // list the same number of keys.
  ObjId entries = loaded->ensure_map(loaded->ensure_map(ROOT, "owner_history").value(), "entries").value();
  EXPECT_FALSE(loaded->has_pending());
  EXPECT_EQ(loaded->keys(entries).value().size(), doc.keys(entries).value().size());
  // A further change on the loaded copy merges back.
  testing::add_history_changes(*loaded, 1, 99);
  // The change made on the loaded copy merges back into the source, and the heads then agree.
  ASSERT_TRUE(doc.merge(*loaded).has_value());
  EXPECT_EQ(doc.heads(), loaded->heads());
}

// ---- Damaged and hostile input ----------------------------------------------------------------------------------

TEST(SaveFormat, AVersion1FileLoadsToTheSameDocumentAndIsSavedInTheCurrentVersion) {
  // The expected document is rebuilt in code; V1_FIXTURE is the same document as saved bytes.
  const Document expected = v1_fixture_document();
  auto loaded = Document::load(testing::V1_FIXTURE);
  ASSERT_TRUE(loaded.has_value()) << loaded.error().message();
  EXPECT_EQ(dump(*loaded), dump(expected));
  EXPECT_EQ(loaded->heads(), expected.heads());

  const Bytes resaved = loaded->save();
  ASSERT_GT(resaved.size(), 8u);
  // Byte 8 is the version varint right after the magic; 2 fits in one byte.
  EXPECT_EQ(resaved[8], 2) << "written in the current version";
  auto again = Document::load(resaved);
  ASSERT_TRUE(again.has_value()) << again.error().message();
  EXPECT_EQ(dump(*again), dump(expected));
  EXPECT_EQ(again->heads(), expected.heads());

  // The copy goes on exchanging changes with a replica that never went through a file.
  Document original = v1_fixture_document();
  // original is built by the same code, so it shares every change with the file and can merge the
  // copy's new change.
  ObjId zuno = original.ensure_map(ROOT, "zuno").value();
  ASSERT_TRUE(again->put(zuno, "after", true).has_value());
  again->commit();
  ASSERT_TRUE(original.merge(*again).has_value());
  EXPECT_EQ(dump(original), dump(*again));
}

TEST(SaveFormat, SavesAfterManyAppendsLoadLikeOneFullSave) {
  // 300 rounds, each committed and saved; the file is checked against the live document along the
  // way and at the end.
  Document doc = sample_document();
  Bytes saved = doc.save();
  ObjId zuno = doc.ensure_map(ROOT, "zuno").value();
  ObjId list = doc.get(zuno, "list").value()->object()->id;
  for (int round = 0; round < 300; ++round) {
    testing::add_history_changes(doc, 1 + round % 3, static_cast<std::uint64_t>(round));
    // Rounds 25, 75, ..., 275: six forks under actors 10 to 15 (10 + round / 50) add their own map
    // and a list element.
    if (round % 50 == 25) {
      // Changes from another replica, with a new actor and objects of its own, arrive between saves.
      Document other = doc.fork(actor_of(static_cast<std::uint8_t>(10 + round / 50)));
      ObjId made = other.put_object(zuno, "made" + std::to_string(round), ObjType::Map).value();
      ASSERT_TRUE(other.put(made, "at", std::uint64_t{17600000000123u} + round).has_value());
      ASSERT_TRUE(other.insert(list, 0, std::string("from other ") + std::to_string(round)).has_value());
      other.commit("other");
      ASSERT_TRUE(doc.merge(other).has_value());
    }
    // Rounds 0, 40, ..., 280 remove the list's first element.
    if (round % 40 == 0) {
      ASSERT_TRUE(doc.remove_at(list, 0).has_value());
    }
    doc.commit();
    saved = doc.save();
    // Rounds 0, 60, ..., 240 load the latest file and compare it with the live document.
    if (round % 60 == 0) {
      SCOPED_TRACE("round " + std::to_string(round));
      auto loaded = Document::load(saved);
      ASSERT_TRUE(loaded.has_value()) << loaded.error().message();
      EXPECT_EQ(dump(*loaded), dump(doc));
    }
  }
  // After 300 saves the file holds several chunks, but no more than 20.
  const std::size_t chunks = chunk_bodies(saved).size();
  EXPECT_GT(chunks, 1u);
  EXPECT_LE(chunks, 20u) << "the newest chunks are merged as they grow";

  // A fresh document that merges everything and saves once writes a single chunk; the chunked and
  // single-chunk files must load to the same state.
  Document whole(actor_of(99));
  ASSERT_TRUE(whole.merge(doc).has_value());
  const Bytes full = whole.save();
  EXPECT_EQ(chunk_bodies(full).size(), 1u);
  auto from_chunks = Document::load(saved);
  auto from_full = Document::load(full);
  ASSERT_TRUE(from_chunks.has_value()) << from_chunks.error().message();
  ASSERT_TRUE(from_full.has_value()) << from_full.error().message();
  EXPECT_EQ(dump(*from_chunks), dump(*from_full));
  EXPECT_EQ(dump(*from_chunks), dump(doc));
  EXPECT_EQ(from_chunks->heads(), doc.heads());
  EXPECT_EQ(from_full->heads(), doc.heads());

  // A loaded file keeps its chunks and the next saves append to them.
  testing::add_history_changes(*from_chunks, 5, 4242);
  // The reloaded chunked copy goes on writing, and its next save still has several chunks.
  ASSERT_TRUE(from_chunks->put(zuno, "after load", std::string("x")).has_value());
  from_chunks->commit();
  const Bytes appended = from_chunks->save();
  EXPECT_GT(chunk_bodies(appended).size(), 1u);
  auto reloaded = Document::load(appended);
  ASSERT_TRUE(reloaded.has_value()) << reloaded.error().message();
  EXPECT_EQ(dump(*reloaded), dump(*from_chunks));
  EXPECT_EQ(reloaded->heads(), from_chunks->heads());
}

// One input that load must refuse.
struct DamageRow {
  std::string name;
  Bytes bytes;
  const char* message;  // none: any of the load errors
};

void expect_refused(const std::vector<DamageRow>& rows) {
  // Each row must fail with ErrorKind::InvalidData and either its exact sentence or any sentence
  // in LOAD_ERRORS.
  for (const DamageRow& row : rows) {
    SCOPED_TRACE(row.name);
    auto loaded = Document::load(row.bytes);
    ASSERT_FALSE(loaded.has_value());
    if (row.message != nullptr) {
      EXPECT_EQ(loaded.error().message(), row.message);
    } else {
      EXPECT_TRUE(LOAD_ERRORS.contains(loaded.error().message())) << loaded.error().message();
    }
    EXPECT_EQ(loaded.error().kind(), ErrorKind::InvalidData);
  }
}

Bytes with_text_altered(Bytes body, const std::string& needle) {
  // Flips the lowest bit of the first byte of the needle's first occurrence, e.g. 'b' becomes 'c'.
  // If the needle is absent the test fails and the body is returned unchanged.
  auto it = std::search(body.begin(), body.end(), needle.begin(), needle.end());
  EXPECT_NE(it, body.end()) << needle;
  if (it != body.end()) *it = static_cast<std::uint8_t>(*it ^ 0x01);
  return body;
}

TEST(SaveFormat, DamagedInputIsAnErrorWithASentence) {
  // One MiB of zeros, used below as a body that inflates far past any real document.
  Bytes zeros(1 << 20, 0);
  Bytes not_ours = {0x85, 0x6f, 0x4a, 0x83, 0x01, 0x02};
  // std::begin/std::end of the literal include its NUL, so this is 12 bytes.
  Bytes text(std::begin("hello world"), std::end("hello world"));
  Bytes header_only(MAGIC, MAGIC + 8);
  std::vector<DamageRow> rows = {
      {"empty", {}, "the document is truncated"},
      {"part of the magic", Bytes(MAGIC, MAGIC + 4), "the document is truncated"},
      {"magic only", header_only, "the document is truncated"},
      {"another format", not_ours, "the document is not a Zuno document"},
      {"text", text, "the document is not a Zuno document"},
  };

  // Version 1, from the fixture written by the code of that time.
  const Bytes v1(std::begin(testing::V1_FIXTURE), std::end(testing::V1_FIXTURE));
  // The inflated fixture body is rebuilt with wrong headers or small edits, so each row targets
  // one check.
  const Bytes body = v1_body(v1);
  Bytes extra = body;
  extra.push_back(0);
  Bytes flipped_zlib = v1;
  // A bit flip in the middle of the zlib stream must be caught by zlib's own checks.
  flipped_zlib[v1.size() / 2] ^= 0x10;
  // (64u << 20) + 1 is one byte over 64 MiB; the tests expect a declared length that large to be
  // refused as too large before anything is inflated.
  rows.insert(
      rows.end(),
      {
          {"v1: newer version", assemble_v1(body, 3), "the document's version is not supported"},
          {"v1: body over the cap", assemble_v1(body, 1, (64u << 20) + 1), "the document is too large"},
          {"v1: last byte missing", Bytes(v1.begin(), v1.end() - 1), "the document is truncated"},
          {"v1: compressed byte flipped", flipped_zlib, "the document is corrupted"},
          {"v1: body longer than declared", assemble_v1(body, 1, body.size() - 1), "the document is corrupted"},
          {"v1: body shorter than declared", assemble_v1(body, 1, body.size() + 1), "the document is corrupted"},
          {"v1: trailing byte in the body", assemble_v1(extra), "the document is corrupted"},
          {"v1: megabyte of zeros", assemble_v1(zeros), "the document is corrupted"},
          {"v1: stored key altered", assemble_v1(with_text_altered(body, "bbbbbbbbbbb")),
           "a change's hash does not match"},
      });

  // Version 2, several chunks.
  Bytes saved;
  // Only the saved file is needed; the document returned is dropped.
  multi_chunk_document(saved);
  const std::vector<Bytes> chunks = chunk_bodies(saved);
  ASSERT_GE(chunks.size(), 2u);
  const std::size_t last = chunks.size() - 1;
  // Replaces one chunk's body and reassembles with fresh lengths and CRCs, so only the parser can
  // object.
  auto changed = [&](std::size_t i, Bytes replacement) {
    std::vector<Bytes> out = chunks;
    out[i] = std::move(replacement);
    return assemble_v2(out);
  };
  // Keeps every body but writes a wrong inflated length for chunk i.
  auto declared = [&](std::size_t i, std::uint64_t length) {
    std::vector<ChunkOptions> options(chunks.size());
    options[i].declared = length;
    return assemble_v2(chunks, options);
  };
  Bytes one_more_chunk = saved;
  // Byte 9 is the chunk-count varint after the magic and the version; one more than the real count
  // still fits in one byte while it stays under 0x80.
  one_more_chunk[9] = static_cast<std::uint8_t>(chunks.size() + 1);
  Bytes trailing = saved;
  trailing.push_back(0);
  Bytes chunk_extra = chunks[0];
  chunk_extra.push_back(0);
  std::vector<Bytes> dropped = chunks;
  dropped.erase(dropped.begin());
  std::vector<Bytes> swapped = chunks;
  std::swap(swapped[0], swapped[last]);
  Bytes flipped_frame = saved;
  // Flips a bit ten bytes before the end of the file, which falls in the last chunk's compressed
  // frame when that frame is longer than ten bytes.
  flipped_frame[saved.size() - 10] ^= 0x04;
  const std::string needle = "haystack-text";
  std::size_t needle_chunk = last;
  // Searches from the last chunk backwards for the chunk that holds the needle; it must not be the
  // first chunk, so the row tests damage that lies past a valid first chunk.
  while (needle_chunk > 0 && std::search(chunks[needle_chunk].begin(), chunks[needle_chunk].end(), needle.begin(),
                                         needle.end()) == chunks[needle_chunk].end())
    --needle_chunk;
  ASSERT_GT(needle_chunk, 0u) << "the needle is in a later chunk";
  // For "last chunk missing", a one-chunk file has a 10-byte header (8 magic, 1 version, 1 count),
  // so its size minus 10 is that chunk's record, which is cut from the end of saved. The last
  // three rows pass nullptr because any load error is accepted for them.
  rows.insert(
      rows.end(),
      {
          {"v2: newer version",
           [&] {
             Bytes b = saved;
             b[8] = 3;
             return b;
           }(),
           "the document's version is not supported"},
          {"v2: more chunks declared than present", one_more_chunk, "the document is truncated"},
          {"v2: last byte missing", Bytes(saved.begin(), saved.end() - 1), "the document is truncated"},
          {"v2: last chunk missing",
           Bytes(saved.begin(), saved.end() - static_cast<std::ptrdiff_t>(assemble_v2({chunks[last]}).size() - 10)),
           "the document is truncated"},
          {"v2: trailing byte after the chunks", trailing, "the document is corrupted"},
          {"v2: compressed byte flipped", flipped_frame, "the document is corrupted"},
          {"v2: chunk over the cap", declared(0, (64u << 20) + 1), "the document is too large"},
          {"v2: chunk longer than declared", declared(last, chunks[last].size() - 1), "the document is corrupted"},
          {"v2: chunk shorter than declared", declared(last, chunks[last].size() + 1), "the document is corrupted"},
          {"v2: trailing byte in a chunk body", changed(0, chunk_extra), "the document is corrupted"},
          {"v2: megabyte of zeros as a chunk", changed(last, zeros), "the document is corrupted"},
          {"v2: stored text altered in a later chunk",
           changed(needle_chunk, with_text_altered(chunks[needle_chunk], needle)), "a change's hash does not match"},
          {"v2: first chunk dropped", assemble_v2(dropped), nullptr},
          {"v2: chunks swapped", assemble_v2(swapped), nullptr},
          {"v2: a chunk twice",
           [&] {
             std::vector<Bytes> b = chunks;
             b.push_back(chunks[last]);
             return assemble_v2(b);
           }(),
           nullptr},
      });
  expect_refused(rows);
  // Control: the unaltered bodies, rebuilt by the helpers, load, so the refusals above come from
  // the damage alone.
  EXPECT_TRUE(Document::load(assemble_v1(body)).has_value()) << "the helpers rebuild a valid version-1 document";
  EXPECT_TRUE(Document::load(assemble_v2(chunks)).has_value()) << "the helpers rebuild a valid version-2 document";
}

// Where each column of a version-2 chunk body starts and how many bytes it holds.
std::array<std::pair<std::size_t, std::size_t>, save_columns::COLUMN_COUNT> column_places(const Bytes& body) {
  // Chunk body layout as read here: a varint count of names, each a varint length plus bytes; a
  // varint count of objects, each two varints; varint change and operation counts; then
  // COLUMN_COUNT columns, each a varint length plus bytes.
  std::size_t pos = 0;
  const std::uint64_t names = read_varint(body, pos);
  // Since C++17 the right operand of += is evaluated first, so pos is past the length varint
  // before the length is added.
  for (std::uint64_t i = 0; i < names; ++i) pos += read_varint(body, pos);
  const std::uint64_t objects = read_varint(body, pos);
  for (std::uint64_t i = 0; i < objects; ++i) {
    read_varint(body, pos);  // counter
    read_varint(body, pos);  // name
  }
  read_varint(body, pos);  // changes
  read_varint(body, pos);  // operations
  std::array<std::pair<std::size_t, std::size_t>, save_columns::COLUMN_COUNT> places{};
  for (auto& place : places) {
    const std::uint64_t length = read_varint(body, pos);
    place = {pos, length};
    pos += length;
  }
  return places;
}

// Copies the bytes of one column.
Bytes column_of(const Bytes& body, save_columns::Column column) {
  const auto [at, length] = column_places(body)[column];
  return Bytes(body.begin() + static_cast<std::ptrdiff_t>(at), body.begin() + static_cast<std::ptrdiff_t>(at + length));
}

// Every operation's flags byte and every value's tag are written as the shared encoding names them, and a load
// refuses a byte that names no action, sets a reserved bit or tags no kind of value.
TEST(SaveFormat, OperationsAreSpelledWithTheNamedFlagsAndValueTags) {
  using namespace op_encoding;
  // Flags with every field left at its default; every plain put below must write this byte.
  constexpr std::uint8_t SET = flags_byte({});
  struct Row {
    const char* name;
    std::function<void(Document&)> write;
    Bytes flags;
    Bytes tags;
  };
  // Each row writes into a fresh document with actor 1. The single chunk's flags column must hold
  // one byte per operation in order, and its tag column one tag per stored value. Make and delete
  // operations add no tag.
  const Row rows[] = {
      {"null", [](Document& d) { (void)d.put(ROOT, "k", Null{}); }, {SET}, {TAG_NULL}},
      {"false", [](Document& d) { (void)d.put(ROOT, "k", false); }, {SET}, {TAG_FALSE}},
      {"true", [](Document& d) { (void)d.put(ROOT, "k", true); }, {SET}, {TAG_TRUE}},
      {"string", [](Document& d) { (void)d.put(ROOT, "k", std::string("v")); }, {SET}, {TAG_STRING}},
      {"signed", [](Document& d) { (void)d.put(ROOT, "k", std::int64_t{-1}); }, {SET}, {TAG_INT}},
      {"unsigned", [](Document& d) { (void)d.put(ROOT, "k", std::uint64_t{1}); }, {SET}, {TAG_UINT}},
      {"double", [](Document& d) { (void)d.put(ROOT, "k", 0.5); }, {SET}, {TAG_DOUBLE}},
      {"bytes", [](Document& d) { (void)d.put(ROOT, "k", Bytes{1}); }, {SET}, {TAG_BYTES}},
      {"map taken with ensure_map",
       [](Document& d) { (void)d.ensure_map(ROOT, "m"); },
       {flags_byte({.action = OpAction::MakeMap, .derived = true})},
       {}},
      {"list and an element inserted",
       [](Document& d) {
         const ObjId list = d.put_object(ROOT, "l", ObjType::List).value();
         (void)d.insert(list, 0, std::int64_t{1});
       },
       {flags_byte({.action = OpAction::MakeList}), flags_byte({.insert = true, .by_elem = true})},
       {TAG_INT}},
      {"text and its element removed",
       [](Document& d) {
         const ObjId text = d.put_object(ROOT, "t", ObjType::Text).value();
         (void)d.splice_text(text, 0, "x");
         // The removal goes into a change of its own; the file is still saved once, so there is
         // one chunk.
         d.commit();
         (void)d.remove_at(text, 0);
       },
       {flags_byte({.action = OpAction::MakeText}), flags_byte({.insert = true, .by_elem = true}),
        flags_byte({.action = OpAction::Delete, .by_elem = true})},
       {TAG_STRING}},
      {"key removed",
       [](Document& d) {
         (void)d.put(ROOT, "k", true);
         d.commit();
         (void)d.remove(ROOT, "k");
       },
       {SET, flags_byte({.action = OpAction::Delete})},
       {TAG_TRUE}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Document doc(actor_of(1));
    row.write(doc);
    doc.commit();
    const std::vector<Bytes> bodies = chunk_bodies(doc.save());
    // A document saved once writes one chunk.
    ASSERT_EQ(bodies.size(), 1u);
    EXPECT_EQ(column_of(bodies[0], save_columns::OP_FLAGS), row.flags);
    EXPECT_EQ(column_of(bodies[0], save_columns::OP_VALUE_TAG), row.tags);
  }

  // A one-operation document whose flags and tag bytes are overwritten below.
  Document doc(actor_of(1));
  ASSERT_TRUE(doc.put(ROOT, "k", std::int64_t{1}).has_value());
  doc.commit();
  const Bytes body = chunk_bodies(doc.save()).at(0);
  const std::size_t flags_at = column_places(body)[save_columns::OP_FLAGS].first;
  const std::size_t tag_at = column_places(body)[save_columns::OP_VALUE_TAG].first;
  // Reassembling recompresses and recomputes the CRC, so only the parser sees the changed byte.
  const auto with_byte = [&](std::size_t at, std::uint8_t value) {
    Bytes changed = body;
    changed[at] = value;
    return assemble_v2({changed});
  };
  // Bytes past the last action or value tag, and either top bit, are refused as corrupted.
  expect_refused({
      {"flags: action past Delete", with_byte(flags_at, static_cast<std::uint8_t>(OpAction::Delete) + 1),
       "the document is corrupted"},
      {"flags: the last action number", with_byte(flags_at, FLAG_ACTION), "the document is corrupted"},
      {"flags: a reserved bit", with_byte(flags_at, SET | 0x40), "the document is corrupted"},
      {"flags: the other reserved bit", with_byte(flags_at, SET | 0x80), "the document is corrupted"},
      {"tag: past the last kind", with_byte(tag_at, TAG_BYTES + 1), "the document is corrupted"},
      // The same varint read as unsigned rather than signed is another value, so another change.
      {"tag: another kind of number", with_byte(tag_at, TAG_UINT), "a change's hash does not match"},
  });
  // Control: the unaltered body rebuilds a document that loads.
  EXPECT_TRUE(Document::load(assemble_v2({body})).has_value()) << "the body rebuilds a valid document";
}

TEST(SaveFormat, EveryTruncationAndBitFlipOfAMultiChunkFileIsRefused) {
  // Every prefix from 0 to size - 1 bytes and every single-bit flip (9 rows per file byte) must be
  // refused; each byte is therefore covered by some check.
  Bytes saved;
  const Document doc = multi_chunk_document(saved);
  ASSERT_GE(chunk_bodies(saved).size(), 2u);
  std::vector<DamageRow> rows;
  for (std::size_t n = 0; n < saved.size(); ++n)
    rows.push_back(
        {"cut to " + std::to_string(n), {saved.begin(), saved.begin() + static_cast<std::ptrdiff_t>(n)}, nullptr});
  for (std::size_t i = 0; i < saved.size(); ++i) {
    for (int bit = 0; bit < 8; ++bit) {
      Bytes b = saved;
      b[i] ^= static_cast<std::uint8_t>(1u << bit);
      rows.push_back({"byte " + std::to_string(i) + " bit " + std::to_string(bit), std::move(b), nullptr});
    }
  }
  expect_refused(rows);
  // The undamaged file still loads to the same document.
  auto loaded = Document::load(saved);
  ASSERT_TRUE(loaded.has_value());
  EXPECT_EQ(dump(*loaded), dump(doc));
}

TEST(SaveFormat, LoadBoundsTheConflictingValuesOfOneKey) {
  // Only replicas writing a key concurrently add values to it; hundreds of them mean a crafted document.
  auto build = [](int writers) {
    // Each writer sets "k" in its own document without seeing the others, so after the merges "k"
    // holds one conflicting value per writer.
    Document doc(actor_of(0));
    for (int i = 1; i <= writers; ++i) {
      Bytes actor = actor_of(static_cast<std::uint8_t>(i));
      // The cast keeps only i's low byte (257 becomes 1); the high byte, 1 for 256 and 257 and 0
      // below, goes into the actor's first byte.
      actor[0] = static_cast<std::uint8_t>(i >> 8);
      Document other(actor);
      EXPECT_TRUE(other.put(ROOT, "k", static_cast<std::int64_t>(i)).has_value());
      other.commit();
      EXPECT_TRUE(doc.merge(other).has_value());
    }
    return doc;
  };
  // 256 conflicting values load and 257 are refused, so the limit sits between them.
  EXPECT_TRUE(Document::load(build(256).save()).has_value());
  auto loaded = Document::load(build(257).save());
  ASSERT_FALSE(loaded.has_value());
  EXPECT_EQ(loaded.error().message(), "a key holds too many conflicting values");
}

// Whatever the input, load either gives a document that works or an error; never a crash, a hang or a huge
// allocation (the sanitizer build catches the first and the test's time limit the second).
void check_survives(std::span<const std::uint8_t> bytes, const Document& base, std::set<std::string>& messages,
                    int& loaded_count) {
  // On failure the sentence must not be empty and is collected; on success the document must save
  // and reload to the same dump, and merge into a fork of base.
  auto loaded = Document::load(bytes);
  if (!loaded.has_value()) {
    EXPECT_FALSE(loaded.error().message().empty());
    messages.insert(loaded.error().message());
    return;
  }
  ++loaded_count;
  const std::string state = dump(*loaded);
  auto again = Document::load(loaded->save());
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(dump(*again), state);
  // Merging and dumping the loaded document must run without crashing; their results are not
  // checked.
  Document other = base.fork();
  (void)other.merge(*loaded);
  (void)dump(other);
}

// Damage inside bodies, compressed again so that it gets past the compressor's checksum to the parser: the
// version-1 fixture's body and each chunk of a version-2 file.
void fuzz_bodies(const Document& base, const std::function<Bytes(Bytes)>& rebuild, const Bytes& body, int rounds,
                 std::mt19937_64& rng, std::set<std::string>& messages, int& loaded_count) {
  // Each round applies one to three edits chosen at random: flip a bit, set a random byte, set
  // 0xff, delete a byte or insert a random byte.
  for (int i = 0; i < rounds; ++i) {
    Bytes damaged = body;
    for (int edits = 1 + static_cast<int>(rng() % 3); edits > 0; --edits) {
      std::size_t at = rng() % damaged.size();
      switch (rng() % 5) {
        case 0: damaged[at] ^= static_cast<std::uint8_t>(1u << (rng() % 8)); break;
        case 1: damaged[at] = static_cast<std::uint8_t>(rng()); break;
        case 2: damaged[at] = 0xff; break;
        case 3: damaged.erase(damaged.begin() + static_cast<std::ptrdiff_t>(at)); break;
        default:
          damaged.insert(damaged.begin() + static_cast<std::ptrdiff_t>(at), static_cast<std::uint8_t>(rng()));
          break;
      }
      // Keeps the body non-empty so the next rng() % damaged.size() never divides by zero.
      if (damaged.empty()) damaged.push_back(0);
    }
    // rebuild recompresses the damaged body and rebuilds the file around it.
    check_survives(rebuild(std::move(damaged)), base, messages, loaded_count);
  }
}

TEST(SaveFormat, SurvivesTruncatedFlippedAndRandomInput) {
  Bytes saved;
  const Document base = multi_chunk_document(saved);
  const std::vector<Bytes> chunks = chunk_bodies(saved);
  const Bytes v1(std::begin(testing::V1_FIXTURE), std::end(testing::V1_FIXTURE));
  // A fixed seed, so every run feeds the same inputs.
  std::mt19937_64 rng(20240611);
  std::set<std::string> messages;
  int loaded_count = 0;

  // 1000 single-bit flips of each whole file; these mostly stop at the CRC or the compressor's
  // checks.
  for (const Bytes& file : {saved, v1}) {
    for (int i = 0; i < 1000; ++i) {
      Bytes b = file;
      b[rng() % b.size()] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
      check_survives(b, base, messages, loaded_count);
    }
  }
  // 3000 damaged version-1 bodies, each recompressed.
  fuzz_bodies(
      base, [](Bytes b) { return assemble_v1(b); }, v1_body(v1), 3000, rng, messages, loaded_count);
  for (std::size_t c = 0; c < chunks.size(); ++c) {
    auto rebuild = [&](Bytes b) {
      std::vector<Bytes> out = chunks;
      out[c] = std::move(b);
      return assemble_v2(out);
    };
    // 4000 rounds shared equally among the chunks (integer division), each rebuilt into a full
    // file.
    fuzz_bodies(base, rebuild, chunks[c], 4000 / static_cast<int>(chunks.size()), rng, messages, loaded_count);
  }
  for (int i = 0; i < 500; ++i) {
    Bytes body(1 + rng() % 300);
    // About three draws in four give 0 to 3 and the rest a random byte, so the body holds many
    // short varints and small counts.
    for (auto& b : body) b = static_cast<std::uint8_t>(rng() % 4 == 0 ? rng() : rng() % 4);
    check_survives(assemble_v1(body), base, messages, loaded_count);
    check_survives(assemble_v2({body}), base, messages, loaded_count);
    // The random body as a second chunk after a valid first one.
    check_survives(assemble_v2({chunks[0], body}), base, messages, loaded_count);
    // Up to 63 raw random bytes, which do not start with the magic except by chance.
    Bytes raw(rng() % 64);
    for (auto& b : raw) b = static_cast<std::uint8_t>(rng());
    check_survives(raw, base, messages, loaded_count);
  }
  // The damage reached the deeper checks, not only the first ones.
  EXPECT_TRUE(messages.contains("a change's hash does not match"));
  // Together with the hash-mismatch check above, these require the damage to have reached the
  // parser and the hash checks, not only the header checks.
  EXPECT_TRUE(messages.contains("the document is corrupted"));
  EXPECT_TRUE(messages.contains("the document is truncated"));
}

}  // namespace
}  // namespace zuno::crdt
