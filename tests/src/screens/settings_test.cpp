/*
 * Checks the settings screen that build_settings_screen produces. Each case fills a Page with the
 * sample catalogue, a Ready sync status and a shared invite buffer, changes the model or status,
 * then builds the screen inside a Scrollable and lays it out at 1194 by 860. Probes from
 * screen_probes find widgets by id, label or text, and message_of gives the UiMessage a widget
 * produces through the page's queue. The cases cover the seven switches, the quality pill's cycle,
 * the category mode pills, the device card per phase and peer list, the spacing around card
 * dividers, the peer_sync_state wording and the secret pairing field.
 */
#include "src/screens/settings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/vesk_ui/core/format.h"
#include "platform/vesk_ui/widgets/text_input.h"
#include "src/api/community_categories.h"
#include "src/sample/sample_catalogue.h"
#include "tests/src/screens/screen_probes.h"

namespace zuno::screens {
namespace {

using namespace zuno::screen_testing;
using model::SettingFlag;

// One dark theme, built once, serves every build and title_muted, so the muted colour compared is
// the same value the screen was built with.
const vesk_ui::Theme& theme() {
  static const vesk_ui::Theme t = vesk_ui::Theme::dark();
  return t;
}

// The display name is a fixed prefix plus the first eight characters of the id. revoked_at stays
// empty unless a timestamp is passed, which is how a revoked peer is made.
sync::PeerRecord peer(std::string id, bool pending, std::optional<std::int64_t> revoked = std::nullopt) {
  sync::PeerRecord record;
  record.id = std::move(id);
  record.name = "Grayjay " + record.id.substr(0, 8);
  record.pending_approval = pending;
  record.revoked_at = revoked;
  return record;
}

// A Ready status with a device key; the device-card cases expect this key cut to its first 18
// characters followed by an ellipsis.
sync::SyncStatusEvent ready_status() {
  sync::SyncStatusEvent status;
  status.phase = sync::SyncPhase::Ready;
  status.message = "Ready to pair";
  status.device_key = "QUJDREVGR0hJSktMTU5PUFFSU1RVVldYWVo=";
  return status;
}

// Per-case fixture: any field may be changed before build(), and root is null until build() runs.
// Each build() replaces root.
struct Page {
  model::Model model = sample::sample_catalogue();
  sync::SyncStatusEvent status = ready_status();
  std::shared_ptr<vesk_ui::ExternalBuffer> invite = std::make_shared<vesk_ui::ExternalBuffer>();
  command::UiMessageQueue queue = command::new_ui_message_queue();
  std::unique_ptr<Widget> root;

