// Device sync as the application object drives it: the first snapshot, the status drain, the imports of what
// paired devices sent, and the device commands of the interface and of the operations.

#include <utility>

#include "lib/base/log.h"
#include "src/actions/action_registration.h"
#include "src/app/app_rules.h"
#include "src/app/sync_snapshot.h"
#include "src/app/zuno_app.h"

namespace zuno::app {

void ZunoApp::sync_devices(crdt::Document* document) {
  if (!m_snapshot_sent) {
    m_snapshot_sent = true;
    (void)sync::send_sync_command(m_device_sync, sync::command::SyncNow{build_sync_snapshot(m_model)});
  }
  sync::DrainedSyncEvents drained = sync::drain_sync_events(m_device_sync);
  if (drained.changed) m_dirty = true;
  for (const sync::SyncSnapshot& snapshot : drained.pulled) {
    if (import_pulled_snapshot(snapshot, document)) m_dirty = true;
  }
}

bool ZunoApp::import_pulled_action(const actions::ZunoAction& action, crdt::Document* document) {
  if (document == nullptr) return false;
  vesk_ui::ActionHost host{std::string(LOG_TARGET)};
  auto outcome = actions::dispatch_imported_action(host, *document, APP_ID, action);
  if (outcome.has_value()) return true;
  log::warn(LOG_TARGET, "refused a pulled Zuno device-sync action", {{"error", outcome.error().display()}});
  return false;
}

bool ZunoApp::import_pulled_snapshot(const sync::SyncSnapshot& snapshot, crdt::Document* document) {
  bool imported = false;
  for (const actions::ZunoAction& action : pulled_subscription_actions(m_model, snapshot.subscriptions)) {
    imported = import_pulled_action(action, document) || imported;
  }
  for (PulledHistoryEntry& entry : pulled_history_entries(m_model, snapshot.history, now_ms())) {
    std::string mutation_id =
        m_model.profile_id + ":device-sync:" + entry.video_id + ":" + std::to_string(entry.watched_at_ms);
    imported = record_history_entry(history_store::OwnerHistoryAction::SetEntry{
                   std::move(entry.video_id), entry.watched_at_ms, true, std::move(mutation_id)}) ||
               imported;
  }
  if (snapshot.settings.has_value()) {
    for (const actions::ZunoAction& action : pulled_settings_actions(m_model, *snapshot.settings)) {
      imported = import_pulled_action(action, document) || imported;
    }
  }
  return imported;
}

void ZunoApp::device_message(std::string_view action_id, const std::optional<std::string>& device_id,
                             std::string_view refused_notice) {
  if (!bind_pair_action(action_id, device_id)) m_model.push_notice(std::string(refused_notice));
}

void ZunoApp::device_pair(std::string_view invite) {
  if (!sync::queue_pair_device(m_device_sync, SecretText(invite))) {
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

bool ZunoApp::bind_pair_action(std::string_view, const std::optional<std::string>&) { return false; }

void ZunoApp::player_bindings() {
  if (m_model.route.kind() == model::Route::Kind::Watch && m_controls_video == m_model.route.text()) return;
  m_play_pause.reset();
  m_share.reset();
  m_controls_video.reset();
}

std::vector<vesk_actions::Resource> ZunoApp::action_resources() const { return {}; }

}  // namespace zuno::app
