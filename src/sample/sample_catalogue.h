#pragma once
// The offline sample catalogue: a Model filled with a fixed library of creators, videos, comments, skip
// segments, community titles and library lists, so that the application shows full screens without live
// services (the start state, the previews and the screenshot modes).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/model/model.h"
#include "src/model/records.h"

namespace zuno::sample {

// The status text of the sample library.
inline constexpr std::string_view SAMPLE_SOURCE_LABEL = "offline — sample data";

// A creator whose seed is its id, without avatar or banner.
model::Channel make_sample_channel(std::string_view id, std::string_view name, std::string_view handle,
                                   std::string_view description, std::uint64_t subscribers, bool verified);

// A video of the channel: seed = id; channel id, name and seed copied from the channel; no avatar, no
// thumbnail URL; community-thumbnail flag set exactly when a community title is given; not live.
model::Video make_sample_video(std::string_view id, std::string_view title,
                               std::optional<std::string_view> community_title, const model::Channel& channel,
                               std::uint64_t views, std::string_view published, std::uint32_t duration,
                               std::string_view category, std::string_view description, std::uint64_t likes,
                               std::vector<model::Segment> segments, std::vector<model::Comment> comments);

// A comment without replies, neither pinned nor hearted.
model::Comment make_sample_comment(std::string_view author, std::string_view initials, std::string_view text,
                                   std::string_view time_ago, std::uint64_t likes);

// A new model holding the sample catalogue.
model::Model sample_catalogue();

}  // namespace zuno::sample
