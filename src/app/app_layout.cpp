// The window's layout rules, the widget tree the application builds around the current screen, and its
// remaining answers to the window: drawing, accessibility, the redraw and wake-up questions and the player's
// control bindings.

#include <algorithm>
#include <cmath>
#include <utility>

#include "platform/vesk_ui/media/video_player.h"
#include "platform/vesk_ui/store/image_store.h"
#include "platform/vesk_ui/widgets/nav_split.h"
#include "platform/vesk_ui/widgets/scrollable.h"
#include "src/app/app_rules.h"
#include "src/app/route_screen.h"
#include "src/app/zuno_app.h"
#include "src/screens/feeds.h"
#include "src/screens/search.h"
#include "src/screens/search_provider.h"
#include "src/screens/watch.h"
#include "src/widgets/flex.h"
#include "src/widgets/player_host.h"

namespace zuno::app {

namespace {

// The display value the window's scrollables take here: the width of their scroll bar.
constexpr double SCREEN_BAR_WIDTH = 14.0;

double width_of(const vesk_ui::Rect& rect) { return rect.x1 - rect.x0; }

double non_negative(double value) { return std::isnan(value) ? 0.0 : std::fmax(value, 0.0); }

}  // namespace

void ZunoApp::set_window_size(double width, double height) {
  m_bounds = vesk_ui::Rect{0.0, 0.0, non_negative(width), non_negative(height)};
  m_compact = is_compact();
}

bool ZunoApp::is_compact() const { return is_compact_width(width_of(m_bounds), m_ui_scale); }

double ZunoApp::sidebar_width() const { return sidebar_width_for(width_of(m_bounds), m_ui_scale); }

bool ZunoApp::sidebar_visible() const {
  switch (m_sidebar) {
    case SidebarState::Hidden: return false;
    case SidebarState::Shown: return true;
    case SidebarState::Automatic: return !is_compact();
  }
  return false;
}

bool ZunoApp::is_narrow_top_bar() const { return width_of(m_bounds) <= NARROW_WIDTH && is_large_scale(m_ui_scale); }

double ZunoApp::content_width() const {
  const double width = width_of(m_bounds);
  if (is_compact() || !sidebar_visible()) return width;
  return std::fmax(width - sidebar_width(), 0.0);
}

void ZunoApp::hide_sidebar_if_compact() {
  if (is_compact()) m_sidebar = SidebarState::Hidden;
}

bool ZunoApp::images_pending() const { return m_image_store && m_image_store->pending() > 0; }

std::string ZunoApp::screen_title() const {
  const model::Route& route = m_model.route;
  switch (route.kind()) {
    case model::Route::Kind::Home: return "Home";
    case model::Route::Kind::Trending: return "Trending";
    case model::Route::Kind::Subscriptions: return "Subscriptions";
    case model::Route::Kind::Queue: return "Shared watch queue";
    case model::Route::Kind::Watch: {
      const model::Video* video = m_model.find_video(route.text());
      // The title the page shows: the community one when the settings show those.
      return video != nullptr ? video->display_title(m_model.shows_community_titles()) : "Video";
    }
    case model::Route::Kind::Channel: {
      const model::Channel* channel = m_model.find_channel(route.text());
      return channel != nullptr ? channel->name : "Creator";
    }
    case model::Route::Kind::Playlist: {
      const model::Playlist* playlist = m_model.find_playlist(route.text());
      return playlist != nullptr ? playlist->title : "Playlist";
    }
    case model::Route::Kind::Search: {
      if (const std::optional<std::string_view> problem = screens::search_problem_heading(m_model)) {
        return std::string(*problem);
      }
      return "Search results for " + route.text();
    }
    case model::Route::Kind::History: return "Watch history";
    case model::Route::Kind::Settings: return "Settings";
  }
  return "Home";
}

vesk_ui::widget::Scrollable ZunoApp::build_screen(const vesk_ui::widget::BuildContext& context) {
  const ScreenInputs inputs{m_model,
                            context,
                            m_ui_messages,
                            screen_title(),
                            content_width(),
                            std::fmax(m_bounds.y1 - m_bounds.y0, 1.0),
                            m_nav.can_go_back(),
                            is_narrow_top_bar(),
                            m_image_store,
                            m_player,
                            &m_device_sync.latest_status(),
                            m_device_sync.invite_buffer()};
  return build_route_screen(inputs);
}

std::vector<double> ZunoApp::derived_sizes() const {
  switch (m_model.route.kind()) {
    case model::Route::Kind::Watch: {
      const screens::WatchPlayerSize size =
          screens::watch_player_size(content_width(), std::fmax(m_bounds.y1 - m_bounds.y0, 1.0));
      const bool side_column = size.page_width >= screens::WATCH_SIDE_COLUMN_FROM;
      return {size.width, static_cast<double>(size.height), side_column ? 1.0 : 0.0};
    }
    case model::Route::Kind::Queue: return {screens::queue_card_width(content_width())};
    default: return {};
  }
}

vesk_ui::widget::NodeId ZunoApp::build_layout(vesk_ui::widget::WidgetLayoutTree& tree,
                                              const vesk_ui::widget::BuildContext& context) {
  namespace w = vesk_ui::widget;
  m_ui_scale = context.ui_scale;
  player_bindings();
  m_compact_breakpoint_px = context.scale_length(COMPACT_BREAKPOINT);
  m_built_compact = is_compact();
  m_built_sizes = derived_sizes();
  if (m_model.route.kind() == model::Route::Kind::Watch &&
      m_player->display_mode() == vesk_ui::widget::DisplayModeHook::MODE_FULL_SCREEN) {
    return build_full_screen(tree, context);
  }

  auto scrollable =
      std::make_unique<w::scrollable::Scrollable>(build_screen(context)
                                                      .with_persisted_offset(scroll_offset_for(m_model.route.key()))
                                                      .with_bar_width(SCREEN_BAR_WIDTH));
  auto content = widgets::flex::Flex::column()
                     .with_grow(1.0f)
                     .with_width(widgets::flex::FlexSize::fill())
                     .with_height(widgets::flex::FlexSize::fill())
                     .with_clip(true)
                     .with_id("content")
                     .with_child(std::unique_ptr<w::Widget>(std::move(scrollable)));
  // Notices are said on whichever page is open: a save that failed after a click on a card of the home page
  // must be heard there.
  if (std::optional<widgets::flex::Flex> notices = screens::build_notices(m_model, context)) {
    content = std::move(content).with_child(std::move(*notices));
  }
  const ScreenInputs inputs = frame_inputs(context);
  const bool open = sidebar_visible();
  auto split = w::nav_split::NavSplit(build_rail(inputs, sidebar_width()),
                                      std::make_unique<widgets::flex::Flex>(std::move(content)))
                   .with_breakpoint(compact_breakpoint_for(m_ui_scale))
                   .with_sidebar_width(sidebar_width())
                   .with_open(open)
                   .with_open_fraction(open ? 1.0 : 0.0);
  auto root = widgets::flex::Flex::column()
                  .with_width(widgets::flex::FlexSize::fill())
                  .with_height(widgets::flex::FlexSize::fill())
                  .with_id("root")
                  .with_child(build_top_bar(inputs, m_search_text_cell))
                  .with_child(std::move(split));
  return place_root(std::move(root), inputs, tree);
}

ScreenInputs ZunoApp::frame_inputs(const vesk_ui::widget::BuildContext& context) const {
  return ScreenInputs{m_model,
                      context,
                      m_ui_messages,
                      screen_title(),
                      content_width(),
                      1.0,
                      m_nav.can_go_back(),
                      is_narrow_top_bar(),
                      m_image_store,
                      m_player,
                      nullptr,
                      nullptr};
}

vesk_ui::widget::NodeId ZunoApp::place_root(widgets::flex::Flex root, const ScreenInputs& inputs,
                                            vesk_ui::widget::WidgetLayoutTree& tree) {
  // The palette lies over the whole window (it places itself absolutely and captures the pointer).
  if (auto palette = build_palette(inputs, m_palette_text_cell)) root = std::move(root).with_child(std::move(palette));
  m_root = std::make_unique<widgets::flex::Flex>(std::move(root));
  m_root_node = m_root->build_layout(tree, inputs.context);
  return *m_root_node;
}

vesk_ui::widget::NodeId ZunoApp::build_full_screen(vesk_ui::widget::WidgetLayoutTree& tree,
                                                   const vesk_ui::widget::BuildContext& context) {
  // The picture alone fills the screen, as in any player; the palette may still open over it.
  auto root = widgets::flex::Flex::column()
                  .with_width(widgets::flex::FlexSize::fill())
                  .with_height(widgets::flex::FlexSize::fill())
                  .with_id("root")
                  .with_child(widgets::player_host::PlayerHost::filling(m_player));
  const ScreenInputs inputs = frame_inputs(context);
  return place_root(std::move(root), inputs, tree);
}

void ZunoApp::apply_layout(const vesk_ui::widget::WidgetLayoutTree& tree, vesk_ui::widget::NodeId node,
                           vesk_ui::Point origin) {
  if (const auto* layout = tree.layout(node)) {
    m_bounds = vesk_ui::widget::WidgetLayoutTree::border_box(*layout, origin);
  }
  if (m_root) m_root->apply_layout(tree, node, origin);
  if (!(m_bounds.x1 > m_bounds.x0)) return;
  const bool compact = is_compact();
  if (m_compact.has_value() && *m_compact != compact) {
    // The window crossed the breakpoint: the user's choice was for the other class.
    m_sidebar = SidebarState::Automatic;
    m_dirty = true;
  }
  m_compact = compact;
  if (m_built_compact != compact) m_dirty = true;
  // Within one class the window can still change what a screen computed from its size.
  if (derived_sizes() != m_built_sizes) m_dirty = true;
}

void ZunoApp::draw(const vesk_ui::widget::DrawContext& context) const {
  context.canvas.fill(m_bounds, context.theme.background);
  if (m_root) m_root->draw(context);
}

void ZunoApp::draw_with_presence(const vesk_ui::widget::DrawContext& context) const {
  context.canvas.fill(m_bounds, context.theme.background);
  if (m_root) m_root->draw_with_presence(context);
}

// The workers wake the window when they send (wake_on_worker_sends), so their queues need no poll of their own.
bool ZunoApp::needs_idle_sync() const { return images_pending(); }

std::optional<vesk_ui::Deadline> ZunoApp::next_wake_deadline() const {
  std::optional<vesk_ui::Deadline> deadline = m_root ? m_root->next_wake_deadline() : std::nullopt;
  // The window wakes to take the notices away when their time is up.
  if (m_notices_expire.has_value()) {
    const vesk_ui::Deadline expire = vesk_ui::Deadline::from_time_point(*m_notices_expire);
    if (!deadline.has_value() || expire < *deadline) deadline = expire;
  }
  return deadline;
}

bool ZunoApp::take_structure_dirty() {
  // The player's display mode decides the watch page's form; full screen ends with the watch page.
  if (m_player->take_display_mode_changed()) m_dirty = true;
  if (m_model.route.kind() != model::Route::Kind::Watch &&
      m_player->display_mode() == vesk_ui::widget::DisplayModeHook::MODE_FULL_SCREEN) {
    m_player->set_display_mode(vesk_ui::widget::DisplayModeHook::MODE_WINDOWED);
    (void)m_player->take_display_mode_changed();
    m_dirty = true;
  }
  const bool was_dirty = m_dirty;
  m_dirty = false;
  const bool replies = apply_replies();
  // The root is asked every time, so that its own flag is cleared too.
  const bool root = m_root ? m_root->take_structure_dirty() : false;
  return was_dirty || replies || root;
}

bool ZunoApp::needs_redraw() const {
  if (m_dirty || images_pending()) return true;
  return m_root ? m_root->needs_redraw() : true;
}

void ZunoApp::collect_damage(std::vector<vesk_ui::Rect>& damage) const {
  if (m_dirty || images_pending() || !m_root) {
    if (needs_redraw()) damage.push_back(m_bounds);
    return;
  }
  m_root->collect_damage(damage);
}

void ZunoApp::mark_drawn() {
  if (m_root) m_root->mark_drawn();
}

bool ZunoApp::is_layout_dirty() const { return m_root ? m_root->is_layout_dirty() : true; }

bool ZunoApp::needs_animation_frame() const {
  // A stream is on its way; one that could not be had is not waited for.
  const bool stream_failed =
      m_model.stream_problem.has_value() && m_model.stream_problem->video_id == m_model.route.text();
  if (m_live && m_model.route.kind() == model::Route::Kind::Watch && m_requested_stream == m_model.route.text() &&
      m_loaded_stream != m_model.route.text() && !stream_failed) {
    return true;
  }
  if (images_pending()) return true;
  return m_root ? m_root->needs_animation_frame() : false;
}

std::vector<const vesk_ui::widget::Widget*> ZunoApp::children() const {
  if (!m_root) return {};
  return {m_root.get()};
}

std::vector<vesk_ui::widget::Widget*> ZunoApp::children_mut() {
  if (!m_root) return {};
  return {m_root.get()};
}

std::optional<vesk_ui::AccessNode> ZunoApp::accessibility() const {
  vesk_ui::AccessNode node =
      vesk_ui::AccessNode()
          .with_name("Zuno \u2014 " + screen_title())
          .with_description(m_model.source_live ? "Privacy-respecting video client; live catalogue"
                                                : "Privacy-respecting video client; offline")
          .with_busy(m_model.home_loading || m_model.search_pending);
  if (!m_model.notices().empty()) node = std::move(node).with_status(m_model.notices().front());
  return node;
}

std::vector<vesk_actions::ControlBindingMetadata> ZunoApp::control_action_bindings() const {
  std::vector<vesk_actions::ControlBindingMetadata> bindings;
  if (m_play_pause)
    bindings.push_back(
        vesk_actions::ControlBindingMetadata::for_binding("zuno.watch.play-pause", m_play_pause->binding()));
  if (m_share)
    bindings.push_back(vesk_actions::ControlBindingMetadata::for_binding("zuno.watch.share", m_share->binding()));
  if (m_root) {
    std::vector<vesk_actions::ControlBindingMetadata> below = m_root->control_action_bindings();
    bindings.insert(bindings.end(), std::make_move_iterator(below.begin()), std::make_move_iterator(below.end()));
  }
  return bindings;
}

void ZunoApp::refresh_control_action_availability(const vesk_ui::widget::AvailableBindings& available) {
  if (m_play_pause) refresh_binding_availability(*m_play_pause, available);
  if (m_share) refresh_binding_availability(*m_share, available);
  if (m_root) m_root->refresh_control_action_availability(available);
}

std::optional<std::vector<vesk_ui::widget::ChangeHash>> ZunoApp::take_pending_request() {
  return m_library_host.take_pending_request();
}

std::vector<std::shared_ptr<vesk_ui::search::SearchProvider>> ZunoApp::search_providers() const {
  return screens::search_providers_for(m_model);
}

std::vector<std::string> ZunoApp::operation_namespaces() const {
  return {std::string(actions::ZunoOperation::NAMESPACE)};
}

}  // namespace zuno::app
