#pragma once
// zuno::actions::ZunoOperation: one command that the platform action system may ask the application to carry
// out inside its own window (playback, navigation, sharing, downloads, device sync, watch history). It travels
// as JSON text under the operation namespace "zuno.operation", in the same externally tagged form as
// ZunoAction, and declares an OperationKind that the platform hands back with every invocation. Its
// alternatives are intents of src/command/command.h, which the application object executes as commands.
//
// A plain value: copied freely, usable on any thread.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "lib/base/result.h"
#include "lib/base/secret.h"
#include "lib/base/strict_json.h"
#include "lib/base/variant_wrapper.h"
#include "src/command/command.h"
#include "src/model/route.h"

namespace zuno::actions {

// The byte the platform action system receives with every operation it declares.
enum class OperationKind : std::uint8_t {
  // An effect beyond the view: clipboard, download, device sync, watch history.
  Effect = 1,
  // Only changes what the window shows or plays.
  View = 2,
};

struct ZunoOperationKinds {
  static constexpr std::string_view NAMESPACE = "zuno.operation";

  using TogglePlayback = command::TogglePlayback;
  using ToggleSidebar = command::ToggleSidebar;
  using Share = command::Share;
  using Navigate = command::Navigate;
  using OpenVideo = command::OpenVideo;
  using OpenChannel = command::OpenChannel;
  using OpenPlaylist = command::OpenPlaylist;
  using Download = command::Download;
  // Written "PairDevice" in JSON and debug texts. The invite is a pairing secret: its debug text leaves it out.
  using PairWithInvite = command::PairWithInvite;
  using SyncDevices = command::SyncDevices;
  using ApproveDevice = command::ApproveDevice;
  using RevokeDevice = command::RevokeDevice;
  using RecordHistory = command::RecordHistory;
  using RemoveHistory = command::RemoveHistory;
  using ClearHistory = command::ClearHistory;

  // The alternatives in variant order: index() is the variant's position.
  using Variant = std::variant<TogglePlayback, ToggleSidebar, Share, Navigate, OpenVideo, OpenChannel, OpenPlaylist,
                               Download, PairWithInvite, SyncDevices, ApproveDevice, RevokeDevice, RecordHistory,
                               RemoveHistory, ClearHistory>;

  bool operator==(const ZunoOperationKinds&) const = default;
};

class ZunoOperation : public ZunoOperationKinds,
                      public zuno::VariantWrapper<ZunoOperation, ZunoOperationKinds::Variant> {
 public:
  using VariantWrapper::VariantWrapper;
  using Variant = ZunoOperationKinds::Variant;

  // "Navigate", "TogglePlayback", ...
  std::string_view variant_name() const;
  // View for playback, sidebar, navigation and opening a video, creator or playlist; Effect for the rest.
  OperationKind kind() const;
  // Navigate { route: Watch("id") }; unit variants bare; PairDevice shows its invite as <redacted>.
  std::string debug() const;
  // The compact JSON text; cannot fail.
  std::string to_json() const;

  bool operator==(const ZunoOperation&) const = default;
};

// Reads one operation from its JSON text, with the same rules and messages as parse_action_text.
json::Parsed<ZunoOperation> parse_operation_text(std::string_view text);

// The operation of an invocation parameter: nothing when the parameter's namespace is not exactly
// "zuno.operation" (the operation belongs to someone else); otherwise the parsed operation, or an error whose
// message is the display text of the JSON error.
std::optional<Result<ZunoOperation>> parse_operation_param(std::string_view param_namespace, std::string_view text);

}  // namespace zuno::actions
