// The decoding engine: one playbin per opened stream. Video goes to an appsink that takes the decoder's frames at
// their own size and in their own format, and scales and converts each into a picture of the engine's own in one
// pass (libswscale), at the owner's size when it asked for one, with black bars keeping the proportions.
// The sink does not declare GstVideoMeta: FFmpeg's decoders would then hand over the frames they still hold as
// references, which GStreamer copies into freshly allocated memory; without it they copy each frame once into
// a pooled buffer, which costs less. Sound goes to the default audio sink or to a fakesink.
// The appsink's callbacks run on GStreamer's streaming thread and hand each picture to the engine's PictureSlot;
// everything else (state changes, seeking, the bus) happens on the owner's thread inside the engine's calls.

#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/video/video.h>
#include <malloc.h>

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <atomic>
#include <cstring>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "lib/base/log.h"
#include "lib/base/thread.h"
#include "platform/dore_devad/engine_backend.h"

namespace dore_devad::engine {

namespace {

constexpr std::string_view LOG_TARGET = "dore_devad::engine";

// The decoded formats the sink converts itself, in the order it prefers them, with libswscale's name for each.
// A decoder's output in one of these reaches the sink untouched; anything else is converted into one of them by
// the converter playbin puts in front of the sink.
struct SourceFormat {
  GstVideoFormat gst;
  AVPixelFormat av;
};
constexpr SourceFormat SOURCE_FORMATS[] = {
    {GST_VIDEO_FORMAT_I420, AV_PIX_FMT_YUV420P},
    {GST_VIDEO_FORMAT_NV12, AV_PIX_FMT_NV12},
    {GST_VIDEO_FORMAT_Y42B, AV_PIX_FMT_YUV422P},
    {GST_VIDEO_FORMAT_Y444, AV_PIX_FMT_YUV444P},
    {GST_VIDEO_FORMAT_NV21, AV_PIX_FMT_NV21},
    {GST_VIDEO_FORMAT_A420, AV_PIX_FMT_YUVA420P},
    {GST_VIDEO_FORMAT_I420_10LE, AV_PIX_FMT_YUV420P10LE},
    {GST_VIDEO_FORMAT_I422_10LE, AV_PIX_FMT_YUV422P10LE},
    {GST_VIDEO_FORMAT_Y444_10LE, AV_PIX_FMT_YUV444P10LE},
    {GST_VIDEO_FORMAT_I420_12LE, AV_PIX_FMT_YUV420P12LE},
    {GST_VIDEO_FORMAT_I422_12LE, AV_PIX_FMT_YUV422P12LE},
    {GST_VIDEO_FORMAT_Y444_12LE, AV_PIX_FMT_YUV444P12LE},
    {GST_VIDEO_FORMAT_P010_10LE, AV_PIX_FMT_P010LE},
    {GST_VIDEO_FORMAT_GRAY8, AV_PIX_FMT_GRAY8},
    {GST_VIDEO_FORMAT_BGRx, AV_PIX_FMT_BGR0},
    {GST_VIDEO_FORMAT_BGRA, AV_PIX_FMT_BGRA},
    {GST_VIDEO_FORMAT_RGBx, AV_PIX_FMT_RGB0},
    {GST_VIDEO_FORMAT_RGBA, AV_PIX_FMT_RGBA},
};

// QImage::Format_RGB32 is a native 32-bit 0xffRRGGBB word (B, G, R, x in memory on little-endian machines, x, R,
// G, B on big-endian ones); libswscale fills the unused byte with 255.
constexpr AVPixelFormat PICTURE_FORMAT = AV_PIX_FMT_0RGB32;

// Bilinear, as GStreamer's scaler did before; libswscale's SIMD paths make it cheaper than its other methods
// but the nearest pixel, whose shimmer on fine detail is plain to see.
constexpr int SCALE_METHOD = SWS_BILINEAR;

constexpr std::uint32_t OPAQUE_BLACK = 0xff000000u;

// Pictures larger than this on either side are refused: no real stream comes near it, and the product of
// the two stays far inside 32 bits of bytes per line.
constexpr int MAX_PICTURE_SIDE = 16384;

constexpr std::string_view NO_VIDEO = "the stream has no video that can be shown";

// playbin's "flags" bit for subtitles (GstPlayFlags lives in the plug-in, not in a public header).
constexpr guint PLAY_FLAG_TEXT = 1u << 2;

const char* source_name(GstMessage* message) {
  GstObject* source = GST_MESSAGE_SRC(message);
  return source != nullptr && GST_OBJECT_NAME(source) != nullptr ? GST_OBJECT_NAME(source) : "";
}

// The name of the marker the engine posts on its pipeline's bus before each seek.
constexpr const char* SEEK_MARK = "dore-devad-seek";

// Hardware decoders of the va plug-in, which registers only those its device can run (none without one).
constexpr const char* HARDWARE_DECODERS[] = {"vah264dec", "vah265dec", "vavp8dec", "vavp9dec", "vaav1dec"};
// FFmpeg's VP8 and VP9 decoders take markedly less processor time than libvpx's, which GStreamer ranks first.
constexpr const char* PREFERRED_SOFTWARE_DECODERS[] = {"avdec_vp8", "avdec_vp9"};

void set_decoder_rank(const char* name, guint rank) {
  GstPluginFeature* feature = gst_registry_lookup_feature(gst_registry_get(), name);
  if (feature == nullptr) return;
  gst_plugin_feature_set_rank(feature, rank);
  gst_object_unref(feature);
}

// Set before the first pipeline exists: decoding bins read the ranks when they first list the decoders.
void rank_decoders() {
  for (const char* name : PREFERRED_SOFTWARE_DECODERS) set_decoder_rank(name, GST_RANK_PRIMARY + 1);
  for (const char* name : HARDWARE_DECODERS) set_decoder_rank(name, GST_RANK_PRIMARY + 2);
}

// Whether `object` is one of the hardware decoders.
bool is_hardware_decoder(GstObject* object) {
  if (object == nullptr || !GST_IS_ELEMENT(object)) return false;
  GstElementFactory* factory = gst_element_get_factory(GST_ELEMENT(object));
  if (factory == nullptr) return false;
  const std::string_view name = gst_plugin_feature_get_name(GST_PLUGIN_FEATURE(factory));
  return std::find(std::begin(HARDWARE_DECODERS), std::end(HARDWARE_DECODERS), name) != std::end(HARDWARE_DECODERS);
}

// After a hardware decoder failed on a stream, software decoding is used for the rest of the run. Answers
// whether that changed anything (false once they are already set aside).
bool set_hardware_decoders_aside() {
  static std::atomic<bool> aside{false};
  if (aside.exchange(true)) return false;
  for (const char* name : HARDWARE_DECODERS) set_decoder_rank(name, GST_RANK_NONE);
  zuno::log::warn(LOG_TARGET, "the hardware video decoder failed; decoding in software from now on");
  return true;
}

// GStreamer starts once per process; a failure is kept and reported by every engine that tries.
const std::optional<std::string>& gstreamer_start_failure() {
  static std::once_flag once;
  static std::optional<std::string> failure;
  std::call_once(once, [] {
    GError* error = nullptr;
    if (!gst_init_check(nullptr, nullptr, &error)) {
      failure = error != nullptr ? std::string(error->message) : std::string("unknown failure");
      g_clear_error(&error);
      return;
    }
    rank_decoders();
  });
  return failure;
}

// The size the owner asked pictures to have; 0 x 0 for the stream's own.
struct PictureSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const PictureSize&) const = default;
};

