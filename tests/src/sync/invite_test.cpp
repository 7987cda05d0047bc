/*
 * Tests the pairing-invite decoder and its base64 reader. decode_invite accepts raw JSON in object
 * or array form, or a base64 blob in any of the four libsodium variants, either bare or behind a
 * link scheme or a word and colon. It then checks the key, addresses, port and optional pairing
 * code against fixed bounds. The invites are built from one 32-byte key and one pairing code, and
 * each refusal is compared by its displayed text, which must never contain that code.
 * decode_invite_base64 and check_pairing_metadata are also tested on their own.
 */
#include "src/sync/invite.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sodium.h>

#include <array>
#include <set>
#include <string>
#include <vector>

namespace zuno::sync {
namespace {

// Encodes with libsodium, which needs sodium_init first. sodium_base64_ENCODED_LEN counts the
// terminating NUL, so the last byte is dropped: 3 bytes in the original variant give 4 characters
// plus the NUL, 5, resized to 4.
std::string encode(std::string_view bytes, int variant) {
  EXPECT_GE(sodium_init(), 0);
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), variant), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    variant);
  out.resize(out.size() - 1);
  return out;
}

// Builds a fixed, repeatable byte pattern of the requested size; values above 0xFF wrap in the
// cast to char.
std::string key_bytes(std::size_t size) {
  std::string key;
  for (std::size_t i = 0; i < size; ++i) key.push_back(static_cast<char>(0xF0 + i * 7));
  return key;
}

const std::string KEY = encode(key_bytes(32), sodium_base64_VARIANT_ORIGINAL);
// Every invite below that carries a pairing code carries this one; no error text may repeat it.
constexpr std::string_view CODE = "Zq7s3crT";

// Values are spliced in as raw JSON text, so callers pass quoted strings, arrays, numbers or null.
// An empty code_member leaves pairingCode out entirely.
std::string device_json(std::string_view key, std::string_view addresses, std::string_view port,
                        std::string_view code_member) {
  std::string json = "{\"publicKey\":\"" + std::string(key) + "\",\"addresses\":" + std::string(addresses) +
                     ",\"port\":" + std::string(port);
  if (!code_member.empty()) json += ",\"pairingCode\":" + std::string(code_member);
  return json + "}";
}

// The reference invite: the shared key, one address, port 12315 and CODE as its pairing code.
std::string grayjay_invite_json() {
  return device_json(KEY, "[\"192.168.1.20\"]", "12315", fmt::format("\"{}\"", CODE));
}

struct InviteRow {
  std::string name;
  std::string invite;
  // Empty: the invite decodes.
  std::string error;
  // The pairing code a decoded invite must carry; nullopt means it must carry none.
  std::optional<std::string> code = std::nullopt;
};

