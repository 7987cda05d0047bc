#include "src/api/dearrow.h"

#include <limits>

#include <nlohmann/json.hpp>

#include "lib/base/text_format.h"
#include "lib/http/url.h"
#include "src/api/community_client.h"
#include "src/api/service_json.h"

namespace zuno::api {

namespace {

// The score of a usable entry; nothing for an entry that must not be shown.
std::optional<std::int64_t> entry_score(const nlohmann::json& entry) {
  const nlohmann::json* original = detail::member(entry, "original");
  if (original != nullptr && original->is_boolean() && original->get<bool>()) return std::nullopt;
  std::int64_t votes = detail::as_i64(detail::member(entry, "votes")).value_or(0);
  const nlohmann::json* locked = detail::member(entry, "locked");
  if (locked != nullptr && locked->is_boolean()) {
    bool is_locked = locked->get<bool>();
    if (!is_locked && votes < 0) return std::nullopt;
    if (!is_locked) return votes;
    // Saturate: a vote count near the top of the range must not wrap into a low score.
    constexpr std::int64_t MAX = std::numeric_limits<std::int64_t>::max();
    return votes > MAX - DEARROW_LOCK_BONUS ? MAX : votes + DEARROW_LOCK_BONUS;
  }
  if (votes < 0) return std::nullopt;
  return votes;
}

// The best entry of `list` among those `extra` accepts: highest score, the later one on a tie.
template <typename Accept>
const nlohmann::json* best_entry(const nlohmann::json* list, Accept extra) {
  if (list == nullptr || !list->is_array()) return nullptr;
  const nlohmann::json* best = nullptr;
  std::int64_t best_score = 0;
  for (const nlohmann::json& entry : *list) {
    std::optional<std::int64_t> score = entry_score(entry);
    if (!score || !extra(entry)) continue;
    if (best == nullptr || *score >= best_score) {
      best = &entry;
      best_score = *score;
    }
  }
  return best;
}

}  // namespace

Result<Branding> branding_from_json(std::string_view body, std::string_view video_id, std::string_view thumbnail_base) {
  nlohmann::json root = ZUNO_TRY(detail::parse_json(body));
  Branding branding;

  const nlohmann::json* title_entry =
      best_entry(detail::member(root, "titles"), [](const nlohmann::json&) { return true; });
  if (title_entry != nullptr) {
    const nlohmann::json* title = detail::member(*title_entry, "title");
    if (title != nullptr && title->is_string()) branding.title = title->get<std::string>();
  }

  const nlohmann::json* thumbnail_entry = best_entry(detail::member(root, "thumbnails"), [](const nlohmann::json& e) {
    return detail::as_f64(detail::member(e, "timestamp")).has_value();
  });
  if (thumbnail_entry != nullptr) {
    double timestamp = *detail::as_f64(detail::member(*thumbnail_entry, "timestamp"));
    branding.thumbnail_url = http::build_url(std::string(thumbnail_base) + "/api/v1/getThumbnail",
                                             {{"videoID", std::string(video_id)}, {"time", display_f64(timestamp)}});
  }
  return branding;
}

Result<Branding> fetch_branding(const http::Client& client, std::string_view video_id, std::string_view api_base,
                                std::string_view thumbnail_base) {
  std::string url = http::build_url(std::string(api_base) + "/api/branding", {{"videoID", std::string(video_id)}});
  http::Response response = ZUNO_TRY(detail::get_bounded(client, url, COMMUNITY_MAX_BODY_BYTES));
  // The service answers 404, with its usual body, for a video nobody has submitted a title or thumbnail for.
  if (response.status == 404) return Branding{};
  response = ZUNO_TRY(http::error_for_status(std::move(response)));
  return branding_from_json(response.body, video_id, thumbnail_base);
}

}  // namespace zuno::api
