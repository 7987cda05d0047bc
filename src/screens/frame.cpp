/*
 * Builds the window chrome: the top bar and the navigation rail. RAIL_ITEMS drives the rail, and
 * each entry becomes a nav item through build_nav_item, which is marked active when the current
 * route's navigation_key equals the entry route's key. Each rail item and the sidebar toggle first
 * ask for a platform action binding and use it through activated_by, and only otherwise carry a UI
 * message on the queue. The top bar switches between the full search field and a compact palette
 * button on `narrow`, and it adds the connection pill only when it is wide and the source is not
 * live.
 */
#include "src/screens/frame.h"

#include <array>
#include <utility>

#include "lib/base/unicode.h"
#include "platform/vesk_ui/paint/chrome.h"
#include "platform/vesk_ui/widgets/text_input.h"
#include "src/actions/resource_tree.h"

namespace zuno::screens {

namespace {

using widgets::flex::FlexAlign;
using widgets::flex::FlexBorder;
using widgets::flex::FlexSize;
using widgets::flex::FlexSurface;

// `route` is a function that makes the target Route, so a fresh Route is built for each item on
// every rebuild.
struct RailItem {
  std::uint8_t glyph;
  std::string_view label;
  model::Route (*route)();
};

// The order here is the rail's order, top to bottom; build_nav_rail pins the last entry to the
// bottom after a spacer, so a new item should go before Settings.
const std::array<RailItem, 6> RAIL_ITEMS = {{
    {GLYPH_HOME, "Home", &model::Route::home},
    {GLYPH_TRENDING, "Trending", &model::Route::trending},
    {GLYPH_SUBSCRIPTIONS, "Subs", &model::Route::subscriptions},
    {GLYPH_PLAYLIST, "Queue", &model::Route::queue},
    {GLYPH_HISTORY, "History", &model::Route::history},
    {GLYPH_SETTINGS, "Settings", &model::Route::settings},
}};

// Bound to the platform action when the published resource tree has it, so the window's action system sees
// the control; otherwise the box carries the equivalent message.
Flex activated_by(Flex flex, const command::UiMessageQueue& queue, std::optional<vesk_actions::ActionBinding> binding,
                  command::UiMessage fallback) {
  // When a binding exists, the fallback message is dropped and not also attached.
  if (binding.has_value()) return std::move(flex).with_binding(std::move(*binding));
  return std::move(flex).with_message(queue, std::move(fallback));
}

FlexSurface chrome_surface(const vesk_ui::Theme& theme) {
  // Used by both the top bar and the rail: zero radius, the chrome fill and a hairline outline.
  return FlexSurface{0.0, theme.chrome, FlexBorder{OUTLINE_WIDTH, vesk_ui::chrome::shell::chrome_hairline(theme)}};
}

FlexSurface quiet_hover(const vesk_ui::Theme& theme) {
  return outlined_surface(theme.surface_hover, theme.surface, theme.control_radius);
}

Flex sidebar_toggle(const BuildContext& context, const command::UiMessageQueue& queue) {
  const vesk_ui::Theme& theme = context.theme;
  const auto side = static_cast<float>(theme.control_size);
  Flex toggle = Flex::row()
                    .with_id("nav_toggle")
                    .with_width(FlexSize::px(side))
                    .with_height(FlexSize::px(side))
                    .with_cross_align(FlexAlign::Center)
                    .with_main_align(FlexAlign::Center)
                    .with_hover_surface(quiet_hover(theme))
                    .with_child(icon(GLYPH_MENU, theme.control_icon_size, theme.text));
  // The label is added after activated_by, so the control is named whichever way it is wired.
  return activated_by(std::move(toggle), queue, actions::sidebar_toggle_binding(), command::UiMessage::ToggleSidebar{})
      .with_label("Show or hide navigation");
}

Flex back_button(const BuildContext& context, const command::UiMessageQueue& queue) {
  const vesk_ui::Theme& theme = context.theme;
  // Always sends Back straight on the queue; no action binding is looked up for it.
  return Flex::row()
      .with_id("back_btn")
      .with_width(FlexSize::px(BACK_BUTTON_SIDE))
      .with_height(FlexSize::px(BACK_BUTTON_SIDE))
      .with_cross_align(FlexAlign::Center)
      .with_main_align(FlexAlign::Center)
      .with_hover_surface(quiet_hover(theme))
      .with_message(queue, command::UiMessage::Back{})
      .with_label("Go back")
      .with_child(icon(GLYPH_BACK, ICON_TOOL, theme.text));
}

Flex search_box(const BuildContext& context, const SearchTextCell& search_text) {
  const vesk_ui::Theme& theme = context.theme;
  namespace ti = vesk_ui::widget::text_input;
  // Built from the shared cell, so the text typed here is what read_search_text later copies.
  ti::TextInput input = ti::TextInput::from_state(search_text)
                            .with_id("search_input")
                            .with_kind(ti::InputKind::Search)
                            .with_placeholder("Search")
                            .with_bare(true)
                            .with_font_size(TEXT_SEARCH_FIELD);
  const auto spacing = static_cast<float>(theme.spacing);
  // Grow and shrink of 1 let the field take the spare bar width up to SEARCH_BOX_MAX_WIDTH and
  // give way first when the window narrows.
  return Flex::row()
      .with_grow(1)
      .with_shrink(1)
      .with_max_width(SEARCH_BOX_MAX_WIDTH)
      .with_height(FlexSize::px(SEARCH_BOX_HEIGHT))
      .with_padding_edges(symmetric_padding(spacing, 0))
      .with_gap(SEARCH_BOX_GAP)
      .with_cross_align(FlexAlign::Center)
      .with_surface(outlined_surface(theme.surface, theme.surface, theme.control_radius))
      .with_child(icon(GLYPH_SEARCH, ICON_FIELD, theme.muted_text))
      .with_child(field_line(std::move(input)));
}

Flex connection_pill(const model::Model& model, const BuildContext& context) {
  const vesk_ui::Theme& theme = context.theme;
  // A case-sensitive substring test: "reconnecting" matches, "Connecting" with a capital C does
  // not and shows as Offline.
  const bool connecting = model.source_label.find("connect") != std::string::npos;
  return Flex::row()
      .with_id("connection_pill")
      .with_gap(static_cast<float>(theme.pill_gap))
      .with_padding_edges(symmetric_padding(PILL_PADDING_X, PILL_PADDING_Y))
      .with_cross_align(FlexAlign::Center)
      .with_surface(filled_surface(theme.surface, theme.control_radius))
      .with_child(
          Flex::row()
              .with_width(FlexSize::px(STATUS_DOT_SIDE))
              .with_height(FlexSize::px(STATUS_DOT_SIDE))
              .with_surface(filled_surface(connecting ? theme.warning : theme.muted_text, STATUS_DOT_SIDE / 2.0)))
      .with_child(text(connecting ? "Connecting\u2026" : "Offline", TEXT_CAPTION, theme.muted_text));
}

}  // namespace

std::optional<std::string> navigation_key(const model::Route& route) {
  // Any route that carries text yields none, so no rail item is highlighted while it is shown.
  if (route.carries_text()) return std::nullopt;
  return route.key();
}

// A null cell reads as an empty string instead of being dereferenced.
std::string read_search_text(const SearchTextCell& cell) { return cell != nullptr ? cell->copy_text() : std::string(); }

Flex build_top_bar(const model::Model& model, const BuildContext& context, const command::UiMessageQueue& queue,
                   bool has_back, const SearchTextCell& search_text, bool narrow) {
  const vesk_ui::Theme& theme = context.theme;
  Flex bar = Flex::row()
                 .with_id("top_bar")
                 .with_width(FlexSize::fill())
                 .with_height(FlexSize::px(TOP_BAR_HEIGHT))
                 .with_padding_edges(symmetric_padding(TOP_BAR_PADDING_X, 0))
                 .with_gap(static_cast<float>(theme.spacing))
                 .with_cross_align(FlexAlign::Center)
                 .with_surface(chrome_surface(theme))
                 .with_child(sidebar_toggle(context, queue))
                 .with_child_if(has_back, back_button(context, queue));
  // The narrow bar swaps the field for an icon button that opens the palette, with its own id so
  // it is not mistaken for search_input.
  if (narrow) {
    bar = std::move(bar).with_child(
        build_icon_button(context, queue, GLYPH_SEARCH, command::UiMessage::OpenPalette{}).with_id("compact_search"));
  } else {
    bar = std::move(bar).with_child(search_box(context, search_text));
  }
  // The status row is added even when it is empty, so the spacer still pushes the avatar to the
  // bar's right end.
  Flex status = Flex::row()
                    .with_gap(static_cast<float>(theme.chip_gap))
                    .with_cross_align(FlexAlign::Center)
                    .with_child_if(!narrow && !model.source_live, connection_pill(model, context));
  // The profile's picture opens nothing; it is named for whom it stands, not by its one initial.
  return std::move(bar)
      .with_child(spacer())
      .with_child(std::move(status))
      .with_child(build_initials_avatar("You").with_label("Your profile"));
}

Flex build_nav_item(const BuildContext& context, const command::UiMessageQueue& queue, std::uint8_t glyph,
                    std::string label, model::Route route, bool active, bool wide) {
  const vesk_ui::Theme& theme = context.theme;
  // The active item's ink is picked for contrast on the primary fill; inactive items use muted
  // text.
  const vesk_ui::Color ink = active ? pick_contrast_text_color(theme.primary) : theme.muted_text;
  // Wide items lay icon and label side by side; narrow items stack them with a tiny label under a
  // larger icon.
  Flex item = wide ? Flex::row()
                         .with_padding_edges(symmetric_padding(NAV_WIDE_PADDING_X, NAV_WIDE_PADDING_Y))
                         .with_gap(NAV_WIDE_GAP)
                         .with_cross_align(FlexAlign::Center)
                         .with_child(icon(glyph, ICON_RAIL, ink))
                         .with_child(text(label, TEXT_LABEL, ink))
                   : Flex::column()
                         .with_padding_edges(symmetric_padding(NAV_NARROW_PADDING_X, NAV_NARROW_PADDING_Y))
                         .with_gap(NAV_NARROW_GAP)
                         .with_cross_align(FlexAlign::Center)
                         .with_main_align(FlexAlign::Center)
                         .with_child(icon(glyph, ICON_HEADER, ink))
                         .with_child(text(label, TEXT_TINY, ink));
  const double radius = theme.card_radius;
  // Active items keep the primary fill on hover, so hovering does not visibly change them.
  if (active) item = std::move(item).with_surface(filled_surface(theme.primary, radius));
  item = std::move(item)
             .with_width(FlexSize::fill())
             .with_id("nav_" + to_lower(label))
             .with_hover_surface(filled_surface(active ? theme.primary : theme.surface_hover, radius));
  std::optional<vesk_actions::ActionBinding> binding = actions::navigation_binding(route);
  // The label is moved only here, after its uses in the text and the id.
  return activated_by(std::move(item), queue, std::move(binding), command::UiMessage::Navigate{std::move(route)})
      .with_label(std::move(label));
}

Flex build_nav_rail(const model::Route& route, const BuildContext& context, const command::UiMessageQueue& queue,
                    double width) {
  const vesk_ui::Theme& theme = context.theme;
  // Strictly greater: a width equal to RAIL_WIDE_ABOVE still gives the narrow rail.
  const bool wide = width > RAIL_WIDE_ABOVE;
  // Worked out once per rail; with the home route only the entry whose target key matches, Home,
  // is active.
  const std::optional<std::string> current = navigation_key(route);
  const auto item = [&](const RailItem& entry) {
    const model::Route target = entry.route();
    return build_nav_item(context, queue, entry.glyph, std::string(entry.label), target,
                          current.has_value() && *current == target.key(), wide);
  };
  Flex rail = Flex::column()
                  .with_id("nav_rail")
                  .with_width(FlexSize::px(static_cast<float>(width)))
                  .with_height(FlexSize::fill())
                  .with_padding_edges(symmetric_padding(RAIL_PADDING_X, RAIL_PADDING_Y))
                  .with_gap(RAIL_GAP)
                  .with_cross_align(FlexAlign::Center)
                  .with_surface(chrome_surface(theme))
                  .with_child(Flex::column()
                                  .with_id("brand_mark")
                                  .with_width(FlexSize::px(BRAND_MARK_SIDE))
                                  .with_height(FlexSize::px(BRAND_MARK_SIDE))
                                  .with_cross_align(FlexAlign::Center)
                                  .with_main_align(FlexAlign::Center)
                                  .with_surface(filled_surface(theme.header_icon, theme.card_radius))
                                  .with_child(icon(GLYPH_PLAY, ICON_HEADER, vesk_ui::WHITE)))
                  .with_child_if(wide, text("Zuno", TEXT_HEADING))
                  .with_child(fixed_box(1, BRAND_MARK_SPACE));
  // Adds every entry but the last at the top; the last one goes after the spacer at the bottom.
  for (std::size_t i = 0; i + 1 < RAIL_ITEMS.size(); ++i) rail = std::move(rail).with_child(item(RAIL_ITEMS[i]));
  return std::move(rail).with_child(spacer()).with_child(item(RAIL_ITEMS.back()));
}

}  // namespace zuno::screens
