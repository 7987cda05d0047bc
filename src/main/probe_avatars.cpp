// The avatar probe: where yt-dlp and the live back end find creator avatars for one search, how many yt-dlp
// rows a fold by channel id or by creator name would give an avatar, and whether the images load and decode.

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "lib/base/text_format.h"
#include "platform/vesk_ui/store/image_store.h"
#include "src/main/probe_text.h"
#include "src/main/probes.h"

namespace zuno::main {

namespace {

using namespace std::chrono_literals;
using vesk_ui::image_store::ImageStore;

// Caps only the printed rows, and also which live video rows enter the avatar map; step 2 still
// counts every yt-dlp row.
constexpr std::size_t ROWS_SHOWN = 12;
// One wait after all mapped avatars have been requested together in step 5, so it covers the whole
// batch at once.
constexpr std::chrono::milliseconds MAP_FETCH_WAIT = 30s;
// The wait in AvatarFetchCheck, which requests and waits for one URL at a time.
constexpr std::chrono::milliseconds CHECK_FETCH_WAIT = 15s;

// Channel id to avatar URL in the order first met; the first URL of an id wins.
using AvatarMap = std::vector<std::pair<std::string, std::string>>;

// One yt-dlp channel id, with the name of the first video seen carrying it and the number of
// videos that carry it.
struct ChannelCount {
  std::string id;
  std::string name;
  std::size_t videos = 0;
};

// Linear scan. The map holds at most ROWS_SHOWN video entries plus one entry per creator row, so a
// scan stays short.
bool has_key(const AvatarMap& map, std::string_view id) {
  return std::any_of(map.begin(), map.end(), [id](const auto& entry) { return entry.first == id; });
}

// Drops entries with no id or no URL, and keeps only the first URL for an id. Video rows are added
// before creator rows, so a video row's URL wins over a creator row with the same id.
void add_avatar(AvatarMap& map, const std::string& id, const std::string& url) {
  if (!id.empty() && !url.empty() && !has_key(map, id)) map.emplace_back(id, url);
}

// Step 2: the yt-dlp rows, with the number of videos of each channel id (the empty id included).
std::vector<ChannelCount> print_ytdlp_rows(const std::vector<model::Video>& videos, Console console) {
  std::vector<ChannelCount> counts;
  for (std::size_t i = 0; i < videos.size(); ++i) {
    const model::Video& v = videos[i];
    if (i < ROWS_SHOWN) {
      console.out << "  [" << v.id << "] chan_id=" << debug_quote(v.channel_id)
                  << " name=" << debug_quote(v.channel_name)
                  << " avatar=" << (v.channel_avatar_url.empty() ? "<EMPTY>" : "present") << '\n';
    }
    // Grouping is by channel_id alone. All videos with an empty id share one entry, and that entry
    // is named after the first of them.
    auto found =
        std::find_if(counts.begin(), counts.end(), [&](const ChannelCount& c) { return c.id == v.channel_id; });
    if (found == counts.end()) {
      // The name comes from the first video with this id; later videos with a different name for
      // the same id do not change it.
      counts.push_back({v.channel_id, v.channel_name, 1});
    } else {
      ++found->videos;
    }
  }
  return counts;
}

// Step 4: the live rows and the avatar map they give.
AvatarMap print_live_rows(const api::SearchItems& items, Console console) {
  AvatarMap map;
  // Only the first ROWS_SHOWN live videos are printed and enter the map, while every creator row
  // below enters it. A channel that appears only in later video rows gets no entry.
  for (std::size_t i = 0; i < items.videos.size() && i < ROWS_SHOWN; ++i) {
    const model::Video& v = items.videos[i];
    console.out << "  vid [" << v.id << "] chan_id=" << debug_quote(v.channel_id)
                << " name=" << debug_quote(v.channel_name) << " avatar=" << short_url(v.channel_avatar_url) << '\n';
    add_avatar(map, v.channel_id, v.channel_avatar_url);
  }
  for (const model::Channel& c : items.channels) {
    console.out << "  creator id=" << debug_quote(c.id) << " name=" << debug_quote(c.name)
                << " avatar=" << short_url(c.avatar_url) << '\n';
    add_avatar(map, c.id, c.avatar_url);
  }
  return map;
}

// Step 5: every mapped avatar through one image store.
void print_map_fetches(const AvatarMap& map, const DiagnosticServices& services, Console console) {
  console.out << "\n== fetch-test rustypipe avatar URLs through the real ImageStore ==\n";
  const std::shared_ptr<ImageStore> store = services.make_image_store();
  // Every URL is requested before the single wait, so the store can load them in parallel. Only
  // the get after the wait is reported; the first answer is discarded.
  for (const auto& [id, url] : map) (void)store->get(url);
  store->block_until_idle(MAP_FETCH_WAIT);
  for (const auto& [id, url] : map) {
    // A URL with no decoded image after the wait prints FAILED. The trailing space lines it up
    // with DECODED.
    console.out << "  " << (store->get(url).has_value() ? "DECODED" : "FAILED ") << " id=" << debug_quote(id) << '\n';
    console.out << "     " << url << '\n';
  }
}

// Steps 6 and 7: how many yt-dlp rows a fold by id, and by normalised creator name, would give an avatar.
void print_fold_matches(const std::vector<model::Video>& ytdlp_videos, const api::SearchItems& items,
                        const AvatarMap& map, Console console) {
  // Counts all yt-dlp rows, not just the printed ones. A row with an empty channel id never
  // matches, because add_avatar stores no empty ids.
  const std::size_t by_id = static_cast<std::size_t>(std::count_if(
      ytdlp_videos.begin(), ytdlp_videos.end(), [&](const model::Video& v) { return has_key(map, v.channel_id); }));
  console.out << "\n== by-CHANNEL-ID fold match: " << by_id << '/' << ytdlp_videos.size()
              << " yt-dlp videos would get an avatar ==\n";
  // Unlike the map, names are taken from every live video row, not only the first ROWS_SHOWN, and
  // only from rows that carry an avatar URL.
  std::set<std::string> names;
  for (const model::Video& v : items.videos) {
    if (!v.channel_avatar_url.empty()) names.insert(normalized_channel_name(v.channel_name));
  }
  for (const model::Channel& c : items.channels) {
    if (!c.avatar_url.empty()) names.insert(normalized_channel_name(c.name));
  }
  // Example: a creator "  Foo " with an avatar normalises to "foo", so a yt-dlp row named "FOO"
  // counts here even when its channel id differs.
  const std::size_t by_name =
      static_cast<std::size_t>(std::count_if(ytdlp_videos.begin(), ytdlp_videos.end(), [&](const model::Video& v) {
        return names.contains(normalized_channel_name(v.channel_name));
      }));
  console.out << "== by-NORMALIZED-NAME fold match: " << by_name << '/' << ytdlp_videos.size()
              << " yt-dlp videos would get an avatar ==\n";
}

// The channel with the most yt-dlp videos; among equal counts the last one met.
const ChannelCount* dominant_channel(const std::vector<ChannelCount>& counts) {
  const ChannelCount* best = nullptr;
  for (const ChannelCount& count : counts) {
    // The >= test hands ties to the later entry: counts a:3 then b:3 give b. The empty-id entry
    // can win. The result is null only when there were no yt-dlp videos.
    if (best == nullptr || count.videos >= best->videos) best = &count;
  }
  return best;
}

// Prints one back end's answer for the channel: its error text, the channel's fields, or a note
// when the answer is not a channel page.
void print_channel_lookup(std::string_view source, std::string_view id,
                          const api::BackendOutcome<api::BackendResult>& answer, Console console) {
  if (!answer.has_value()) {
    console.out << "  " << source << " channel FAILED: " << answer.error().text() << '\n';
  } else if (const api::ChannelPage* page = answer->as_channel()) {
    const model::Channel& c = page->channel;
    console.out << "  " << source << " channel(" << id << ") → id=" << debug_quote(c.id)
                << " name=" << debug_quote(c.name) << " subs=" << c.subscribers
                << " avatar=" << (c.avatar_url.empty() ? std::string("<EMPTY>") : short_url(c.avatar_url)) << '\n';
  } else {
    console.out << "  " << source << " channel: unexpected variant\n";
  }
}

// Tests avatar URLs one at a time along two paths, the decoding image store and the raw fetch.
// This separates a URL that downloads but does not decode from one that does not download at all.
class AvatarFetchCheck {
 public:
  AvatarFetchCheck(const DiagnosticServices& services, Console console)
      : m_fetch(services.make_image_fetch()), m_store(services.make_image_store()), m_console(console) {}

