#include "src/api/fetch_worker.h"

#include <array>
#include <map>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>
#include <utility>

#include "lib/base/log.h"
#include "lib/base/text_format.h"
#include "lib/base/thread.h"
#include "lib/base/unicode.h"
#include "lib/http/client.h"
#include "lib/http/url.h"
#include "src/api/community_client.h"
#include "src/api/failure_reason.h"

namespace zuno::api {

namespace {

constexpr std::string_view LOG_TARGET = "zuno::api";

// The topics whose searches make up the popular feed when the trending feed gives nothing.
constexpr std::array<std::string_view, 6> POPULAR_TOPICS = {"news",       "music",  "gaming",
                                                            "technology", "sports", "science"};

// Status texts.
constexpr std::string_view STATUS_CONNECTING = "connecting…";
constexpr std::string_view STATUS_OFFLINE = "offline";
constexpr std::string_view STATUS_LIVE = "live (internal API)";
constexpr std::string_view STATUS_NO_LIVE_DATA = "offline — no live data";
constexpr std::string_view STATUS_TRENDING = "live · trending";
constexpr std::string_view STATUS_POPULAR = "live · popular";

// Why a back end whose factory was never installed is unavailable.
constexpr std::string_view YTDLP_MISSING = "the yt-dlp back end is not part of this build";
constexpr std::string_view LIVE_MISSING = "the live back end is not part of this build";

// The part of a stream URL shown in the stream note: before the first "?", after the first "://", up to the
// first "/"; "stream" when there is none.
std::string stream_host(std::string_view url) {
  url = url.substr(0, url.find('?'));
  std::size_t scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos) return "stream";
  std::string_view rest = url.substr(scheme_end + 3);
  std::string_view host = rest.substr(0, rest.find('/'));
  if (host.empty()) return "stream";
  return std::string(host);
}

class Worker {
 public:
  Worker(Sender<FetchReply> replies, FetchWorkerSetup setup)
      : m_replies(std::move(replies)), m_setup(std::move(setup)), m_client(community_client_options()) {}

  // Chooses the primary back end and sends the start-up notes and the first status.
  void start() {
    auto ytdlp = build(m_setup.probe_ytdlp, YTDLP_MISSING);
    if (ytdlp.has_value()) {
      m_primary = std::move(*ytdlp);
      note("live backend ready: " + std::string(m_primary->name()));
    } else {
      note("yt-dlp unavailable (" + ytdlp.error().message() + "); falling back to the internal API");
      auto live = build(m_setup.make_live_backend, LIVE_MISSING);
      if (live.has_value()) {
        m_primary = std::move(*live);
        note("live backend ready (fallback): " + std::string(m_primary->name()));
      } else {
        note("live backend unavailable (" + live.error().message() + "); no live catalogue available");
      }
    }
    send(reply::Status{std::string(m_primary ? STATUS_CONNECTING : STATUS_OFFLINE), false});
  }

  void serve(const FetchRequest& request) {
    const std::string& text = request.text();
    switch (request.kind()) {
      case FetchRequest::Kind::Enrich: enrich(text); break;
      case FetchRequest::Kind::Search: search(text); break;
      case FetchRequest::Kind::Trending: trending(); break;
      case FetchRequest::Kind::OpenVideo: open_video(text); break;
      case FetchRequest::Kind::Channel: channel(text); break;
      case FetchRequest::Kind::Playlist: playlist(text); break;
      case FetchRequest::Kind::Stream: stream(text); break;
    }
  }

 private:
  enum class EnrichmentSlot { Untried, Failed, Built };

  // A factory's back end; an empty factory or an empty answer counts as a back end that is not available.
  template <typename Factory>
  static auto build(const Factory& factory, std::string_view missing) -> decltype(factory()) {
    if (!factory) return fail(std::string(missing));
    auto built = factory();
    if (built.has_value() && *built == nullptr) return fail("the back-end factory built nothing");
    return built;
  }

  // The application may be gone: then the reply is dropped and the worker goes on.
  void send(FetchReply reply) { (void)m_replies.send(std::move(reply)); }
  void note(std::string text) { send(reply::Note{std::move(text)}); }

  // The primary's page; none without a primary or on failure, whose text is noted and kept in `failure`.
  std::optional<BackendResult> fetch_feed(FeedSource source, std::string* failure = nullptr) {
    if (!m_primary) return std::nullopt;
    std::string described = source.debug();
    auto result = m_primary->feed(std::move(source));
    if (!result.has_value()) {
      note("live " + described + ": " + result.error().text());
      if (failure != nullptr && failure->empty()) *failure = result.error().text();
      return std::nullopt;
    }
    return std::move(*result);
  }

