/*
 * Tests the fetch worker, which owns a primary catalogue back end and an enrichment back end built
 * on first need, serves FetchRequests from a queue and answers each with a sequence of
 * FetchReplies. Fake back ends answer from tables and journal every call, factory build and
 * release into a shared Journal, so tests check both the replies and which back end was asked.
 * run_worker runs the worker body on the test thread over requests queued beforehand and collects
 * every reply, and after_startup strips the start-up notes and first Status. The last group spawns
 * the real thread and checks its name, queue limits, draining, and how closing or stopping ends
 * it.
 */
#include "src/api/fetch_worker.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <future>
#include <map>
#include <mutex>
#include <thread>

#include "support/http_test_server.h"

namespace zuno::api {
namespace {

using namespace std::chrono_literals;
using Ids = std::vector<std::string>;

// --- Records -------------------------------------------------------------------------------------------------

model::Video video(std::string id, std::string channel_id = "", std::string channel_name = "",
                   std::string avatar = "") {
  model::Video out;
  out.id = std::move(id);
  out.channel_id = std::move(channel_id);
  out.channel_name = std::move(channel_name);
  out.channel_avatar_url = std::move(avatar);
  return out;
}

std::vector<model::Video> videos(std::initializer_list<const char*> ids) {
  std::vector<model::Video> out;
  for (const char* id : ids) out.push_back(video(id));
  return out;
}

model::Channel channel(std::string id, std::string name, std::string avatar = "") {
  model::Channel out;
  out.id = std::move(id);
  out.name = std::move(name);
  out.avatar_url = std::move(avatar);
  return out;
}

model::Playlist playlist_record(std::string id) {
  model::Playlist out;
  out.id = std::move(id);
  out.seed = out.id;
  return out;
}

// Ids are joined by single spaces with none leading; an empty list gives an empty string, which
// describe prints as "[]".
std::string joined(const std::vector<model::Video>& list) {
  std::string out;
  for (const model::Video& v : list) out += (out.empty() ? "" : " ") + v.id;
  return out;
}

// One line per reply, so that a reply sequence reads as a table.
std::string describe(const FetchReply& reply) {
  // One overload per reply alternative; std::visit needs every alternative handled, so a new reply
  // kind without a line here does not compile.
  struct Describe {
    std::string operator()(const reply::Segments& r) const {
      return "Segments " + r.video_id + " n=" + std::to_string(r.segments.size());
    }
    std::string operator()(const reply::Branding& r) const {
      return "Branding " + r.video_id + " title=" + r.title.value_or("<none>") +
             " thumb=" + r.thumbnail_url.value_or("<none>");
    }
    std::string operator()(const reply::Dislikes& r) const {
      return "Dislikes " + r.video_id + " " + std::to_string(r.count);
    }
    std::string operator()(const reply::SearchResults& r) const {
      std::string playlists;
      for (const auto& p : r.playlists) playlists += (playlists.empty() ? "" : " ") + p.id;
      std::string channels;
      for (const auto& c : r.channels) channels += (channels.empty() ? "" : " ") + c.id;
      return "SearchResults " + r.query + " videos=[" + joined(r.videos) + "] playlists=[" + playlists +
             "] channels=[" + channels + "]";
    }
    std::string operator()(const reply::Playlist& r) const {
      return "Playlist " + r.playlist.id + " entries=[" + joined(r.entries) + "]";
    }
    std::string operator()(const reply::Trending& r) const { return "Trending [" + joined(r.videos) + "]"; }
    std::string operator()(const reply::Video& r) const {
      return "Video " + r.video.id + " related=[" + joined(r.related) + "]";
    }
    std::string operator()(const reply::Comments& r) const {
      return "Comments " + r.video_id + " n=" + std::to_string(r.comments.size());
    }
    std::string operator()(const reply::Channel& r) const {
      // requested_id is shown only when it differs from the page's channel id: asking "@one" and
      // getting UC1 reads "Channel UC1 asked @one uploads=[u1]".
      const std::string asked = r.requested_id == r.page.channel.id ? "" : " asked " + r.requested_id;
      return "Channel " + r.page.channel.id + asked + " uploads=[" + joined(r.page.uploads) + "]";
    }
    std::string operator()(const reply::Status& r) const {
      // The live flag becomes a trailing word, e.g. "Status offline not-live", which is why every
      // expected status line ends in live or not-live.
      return std::string("Status ") + r.text + (r.live ? " live" : " not-live");
    }
    std::string operator()(const reply::Stream& r) const {
      return "Stream " + r.video_id + " " + r.url + " " + r.quality + (r.has_audio ? " audio" : " no-audio");
    }
    std::string operator()(const reply::Note& r) const { return "Note " + r.text; }
    std::string operator()(const reply::Failure& r) const {
      // Indexed by the request kind's integer value, so these names follow the order in which the
      // kinds are declared. An empty request text leaves "Trending :" with a space before the
      // colon.
      static const char* const KINDS[] = {"Enrich", "Search", "Trending", "OpenVideo", "Channel", "Playlist", "Stream"};
      return std::string("Failure ") + KINDS[static_cast<int>(r.request.kind())] + " " + r.request.text() + ": " +
             r.reason;
    }
  };
  return std::visit(Describe{}, reply);
}

Ids describe_all(const std::vector<FetchReply>& replies) {
  Ids out;
  for (const FetchReply& reply : replies) out.push_back(describe(reply));
  return out;
}

// --- Fake back ends --------------------------------------------------------------------------------------------

// Shared between the test and the back ends the worker owns (which live on the worker thread).
struct Journal {
  // Guards every field: the fake back ends write from the worker thread while the test reads
  // snapshots.
  std::mutex mutex;
  Ids calls;
  int built = 0;
  int destroyed = 0;
  std::string thread_name;

  void add(std::string call) {
    std::lock_guard lock(mutex);
    calls.push_back(std::move(call));
  }
  // Copies under the lock, so a test can compare the list while the worker may still be adding.
  Ids snapshot() {
    std::lock_guard lock(mutex);
    return calls;
  }
  int destroyed_count() {
    std::lock_guard lock(mutex);
    return destroyed;
  }
};

// Answers from tables keyed "operation:argument"; a missing key fails with "fake: no answer for {key}". Every
// call is journalled as "{label}.{key}".
class FakeBackend : public EnrichmentBackend {
 public:
  std::string label = "fake";
  std::string display_name = "fake backend";
  std::map<std::string, BackendOutcome<BackendResult>> results;   // search: video: channel: related: trending popular:
  std::map<std::string, BackendOutcome<PlaylistPage>> playlists;  // playlist: live_playlist:
  std::map<std::string, BackendOutcome<std::vector<model::Comment>>> comment_lists;  // comments:
  std::map<std::string, BackendOutcome<ResolvedStream>> streams;                     // stream:
  std::map<std::string, BackendOutcome<SearchItems>> search_items;                   // items:
  // Shared with the Scenario, so copies built by the factories journal into the same record the
  // test reads.
  std::shared_ptr<Journal> journal;
  // Only the instances handed to the worker count as destroyed; prototypes do not.
  bool built_by_factory = false;