// What the video sink accepts: the decoded formats it converts itself, at any size.
GstCaps* video_sink_caps() {
  GValue formats = G_VALUE_INIT;
  g_value_init(&formats, GST_TYPE_LIST);
  for (const SourceFormat& format : SOURCE_FORMATS) {
    GValue name = G_VALUE_INIT;
    g_value_init(&name, G_TYPE_STRING);
    g_value_set_static_string(&name, gst_video_format_to_string(format.gst));
    gst_value_list_append_and_take_value(&formats, &name);
  }
  GstCaps* caps = gst_caps_new_empty_simple("video/x-raw");
  gst_caps_set_value(caps, "format", &formats);
  g_value_unset(&formats);
  return caps;
}

std::optional<AVPixelFormat> av_format(GstVideoFormat format) {
  for (const SourceFormat& known : SOURCE_FORMATS) {
    if (known.gst == format) return known.av;
  }
  return std::nullopt;
}

// libswscale's name for the matrix of a YUV stream; streams that do not say are read as their size suggests
// (GstVideoInfo has already filled that in from the caps).
int swscale_matrix(GstVideoColorMatrix matrix) {
  switch (matrix) {
    case GST_VIDEO_COLOR_MATRIX_BT709: return SWS_CS_ITU709;
    case GST_VIDEO_COLOR_MATRIX_FCC: return SWS_CS_FCC;
    case GST_VIDEO_COLOR_MATRIX_SMPTE240M: return SWS_CS_SMPTE240M;
    case GST_VIDEO_COLOR_MATRIX_BT2020: return SWS_CS_BT2020;
    default: return SWS_CS_ITU601;
  }
}

}  // namespace

zuno::WorkerThread start_in_background() {
  static std::once_flag once;
  zuno::WorkerThread thread;
  std::call_once(once, [&thread] {
    auto started = zuno::WorkerThread::start("dore-devad-gst-init", [] { (void)gstreamer_start_failure(); });
    if (started.has_value()) {
      thread = std::move(*started);
    } else {
      zuno::log::warn(LOG_TARGET, "could not start GStreamer in the background",
                      {{"error", started.error().message()}});
    }
  });
  return thread;
}

namespace {

// Where a picture of `source` proportions goes inside a picture of `target` size: centred, as large as fits.
struct Placement {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

Placement place(int source_width, int source_height, int par_n, int par_d, PictureSize target) {
  const auto width = static_cast<int>(target.width);
  const auto height = static_cast<int>(target.height);
  // The shown proportions: the stream's pixels are par_n / par_d as wide as they are tall.
  const double aspect = static_cast<double>(source_width) * std::max(par_n, 1) /
                        (static_cast<double>(source_height) * std::max(par_d, 1));
  Placement placed{0, 0, width, height};
  if (static_cast<double>(width) > aspect * height) {
    placed.width = std::clamp(static_cast<int>(std::lround(aspect * height)), 1, width);
  } else {
    placed.height = std::clamp(static_cast<int>(std::lround(width / aspect)), 1, height);
  }
  placed.x = (width - placed.width) / 2;
  placed.y = (height - placed.height) / 2;
  return placed;
}

// Paints everything of `picture` outside `inside` opaque black.
void fill_bars(Picture& picture, const Placement& inside) {
  auto* words = reinterpret_cast<std::uint32_t*>(picture.owned.data());
  const std::size_t line = picture.stride / 4;
  for (std::uint32_t y = 0; y < picture.height; ++y) {
    std::uint32_t* row = words + y * line;
    const bool in_picture = static_cast<int>(y) >= inside.y && static_cast<int>(y) < inside.y + inside.height;
    if (!in_picture) {
      std::fill(row, row + picture.width, OPAQUE_BLACK);
      continue;
    }
    std::fill(row, row + inside.x, OPAQUE_BLACK);
    std::fill(row + inside.x + inside.width, row + picture.width, OPAQUE_BLACK);
  }
}

// What a scaler was made for; another stream format, size or colour matrix makes a new one.
struct ScalerKey {
  GstVideoFormat format = GST_VIDEO_FORMAT_UNKNOWN;
  int source_width = 0;
  int source_height = 0;
  int width = 0;
  int height = 0;
  int matrix = 0;
  bool full_range = false;
  bool operator==(const ScalerKey&) const = default;
};

// State of the video sink, owned by the appsink (freed by its destroy notification). The callbacks run on the
// streaming thread and set_size()/redraw() on the owner's: `mutex` keeps them apart.
struct SinkContext {
  std::shared_ptr<PictureSlot> pictures;

