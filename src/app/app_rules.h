#pragma once
// Small rules of the application object that need none of its state: the clock, the SponsorBlock
// mode tests, the window's compact class and sidebar widths, and the cleaning of values that come from
// outside (pulled history texts, segment bounds). Plain functions, callable on any thread.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "src/actions/resource_labels.h"
#include "src/model/enums.h"
#include "src/model/records.h"
#include "src/model/settings.h"
#include "src/screens/formatting.h"

namespace zuno::model {
class Model;
}

namespace zuno::app {

// Milliseconds since the Unix epoch: 0 before the epoch, the largest value when the count overflows.
std::uint64_t now_ms();
std::uint64_t ms_since_epoch(std::chrono::system_clock::time_point time);

// Notices name times as the screens do.
using screens::format_timecode;

// The mode in force (SponsorBlock off disables every category) is not Disabled / is Skip / is Show.
bool sponsor_category_active(const model::Settings& settings, model::SponsorCategory category);
bool sponsor_category_skips(const model::Settings& settings, model::SponsorCategory category);
bool sponsor_category_show_only(const model::Settings& settings, model::SponsorCategory category);
// Skip -> Show -> Disabled -> Skip, as the settings resource cycles it.
using actions::next_sponsor_mode;
// Advances the stored mode of the category (a category without an entry counts as Skip); the SponsorBlock
// flag is not consulted.
void cycle_sponsor_mode(model::Settings& settings, model::SponsorCategory category);

// Window classes, in logical pixels. A scale that is not a number counts as below 1.5.
inline constexpr double COMPACT_BREAKPOINT = 760.0;
inline constexpr double LARGE_COMPACT_BREAKPOINT = 1760.0;
inline constexpr double RAIL_WIDTH = 86.0;
inline constexpr double LARGE_SIDEBAR_WIDTH = 264.0;
inline constexpr double NARROW_WIDTH = 480.0;
bool is_large_scale(double ui_scale);
double compact_breakpoint_for(double ui_scale);
// Width 0 or less (or NaN) is compact.
bool is_compact_width(double width, double ui_scale);
double sidebar_width_for(double width, double ui_scale);

// Whether a creator still lacks what the pages show of it (no record, no avatar or no subscriber count), so that
// its details are worth asking for.
bool channel_needs_details(const model::Model& model, std::string_view channel_id);

// "{lead}: {reason}." with the full stop left out when the reason already ends a sentence.
std::string failure_sentence(std::string_view lead, std::string_view reason);
// What the window says when changes cannot reach their file: "Changes cannot be saved in {folder}: {reason}."
std::string save_failure_notice(std::string_view folder, std::string_view reason);
// What the player keys of the watch page (key_table.h) seek by: ArrowLeft and ArrowRight SEEK_STEP_MS, J and L
// JUMP_STEP_MS.
inline constexpr std::int64_t SEEK_STEP_MS = 5000;
inline constexpr std::int64_t JUMP_STEP_MS = 10000;

// What a pulled history text is stored as: the video id of a recognised watch link of the video site
// (watch?v=, youtu.be/, shorts/, live/, embed/), else the text itself.
std::string history_item_from_pulled(std::string_view text);

// A segment list the playback rules can trust: segments with a bound that is not a finite number, or whose
// end is not after its start, are dropped; a negative start becomes 0; with a known duration (> 0) the end is
// cut to it and a segment starting at or after it is dropped. The order is kept.
std::vector<model::Segment> sanitize_segments(const std::vector<model::Segment>& segments, double duration_seconds);

}  // namespace zuno::app
