#pragma once
// The fetch worker: one background thread, "zuno-fetch", that runs all catalogue and community-service traffic
// of the interactive application.
//
// The application sends FetchRequest values over a bounded queue of 32 without blocking, and takes FetchReply
// values from a bounded queue of 128 with drain_fetch_replies; the two queues are the only link. The reply
// queue's notifier (set by the application) runs on this thread at every send, so that an idle window wakes
// for the reply instead of polling. The worker serves requests strictly one at a time, in arrival order, and
// answers every result, progress text and failure as replies: a request it could not serve is answered with a
// Failure reply carrying a short reason for the screen, after a Note reply with the raw failure for the log;
// it never stops on a failed request. It never touches the application's model.
//
// Worker state, all local to the thread: the HTTP client of the community services, the primary catalogue
// back end (yt-dlp, else the live back end, else none; chosen once at start) and the enrichment back end, a
// second live back end built lazily at most once. The thread is owned by the application's FetchChannels and
// joined when they go (stop_fetch_worker): closing the request queue wakes a waiting worker, and the stop
// request gives up the request under way (an HTTP transfer within about a second, a yt-dlp run within a tenth
// of one), so the join ends within FETCH_WORKER_STOP_BOUND. Requests still queued at the stop are not served;
// replies sent after the application's end of the reply queue is gone are dropped.
//
// The catalogue back ends live outside this library, so the worker builds them through factories that the
// entry point hands in with its setup; without them the worker runs with no primary and no enrichment back end
// and says so in its start-up notes.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/base/channel.h"
#include "lib/base/result.h"
#include "lib/base/thread.h"
#include "src/api/catalog_backend.h"
#include "src/api/dearrow.h"
#include "src/api/enrichment_backend.h"
#include "src/api/fetch_messages.h"
#include "src/api/return_dislike.h"
#include "src/api/service_hosts.h"
#include "src/api/sponsorblock.h"
#include "src/backend/proxy/invidious_probe.h"

namespace zuno::api {

inline constexpr std::size_t FETCH_REQUEST_CAPACITY = 32;
inline constexpr std::size_t FETCH_REPLY_CAPACITY = 128;
// A drain takes at most this many replies, so one frame's work stays bounded.
inline constexpr std::size_t MAX_REPLIES_PER_DRAIN = 32;
inline constexpr std::string_view FETCH_THREAD_NAME = "zuno-fetch";
// How long stopping the worker may take before it is reported as late (and still waited for).
inline constexpr std::chrono::milliseconds FETCH_WORKER_STOP_BOUND{3000};

// Builds the yt-dlp back end, or says why it cannot (the error's text goes into a note). Called once, on the
// worker thread.
using YtDlpBackendFactory = std::function<Result<std::unique_ptr<CatalogBackend>>()>;
// Builds a live back end (the fallback primary and the enrichment back end), or says why it cannot. Called on
// the worker thread, at most twice per worker.
using LiveBackendFactory = std::function<Result<std::unique_ptr<EnrichmentBackend>>()>;
// Looks for a playable stream of a video on Invidious instances; nothing when none served bytes.
using StreamProbe = std::function<std::optional<backend::proxy::ProxyStream>(std::string_view video_id)>;

// Everything the worker builds its state from. Copyable; each worker takes its own copy.
struct FetchWorkerSetup {
  YtDlpBackendFactory probe_ytdlp;
  LiveBackendFactory make_live_backend;
  StreamProbe probe_stream;
  // Base addresses of the community services.
  std::string sponsorblock_base = std::string(SPONSORBLOCK_API_BASE);
  std::string dearrow_api_base = std::string(DEARROW_API_BASE);
  std::string dearrow_thumbnail_base = std::string(DEARROW_THUMBNAIL_BASE);
  std::string return_dislike_base = std::string(RETURN_DISLIKE_API_BASE);
};

// The catalogue back ends of this program. An empty factory stands for a back end that is not part of it.
struct CatalogBackendFactories {
  YtDlpBackendFactory probe_ytdlp;
  LiveBackendFactory make_live_backend;
};

// The given factories, the Invidious probe with its default instances, and the public community-service hosts.
FetchWorkerSetup default_fetch_worker_setup(CatalogBackendFactories backends);

// The setup with the community services' base addresses taken from `hosts`.
FetchWorkerSetup with_community_hosts(FetchWorkerSetup setup, const CommunityHosts& hosts);

// The application's ends of the two queues, and the worker thread serving them (none when a test serves the
// queues itself). Going, or being replaced, stops the worker and joins it (stop_fetch_worker).
struct FetchChannels {
  FetchChannels() = default;
  FetchChannels(Sender<FetchRequest> request_sender, Receiver<FetchReply> reply_receiver, WorkerThread thread = {});
  FetchChannels(const FetchChannels&) = delete;
  FetchChannels& operator=(const FetchChannels&) = delete;
  FetchChannels(FetchChannels&& other) noexcept = default;
  FetchChannels& operator=(FetchChannels&& other) noexcept;
  ~FetchChannels();

  Sender<FetchRequest> requests;
  Receiver<FetchReply> replies;
  WorkerThread worker;
};

// Creates both queues and starts the "zuno-fetch" thread on them. When the system refuses the thread, an error
// is logged and the two ends are still returned; their far ends are gone, so every send fails.
FetchChannels spawn_fetch_worker(FetchWorkerSetup setup);

// Closes both queue ends, then stops and joins the worker (see the top of this file). Answers whether it ended
// within FETCH_WORKER_STOP_BOUND. The channels are left without a worker or queues.
bool stop_fetch_worker(FetchChannels& channels);

// Takes at most MAX_REPLIES_PER_DRAIN waiting replies, in arrival order, without blocking.
std::vector<FetchReply> drain_fetch_replies(Receiver<FetchReply>& replies);

// The thread body: start-up (back-end choice, notes, first status), then serve requests until every request
// sender is gone or the thread is asked to stop. Blocks the calling thread.
void fetch_worker(Sender<FetchReply> replies, Receiver<FetchRequest> requests, FetchWorkerSetup setup);

}  // namespace zuno::api