  std::mutex mutex;
  PictureSize size;         // asked for by the owner; 0 x 0 for the stream's own
  GstCaps* caps = nullptr;  // the caps `info` was read from
  GstVideoInfo info{};
  SwsContext* scaler = nullptr;
  ScalerKey scaler_key;
  // The frame shown last, kept so that a paused picture can be drawn again at a new size.
  GstSample* shown = nullptr;
  // The picture shown while paused is rendered again when playback starts: it is published once.
  GstBuffer* preroll_buffer = nullptr;

  ~SinkContext() {
    if (caps != nullptr) gst_caps_unref(caps);
    if (shown != nullptr) gst_sample_unref(shown);
    if (preroll_buffer != nullptr) gst_buffer_unref(preroll_buffer);
    sws_freeContext(scaler);
  }

  // The scaler for this frame, made again when what it was made for changed. Null when libswscale refuses.
  SwsContext* scaler_for(const ScalerKey& key, AVPixelFormat format) {
    if (scaler != nullptr && key == scaler_key) return scaler;
    sws_freeContext(scaler);
    scaler = sws_getContext(key.source_width, key.source_height, format, key.width, key.height, PICTURE_FORMAT,
                            SCALE_METHOD, nullptr, nullptr, nullptr);
    scaler_key = key;
    if (scaler == nullptr) return nullptr;
    const int* coefficients = sws_getCoefficients(key.matrix);
    sws_setColorspaceDetails(scaler, coefficients, key.full_range ? 1 : 0, coefficients, 1, 0, 1 << 16, 1 << 16);
    return scaler;
  }
};

// Why a frame was not made into a picture when the stream itself is at fault; nothing when it was published, or
// when the frame was left out for a passing reason.
using Refusal = std::optional<std::string>;

// Scales and converts the frame of `sample` into a picture of the engine's own and publishes it. The frame's
// memory is read where the decoder left it, and only while the picture is made; the caller keeps its own
// reference to `sample`, and one more is taken in `context.shown`, so that a paused picture can be drawn again at
// a new size. Called with the context's mutex held.
Refusal publish_sample(SinkContext& context, GstSample* sample) {
  GstCaps* caps = gst_sample_get_caps(sample);
  GstBuffer* buffer = gst_sample_get_buffer(sample);
  if (caps == nullptr || buffer == nullptr) return {};
  if (caps != context.caps) {
    GstVideoInfo info;
    if (!gst_video_info_from_caps(&info, caps)) return {};
    gst_caps_replace(&context.caps, caps);
    context.info = info;
  }
  const GstVideoInfo& info = context.info;
  const int source_width = GST_VIDEO_INFO_WIDTH(&info);
  const int source_height = GST_VIDEO_INFO_HEIGHT(&info);
  if (source_width <= 0 || source_height <= 0) return {};
  if (source_width > MAX_PICTURE_SIDE || source_height > MAX_PICTURE_SIDE) {
    return "the stream's pictures are " + std::to_string(source_width) + " x " + std::to_string(source_height) +
           " pixels, more than the " + std::to_string(MAX_PICTURE_SIDE) + " a side that can be shown";
  }
  const std::optional<AVPixelFormat> format = av_format(GST_VIDEO_INFO_FORMAT(&info));
  if (!format.has_value()) return {};
  const PictureSize target = context.size.width > 0 ? context.size
                                                    : PictureSize{static_cast<std::uint32_t>(source_width),
                                                                  static_cast<std::uint32_t>(source_height)};
  const Placement placed =
      place(source_width, source_height, GST_VIDEO_INFO_PAR_N(&info), GST_VIDEO_INFO_PAR_D(&info), target);
  const bool yuv = GST_VIDEO_INFO_IS_YUV(&info);
  const ScalerKey key{GST_VIDEO_INFO_FORMAT(&info),
                      source_width,
                      source_height,
                      placed.width,
                      placed.height,
                      yuv ? swscale_matrix(info.colorimetry.matrix) : SWS_CS_DEFAULT,
                      !yuv || info.colorimetry.range == GST_VIDEO_COLOR_RANGE_0_255};
  SwsContext* scaler = context.scaler_for(key, *format);
  if (scaler == nullptr) return {};

  GstVideoFrame frame;
  if (!gst_video_frame_map(&frame, &info, buffer, GST_MAP_READ)) return {};
  std::shared_ptr<Picture> picture = context.pictures->acquire(target.width, target.height);
  if (placed.width != static_cast<int>(target.width) || placed.height != static_cast<int>(target.height)) {
    fill_bars(*picture, placed);
  }
  const std::uint8_t* planes[GST_VIDEO_MAX_PLANES] = {};
  int strides[GST_VIDEO_MAX_PLANES] = {};
  for (guint plane = 0; plane < GST_VIDEO_FRAME_N_PLANES(&frame); ++plane) {
    planes[plane] = static_cast<const std::uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, plane));
    strides[plane] = GST_VIDEO_FRAME_PLANE_STRIDE(&frame, plane);
  }
  std::uint8_t* const target_planes[] = {picture->owned.data() + static_cast<std::size_t>(placed.y) * picture->stride +
                                         static_cast<std::size_t>(placed.x) * 4};
  const int target_strides[] = {static_cast<int>(picture->stride)};
  const int lines = sws_scale(scaler, planes, strides, 0, source_height, target_planes, target_strides);
  gst_video_frame_unmap(&frame);
  if (lines != placed.height) return {};