TEST(DecodeInvite, AcceptsAndRefusesAsTheFormsAndBoundsSay) {
  const std::string addresses_9 = "[\"a\",\"b\",\"c\",\"d\",\"e\",\"f\",\"g\",\"h\",\"i\"]";
  const std::string long_address = "[\"" + std::string(256, 'h') + "\"]";
  const std::string max_address = "[\"" + std::string(255, 'h') + "\"]";
  const std::string code_1024 = "\"" + std::string(1024, 'c') + "\"";
  const std::string code_1025 = "\"" + std::string(1025, 'c') + "\"";
  const std::string grayjay = grayjay_invite_json();
  const std::string url_safe = encode(grayjay, sodium_base64_VARIANT_URLSAFE_NO_PADDING);
  // Every bounds failure shares this one message, so those rows show only that a value is refused,
  // not which bound it broke.
  const std::string breach = "pairing failed: pairing metadata is malformed or exceeds its bounds";
  const std::string bad_base64 = "pairing failed: invalid base64 value";
  const std::string code = std::string(CODE);
  // The rows fix each bound at its edge. The key must decode to 32 bytes, and there must be 1 to 8
  // addresses of 1 to 255 bytes each. The port must be 1 to 65535, and the code at most 1,024
  // bytes with no NUL. The whole invite must be non-blank and at most 16,384 bytes. A number
  // beyond 32 bits fails in the parser with its own message, while an in-range number such as port
  // 0 reaches the bounds check.
  const std::vector<InviteRow> rows = {
      {"json between spaces and line breaks", "  \n\t" + grayjay + "\r\n  ", "", code},
      {"json without pairing code", device_json(KEY, "[\"h\"]", "1", ""), ""},
      {"json with null pairing code", device_json(KEY, "[\"h\"]", "65535", "null"), ""},
      {"json array form", "[\"" + KEY + "\",[\"h\"],12315,\"" + code + "\"]", "", code},
      {"json array form without the optional code", "[\"" + KEY + "\",[\"h\"],12315]", ""},
      {"unknown keys ignored", "{\"x\":[1,{\"y\":2}]," + grayjay.substr(1), "", code},
      {"url-safe unpadded key in json",
       device_json(encode(key_bytes(32), sodium_base64_VARIANT_URLSAFE_NO_PADDING), "[\"h\"]", "1", ""), ""},
      {"31-byte key", device_json(encode(key_bytes(31), sodium_base64_VARIANT_ORIGINAL), "[\"h\"]", "1", ""), breach},
      {"key that is not base64", device_json("not*base64", "[\"h\"]", "1", ""), bad_base64},
      {"no address", device_json(KEY, "[]", "1", ""), breach},
      {"9 addresses", device_json(KEY, addresses_9, "1", ""), breach},
      {"empty address", device_json(KEY, "[\"\"]", "1", ""), breach},
      {"255-byte address", device_json(KEY, max_address, "1", ""), ""},
      {"256-byte address", device_json(KEY, long_address, "1", ""), breach},
      {"port 0", device_json(KEY, "[\"h\"]", "0", ""), breach},
      {"port 65536", device_json(KEY, "[\"h\"]", "65536", ""), breach},
      {"1,024-byte code", device_json(KEY, "[\"h\"]", "1", code_1024), "", std::string(1024, 'c')},
      {"1,025-byte code", device_json(KEY, "[\"h\"]", "1", code_1025), breach},
      {"code with a NUL inside", device_json(KEY, "[\"h\"]", "1", "\"Zq7s\\u0000crT\""), breach},
      {"code ending in a NUL", device_json(KEY, "[\"h\"]", "1", "\"Zq7s3crT\\u0000\""), breach},
      {"blob whose code holds a NUL",
       encode(device_json(KEY, "[\"h\"]", "1", "\"\\u0000Zq7s3crT\""), sodium_base64_VARIANT_URLSAFE), breach},
      {"grayjay link, url-safe unpadded", "grayjay://sync/" + url_safe, "", code},
      {"word, colon, payload", "invite:" + url_safe, "", code},
      {"empty", "", "pairing failed: pairing invite is empty or too large"},
      {"white space only", " \n\t ", "pairing failed: pairing invite is empty or too large"},
      {"16,385 bytes", std::string(16385, 'A'), "pairing failed: pairing invite is empty or too large"},
      {"16,384 bytes reach the decoder", std::string(16384, 'A'),
       "pairing failed: unrecognized pairing blob: expected value at line 1 column 1"},
      {"text that is no base64", "hello there!", bad_base64},
      {"json with a key twice is tried as base64", "{\"port\":1," + grayjay.substr(1), bad_base64},
      {"blob that is not json", "grayjay://sync/" + encode("{not json", sodium_base64_VARIANT_URLSAFE_NO_PADDING),
       "pairing failed: unrecognized pairing blob: key must be a string at line 1 column 2"},
      {"blob with a key twice", encode("{\"port\":1," + grayjay.substr(1), sodium_base64_VARIANT_URLSAFE_NO_PADDING),
       "pairing failed: unrecognized pairing blob: duplicate key at line 1 column 99"},
      {"blob missing its port",
       encode("{\"publicKey\":\"" + KEY + "\",\"addresses\":[\"h\"]}", sodium_base64_VARIANT_URLSAFE),
       "pairing failed: unrecognized pairing blob: missing field `port`"},
      {"blob with a port beyond 32 bits",
       encode(device_json(KEY, "[\"h\"]", "4294967296", "\"" + code + "\""), sodium_base64_VARIANT_URLSAFE),
       "pairing failed: unrecognized pairing blob: number out of range for field `port`, expected i32"},
      {"blob outside the bounds", encode(device_json(KEY, "[\"h\"]", "0", ""), sodium_base64_VARIANT_URLSAFE), breach},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Text that fails as JSON falls back to the base64 path. That is why a raw JSON invite with a
    // repeated key reports an invalid base64 value rather than the duplicate key.
    auto decoded = decode_invite(row.invite);
    if (row.error.empty()) {
      ASSERT_TRUE(decoded.has_value()) << decoded.error().display();
      EXPECT_EQ(decoded->pairing_code.has_value(), row.code.has_value());
      // Both sides are checked before the comparison, so a mismatch fails the line above instead
      // of dereferencing an empty optional.
      if (row.code.has_value() && decoded->pairing_code.has_value()) {
        EXPECT_EQ(decoded->pairing_code->view(), *row.code);
      }
    } else {
      ASSERT_FALSE(decoded.has_value());
      EXPECT_EQ(decoded.error().display(), row.error);
      // The pairing code must not appear in any refusal, including refusals of invites that carry
      // it.
      EXPECT_EQ(decoded.error().display().find(CODE), std::string::npos);
    }
  }
}

