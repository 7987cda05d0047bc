#pragma once
// zuno::app::ZunoApp: the application object, root of the window's widget tree. It owns the library state
// (Model), the navigation history, the links to the fetch worker and to device sync, the owner-local watch
// history, the text cells of the search and palette fields, the player's control bindings and the widget
// tree it rebuilds around the current screen. The video player is shared with the player host of the watch
// page.
//
// Its work is split by concern over several files: construction and previews (zuno_app.cpp), navigation and
// requests (app_navigation.cpp), what replies change (app_replies.cpp), the frame hook with its per-frame rules
// (app_frame.cpp), input events (app_events.cpp), the one dispatcher of commands and operations
// (app_commands.cpp), and layout with the remaining widget answers (app_layout.cpp).
//
// Threading: everything runs on the UI thread. The fetch and device-sync workers are reached only through
// their queues, which are polled, never waited on; the application owns both threads and stops and joins them
// when it goes. The text cells are also read by the text inputs that edit
// them, under the cells' own locks.

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "lib/base/thread.h"
#include "lib/crdt/document.h"
#include "platform/vesk_actions/control_invocation.h"
#include "platform/vesk_ui/widget/action_emitter.h"
#include "platform/vesk_ui/widget/action_host.h"
#include "platform/vesk_ui/widget/display_mode.h"
#include "platform/vesk_ui/widget/local_state.h"
#include "platform/vesk_ui/widget/widget.h"
#include "platform/vesk_ui/widgets/scrollable.h"
#include "src/actions/zuno_action.h"
#include "src/actions/zuno_operation.h"
#include "src/api/fetch_worker.h"
#include "src/app/app_rules.h"
#include "src/app/key_table.h"
#include "src/app/nav_stack.h"
#include "src/command/command.h"
#include "src/command/ui_message.h"
#include "src/history_store/history_store.h"
#include "src/model/model.h"
#include "src/sync/service.h"

namespace vesk_ui::image_store {
class ImageStore;
}
namespace vesk_ui::widget::video_player {
class VideoPlayer;
}
namespace vesk_ui::widget::scrollable {
struct ScrollOffset;
}
namespace zuno::widgets::flex {
class Flex;
}

