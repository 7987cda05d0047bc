#pragma once
// What the diagnostic modes build their sources from: the live back end, the yt-dlp back end, the Invidious
// stream probe, image fetching and the media engine. The program uses the real ones (real()); the tests point
// each at a server on 127.0.0.1 or a stand-in yt-dlp.
//
// Used on the main thread only; every factory is called there, once per use.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "lib/base/result.h"
#include "platform/dore_devad/media_engine.h"
#include "src/api/enrichment_backend.h"
#include "src/api/image_fetch.h"
#include "src/backend/proxy/invidious_probe.h"
#include "src/backend/ytdlp/ytdlp_backend.h"

namespace vesk_ui::image_store {
class ImageStore;
}

namespace zuno::main {

// How long the playback probe watches the media engine.
inline constexpr std::chrono::milliseconds PLAYBACK_WATCH_TIME{20000};
// Pause between two polls of the media engine.
inline constexpr std::chrono::milliseconds PLAYBACK_POLL_PAUSE{15};

struct DiagnosticServices {
  std::function<Result<std::unique_ptr<api::EnrichmentBackend>>()> make_live_backend;
  std::function<api::BackendOutcome<backend::ytdlp::YtDlpBackend>()> make_ytdlp_backend;
  std::function<std::optional<backend::proxy::ProxyStream>(std::string_view video_id)> probe_proxy_instances;
  std::function<api::ImageFetchFn()> make_image_fetch;
  std::function<std::shared_ptr<vesk_ui::image_store::ImageStore>()> make_image_store;
  dore_devad::engine::EngineOptions engine_options;
  std::chrono::milliseconds playback_watch_time = PLAYBACK_WATCH_TIME;

  // The service's real address, yt-dlp from PATH, the instances of VESK_ZUNO_INVIDIOUS and the built-in ones,
  // the image client of the application and sound on the default audio device.
  static DiagnosticServices real();
};

}  // namespace zuno::main
