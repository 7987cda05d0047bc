// The yt-dlp probe: a search, then the first result's details and channel.

#include <cstddef>
#include <string>

#include "lib/base/text_format.h"
#include "src/main/probe_text.h"
#include "src/main/probes.h"

namespace zuno::main {

namespace {

// At most this many search results are printed; the header count covers them all.
constexpr std::size_t RESULTS_SHOWN = 10;
constexpr std::size_t UPLOADS_SHOWN = 3;

// Each printed result gets a second line with its shortened thumbnail URL.
void print_results(const std::vector<model::Video>& videos, Console console) {
  console.out << "  " << videos.size() << " REAL results from YouTube:\n";
  for (std::size_t i = 0; i < videos.size() && i < RESULTS_SHOWN; ++i) {
    const model::Video& v = videos[i];
    console.out << "  " << pad_left(std::to_string(i + 1), 2) << ". [" << v.id << "] " << v.title << " — "
                << v.channel_name << " (" << v.views << " views)\n";
    console.out << "        thumb=" << short_url(v.thumbnail_url) << '\n';
  }
}

void print_channel(const api::ChannelPage& page, Console console) {
  const model::Channel& channel = page.channel;
  console.out << "  " << debug_quote(channel.name) << " (" << channel.subscribers
              << " subscribers, verified=" << bool_text(channel.verified) << "); " << page.uploads.size()
              << " uploads\n";
  console.out << "  avatar_url = " << short_url(channel.avatar_url) << '\n';
  console.out << "  banner_url = " << short_url(channel.banner_url) << '\n';
  // The warning goes to standard error and leaves the exit status unchanged.
  if (channel.avatar_url.empty() || channel.banner_url.empty()) {
    console.err << "probe-ytdlp: WARNING — channel avatar/banner url missing.\n";
  }
  // At most UPLOADS_SHOWN uploads are listed; the count above covers them all.
  for (std::size_t i = 0; i < page.uploads.size() && i < UPLOADS_SHOWN; ++i) {
    const model::Video& upload = page.uploads[i];
    console.out << "    upload [" << upload.id << "] " << upload.title << " — thumb=" << short_url(upload.thumbnail_url)
                << '\n';
  }
}

}  // namespace

// Unlike the live search probe, any failure of the search, the details or the channel ends the
// mode with an error (exit 1). A search answer that is not a video list prints a note and answers
// EXIT_OK, and an empty list answers EXIT_NOTHING_USABLE.
ModeOutcome run_probe_ytdlp(std::string_view query, const DiagnosticServices& services, Console console) {
  console.err << "probe-ytdlp: constructing the yt-dlp backend…\n";
  auto ytdlp = services.make_ytdlp_backend();
  if (!ytdlp.has_value()) return mode_fail("yt-dlp backend: " + ytdlp.error().text());
  console.out << "probe-ytdlp: backend = " << ytdlp->name() << '\n';
  console.out << "probe-ytdlp: searching YouTube for " << debug_quote(query) << " …\n";
  const auto found = ytdlp->search(query);
  if (!found.has_value()) return mode_fail(found.error());
  const auto* videos = found->as_videos();
  if (videos == nullptr) {
    console.out << "probe-ytdlp: unexpected result variant\n";
    return EXIT_OK;
  }
  print_results(*videos, console);
  // Checked after print_results, so the zero count is still printed.
  if (videos->empty()) {
    console.err << "probe-ytdlp: EMPTY result set — reached yt-dlp but nothing parsed.\n";
    return EXIT_NOTHING_USABLE;
  }
  const model::Video& first = videos->front();

  console.out << "\nprobe-ytdlp: video_details [" << first.id << "] …\n";
  const auto details = ytdlp->video(first.id);
  if (!details.has_value()) return mode_fail(details.error());
  // A details answer of another kind prints nothing, and the probe goes on to the channel.
  if (const model::Video* v = details->as_video()) {
    console.out << "  title=" << debug_quote(v->title) << " channel=" << debug_quote(v->channel_name)
                << " views=" << v->views << " likes=" << v->likes << " desc_len=" << v->description.size() << '\n';
    console.out << "  thumb=" << short_url(v->thumbnail_url) << '\n';
  }

  console.out << "\nprobe-ytdlp: channel [" << first.channel_id << "] …\n";
  // Uses the first result's channel id exactly as the search gave it.
  const auto channel = ytdlp->channel(first.channel_id);
  if (!channel.has_value()) return mode_fail(channel.error());
  // A channel answer of another kind prints nothing and still answers EXIT_OK.
  if (const api::ChannelPage* page = channel->as_channel()) print_channel(*page, console);
  return EXIT_OK;
}

}  // namespace zuno::main
