#pragma once
// A ZunoApp for tests: its files under a private temporary home, its fetch worker replaced by two queues the
// test holds the far ends of, its clipboard recorded, and helpers to send it events.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "lib/base/channel.h"
#include "lib/crdt/document.h"
#include "platform/vesk_ui/core/event.h"
#include "platform/vesk_ui/paint/theme.h"
#include "platform/vesk_ui/store/mergeable_document.h"
#include "platform/vesk_ui/widget/widget.h"
#include "platform/vesk_ui/widget/widget_layout_tree.h"
#include "src/api/fetch_messages.h"
#include "src/api/fetch_worker.h"
#include "src/app/zuno_app.h"
#include "support/scoped_env.h"

#include <unistd.h>

#include <atomic>

namespace zuno::app::testing {

inline std::filesystem::path fresh_home();

class AppTest : public ::testing::Test {
 protected:
  AppTest();
  ~AppTest() override;

  // A fresh application over the fixture's home (the old one is dropped first).
  ZunoApp& make_app();
  // Every request the application sent so far, in order.
  std::vector<api::FetchRequest> sent_requests();
  std::vector<api::FetchRequest::Kind> sent_kinds();
  void reply(api::FetchReply reply);

  // Runs one handle_event with the given event (physical pixels at scale `scale`).
  bool send(const vesk_ui::Event& event, vesk_ui::Modifiers modifiers = {}, double scale = 1.0);
  bool press_key(vesk_ui::Key key, vesk_ui::Modifiers modifiers = {});
  // Queues the message and lets an event that nothing else looks at carry it out.
  void run_message(command::UiMessage message) {
    command::push_ui_message(m_app->ui_messages(), std::move(message));
    send(vesk_ui::Event(vesk_ui::PointerLeaveEvent{}));
  }
  void sync();
  // Lays the application out in a window of that size (and UI scale), as the window does every frame.
  void lay_out(double width, double height, double ui_scale = 1.0);
  // Builds the tree once and lays it out; the answer is the root's node, from which events are routed.
  vesk_ui::widget::NodeId build_and_lay_out(double width, double height);
  // Lays the tree built last out again at another window size, as a resize does before the next rebuild.
  void lay_out_again(vesk_ui::widget::NodeId node, double width, double height);
  // A primary click at `at` (logical pixels), routed from the root's node.
  void click(vesk_ui::widget::NodeId node, vesk_ui::Point at);