  // The request could not be served: the screen is told why in words.
  void send_failure(FetchRequest request, std::string_view raw) {
    send(reply::Failure{std::move(request), failure_reason(raw)});
  }

  void send_backend_status(bool live) {
    send(reply::Status{std::string(live ? STATUS_LIVE : STATUS_NO_LIVE_DATA), live});
  }

  // The enrichment back end, built on first need; nullptr once building it failed.
  EnrichmentBackend* ensure_enrichment_backend() {
    if (m_enrichment_slot == EnrichmentSlot::Untried) {
      auto built = build(m_setup.make_live_backend, LIVE_MISSING);
      if (built.has_value()) {
        m_enrichment = std::move(*built);
        m_enrichment_slot = EnrichmentSlot::Built;
      } else {
        note("internal API enrichment unavailable (" + built.error().message() + ")");
        m_enrichment_error = built.error().message();
        m_enrichment_slot = EnrichmentSlot::Failed;
      }
    }
    return m_enrichment.get();
  }

  // Three independent calls; a failing service never keeps the others from answering.
  void enrich(const std::string& id) {
    auto segments = fetch_skip_segments(m_client, id, m_setup.sponsorblock_base);
    if (segments.has_value()) {
      send(reply::Segments{id, std::move(*segments)});
    } else {
      note("SponsorBlock: " + segments.error().message());
    }
    auto branding = fetch_branding(m_client, id, m_setup.dearrow_api_base, m_setup.dearrow_thumbnail_base);
    if (branding.has_value()) {
      send(reply::Branding{id, std::move(branding->title), std::move(branding->thumbnail_url)});
    } else {
      note("DeArrow: " + branding.error().message());
    }
    auto dislikes = fetch_dislikes(m_client, id, m_setup.return_dislike_base);
    if (dislikes.has_value()) {
      send(reply::Dislikes{id, *dislikes});
    } else {
      note("Dislikes: " + dislikes.error().message());
    }
  }

  // When neither back end answered, the search failed: that is said, never shown as an empty answer.
  void search(const std::string& query) {
    std::vector<model::Video> primary;
    std::string primary_failure;
    bool answered = false;
    if (auto page = fetch_feed(FeedSource::search(query), &primary_failure)) {
      if (auto* videos = page->as_videos()) {
        primary = std::move(*videos);
        answered = true;
        send_backend_status(true);
      }
    }

    EnrichmentBackend* enrichment = ensure_enrichment_backend();
    if (enrichment == nullptr) {
      if (!answered && m_primary == nullptr) return send_failure(FetchRequest::search(query), m_enrichment_error);
      if (!answered && !primary_failure.empty()) return send_failure(FetchRequest::search(query), primary_failure);
      send(reply::SearchResults{query, std::move(primary), {}, {}});
      return;
    }
    auto items = enrichment->map_search_items(query);
    if (!items.has_value()) {
      note("search enrich: " + items.error().text());
      if (!answered) {
        return send_failure(FetchRequest::search(query),
                            primary_failure.empty() ? items.error().text() : primary_failure);
      }
      send(reply::SearchResults{query, std::move(primary), {}, {}});
      return;
    }

    fill_channel_avatars(primary, *items);
    if (primary.empty()) primary = std::move(items->videos);
    send(reply::SearchResults{query, std::move(primary), std::move(items->playlists), std::move(items->channels)});
  }

  // Primary rows without a creator avatar borrow one from the enrichment rows: by channel id first, else by
  // the lower-cased creator name. The first avatar seen for a key wins.
  static void fill_channel_avatars(std::vector<model::Video>& primary, const SearchItems& items) {
    std::map<std::string, std::string, std::less<>> by_id;
    std::map<std::string, std::string, std::less<>> by_name;
    auto remember = [&](const std::string& id, const std::string& name, const std::string& url) {
      if (url.empty()) return;
      if (!id.empty()) by_id.emplace(id, url);
      by_name.emplace(to_lower(name), url);
    };
    for (const model::Video& video : items.videos)
      remember(video.channel_id, video.channel_name, video.channel_avatar_url);
    for (const model::Channel& channel : items.channels) remember(channel.id, channel.name, channel.avatar_url);

    for (model::Video& video : primary) {
      if (!video.channel_avatar_url.empty()) continue;
      if (auto found = by_id.find(video.channel_id); found != by_id.end()) {
        video.channel_avatar_url = found->second;
      } else if (auto named = by_name.find(to_lower(video.channel_name)); named != by_name.end()) {
        video.channel_avatar_url = named->second;
      }
    }
  }

