#pragma once
// The resource tree the application publishes to the platform action system: the application, the current
// video, navigation, the known library (videos, creators, playlists, subscriptions, the shared queue, watch
// history, search results, downloads), playback settings and device sync, each with the actions the platform
// and the program's own bound controls may invoke; and the bindings the screens derive from it.
//
// The tree is built afresh from the current Model (and device-sync status) on every request and never cached.
// Every action carries a payload fixed when the tree is built: a library change as a ZunoAction under
// "zuno.action", or a ZunoOperation under "zuno.operation". A set action carries the target value (a like
// carries the negation of the current state), so invoking it twice leaves the state of invoking it once.
//
// Operations that reach beyond the window (pairing, approving or revoking a device, clearing or removing watch
// history, copying a share link) are marked privileged or destructive, so the platform runs them only when the
// user asked inside the window.
//
// Pure functions; the UI thread calls them with its own Model.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/vesk_actions/action_binding.h"
#include "platform/vesk_actions/action_spec.h"
#include "platform/vesk_actions/resource.h"
#include "src/actions/zuno_operation.h"
#include "src/model/model.h"
#include "src/model/route.h"

namespace zuno::actions {

// Item collections list at most this many items, in Model order; search results at most this many per kind.
inline constexpr std::size_t MAX_COLLECTION_ITEMS = 100;
// A video's resource lists at most this many comments.
inline constexpr std::size_t MAX_COMMENT_RESOURCES = 50;

// The unavailable reason of the device-sync actions while device sync is unavailable.
inline constexpr std::string_view SYNC_UNAVAILABLE_CODE = "grayjay_sync_unavailable";
inline constexpr std::string_view SYNC_UNAVAILABLE_MESSAGE =
    "Encrypted Grayjay sync is available when the desktop secret broker is unlocked.";

// What the device-sync resource shows: the application reads it from the sync service's newest status.
struct DeviceSyncView {
  struct Device {
    std::string id;    // the peer id
    std::string name;  // as the device announced it
    bool approved = false;
    bool pending_approval = false;
  };
  bool unavailable = false;
  std::string message;  // why sync is unavailable; blank gives SYNC_UNAVAILABLE_MESSAGE
  bool has_active_peer = false;
  std::vector<Device> devices;  // the devices that are not revoked
};

// One resource, "zuno.app", holding the whole tree except device sync.
std::vector<vesk_actions::Resource> build_resource_tree(const model::Model& model);

// build_resource_tree with the device-sync resource from `device_sync` appended as the last child of "zuno.app":
// the application object's answer to the platform.
std::vector<vesk_actions::Resource> collect_action_resources(const model::Model& model,
                                                             const DeviceSyncView& device_sync);

// "zuno.video:<id>" with its actions, and with comments when asked; none for a video the Model does not know.
std::optional<vesk_actions::Resource> build_video_resource(const model::Model& model, std::string_view video_id,
                                                           bool include_comments);

// "zuno.navigation": one action per route without an id, and "toggle-sidebar".
vesk_actions::Resource build_navigation_resource();

// "zuno.device-sync": pairing, syncing and one child per device of the view.
vesk_actions::Resource build_device_sync_resource(const DeviceSyncView& device_sync);

// The "pair" action: a privileged operation whose one secret parameter "invite" is the pasted invite.
vesk_actions::ActionSpec pairing_action_spec();

// The navigation action of a route without an id ("home", ..., "settings"); none for the watch, channel,
// playlist and search routes.
std::optional<vesk_actions::ActionBinding> navigation_binding(const model::Route& route);
// "toggle-sidebar" of the navigation resource.
std::optional<vesk_actions::ActionBinding> sidebar_toggle_binding();
// "queue" of the video's resource (built without comments); none for an unknown video.
std::optional<vesk_actions::ActionBinding> video_queue_binding(const model::Model& model, std::string_view video_id);

// Whether the tree marks the operation privileged or destructive, so that it may run only when the user asked
// for it inside the window: pairing, approving and revoking devices, clearing and removing watch history, and
// copying a share link into the clipboard.
bool operation_needs_window(const ZunoOperation& operation);

}  // namespace zuno::actions
