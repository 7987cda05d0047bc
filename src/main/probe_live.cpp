// The probes of the live back end: trending with its popular-feed fallback, and the live search probe.

#include <array>
#include <cstddef>
#include <string>

#include "lib/base/text_format.h"
#include "src/main/probe_text.h"
#include "src/main/probes.h"

namespace zuno::main {

namespace {

// The fallback feed searches each topic separately, in this order.
constexpr std::array<std::string_view, 6> POPULAR_TOPICS = {"news",       "music",  "gaming",
                                                            "technology", "sports", "science"};
constexpr std::size_t TRENDING_SHOWN = 15;
constexpr std::size_t SEARCH_SHOWN = 15;

// The list of a Videos value; null for any other kind.
const std::vector<model::Video>* videos_of(const api::BackendResult& result) { return result.as_videos(); }

std::string first_title_debug(const std::vector<model::Video>& videos) {
  return debug_quote(videos.empty() ? std::string("<none>") : videos.front().title);
}

// True when the dedicated endpoint gave videos (they are printed and the probe is done).
bool print_dedicated_trending(api::EnrichmentBackend& live, Console console) {
  console.out << "probe-trending: calling the dedicated trending endpoint (FEtrending)…\n";
  const auto trending = live.trending();
  // A failure here goes to standard output and does not end the mode; the caller moves on to the
  // popular feed.
  if (!trending.has_value()) {
    console.out << "  dedicated endpoint FAILED (as expected, it is retired): " << trending.error().text() << '\n';
    return false;
  }
  const auto* videos = videos_of(*trending);
  // An answer that is not a video list, or a list with no videos, is treated like a failure, and
  // the fallback runs.
  if (videos == nullptr || videos->empty()) {
    console.out << "  dedicated endpoint returned EMPTY (no error, no videos).\n";
    return false;
  }
  console.out << "  REAL trending returned " << videos->size() << " videos:\n";
  // Prints at most TRENDING_SHOWN rows, numbered from 1, with the number padded to width 2.
  for (std::size_t i = 0; i < videos->size() && i < TRENDING_SHOWN; ++i) {
    const model::Video& v = (*videos)[i];
    console.out << "  " << pad_left(std::to_string(i + 1), 2) << ". [" << v.id << "] " << v.title << " — "
                << v.channel_name << '\n';
  }
  return true;
}

// The number of popular videos found over all topics.
std::size_t print_popular_feed(api::EnrichmentBackend& live, Console console) {
  console.out << "\nprobe-trending: composing a REAL popular feed via view-count-sorted, last-week search…\n";
  // Sums the list sizes of all topics. A video found under two topics is counted twice.
  std::size_t total = 0;
  for (std::string_view topic : POPULAR_TOPICS) {
    // Padding to width 10 lines up the topic labels, e.g. "technology" already fills the width.
    const std::string label = pad_left(topic, 10);
    const auto popular = live.popular_search(topic);
    // A failed topic goes to standard error and is skipped; it adds nothing to the total.
    if (!popular.has_value()) {
      console.err << "  " << label << ": FAILED: " << popular.error().text() << '\n';
      continue;
    }
    const auto* videos = videos_of(*popular);
    if (videos == nullptr || videos->empty()) {
      console.out << "  " << label << ": empty\n";
      continue;
    }
    total += videos->size();
    // "top" is the first video of the topic's answer, in the order the back end returned.
    const model::Video& top = videos->front();
    console.out << "  " << label << ": " << videos->size() << " popular videos; top: [" << top.id << "] " << top.title
                << " (" << top.views << " views)\n";
  }
  return total;
}

// The count header prints even for zero results; the caller checks for emptiness afterward.
void print_search_results(const std::vector<model::Video>& videos, Console console) {
  console.out << "probe: " << videos.size() << " REAL results from YouTube:\n";
  for (std::size_t i = 0; i < videos.size() && i < SEARCH_SHOWN; ++i) {
    const model::Video& v = videos[i];
    console.out << "  " << pad_left(std::to_string(i + 1), 2) << ". [" << v.id << "] " << v.title << "  — "
                << v.channel_name << " (" << v.views << " views)\n";
  }
}

// The four calls after a search; each failure is printed and survived.
void print_search_follow_ups(api::EnrichmentBackend& live, const model::Video& first, Console console) {
  // All four follow-up calls use the first search result. A failure goes to standard error, and an
  // answer of an unexpected kind prints nothing.
  console.out << "\nprobe: video_details [" << first.id << "] …\n";
  if (const auto details = live.video(first.id); !details.has_value()) {
    console.err << "  video_details failed: " << details.error().text() << '\n';
  } else if (const model::Video* v = details->as_video()) {
    console.out << "  title=" << debug_quote(v->title) << " channel=" << debug_quote(v->channel_name)
                << " views=" << v->views << " likes=" << v->likes << " desc_len=" << v->description.size() << '\n';
  }

  console.out << "probe: related [" << first.id << "] …\n";
  if (const auto related = live.related(first.id); !related.has_value()) {
    console.err << "  related failed: " << related.error().text() << '\n';
  } else if (const auto* videos = videos_of(*related)) {
    console.out << "  " << videos->size() << " recommendations; first: " << first_title_debug(*videos) << '\n';
  }

  // Uses the first result's channel id exactly as the search gave it.
  console.out << "probe: channel_videos [" << first.channel_id << "] …\n";
  if (const auto channel = live.channel(first.channel_id); !channel.has_value()) {
    console.err << "  channel_videos failed: " << channel.error().text() << '\n';
  } else if (const api::ChannelPage* page = channel->as_channel()) {
    console.out << "  " << debug_quote(page->channel.name) << " (" << page->channel.subscribers
                << " subs, verified=" << bool_text(page->channel.verified) << "); " << page->uploads.size()
                << " uploads; first: " << first_title_debug(page->uploads) << '\n';
  }

  // Asks for trending again, whatever the search found.
  console.out << "probe: trending …\n";
  if (const auto trending = live.trending(); !trending.has_value()) {
    console.err << "  trending failed: " << trending.error().text() << '\n';
  } else if (const auto* videos = videos_of(*trending)) {
    console.out << "  " << videos->size() << " videos; first: " << first_title_debug(*videos) << '\n';
  }
}

}  // namespace

// Answers EXIT_OK as soon as the dedicated endpoint gives videos. Otherwise it composes the
// popular feed and answers EXIT_NOTHING_USABLE (2) only when the feed found nothing. Failing to
// build the back end is the only error.
ModeOutcome run_probe_trending(const DiagnosticServices& services, Console console) {
  console.err << "probe-trending: constructing the live rustypipe backend…\n";
  auto live = services.make_live_backend();
  if (!live.has_value()) return mode_fail("live backend construction failed: " + live.error().message());
  if (print_dedicated_trending(**live, console)) return EXIT_OK;
  const std::size_t total = print_popular_feed(**live, console);
  // Zero when every topic failed or came back empty.
  if (total == 0) {
    console.err << "probe-trending: no popular results at all — network/parse failure.\n";
    return EXIT_NOTHING_USABLE;
  }
  console.out << "probe-trending: composed feed draws on " << total << " real popular videos across "
              << POPULAR_TOPICS.size() << " topics.\n";
  return EXIT_OK;
}

// Unlike the yt-dlp probe, a failed search answers exit status 2 instead of an error. An answer
// that is not a video list prints its debug form and answers EXIT_OK.
ModeOutcome run_probe_search(std::string_view query, const DiagnosticServices& services, Console console) {
  console.err << "probe: constructing the live rustypipe backend…\n";
  auto live = services.make_live_backend();
  if (!live.has_value()) return mode_fail("live backend construction failed: " + live.error().message());
  console.out << "probe: backend = " << (*live)->name() << '\n';
  console.out << "probe: searching YouTube for " << debug_quote(query) << " …\n";
  const auto found = (*live)->search(query);
  if (!found.has_value()) {
    console.err << "probe: LIVE SEARCH FAILED (network/parse): " << found.error().text() << '\n';
    return EXIT_NOTHING_USABLE;
  }
  const auto* videos = videos_of(*found);
  if (videos == nullptr) {
    console.out << "probe: unexpected result variant: " << backend_result_debug(*found) << '\n';
    return EXIT_OK;
  }
  print_search_results(*videos, console);
  // Checked after printing, so the zero count still appears on standard output.
  if (videos->empty()) {
    console.err << "probe: EMPTY result set — network reached YouTube but no videos parsed.\n";
    return EXIT_NOTHING_USABLE;
  }
  // videos is known to be non-empty here, so front() has a row to return.
  print_search_follow_ups(**live, videos->front(), console);
  return EXIT_OK;
}

}  // namespace zuno::main
