#pragma once
// zuno::action::UiMessage: a command that a clickable widget (Flex, Switch) or the application's own key
// handling hands to the application object, and the queue that carries them.
//
// Every message has a fixed title, which is the accessible label and tooltip of the element that carries it.
// Messages are plain values, cloned freely: a widget keeps its own copy and pushes a clone on each activation.
//
// The queue is one unbounded list per application object, shared by reference count between the application
// object and every widget that carries a message. It is not thread-safe: it lives on the UI thread, and each
// push or take holds it only for the duration of the call. A message pushed while the application drains the
// queue is executed with the next drain.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "lib/base/variant_wrapper.h"
#include "src/model/enums.h"
#include "src/model/route.h"

namespace zuno::action {

struct UiMessageKinds {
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

  // The alternatives in variant order: index() is the variant's position.
  using Variant = std::variant<Navigate, OpenVideo, ClearHistory, OpenChannel, OpenPlaylist, ToggleResultType, Back,
                               ToggleSubscription, Seek, TogglePlayback, CycleSegmentMode, SkipSegment, ToggleSetting,
                               Search, SetQuality, ToggleLike, Share, ToggleSidebar, OpenPalette, ClosePalette,
                               OpenSearchResult, PairDevice, SyncDevices, ApproveDevice, RevokeDevice, TryAgain>;

  bool operator==(const UiMessageKinds&) const = default;
};

class UiMessage : public UiMessageKinds, public zuno::VariantWrapper<UiMessage, UiMessageKinds::Variant> {
 public:
  using VariantWrapper::VariantWrapper;
  using Variant = UiMessageKinds::Variant;

  // The accessible label and tooltip: "Open video", "Go back", ...; Navigate is titled by its route ("Open
  // Home", ..., "Open view" for the routes without a title of their own).
  std::string_view title() const;

  bool operator==(const UiMessage&) const = default;
};

// The shared queue: the application object and each message-carrying widget hold a reference.
using UiMessageQueue = std::shared_ptr<std::vector<UiMessage>>;

// A new, empty queue.
UiMessageQueue new_ui_message_queue();
// Appends the message at the end of the queue.
void push_ui_message(const UiMessageQueue& queue, UiMessage message);
// Every queued message in push order; the queue is left empty.
std::vector<UiMessage> take_ui_messages(const UiMessageQueue& queue);

}  // namespace zuno::action
