// Device sync as the application object drives it: the first snapshot, the status drain, the imports of what
// paired devices sent, and the device commands of the interface and of the operations.

#include <utility>

#include "lib/base/log.h"
#include "lib/base/strict_json.h"
#include "src/actions/action_registration.h"
#include "src/actions/resource_tree.h"
#include "src/app/app_rules.h"
#include "src/app/sync_snapshot.h"
#include "src/app/zuno_app.h"
#include "src/sync/device_sync_view.h"
#include "src/sync/import.h"

namespace zuno::app {

namespace {

// The pairing control bound with the typed invite as its one argument. The invite is a secret: the argument
// text is wiped once the binding holds its own copy (which it keeps in a wiping buffer).
vesk_actions::ActionResult<vesk_actions::ActionBinding> pair_binding(const vesk_actions::Resource& target,
                                                                     const SecretText& invite) {
  std::string args;
  args.reserve(invite.size() * 6 + 16);
  args += "{\"invite\":";
  json::append_string(args, invite.view());
  args += "}";
  auto binding = vesk_actions::ActionBinding::static_json(target, "pair", args);
  wipe(args);
  return binding;
}

}  // namespace

void ZunoApp::sync_devices(crdt::Document* document) {
  // The full snapshot goes out once, on the first call. The flag is set before sending, so a
  // refused send is not retried here.
  if (!m_snapshot_sent) {
    m_snapshot_sent = true;
    (void)sync::send_sync_command(m_device_sync, sync::command::SyncNow{build_sync_snapshot(m_model)});
  }
  sync::DrainedSyncEvents drained = sync::drain_sync_events(m_device_sync);
  // The window redraws when the sync status changed or when any pulled snapshot imported
  // something.
  if (drained.changed) m_dirty = true;
  for (const sync::SyncSnapshot& snapshot : drained.pulled) {
    if (import_pulled_snapshot(snapshot, document)) m_dirty = true;
  }
}

bool ZunoApp::import_pulled_snapshot(const sync::SyncSnapshot& snapshot, crdt::Document* document) {
  bool imported = false;
  // Subscription and settings changes go through the shared document and are skipped when there is
  // none; history goes to the history store either way.
  for (const actions::ZunoAction& action : pulled_subscription_actions(m_model, snapshot.subscriptions)) {
    if (document != nullptr) sync::import_pulled_action(*document, APP_ID, action, imported);
  }
  for (PulledHistoryEntry& entry : pulled_history_entries(m_model, snapshot.history, now_ms())) {
    // The store call comes before the || so it runs for every entry even after imported is already
    // true.
    imported = record_history_entry(history_store::OwnerHistoryAction::watched_on_device(
                   m_model.profile_id, std::move(entry.video_id), entry.watched_at_ms)) ||
               imported;
  }
  if (snapshot.settings.has_value()) {
    for (const actions::ZunoAction& action : pulled_settings_actions(m_model, *snapshot.settings)) {
      if (document != nullptr) sync::import_pulled_action(*document, APP_ID, action, imported);
    }
  }
  return imported;
}

void ZunoApp::device_message(std::string_view action_id, const std::optional<std::string>& device_id,
                             std::string_view refused_notice) {
  // The notice appears only when no invocation could be bound and queued.
  if (!bind_pair_action(action_id, device_id)) m_model.push_notice(std::string(refused_notice));
}

void ZunoApp::device_pair(const SecretText& invite) {
  if (!sync::queue_pair_device(m_device_sync, invite)) {
    m_model.push_notice(std::string(sync::PAIR_REFUSED_TEXT));
  }
}

void ZunoApp::device_sync_now() {
  if (!sync::send_sync_command(m_device_sync, sync::command::SyncNow{build_sync_snapshot(m_model)})) {
    m_model.push_notice(std::string(sync::SYNC_REFUSED_TEXT));
  }
}

void ZunoApp::device_approve(const std::string& peer_id) {
  if (!sync::queue_approve_device(m_device_sync, peer_id)) m_model.push_notice(std::string(sync::APPROVE_REFUSED_TEXT));
}

void ZunoApp::device_revoke(const std::string& peer_id) {
  if (!sync::queue_revoke_device(m_device_sync, peer_id)) m_model.push_notice(std::string(sync::REVOKE_REFUSED_TEXT));
}

bool ZunoApp::bind_pair_action(std::string_view action_id, const std::optional<std::string>& device_id) {
  const vesk_actions::Resource resource =
      actions::build_device_sync_resource(sync::device_sync_view(m_device_sync.latest_status()));
  const vesk_actions::Resource* target = &resource;
  // A device-specific action targets the child resource with the id "zuno.device:<id>". A device
  // missing from the current status gives false.
  if (device_id.has_value()) {
    target = nullptr;
    const std::string child_id = "zuno.device:" + *device_id;
    for (const vesk_actions::Resource& child : resource.children()) {
      if (child.id() == child_id) {
        target = &child;
        break;
      }
    }
    if (target == nullptr) return false;
  }
  std::optional<vesk_actions::ActionBinding> binding;
  if (action_id == "pair") {
    // The pending invite is taken from the sync state here. An empty invite, or a target without a
    // pair action, binds nothing.
    SecretText invite = sync::take_pending_invite(m_device_sync);
    if (invite.empty() || target->action(action_id) == nullptr) return false;
    if (auto bound = pair_binding(*target, invite); bound.has_value()) binding = std::move(*bound);
  } else if (auto bound = vesk_actions::ActionBinding::unit_for(*target, action_id); bound.has_value()) {
    binding = std::move(*bound);
  }
  if (!binding.has_value()) return false;
  auto invocation = actions::encode_bound_action(*binding);
  if (!invocation.has_value()) return false;
  // Queued for take_control_invocation, which hands these out before any other invocation.
  m_device_invocations.push_back(std::move(*invocation));
  return true;
}

void ZunoApp::player_bindings() {
  // Off a watch page the emitters are dropped, so queued play-pause and share find nothing to
  // push.
  if (m_model.route.kind() != model::Route::Kind::Watch) {
    m_play_pause.reset();
    m_share.reset();
    m_controls_video.reset();
    return;
  }
  const std::string& id = m_model.route.text();
  // The emitters are kept while the same video stays open and rebuilt only when the video changes.
  if (m_controls_video == id) return;
  m_play_pause.reset();
  m_share.reset();
  m_controls_video.reset();
  // The current video's resource is the child with the id "zuno.current:<id>".
  const std::string wanted = "zuno.current:" + id;
  for (const vesk_actions::Resource& top : actions::build_resource_tree(m_model)) {
    for (const vesk_actions::Resource& child : top.children()) {
      if (child.id() != wanted) continue;
      if (auto play = vesk_actions::ActionBinding::unit_for(child, "play-pause"); play.has_value()) {
        m_play_pause = std::make_unique<vesk_ui::widget::ActionEmitter>(std::move(*play));
      }
      if (auto share = vesk_actions::ActionBinding::unit_for(child, "share"); share.has_value()) {
        m_share = std::make_unique<vesk_ui::widget::ActionEmitter>(std::move(*share));
      }
      m_controls_video = id;
      return;
    }
    return;
  }
}

std::vector<vesk_actions::Resource> ZunoApp::action_resources() const {
  return actions::collect_action_resources(m_model, sync::device_sync_view(m_device_sync.latest_status()));
}

}  // namespace zuno::app
