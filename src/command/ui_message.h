#pragma once
// zuno::command::UiMessage: a command that a clickable widget (Flex, Switch) or the application's own key
// handling hands to the application object, and the queue that carries them. Its alternatives are intents of
// command.h; the application object executes it as the Command it holds (to_command).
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
#include "src/command/command.h"
#include "src/model/route.h"

namespace zuno::command {

struct UiMessageKinds {
  using Navigate = command::Navigate;
  using OpenVideo = command::OpenVideo;
  using ClearHistory = command::ClearHistory;
  using OpenChannel = command::OpenChannel;
  using OpenPlaylist = command::OpenPlaylist;
  using ToggleResultType = command::ToggleResultType;
  using Back = command::Back;
  using ToggleSubscription = command::ToggleSubscription;
  using Seek = command::Seek;
  using TogglePlayback = command::TogglePlayback;
  using CycleSegmentMode = command::CycleSegmentMode;
  using SkipSegment = command::SkipSegment;
  using ToggleSetting = command::ToggleSetting;
  using Search = command::Search;
  using SetQuality = command::SetQuality;
  using ToggleLike = command::ToggleLike;
  using Share = command::Share;
  using ToggleSidebar = command::ToggleSidebar;
  using OpenPalette = command::OpenPalette;
  using ClosePalette = command::ClosePalette;
  using OpenSearchResult = command::OpenSearchResult;
  using PairDevice = command::PairDevice;
  using SyncDevices = command::SyncDevices;
  using ApproveDevice = command::ApproveDevice;
  using RevokeDevice = command::RevokeDevice;
  using TryAgain = command::TryAgain;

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

}  // namespace zuno::command