  // Fetches the URL once through the store (decoded or not) and once raw (size and format); a URL already
  // checked, and an empty one, are passed over.
  void check(std::string_view label, const std::string& url) {
    // A URL is recorded before it is tested. If the same URL comes up under a second label, it is
    // skipped silently and reported only under the first.
    if (url.empty() || !m_tested.insert(url).second) return;
    (void)m_store->get(url);
    // Blocks for up to CHECK_FETCH_WAIT so that the second get reflects this URL's load.
    m_store->block_until_idle(CHECK_FETCH_WAIT);
    const bool decoded = m_store->get(url).has_value();
    // The raw fetch is a separate request. Its failure is reported along with the store's decode
    // result, so the two outcomes can disagree.
    const auto bytes = m_fetch(url);
    if (!bytes.has_value()) {
      m_console.out << "  " << label << ": FETCH FAILED (store.decode=" << bool_text(decoded) << ") — "
                    << short_url(url) << '\n';
      return;
    }
    m_console.out << "  " << label << ": " << bytes->size() << " bytes, format=" << sniff_image_format(*bytes)
                  << ", ImageStore.decode=" << (decoded ? "OK" : "FAILED") << " — " << short_url(url) << '\n';
  }

 private:
  api::ImageFetchFn m_fetch;
  std::shared_ptr<ImageStore> m_store;
  Console m_console;
  // URLs already tested, so repeats are skipped; empty URLs are never added.
  std::set<std::string> m_tested;
};

// Returns the first non-empty URL among the rows, or an empty string, which check then skips.
// url_of is called twice on the matching row.
template <typename Row, typename Url>
std::string first_non_empty(const std::vector<Row>& rows, Url url_of) {
  for (const Row& row : rows) {
    if (!url_of(row).empty()) return url_of(row);
  }
  return {};
}

// Step 9.
void run_fetch_checks(backend::ytdlp::YtDlpBackend& ytdlp, const api::SearchItems& items, const ChannelCount* dominant,
                      const DiagnosticServices& services, Console console) {
  console.out << "\n== fetch + decode avatar URLs (real transport + ImageStore decoder) ==\n";
  AvatarFetchCheck checks(services, console);
  checks.check("rustypipe video-item avatar",
               first_non_empty(items.videos, [](const model::Video& v) { return v.channel_avatar_url; }));
  checks.check("rustypipe creator-row avatar",
               first_non_empty(items.channels, [](const model::Channel& c) { return c.avatar_url; }));
  // The dominant channel's page is requested from yt-dlp again, separately from the lookup already
  // printed. A failure, or an answer that is not a channel page, skips this check without printing
  // anything.
  if (dominant != nullptr) {
    const auto channel = ytdlp.channel(dominant->id);
    if (channel.has_value() && channel->as_channel() != nullptr) {
      checks.check("yt-dlp channel-page avatar", channel->as_channel()->channel.avatar_url);
    }
  }
  // Checked last: a non-avatar image fetched through the same transport and decoder, to compare
  // against the avatar lines above.
  checks.check("video thumbnail (control)",
               first_non_empty(items.videos, [](const model::Video& v) { return v.thumbnail_url; }));
}

}  // namespace

// Ends with an error only when either back end cannot be built or either search fails. Every later
// failure (image loads, channel lookups) is printed, and the probe still answers EXIT_OK.
ModeOutcome run_probe_avatars(std::string_view query, const DiagnosticServices& services, Console console) {
  console.err << "probe-avatars: constructing yt-dlp + rustypipe backends…\n";
  auto ytdlp = services.make_ytdlp_backend();
  if (!ytdlp.has_value()) return mode_fail("yt-dlp: " + ytdlp.error().text());
  auto live = services.make_live_backend();
  if (!live.has_value()) return mode_fail("rustypipe: " + live.error().message());

  console.out << "\n== yt-dlp search " << debug_quote(query) << " ==\n";
  const auto found = ytdlp->search(query);
  if (!found.has_value()) return mode_fail(found.error());
  // A yt-dlp answer that is not a video list counts as zero rows rather than failing the probe.
  const std::vector<model::Video> ytdlp_videos =
      found->as_videos() != nullptr ? *found->as_videos() : std::vector<model::Video>{};
  const std::vector<ChannelCount> counts = print_ytdlp_rows(ytdlp_videos, console);

  console.out << "\n== rustypipe search_items " << debug_quote(query) << " ==\n";
  const auto items = (*live)->map_search_items(query);
  if (!items.has_value()) return mode_fail(items.error());
  console.out << "  " << items->videos.size() << " videos, " << items->playlists.size() << " playlists, "
              << items->channels.size() << " creators\n";
  // The map is built from the live rows before the fetches and fold counts that use it.
  const AvatarMap map = print_live_rows(*items, console);
  print_map_fetches(map, services, console);
  print_fold_matches(ytdlp_videos, *items, map, console);

  // Both back ends are asked for the same yt-dlp channel id, so their answers can be compared line
  // by line.
  const ChannelCount* dominant = dominant_channel(counts);
  if (dominant != nullptr) {
    console.out << "\n== dominant yt-dlp channel: " << debug_quote(dominant->name)
                << " id=" << debug_quote(dominant->id) << " (" << dominant->videos << " videos) ==\n";
    print_channel_lookup("yt-dlp", dominant->id, ytdlp->channel(dominant->id), console);
    print_channel_lookup("rustypipe", dominant->id, (*live)->channel(dominant->id), console);
  }
  // Runs even when there is no dominant channel; only the yt-dlp channel-page check is left out in
  // that case.
  run_fetch_checks(*ytdlp, *items, dominant, services, console);
  return EXIT_OK;
}

}  // namespace zuno::main
