/*
 * Binds each diagnostic factory to the real implementation; every call of a stored lambda builds a
 * new instance, while engine_options and playback_watch_time keep their defaults.
 */
#include "src/main/diagnostic_services.h"

#include "platform/vesk_ui/store/image_store.h"
#include "src/backend/live/live_backend.h"

namespace zuno::main {

DiagnosticServices DiagnosticServices::real() {
  DiagnosticServices services;
  services.make_live_backend = [] { return backend::live::make_live_backend(); };
  services.make_ytdlp_backend = [] { return backend::ytdlp::probe_ytdlp(); };
  services.probe_proxy_instances = [](std::string_view video_id) {
    return backend::proxy::probe_proxy_instances(video_id);
  };
  services.make_image_fetch = [] { return api::image_http_client(); };
  services.make_image_store = [] { return api::make_image_store(); };
  return services;
}

}  // namespace zuno::main