  const GstClockTime pts = GST_BUFFER_PTS(buffer);
  const GstSegment* segment = gst_sample_get_segment(sample);
  if (GST_CLOCK_TIME_IS_VALID(pts) && segment != nullptr) {
    const guint64 stream_time = gst_segment_to_stream_time(segment, GST_FORMAT_TIME, pts);
    if (GST_CLOCK_TIME_IS_VALID(stream_time)) picture->pts_ms = stream_time / GST_MSECOND;
  }
  context.pictures->publish(std::move(picture));
  if (context.shown != sample) {
    if (context.shown != nullptr) gst_sample_unref(context.shown);
    context.shown = gst_sample_ref(sample);
  }
  return {};
}

// Ends the stream with an error on the bus saying why its pictures cannot be shown: the owner's thread reads it
// as it reads every other failure, and the stream stops rather than decoding pictures nobody sees.
GstFlowReturn refuse_stream(GstAppSink* sink, const std::string& why) {
  GST_ELEMENT_ERROR(sink, STREAM, FORMAT, ("%s", why.c_str()), (nullptr));
  return GST_FLOW_ERROR;
}

GstFlowReturn on_new_preroll(GstAppSink* sink, gpointer data) {
  auto& context = *static_cast<SinkContext*>(data);
  GstSample* sample = gst_app_sink_pull_preroll(sink);
  if (sample == nullptr) return GST_FLOW_OK;
  GstBuffer* buffer = gst_sample_get_buffer(sample);
  Refusal refusal;
  {
    std::lock_guard lock(context.mutex);
    // Kept referenced so that the comparison in on_new_sample cannot meet a recycled address.
    gst_buffer_replace(&context.preroll_buffer, buffer);
    refusal = publish_sample(context, sample);
  }
  gst_sample_unref(sample);
  return refusal.has_value() ? refuse_stream(sink, *refusal) : GST_FLOW_OK;
}

GstFlowReturn on_new_sample(GstAppSink* sink, gpointer data) {
  auto& context = *static_cast<SinkContext*>(data);
  GstSample* sample = gst_app_sink_pull_sample(sink);
  if (sample == nullptr) return GST_FLOW_OK;
  Refusal refusal;
  {
    std::lock_guard lock(context.mutex);
    const bool shown_while_paused =
        context.preroll_buffer != nullptr && gst_sample_get_buffer(sample) == context.preroll_buffer;
    gst_buffer_replace(&context.preroll_buffer, nullptr);
    if (!shown_while_paused) refusal = publish_sample(context, sample);
  }
  gst_sample_unref(sample);
  return refusal.has_value() ? refuse_stream(sink, *refusal) : GST_FLOW_OK;
}

void free_sink_context(gpointer data) { delete static_cast<SinkContext*>(data); }

// A floating reference, or null when the app plug-in is missing. `context` is set to the sink's state, which
// lives as long as the sink.
GstElement* make_video_sink(std::shared_ptr<PictureSlot> pictures, PictureSize size, SinkContext*& context) {
  GstElement* sink = gst_element_factory_make("appsink", nullptr);
  if (sink == nullptr) return nullptr;
  GstCaps* caps = video_sink_caps();
  // Pictures are taken at their presentation time (sync), late ones are dropped upstream (qos), and the sink
  // keeps no picture of its own beyond the one being handed over.
  g_object_set(sink, "caps", caps, "sync", TRUE, "qos", TRUE, "max-lateness", gint64{20 * GST_MSECOND}, "max-buffers",
               1u, "drop", TRUE, "enable-last-sample", FALSE, "emit-signals", FALSE, nullptr);
  gst_caps_unref(caps);

  GstAppSinkCallbacks callbacks{};
  callbacks.new_preroll = on_new_preroll;
  callbacks.new_sample = on_new_sample;
  context = new SinkContext{};
  context->pictures = std::move(pictures);
  context->size = size;
  gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, context, free_sink_context);
  return sink;
}

GstElement* make_discarding_audio_sink() {
  GstElement* sink = gst_element_factory_make("fakesink", nullptr);
  // In step with the clock, so that sound is consumed at playback speed like on a real device.
  if (sink != nullptr) g_object_set(sink, "sync", TRUE, nullptr);
  return sink;
}

