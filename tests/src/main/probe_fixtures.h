#pragma once
// Offline sources for the diagnostic modes' tests: a stand-in yt-dlp that answers each kind of call from a
// file, answers of the service's internal API built from a few fields and served on 127.0.0.1, and an image
// fetch that sends every image address to the same local server.

#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "lib/http/client.h"
#include "platform/vesk_ui/decode/image_decode.h"
#include "platform/vesk_ui/store/image_store.h"
#include "src/api/image_fetch.h"
#include "src/backend/live/live_backend.h"
#include "src/main/diagnostic_services.h"
#include "src/main/mode_outcome.h"
#include "support/http_test_server.h"
#include "support/test_support.h"

namespace zuno::main::testing {

// The store options the program uses: the platform's decoder.
inline vesk_ui::image_store::ImageStoreOptions platform_decoding() {
  vesk_ui::image_store::ImageStoreOptions options;
  options.decode = vesk_ui::image_store::decode_image;
  return options;
}

using nlohmann::json;

// A stand-in for yt-dlp in a private directory, handed to the back end as its search path. "--version" prints
// version.out; every other call is classified as search, video, stream, channel or playlist, logged to
// "calls", and answered with <kind>.out on standard output, <kind>.err on standard error and the exit status in
// <kind>.status (0 when missing).
class FakeYtDlp {
 public:
  FakeYtDlp() {
    const auto script = m_dir / "yt-dlp";
    std::ofstream(script) << "#!/bin/sh\n"
                             "here=$(dirname \"$0\")\n"
                             "if [ \"$1\" = --version ]; then cat \"$here/version.out\"; exit 0; fi\n"
                             "for a in \"$@\"; do last=\"$a\"; done\n"
                             "case \" $* \" in\n"
                             "  *\" -f \"*) kind=stream ;;\n"
                             "  *\" --print \"*) kind=video ;;\n"
                             "  *) case \"$last\" in\n"
                             "       ytsearch*) kind=search ;;\n"
                             "       */videos) kind=channel ;;\n"
                             "       *) kind=playlist ;;\n"
                             "     esac ;;\n"
                             "esac\n"
                             "echo \"$kind $last\" >> \"$here/calls\"\n"
                             "[ -f \"$here/$kind.out\" ] && cat \"$here/$kind.out\"\n"
                             "[ -f \"$here/$kind.err\" ] && cat \"$here/$kind.err\" >&2\n"
                             "exit $(cat \"$here/$kind.status\" 2>/dev/null || echo 0)\n";
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    write("version.out", "2024.01.02\n");
  }