  FakeBackend() = default;
  FakeBackend(const FakeBackend&) = default;
  // Prototypes kept in the Scenario and in the factory lambdas are copies too; counting only
  // factory-built instances makes destroyed_count equal the number of back ends the worker
  // released.
  ~FakeBackend() override {
    if (!journal || !built_by_factory) return;
    std::lock_guard lock(journal->mutex);
    ++journal->destroyed;
  }

  // display_name is what the start-up notes report, as in "Note live backend ready (fallback):
  // no_botguard (metadata only)".
  std::string_view name() const override { return display_name; }
  BackendOutcome<BackendResult> search(std::string_view q) override { return answer(results, "search:", q); }
  BackendOutcome<BackendResult> video(std::string_view id) override { return answer(results, "video:", id); }
  BackendOutcome<BackendResult> channel(std::string_view id) override { return answer(results, "channel:", id); }
  BackendOutcome<BackendResult> related(std::string_view id) override { return answer(results, "related:", id); }
  // Trending takes no argument, so a test stores its answer under the bare key "trending".
  BackendOutcome<BackendResult> trending() override { return answer(results, "trending", ""); }
  BackendOutcome<BackendResult> popular_search(std::string_view t) override { return answer(results, "popular:", t); }
  BackendOutcome<PlaylistPage> playlist(std::string_view id) override { return answer(playlists, "playlist:", id); }
  BackendOutcome<std::vector<model::Comment>> comments(std::string_view id) override {
    return answer(comment_lists, "comments:", id);
  }
  BackendOutcome<ResolvedStream> resolve_stream(std::string_view id) override { return answer(streams, "stream:", id); }
  BackendOutcome<SearchItems> map_search_items(std::string_view q) override {
    return answer(search_items, "items:", q);
  }
  // Uses the live_playlist: prefix in the same table as playlist:, so one fake can answer the two
  // calls differently for the same id.
  BackendOutcome<PlaylistPage> fetch_live_playlist(std::string_view id) override {
    return answer(playlists, "live_playlist:", id);
  }

 private:
  // Journals before the lookup, so calls that find no answer are recorded too. A missing key gives
  // backend_fail with "fake: no answer for " and the key, which tests meet as notes such as "fake:
  // no answer for popular:news" and, after failure_reason, as "No answer for trending".
  template <typename Map>
  typename Map::mapped_type answer(const Map& table, std::string_view op, std::string_view arg) {
    std::string key = std::string(op) + std::string(arg);
    if (journal) journal->add(label + "." + key);
    auto found = table.find(key);
    if (found == table.end()) return backend_fail("fake: no answer for " + key);
    return found->second;
  }
};

// A worker set-up whose factories build copies of the given back ends (none: the factory fails with the given
// text), whose probe answers from a table, and whose community services point at a closed local port.
struct Scenario {
  // A shared_ptr, so the lambdas in setup() and every built fake hold the same journal as the
  // test.
  std::shared_ptr<Journal> journal = std::make_shared<Journal>();
  std::optional<FakeBackend> ytdlp;
  // The text the yt-dlp factory fails with when no yt-dlp prototype is set; it appears in the
  // start-up note.
  std::string ytdlp_error = "yt-dlp not runnable: No such file or directory";
  std::optional<FakeBackend> live;
  std::string live_error = "live build: no network";
  // The first this many live builds fail with live_error even when a live back end is given.
  int live_failures = 0;
  std::map<std::string, backend::proxy::ProxyStream> probe_answers;
  std::string community_base = "http://127.0.0.1:1";

  // Emplacing replaces any earlier prototype. The returned reference is for filling the answer
  // tables, which must happen before setup(), since setup() copies the prototype.
  FakeBackend& primary_ytdlp() {
    ytdlp.emplace();
    ytdlp->label = "ytdlp";
    ytdlp->display_name = "yt-dlp 2024.08.06";
    ytdlp->journal = journal;
    return *ytdlp;
  }
  FakeBackend& live_backend() {
    live.emplace();
    live->label = "live";
    live->display_name = "no_botguard (metadata only)";
    live->journal = journal;
    return *live;
  }

