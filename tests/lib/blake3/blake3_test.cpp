/*
 * Checks the BLAKE3 functions against published test vectors, against themselves when fed in
 * pieces, and against the b3sum tool. The vector tests read a shared JSON file in the fixture's
 * SetUp and skip when it is absent. They compare the one-shot hash with the first 64 hex digits of
 * each expected string, and a Hasher's extended output with the whole string. The vector and
 * incremental tests build their input with vector_input, so a length alone identifies each case.
 */
#include "lib/blake3/blake3.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

using zuno::blake3::Hasher;

// The input of the published vectors: byte i is i mod 251.
std::vector<std::uint8_t> vector_input(std::size_t length) {
  std::vector<std::uint8_t> input(length);
  for (std::size_t i = 0; i < length; ++i) input[i] = static_cast<std::uint8_t>(i % 251);
  return input;
}

// Hex of the first length bytes of the hasher's extendable output, filled through the span-taking
// finalize, which works on a const hasher.
std::string extended_hex(const Hasher& hasher, std::size_t length) {
  std::vector<std::uint8_t> out(length);
  hasher.finalize(out);
  return zuno::blake3::to_hex(out);
}

class Blake3Vectors : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string text = zuno::testing::read_shared_data("blake3/test_vectors.json");
    if (text.empty()) GTEST_SKIP() << "blake3/test_vectors.json is not available";
    m_vectors = nlohmann::json::parse(text);
    // Requires the exact count, so a truncated or altered file fails here rather than silently
    // checking fewer cases.
    ASSERT_EQ(m_vectors["cases"].size(), 35u);
  }

  nlohmann::json m_vectors;
};

TEST_F(Blake3Vectors, HashMatchesExtendedOutputAndPrefix) {
  for (const auto& row : m_vectors["cases"]) {
    std::size_t length = row["input_len"].get<std::size_t>();
    std::string expected = row["hash"].get<std::string>();
    SCOPED_TRACE("input_len " + std::to_string(length));
    auto input = vector_input(length);

    // There are two hex digits per byte, so the first 64 digits are the default 32-byte hash and
    // expected.size() / 2 is the full extended length.
    EXPECT_EQ(zuno::blake3::to_hex(zuno::blake3::hash(input)), expected.substr(0, 64));
    EXPECT_EQ(extended_hex(Hasher().update(input), expected.size() / 2), expected);
  }
}

TEST_F(Blake3Vectors, KeyedHashAndDeriveKeyMatch) {
  std::string key_text = m_vectors["key"].get<std::string>();
  // Key is a fixed-size byte array, filled byte for byte from the vector's key string, whose
  // length must match.
  zuno::blake3::Key key{};
  ASSERT_EQ(key_text.size(), key.size());
  std::copy(key_text.begin(), key_text.end(), key.begin());
  std::string context = m_vectors["context_string"].get<std::string>();

  for (const auto& row : m_vectors["cases"]) {
    std::size_t length = row["input_len"].get<std::size_t>();
    SCOPED_TRACE("input_len " + std::to_string(length));
    auto input = vector_input(length);
    std::string keyed = row["keyed_hash"].get<std::string>();
    std::string derived = row["derive_key"].get<std::string>();

    EXPECT_EQ(zuno::blake3::to_hex(zuno::blake3::keyed_hash(key, input)), keyed.substr(0, 64));
    EXPECT_EQ(extended_hex(Hasher::keyed(key).update(input), keyed.size() / 2), keyed);
    EXPECT_EQ(zuno::blake3::to_hex(zuno::blake3::derive_key(context, input)), derived.substr(0, 64));
    EXPECT_EQ(extended_hex(Hasher::derive_key(context).update(input), derived.size() / 2), derived);
  }
}

