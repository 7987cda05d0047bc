/*
 * Carries out the stateless rules that app_rules.h declares: a clamped millisecond clock,
 * SponsorBlock mode tests and cycling, layout thresholds by width and scale, video-id extraction
 * from pulled history links, segment cleaning against a duration, and the wording of failure
 * notices. The functions share no state. compact_breakpoint_for and sidebar_width_for both decide
 * through is_large_scale. history_item_from_pulled relies on video_id_of_link, which strips the
 * scheme and host and then hands the id's position to leading_video_id.
 */
#include "src/app/app_rules.h"

#include <cmath>
#include <limits>

#include "lib/base/numeric.h"
#include "lib/base/unicode.h"
#include "src/model/model.h"

namespace zuno::app {

std::uint64_t ms_since_epoch(std::chrono::system_clock::time_point time) {
  const auto since = time.time_since_epoch();
  if (since.count() < 0) return 0;
  // Whole seconds and the sub-second remainder are split so only the seconds are multiplied by
  // 1000, which keeps the overflow check exact; e.g. 1.5 s gives 1 s and 500000000 ns, so 1000 +
  // 500 = 1500.
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since);
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since - seconds);
  const auto whole = static_cast<std::uint64_t>(seconds.count());
  constexpr std::uint64_t MAX = std::numeric_limits<std::uint64_t>::max();
  // Multiplying would wrap past this point, so the result saturates at the largest value instead.
  if (whole > MAX / 1000) return MAX;
  const std::uint64_t ms = whole * 1000;
  const auto extra = static_cast<std::uint64_t>(nanos.count()) / 1'000'000;
  return ms > MAX - extra ? MAX : ms + extra;
}

std::uint64_t now_ms() { return ms_since_epoch(std::chrono::system_clock::now()); }

bool sponsor_category_active(const model::Settings& settings, model::SponsorCategory category) {
  return settings.sponsor_mode(category) != model::SponsorMode::Disabled;
}

bool sponsor_category_skips(const model::Settings& settings, model::SponsorCategory category) {
  return settings.sponsor_mode(category) == model::SponsorMode::Skip;
}

bool sponsor_category_show_only(const model::Settings& settings, model::SponsorCategory category) {
  return settings.sponsor_mode(category) == model::SponsorMode::Show;
}

void cycle_sponsor_mode(model::Settings& settings, model::SponsorCategory category) {
  const std::string key(model::key(category));
  auto found = settings.sponsor_categories.find(key);
  const model::SponsorMode stored =
      found != settings.sponsor_categories.end() ? found->second : model::SponsorMode::Skip;
  settings.sponsor_categories[key] = next_sponsor_mode(stored);
}

bool is_large_scale(double ui_scale) { return !std::isnan(ui_scale) && ui_scale >= 1.5; }

double compact_breakpoint_for(double ui_scale) {
  return is_large_scale(ui_scale) ? LARGE_COMPACT_BREAKPOINT : COMPACT_BREAKPOINT;
}

bool is_compact_width(double width, double ui_scale) {
  // NaN compares false everywhere, so it is caught before the breakpoint test.
  if (std::isnan(width) || width <= 0.0) return true;
  return width < compact_breakpoint_for(ui_scale);
}

double sidebar_width_for(double width, double ui_scale) {
  if (!is_large_scale(ui_scale)) return RAIL_WIDTH;
  // On a large scale, a window no wider than NARROW_WIDTH gets a sidebar as wide as the window
  // itself: width 400 gives 400, width 1000 gives 264, and NaN counts as 0.
  const double known = std::isnan(width) ? 0.0 : width;
  return known <= NARROW_WIDTH ? known : LARGE_SIDEBAR_WIDTH;
}