// Whether an autoaudiosink brought to READY found a real output rather than settling for its own fake sink.
bool opened_real_output(GstElement* auto_sink) {
  bool real = false;
  GstIterator* children = gst_bin_iterate_elements(GST_BIN(auto_sink));
  GValue child = G_VALUE_INIT;
  while (gst_iterator_next(children, &child) == GST_ITERATOR_OK) {
    GstElementFactory* factory = gst_element_get_factory(GST_ELEMENT(g_value_get_object(&child)));
    const gchar* name = factory != nullptr ? gst_plugin_feature_get_name(GST_PLUGIN_FEATURE(factory)) : nullptr;
    if (name != nullptr && std::string_view(name) != "fakesink") real = true;
    g_value_reset(&child);
  }
  g_value_unset(&child);
  gst_iterator_free(children);
  return real;
}

// A floating reference, or null when not even a fakesink can be made. The default output is found by bringing
// an autoaudiosink to READY, which opens the best audio output it can; when none opens (no sound server, no
// sound card: headless machines) the sound is discarded by a fakesink of ours instead of failing the stream.
GstElement* make_audio_sink(AudioOutput output) {
  if (output == AudioOutput::DefaultDevice) {
    GstElement* sink = gst_element_factory_make("autoaudiosink", nullptr);
    if (sink != nullptr) {
      gst_object_ref_sink(sink);
      const bool opened =
          gst_element_set_state(sink, GST_STATE_READY) != GST_STATE_CHANGE_FAILURE && opened_real_output(sink);
      gst_element_set_state(sink, GST_STATE_NULL);
      if (opened) {
        // Back to a floating reference for the pipeline to take, like every other sink made here.
        g_object_force_floating(G_OBJECT(sink));
        return sink;
      }
      gst_object_unref(sink);
    }
    static std::once_flag logged;
    std::call_once(logged, [] { zuno::log::info(LOG_TARGET, "no audio output could be opened; sound is discarded"); });
  }
  return make_discarding_audio_sink();
}

// Names the video decoder a pipeline picked, so that the log tells which one decodes (and whether hardware
// decoding is in use). Runs on a streaming thread.
void log_video_decoder(GstBin* /*bin*/, GstBin* /*sub_bin*/, GstElement* element, gpointer /*data*/) {
  GstElementFactory* factory = gst_element_get_factory(element);
  if (factory == nullptr) return;
  const gchar* klass = gst_element_factory_get_metadata(factory, GST_ELEMENT_METADATA_KLASS);
  if (klass == nullptr || std::string_view(klass).find("Decoder/Video") == std::string_view::npos) return;
  zuno::log::info(LOG_TARGET, "video decoder", {{"element", gst_plugin_feature_get_name(GST_PLUGIN_FEATURE(factory))}});
}

class GstreamerBackend final : public MediaEngine::Backend {
 public:
  explicit GstreamerBackend(EngineOptions options) : m_options(options) {}
  ~GstreamerBackend() override { release_pipeline(); }

  void open_stream(const std::string& url) override { start(url); }

  void open_file(const std::filesystem::path& path) override {
    close();
    if (!ensure_gstreamer()) return;
    GError* error = nullptr;
    gchar* uri = gst_filename_to_uri(path.c_str(), &error);
    if (uri == nullptr) {
      m_early_events.push_back(MediaEvent::failure("the file could not be named for playback: " +
                                                   std::string(error != nullptr ? error->message : "unknown failure")));
      g_clear_error(&error);
      return;
    }
    start(uri);
    g_free(uri);
  }

  void close() override {
    release_pipeline();
    m_pictures->clear();
    m_early_events.clear();
    m_serial_at_open = m_pictures->serial();
    m_requested = GST_STATE_NULL;
    m_want_playing = false;
    m_prerolled = false;
    m_buffering_paused = false;
    m_live = false;
    m_ended = false;
    m_failed = false;
    m_start_failed = false;
    m_seen_buffering = false;
    m_first_picture_reported = false;
    m_pending_seek.reset();
    m_seek_target.reset();
    m_seeks_posted = 0;
    m_seeks_read = 0;
    m_duration.reset();
    m_last_position = 0;
    m_buffering = 0;
  }

  void play() override {
    if (m_pipeline == nullptr) return;
    // After the end, or standing at it after a seek there, playback starts again from the beginning.
    if (m_ended) seek(0);
    m_want_playing = true;
    apply_wanted_state();
  }

  void pause() override {
    if (m_pipeline == nullptr) return;
    m_want_playing = false;
    apply_wanted_state();
  }

  void set_muted(bool muted) override {
    m_muted = muted;
    if (m_pipeline != nullptr) g_object_set(m_pipeline, "mute", static_cast<gboolean>(muted), nullptr);
  }

  void seek(std::uint64_t position_ms) override {
    if (m_pipeline == nullptr) return;
    if (m_duration.has_value()) position_ms = std::min(position_ms, *m_duration);
    m_seek_target = position_ms;
    mark_end_of_seek();
    if (!m_prerolled) {
      // Nothing can seek before the stream has been typed and prerolled; done at the first ASYNC_DONE.
      m_pending_seek = position_ms;
      apply_wanted_state();
      return;
    }
    start_seek(position_ms);
  }

