#pragma once
// Helpers shared by the engine's tests and benchmarks: short WebM clips made with GStreamer on the spot, an
// HTTP route that serves one with byte ranges (GStreamer's HTTP source seeks with Range requests), and the
// sampled picture checksum the playback probe uses.

#include <gst/gst.h>

#include <charconv>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lib/base/fnv.h"
#include "support/http_test_server.h"

namespace dore_devad::engine::testing {

struct ClipSpec {
  std::string pattern = "ball";  // videotestsrc pattern, with any further properties of the source after it
  int width = 160;
  int height = 120;
  std::string pixel_aspect_ratio = "1/1";  // how much wider than tall each pixel is shown
  int frames = 100;                        // at 25 a second
  bool video = true;
  bool audio = true;
  // Empty: the raw pictures are stored as they are (in Matroska, not WebM).
  std::string encoder = "vp8enc deadline=1 keyframe-max-dist=25";
  std::string muxer = "webmmux";
  std::string video_format;  // the raw format given to the encoder; its own choice when empty
  std::string colorimetry;   // of that format (with it only), e.g. "1:4:0:0" for full-range BT.601
};

// Encodes the clip into `path` (VP8, or what `spec.encoder` makes, and Vorbis in WebM, or what `spec.muxer`
// makes) and waits at most 60 seconds for it. Returns the failure text, or nothing on success.
inline std::optional<std::string> make_clip(const std::filesystem::path& path, const ClipSpec& spec = {}) {
  gst_init(nullptr, nullptr);
  std::string description;
  if (spec.video) {
    description = "videotestsrc pattern=" + spec.pattern + " num-buffers=" + std::to_string(spec.frames) +
                  " ! video/x-raw,width=" + std::to_string(spec.width) + ",height=" + std::to_string(spec.height) +
                  ",framerate=25/1,pixel-aspect-ratio=" + spec.pixel_aspect_ratio;
    if (!spec.video_format.empty()) {
      // The source paints RGB and the converter makes the format asked for, in its colorimetry: the source
      // itself would paint limited-range values whatever range its format names.
      description += ",format=BGRx ! videoconvert ! video/x-raw,format=" + spec.video_format;
      if (!spec.colorimetry.empty()) description += ",colorimetry=" + spec.colorimetry;
    }
    if (!spec.encoder.empty()) description += " ! " + spec.encoder;
    description += " ! mux. ";
  }
  description += spec.muxer + " name=mux ! filesink name=out";
  if (spec.audio) {
    // 1024 samples a buffer at 44.1 kHz: as many buffers as make the video's length.
    const int audio_buffers = spec.frames * 44100 / 25 / 1024 + 1;
    description +=
        " audiotestsrc num-buffers=" + std::to_string(audio_buffers) + " ! audioconvert ! vorbisenc ! queue ! mux.";
  }
  GError* error = nullptr;
  GstElement* pipeline = gst_parse_launch(description.c_str(), &error);
  if (pipeline == nullptr || error != nullptr) {
    std::string text = error != nullptr ? error->message : "gst_parse_launch failed";
    g_clear_error(&error);
    if (pipeline != nullptr) gst_object_unref(pipeline);
    return text;
  }
  GstElement* out = gst_bin_get_by_name(GST_BIN(pipeline), "out");
  g_object_set(out, "location", path.c_str(), nullptr);
  gst_object_unref(out);

  std::optional<std::string> failure;
  if (gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
    failure = "the clip pipeline did not start";
  } else {
    GstBus* bus = gst_element_get_bus(pipeline);
    GstMessage* message = gst_bus_timed_pop_filtered(bus, 60 * GST_SECOND,
                                                     static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    if (message == nullptr) {
      failure = "the clip was not finished within 60 seconds";
    } else {
      if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
        GError* clip_error = nullptr;
        gst_message_parse_error(message, &clip_error, nullptr);
        failure = clip_error != nullptr ? clip_error->message : "clip error";
        g_clear_error(&clip_error);
      }
      gst_message_unref(message);
    }
    gst_object_unref(bus);
  }
  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_object_unref(pipeline);
  return failure;
}

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Answers GET with the whole body, or with the range "bytes=FIRST-" / "bytes=FIRST-LAST" as 206.
inline zuno::testing::HttpHandler serve_with_ranges(std::string body, std::string content_type = "video/webm") {
  return [body = std::move(body), content_type](const zuno::testing::ReceivedRequest& request) {
    using zuno::testing::HttpReply;
    HttpReply reply;
    reply.headers = {{"Content-Type", content_type}, {"Accept-Ranges", "bytes"}};
    const std::optional<std::string> range = request.header("Range");
    const std::string_view prefix = "bytes=";
    if (!range.has_value() || !range->starts_with(prefix)) {
      reply.body = body;
      return reply;
    }
    const std::string_view spec = std::string_view(*range).substr(prefix.size());
    const std::size_t dash = spec.find('-');
    std::uint64_t first = 0;
    std::uint64_t last = body.empty() ? 0 : body.size() - 1;
    const bool first_ok = dash != std::string_view::npos && dash > 0 &&
                          std::from_chars(spec.data(), spec.data() + dash, first).ec == std::errc();
    if (first_ok && dash + 1 < spec.size()) {
      std::uint64_t asked_last = 0;
      if (std::from_chars(spec.data() + dash + 1, spec.data() + spec.size(), asked_last).ec == std::errc()) {
        last = std::min<std::uint64_t>(asked_last, last);
      }
    }
    if (!first_ok || first >= body.size() || first > last) {
      reply.status = 416;
      reply.headers.push_back({"Content-Range", "bytes */" + std::to_string(body.size())});
      return reply;
    }
    reply.status = 206;
    reply.headers.push_back({"Content-Range", "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" +
                                                  std::to_string(body.size())});
    reply.body = body.substr(first, last - first + 1);
    return reply;
  };
}

// FNV-1a 64 over every 97th byte of a picture, starting with the first.
inline std::uint64_t frame_checksum(std::span<const std::uint8_t> bytes) {
  std::uint64_t hash = zuno::FNV64_OFFSET;
  for (std::size_t i = 0; i < bytes.size(); i += 97) hash = zuno::fnv1a64_byte(hash, bytes[i]);
  return hash;
}

}  // namespace dore_devad::engine::testing