// Chunk (1024) and block (64) boundaries fall inside, at the edge of, and across the pieces.
TEST(Blake3Incremental, OddSizedPiecesGiveTheOneShotResult) {
  // Piece sizes sit just under, at and just over the 64-byte block and the 1024-byte chunk.
  // Starting the cycle at each of the eleven sizes moves every boundary to a different place in
  // the input.
  const std::vector<std::size_t> piece_sizes = {1, 63, 64, 65, 7, 1023, 1024, 1025, 3, 4096, 129};
  // The lengths include empty input, exact chunk multiples, sizes just past them, and large inputs
  // spanning many chunks.
  for (std::size_t length : {0u, 1u, 64u, 1024u, 1025u, 2048u, 5121u, 31744u, 102400u, 300001u}) {
    SCOPED_TRACE("length " + std::to_string(length));
    auto input = vector_input(length);
    auto expected = zuno::blake3::hash(input);

    for (std::size_t first = 0; first < piece_sizes.size(); ++first) {
      Hasher hasher;
      std::span<const std::uint8_t> rest(input);
      for (std::size_t i = first; !rest.empty(); ++i) {
        // The last piece is cut to what remains, so the loop ends exactly when rest is empty.
        std::size_t take = std::min(piece_sizes[i % piece_sizes.size()], rest.size());
        hasher.update(rest.first(take));
        rest = rest.subspan(take);
      }
      EXPECT_EQ(hasher.finalize(), expected) << "pieces starting with " << piece_sizes[first];
    }
  }
}

// finalize does not consume the state: an update after it continues the same input, and reset
// returns the hasher to the hash of empty input.
TEST(Blake3Incremental, FinalizeLeavesTheHasherUsable) {
  auto input = vector_input(5000);
  Hasher hasher;
  hasher.update(std::span<const std::uint8_t>(input).first(2000));
  EXPECT_EQ(hasher.finalize(), zuno::blake3::hash(std::span<const std::uint8_t>(input).first(2000)));
  hasher.update(std::span<const std::uint8_t>(input).subspan(2000));
  EXPECT_EQ(hasher.finalize(), zuno::blake3::hash(input));

  hasher.reset();
  EXPECT_EQ(hasher.finalize(), zuno::blake3::hash(std::string_view()));
}

TEST(Blake3Hex, LowerCaseTwoDigitsPerByte) {
  const std::vector<std::uint8_t> bytes = {0x00, 0x0f, 0xa0, 0xff};
  EXPECT_EQ(zuno::blake3::to_hex(bytes), "000fa0ff");
  EXPECT_EQ(zuno::blake3::to_hex({}), "");
}

// The b3sum tool is an independent implementation; its answer on files of assorted sizes must agree.
TEST(Blake3Tool, AgreesWithB3sum) {
  // Skips rather than fails when the tool is absent, since this check depends on an outside
  // program.
  if (access("/usr/bin/b3sum", X_OK) != 0) GTEST_SKIP() << "b3sum is not installed";
  zuno::testing::TempDir dir;
  // A fixed seed makes every run hash the same file contents.
  std::mt19937 random(20240611);
  for (std::size_t length : {0u, 1u, 1000u, 1024u, 1025u, 65536u + 17u, 3u * 1024u * 1024u + 5u}) {
    SCOPED_TRACE("length " + std::to_string(length));
    std::string content(length, '\0');
    for (char& c : content) c = static_cast<char>(random() & 0xff);
    auto path = dir / ("input-" + std::to_string(length));
    std::ofstream(path, std::ios::binary) << content;

    // --no-names makes the output the hex digest alone, and the path is single-quoted for the
    // shell.
    std::string command = "/usr/bin/b3sum --no-names '" + path.string() + "'";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char line[256] = {};
    std::string answer = fgets(line, sizeof line, pipe) != nullptr ? std::string(line) : std::string();
    // A nonzero exit status from b3sum fails the case before any comparison.
    ASSERT_EQ(pclose(pipe), 0);
    while (!answer.empty() && (answer.back() == '\n' || answer.back() == '\r')) answer.pop_back();

    EXPECT_EQ(zuno::blake3::to_hex(zuno::blake3::hash(content)), answer);
  }
}

}  // namespace
