/*
 * Prints feed sources in their debug form for log notes, and merges several video lists
 * round-robin.
 */
#include "src/api/feeds.h"

#include <cstddef>
#include <utility>

#include "lib/base/text_format.h"

namespace zuno::api {

std::string FeedSource::debug() const {
  switch (m_kind) {
    case Kind::Search: return "Search(" + debug_quote(m_text) + ")";
    case Kind::Video: return "Video(" + debug_quote(m_text) + ")";
    case Kind::Channel: return "Channel(" + debug_quote(m_text) + ")";
    case Kind::Related: return "Related(" + debug_quote(m_text) + ")";
    case Kind::Trending: return "Trending";
    case Kind::SubscriptionFeed: {
      std::string out = "SubscriptionFeed([";
      for (std::size_t i = 0; i < m_channel_ids.size(); ++i) {
        if (i > 0) out += ", ";
        out += debug_quote(m_channel_ids[i]);
      }
      out += "])";
      return out;
    }
  }
  // Reached only for a value outside the enumerators, which gives an empty string.
  return {};
}

std::vector<model::Video> interleave_feeds(std::vector<std::vector<model::Video>> lists) {
  std::size_t total = 0;
  for (const auto& list : lists) total += list.size();
  std::vector<model::Video> merged;
  merged.reserve(total);
  // Pass i takes the i-th video of every list that is long enough.
  for (std::size_t position = 0; merged.size() < total; ++position) {
    for (auto& list : lists) {
      // Videos are moved out of the by-value copy, so the caller's lists are untouched.
      if (position < list.size()) merged.push_back(std::move(list[position]));
    }
  }
  return merged;
}

}  // namespace zuno::api
