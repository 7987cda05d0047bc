// The "Device sync" card of the settings page: the service's phase and message, this device's key, the pairing
// field, the devices awaiting approval and the approved devices.

#include <utility>

#include "platform/vesk_ui/core/format.h"
#include "platform/vesk_ui/widgets/text_input.h"
#include "src/screens/settings.h"

namespace zuno::screens {

namespace {

using widgets::flex::FlexAlign;
using widgets::flex::FlexBorder;
using widgets::flex::FlexSize;
using widgets::flex::FlexSurface;

// The part of the device key shown on the page, in characters.
constexpr std::size_t DEVICE_KEY_SHOWN = 18;

// Like every other settings row, a row of this card keeps space above and below its content, so the dividers
// between rows stand clear of their text.
Flex card_row(Flex row) {
  // Wraps a row in a full-width column that has vertical padding only, so the row's own horizontal
  // layout and width are left as the caller built them.
  return Flex::column()
      .with_width(FlexSize::fill())
      .with_padding_edges(symmetric_padding(0, SETTINGS_ROW_PADDING_Y))
      .with_child(std::move(row));
}

// Passes the theme's surface colour for both colour arguments, so the notice, the phase pill and
// the approved-device rows share one look; pending rows build their own highlighted surface
// instead.
FlexSurface control_surface(const vesk_ui::Theme& theme) {
  return outlined_surface(theme.surface, theme.surface, theme.control_radius);
}

// The message sits in a row that may grow and shrink, so it takes the width left inside the padded
// box and can become narrower than its natural width rather than pushing past the card's edge.
Flex notice_row(const BuildContext& context, std::string message) {
  const vesk_ui::Theme& theme = context.theme;
  return Flex::row()
      .with_width(FlexSize::fill())
      .with_padding(DEVICE_NOTICE_PADDING)
      .with_surface(control_surface(theme))
      .with_child(Flex::row().with_grow(1).with_shrink(1).with_child(
          text(std::move(message), TEXT_SECONDARY, theme.muted_text)));
}

// Three parts side by side: a fixed square tile, a text column that grows and shrinks to take all
// free width, and the phase pill. Because the middle column absorbs the slack, the pill stays
// against the right edge whatever the length of status.message.
Flex header_row(const BuildContext& context, const sync::SyncStatusEvent& status) {
  const vesk_ui::Theme& theme = context.theme;
  Flex tile = Flex::row()
                  .with_width(FlexSize::px(DEVICE_TILE_SIDE))
                  .with_height(FlexSize::px(DEVICE_TILE_SIDE))
                  .with_cross_align(FlexAlign::Center)
                  .with_main_align(FlexAlign::Center)
                  .with_surface(filled_surface(theme.highlight, DEVICE_RADIUS))
                  .with_child(icon(GLYPH_DEVICES, ICON_TOOL, theme.header_icon));
  Flex pill = Flex::row()
                  .with_padding_edges(symmetric_padding(PILL_PADDING_X, PILL_PADDING_Y))
                  .with_surface(control_surface(theme))
                  .with_child(text(std::string(sync::sync_phase_label(status.phase)), TEXT_CAPTION, theme.muted_text));
  return Flex::row()
      .with_width(FlexSize::fill())
      .with_gap(DEVICE_HEADER_GAP)
      .with_cross_align(FlexAlign::Center)
      .with_child(std::move(tile))
      .with_child(Flex::column()
                      .with_grow(1)
                      .with_shrink(1)
                      .with_gap(LINES_GAP)
                      .with_child(text("Grayjay devices", TEXT_NAME))
                      .with_child(text(status.message, TEXT_CAPTION, theme.muted_text)))
      .with_child(std::move(pill));
}

// The first characters of the key, cut at a character boundary.
std::string key_prefix(const std::string& key) {
  // Counts characters by their first byte and skips UTF-8 continuation bytes (bit pattern
  // 10xxxxxx), so the cut never splits a multi-byte character. A 40-character ASCII key gives its
  // first 18 bytes, a key whose second character is "é" spends two bytes on that one character,
  // and a key of 18 characters or fewer, or an empty one, comes back whole.
  std::size_t bytes = 0;
  for (std::size_t chars = 0; bytes < key.size() && chars < DEVICE_KEY_SHOWN; ++chars) {
    ++bytes;
    while (bytes < key.size() && (static_cast<unsigned char>(key[bytes]) & 0xC0) == 0x80) ++bytes;
  }
  return key.substr(0, bytes);
}

// The ellipsis is appended whatever the key's length, so a key of 18 characters or fewer is still
// shown followed by "…".
Flex key_row(const BuildContext& context, const std::string& key) {
  const vesk_ui::Theme& theme = context.theme;
  return Flex::row()
      .with_width(FlexSize::fill())
      .with_gap(DEVICE_KEY_GAP)
      .with_cross_align(FlexAlign::Center)
      .with_child(icon(GLYPH_KEY, ICON_CHIP, theme.key_icon))
      .with_child(text("This device \u00b7 " + key_prefix(key) + "\u2026 \u00b7 key held by desktop secret broker",
                       TEXT_CAPTION, theme.muted_text));
}

// PairDevice{} carries no text. The field's only link to the invite is the shared buffer handed
// in, and the caller keeps its own pointer to that buffer.
Flex pairing(const BuildContext& context, const command::UiMessageQueue& queue,
             std::shared_ptr<vesk_ui::ExternalBuffer> invite_buffer) {
  namespace ti = vesk_ui::widget::text_input;
  const vesk_ui::Theme& theme = context.theme;
  // A secret field over the handle's own wiped buffer: the invite is never copied into a plain string here.
  ti::TextInput input = ti::TextInput::local()
                            .with_id("grayjay_pairing_invite")
                            .with_external_buffer(std::move(invite_buffer))
                            .with_secret(true)
                            .with_placeholder("grayjay:// pairing invite")
                            .with_label("Grayjay pairing invite");
  return Flex::column()
      .with_width(FlexSize::fill())
      .with_gap(PAIRING_GAP)
      .with_child(text("Pair a device", TEXT_LABEL))
      .with_child(
          text("In Grayjay, open Sync \u2192 Add device, then paste its invite here.", TEXT_CAPTION, theme.muted_text))
      .with_child(Flex::row().with_width(FlexSize::fill()).with_child(std::move(input).with_kind(ti::InputKind::Text)))
      .with_child(
          build_option_button(context, queue, "grayjay_pair", "Pair device", command::UiMessage::PairDevice{}, false));
}

// Both lines grow and shrink with the row, so the button placed after them keeps its size while
// the text gives way.
Flex peer_lines(const BuildContext& context, std::string first, std::string second) {
  return Flex::column()
      .with_grow(1)
      .with_shrink(1)
      .with_gap(TIGHT_LINES_GAP)
      .with_child(text(std::move(first), TEXT_BODY_LARGE))
      .with_child(text(std::move(second), TEXT_META, context.theme.muted_text));
}

// The fingerprint is used both in the visible text and in the button id, so each pending row gets
// its own id as long as the fingerprints differ. The message itself carries peer.id, not the
// fingerprint. The highlighted fill and outline set these rows apart from approved ones, which use
// control_surface.
Flex pending_row(const BuildContext& context, const command::UiMessageQueue& queue, const sync::PeerRecord& peer) {
  const vesk_ui::Theme& theme = context.theme;
  const std::string fingerprint = sync::peer_fingerprint(peer);
  return Flex::row()
      .with_width(FlexSize::fill())
      .with_gap(DEVICE_ROW_GAP)
      .with_padding(DEVICE_ROW_PADDING)
      .with_cross_align(FlexAlign::Center)
      .with_surface(FlexSurface{DEVICE_RADIUS, theme.highlight, FlexBorder{OUTLINE_WIDTH, theme.highlight_outline}})
      .with_child(icon(GLYPH_KEY, ICON_DEVICE, theme.header_icon))
      .with_child(
          peer_lines(context, "Confirm this device", "Fingerprint " + fingerprint + " \u00b7 verify it on Grayjay"))
      .with_child(build_option_button(context, queue, "grayjay_approve_" + fingerprint, "Approve",
                                      command::UiMessage::ApproveDevice{peer.id}, false));
}

// `now` comes from the caller, so every approved row in one build is measured against the same
// clock reading.
Flex approved_row(const BuildContext& context, const command::UiMessageQueue& queue, const sync::PeerRecord& peer,
                  std::int64_t now) {
  const vesk_ui::Theme& theme = context.theme;
  const std::string fingerprint = sync::peer_fingerprint(peer);
  return Flex::row()
      .with_width(FlexSize::fill())
      .with_gap(DEVICE_ROW_GAP)
      .with_padding(DEVICE_ROW_PADDING)
      .with_cross_align(FlexAlign::Center)
      .with_surface(control_surface(theme))
      .with_child(icon(GLYPH_PHONE, ICON_DEVICE, theme.muted_text))
      .with_child(peer_lines(context, peer.name, fingerprint + " \u00b7 " + peer_sync_state(peer, now)))
      .with_child(build_option_button(context, queue, "grayjay_revoke_" + fingerprint, "Revoke",
                                      command::UiMessage::RevokeDevice{peer.id}, true));
}

// Pending rows are appended during the scan and therefore come first; approved peers are only
// collected, because their heading and rows must follow. Revoked peers appear in neither list. The
// stored pointers point into status.peers, which this function only reads.
Flex devices(const BuildContext& context, const command::UiMessageQueue& queue, const sync::SyncStatusEvent& status) {
  Flex column = Flex::column().with_width(FlexSize::fill()).with_gap(DEVICES_GAP);
  std::vector<const sync::PeerRecord*> approved;
  for (const sync::PeerRecord& peer : status.peers) {
    if (peer.revoked_at.has_value()) continue;
    if (peer.pending_approval) {
      column = std::move(column).with_child(pending_row(context, queue, peer));
    } else {
      approved.push_back(&peer);
    }
  }
  // With no approved peer, the "Approved devices" heading and its "Sync now" button are left out,
  // and only the notice is shown below any pending rows.
  if (approved.empty()) {
    return std::move(column).with_child(
        notice_row(context, "No approved devices yet. Pairing requires confirmation on both devices."));
  }
  column =
      std::move(column).with_child(Flex::row()
                                       .with_width(FlexSize::fill())
                                       .with_cross_align(FlexAlign::Center)
                                       .with_child(text("Approved devices", TEXT_LABEL))
                                       .with_child(spacer())
                                       .with_child(build_option_button(context, queue, "grayjay_sync_now", "Sync now",
                                                                       command::UiMessage::SyncDevices{}, false)));
  // Read once, after the early return, so the clock is not read when no approved row needs it.
  const std::int64_t now = sync::unix_now();
  for (const sync::PeerRecord* peer : approved)
    column = std::move(column).with_child(approved_row(context, queue, *peer, now));
  return column;
}

}  // namespace

// The order sets precedence: a recorded error wins over a sync time. A peer with both last_error
// "timeout" and a last sync time reads "Could not sync · timeout"; a peer with neither reads "Not
// synced yet".
std::string peer_sync_state(const sync::PeerRecord& peer, std::int64_t now) {
  if (peer.last_error.has_value()) return "Could not sync \u00b7 " + *peer.last_error;
  if (peer.last_sync_at.has_value()) return "Last synced " + vesk_ui::format::relative(*peer.last_sync_at, now);
  return "Not synced yet";
}

// The header row is always first.
Flex build_device_sync_card(const BuildContext& context, const command::UiMessageQueue& queue,
                            const sync::SyncStatusEvent& status,
                            std::shared_ptr<vesk_ui::ExternalBuffer> invite_buffer) {
  std::vector<Flex> rows;
  rows.push_back(card_row(header_row(context, status)));
  // When sync is unavailable the card stops after the header and the notice. The key, the pairing
  // field and the device lists are never built, and invite_buffer is not passed on.
  if (status.phase == sync::SyncPhase::Unavailable) {
    rows.push_back(card_row(notice_row(context,
                                       "Encrypted device sync is unavailable on this desktop. Ensure the desktop "
                                       "secret broker is available and unlocked, then reopen Zuno.")));
    return build_settings_section(context, "Device sync", std::move(rows));
  }
  // The key row is left out when the status carries no key; pairing and the device lists are still
  // shown.
  if (status.device_key.has_value()) rows.push_back(card_row(key_row(context, *status.device_key)));
  rows.push_back(card_row(pairing(context, queue, std::move(invite_buffer))));
  rows.push_back(card_row(devices(context, queue, status)));
  return build_settings_section(context, "Device sync", std::move(rows));
}

}  // namespace zuno::screens