namespace zuno::app {

inline constexpr std::string_view LOG_TARGET = "zuno::app";
inline constexpr std::string_view APP_ID = "org.zuno.Zuno";
inline constexpr std::string_view DEVICE_NAME = "Vesk Zuno";
inline constexpr std::string_view MPRIS_IDENTITY = "vesk-zuno";

inline constexpr std::string_view HISTORY_DISABLED_BANNER =
    "Watch history couldn't be opened. The existing local file was preserved; new history will not save. "
    "Restore or replace it in Zuno's local data folder, then restart.";
inline constexpr std::string_view HISTORY_NOT_SAVED_BANNER =
    "Watch history could not be saved locally. Your shared library was not changed; retry after checking local "
    "storage.";
// The reason a save failure notice (save_failure_notice) gives when the system named no cause.
inline constexpr std::string_view SAVE_FAILED_UNKNOWN_REASON = "the file could not be written";
inline constexpr std::string_view TOO_MANY_REQUESTS = "Too many requests are pending. Please try again.";
inline constexpr std::string_view PAIR_REFUSED_NOTICE =
    "Paste a pairing invite first, or unlock the desktop secret broker";
inline constexpr std::string_view EMPTY_SOURCE_LABEL = "offline — network unavailable";
// What the screens say when a request failed; the reason follows (failure_sentence).
inline constexpr std::string_view SEARCH_FAILED_LEAD = "The search could not be done";
inline constexpr std::string_view FEED_FAILED_LEAD = "The trending feed could not be loaded";
inline constexpr std::string_view STREAM_FAILED_LEAD = "This video's stream could not be loaded";
// The player's place on the watch page of a run without live services.
inline constexpr std::string_view NO_OFFLINE_STREAM = "This video has no stream offline.";
inline constexpr std::string_view PLAY_DEMO_VIDEO = "vid_donut";
// The short-link host of the video service, for shared links.
inline constexpr std::string_view SHORT_LINK_PREFIX = "https://youtu.be/";
// The widget id of the top bar's search field: Enter searches only while it has the focus.
inline constexpr std::string_view SEARCH_INPUT_ID = "search_input";

// How long the notices stay after the newest one arrived (they also leave when the page changes).
inline constexpr std::chrono::seconds NOTICE_LIFETIME{5};

using TextCell = std::shared_ptr<vesk_ui::local_state::LocalStateInner>;
using SharedPlayer = std::shared_ptr<vesk_ui::widget::video_player::VideoPlayer>;
using SharedScrollOffset = std::shared_ptr<vesk_ui::widget::scrollable::ScrollOffset>;

// Runs the player's sync with `document` until `condition` holds or `timeout` passed, 15 ms apart; running
// out of time is not an error.
void wait_for_player(crdt::Document& document, vesk_ui::widget::video_player::VideoPlayer& player,
                     std::chrono::milliseconds timeout,
                     const std::function<bool(const vesk_ui::widget::video_player::VideoPlayer&)>& condition);

// A new cell holding `text`, generation 0, with a wake handle of its own.
TextCell new_text_cell(std::string text);
// The owner's replacement of a cell's text (refused by the cell's wake handle or at the last generation).
vesk_ui::local_state::LocalStateInner::Publication publish_local_text(const TextCell& cell, std::string text);

// Queues the emitter's action: nothing (and success) while it is unavailable; the encoding error otherwise
// leaves the backlog as it was; a full backlog drops its oldest invocation with a warning.
vesk_actions::ActionResult<void> push_control_invocation(vesk_ui::widget::ActionEmitter& emitter);
// Availability follows membership in `available`; an emitter that became unavailable drops its backlog.
void refresh_binding_availability(vesk_ui::widget::ActionEmitter& emitter,
                                  const vesk_ui::widget::AvailableBindings& available);

struct ScreenInputs;

enum class SidebarState : std::uint8_t { Hidden = 0, Shown = 1, Automatic = 2 };

// The back gesture: a primary press near the left edge dragged to the right.
struct EdgeSwipe {
  bool active = false;
  double start_x = 0.0;
  double start_y = 0.0;
  double edge_width = 24.0;
  double min_distance = 80.0;
  bool fired = false;
};

// Where an operation came from: the window's own controls (a bound control's invocation this application
// handed to the window), or anywhere else.
enum class OperationOrigin : std::uint8_t { Window, Outside };

// How a command reached the dispatcher: given in the window (queued by its widgets and keys while it handled an
// event, or a player key carried out at once), or routed by the platform action system as an operation (whose
// origin was checked before).
enum class CommandSource : std::uint8_t { Queued, Operation };

class ZunoApp final : public vesk_ui::widget::Widget, public vesk_ui::widget::DisplayModeHook {
 public:
  // The application of a run without live services: the sample catalogue, owner-local history, the offline
  // device-sync placeholder and a player with a real media engine.
  ZunoApp();
  ~ZunoApp() override;
  ZunoApp(const ZunoApp&) = delete;
  ZunoApp& operator=(const ZunoApp&) = delete;

  // --- construction and previews ---
  // Makes the run live: device sync, the empty model marked loading, the image store.
  void init_live();
  void set_image_store(std::shared_ptr<vesk_ui::image_store::ImageStore> store);
  // The screenshot preparation: texts published to the cells, the model replaced, a memory-only history.
  void use_model(model::Model model);
  void show_empty_state();
  void show_loading_state();
  void show_device_sync_state();
  void show_palette_state(std::string query);
  void show_play_demo_state();
  // The demonstration video's watch page playing `url` with the decoding engine, sound discarded (the playback
  // benchmark).
  void show_bench_play_state(std::string_view url);
  // Called with the application at the end of every sync; the playback benchmark measures there.
  void set_frame_observer(std::function<void(const ZunoApp&)> observer) { m_frame_observer = std::move(observer); }
  // The narrow preview starts with the sidebar shown (a drawer over the content), which the menu button and
  // Escape close as usual.
  void set_narrow_preview(bool narrow);
  // Screenshot preparations: the watch page of `video_id` with a synthesized clip paused at 0:30, or with a
  // real stream playing (waiting for its first picture, then for a position past 0:29 in a long one).
  void show_watch_frame(std::string video_id);
  void play_live_stream(std::string video_id, std::string_view stream_url);

