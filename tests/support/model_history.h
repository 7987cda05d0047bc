#pragma once
// Gives a test's model a watch history through the model's own operations, so that every history a test builds
// is one the model could hold (most recent first, no duplicates, at most MAX_HISTORY).

#include <string>
#include <vector>

#include "src/model/model.h"

namespace zuno::testing {

// The history becomes `most_recent_first`, recorded oldest first; what the model's rules drop is dropped.
inline void seed_history(model::Model& model, const std::vector<std::string>& most_recent_first) {
  model.clear_history();
  for (auto id = most_recent_first.rbegin(); id != most_recent_first.rend(); ++id) model.record_history(*id);
}

}  // namespace zuno::testing