  void set_picture_size(std::uint32_t width, std::uint32_t height) override {
    PictureSize size{std::min<std::uint32_t>(width, MAX_PICTURE_SIDE),
                     std::min<std::uint32_t>(height, MAX_PICTURE_SIDE)};
    if (size.width == 0 || size.height == 0) size = {};
    if (size == m_picture_size) return;
    m_picture_size = size;
    if (m_sink_context == nullptr) return;
    std::lock_guard lock(m_sink_context->mutex);
    m_sink_context->size = size;
    // Playing, the next picture comes at the new size; otherwise the one shown is drawn again at it.
    // The frame kept there was shown once, so it is not refused now.
    if (!is_playing() && m_sink_context->shown != nullptr) (void)publish_sample(*m_sink_context, m_sink_context->shown);
  }

  void poll(std::vector<MediaEvent>& events) override {
    for (MediaEvent& event : m_early_events) events.push_back(std::move(event));
    m_early_events.clear();
    while (m_bus != nullptr) {
      GstMessage* message = gst_bus_pop(m_bus);
      if (message == nullptr) break;
      handle_message(message, events);
      gst_message_unref(message);
    }
    if (m_start_failed && !m_failed) {
      // The pipeline refused to start without saying why on the bus.
      fail("the stream could not be opened", events);
    }
    if (m_prerolled && !m_duration.has_value() && m_pipeline != nullptr) refresh_duration(events);
    if (!m_first_picture_reported && m_pictures->serial() > m_serial_at_open) {
      m_first_picture_reported = true;
      events.push_back(MediaEvent::first_picture());
    }
  }

  std::uint64_t position_ms() override {
    if (m_seek_target.has_value()) return *m_seek_target;
    if (m_ended && m_duration.has_value()) return *m_duration;
    // Until the pipeline stands in the state asked for, its sinks may still answer with the position of what
    // played before (or one reckoned from a clock not yet set again): the last settled answer stays.
    if (position_settled()) {
      gint64 position = 0;
      if (gst_element_query_position(m_pipeline, GST_FORMAT_TIME, &position) && position >= 0) {
        m_last_position = static_cast<std::uint64_t>(position) / GST_MSECOND;
      }
    }
    if (m_duration.has_value()) m_last_position = std::min(m_last_position, *m_duration);
    return m_last_position;
  }

  bool position_settled() override {
    if (m_pipeline == nullptr || m_failed || !m_prerolled || m_seek_target.has_value()) return false;
    GstState current = GST_STATE_VOID_PENDING;
    GstState pending = GST_STATE_VOID_PENDING;
    const GstStateChangeReturn result = gst_element_get_state(m_pipeline, &current, &pending, 0);
    return result != GST_STATE_CHANGE_FAILURE && result != GST_STATE_CHANGE_ASYNC && current == m_requested;
  }

  std::optional<std::uint64_t> duration_ms() const override { return m_duration; }
  std::uint8_t buffering_percent() const override { return m_buffering; }
  bool is_playing() const override { return m_pipeline != nullptr && m_want_playing && !m_ended; }

  std::uint64_t late_pictures() const override {
    if (m_video_sink == nullptr) return 0;
    GstStructure* stats = nullptr;
    g_object_get(m_video_sink, "stats", &stats, nullptr);
    guint64 dropped = 0;
    if (stats != nullptr) {
      gst_structure_get_uint64(stats, "dropped", &dropped);
      gst_structure_free(stats);
    }
    return dropped;
  }

 private:
  bool ensure_gstreamer() {
    if (const auto& failure = gstreamer_start_failure(); failure.has_value()) {
      m_early_events.push_back(MediaEvent::failure("GStreamer could not start: " + *failure));
      return false;
    }
    return true;
  }

  void start(const std::string& uri) {
    close();
    if (!ensure_gstreamer()) return;
    GstElement* playbin = gst_element_factory_make("playbin", nullptr);
    if (playbin == nullptr) {
      m_early_events.push_back(MediaEvent::failure("the GStreamer playback element (playbin) is missing"));
      return;
    }
    gst_object_ref_sink(playbin);
    SinkContext* sink_context = nullptr;
    GstElement* video_sink = make_video_sink(m_pictures, m_picture_size, sink_context);
    GstElement* audio_sink = make_audio_sink(m_options.audio);
    if (video_sink == nullptr || audio_sink == nullptr) {
      if (video_sink != nullptr) gst_object_unref(gst_object_ref_sink(video_sink));
      if (audio_sink != nullptr) gst_object_unref(gst_object_ref_sink(audio_sink));
      gst_object_unref(playbin);
      m_early_events.push_back(MediaEvent::failure("the GStreamer sink elements (appsink, fakesink) are missing"));
      return;
    }
    guint flags = 0;
    g_object_get(playbin, "flags", &flags, nullptr);
    g_object_set(playbin, "uri", uri.c_str(), "video-sink", video_sink, "audio-sink", audio_sink, "flags",
                 flags & ~PLAY_FLAG_TEXT, nullptr);
    g_signal_connect(playbin, "deep-element-added", G_CALLBACK(log_video_decoder), nullptr);
    m_pipeline = playbin;
    m_video_sink = GST_ELEMENT(gst_object_ref(video_sink));
    m_sink_context = sink_context;
    m_uri = uri;
    if (m_muted) g_object_set(m_pipeline, "mute", TRUE, nullptr);
    m_bus = gst_element_get_bus(m_pipeline);
    set_state(GST_STATE_PAUSED);
  }

  // Opens the same stream again where it was, playing or paused as before (after a hardware decoder failed).
  void reopen() {
    const std::string uri = m_uri;
    const bool playing = m_want_playing;
    const std::uint64_t position = position_ms();
    start(uri);
    if (position > 0) seek(position);
    if (playing) play();
  }