namespace {

bool is_video_id_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// The id at the start of `rest`: the characters a video id is made of, up to the first other character.
std::optional<std::string> leading_video_id(std::string_view rest) {
  std::size_t end = 0;
  while (end < rest.size() && is_video_id_char(rest[end])) ++end;
  // An empty run, or one longer than 64 characters, is not taken as an id.
  if (end == 0 || end > 64) return std::nullopt;
  // The id must end the text or be followed by a separator, so "abc.mp4" yields no id rather than
  // "abc".
  if (end < rest.size() && rest[end] != '?' && rest[end] != '&' && rest[end] != '#' && rest[end] != '/') {
    return std::nullopt;
  }
  return std::string(rest.substr(0, end));
}

std::optional<std::string> video_id_of_link(std::string_view text) {
  std::string_view rest = text;
  for (std::string_view scheme : {"https://", "http://"}) {
    if (rest.starts_with(scheme)) {
      rest.remove_prefix(scheme.size());
      break;
    }
  }
  // Nothing was stripped, so the text has no http or https scheme and is not treated as a link.
  if (rest.size() == text.size()) return std::nullopt;
  // 9 is the length of "youtu.be/".
  if (rest.starts_with("youtu.be/")) return leading_video_id(rest.substr(9));
  for (std::string_view host : {"www.youtube.com/", "youtube.com/", "m.youtube.com/", "music.youtube.com/"}) {
    if (!rest.starts_with(host)) continue;
    std::string_view path = rest.substr(host.size());
    for (std::string_view prefix : {"shorts/", "live/", "embed/", "v/"}) {
      if (path.starts_with(prefix)) return leading_video_id(path.substr(prefix.size()));
    }
    if (!path.starts_with("watch?")) return std::nullopt;
    // 6 skips "watch?"; pairs are split on '&', and the first one starting with "v=" wins, e.g.
    // "watch?list=x&v=abc" gives "abc".
    std::string_view query = path.substr(6);
    while (!query.empty()) {
      const std::size_t amp = query.find('&');
      const std::string_view pair = query.substr(0, amp);
      if (pair.starts_with("v=")) return leading_video_id(pair.substr(2));
      if (amp == std::string_view::npos) break;
      query.remove_prefix(amp + 1);
    }
    return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

std::string history_item_from_pulled(std::string_view text) {
  // Text that is not a recognised link is stored unchanged.
  if (std::optional<std::string> id = video_id_of_link(text)) return *id;
  return std::string(text);
}

std::vector<model::Segment> sanitize_segments(const std::vector<model::Segment>& segments, double duration_seconds) {
  const bool known = std::isfinite(duration_seconds) && duration_seconds > 0.0;
  std::vector<model::Segment> kept;
  for (const model::Segment& segment : segments) {
    if (!std::isfinite(segment.start) || !std::isfinite(segment.end)) continue;
    model::Segment clean = segment;
    clean.start = std::fmax(clean.start, 0.0);
    if (known) {
      // With duration 60, a segment from -5 to 70 becomes 0 to 60, and one from 60 to 65 is
      // dropped.
      if (clean.start >= duration_seconds) continue;
      clean.end = std::fmin(clean.end, duration_seconds);
    }
    // Drops segments that became empty or reversed after clamping, e.g. a start of -3 and an end
    // of -1 become 0 and -1.
    if (!(clean.end > clean.start)) continue;
    kept.push_back(clean);
  }
  return kept;
}

bool channel_needs_details(const model::Model& model, std::string_view channel_id) {
  const model::Channel* channel = model.find_channel(channel_id);
  // A subscriber count of 0 is read as not yet known.
  return channel == nullptr || channel->avatar_url.empty() || channel->subscribers == 0;
}

std::string failure_sentence(std::string_view lead, std::string_view reason) {
  std::string text = std::string(lead) + ": " + std::string(reason);
  // The test runs on the joined text, so an empty reason leaves ": " at the end and a full stop
  // follows it.
  if (!(text.ends_with('.') || text.ends_with('!') || text.ends_with('?') || text.ends_with("\u2026"))) text += '.';
  return text;
}

std::string save_failure_notice(std::string_view folder, std::string_view reason) {
  return failure_sentence("Changes cannot be saved in " + std::string(folder), reason);
}

}  // namespace zuno::app