TEST(DecodeInvite, GrayjayLinkGivesItsDeviceInfo) {
  const std::string invite =
      "grayjay://sync/" + encode(grayjay_invite_json(), sodium_base64_VARIANT_URLSAFE_NO_PADDING);
  auto decoded = decode_invite(invite);
  ASSERT_TRUE(decoded.has_value()) << decoded.error().display();
  EXPECT_EQ(decoded->public_key, KEY);
  EXPECT_EQ(decoded->addresses, std::vector<std::string>{"192.168.1.20"});
  EXPECT_EQ(decoded->port, 12315);
  ASSERT_TRUE(decoded->pairing_code.has_value());
  EXPECT_EQ(decoded->pairing_code->view(), CODE);
  // debug() hides the code while view() still returns it.
  EXPECT_EQ(decoded->pairing_code->debug(), "<redacted>");
}

TEST(DecodeInvite, SamePayloadInEachBase64Variant) {
  // Padding the JSON until its length leaves a remainder of 1 makes every variant write the text differently:
  // "?" and "~" give "+" and "/" in the standard alphabet.
  std::string json = "{\"note\":\"~~~???~~~\"," + grayjay_invite_json().substr(1);
  while (json.size() % 3 != 1) json.insert(1, 1, ' ');
  const std::array<int, 4> variants = {sodium_base64_VARIANT_ORIGINAL, sodium_base64_VARIANT_ORIGINAL_NO_PADDING,
                                       sodium_base64_VARIANT_URLSAFE, sodium_base64_VARIANT_URLSAFE_NO_PADDING};
  std::set<std::string> texts;
  for (const int variant : variants) {
    const std::string payload = encode(json, variant);
    texts.insert(payload);
    SCOPED_TRACE(payload);
    auto decoded = decode_invite(payload);
    ASSERT_TRUE(decoded.has_value()) << decoded.error().display();
    EXPECT_EQ(decoded->public_key, KEY);
    EXPECT_EQ(decoded->port, 12315);
  }
  // Four distinct texts show that each variant was exercised with its own spelling, not one text
  // read four times.
  EXPECT_EQ(texts.size(), 4u);
  const std::string standard = encode(json, sodium_base64_VARIANT_ORIGINAL);
  // A '/' cannot occur in URL-safe text, so this text is readable only with the original alphabet.
  ASSERT_NE(standard.find('/'), std::string::npos);
  // With a length of 1 modulo 3, the standard text already ends in two '='. One more makes three,
  // which no variant accepts.
  auto extra_padding = decode_invite(standard + "=");
  ASSERT_FALSE(extra_padding.has_value());
  EXPECT_EQ(extra_padding.error().display(), "pairing failed: invalid base64 value");
}

TEST(DecodeInviteBase64, TriesTheFourVariantsAndRefusesNonCanonicalText) {
  struct Row {
    std::string name;
    std::string text;
    std::optional<std::string> bytes;
  };
  const std::string bytes = "\xfb\xff\xfe";  // "+//+" standard, "-__-" URL-safe
  // Canonical means the unused trailing bits are zero. In "+/8", three characters carry 18 bits
  // for 16 bits of data. '8' is index 60, binary 111100, and ends in 00, while '9' is 61, binary
  // 111101, and does not. Five characters leave one stray character that cannot form a byte.
  const std::vector<Row> rows = {
      {"standard", "+//+", bytes},
      {"url-safe", "-__-", bytes},
      {"standard padded", "+/8=", std::string("\xfb\xff")},
      {"standard unpadded", "+/8", std::string("\xfb\xff")},
      {"url-safe padded", "-_8=", std::string("\xfb\xff")},
      {"url-safe unpadded", "-_8", std::string("\xfb\xff")},
      {"white space around", "\n +/8= \t", std::string("\xfb\xff")},
      {"empty text", "", std::string()},
      {"alphabets mixed", "+_8=", std::nullopt},
      {"two padding characters where one belongs", "+/8==", std::nullopt},
      {"padding inside", "+/=8", std::nullopt},
      {"non-zero trailing bits", "+/9=", std::nullopt},
      {"non-zero trailing bits unpadded", "+/9", std::nullopt},
      {"impossible length", "+/8+/", std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto decoded = decode_invite_base64(row.text);
    if (!row.bytes.has_value()) {
      ASSERT_FALSE(decoded.has_value());
      // Every malformed text gives the same pairing error, whichever rule it broke.
      EXPECT_EQ(decoded.error(), SyncError::pairing("invalid base64 value"));
      continue;
    }
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(decoded->data()), decoded->size()), *row.bytes);
  }
}

// Stored descriptors go through the same route bounds without a pairing code. Port -1 is outside
// the range, and a key that is not base64 reports the base64 error, not the bounds one.
TEST(CheckPairingMetadata, StoredRouteBoundsWithoutPairingCode) {
  EXPECT_TRUE(check_pairing_metadata(PeerDescriptor{KEY, {"h"}, 12315}).has_value());
  EXPECT_EQ(check_pairing_metadata(PeerDescriptor{KEY, {"h"}, -1}).error(),
            SyncError::pairing("pairing metadata is malformed or exceeds its bounds"));
  EXPECT_EQ(check_pairing_metadata(PeerDescriptor{"??", {"h"}, 1}).error(), SyncError::pairing("invalid base64 value"));
}

}  // namespace
}  // namespace zuno::sync