  void release_pipeline() {
    if (m_video_sink != nullptr) {
      gst_object_unref(m_video_sink);
      m_video_sink = nullptr;
      m_sink_context = nullptr;
    }
    const bool released = m_pipeline != nullptr;
    if (m_pipeline != nullptr) {
      // Joins the streaming threads: no callback runs after this.
      gst_element_set_state(m_pipeline, GST_STATE_NULL);
      gst_object_unref(m_pipeline);
      m_pipeline = nullptr;
    }
    if (m_bus != nullptr) {
      gst_object_unref(m_bus);
      m_bus = nullptr;
    }
    // The streaming threads each left an allocator arena of freed buffers behind (tens of megabytes of
    // network queue and pictures); without this the process would keep them resident for the rest of the run.
    if (released) malloc_trim(0);
  }

  void set_state(GstState state) {
    m_requested = state;
    const GstStateChangeReturn result = gst_element_set_state(m_pipeline, state);
    if (result == GST_STATE_CHANGE_FAILURE) m_start_failed = true;
    // A live source does not preroll; it must not be paused for buffering either.
    if (result == GST_STATE_CHANGE_NO_PREROLL) m_live = true;
  }

  void apply_wanted_state() {
    if (m_pipeline == nullptr || m_failed) return;
    // A seek is made and completed paused, and playback goes on once it is done: a pipeline set playing while a
    // flushing seek is still under way may keep the running time of before, and then shows every picture late
    // (as fast as they are decoded) and reports positions of the old running time.
    const bool run = m_want_playing && !m_buffering_paused && !m_seek_target.has_value();
    const GstState wanted = run ? GST_STATE_PLAYING : GST_STATE_PAUSED;
    if (wanted != m_requested) set_state(wanted);
  }