  // How the first submission starts the fetch worker (tests hand in their own queues).
  using FetchSpawner = std::function<api::FetchChannels()>;
  void set_fetch_spawner(FetchSpawner spawner) { m_fetch_spawner = std::move(spawner); }
  // How the first stream request starts the media framework in the background; the entry point hands in the
  // engine's start (without one nothing is started early, and the first open starts it).
  using MediaStarter = std::function<WorkerThread()>;
  void set_media_starter(MediaStarter starter) { m_media_starter = std::move(starter); }
  // Where the Share operation puts its link (tests keep their own).
  // Where copied links go; the entry point hands in the desktop clipboard (without one a copy goes nowhere).
  using ClipboardFn = std::function<void(std::string_view)>;
  void set_clipboard(ClipboardFn clipboard) { m_clipboard = std::move(clipboard); }
  // The monotonic clock the notices age by (tests let time pass with their own).
  using SteadyClockFn = std::function<std::chrono::steady_clock::time_point()>;
  void set_steady_clock(SteadyClockFn clock) { m_steady_clock = std::move(clock); }

  // Records a history action; on refusal sets the matching banner and answers false. The first failed write
  // after one that succeeded (or the first of the run) is also a notice naming the folder and the reason.
  bool record_history_entry(const history_store::OwnerHistoryAction& action);

  // --- navigation, requests and replies ---
  void navigate(model::Route route);
  // The launch route: the navigation history starts over at it; nothing is requested.
  void open_route(model::Route route);
  void open_video(std::string video_id);
  void submit(api::FetchRequest request);
  void submit_live(api::FetchRequest request);
  void request_channel(std::string_view channel_id);
  // Applies at most one drain of fetch replies; true when any changed the model.
  bool apply_replies();

  // --- per-frame rules ---
  void sync_player_with_route();
  // In a run without live services: the watch page says that its video has no stream.
  void note_offline_stream();
  bool auto_skip_segments();
  bool autoplay_next();
  // Places kept beyond this many push out the oldest: far more videos than one run opens, and a few hundred
  // bytes each.
  static constexpr std::size_t MAX_PLACES = 1000;

  // --- layout ---
  void set_window_size(double width, double height);
  bool is_compact() const;
  double sidebar_width() const;
  double content_width() const;
  // The top bar's narrow form: a window at most 480 wide at a UI scale of 1.5 or more.
  bool is_narrow_top_bar() const;
  bool sidebar_visible() const;
  void hide_sidebar_if_compact();
  bool images_pending() const;
  void player_bindings();
  std::string screen_title() const;

  // --- commands and operations ---
  // The one dispatcher: carries out a command queued in the window or routed by the platform. Library changes
  // are dispatched to `document` when there is one.
  void execute_command(const command::Command& command, CommandSource source, crdt::Document* document);
  // The operation with its origin known; the Widget entry point below treats every call it cannot match to
  // one of this application's own control invocations as coming from outside.
  vesk_ui::widget::OperationAnswer execute_operation_from(OperationOrigin origin, std::uint8_t kind,
                                                          std::string_view operation_namespace,
                                                          std::string_view parameter_json);

  // --- state readers (the screens and tests) ---
  const model::Model& model() const { return m_model; }
  model::Model& model_mut() { return m_model; }
  const NavStack& nav() const { return m_nav; }
  const history_store::HistoryStore& history() const { return m_history; }
  const TextCell& search_text_cell() const { return m_search_text_cell; }
  const TextCell& palette_text_cell() const { return m_palette_text_cell; }
  const command::UiMessageQueue& ui_messages() const { return m_ui_messages; }
  const SharedPlayer& player() const { return m_player; }
  bool is_live() const { return m_live; }
  bool is_dirty() const { return m_dirty; }
  SidebarState sidebar() const { return m_sidebar; }
  std::optional<bool> compact_known() const { return m_compact; }
  bool narrow_preview() const { return m_narrow_preview; }
  const std::optional<std::string>& requested_stream() const { return m_requested_stream; }
  const std::optional<std::string>& loaded_stream() const { return m_loaded_stream; }
  const std::optional<double>& skip_offer() const { return m_skip_offer; }
  const std::set<std::string>& requested_channels() const { return m_requested_channels; }
  const EdgeSwipe& edge_swipe() const { return m_edge_swipe; }
  bool has_fetch_worker() const { return m_fetch.has_value(); }
  const vesk_ui::Rect& window_bounds() const { return m_bounds; }
  double ui_scale() const { return m_ui_scale; }
  SharedScrollOffset scroll_offset_for(const std::string& key);
  const vesk_ui::widget::ActionEmitter* play_pause_control() const { return m_play_pause.get(); }
  const vesk_ui::widget::ActionEmitter* share_control() const { return m_share.get(); }
  std::deque<vesk_actions::ControlInvocation>& device_invocations() { return m_device_invocations; }
  sync::DeviceSyncHandle& device_sync() { return m_device_sync; }
  void set_device_sync(sync::DeviceSyncHandle handle);
  // Turns a press of a device-sync control into a control invocation; false when none could be queued.
  bool bind_pair_action(std::string_view action_id, const std::optional<std::string>& device_id);

