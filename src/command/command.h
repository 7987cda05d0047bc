#pragma once
// zuno::command: what the user asked the application to do, one type per intent, and Command, the variant of
// every intent that the application object's one dispatcher (ZunoApp::execute_command) carries out.
//
// Two closed sets are drawn from these intents, each a variant of its own: UiMessage (ui_message.h), what the
// window's widgets and keys queue, and actions::ZunoOperation, what the platform action system routes to the
// window as JSON text. An intent that both carry is one type, so the dispatcher has one case for it; the few
// differences between a command queued in the window and the same command routed by the platform are decided
// there, in that one case.
//
// Plain values: copied freely, usable on any thread.

#include <cstdint>
#include <string>
#include <variant>

#include "lib/base/secret.h"
#include "src/model/enums.h"
#include "src/model/route.h"

namespace zuno::command {

struct Navigate {
  model::Route route;
  bool operator==(const Navigate&) const = default;
};
struct OpenVideo {
  std::string video_id;
  bool operator==(const OpenVideo&) const = default;
};
struct ClearHistory {
  bool operator==(const ClearHistory&) const = default;
};
struct OpenChannel {
  std::string channel_id;
  bool operator==(const OpenChannel&) const = default;
};
struct OpenPlaylist {
  std::string playlist_id;
  bool operator==(const OpenPlaylist&) const = default;
};
// The search result type: 0 videos, 1 playlists, 2 creators.
struct ToggleResultType {
  std::uint8_t result_type = 0;
  bool operator==(const ToggleResultType&) const = default;
};
struct Back {
  bool operator==(const Back&) const = default;
};
struct ToggleSubscription {
  std::string channel_id;
  bool operator==(const ToggleSubscription&) const = default;
};
// A fraction of the video's duration.
struct Seek {
  double fraction = 0.0;
  bool operator==(const Seek&) const = default;
};
struct TogglePlayback {
  bool operator==(const TogglePlayback&) const = default;
};
struct CycleSegmentMode {
  model::SponsorCategory category = model::SponsorCategory::Sponsor;
  bool operator==(const CycleSegmentMode&) const = default;
};
// The position to skip to, in seconds.
struct SkipSegment {
  double target_seconds = 0.0;
  bool operator==(const SkipSegment&) const = default;
};
struct ToggleSetting {
  model::SettingFlag setting = model::SettingFlag::SponsorBlock;
  bool operator==(const ToggleSetting&) const = default;
};
struct Search {
  bool operator==(const Search&) const = default;
};
struct SetQuality {
  std::string quality;
  bool operator==(const SetQuality&) const = default;
};
struct ToggleLike {
  std::string video_id;
  bool operator==(const ToggleLike&) const = default;
};
struct Share {
  std::string video_id;
  bool operator==(const Share&) const = default;
};
struct ToggleSidebar {
  bool operator==(const ToggleSidebar&) const = default;
};
struct OpenPalette {
  bool operator==(const OpenPalette&) const = default;
};
struct ClosePalette {
  bool operator==(const ClosePalette&) const = default;
};
struct OpenSearchResult {
  std::string result_id;
  bool operator==(const OpenSearchResult&) const = default;
};
// The window's pairing control: pair with the invite pasted into the settings field.
struct PairDevice {
  bool operator==(const PairDevice&) const = default;
};
struct SyncDevices {
  bool operator==(const SyncDevices&) const = default;
};
struct ApproveDevice {
  std::string peer_id;
  bool operator==(const ApproveDevice&) const = default;
};
struct RevokeDevice {
  std::string peer_id;
  bool operator==(const RevokeDevice&) const = default;
};
// Asks again for what the current screen could not get: its search, its feed or its video's stream.
struct TryAgain {
  bool operator==(const TryAgain&) const = default;
};
struct Download {
  std::string video_id;
  bool operator==(const Download&) const = default;
};
// Pair with this invite. The invite is a pairing secret: held in a wiped buffer like every other copy of it.
struct PairWithInvite {
  SecretText invite;
  bool operator==(const PairWithInvite&) const = default;
};
struct RecordHistory {
  std::string video_id;
  bool operator==(const RecordHistory&) const = default;
};
// What a key of the watch page does to the player.
enum class PlayerAction : std::uint8_t {
  TogglePlay,
  SeekBack,
  SeekForward,
  JumpBack,
  JumpForward,
  ToStart,
  ToEnd,
  ToggleDisplayMode,
  ToggleMute,
};
// A key of the watch page: acts on the player at once. Unlike the player's TogglePlayback control, it does not
// go through the platform action system, so a held key seeks on without waiting for a round trip.
struct ControlPlayer {
  PlayerAction action = PlayerAction::TogglePlay;
  bool operator==(const ControlPlayer&) const = default;
};
struct RemoveHistory {
  std::string video_id;
  bool operator==(const RemoveHistory&) const = default;
};

using Command = std::variant<Navigate, OpenVideo, ClearHistory, OpenChannel, OpenPlaylist, ToggleResultType, Back,
                             ToggleSubscription, Seek, TogglePlayback, CycleSegmentMode, SkipSegment, ToggleSetting,
                             Search, SetQuality, ToggleLike, Share, ToggleSidebar, OpenPalette, ClosePalette,
                             OpenSearchResult, PairDevice, SyncDevices, ApproveDevice, RevokeDevice, TryAgain, Download,
                             PairWithInvite, RecordHistory, RemoveHistory, ControlPlayer>;

// The command held by a narrower variant of intents (a UiMessage's or a ZunoOperation's value).
template <typename Narrow>
Command to_command(const Narrow& narrow) {
  return std::visit([](const auto& intent) -> Command { return intent; }, narrow);
}

}  // namespace zuno::command
