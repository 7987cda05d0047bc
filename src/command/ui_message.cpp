/*
 * Gives each UI message its fixed title and implements the shared message queue. Widgets push
 * their messages through push_ui_message. The application drains them in push order with
 * take_ui_messages, which swaps the whole vector out, so anything pushed afterwards waits for the
 * next drain. title() dispatches on the held alternative with one overloaded visitor, and hands
 * Navigate to navigate_title so that its label depends on the route it carries.
 */
#include "src/command/ui_message.h"

#include "lib/base/overloaded.h"

namespace zuno::command {

namespace {

// Any route kind without a case of its own falls to the default and is labelled "Open view".
std::string_view navigate_title(const model::Route& route) {
  switch (route.kind()) {
    case model::Route::Kind::Home: return "Open Home";
    case model::Route::Kind::Trending: return "Open Trending";
    case model::Route::Kind::Subscriptions: return "Open subscriptions";
    case model::Route::Kind::History: return "Open watch history";
    case model::Route::Kind::Settings: return "Open settings";
    default: return "Open view";
  }
}

}  // namespace

std::string_view UiMessage::title() const {
  // std::visit only compiles when the visitor covers every alternative of the variant, so each new
  // message kind needs a title here. The explicit std::string_view return types keep every
  // lambda's result type the same as navigate_title's, which std::visit requires; a bare string
  // literal would deduce const char*.
  return std::visit(Overloaded{
                        [](const Navigate& m) { return navigate_title(m.route); },
                        [](const OpenVideo&) -> std::string_view { return "Open video"; },
                        [](const ClearHistory&) -> std::string_view { return "Clear watch history"; },
                        [](const OpenChannel&) -> std::string_view { return "Open creator"; },
                        [](const OpenPlaylist&) -> std::string_view { return "Open playlist"; },
                        [](const ToggleResultType&) -> std::string_view { return "Toggle result type"; },
                        [](const Back&) -> std::string_view { return "Go back"; },
                        [](const ToggleSubscription&) -> std::string_view { return "Subscribe or unsubscribe"; },
                        [](const Seek&) -> std::string_view { return "Seek video"; },
                        [](const TogglePlayback&) -> std::string_view { return "Play or pause"; },
                        [](const CycleSegmentMode&) -> std::string_view { return "Change segment handling"; },
                        [](const SkipSegment&) -> std::string_view { return "Skip segment"; },
                        [](const ToggleSetting&) -> std::string_view { return "Change setting"; },
                        [](const Search&) -> std::string_view { return "Search"; },
                        [](const SetQuality&) -> std::string_view { return "Change playback quality"; },
                        [](const ToggleLike&) -> std::string_view { return "Like or unlike video"; },
                        [](const Share&) -> std::string_view { return "Copy share link"; },
                        [](const ToggleSidebar&) -> std::string_view { return "Show or hide navigation"; },
                        [](const OpenPalette&) -> std::string_view { return "Search Zuno actions"; },
                        [](const ClosePalette&) -> std::string_view { return "Close action search"; },
                        [](const OpenSearchResult&) -> std::string_view { return "Open search result"; },
                        [](const PairDevice&) -> std::string_view { return "Pair Grayjay device"; },
                        [](const SyncDevices&) -> std::string_view { return "Sync approved devices now"; },
                        [](const ApproveDevice&) -> std::string_view { return "Approve device access"; },
                        [](const RevokeDevice&) -> std::string_view { return "Revoke device access"; },
                        [](const TryAgain&) -> std::string_view { return "Try again"; },
                    },
                    value());
}

// Each call makes a separate empty vector; a widget shares a queue by copying this pointer, not by
// calling this again.
UiMessageQueue new_ui_message_queue() { return std::make_shared<std::vector<UiMessage>>(); }

// The message is taken by value and moved into the vector, so the clone the widget passed ends up
// in the queue.
void push_ui_message(const UiMessageQueue& queue, UiMessage message) {
  // A widget built without a queue has nowhere to send its message.
  if (queue) queue->push_back(std::move(message));
}

// A null queue yields an empty list rather than failing.
std::vector<UiMessage> take_ui_messages(const UiMessageQueue& queue) {
  std::vector<UiMessage> taken;
  // Swapping with the empty local moves every queued message out in one step and leaves the shared
  // vector empty for later pushes.
  if (queue) taken.swap(*queue);
  return taken;
}

}  // namespace zuno::command
