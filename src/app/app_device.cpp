// Device sync and the action resources of the application object.

#include "src/app/zuno_app.h"

namespace zuno::app {

void ZunoApp::sync_devices(crdt::Document*) {}

void ZunoApp::device_message(std::string_view, const std::optional<std::string>&, std::string_view refused_notice) {
  m_model.push_notice(std::string(refused_notice));
}

void ZunoApp::device_pair(std::string_view) { m_model.push_notice("Device pairing is busy or unavailable"); }
void ZunoApp::device_sync_now() { m_model.push_notice("Device sync is busy or unavailable"); }
void ZunoApp::device_approve(const std::string&) { m_model.push_notice("Could not queue device approval"); }
void ZunoApp::device_revoke(const std::string&) { m_model.push_notice("Could not queue device revocation"); }

void ZunoApp::player_bindings() {
  if (m_model.route.kind() == model::Route::Kind::Watch && m_controls_video == m_model.route.text()) return;
  m_play_pause.reset();
  m_share.reset();
  m_controls_video.reset();
}

std::vector<vesk_actions::Resource> ZunoApp::action_resources() const { return {}; }

}  // namespace zuno::app