  void trending() {
    ensure_enrichment_backend();
    std::string failure;
    if (auto page = fetch_feed(FeedSource::trending(), &failure)) {
      if (auto* videos = page->as_videos(); videos != nullptr && !videos->empty()) {
        send(reply::Trending{std::move(*videos)});
        send(reply::Status{std::string(STATUS_TRENDING), true});
        return;
      }
    }

    // The service no longer offers a trending list everywhere: compose one from popular topic searches.
    CatalogBackend* source = m_enrichment ? static_cast<CatalogBackend*>(m_enrichment.get()) : m_primary.get();
    std::vector<std::vector<model::Video>> collected;
    if (source != nullptr) {
      for (std::string_view topic : POPULAR_TOPICS) {
        auto result = source->popular_search(topic);
        if (!result.has_value()) {
          note("popular seed " + debug_quote(topic) + ": " + result.error().text());
          if (failure.empty()) failure = result.error().text();
          continue;
        }
        if (auto* videos = result->as_videos(); videos != nullptr && !videos->empty()) {
          collected.push_back(std::move(*videos));
        }
      }
    }
    if (collected.empty()) {
      send_backend_status(false);
      // Sources that answered with nothing are not a failure; sources that failed, or none at all, are.
      if (source == nullptr) {
        send_failure(FetchRequest::trending(), m_enrichment_error);
      } else if (!failure.empty()) {
        send_failure(FetchRequest::trending(), failure);
      }
      return;
    }

    std::vector<model::Video> merged = interleave_feeds(std::move(collected));
    std::vector<model::Video> videos;
    std::set<std::string, std::less<>> seen;
    for (model::Video& video : merged) {
      if (seen.insert(video.id).second) videos.push_back(std::move(video));
    }
    note("dedicated trending endpoint retired — composed real popular feed (" + std::to_string(videos.size()) +
         " videos, view-sorted across " + std::to_string(POPULAR_TOPICS.size()) + " topics)");
    send(reply::Trending{std::move(videos)});
    send(reply::Status{std::string(STATUS_POPULAR), true});
  }

  void open_video(const std::string& id) {
    std::vector<model::Video> related;
    if (auto page = fetch_feed(FeedSource::related(id))) {
      if (auto* videos = page->as_videos()) related = std::move(*videos);
    }
    if (auto page = fetch_feed(FeedSource::video(id))) {
      if (auto* video = page->as_video()) {
        send_backend_status(true);
        send(reply::Video{std::move(related), std::move(*video)});
      }
    }

    // Comments always come from the enrichment back end: the primary may not page them.
    EnrichmentBackend* enrichment = ensure_enrichment_backend();
    if (enrichment == nullptr) return;
    auto comments = enrichment->comments(id);
    if (!comments.has_value()) {
      note("comments: " + comments.error().text());
    } else if (!comments->empty()) {
      send(reply::Comments{id, std::move(*comments)});
    }
  }

  void channel(const std::string& id) {
    if (auto page = fetch_feed(FeedSource::channel(id))) {
      if (auto* channel_page = page->as_channel()) {
        send_backend_status(true);
        send(reply::Channel{id, std::move(*channel_page)});
      }
    }
  }

  void playlist(const std::string& id) {
    std::optional<PlaylistPage> found;
    if (m_primary) {
      // A primary that cannot give the playlist leaves it to the enrichment back end, without a note.
      if (auto page = m_primary->playlist(id); page.has_value()) found = std::move(*page);
    }
    if (!found) {
      if (EnrichmentBackend* enrichment = ensure_enrichment_backend()) {
        if (auto page = enrichment->fetch_live_playlist(id); page.has_value()) found = std::move(*page);
      }
    }
    if (!found) {
      note("playlist " + id + ": unavailable");
      return;
    }
    send(reply::Playlist{std::move(found->entries), std::move(found->playlist)});
  }

  void stream(const std::string& id) {
    std::string url;
    std::string quality;
    bool has_audio = false;
    std::string failure;
    if (m_primary) {
      // A failure, or an address the media engine must not be given, falls through to the Invidious probe
      // without a note.
      auto resolved = m_primary->resolve_stream(id);
      if (resolved.has_value() && http::is_stream_url(resolved->url)) {
        url = std::move(resolved->url);
        quality = std::move(resolved->quality);
        has_audio = resolved->has_audio;
      } else if (!resolved.has_value()) {
        failure = resolved.error().text();
      }
    }
    if (url.empty()) {
      std::optional<backend::proxy::ProxyStream> probed;
      if (m_setup.probe_stream) probed = m_setup.probe_stream(id);
      // Whatever gave the address, the media engine is handed only https (or a test server's loopback http).
      if (probed && !http::is_stream_url(probed->url)) probed.reset();
      if (!probed) {
        note(
            "could not resolve a playable stream (no Invidious instance served bytes, and no direct URL was "
            "available)");
        if (!failure.empty()) note("stream " + id + ": " + failure);
        send_failure(FetchRequest::stream(id), failure.empty() ? NO_PLAYABLE_STREAM : failure);
        return;
      }
      url = std::move(probed->url);
      quality = std::move(probed->quality);
      has_audio = probed->has_audio;
    }
    note("stream: " + quality + " " + (has_audio ? "video+audio" : "video only") + " [" + stream_host(url) + "]");
    send(reply::Stream{id, std::move(url), std::move(quality), has_audio});
  }