  // Each factory captures its prototype by value at this call and builds a fresh copy per call,
  // marked built_by_factory. The worker thus owns its instance, and the Scenario's prototype is
  // never handed out.
  FetchWorkerSetup setup() const {
    FetchWorkerSetup setup;
    auto journal_ref = journal;
    setup.probe_ytdlp = [prototype = ytdlp, error = ytdlp_error,
                         journal_ref]() -> Result<std::unique_ptr<CatalogBackend>> {
      journal_ref->add("factory.ytdlp");
      if (!prototype) return fail(error);
      auto built = std::make_unique<FakeBackend>(*prototype);
      built->built_by_factory = true;
      return std::unique_ptr<CatalogBackend>(std::move(built));
    };
    setup.make_live_backend = [prototype = live, error = live_error, failures = std::make_shared<int>(live_failures),
                               journal_ref]() -> Result<std::unique_ptr<EnrichmentBackend>> {
      journal_ref->add("factory.live");
      // The counter is shared by all copies of the lambda and post-decremented only when a
      // prototype exists, since || stops at a missing one. With live_failures = 1, the first call
      // sees 1 > 0 and fails, leaving 0; the next sees 0 > 0 false and builds.
      if (!prototype || (*failures)-- > 0) return fail(error);
      auto built = std::make_unique<FakeBackend>(*prototype);
      built->built_by_factory = true;
      return std::unique_ptr<EnrichmentBackend>(std::move(built));
    };
    // Ids not in probe_answers give nullopt; every probe is journalled as "probe." plus the id, so
    // tests can count them.
    setup.probe_stream = [answers = probe_answers,
                          journal_ref](std::string_view id) -> std::optional<backend::proxy::ProxyStream> {
      journal_ref->add("probe." + std::string(id));
      auto found = answers.find(std::string(id));
      if (found == answers.end()) return std::nullopt;
      return found->second;
    };
    setup.sponsorblock_base = community_base;
    setup.dearrow_api_base = community_base;
    setup.dearrow_thumbnail_base = "https://thumbs.invalid";
    setup.return_dislike_base = community_base;
    return setup;
  }
};

// Runs the worker body on this thread over the queued requests; it returns once they are served, since the
// request sender is gone by then. Answers every reply in order.
std::vector<FetchReply> run_worker(FetchWorkerSetup setup, std::vector<FetchRequest> requests) {
  auto [request_sender, request_receiver] = make_channel<FetchRequest>(0);
  // The reply queue is unbounded, so the worker, running on this same thread, can send every reply
  // without anyone reading.
  auto [reply_sender, reply_receiver] = make_unbounded_channel<FetchReply>();
  for (FetchRequest& request : requests) EXPECT_TRUE(request_sender.try_send(std::move(request)).sent());
  { Sender<FetchRequest> gone = std::move(request_sender); }
  // The block above dropped the only request sender, closing the queue, so the worker's loop ends
  // once the queued requests are served and this call returns on the same thread.
  fetch_worker(std::move(reply_sender), std::move(request_receiver), std::move(setup));
  // Collected after the worker has returned, by try_recv until nothing is left, in the order the
  // worker sent them.
  std::vector<FetchReply> replies;
  while (auto next = reply_receiver.try_recv().value) replies.push_back(std::move(*next));
  return replies;
}

// The replies after the start-up ones (notes up to and including the first Status).
Ids after_startup(const std::vector<FetchReply>& replies) {
  Ids all = describe_all(replies);
  auto status = std::find_if(all.begin(), all.end(), [](const std::string& s) { return s.starts_with("Status"); });
  EXPECT_NE(status, all.end());
  // A missing Status fails the expectation above and gives an empty list, so the caller's
  // comparison fails too rather than treating start-up notes as replies to requests.
  return Ids(status == all.end() ? all.end() : status + 1, all.end());
}

// --- Start-up -------------------------------------------------------------------------------------------------

TEST(FetchWorkerStart, NotesAndFirstStatus) {
  struct Row {
    const char* name;
    bool ytdlp;
    bool live;
    Ids expected;
  };
  // Start-up sends notes, then one status: connecting while a primary exists, offline when neither
  // factory built one. The live back end becomes the fallback primary when yt-dlp fails.
  const std::vector<Row> rows = {
      {"yt-dlp found", true, true, {"Note live backend ready: yt-dlp 2024.08.06", "Status connecting… not-live"}},
      {"live fallback",
       false,
       true,
       {"Note yt-dlp unavailable (yt-dlp not runnable: No such file or directory); falling back to the internal API",
        "Note live backend ready (fallback): no_botguard (metadata only)", "Status connecting… not-live"}},
      {"no primary",
       false,
       false,
       {"Note yt-dlp unavailable (yt-dlp not runnable: No such file or directory); falling back to the internal API",
        "Note live backend unavailable (live build: no network); no live catalogue available",
        "Status offline not-live"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A fresh Scenario per row, so neither the journal nor the prototypes carry over.
    Scenario scenario;
    if (row.ytdlp) scenario.primary_ytdlp();
    if (row.live) scenario.live_backend();
    EXPECT_EQ(describe_all(run_worker(scenario.setup(), {})), row.expected);
    // yt-dlp found: the live back end is not built at start.
    EXPECT_EQ(scenario.journal->snapshot(), (row.ytdlp ? Ids{"factory.ytdlp"} : Ids{"factory.ytdlp", "factory.live"}));
    // Leaving the loop drops the primary back end.
    EXPECT_EQ(scenario.journal->destroyed_count(), row.ytdlp || row.live ? 1 : 0);
  }
}

// With no factories, both start-up builds fail with the build's own text. The search still tries
// the enrichment slot, noting the same text again before the failure.
TEST(FetchWorkerStart, WithoutBackendFactoriesSaysSo) {
  EXPECT_EQ(
      describe_all(run_worker(default_fetch_worker_setup({}), {FetchRequest::search("q")})),
      (Ids{"Note yt-dlp unavailable (the yt-dlp back end is not part of this build); falling back to the internal API",
           "Note live backend unavailable (the live back end is not part of this build); no live catalogue "
           "available",
           "Status offline not-live",
           "Note internal API enrichment unavailable (the live back end is not part of this build)",
           "Failure Search q: The live back end is not part of this build"}));
}

// default_fetch_worker_setup takes the two factories in this order; the start-up then matches a
// Scenario with yt-dlp found.
TEST(FetchWorkerStart, GivenFactoriesAreUsed) {
  Scenario scenario;
  scenario.primary_ytdlp();
  FetchWorkerSetup given = scenario.setup();
  const Ids replies =
      describe_all(run_worker(default_fetch_worker_setup({given.probe_ytdlp, given.make_live_backend}), {}));
  EXPECT_EQ(replies, (Ids{"Note live backend ready: yt-dlp 2024.08.06", "Status connecting… not-live"}));
}

// Across several requests the enrichment factory runs once. A success is kept for later requests,
// so both back ends are released at the end; a failure is noted once and not retried.
TEST(FetchWorkerEnrichmentSlot, BuiltAtMostOnceAndFailureIsFinal) {
  {
    SCOPED_TRACE("built once");
    Scenario scenario;
    scenario.primary_ytdlp();
    scenario.live_backend();
    run_worker(scenario.setup(), {FetchRequest::search("a"), FetchRequest::trending(), FetchRequest::open_video("v"),
                                  FetchRequest::playlist("PL")});
    const Ids calls = scenario.journal->snapshot();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "factory.live"), 1);
    // Both back ends are dropped when the loop ends.
    EXPECT_EQ(scenario.journal->destroyed_count(), 2);
  }
  {
    SCOPED_TRACE("failed once");
    Scenario scenario;
    scenario.primary_ytdlp();
    const Ids replies = describe_all(run_worker(
        scenario.setup(), {FetchRequest::search("a"), FetchRequest::search("b"), FetchRequest::open_video("v")}));
    EXPECT_EQ(
        std::count(replies.begin(), replies.end(), "Note internal API enrichment unavailable (live build: no network)"),
        1);
    const Ids calls = scenario.journal->snapshot();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "factory.live"), 1);
  }
}

// --- Search ---------------------------------------------------------------------------------------------------