  void write(std::string_view name, std::string_view content) const {
    std::ofstream(m_dir / name, std::ios::binary) << content;
  }
  // The answer of one kind of call; a non-zero status fails it with `err` as yt-dlp's complaint.
  void answer(std::string_view kind, std::string_view out, int status = 0, std::string_view err = "") const {
    write(std::string(kind) + ".out", out);
    write(std::string(kind) + ".err", err);
    write(std::string(kind) + ".status", std::to_string(status));
  }
  // The calls made so far, one "kind target" line each.
  std::vector<std::string> calls() const {
    std::ifstream in(m_dir / "calls");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  vesk_command::RunOptions runner() const { return {m_dir.path().string()}; }

 private:
  zuno::testing::TempDir m_dir;
};

// One yt-dlp listing entry.
inline json ytdlp_entry(std::string id, std::string title, std::string channel, std::string channel_id,
                        std::uint64_t views) {
  return {
      {"id", id},
      {"title", title},
      {"channel", channel},
      {"channel_id", channel_id},
      {"view_count", views},
      {"thumbnails",
       json::array({{{"url", "https://i.ytimg.com/vi/" + id + "/hq.jpg?sqp=1"}, {"width", 480}, {"height", 360}}})}};
}

inline std::string ytdlp_listing(const std::vector<json>& entries, json extra = json::object()) {
  extra["entries"] = entries;
  return extra.dump();
}

// The --print line of one video: the fields of VIDEO_FIELDS, TAB-separated JSON.
inline std::string ytdlp_video_line(const std::string& id, const std::string& title, const std::string& channel,
                                    const std::string& channel_id, std::uint64_t views, std::uint64_t likes,
                                    const std::string& description) {
  const json parts[] = {id, title, channel, channel_id, "NA", views, likes, 61, "NA", description, false};
  std::string line;
  for (const json& part : parts) {
    if (!line.empty()) line += '\t';
    line += part.dump();
  }
  return line + "\n";
}

// The --print line of a chosen stream.
inline std::string ytdlp_stream_line(const std::string& url, const std::string& quality) {
  const json parts[] = {url, 160, 120, 25, quality, "160x120", "webm", "vp8", "vorbis"};
  std::string line;
  for (const json& part : parts) {
    if (!line.empty()) line += '\t';
    line += part.dump();
  }
  return line + "\n";
}

// A search row of the service's internal API.
struct LiveRow {
  std::string id;
  std::string title;
  std::string channel;
  std::string channel_id;
  std::string views_text;  // "1,234 views"
  std::string avatar;      // channel avatar URL, may be empty
};

inline json live_video_renderer(const LiveRow& row) {
  json renderer = {
      {"videoId", row.id},
      {"title", {{"runs", {{{"text", row.title}}}}}},
      {"ownerText",
       {{"runs",
         {{{"text", row.channel}, {"navigationEndpoint", {{"browseEndpoint", {{"browseId", row.channel_id}}}}}}}}}},
      {"viewCountText", {{"simpleText", row.views_text}}}};
  if (!row.avatar.empty()) {
    renderer["channelThumbnailSupportedRenderers"] = {
        {"channelThumbnailWithLinkRenderer",
         {{"thumbnail", {{"thumbnails", {{{"url", row.avatar}, {"width", 68}, {"height", 68}}}}}}}}};
  }
  return {{"videoRenderer", renderer}};
}

inline json live_channel_renderer(const std::string& id, const std::string& name, const std::string& avatar) {
  json renderer = {{"channelId", id},
                   {"title", {{"simpleText", name}}},
                   {"subscriberCountText", {{"simpleText", "532K subscribers"}}}};
  if (!avatar.empty()) {
    renderer["thumbnail"] = {{"thumbnails", {{{"url", avatar}, {"width", 88}, {"height", 88}}}}};
  }
  return {{"channelRenderer", renderer}};
}

inline std::string live_search_answer(const std::vector<json>& items) {
  return json{{"contents",
               {{"twoColumnSearchResultsRenderer",
                 {{"primaryContents",
                   {{"sectionListRenderer", {{"contents", {{{"itemSectionRenderer", {{"contents", items}}}}}}}}}}}}}}}
      .dump();
}

// A browse page (the trending page) listing the rows in its selected tab.
inline std::string live_browse_answer(const std::vector<json>& items) {
  json tab;
  tab["tabRenderer"]["selected"] = true;
  tab["tabRenderer"]["content"]["sectionListRenderer"]["contents"] =
      json::array({{{"itemSectionRenderer", {{"contents", items}}}}});
  json root;
  root["contents"]["twoColumnBrowseResultsRenderer"]["tabs"] = json::array({tab});
  return root.dump();
}

// A watch page: the video's details and one related video.
inline std::string live_next_answer(const LiveRow& video, const std::string& description,
                                    const std::vector<LiveRow>& related) {
  json secondary = json::array();
  for (const LiveRow& r : related) {
    secondary.push_back(
        {{"compactVideoRenderer",
          {{"videoId", r.id},
           {"title", {{"simpleText", r.title}}},
           {"shortBylineText",
            {{"runs",
              {{{"text", r.channel}, {"navigationEndpoint", {{"browseEndpoint", {{"browseId", r.channel_id}}}}}}}}}},
           {"viewCountText", {{"simpleText", r.views_text}}}}}});
  }
  const json primary = {
      {"videoPrimaryInfoRenderer",
       {{"title", {{"runs", {{{"text", video.title}}}}}},
        {"viewCount", {{"videoViewCountRenderer", {{"viewCount", {{"simpleText", video.views_text}}}}}}}}}};
  const json owner = {
      {"videoSecondaryInfoRenderer",
       {{"owner",
         {{"videoOwnerRenderer",
           {{"title",
             {{"runs",
               {{{"text", video.channel},
                 {"navigationEndpoint", {{"browseEndpoint", {{"browseId", video.channel_id}}}}}}}}}}}}}},
        {"attributedDescription", {{"content", description}}}}}};
  json root;
  root["currentVideoEndpoint"]["watchEndpoint"]["videoId"] = video.id;
  json& watch = root["contents"]["twoColumnWatchNextResults"];
  watch["results"]["results"]["contents"] = json::array({primary, owner});
  watch["secondaryResults"]["secondaryResults"]["results"] = secondary;
  return root.dump();
}

inline std::string innertube_fixture(const std::string& name) {
  std::ifstream in(std::filesystem::path(ZUNO_SOURCE_DIR) / "tests/lib/innertube/fixtures" / name, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The internal API on a local server. Channel and trending pages share the "browse" endpoint and are told
// apart by the browse id of the request; an endpoint without an answer gives 404.
class FakeLiveService {
 public:
  void search(std::function<zuno::testing::HttpReply(const json& request)> handler) {
    m_server.route("/youtubei/v1/search", [handler](const zuno::testing::ReceivedRequest& request) {
      return handler(json::parse(request.body));
    });
  }
  void search(std::string body, int status = 200) {
    search([body, status](const json&) { return zuno::testing::HttpReply::text(status, body, "application/json"); });
  }
  void next(std::string body, int status = 200) { answer("/youtubei/v1/next", std::move(body), status); }
  // Browse answers by browse id ("FEtrending" or a channel id).
  void browse(std::string browse_id, std::string body, int status = 200) {
    {
      std::lock_guard lock(m_mutex);
      m_browse[browse_id] = {status, std::move(body)};
    }
    m_server.route("/youtubei/v1/browse", [this](const zuno::testing::ReceivedRequest& request) {
      const std::string id = json::parse(request.body).value("browseId", "");
      std::lock_guard lock(m_mutex);
      auto found = m_browse.find(id);
      if (found == m_browse.end()) return zuno::testing::HttpReply::text(404, "no such page");
      return zuno::testing::HttpReply::text(found->second.first, found->second.second, "application/json");
    });
  }

  backend::live::LiveBackend backend() const {
    innertube::ClientOptions options;
    options.base_url = m_server.url("/youtubei/v1");
    options.retries = 0;
    return backend::live::LiveBackend(options);
  }

  zuno::testing::HttpTestServer& server() { return m_server; }

 private:
  void answer(std::string path, std::string body, int status) {
    m_server.route(std::move(path), [body = std::move(body), status](const zuno::testing::ReceivedRequest&) {
      return zuno::testing::HttpReply::text(status, body, "application/json");
    });
  }

  zuno::testing::HttpTestServer m_server;
  std::mutex m_mutex;
  std::map<std::string, std::pair<int, std::string>> m_browse;
};

// Every image address goes to `server` with its path and query kept, so that no test leaves the machine.
inline api::ImageFetchFn local_image_fetch(const zuno::testing::HttpTestServer& server) {
  auto client = std::make_shared<http::Client>(api::image_client_options());
  const std::string base = server.base_url();
  return [client, base](const std::string& url) {
    const std::string absolute = api::image_request_url(url);
    const std::size_t scheme = absolute.find("://");
    const std::size_t path = scheme == std::string::npos ? 0 : absolute.find('/', scheme + 3);
    return api::fetch_image(*client, base + (path == std::string::npos ? "/" : absolute.substr(path)));
  };
}

// Whether `line` has the shape of `pattern`, where "#" stands for one or more decimal digits, "%x" for one or
// more lower-case hexadecimal digits and "~" for any number of spaces (the padding of a right-aligned field);
// the numbers that "#" matched are appended to `numbers`.
inline bool matches_shape(std::string_view line, std::string_view pattern,
                          std::vector<std::uint64_t>* numbers = nullptr) {
  std::size_t at = 0;
  for (std::size_t p = 0; p < pattern.size(); ++p) {
    const bool hex = pattern.substr(p).starts_with("%x");
    if (pattern[p] == '~') {
      while (at < line.size() && line[at] == ' ') ++at;
    } else if (pattern[p] == '#' || hex) {
      const std::size_t start = at;
      while (at < line.size() &&
             (std::isdigit(static_cast<unsigned char>(line[at])) || (hex && line[at] >= 'a' && line[at] <= 'f'))) {
        ++at;
      }
      if (at == start) return false;
      if (!hex && numbers != nullptr) numbers->push_back(std::stoull(std::string(line.substr(start, at - start))));
      if (hex) ++p;
    } else if (at >= line.size() || line[at++] != pattern[p]) {
      return false;
    }
  }
  return at == line.size();
}

// The lines of a text, without their line feeds.
inline std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// What a mode printed, and how it ended.
struct ModeRun {
  std::string out;
  std::string err;
  ModeOutcome outcome;
};

template <typename Body>
ModeRun capture(Body body) {
  std::ostringstream out;
  std::ostringstream err;
  ModeOutcome outcome = body(Console{out, err});
  return {out.str(), err.str(), std::move(outcome)};
}

// Services with nothing reachable: no yt-dlp, a live back end on a closed port, no Invidious instance.
inline DiagnosticServices offline_services(const vesk_command::RunOptions& ytdlp_runner,
                                           const std::string& live_base_url) {
  DiagnosticServices services;
  services.make_ytdlp_backend = [ytdlp_runner] { return backend::ytdlp::probe_ytdlp(ytdlp_runner); };
  services.make_live_backend = [live_base_url]() -> Result<std::unique_ptr<api::EnrichmentBackend>> {
    innertube::ClientOptions options;
    options.base_url = live_base_url;
    options.retries = 0;
    return std::unique_ptr<api::EnrichmentBackend>(std::make_unique<backend::live::LiveBackend>(options));
  };
  services.probe_proxy_instances = [](std::string_view) { return std::optional<backend::proxy::ProxyStream>(); };
  services.make_image_fetch = [] { return api::ImageFetchFn([](const std::string&) { return std::nullopt; }); };
  services.make_image_store = [] {
    return std::make_shared<vesk_ui::image_store::ImageStore>(
        [](const std::string&) { return std::optional<vesk_ui::image_store::ImageBytes>(); }, platform_decoding());
  };
  services.engine_options.audio = dore_devad::engine::AudioOutput::Discard;
  return services;
}

}  // namespace zuno::main::testing