  // Declared first, destroyed last: the back ends and the client go before the reply queue's end.
  Sender<FetchReply> m_replies;
  FetchWorkerSetup m_setup;
  http::Client m_client;
  std::unique_ptr<CatalogBackend> m_primary;
  EnrichmentSlot m_enrichment_slot = EnrichmentSlot::Untried;
  std::unique_ptr<EnrichmentBackend> m_enrichment;
  // Why the enrichment back end could not be built.
  std::string m_enrichment_error;
};

}  // namespace

FetchWorkerSetup default_fetch_worker_setup(CatalogBackendFactories backends) {
  FetchWorkerSetup setup;
  setup.probe_ytdlp = std::move(backends.probe_ytdlp);
  setup.make_live_backend = std::move(backends.make_live_backend);
  setup.probe_stream = [](std::string_view video_id) { return backend::proxy::probe_proxy_instances(video_id); };
  return setup;
}

FetchWorkerSetup with_community_hosts(FetchWorkerSetup setup, const CommunityHosts& hosts) {
  setup.sponsorblock_base = hosts.sponsorblock;
  setup.dearrow_api_base = hosts.dearrow_api;
  setup.dearrow_thumbnail_base = hosts.dearrow_thumbnail;
  setup.return_dislike_base = hosts.return_dislike;
  return setup;
}

FetchChannels spawn_fetch_worker(FetchWorkerSetup setup) {
  auto [request_sender, request_receiver] = make_channel<FetchRequest>(FETCH_REQUEST_CAPACITY);
  auto [reply_sender, reply_receiver] = make_channel<FetchReply>(FETCH_REPLY_CAPACITY);
  // When the thread cannot start, the body and the worker's queue ends die with it, so the application's sends
  // fail from then on and its requests are refused.
  Result<WorkerThread> started = WorkerThread::start(
      std::string(FETCH_THREAD_NAME), [requests = std::make_shared<Receiver<FetchRequest>>(std::move(request_receiver)),
                                       replies = std::make_shared<Sender<FetchReply>>(std::move(reply_sender)),
                                       setup = std::make_shared<FetchWorkerSetup>(std::move(setup))]() mutable {
        fetch_worker(std::move(*replies), std::move(*requests), std::move(*setup));
      });
  if (!started.has_value()) {
    log::error(LOG_TARGET, "failed to spawn the zuno-fetch worker thread: " + started.error().message());
    return FetchChannels(std::move(request_sender), std::move(reply_receiver));
  }
  return FetchChannels(std::move(request_sender), std::move(reply_receiver), std::move(*started));
}

FetchChannels::FetchChannels(Sender<FetchRequest> request_sender, Receiver<FetchReply> reply_receiver,
                             WorkerThread thread)
    : requests(std::move(request_sender)), replies(std::move(reply_receiver)), worker(std::move(thread)) {}

FetchChannels& FetchChannels::operator=(FetchChannels&& other) noexcept {
  if (this != &other) {
    (void)stop_fetch_worker(*this);
    requests = std::move(other.requests);
    replies = std::move(other.replies);
    worker = std::move(other.worker);
  }
  return *this;
}

FetchChannels::~FetchChannels() { (void)stop_fetch_worker(*this); }

bool stop_fetch_worker(FetchChannels& channels) {
  // The closed request queue wakes a worker waiting for a request; the closed reply queue one waiting for room.
  channels.requests = Sender<FetchRequest>();
  channels.replies = Receiver<FetchReply>();
  return channels.worker.stop_and_join(FETCH_WORKER_STOP_BOUND);
}

std::vector<FetchReply> drain_fetch_replies(Receiver<FetchReply>& replies) {
  std::vector<FetchReply> drained;
  while (drained.size() < MAX_REPLIES_PER_DRAIN) {
    auto next = replies.try_recv();
    if (!next.received()) break;
    drained.push_back(std::move(*next.value));
  }
  return drained;
}

void fetch_worker(Sender<FetchReply> replies, Receiver<FetchRequest> requests, FetchWorkerSetup setup) {
  Worker worker(std::move(replies), std::move(setup));
  worker.start();
  while (!stop_requested()) {
    std::optional<FetchRequest> request = requests.recv();
    if (!request.has_value() || stop_requested()) break;
    worker.serve(*request);
  }
}

}  // namespace zuno::api