  // --- Widget ---
  std::string_view type_name() const override { return "zuno::app::ZunoApp"; }
  std::string_view short_name() const override { return "ZunoApp"; }
  const DisplayModeHook* display_mode_hook() const override { return this; }
  DisplayModeHook* display_mode_hook_mut() override { return this; }
  void sync(vesk_ui::widget::SyncContext& context) override;
  bool needs_idle_sync() const override;
  std::optional<vesk_ui::Deadline> next_wake_deadline() const override;
  bool take_structure_dirty() override;
  vesk_ui::widget::NodeId build_layout(vesk_ui::widget::WidgetLayoutTree& tree,
                                       const vesk_ui::widget::BuildContext& context) override;
  void apply_layout(const vesk_ui::widget::WidgetLayoutTree& tree, vesk_ui::widget::NodeId node,
                    vesk_ui::Point origin) override;
  vesk_ui::Rect bounds() const override { return m_bounds; }
  bool is_layout_dirty() const override;
  void draw(const vesk_ui::widget::DrawContext& context) const override;
  void draw_with_presence(const vesk_ui::widget::DrawContext& context) const override;
  bool needs_redraw() const override;
  // The whole window while the model changed or pictures arrive, else what the screen reports: a new video
  // frame damages only the player.
  void collect_damage(std::vector<vesk_ui::Rect>& damage) const override;
  void mark_drawn() override;
  bool needs_animation_frame() const override;
  void handle_event(vesk_ui::widget::EventContext& context, vesk_ui::widget::NodeId node) override;
  std::vector<const Widget*> children() const override;
  std::vector<Widget*> children_mut() override;
  std::optional<vesk_ui::AccessNode> accessibility() const override;
  std::optional<vesk_actions::ControlInvocation> take_control_invocation() override;
  std::vector<vesk_actions::ControlBindingMetadata> control_action_bindings() const override;
  void refresh_control_action_availability(const vesk_ui::widget::AvailableBindings& available) override;
  std::vector<vesk_actions::Resource> action_resources() const override;
  std::vector<std::shared_ptr<vesk_ui::search::SearchProvider>> search_providers() const override;
  std::optional<std::vector<vesk_ui::widget::ChangeHash>> take_pending_request() override;
  std::vector<std::string> operation_namespaces() const override;
  vesk_ui::widget::OperationAnswer execute_operation(std::uint8_t kind, std::string_view operation_namespace,
                                                     std::string_view parameter_json) override;

  // --- DisplayModeHook (the shared player's window state) ---
  std::uint8_t display_mode() const override;
  vesk_ui::widget::DisplayModeOptions display_mode_options() const override;
  void set_display_mode(std::uint8_t mode) override;

 private:
  struct ReplyDrain;

  // Replies (app_replies.cpp).
  bool apply_reply(api::FetchReply& reply, ReplyDrain& drain);
  void apply_search_results(api::reply::SearchResults& results, ReplyDrain& drain);
  void apply_video(api::reply::Video& reply, ReplyDrain& drain);
  bool apply_status(const api::reply::Status& status);
  bool apply_stream(const api::reply::Stream& stream);
  bool apply_failure(const api::reply::Failure& failure);
  // The creator page asked for `requested_id` shows the creator answered as `answered_id` instead.
  void show_answered_channel(const std::string& requested_id, const std::string& answered_id);
  void wake_on_worker_sends();
  void place_refusal(const api::FetchRequest& request);
  // The search of the Search message and of "Try again" on a search page.
  void start_search(std::string query);
  void try_again();

  // Per-frame steps (app_frame.cpp).
  void migrate_legacy_history(const crdt::Document& document);
  void read_owner_history();
  void take_player_setting_changes(crdt::Document* document);
  void sync_devices(crdt::Document* document);
  void start_media_framework();
  // Lets go of the stream the watch page showed (the player holds nothing while the page is not shown, and a
  // newly opened video shows nothing of it), keeping its place for the next time the video is opened.
  void release_stream();
  // Opens a stream of `video_id` at the place it was left, or from the start, playing.
  void open_stream(const std::string& video_id, const std::string& url);
  void apply_playback_rules();
  // Whether playback reached the end of the video: of its loaded stream as the player reports it, else of the
  // catalogue's length.
  bool at_video_end(const model::Video& video) const;
  // Moves playback past the end of a skipped segment of the video shown.
  void skip_past(const model::Video& video, const model::Segment& segment);
  void expire_notices();
  // Notices posted since the last look belong to the page open now: their time starts, and leaving that page
  // clears them (also when it is left in the same frame, as autoplay leaves a video whose outro was skipped).
  // Answers whether there were any.
  bool note_new_notices();
  // A notice for each new run of failed saves of the shared document that the window reports.
  void take_save_trouble(const vesk_ui::widget::SaveTrouble* trouble);
  bool import_pulled_snapshot(const sync::SyncSnapshot& snapshot, crdt::Document* document);

