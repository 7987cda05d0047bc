#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <set>

#include "document_dump.h"
#include "history_fixture.h"
#include "lib/crdt/document.h"

namespace zuno::crdt {
namespace {

using testing::actor_of;
using testing::dump;
using testing::scalar_value;

const ObjId ROOT = ObjId::root();
constexpr char MAGIC[] = "ZUNOCRDT";

// A document with every kind of operation: nested and derived maps, conflicts, a removal, a list with an
// object inside, a text, several actors and a merge.
Document sample_document() {
  Document a(actor_of(1));
  ObjId zuno = a.ensure_map(ROOT, "zuno").value();
  ObjId likes = a.ensure_map(zuno, "likes").value();
  (void)a.put(likes, "aaaaaaaaaaa", true);
  (void)a.put(zuno, "gone", std::string("x"));
  ObjId list = a.put_object(zuno, "list", ObjType::List).value();
  (void)a.insert(list, 0, std::int64_t{-5});
  ObjId inner = a.insert_object(list, 1, ObjType::Map).value();
  (void)a.put(inner, "f", 2.5);
  ObjId text = a.put_object(zuno, "text", ObjType::Text).value();
  (void)a.splice_text(text, 0, "héllo");
  a.commit("first");
  Document b = a.fork(actor_of(2));
  (void)b.put(likes, "aaaaaaaaaaa", false);
  (void)b.put(zuno, "bytes", Bytes{1, 2, 3});
  (void)b.remove(zuno, "gone");
  (void)b.remove_at(text, 0);
  b.commit();
  (void)a.put(likes, "aaaaaaaaaaa", std::uint64_t{7});
  (void)a.put(ROOT, "null", Null{});
  a.commit();
  (void)a.merge(b);
  (void)a.put(likes, "bbbbbbbbbbb", true);
  a.commit();
  return a;
}

// ---- Helpers that take a saved document apart and put it back together -----------------------------------

struct Split {
  std::size_t header = 0;  // bytes before the zlib stream
  Bytes body;              // the body, inflated
};

std::size_t varint_end(const Bytes& bytes, std::size_t pos) {
  while (bytes.at(pos) & 0x80) ++pos;
  return pos + 1;
}

Split split(const Bytes& saved) {
  Split s;
  std::size_t pos = varint_end(saved, 8);  // version
  std::size_t length_start = pos;
  pos = varint_end(saved, pos);
  std::uint64_t length = 0;
  for (std::size_t i = pos; i-- > length_start;) length = (length << 7) | (saved[i] & 0x7f);
  s.header = pos;
  s.body.resize(length);
  uLongf out = length;
  EXPECT_EQ(uncompress(s.body.data(), &out, saved.data() + pos, saved.size() - pos), Z_OK);
  return s;
}

void put_varint(Bytes& out, std::uint64_t v) {
  while (v >= 0x80) {
    out.push_back(static_cast<std::uint8_t>(v | 0x80));
    v >>= 7;
  }
  out.push_back(static_cast<std::uint8_t>(v));
}

Bytes assemble(const Bytes& body, std::uint64_t version = 1, std::optional<std::uint64_t> declared = {}) {
  Bytes out(MAGIC, MAGIC + 8);
  put_varint(out, version);
  put_varint(out, declared.value_or(body.size()));
  uLongf size = compressBound(body.size());
  Bytes z(size);
  EXPECT_EQ(compress2(z.data(), &size, body.data(), body.size(), 6), Z_OK);
  out.insert(out.end(), z.begin(), z.begin() + static_cast<std::ptrdiff_t>(size));
  return out;
}

// ---- Round trips ------------------------------------------------------------------------------------------------

TEST(SaveFormat, RoundTripKeepsValuesHeadsAndLetsTheCopyKeepMerging) {
  Document original = sample_document();
  const Bytes saved = original.save();
  ASSERT_EQ(Bytes(saved.begin(), saved.begin() + 8), Bytes(MAGIC, MAGIC + 8));
  auto loaded = Document::load(saved);
  ASSERT_TRUE(loaded.has_value()) << loaded.error().message();
  EXPECT_EQ(dump(*loaded), dump(original));
  EXPECT_EQ(loaded->heads(), original.heads());
  EXPECT_NE(loaded->actor(), original.actor());
  EXPECT_EQ(Document::load(loaded->save()).value().heads(), original.heads());

  // Both sides go on writing and exchange changes again.
  ObjId zuno = original.ensure_map(ROOT, "zuno").value();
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
  EXPECT_EQ(dump(Document::load(original.save()).value()), dump(original));
}

TEST(SaveFormat, EmptyDocumentRoundTrips) {
  Document doc;
  auto loaded = Document::load(doc.save());
  ASSERT_TRUE(loaded.has_value()) << loaded.error().message();
  EXPECT_TRUE(loaded->heads().empty());
  EXPECT_TRUE(loaded->keys(ROOT).value().empty());
}

TEST(SaveFormat, TwentyThousandHistoryChangesStayUnder400KiB) {
  Document doc = testing::history_document(20000);
  const Bytes saved = doc.save();
  RecordProperty("saved_bytes", static_cast<int>(saved.size()));
  EXPECT_LT(saved.size(), 400u * 1024u);
  auto loaded = Document::load(saved);
  ASSERT_TRUE(loaded.has_value()) << loaded.error().message();
  EXPECT_EQ(loaded->heads(), doc.heads());
  ObjId entries = loaded->ensure_map(loaded->ensure_map(ROOT, "owner_history").value(), "entries").value();
  EXPECT_FALSE(loaded->has_pending());
  EXPECT_EQ(loaded->keys(entries).value().size(), doc.keys(entries).value().size());
  // A further change on the loaded copy merges back.
  testing::add_history_changes(*loaded, 1, 99);
  ASSERT_TRUE(doc.merge(*loaded).has_value());
  EXPECT_EQ(doc.heads(), loaded->heads());
}

// ---- Damaged and hostile input ----------------------------------------------------------------------------------

TEST(SaveFormat, DamagedInputIsAnErrorWithASentence) {
  const Bytes saved = sample_document().save();
  const Split parts = split(saved);

  Bytes tampered_value = parts.body;
  {
    // Change one character of a stored text: the body still parses, but the change's hash no longer does.
    const std::string needle = "bbbbbbbbbbb";
    auto it = std::search(tampered_value.begin(), tampered_value.end(), needle.begin(), needle.end());
    ASSERT_NE(it, tampered_value.end());
    *it = 'c';
  }
  Bytes extra = parts.body;
  extra.push_back(0);
  Bytes zeros(1 << 20, 0);
  Bytes not_ours = {0x85, 0x6f, 0x4a, 0x83, 0x01, 0x02};
  Bytes text(std::begin("hello world"), std::end("hello world"));
  Bytes header_only(MAGIC, MAGIC + 8);
  Bytes bad_version = assemble(parts.body, 2);
  Bytes too_large = assemble(parts.body, 1, (64u << 20) + 1);
  Bytes short_declared = assemble(parts.body, 1, parts.body.size() - 1);
  Bytes long_declared = assemble(parts.body, 1, parts.body.size() + 1);
  Bytes cut(saved.begin(), saved.end() - 1);
  Bytes flipped_zlib = saved;
  flipped_zlib[saved.size() / 2] ^= 0x10;

  struct Row {
    const char* name;
    Bytes bytes;
    const char* message;
  };
  const Row rows[] = {
      {"empty", {}, "the document is truncated"},
      {"part of the magic", Bytes(MAGIC, MAGIC + 4), "the document is truncated"},
      {"magic only", header_only, "the document is truncated"},
      {"another format", not_ours, "the document is not a Zuno document"},
      {"text", text, "the document is not a Zuno document"},
      {"newer version", bad_version, "the document's version is not supported"},
      {"body over the cap", too_large, "the document is too large"},
      {"last byte missing", cut, "the document is truncated"},
      {"compressed byte flipped", flipped_zlib, "the document is corrupted"},
      {"body longer than declared", short_declared, "the document is corrupted"},
      {"body shorter than declared", long_declared, "the document is corrupted"},
      {"trailing byte in the body", assemble(extra), "the document is corrupted"},
      {"megabyte of zeros", assemble(zeros), "the document is corrupted"},
      {"stored text altered", assemble(tampered_value), "a change's hash does not match"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto loaded = Document::load(row.bytes);
    ASSERT_FALSE(loaded.has_value());
    EXPECT_EQ(loaded.error().message(), row.message);
    EXPECT_EQ(loaded.error().kind(), ErrorKind::InvalidData);
  }
  EXPECT_TRUE(Document::load(assemble(parts.body)).has_value()) << "the helpers rebuild a valid document";
}

TEST(SaveFormat, LoadBoundsTheConflictingValuesOfOneKey) {
  // Only replicas writing a key concurrently add values to it; hundreds of them mean a crafted document.
  auto build = [](int writers) {
    Document doc(actor_of(0));
    for (int i = 1; i <= writers; ++i) {
      Bytes actor = actor_of(static_cast<std::uint8_t>(i));
      actor[0] = static_cast<std::uint8_t>(i >> 8);
      Document other(actor);
      EXPECT_TRUE(other.put(ROOT, "k", static_cast<std::int64_t>(i)).has_value());
      other.commit();
      EXPECT_TRUE(doc.merge(other).has_value());
    }
    return doc;
  };
  EXPECT_TRUE(Document::load(build(256).save()).has_value());
  auto loaded = Document::load(build(257).save());
  ASSERT_FALSE(loaded.has_value());
  EXPECT_EQ(loaded.error().message(), "a key holds too many conflicting values");
}

// Whatever the input, load either gives a document that works or an error; never a crash, a hang or a huge
// allocation (the sanitizer build catches the first and the test's time limit the second).
void check_survives(std::span<const std::uint8_t> bytes, const Document& base, std::set<std::string>& messages,
                    int& loaded_count) {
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
  Document other = base.fork();
  (void)other.merge(*loaded);
  (void)dump(other);
}

TEST(SaveFormat, SurvivesTruncatedFlippedAndRandomInput) {
  const Document base = sample_document();
  const Bytes saved = base.save();
  const Split parts = split(saved);
  std::mt19937_64 rng(20240611);
  std::set<std::string> messages;
  int loaded_count = 0;

  for (std::size_t n = 0; n < saved.size(); ++n) check_survives({saved.data(), n}, base, messages, loaded_count);
  for (int i = 0; i < 2000; ++i) {
    Bytes b = saved;
    b[rng() % b.size()] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
    check_survives(b, base, messages, loaded_count);
  }
  // Damage inside the body, compressed again so that it gets past zlib's checksum to the parser.
  for (int i = 0; i < 6000; ++i) {
    Bytes body = parts.body;
    for (int edits = 1 + static_cast<int>(rng() % 3); edits > 0; --edits) {
      std::size_t at = rng() % body.size();
      switch (rng() % 5) {
        case 0: body[at] ^= static_cast<std::uint8_t>(1u << (rng() % 8)); break;
        case 1: body[at] = static_cast<std::uint8_t>(rng()); break;
        case 2: body[at] = 0xff; break;
        case 3: body.erase(body.begin() + static_cast<std::ptrdiff_t>(at)); break;
        default: body.insert(body.begin() + static_cast<std::ptrdiff_t>(at), static_cast<std::uint8_t>(rng())); break;
      }
      if (body.empty()) body.push_back(0);
    }
    check_survives(assemble(body), base, messages, loaded_count);
  }
  for (int i = 0; i < 1000; ++i) {
    Bytes body(1 + rng() % 300);
    for (auto& b : body) b = static_cast<std::uint8_t>(rng() % 4 == 0 ? rng() : rng() % 4);
    check_survives(assemble(body), base, messages, loaded_count);
    Bytes raw(rng() % 64);
    for (auto& b : raw) b = static_cast<std::uint8_t>(rng());
    check_survives(raw, base, messages, loaded_count);
  }
  // The damage reached the deeper checks, not only the first ones.
  EXPECT_TRUE(messages.contains("a change's hash does not match"));
  EXPECT_TRUE(messages.contains("the document is corrupted"));
  EXPECT_TRUE(messages.contains("the document is truncated"));
}

}  // namespace
}  // namespace zuno::crdt