TEST(FetchWorkerSearch, ReplySequences) {
  struct Row {
    const char* name;
    std::optional<BackendOutcome<BackendResult>> primary;  // none: no primary back end
    std::optional<BackendOutcome<SearchItems>> items;      // none: enrichment back end not built
    Ids expected;
  };
  const SearchItems enrichment{videos({"e1", "e2"}), {playlist_record("PL1")}, {channel("UCx", "X")}};
  // The rows show the order: the primary's status or failure note first, then the enrichment note,
  // then the results. The Status line comes only when the primary gave a video list. When both
  // fail, the final reason is the primary's, passed through failure_reason.
  const std::vector<Row> rows = {
      {"primary list kept, enrichment rows added",
       BackendResult::videos(videos({"p1", "p2"})),
       enrichment,
       {"Status live (internal API) live", "SearchResults q videos=[p1 p2] playlists=[PL1] channels=[UCx]"}},
      {"empty primary list replaced by the enrichment videos",
       BackendResult::videos({}),
       enrichment,
       {"Status live (internal API) live", "SearchResults q videos=[e1 e2] playlists=[PL1] channels=[UCx]"}},
      {"primary failure noted, no status",
       backend_fail("search: boom"),
       enrichment,
       {"Note live Search(\"q\"): search: boom", "SearchResults q videos=[e1 e2] playlists=[PL1] channels=[UCx]"}},
      {"page of another shape discarded without status",
       BackendResult::video(video("odd")),
       enrichment,
       {"SearchResults q videos=[e1 e2] playlists=[PL1] channels=[UCx]"}},
      {"no primary", std::nullopt, enrichment, {"SearchResults q videos=[e1 e2] playlists=[PL1] channels=[UCx]"}},
      {"enrichment not built",
       BackendResult::videos(videos({"p1"})),
       std::nullopt,
       {"Status live (internal API) live", "Note internal API enrichment unavailable (live build: no network)",
        "SearchResults q videos=[p1] playlists=[] channels=[]"}},
      {"enrichment search failed",
       BackendResult::videos(videos({"p1"})),
       backend_fail("search_items: offline"),
       {"Status live (internal API) live", "Note search enrich: search_items: offline",
        "SearchResults q videos=[p1] playlists=[] channels=[]"}},
      {"nothing at all: a failure, never an empty answer",
       std::nullopt,
       std::nullopt,
       {"Note internal API enrichment unavailable (live build: no network)", "Failure Search q: No network"}},
      {"primary failed, enrichment not built",
       backend_fail("yt-dlp failed: ERROR: [youtube:search] ytsearch20:q: Unable to download API page: <urlopen "
                    "error [Errno -3] Temporary failure in name resolution>"),
       std::nullopt,
       {"Note live Search(\"q\"): yt-dlp failed: ERROR: [youtube:search] ytsearch20:q: Unable to download API "
        "page: <urlopen error [Errno -3] Temporary failure in name resolution>",
        "Note internal API enrichment unavailable (live build: no network)", "Failure Search q: No connection"}},
      {"both failed: the primary's reason",
       backend_fail("yt-dlp failed: ERROR: [youtube] abc: Sign in to confirm your age"),
       backend_fail("search_items: could not resolve host www.youtube.com"),
       {"Note live Search(\"q\"): yt-dlp failed: ERROR: [youtube] abc: Sign in to confirm your age",
        "Note search enrich: search_items: could not resolve host www.youtube.com",
        "Failure Search q: Sign in to confirm your age"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Scenario scenario;
    if (row.primary) scenario.primary_ytdlp().results.emplace("search:q", *row.primary);
    if (row.items) scenario.live_backend().search_items.emplace("items:q", *row.items);
    // Without yt-dlp the live back end would become the primary: let its first build fail.
    if (!row.primary) scenario.live_failures = 1;
    // The one request is a search for "q", matching the keys "search:q" and "items:q".
    const Ids replies = after_startup(run_worker(scenario.setup(), {FetchRequest::search("q")}));
    EXPECT_EQ(replies, row.expected);
  }
}

TEST(FetchWorkerSearch, FillsMissingAvatarsByIdThenLowerCasedName) {
  Scenario scenario;
  scenario.primary_ytdlp().results.emplace(
      "search:q", BackendResult::videos({
                      video("by_id", "UC1", "Someone"),            // id table
                      video("by_name", "", "ÉCOLE"),               // no id: name table, other letter case
                      video("id_beats_name", "UC1", "gamma"),      // both match: the id wins
                      video("has_avatar", "UC1", "Alpha", "own"),  // left unchanged
                      video("video_name_first", "", "Gamma"),      // enrichment video before enrichment channel
                      video("no_match", "UC9", "nobody"),
                  }));
  // Enrichment rows feed two lookups. By channel id, from the videos, the first non-empty avatar
  // wins: e0 has none, so e1's "id-first" beats e2 and channel UC1's "channel-alpha". By
  // lower-cased name, filled from videos before channels: Gamma finds e3's "video-gamma" before
  // GAMMA's, and lower-casing folds ÉCOLE to école. A primary video tries its id first, its name
  // only when that fails, and keeps an avatar it already has.
  SearchItems items;
  items.videos = {
      video("e0", "UC1", "Alpha", ""),                                                    // no avatar: stores nothing
      video("e1", "UC1", "Alpha", "id-first"),                                            // first avatar for UC1 wins
      video("e2", "UC1", "Alpha", "id-second"), video("e3", "", "Gamma", "video-gamma"),  // empty id: name table only
  };
  items.channels = {channel("UC2", "école", "name-ecole"), channel("UC3", "GAMMA", "channel-gamma"),
                    channel("UC1", "Alpha", "channel-alpha")};
  scenario.live_backend().search_items.emplace("items:q", items);

  std::vector<FetchReply> replies = run_worker(scenario.setup(), {FetchRequest::search("q")});
  ASSERT_FALSE(replies.empty());
  // The search results are the last reply; get_if gives null if that reply is of another kind,
  // which the next assertion catches.
  const auto* results = std::get_if<reply::SearchResults>(&replies.back());
  ASSERT_NE(results, nullptr);
  std::map<std::string, std::string> avatars;
  for (const model::Video& v : results->videos) avatars[v.id] = v.channel_avatar_url;
  EXPECT_EQ(avatars, (std::map<std::string, std::string>{{"by_id", "id-first"},
                                                         {"by_name", "name-ecole"},
                                                         {"id_beats_name", "id-first"},
                                                         {"has_avatar", "own"},
                                                         {"video_name_first", "video-gamma"},
                                                         {"no_match", ""}}));
  // The enrichment rows themselves are passed on unchanged.
  ASSERT_EQ(results->channels.size(), 3u);
  // The channel école keeps its own avatar, the one by_name received.
  EXPECT_EQ(results->channels[0].avatar_url, "name-ecole");
}

// --- Trending -------------------------------------------------------------------------------------------------

TEST(FetchWorkerTrending, TrendingFeedWhenNotEmpty) {
  // A non-empty trending answer is sent as is, and the status names the trending source. The
  // enrichment note before it shows that the enrichment slot is tried for a trending request even
  // when the feed needs no popular searches.
  Scenario scenario;
  scenario.primary_ytdlp().results.emplace("trending", BackendResult::videos(videos({"t1", "t2"})));
  EXPECT_EQ(after_startup(run_worker(scenario.setup(), {FetchRequest::trending()})),
            (Ids{"Note internal API enrichment unavailable (live build: no network)", "Trending [t1 t2]",
                 "Status live · trending live"}));
}

TEST(FetchWorkerTrending, ComposesThePopularFeed) {
  Scenario scenario;
  // An empty trending feed makes the worker compose the popular feed from one popular search per
  // topic. Empty and failed topics add nothing, a topic answered with another shape is discarded,
  // and the rest are interleaved with repeated ids dropped. The note counts the videos kept, six
  // here, and the six topics asked, including the failed and skipped ones.
  scenario.primary_ytdlp().results.emplace("trending", BackendResult::videos({}));
  FakeBackend& live = scenario.live_backend();
  live.results.emplace("popular:news", BackendResult::videos(videos({"n1", "shared", "n2"})));
  live.results.emplace("popular:music", BackendResult::videos(videos({"m1", "m2"})));
  live.results.emplace("popular:gaming", BackendResult::videos({}));  // skipped
  live.results.emplace("popular:technology", backend_fail("popular_search \"technology\": 429"));
  live.results.emplace("popular:sports", BackendResult::video(video("odd")));  // discarded
  live.results.emplace("popular:science", BackendResult::videos(videos({"shared", "s2"})));

  EXPECT_EQ(after_startup(run_worker(scenario.setup(), {FetchRequest::trending()})),
            (Ids{"Note popular seed \"technology\": popular_search \"technology\": 429",
                 "Note dedicated trending endpoint retired — composed real popular feed (6 videos, view-sorted "
                 "across 6 topics)",
                 // Interleaved: n1 m1 shared, shared m2 s2, n2; the second "shared" is dropped.
                 "Trending [n1 m1 shared m2 s2 n2]", "Status live · popular live"}));
  // The popular searches go to the enrichment back end, not to the primary.
  for (const std::string& call : scenario.journal->snapshot()) {
    if (call.find("popular:") != std::string::npos) {
      EXPECT_TRUE(call.starts_with("live.")) << call;
    }
  }
}

TEST(FetchWorkerTrending, FallbacksWithoutAFeed) {
  struct Row {
    const char* name;
    bool primary;
    bool enrichment;
    Ids expected;
  };
  // Expected notes when every topic search fails, one per topic in topic order, followed by the
  // offline status.
  auto all_topics_fail = [] {
    Ids notes;
    for (const char* topic : {"news", "music", "gaming", "technology", "sports", "science"}) {
      notes.push_back(std::string("Note popular seed \"") + topic + "\": fake: no answer for popular:" + topic);
    }
    notes.push_back("Status offline — no live data not-live");
    return notes;
  };
  Ids primary_only = {"Note internal API enrichment unavailable (live build: no network)",
                      "Note live Trending: fake: no answer for trending"};
  for (const std::string& line : all_topics_fail()) primary_only.push_back(line);
  // The failure carries the primary's trending reason through failure_reason, capitalised, after
  // "Trending :" for the empty request text.
  primary_only.push_back("Failure Trending : No answer for trending");
  const std::vector<Row> rows = {
      {"every topic fails on the primary", true, false, primary_only},
      {"no back end at all",
       false,
       false,
       {"Note internal API enrichment unavailable (live build: no network)", "Status offline — no live data not-live",
        "Failure Trending : No network"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Scenario scenario;
    if (row.primary) scenario.primary_ytdlp();
    if (row.enrichment) scenario.live_backend();
    EXPECT_EQ(after_startup(run_worker(scenario.setup(), {FetchRequest::trending()})), row.expected);
  }
}

// --- Open video, channel, playlist -----------------------------------------------------------------------------

TEST(FetchWorkerOpenVideo, ReplySequences) {
  // Comments are default-constructed; only their count reaches the described reply.
  const std::vector<model::Comment> two_comments(2);
  struct Row {
    const char* name;
    bool primary;
    std::optional<BackendOutcome<BackendResult>> related;
    std::optional<BackendOutcome<std::vector<model::Comment>>> comments;  // none: no enrichment back end
    Ids expected;
  };
  // The primary always answers video:v; the rows vary the related list and the comments. A related
  // failure is noted before the status and leaves the related list empty. Comments, or the note
  // that replaces them, come after the Video reply.
  const std::vector<Row> rows = {
      {"details, related and comments",
       true,
       BackendResult::videos(videos({"r1", "r2"})),
       two_comments,
       {"Status live (internal API) live", "Video v related=[r1 r2]", "Comments v n=2"}},
      {"related fails: empty related list",
       true,
       backend_fail("related: nope"),
       std::vector<model::Comment>{},
       {"Note live Related(\"v\"): related: nope", "Status live (internal API) live", "Video v related=[]"}},
      {"comments fail",
       true,
       BackendResult::videos({}),
       backend_fail("comments details v: gone"),
       {"Status live (internal API) live", "Video v related=[]", "Note comments: comments details v: gone"}},
      {"no enrichment: no comments",
       true,
       BackendResult::videos({}),
       std::nullopt,
       {"Status live (internal API) live", "Video v related=[]",
        "Note internal API enrichment unavailable (live build: no network)"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Scenario scenario;
    FakeBackend& primary = scenario.primary_ytdlp();
    // Every row sets related, so this dereference always has a value.
    primary.results.emplace("related:v", *row.related);
    primary.results.emplace("video:v", BackendResult::video(video("v")));
    if (row.comments) scenario.live_backend().comment_lists.emplace("comments:v", *row.comments);
    EXPECT_EQ(after_startup(run_worker(scenario.setup(), {FetchRequest::open_video("v")})), row.expected);
  }
}

// Without a primary there is no Video reply and no status. The comments still come from the
// enrichment back end built on the second call.
TEST(FetchWorkerOpenVideo, WithoutPrimaryStillYieldsComments) {
  Scenario scenario;
  scenario.live_backend().comment_lists.emplace("comments:v", std::vector<model::Comment>(3));
  scenario.live_failures = 1;  // no primary; the enrichment build succeeds
  EXPECT_EQ(after_startup(run_worker(scenario.setup(), {FetchRequest::open_video("v")})), (Ids{"Comments v n=3"}));
}

TEST(FetchWorkerChannel, ReplySequences) {
  struct Row {
    const char* name;
    std::string asked;
    BackendOutcome<BackendResult> answer;
    Ids expected;
  };
  // A handle is reported under the channel id the page carries, with the asked text kept. A
  // failure gives only a note and no status, and a page of another shape gives no reply at all.
  const std::vector<Row> rows = {
      {"channel page",
       "UC1",
       BackendResult::channel(ChannelPage{channel("UC1", "One"), videos({"u1", "u2"})}),
       {"Status live (internal API) live", "Channel UC1 uploads=[u1 u2]"}},
      {"a handle answered under the channel id",
       "@one",
       BackendResult::channel(ChannelPage{channel("UC1", "One"), videos({"u1"})}),
       {"Status live (internal API) live", "Channel UC1 asked @one uploads=[u1]"}},
      {"failure", "UC1", backend_fail("channel: 404"), {"Note live Channel(\"UC1\"): channel: 404"}},
      {"other shape", "UC1", BackendResult::videos(videos({"x"})), {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Scenario scenario;
    // The answer is stored under the asked text, so the handle row is looked up as "channel:@one".
    scenario.primary_ytdlp().results.emplace("channel:" + row.asked, row.answer);
    EXPECT_EQ(after_startup(run_worker(scenario.setup(), {FetchRequest::channel(row.asked)})), row.expected);
  }
}

// Sources are tried in order: the primary's playlist, then the enrichment back end's live
// playlist, then a note. A primary failure here adds no note of its own.
TEST(FetchWorkerPlaylist, PrimaryThenEnrichmentThenNote) {
  const PlaylistPage from_primary{playlist_record("PL"), videos({"a", "b"})};
  const PlaylistPage from_live{playlist_record("PL"), videos({"c"})};
  struct Row {
    const char* name;
    bool primary_has_it;
    bool live_has_it;
    bool live_built;
    Ids expected;
  };
  const std::vector<Row> rows = {
      {"primary", true, true, true, {"Playlist PL entries=[a b]"}},
      {"enrichment after a silent primary failure", false, true, true, {"Playlist PL entries=[c]"}},
      {"neither", false, false, true, {"Note playlist PL: unavailable"}},
      {"no enrichment",
       false,
       false,
       false,
       {"Note internal API enrichment unavailable (live build: no network)", "Note playlist PL: unavailable"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Scenario scenario;
    FakeBackend& primary = scenario.primary_ytdlp();
    if (row.primary_has_it) primary.playlists.emplace("playlist:PL", from_primary);
    if (row.live_built) {
      FakeBackend& live = scenario.live_backend();
      if (row.live_has_it) live.playlists.emplace("live_playlist:PL", from_live);
    }
    EXPECT_EQ(after_startup(run_worker(scenario.setup(), {FetchRequest::playlist("PL")})), row.expected);
    // The enrichment back end is built only when the primary could not answer.
    const Ids calls = scenario.journal->snapshot();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "factory.live"), row.primary_has_it ? 0 : 1);
  }
}

// --- Stream ---------------------------------------------------------------------------------------------------

TEST(FetchWorkerStream, ResolvesThenProbes) {
  ResolvedStream direct;
  direct.url = "https://cdn.example.net/videoplayback?expire=1&sig=x";
  direct.quality = "1080p";
  direct.has_audio = true;
  ResolvedStream empty_url = direct;
  empty_url.url.clear();
  ResolvedStream no_scheme;
  no_scheme.url = "cdn.example.net/path";
  no_scheme.quality = "720p";
  no_scheme.has_audio = false;
  ResolvedStream device = direct;
  device.url = "file:///dev/video0";
  ResolvedStream plain_http = direct;
  plain_http.url = "http://cdn.example.net/videoplayback";
  const backend::proxy::ProxyStream probed{
      "v", "https://inv.example/latest_version?id=v&itag=22&local=true", "video/mp4", "720p", 22, true};
  backend::proxy::ProxyStream probed_plain_http = probed;
  probed_plain_http.url = "http://inv.example/latest_version?id=v&itag=22&local=true";
  // Sent whenever neither the direct URL nor the probe gave a playable stream; in each such row a
  // Failure reply follows.
  const std::string nothing =
      "Note could not resolve a playable stream (no Invidious instance served bytes, and no direct URL was "
      "available)";
  const std::string no_stream = "Failure Stream v: No playable stream was found";

  struct Row {
    const char* name;
    bool primary;
    std::optional<BackendOutcome<ResolvedStream>> resolved;
    std::optional<backend::proxy::ProxyStream> probe_answer;
    Ids expected;
    bool probed;
  };
  const std::vector<Row> rows = {
      {"direct URL",
       true,
       direct,
       probed,
       {"Note stream: 1080p video+audio [cdn.example.net]",
        "Stream v https://cdn.example.net/videoplayback?expire=1&sig=x 1080p audio"},
       false},
      {"empty URL falls back to the probe without a note",
       true,
       empty_url,
       probed,
       {"Note stream: 720p video+audio [inv.example]",
        "Stream v https://inv.example/latest_version?id=v&itag=22&local=true 720p audio"},
       true},
      {"resolve failure falls back silently",
       true,
       backend_fail("no directly-playable https format for v (DRM-only or extraction changed)"),
       probed,
       {"Note stream: 720p video+audio [inv.example]",
        "Stream v https://inv.example/latest_version?id=v&itag=22&local=true 720p audio"},
       true},
      {"URL without a scheme is not handed on", true, no_scheme, std::nullopt, {nothing, no_stream}, true},
      {"a device address falls back to the probe",
       true,
       device,
       probed,
       {"Note stream: 720p video+audio [inv.example]",
        "Stream v https://inv.example/latest_version?id=v&itag=22&local=true 720p audio"},
       true},
      {"nothing anywhere: the back end's reason",
       true,
       backend_fail("yt-dlp failed: ERROR: [youtube] v: Video unavailable"),
       std::nullopt,
       {nothing, "Note stream v: yt-dlp failed: ERROR: [youtube] v: Video unavailable",
        "Failure Stream v: Video unavailable"},
       true},
      {"no primary and no probe", false, std::nullopt, std::nullopt, {nothing, no_stream}, true},
      {"plain http from the primary and from the probe",
       true,
       plain_http,
       probed_plain_http,
       {nothing, no_stream},
       true},
      {"no primary still probes",
       false,
       std::nullopt,
       probed,
       {"Note stream: 720p video+audio [inv.example]",
        "Stream v https://inv.example/latest_version?id=v&itag=22&local=true 720p audio"},
       true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Scenario scenario;
    // Every row with a primary sets resolved, so this dereference always has a value.
    if (row.primary) scenario.primary_ytdlp().streams.emplace("stream:v", *row.resolved);
    if (row.probe_answer.has_value()) scenario.probe_answers.emplace("v", *row.probe_answer);
    EXPECT_EQ(after_startup(run_worker(scenario.setup(), {FetchRequest::stream("v")})), row.expected);
    const Ids calls = scenario.journal->snapshot();
    // The probe runs only when the direct URL was not used, and at most once per request.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "probe.v"), row.probed ? 1 : 0);
  }
}

// --- Enrich over local community services ----------------------------------------------------------------------

TEST(FetchWorkerEnrich, EachServiceAnswersOnItsOwn) {
  using zuno::testing::HttpReply;
  using zuno::testing::ReceivedRequest;
  // Each community service is answered separately on one local server, so a failure in one becomes
  // a note while the others still give their replies, in the order segments, branding, dislikes.
  struct Row {
    const char* name;
    HttpReply segments;
    HttpReply branding;
    HttpReply votes;
    Ids expected;
  };
  const std::vector<Row> rows = {
      {"all three answer",
       HttpReply::text(200, R"([{"category":"sponsor","segment":[30,40],"votes":2},
                                {"category":"intro","segment":[0,5]}])",
                       "application/json"),
       HttpReply::text(200, R"({"titles":[{"title":"Calm title","votes":3}],
                                "thumbnails":[{"timestamp":30,"votes":1}]})",
                       "application/json"),
       HttpReply::text(200, R"({"dislikes": 1240})", "application/json"),
       {"Segments v1 n=2",
        "Branding v1 title=Calm title thumb=https://thumbs.invalid/api/v1/getThumbnail?videoID=v1&time=30",
        "Dislikes v1 1240"}},
      {"no segments, nothing known to DeArrow, failed dislikes",
       HttpReply::text(404, "Not Found"),
       HttpReply::text(404, R"({"titles":[],"thumbnails":[],"randomTime":0.5,"videoDuration":null})",
                       "application/json"),
       HttpReply::text(200, R"({"likes": 3})", "application/json"),
       {"Segments v1 n=0", "Branding v1 title=<none> thumb=<none>",
        "Note Dislikes: no dislikes field in RYD response"}},
      {"service errors become notes",
       HttpReply::text(500, "oops"),
       HttpReply::text(200, "not json"),
       HttpReply::text(503, "busy"),
       {"Note SponsorBlock: HTTP status 500 from 127.0.0.1", "Note DeArrow: *",
        "Note Dislikes: HTTP status 503 from 127.0.0.1"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    zuno::testing::HttpTestServer server;
    // Each route captures its row's reply by value, one per service path.
    server.route("/api/skipSegments", [reply = row.segments](const ReceivedRequest&) { return reply; });
    server.route("/api/branding", [reply = row.branding](const ReceivedRequest&) { return reply; });
    server.route("/votes", [reply = row.votes](const ReceivedRequest&) { return reply; });
    Scenario scenario;
    // Pointing all three services at the server replaces the closed port, so each call gets the
    // row's answer.
    scenario.community_base = server.base_url();
    const Ids replies = after_startup(run_worker(scenario.setup(), {FetchRequest::enrich("v1")}));
    // Sizes are asserted before indexing, so a missing reply fails here instead of reading past
    // the list.
    ASSERT_EQ(replies.size(), row.expected.size());
    for (std::size_t i = 0; i < replies.size(); ++i) {
      // A trailing "*" stands for the client library's own error text.
      const std::string& expected = row.expected[i];
      if (expected.ends_with("*")) {
        EXPECT_TRUE(replies[i].starts_with(expected.substr(0, expected.size() - 1))) << replies[i];
      } else {
        EXPECT_EQ(replies[i], expected);
      }
    }
    // The calls carry the video id and the worker's user agent.
    for (const ReceivedRequest& request : server.requests()) {
      EXPECT_EQ(request.header("User-Agent").value_or(""), "zuno/0.1 (+vesk)");
      // The votes service takes videoId, the other two take videoID, so the parameter name is
      // chosen by path.
      EXPECT_EQ(request.query_param(request.path == "/votes" ? "videoId" : "videoID").value_or(""), "v1");
    }
    // One request per service: nothing is retried or sent twice.
    EXPECT_EQ(server.requests().size(), 3u);
  }
}

// --- The thread and its queues --------------------------------------------------------------------------------

// Waits for `count` replies; fewer when they do not come within the time-out.
std::vector<FetchReply> wait_for_replies(Receiver<FetchReply>& replies, std::size_t count,
                                         std::chrono::milliseconds timeout = 5s) {
  // Polls in 20 ms steps until count replies arrive, the deadline passes, or the queue reports
  // closed, which happens once the worker has ended and its sender is gone.
  std::vector<FetchReply> out;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (out.size() < count && std::chrono::steady_clock::now() < deadline) {
    auto next = replies.recv_timeout(20ms);
    if (next.received()) out.push_back(std::move(*next.value));
    if (next.closed()) break;
  }
  return out;
}

// Polls the condition every 5 ms and gives false if it still fails at the deadline.
bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 5s) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

TEST(SpawnFetchWorker, NamedThreadServesRequestsInOrder) {
  Scenario scenario;
  FakeBackend& primary = scenario.primary_ytdlp();
  primary.results.emplace("channel:UC1", BackendResult::channel(ChannelPage{channel("UC1", "One"), {}}));
  FetchWorkerSetup setup = scenario.setup();
  auto thread_name = std::make_shared<std::promise<std::string>>();
  // The wrapped probe runs on the worker thread, so it reads that thread's name; the 16-byte
  // buffer matches the Linux limit on thread names, terminator included.
  setup.probe_ytdlp = [inner = setup.probe_ytdlp, thread_name]() {
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    thread_name->set_value(name);
    return inner();
  };

  FetchChannels channels = spawn_fetch_worker(std::move(setup));
  EXPECT_TRUE(channels.requests.try_send(FetchRequest::channel("UC1")).sent());
  EXPECT_TRUE(channels.requests.try_send(FetchRequest::playlist("PL")).sent());
  // Six replies across both requests, in send order: start-up notes and status, the channel with
  // its status, then the enrichment note and the missing playlist.
  EXPECT_EQ(
      describe_all(wait_for_replies(channels.replies, 6)),
      (Ids{"Note live backend ready: yt-dlp 2024.08.06", "Status connecting… not-live",
           "Status live (internal API) live", "Channel UC1 uploads=[]",
           "Note internal API enrichment unavailable (live build: no network)", "Note playlist PL: unavailable"}));
  EXPECT_EQ(thread_name->get_future().get(), "zuno-fetch");

  // Dropping the application's ends ends the thread, which drops its back end.
  channels = FetchChannels{};
  // The journal sees the back end released only after the thread has dropped it, so this waits for
  // the thread's end.
  EXPECT_TRUE(wait_until([&] { return scenario.journal->destroyed_count() == 1; }));
}

TEST(DrainFetchReplies, AtMost32PerDrainInArrivalOrder) {
  // Forty notes fit in the queue, so its capacity is at least forty. Each drain takes at most 32,
  // oldest first, giving 32, then 8, then none.
  auto [sender, receiver] = make_channel<FetchReply>(FETCH_REPLY_CAPACITY);
  for (int i = 0; i < 40; ++i) ASSERT_TRUE(sender.try_send(reply::Note{std::to_string(i)}).sent());
  const std::vector<FetchReply> first = drain_fetch_replies(receiver);
  ASSERT_EQ(first.size(), 32u);
  EXPECT_EQ(describe(first.front()), "Note 0");
  EXPECT_EQ(describe(first.back()), "Note 31");
  const std::vector<FetchReply> second = drain_fetch_replies(receiver);
  ASSERT_EQ(second.size(), 8u);
  EXPECT_EQ(describe(second.front()), "Note 32");
  EXPECT_TRUE(drain_fetch_replies(receiver).empty());
  // A closed queue drains to nothing too.
  { Sender<FetchReply> gone = std::move(sender); }
  EXPECT_TRUE(drain_fetch_replies(receiver).empty());
}

// Makes the worker's start-up wait until the answered promise is set.
std::shared_ptr<std::promise<void>> hold_start_up(FetchWorkerSetup& setup) {
  auto release = std::make_shared<std::promise<void>>();
  // A shared_future lets the copied probe wrapper wait while the caller keeps the promise; the
  // promise is shared so it outlives this function.
  std::shared_future<void> released = release->get_future().share();
  setup.probe_ytdlp = [inner = setup.probe_ytdlp, released]() {
    released.wait();
    return inner();
  };
  return release;
}

TEST(SpawnFetchWorker, FullRequestQueueRefusesWithoutBlocking) {
  Scenario scenario;
  scenario.primary_ytdlp();
  FetchWorkerSetup setup = scenario.setup();
  // Hold the worker in its start-up until the test has filled the queue.
  const std::shared_ptr<std::promise<void>> release = hold_start_up(setup);
  FetchChannels channels = spawn_fetch_worker(std::move(setup));
  // The held worker reads nothing, so exactly FETCH_REQUEST_CAPACITY sends succeed and the next
  // one is refused.
  for (std::size_t i = 0; i < FETCH_REQUEST_CAPACITY; ++i) {
    ASSERT_TRUE(channels.requests.try_send(FetchRequest::playlist("PL" + std::to_string(i))).sent()) << i;
  }
  SendResult<FetchRequest> refused = channels.requests.try_send(FetchRequest::search("one too many"));
  EXPECT_TRUE(refused.full());
  // A refused send hands the request back in value, so the sender can keep or retry it.
  ASSERT_TRUE(refused.value.has_value());
  EXPECT_EQ(refused.value->text(), "one too many");

  // The start-up is released before the channels are dropped; otherwise the worker would stay in
  // the held probe and its back end would never be released.
  release->set_value();
  channels = FetchChannels{};
  EXPECT_TRUE(wait_until([&] { return scenario.journal->destroyed_count() == 1; }));
}

TEST(SpawnFetchWorker, DroppingTheApplicationWhileTheWorkerWaitsOnAFullReplyQueue) {
  // Every trending request with failing topics gives nine replies (notes, the status and the failure): 32 of
  // them overflow the reply queue.
  Scenario scenario;
  scenario.primary_ytdlp();
  FetchWorkerSetup setup = scenario.setup();
  // Hold the worker in its start-up until every reply it sends is counted.
  const std::shared_ptr<std::promise<void>> release = hold_start_up(setup);
  FetchChannels channels = spawn_fetch_worker(std::move(setup));
  auto queued = std::make_shared<std::atomic<std::size_t>>(0);
  // The notifier runs once per reply put on the queue, counting sends that nobody reads.
  channels.replies.set_notifier([queued] { queued->fetch_add(1); });
  for (std::size_t i = 0; i < FETCH_REQUEST_CAPACITY; ++i) {
    ASSERT_TRUE(channels.requests.try_send(FetchRequest::trending()).sent()) << i;
  }
  release->set_value();
  // Nothing is read: once the reply queue holds all it can, the worker is blocked on the next of the more than
  // 250 replies it owes.
  ASSERT_TRUE(wait_until([&] { return queued->load() == FETCH_REPLY_CAPACITY; }));
  // Dropping both ends must free the worker blocked on the full reply queue, which shows when its
  // back end is released.
  channels = FetchChannels{};
  EXPECT_TRUE(wait_until([&] { return scenario.journal->destroyed_count() == 1; }));
}

TEST(SpawnFetchWorker, ClosingOnlyTheRequestQueueEndsTheWorkerAfterItsWork) {
  Scenario scenario;
  scenario.primary_ytdlp().results.emplace("trending", BackendResult::videos(videos({"t"})));
  FetchChannels channels = spawn_fetch_worker(scenario.setup());
  ASSERT_TRUE(channels.requests.try_send(FetchRequest::trending()).sent());
  // Replacing the sender with an empty one closes only the request side; the reply receiver is
  // still held.
  channels.requests = Sender<FetchRequest>();
  // The queued request is still served, then the worker ends and its reply sender goes: the queue closes.
  std::vector<FetchReply> replies = wait_for_replies(channels.replies, 100);
  // The wait for 100 replies, more than will come, returned early when it saw the closed reply
  // queue.
  EXPECT_EQ(describe_all(replies), (Ids{"Note live backend ready: yt-dlp 2024.08.06", "Status connecting… not-live",
                                        "Note internal API enrichment unavailable (live build: no network)",
                                        "Trending [t]", "Status live · trending live"}));
  EXPECT_TRUE(channels.replies.try_recv().closed());
  // The back end is already released by the time the closed queue is seen.
  EXPECT_EQ(scenario.journal->destroyed_count(), 1);
}

TEST(SpawnFetchWorker, StoppingGivesUpTheRequestUnderWayAndServesNoMore) {
  static constexpr auto STALL = 30s;
  testing::HttpTestServer server;
  server.route("/api/skipSegments", [](const testing::ReceivedRequest&) {
    testing::HttpReply reply = testing::HttpReply::text(200, "[]", "application/json");
    reply.delay = STALL;
    return reply;
  });
  Scenario scenario;
  scenario.primary_ytdlp();
  scenario.community_base = server.base_url();
  FetchChannels channels = spawn_fetch_worker(scenario.setup());
  ASSERT_TRUE(channels.requests.try_send(FetchRequest::enrich("stalled")).sent());
  ASSERT_TRUE(channels.requests.try_send(FetchRequest::channel("UC1")).sent());
  // Waits until the stalled enrich has reached the server, so the stop happens during an HTTP call
  // while the channel request is still queued.
  ASSERT_TRUE(wait_until([&] { return !server.requests().empty(); })) << "the worker is in its request";

  const auto asked = std::chrono::steady_clock::now();
  // Whether the join came within FETCH_WORKER_STOP_BOUND only decides a line in the log. The request under way
  // was given up, not waited for: the stop ends long before the server's stall would have.
  (void)stop_fetch_worker(channels);
  // Half the stall leaves a wide margin while still showing the 30 s answer was not awaited.
  EXPECT_LT(std::chrono::steady_clock::now() - asked, STALL / 2);
  // The stop has joined the thread, so no worker is left to run.
  EXPECT_FALSE(channels.worker.joinable());
  EXPECT_EQ(scenario.journal->destroyed_count(), 1) << "joined: the worker's back end is gone";
  const Ids calls = scenario.journal->snapshot();
  // The channel request was queued behind the stalled one and never reached the back end.
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "ytdlp.channel:UC1"), 0) << "the queued request was dropped";
  EXPECT_EQ(server.requests().size(), 1u) << "nothing was sent after the stop";
  EXPECT_TRUE(channels.requests.is_closed());
}

}  // namespace
}  // namespace zuno::api