  // Events (app_events.cpp). Keys are decided by the key table (key_table.h).
  void track_edge_swipe(const vesk_ui::widget::EventContext& context);
  void go_back_on_mouse_button(vesk_ui::widget::EventContext& context);
  KeyContexts key_contexts(const vesk_ui::widget::EventContext& context) const;
  // The row of a pressed key; none for other events and keys no row names.
  const KeyBinding* decide_key(const vesk_ui::widget::EventContext& context) const;
  // `repeat`: the press is a held key's repeat.
  void carry_out_key_before_tree(const KeyBinding& binding, bool repeat, vesk_ui::widget::EventContext& context);
  void carry_out_key_after_tree(const KeyBinding& binding, vesk_ui::widget::EventContext& context);
  // Escape with neither a widget's menu nor the palette open.
  void close_innermost(vesk_ui::widget::EventContext& context);
  // A player key: changes the player, which redraws itself and its controls; the page is not built again.
  void control_player(command::PlayerAction action);

  // Command steps (app_commands.cpp).
  // False, with the notice, when the lookup of what an operation names found nothing.
  bool still_known(const void* found, std::string_view gone_notice);
  void go_to(const model::Route& route);
  void go_back();
  void open_channel(const std::string& channel_id);
  void open_playlist(const std::string& playlist_id);
  void open_search_result(std::string_view result_id);
  void clear_history(CommandSource source);
  void toggle_playback(CommandSource source);
  void share(const std::string& video_id, CommandSource source);
  // Both halves of a library change (library_change.h).
  void change_library(const command::Command& command, crdt::Document* document);
  void dispatch_library_action(crdt::Document* document, const actions::ZunoAction& action);
  // Device sync (app_device.cpp).
  void device_message(std::string_view action_id, const std::optional<std::string>& device_id,
                      std::string_view refused_notice);
  void device_pair(const SecretText& invite);
  void device_sync_now();
  void device_approve(const std::string& peer_id);
  void device_revoke(const std::string& peer_id);
  void seek_fraction(double fraction);
  void skip_to(double seconds);
  void remember_window_invocation(const vesk_actions::ControlInvocation& invocation);
  bool take_window_invocation(std::string_view parameter_json);
  void toggle_sidebar();
  // Opens the palette over the last query, selected, so that what is typed replaces it; an open palette (a
  // click inside its card asks again) keeps its field as it is.
  void open_palette();

  // Layout (app_layout.cpp).
  vesk_ui::widget::Scrollable build_screen(const vesk_ui::widget::BuildContext& context);
  // The sizes the current screen computes from the window when it is built (the watch page's player and its
  // side-column decision, the queue's card width); a change of any of them needs a new tree.
  std::vector<double> derived_sizes() const;
  // What the frame's builders (top bar, rail, palette) are given.
  ScreenInputs frame_inputs(const vesk_ui::widget::BuildContext& context) const;
  // The root with the palette over it when open: built into `tree`, kept as the application's child.
  vesk_ui::widget::NodeId place_root(widgets::flex::Flex root, const ScreenInputs& inputs,
                                     vesk_ui::widget::WidgetLayoutTree& tree);
  // The watch page in full screen: the player alone over the whole window.
  vesk_ui::widget::NodeId build_full_screen(vesk_ui::widget::WidgetLayoutTree& tree,
                                            const vesk_ui::widget::BuildContext& context);