  std::filesystem::path m_home;
  std::unique_ptr<zuno::testing::ScopedEnv> m_env_home, m_env_data, m_env_state;
  std::unique_ptr<ZunoApp> m_app;
  std::optional<Receiver<api::FetchRequest>> m_requests;
  std::optional<Sender<api::FetchReply>> m_replies;
  std::vector<api::FetchRequest> m_seen_requests;
  std::vector<std::string> m_clipboard;
  crdt::Document m_document;
  // The shared document as the window hands it to the application.
  vesk_ui::persist::MergeableDocument m_document_hook{m_document};
  vesk_ui::Theme m_theme;
  vesk_ui::widget::WidgetLayoutTree m_tree;
};

inline std::filesystem::path fresh_home() {
  static std::atomic<int> counter{0};
  std::filesystem::path path = std::filesystem::temp_directory_path() /
                               ("zuno-app-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
  std::filesystem::remove_all(path);
  std::filesystem::create_directories(path);
  return path;
}

inline AppTest::AppTest() : m_home(fresh_home()), m_theme(vesk_ui::Theme::dark()) {
  m_env_home = std::make_unique<zuno::testing::ScopedEnv>("HOME", m_home.c_str());
  m_env_data = std::make_unique<zuno::testing::ScopedEnv>("XDG_DATA_HOME", (m_home / "data").c_str());
  m_env_state = std::make_unique<zuno::testing::ScopedEnv>("XDG_STATE_HOME", (m_home / "state").c_str());
}

inline AppTest::~AppTest() {
  m_app.reset();
  std::error_code ignored;
  std::filesystem::remove_all(m_home, ignored);
}

inline ZunoApp& AppTest::make_app() {
  m_app.reset();
  m_app = std::make_unique<ZunoApp>();
  m_app->set_fetch_spawner([this] {
    auto [request_sender, request_receiver] = make_channel<api::FetchRequest>(api::FETCH_REQUEST_CAPACITY);
    auto [reply_sender, reply_receiver] = make_channel<api::FetchReply>(api::FETCH_REPLY_CAPACITY);
    m_requests.emplace(std::move(request_receiver));
    m_replies.emplace(std::move(reply_sender));
    return api::FetchChannels{std::move(request_sender), std::move(reply_receiver)};
  });
  m_app->set_clipboard([this](std::string_view text) { m_clipboard.emplace_back(text); });
  return *m_app;
}

inline std::vector<api::FetchRequest> AppTest::sent_requests() {
  if (m_requests.has_value()) {
    while (true) {
      auto next = m_requests->try_recv();
      if (!next.received()) break;
      m_seen_requests.push_back(std::move(*next.value));
    }
  }
  return m_seen_requests;
}

inline std::vector<api::FetchRequest::Kind> AppTest::sent_kinds() {
  std::vector<api::FetchRequest::Kind> kinds;
  for (const api::FetchRequest& request : sent_requests()) kinds.push_back(request.kind());
  return kinds;
}

inline void AppTest::reply(api::FetchReply reply) {
  ASSERT_TRUE(m_replies.has_value()) << "no fetch worker was started";
  ASSERT_TRUE(m_replies->try_send(std::move(reply)).sent());
}

inline bool AppTest::send(const vesk_ui::Event& event, vesk_ui::Modifiers modifiers, double scale) {
  vesk_ui::widget::EventContext context(event, modifiers, scale, m_tree);
  context.document = &m_document_hook;
  m_app->handle_event(context, vesk_ui::widget::NodeId{});
  return context.handled;
}

inline bool AppTest::press_key(vesk_ui::Key key, vesk_ui::Modifiers modifiers) {
  return send(vesk_ui::Event::key(std::move(key)), modifiers);
}

inline void AppTest::sync() {
  vesk_ui::widget::SyncContext context;
  context.document = &m_document_hook;
  m_app->sync(context);
}

inline void AppTest::lay_out(double width, double height, double ui_scale) {
  m_tree.clear();
  vesk_ui::widget::BuildContext context(m_theme, ui_scale, 1.0);
  vesk_ui::widget::NodeId node = m_app->build_layout(m_tree, context);
  ASSERT_TRUE(m_tree
                  .compute_layout(node, zuno::layout::AvailableSpace::definite(static_cast<float>(width)),
                                  zuno::layout::AvailableSpace::definite(static_cast<float>(height)))
                  .has_value());
  m_app->apply_layout(m_tree, node, vesk_ui::Point{0.0, 0.0});
}

inline vesk_ui::widget::NodeId AppTest::build_and_lay_out(double width, double height) {
  m_tree.clear();
  const vesk_ui::widget::BuildContext context(m_theme);
  const vesk_ui::widget::NodeId node = m_app->build_layout(m_tree, context);
  lay_out_again(node, width, height);
  return node;
}

inline void AppTest::lay_out_again(vesk_ui::widget::NodeId node, double width, double height) {
  ASSERT_TRUE(m_tree
                  .compute_layout(node, zuno::layout::AvailableSpace::definite(static_cast<float>(width)),
                                  zuno::layout::AvailableSpace::definite(static_cast<float>(height)))
                  .has_value());
  m_app->apply_layout(m_tree, node, vesk_ui::Point{0.0, 0.0});
}

inline void AppTest::click(vesk_ui::widget::NodeId node, vesk_ui::Point at) {
  for (const vesk_ui::Event& event :
       {vesk_ui::Event::pointer_move(at),
        vesk_ui::Event::pointer_button(vesk_ui::PointerButton::Primary, vesk_ui::PressState::Pressed, at),
        vesk_ui::Event::pointer_button(vesk_ui::PointerButton::Primary, vesk_ui::PressState::Released, at)}) {
    vesk_ui::widget::EventContext context(event, {}, 1.0, m_tree);
    context.document = &m_document_hook;
    m_app->handle_event(context, node);
  }
}

}  // namespace zuno::app::testing