  void start_seek(std::uint64_t position_ms) {
    apply_wanted_state();
    // Until the seek is done nothing reads the pipeline's position; should it be read before the pipeline stands
    // again, it is this seek's target, not the position of before.
    m_last_position = position_ms;
    // Whatever the bus holds before the marker was posted before this seek.
    ++m_seeks_posted;
    gst_bus_post(
        m_bus, gst_message_new_application(GST_OBJECT(m_pipeline), gst_structure_new(SEEK_MARK, "serial", G_TYPE_UINT64,
                                                                                     m_seeks_posted, nullptr)));
    const auto flags = static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE);
    if (!gst_element_seek_simple(
            m_pipeline, GST_FORMAT_TIME, flags,
            static_cast<gint64>(pipeline_target_ms(position_ms)) * static_cast<gint64>(GST_MSECOND))) {
      zuno::log::warn(LOG_TARGET, "the stream refused to seek", {{"position_ms", std::to_string(position_ms)}});
      m_seek_target.reset();
      apply_wanted_state();
    }
  }

  // Where the pipeline is sought for `position_ms`. A seek to the end goes to the start of the last picture
  // instead: an accurate seek to the end itself leaves no picture inside the segment, and the picture of before
  // would stay under the time of the end. The position reported is still the end. Without a known picture rate
  // the seek goes to the end itself.
  std::uint64_t pipeline_target_ms(std::uint64_t position_ms) {
    if (!m_duration.has_value() || position_ms < *m_duration || m_sink_context == nullptr) return position_ms;
    std::uint64_t picture_ms = 0;
    {
      std::lock_guard lock(m_sink_context->mutex);
      const GstVideoInfo& info = m_sink_context->info;
      if (m_sink_context->caps != nullptr && GST_VIDEO_INFO_FPS_N(&info) > 0 && GST_VIDEO_INFO_FPS_D(&info) > 0) {
        // Rounded up, so that the target lies inside the last picture's time.
        picture_ms = (1000u * static_cast<std::uint64_t>(GST_VIDEO_INFO_FPS_D(&info)) +
                      static_cast<std::uint64_t>(GST_VIDEO_INFO_FPS_N(&info)) - 1) /
                     static_cast<std::uint64_t>(GST_VIDEO_INFO_FPS_N(&info));
      }
    }
    return picture_ms > 0 && picture_ms < position_ms ? position_ms - picture_ms : position_ms;
  }

  void refresh_duration(std::vector<MediaEvent>& events) {
    gint64 duration = 0;
    if (!gst_element_query_duration(m_pipeline, GST_FORMAT_TIME, &duration) || duration <= 0) return;
    const std::uint64_t duration_ms = static_cast<std::uint64_t>(duration) / GST_MSECOND;
    if (m_duration == duration_ms) return;
    m_duration = duration_ms;
    events.push_back(MediaEvent::duration_known(duration_ms));
  }

  void fail(std::string text, std::vector<MediaEvent>& events) {
    m_failed = true;
    m_want_playing = false;
    events.push_back(MediaEvent::failure(std::move(text)));
    // The rest of this pipeline's messages follow from the first failure; the picture shown last stays.
    release_pipeline();
  }

  void handle_message(GstMessage* message, std::vector<MediaEvent>& events) {
    switch (GST_MESSAGE_TYPE(message)) {
      case GST_MESSAGE_ERROR: {
        GError* error = nullptr;
        gchar* details = nullptr;
        gst_message_parse_error(message, &error, &details);
        std::string text = error != nullptr ? std::string(error->message) : std::string("unknown playback error");
        zuno::log::warn(LOG_TARGET, "playback failed", {{"error", text}, {"element", source_name(message)}});
        if (details != nullptr) zuno::log::debug(LOG_TARGET, "playback failure details", {{"details", details}});
        g_clear_error(&error);
        g_free(details);
        if (is_hardware_decoder(GST_MESSAGE_SRC(message)) && set_hardware_decoders_aside()) {
          reopen();
          return;
        }
        fail(std::move(text), events);
        return;
      }
      case GST_MESSAGE_WARNING: {
        GError* warning = nullptr;
        gst_message_parse_warning(message, &warning, nullptr);
        zuno::log::warn(LOG_TARGET, "playback warning",
                        {{"warning", warning != nullptr ? warning->message : ""}, {"element", source_name(message)}});
        g_clear_error(&warning);
        return;
      }
      case GST_MESSAGE_APPLICATION: {
        const GstStructure* structure = gst_message_get_structure(message);
        guint64 serial = 0;
        if (structure != nullptr && gst_structure_has_name(structure, SEEK_MARK) &&
            gst_structure_get_uint64(structure, "serial", &serial)) {
          m_seeks_read = serial;
        }
        return;
      }
      case GST_MESSAGE_EOS:
        // An end of an earlier seek is not the end of what plays now: one posted before the newest seek and read
        // after it, or one posted while that seek is under way short of the end (a demuxer may put a seek off
        // until it is ready, and the sinks still stand at the old end when playback starts).
        if (m_seeks_read < m_seeks_posted ||
            (m_seek_target.has_value() && (!m_duration.has_value() || *m_seek_target < *m_duration))) {
          return;
        }
        m_ended = true;
        m_want_playing = false;
        apply_wanted_state();
        events.push_back(MediaEvent::end_of_stream());
        return;
      case GST_MESSAGE_BUFFERING: {
        gint percent = 0;
        gst_message_parse_buffering(message, &percent);
        m_buffering = static_cast<std::uint8_t>(std::clamp(percent, 0, 100));
        m_seen_buffering = true;
        events.push_back(MediaEvent::buffering(m_buffering));
        if (!m_live) {
          // Hold playback while the network buffer refills, and resume once it is full.
          m_buffering_paused = m_buffering < 100;
          apply_wanted_state();
        }
        return;
      }
      case GST_MESSAGE_DURATION_CHANGED:
        if (m_prerolled) refresh_duration(events);
        return;
      case GST_MESSAGE_ASYNC_DONE:
        if (GST_MESSAGE_SRC(message) != GST_OBJECT(m_pipeline)) return;
        if (!m_prerolled && !has_video()) {
          // Sound alone, or video that no decoder here reads: a player with nothing to show must say so.
          zuno::log::warn(LOG_TARGET, "playback failed", {{"error", std::string(NO_VIDEO)}});
          fail(std::string(NO_VIDEO), events);
          return;
        }
        m_prerolled = true;
        if (!m_seen_buffering) m_buffering = 100;
        refresh_duration(events);
        if (m_pending_seek.has_value()) {
          const std::uint64_t target = *m_pending_seek;
          m_pending_seek.reset();
          if (m_duration.has_value()) m_seek_target = std::min(target, *m_duration);
          // Sought before the length was known (a stream reopened where it was left, at its end).
          mark_end_of_seek();
          start_seek(*m_seek_target);
        } else if (m_seeks_read == m_seeks_posted) {
          // Only the pipeline's settling after the newest seek completes it; an earlier one's is read late.
          m_seek_target.reset();
        }
        apply_wanted_state();
        return;
      default: return;
    }
  }

  // A seek to the end is the end: nothing is left to play from there, and Play starts again from the beginning.
  void mark_end_of_seek() {
    m_ended = m_duration.has_value() && m_seek_target.has_value() && *m_seek_target == *m_duration;
  }

  // Whether the stream opened has a video stream that reaches the sink; known once it has prerolled.
  bool has_video() const {
    gint streams = 0;
    g_object_get(m_pipeline, "n-video", &streams, nullptr);
    return streams > 0;
  }

  EngineOptions m_options;
  PictureSize m_picture_size;
  GstElement* m_pipeline = nullptr;
  GstElement* m_video_sink = nullptr;     // a reference of ours to the pipeline's video sink
  SinkContext* m_sink_context = nullptr;  // its state, alive as long as it
  std::string m_uri;                      // of the stream open now
  GstBus* m_bus = nullptr;
  std::vector<MediaEvent> m_early_events;  // failures found inside open(), reported by the next poll()
  std::uint64_t m_serial_at_open = 0;
  GstState m_requested = GST_STATE_NULL;
  bool m_want_playing = false;
  bool m_muted = false;
  bool m_prerolled = false;
  bool m_buffering_paused = false;
  bool m_live = false;
  bool m_ended = false;
  bool m_failed = false;
  bool m_start_failed = false;
  bool m_seen_buffering = false;
  bool m_first_picture_reported = false;
  std::optional<std::uint64_t> m_pending_seek;  // asked for before the stream was ready
  std::optional<std::uint64_t> m_seek_target;   // reported as the position until the seek completes
  std::uint64_t m_seeks_posted = 0;             // markers posted on the bus, one before each seek
  std::uint64_t m_seeks_read = 0;               // the serial of the newest marker read back
  std::optional<std::uint64_t> m_duration;
  std::uint64_t m_last_position = 0;
  std::uint8_t m_buffering = 0;
};

}  // namespace

std::unique_ptr<MediaEngine::Backend> make_gstreamer_backend(EngineOptions options) {
  return std::make_unique<GstreamerBackend>(options);
}

}  // namespace dore_devad::engine