  model::Model m_model;
  NavStack m_nav;
  history_store::HistoryStore m_history;
  vesk_ui::ActionHost m_library_host{std::string(LOG_TARGET)};
  vesk_ui::ActionHost m_history_host{std::string(LOG_TARGET)};
  sync::DeviceSyncHandle m_device_sync = sync::offline_device_sync();
  std::optional<api::FetchChannels> m_fetch;
  FetchSpawner m_fetch_spawner;
  std::function<void(const ZunoApp&)> m_frame_observer;
  ClipboardFn m_clipboard;
  SteadyClockFn m_steady_clock = [] { return std::chrono::steady_clock::now(); };
  // The notices shown are a passing word: they leave NOTICE_LIFETIME after the newest arrived, or as soon as
  // the route differs from the one it arrived on. Counted by Model::notices_posted.
  std::uint64_t m_notices_seen = 0;
  std::optional<std::chrono::steady_clock::time_point> m_notices_expire;
  model::Route m_notices_route = model::Route::home();
  // The run of failed library saves already told (0: none), and whether the history's writes are failing
  // since the notice that said so: each is said once until a save succeeds again.
  std::uint64_t m_save_trouble_told = 0;
  bool m_history_save_failing = false;
  std::shared_ptr<vesk_ui::image_store::ImageStore> m_image_store;
  // Where pictures of the site's image host are loaded from (the environment may name another host in a live
  // run); the picture handed to the desktop media controls comes from there too.
  std::string m_image_base = std::string(api::IMAGE_HOST_BASE);
  SharedPlayer m_player;
  TextCell m_search_text_cell;
  TextCell m_palette_text_cell;
  command::UiMessageQueue m_ui_messages;
  std::deque<vesk_actions::ControlInvocation> m_device_invocations;
  std::unique_ptr<vesk_ui::widget::ActionEmitter> m_play_pause;
  std::unique_ptr<vesk_ui::widget::ActionEmitter> m_share;
  std::optional<std::string> m_controls_video;
  std::optional<std::string> m_requested_stream;
  std::optional<std::string> m_loaded_stream;
  std::string m_loaded_url;  // the address of the loaded stream
  // Where each video's stream was left, latest last: opening the video again in this run (Back, or its link)
  // goes on from there, paused when it was paused. A stream left at its end starts again from the beginning.
  struct PlaybackPlace {
    std::string video_id;
    std::string url;  // a run without live services opens it again itself
    std::uint64_t position_ms = 0;
    bool playing = true;
  };
  std::vector<PlaybackPlace> m_places;
  // The kept place of `video_id` (each video has one at most), or the end of m_places.
  std::vector<PlaybackPlace>::iterator find_place(std::string_view video_id);
  // The watch page shows a stream handed in from outside (the playback benchmark's): it is neither offline nor
  // under the playback rules.
  bool m_outside_stream = false;
  std::set<std::string> m_requested_channels;
  // Every video opened in this run; autoplay passes over them.
  std::set<std::string> m_opened_videos;
  std::optional<double> m_skip_offer;
  // The segment skipped last and its video, until playback leaves it: a segment is skipped once each time
  // playback enters it, also when the skip could not take playback past its end.
  struct SkippedSegment {
    std::string video_id;
    model::Segment segment;
  };
  std::optional<SkippedSegment> m_skipped_segment;
  EdgeSwipe m_edge_swipe;
  vesk_ui::Point m_pointer;
  std::unique_ptr<vesk_ui::widget::Widget> m_root;
  std::optional<vesk_ui::widget::NodeId> m_root_node;
  vesk_ui::Rect m_bounds;
  double m_ui_scale = 1.0;
  double m_compact_breakpoint_px = 760.0;
  std::map<std::string, SharedScrollOffset> m_scroll_offsets;
  SidebarState m_sidebar = SidebarState::Automatic;
  std::optional<bool> m_compact;
  std::optional<bool> m_built_compact;
  std::vector<double> m_built_sizes;
  bool m_dirty = false;
  bool m_live = false;
  bool m_narrow_preview = false;
  bool m_snapshot_sent = false;
  bool m_trending_requested = false;
  // The media framework starts on a thread of its own when the first stream is asked for, beside the request,
  // rather than at launch: a run that plays nothing never loads it. Joined when the application goes.
  MediaStarter m_media_starter = [] { return WorkerThread(); };
  WorkerThread m_media_start;
  bool m_media_start_requested = false;
  bool m_mpris_enabled = false;
  // The legacy migration is tried once per run; a refusal waits for the next start.
  bool m_legacy_migration_tried = false;
  // The owner history's list as last read, and the document heads it was read at.
  struct OwnerHistoryRead {
    std::vector<crdt::ChangeHash> heads;
    std::vector<std::string> history;
  };
  std::optional<OwnerHistoryRead> m_owner_history;
  // Digests of the payloads of window-origin invocations handed to the window and not yet carried out.
  std::deque<std::string> m_window_invocations;
};

}  // namespace zuno::app
