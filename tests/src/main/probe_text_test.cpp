/*
 * Tests the text helpers the probes print with: URL shortening, a sampled frame checksum, image
 * format sniffing, channel-name normalization, and the debug forms of mode errors and back-end
 * results, each checked against fixed inputs and outputs.
 */
#include "src/main/probe_text.h"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "src/main/mode_outcome.h"

namespace zuno::main {
namespace {

TEST(ShortUrl, DropsTheQueryAndCutsAtSeventyTwoBytesOnACharacterBoundary) {
  const std::string hundred(100, 'a');
  // 71 ASCII bytes and a two-byte character: bytes 72 and 73 form one character.
  const std::string split = std::string(71, 'b') + "é" + "tail";
  const std::string exact = std::string(72, 'c');
  const struct {
    std::string url;
    std::string shown;
  } rows[] = {
      {"", "<none>"},
      {"?only=query", ""},
      {"https://i.ytimg.com/vi/x/hq.jpg?sqp=abc", "https://i.ytimg.com/vi/x/hq.jpg"},
      {hundred, std::string(72, 'a') + "…"},
      {split, split + "…"},
      {exact, exact},
      {exact + "?" + hundred, exact},
      {std::string(70, 'd') + "é", std::string(70, 'd') + "é"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.url);
    EXPECT_EQ(short_url(row.url), row.shown);
  }
}

TEST(FrameChecksum, SamplesEveryNinetySeventhByte) {
  constexpr std::uint64_t OFFSET = 14695981039346656037ull;
  constexpr std::uint64_t PRIME = 1099511628211ull;
  std::vector<std::uint8_t> bytes(98, 0x11);
  bytes[0] = 0x01;
  bytes[97] = 0x02;
  // Each sample is folded in by XOR and then multiplication by PRIME; of 98 bytes only indices 0
  // and 97 are sampled, so 97 bytes give one step, all 98 give two, and an empty span leaves
  // OFFSET.
  const std::uint64_t first = (OFFSET ^ 0x01) * PRIME;
  EXPECT_EQ(frame_checksum({}), OFFSET);
  EXPECT_EQ(frame_checksum(std::span(bytes).first(97)), first);
  EXPECT_EQ(frame_checksum(bytes), (first ^ 0x02) * PRIME);
  // A byte between two samples changes nothing.
  bytes[50] = 0xff;
  EXPECT_EQ(frame_checksum(bytes), (first ^ 0x02) * PRIME);
}

TEST(SniffImageFormat, NamesTheFormatOfTheFirstBytes) {
  const struct {
    std::string bytes;
    std::string_view format;
  } rows[] = {
      {"\xFF\xD8\xFF\xE0", "JPEG"},
      {"\x89PNG\r\n", "PNG"},
      {std::string("RIFF\x10\0\0\0WEBPVP8 ", 16), "WEBP"},
      {std::string("RIFF\x10\0\0\0WAVE", 12), "OTHER"},
      {"GIF89a", "GIF"},
      {"\xFF\xD8", "OTHER"},
      {"", "OTHER"},
      {"<html>", "OTHER"},
  };
  // A two-byte JPEG start and a RIFF container that is not WEBP both give OTHER.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.format);
    const std::vector<std::uint8_t> bytes(row.bytes.begin(), row.bytes.end());
    EXPECT_EQ(sniff_image_format(bytes), row.format);
  }
}

TEST(NormalizedChannelName, TrimsAndLowersWithUnicodeRules) {
  EXPECT_EQ(normalized_channel_name("  Ünïcode CHANNEL\u3000"), "ünïcode channel");
  // The last capital sigma lowers to the final form, giving σας; in the line above the trailing
  // ideographic space is trimmed like the ASCII spaces.
  EXPECT_EQ(normalized_channel_name("ΣΑΣ"), "σας");
}

TEST(ModeError, ShowsTextsQuotedAndBackEndErrorsUnchanged) {
  EXPECT_EQ(ModeError::text("yt-dlp backend: \"x\"").debug(), R"("yt-dlp backend: \"x\"")");
  EXPECT_EQ(ModeError::backend(api::BackendError("search: down")).debug(), R"(BackendError("search: down"))");
}

TEST(BackendResultDebug, NamesTheVariantAroundTheRecords) {
  model::Video video;
  video.id = "a";
  model::Channel channel;
  channel.name = "C";
  const std::string video_form = video.debug();
  EXPECT_EQ(backend_result_debug(api::BackendResult::video(video)), "Video(" + video_form + ")");
  EXPECT_EQ(backend_result_debug(api::BackendResult::videos({video, video})),
            "Videos([" + video_form + ", " + video_form + "])");
  EXPECT_EQ(backend_result_debug(api::BackendResult::channel({channel, {video}})),
            "Channel { channel: " + channel.debug() + ", uploads: [" + video_form + "] }");
}

}  // namespace
}  // namespace zuno::main