  Page& build() {
    const vesk_ui::widget::BuildContext context(theme());
    root = std::make_unique<vesk_ui::widget::Scrollable>(build_settings_screen(model, context, queue, status, invite));
    // Layout runs here so that bounds are set before any case reads them, as the divider case
    // does.
    lay_out(*root, 1194.0, 860.0, context);
    return *this;
  }
};

// The muted colour of a row's title tells a disabled row.
bool title_muted(const Widget& root, std::string_view title) {
  // A title that is not found gives false, so a missing row reads as not muted rather than as an
  // error.
  const auto* t = find_text(root, title);
  return t != nullptr && t->color() == std::optional<vesk_ui::Color>(theme().muted_text);
}

// Runs twice, with every flag on and then every flag off, so each switch's checked state has to
// follow its own flag in both directions.
TEST(SettingsScreen, SevenSwitchesWithTheirStateAndMessage) {
  struct Row {
    std::string id, title;
    SettingFlag flag;
  };
  const Row rows[] = {
      {"switch_autoplay", "Autoplay next video", SettingFlag::Autoplay},
      {"switch_comments", "Show comments", SettingFlag::ShowComments},
      {"switch_dislikes", "Show dislikes", SettingFlag::ReturnDislike},
      {"switch_sponsorblock", "Enable SponsorBlock", SettingFlag::SponsorBlock},
      {"switch_dearrow", "Enable DeArrow", SettingFlag::DeArrow},
      {"switch_dearrow_titles", "Replace clickbait titles", SettingFlag::DeArrowTitles},
      {"switch_dearrow_thumbs", "Replace thumbnails", SettingFlag::DeArrowThumbnails},
  };
  for (const bool on : {true, false}) {
    Page page;
    // Flags are set before build() because the screen takes its switch states from the model at
    // build time.
    for (const SettingFlag flag : model::ALL_SETTING_FLAGS) page.model.settings.set_flag(flag, on);
    page.build();
    for (const Row& row : rows) {
      SCOPED_TRACE(row.id + (on ? " on" : " off"));
      const auto* toggle = find_switch(*page.root, row.id);
      ASSERT_NE(toggle, nullptr);
      EXPECT_EQ(toggle->is_checked(), on);
      EXPECT_EQ(toggle->label(), std::optional<std::string>(row.title));
      // Activating the switch has to produce ToggleSetting with the row's own flag, which catches
      // ids wired to the wrong flag.
      EXPECT_EQ(message_of(*page.root, row.id, page.queue),
                command::UiMessage(command::UiMessage::ToggleSetting{row.flag}));
    }
    // DeArrow off greys its two sub-rows only; their switches still work (checked above).
    EXPECT_EQ(title_muted(*page.root, "Replace clickbait titles"), !on);
    EXPECT_EQ(title_muted(*page.root, "Replace thumbnails"), !on);
    // The parent row and an unrelated row stay unmuted in both passes.
    EXPECT_FALSE(title_muted(*page.root, "Enable DeArrow"));
    EXPECT_FALSE(title_muted(*page.root, "Show comments"));
  }
}

// The cycle is 1080p, 720p, 480p, auto and back to 1080p. An unknown value such as 4k offers 720p,
// the same as 1080p does.
TEST(SettingsScreen, QualityPillOffersTheNextQuality) {
  const std::pair<std::string, std::string> rows[] = {
      {"1080p", "720p"}, {"720p", "480p"}, {"480p", "auto"}, {"auto", "1080p"}, {"4k", "720p"}};
  for (const auto& [current, next] : rows) {
    SCOPED_TRACE(current);
    Page page;
    page.model.settings.preferred_quality = current;
    page.build();
    // The pill is found by an accessible label that names the current quality, and its visible
    // text has to show that quality too.
    const auto* pill = find_labelled(*page.root, "Playback quality, currently " + current);
    ASSERT_NE(pill, nullptr);
    EXPECT_EQ(pill->message(), command::UiMessage(command::UiMessage::SetQuality{next}));
    EXPECT_TRUE(has_text(*pill, current));
  }
}

TEST(SettingsScreen, EightCategoryRowsWithTheirModePills) {
  Page page;
  page.model.settings.sponsor_categories.erase("selfpromo");  // absent counts as Auto-skip
  page.model.settings.sponsor_categories["intro"] = model::SponsorMode::Show;
  // With SponsorBlock off the pills still show the stored modes.
  page.model.settings.set_flag(SettingFlag::SponsorBlock, false);
  page.build();
  // The count stays eight even though selfpromo was removed from the map, so the pills do not
  // depend on the map's entries.
  EXPECT_EQ(find_id_prefix(*page.root, "mode_").size(), 8u);
  struct Row {
    model::SponsorCategory category;
    std::string word;
  };
  // Filler is left as the sample catalogue has it and reads Off; selfpromo, being absent, reads
  // Auto-skip.
  const Row rows[] = {{model::SponsorCategory::Sponsor, "Auto-skip"},
                      {model::SponsorCategory::SelfPromo, "Auto-skip"},
                      {model::SponsorCategory::Intro, "Show"},
                      {model::SponsorCategory::Filler, "Off"}};
  for (const Row& row : rows) {
    const std::string id = "mode_" + std::string(model::key(row.category));
    SCOPED_TRACE(id);
    const auto* pill = find_flex(*page.root, id);
    ASSERT_NE(pill, nullptr);
    EXPECT_TRUE(has_text(*pill, row.word));
    // The accessible label joins the category's display label and the mode word with a colon, for
    // example the intro label followed by ": Show".
    EXPECT_EQ(pill->label(), std::string(api::category_label(row.category)) + ": " + row.word);
    // A pill carries no target mode: pressing it asks to cycle that category's mode.
    EXPECT_EQ(pill->message(), command::UiMessage(command::UiMessage::CycleSegmentMode{row.category}));
  }
  EXPECT_TRUE(has_text(*page.root, "\"Like and subscribe\" reminders without other content."));
}

TEST(SettingsScreen, DeviceCardFollowsThePhaseAndThePeers) {
  sync::PeerRecord pending = peer("UEVORElOR0RFVklDRUtFWQ==", true);
  sync::PeerRecord approved = peer("QVBQUk9WRUREREVWSUNF", false);
  // Two minutes before now, so the line below expects whatever relative() gives for that gap.
  approved.last_sync_at = sync::unix_now() - 120;
  sync::PeerRecord failing = peer("RkFJTElOR0RFVklDRQ==", false);
  failing.last_error = "connection refused";
  // The failing peer has both an error and a sync time, and its line shows the error.
  failing.last_sync_at = 5;
  // A revoked peer gets neither approve nor revoke buttons and does not count as a device: the
  // ready row expects the no-devices notice.
  const sync::PeerRecord revoked = peer("UkVWT0tFRERFVklDRQ==", false, 100);
  struct Row {
    std::string name;
    sync::SyncPhase phase;
    bool key;
    std::vector<sync::PeerRecord> peers;
    std::vector<std::string> present, absent;
  };
  // Widget ids are the button prefix plus the first ten characters of the peer id. Only the
  // pending peer gets an approve button, and only approved peers get a revoke button.
  const Row rows[] = {
      {"unavailable: header and notice only",
       sync::SyncPhase::Unavailable,
       true,
       {approved},
       {"Unavailable"},
       {"grayjay_pairing_invite", "grayjay_pair", "grayjay_sync_now"}},
      {"ready without devices",
       sync::SyncPhase::Ready,
       true,
       {revoked},
       {"Ready", "grayjay_pairing_invite", "grayjay_pair"},
       {"grayjay_sync_now", "grayjay_revoke_UkVWT0tFRE", "grayjay_approve_UkVWT0tFRE"}},
      {"pending and approved",
       sync::SyncPhase::NeedsAttention,
       false,
       {pending, approved, failing},
       {"Needs attention", "grayjay_approve_UEVORElOR0", "grayjay_sync_now", "grayjay_revoke_QVBQUk9WRU",
        "grayjay_revoke_RkFJTElOR0"},
       {"grayjay_approve_QVBQUk9WRU"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Page page;
    page.status.phase = row.phase;
    // Without a device key the this-device line goes away.
    if (!row.key) page.status.device_key.reset();
    page.status.peers = row.peers;
    page.build();
    for (const std::string& item : row.present) {
      // An entry counts as present if it is either a widget id or a visible text, since phase
      // names are texts and buttons are ids.
      EXPECT_TRUE(find_id(*page.root, item) != nullptr || has_text(*page.root, item)) << item;
    }
    // Absence is checked by id only.
    for (const std::string& item : row.absent) EXPECT_EQ(find_id(*page.root, item), nullptr) << item;
    const bool unavailable = row.phase == sync::SyncPhase::Unavailable;
    // The unavailable notice shows only in the Unavailable phase.
    EXPECT_EQ(has_text(*page.root,
                       "Encrypted device sync is unavailable on this desktop. Ensure the desktop secret broker is "
                       "available and unlocked, then reopen Zuno."),
              unavailable);
    // The this-device line needs both a key and a phase other than Unavailable; Unavailable shows
    // only the header and the notice.
    EXPECT_EQ(
        has_text(*page.root, "This device \u00b7 QUJDREVGR0hJSktMTU\u2026 \u00b7 key held by desktop secret broker"),
        row.key && !unavailable);
    // Only the ready row shows the empty notice, because its one peer is revoked.
    EXPECT_EQ(has_text(*page.root, "No approved devices yet. Pairing requires confirmation on both devices."),
              row.name == "ready without devices");
  }

  // A second page checks the messages. Approve and revoke carry the full peer id, though their
  // widget ids hold only its first ten characters.
  Page page;
  page.status.phase = sync::SyncPhase::Ready;
  page.status.peers = {pending, approved, failing};
  page.build();
  EXPECT_EQ(message_of(*page.root, "grayjay_approve_UEVORElOR0", page.queue),
            command::UiMessage(command::UiMessage::ApproveDevice{pending.id}));
  EXPECT_EQ(message_of(*page.root, "grayjay_revoke_QVBQUk9WRU", page.queue),
            command::UiMessage(command::UiMessage::RevokeDevice{approved.id}));
  EXPECT_EQ(message_of(*page.root, "grayjay_sync_now", page.queue),
            command::UiMessage(command::UiMessage::SyncDevices{}));
  EXPECT_EQ(message_of(*page.root, "grayjay_pair", page.queue), command::UiMessage(command::UiMessage::PairDevice{}));
  // A pending peer's line shows the same ten-character prefix as its fingerprint.
  EXPECT_TRUE(has_text(*page.root, "Fingerprint UEVORElOR0 \u00b7 verify it on Grayjay"));
  // The error takes the place of the last-synced time, which is 5 for this peer.
  EXPECT_TRUE(has_text(*page.root, "RkFJTElOR0 \u00b7 Could not sync \u00b7 connection refused"));
  EXPECT_TRUE(has_text(*page.root, "QVBQUk9WRU \u00b7 Last synced " +
                                       vesk_ui::format::relative(approved.last_sync_at.value(), sync::unix_now())));
}

// The top and bottom of the texts below `root`.
std::pair<double, double> text_extent(const Widget& root) {
  // Both ends start past any real coordinate so the first Text sets them. A subtree with no Text
  // returns (1e9, -1e9), which makes both divider gaps huge and passes the checks.
  double top = 1e9;
  double bottom = -1e9;
  walk(root, [&](const Widget& w) {
    // Only Text widgets count; icons, switches and backgrounds do not move the extent.
    if (dynamic_cast<const vesk_ui::widget::text::Text*>(&w) == nullptr) return;
    top = std::min(top, w.bounds().y0);
    bottom = std::max(bottom, w.bounds().y1);
  });
  return {top, bottom};
}

TEST(SettingsScreen, EveryCardKeepsItsTextsClearOfTheDividers) {
  Page page;
  page.status.phase = sync::SyncPhase::Ready;
  page.status.peers = {peer("UEVORElOR0RFVklDRUtFWQ==", true), peer("QVBQUk9WRUREREVWSUNF", false)};
  page.build();
  for (const char* title : {"Playback", "SponsorBlock", "DeArrow", "Device sync"}) {
    SCOPED_TRACE(title);
    // The section is found as the widget that holds the heading text as a direct child; if more
    // than one did, the walk would keep the last.
    const auto* heading = find_text(*page.root, title);
    ASSERT_NE(heading, nullptr);
    const Widget* section = nullptr;
    walk(*page.root, [&](const Widget& w) {
      for (const Widget* child : w.children()) {
        if (child == heading) section = &w;
      }
    });
    ASSERT_NE(section, nullptr);
    const std::vector<const Widget*> rows = section->children();
    std::size_t dividers = 0;
    // Runs from the second child to the one before the last, so every candidate divider has a row
    // on each side.
    for (std::size_t i = 1; i + 1 < rows.size(); ++i) {
      const vesk_ui::Rect line = rows[i]->bounds();
      // A divider is recognised as a childless widget exactly one unit tall; any other child is a
      // row and is skipped.
      if (!rows[i]->children().empty() || line.y1 - line.y0 != 1.0) continue;
      ++dividers;
      // At least 8 units between the lowest text above and the line, and between the line and the
      // highest text below.
      EXPECT_GE(line.y0 - text_extent(*rows[i - 1]).second, 8.0) << "above divider " << dividers;
      EXPECT_GE(text_extent(*rows[i + 1]).first - line.y1, 8.0) << "below divider " << dividers;
    }
    // At least two dividers per card, which means each of these cards has three or more rows.
    EXPECT_GE(dividers, 2u);
  }
}

TEST(SettingsScreen, PeerSyncStatePrefersTheError) {
  sync::PeerRecord record = peer("AAAA", false);
  // With no sync time and no error the wording is "Not synced yet".
  EXPECT_EQ(peer_sync_state(record, 1000), "Not synced yet");
  // One hour before the given now of 1000, so the text is "Last synced " plus relative(-2600,
  // 1000).
  record.last_sync_at = 1000 - 3600;
  EXPECT_EQ(peer_sync_state(record, 1000), "Last synced " + vesk_ui::format::relative(1000 - 3600, 1000));
  record.last_error = "timed out";
  // Once an error is set it wins even though a sync time is present.
  EXPECT_EQ(peer_sync_state(record, 1000), "Could not sync \u00b7 timed out");
}

TEST(SettingsScreen, PairingFieldIsASecretInputOverTheInviteBuffer) {
  Page page;
  // The secret is written into the shared buffer before build(), so the field has it from the
  // start.
  page.invite->write([](vesk_ui::SecretText& text) { text.assign("grayjay://invite-secret"); });
  page.build();
  // The field is found by id and cast; a widget of another type gives null and fails the check.
  const auto* input =
      dynamic_cast<const vesk_ui::widget::text_input::TextInput*>(find_id(*page.root, "grayjay_pairing_invite"));
  ASSERT_NE(input, nullptr);
  EXPECT_TRUE(input->is_secret());
  EXPECT_EQ(input->text(), "grayjay://invite-secret");
  EXPECT_EQ(input->placeholder(), "grayjay:// pairing invite");
  EXPECT_EQ(input->label(), std::optional<std::string>("Grayjay pairing invite"));
  // Nothing of the invite is handed to assistive technology or drawn as text.
  EXPECT_FALSE(input->text_review().has_value());
  // texts() gives every drawn string, and none of them may contain the secret part of the invite.
  for (const std::string& t : texts(*page.root)) EXPECT_EQ(t.find("invite-secret"), std::string::npos);
  // The buffer is shared, not copied: emptying it empties the field.
  page.invite->write([](vesk_ui::SecretText& text) { text.wipe(); });
  EXPECT_EQ(input->text(), "");
}

}  // namespace
}  // namespace zuno::screens
