// Off-screen pictures of the watch, search, creator, playlist and settings pages (the settings scrolled to the
// device-sync card in each of its states) and of the open command palette, in the three themes. They are
// written into the build folder (screens/<theme>/<name>.png) for people to look at, and checked at pixels that
// prove the content was drawn: ink in a known text, the fill of a known control, the player's black ground,
// the palette's panel and its dimmed scrim.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <system_error>

#include "platform/dore_devad/media_engine.h"
#include "platform/vesk_ui/paint/chrome.h"
#include "platform/vesk_ui/qt/offscreen.h"
#include "platform/vesk_ui/qt/qt_text_renderer.h"
#include "src/sample/sample_catalogue.h"
#include "src/screens/creator.h"
#include "src/screens/feeds.h"
#include "src/screens/palette.h"
#include "src/screens/playlist.h"
#include "src/screens/search.h"
#include "src/screens/settings.h"
#include "src/screens/watch.h"
#include "tests/src/screens/screen_pixels.h"
#include "tests/src/screens/screen_probes.h"

namespace zuno::screens {
namespace {

using namespace zuno::screen_testing;
using widgets::flex::FlexSize;

// The picture is 1280 by 860 pixels, and ink() clamps its scan to these bounds.
constexpr std::uint32_t WIDTH = 1280;
constexpr std::uint32_t HEIGHT = 860;
// At width 1280 and UI scale 1.0 the frame is not compact (1280 ≥ 760), the rail is 86 wide and
// content_width() is 1280 − 86 = 1194.
const FrameRules RULES{WIDTH, 1.0};

// Pixels of the rectangle (inside the picture) far from `ground`: glyphs drawn there.
int ink(const vesk_ui::Image& image, const vesk_ui::Rect& r, Rgb ground) {
  int inked = 0;
  // Rows and columns are clipped to the picture, so a box running past an edge counts only its
  // visible part. Each step is one pixel from the box's own, possibly fractional, corner, which
  // pixel() truncates to whole coordinates.
  for (double y = std::max(r.y0, 0.0); y < std::min(r.y1, double(HEIGHT)); y += 1.0) {
    for (double x = std::max(r.x0, 0.0); x < std::min(r.x1, double(WIDTH)); x += 1.0) {
      // A pixel counts as ink when any channel differs from the ground by more than 60, so faint
      // anti-aliasing and small tint differences are not counted.
      if (!near(pixel(image, x, y), ground, 60)) ++inked;
    }
  }
  return inked;
}

std::filesystem::path build_folder() {
  std::error_code error;
  // /proc/self/exe names the running test binary on Linux, and the parent of its directory is
  // taken as the build folder. When the link cannot be read, the pictures go to the system
  // temporary directory instead.
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return std::filesystem::temp_directory_path();
  return exe.parent_path().parent_path();
}

// The widget whose direct children include `child`.
const Widget* parent_of(const Widget& root, const Widget* child) {
  const Widget* found = nullptr;
  // The walk is pre-order and only the first match is kept. The result is nullptr when `child` is
  // the root itself or is not in the tree.
  walk(root, [&](const Widget& w) {
    for (const Widget* c : w.children()) {
      if (c == child && found == nullptr) found = &w;
    }
  });
  return found;
}

// One picture. `name` is the PNG file name and, when it is "palette", the switch that opens the
// palette. `route` is set on the model before `build` runs, and `check` gets the rendered image,
// the window tree and the theme.
struct Shot {
  std::string name;
  model::Route route;
  // Builds the window's content for the model and theme.
  std::function<std::unique_ptr<Widget>(const model::Model&, const BuildContext&, const command::UiMessageQueue&)>
      build;
  // Checks the picture.
  std::function<void(const vesk_ui::Image&, const Widget&, const vesk_ui::Theme&)> check;
};

// The window is a column filling the picture on the theme's background, holding the framed screen
// laid out by RULES.
Flex window_of(const model::Model& m, const BuildContext& context, const command::UiMessageQueue& queue,
               std::unique_ptr<Widget> screen, std::optional<Flex> over = std::nullopt) {
  Flex window = Flex::column()
                    .with_width(FlexSize::fill())
                    .with_height(FlexSize::fill())
                    .with_surface(filled_surface(context.theme.background, 0.0))
                    .with_child(framed(m, context, queue, std::move(screen), RULES));
  // The optional overlay is appended after the frame as the column's second child.
  if (over.has_value()) window = std::move(window).with_child(std::move(*over));
  return window;
}

template <typename Page>
std::unique_ptr<Widget> boxed(Page page) {
  // The page is moved into a Scrollable and handed back as a Widget pointer, so every Shot's build
  // returns one type.
  return std::make_unique<vesk_ui::widget::Scrollable>(std::move(page));
}

void expect_ink(const vesk_ui::Image& image, const Widget& root, std::string_view text, const vesk_ui::Theme& theme,
                Rgb ground) {
  // The text is looked up by exact content, and the first match in tree order is used.
  const auto* t = find_text(root, text);
  ASSERT_NE(t, nullptr) << text;
  // A text whose top lies at or below the picture's bottom was laid out out of view, so its ink
  // could not be measured.
  ASSERT_LT(t->bounds().y0, HEIGHT) << text;
  // More than 10 inked pixels inside the text's box is taken as proof its glyphs were drawn.
  EXPECT_GT(ink(image, t->bounds(), ground), 10) << text;
  (void)theme;
}

void expect_fill(const vesk_ui::Image& image, const Widget* widget, vesk_ui::Color fill, std::string_view what) {
  ASSERT_NE(widget, nullptr) << what;
  const vesk_ui::Rect r = widget->bounds();
  // The whole control must end above the picture's bottom, so the sampled row lies inside the
  // image.
  ASSERT_LT(r.y1, HEIGHT) << what;
  // One point is sampled, 3 pixels inside the left edge at half height. A tolerance of 3 per
  // channel leaves room only for rounding.
  const double x = r.x0 + 3.0;
  const double y = (r.y0 + r.y1) / 2.0;
  EXPECT_TRUE(near(pixel(image, x, y), rgb(fill), 3)) << what << ": " << pixel(image, x, y) << " vs " << rgb(fill);
}

vesk_ui::widget::Scrollable scrolled_to_end(vesk_ui::widget::Scrollable page) {
  // The offset is shared with the Scrollable and persisted across layout. Starting it far past any
  // page height brings the page to its end.
  auto offset = std::make_shared<vesk_ui::widget::scrollable::ScrollOffset>();
  offset->y = 1e6;  // clamped to the end once laid out
  return std::move(page).with_persisted_offset(offset);
}

// This builds the device-sync state for each phase. Unavailable has only its message. Ready and
// Pairing add a device key. NeedsAttention adds one failing peer. Every other phase, such as
// Syncing, gets one pending and one approved peer.
sync::SyncStatusEvent device_status(sync::SyncPhase phase) {
  sync::SyncStatusEvent status;
  status.phase = phase;
  status.message =
      phase == sync::SyncPhase::Unavailable ? "Start the live app to initialize device sync." : "Waiting for devices";
  // An unavailable service reports no device key and no peers.
  if (phase == sync::SyncPhase::Unavailable) return status;
  status.device_key = "QUJDREVGR0hJSktMTU5PUFFSU1RVVldYWVo=";
  if (phase == sync::SyncPhase::Ready || phase == sync::SyncPhase::Pairing) return status;
  // The waiting message is replaced here, and the single peer carries the error text that the
  // attention picture looks for.
  if (phase == sync::SyncPhase::NeedsAttention) {
    sync::PeerRecord failing;
    failing.id = "RkFJTElOR0RFVklDRQ==";
    failing.name = "Grayjay RkFJTElO";
    failing.last_error = "connection refused";
    status.message = "Could not reach a device";
    status.peers = {failing};
    return status;
  }
  sync::PeerRecord pending;
  pending.id = "UEVORElOR0RFVklDRUtFWQ==";
  pending.name = "Grayjay UEVORElO";
  pending.pending_approval = true;
  sync::PeerRecord approved;
  approved.id = "QVBQUk9WRUREREVWSUNF";
  approved.name = "Grayjay QVBQUk9W";
  // The approved peer has a last-sync time 300 behind unix_now(), while the pending one has none.
  approved.last_sync_at = sync::unix_now() - 300;
  status.peers = {pending, approved};
  return status;
}

Shot settings_shot(std::string name, sync::SyncPhase phase,
                   std::function<void(const vesk_ui::Image&, const Widget&, const vesk_ui::Theme&)> check) {
  return Shot{std::move(name), model::Route::settings(),
              [phase](const model::Model& m, const BuildContext& c, const command::UiMessageQueue& q) {
                // The invite buffer holds a text containing "secret-invite". The ready check
                // asserts that this text appears in no visible Text of the tree.
                auto invite = std::make_shared<vesk_ui::ExternalBuffer>("grayjay://secret-invite");
                return boxed(scrolled_to_end(build_settings_screen(m, c, q, device_status(phase), invite)));
              },
              std::move(check)};
}

std::vector<Shot> shots() {
  // This is static, so one player with a synthesized engine is built once and shared by both watch
  // shots in every theme.
  static const auto player = std::make_shared<vesk_ui::widget::video_player::VideoPlayer>(
      vesk_ui::widget::video_player::VideoPlayer().with_engine(dore_devad::engine::MediaEngine::new_synthesized()));
  std::vector<Shot> all;
  all.push_back(
      {"watch", model::Route::watch("vid_synth"),
       [](const model::Model& m, const BuildContext& c, const command::UiMessageQueue& q) {
         // The watch page gets the content width, 1194 from RULES, and the full picture height of
         // 860.
         return boxed(build_watch_screen(m, c, q, nullptr, "vid_synth", player, RULES.content_width(), HEIGHT));
       },
       [](const vesk_ui::Image& image, const Widget& root, const vesk_ui::Theme& theme) {
         const vesk_ui::Rect p = find_id(root, "watch_video_surface")->bounds();
         // A point 20 pixels inside the video surface's corner must be black within 2 per channel,
         // which is the player's ground.
         EXPECT_TRUE(near(pixel(image, p.x0 + 20, p.y0 + 20), Rgb{0, 0, 0}, 2));
         expect_ink(image, root, "Building a Subtractive Synth Voice from Scratch", theme, rgb(theme.background));
         expect_ink(image, root, "Up next", theme, rgb(theme.background));
         expect_fill(image, find_id(root, "watch_settings"), theme.surface, "settings button");
       }});
  all.push_back({"search", model::Route::search("space"),
                 [](const model::Model& m, const BuildContext& c, const command::UiMessageQueue& q) {
                   return boxed(build_search_screen(m, c, q, nullptr, "space"));
                 },
                 [](const vesk_ui::Image& image, const Widget& root, const vesk_ui::Theme& theme) {
                   expect_ink(image, root, "Search results", theme, rgb(theme.background));
                   expect_fill(image, find_id(root, "type_chip_video"), theme.primary, "active type chip");
                   expect_ink(image, root, "Deep Field", theme, rgb(theme.background));
                 }});
  // What a failure looks like: said as such, with its reason and a way to ask again.
  all.push_back({"search_failed", model::Route::search("space"),
                 [](const model::Model& m, const BuildContext& c, const command::UiMessageQueue& q) {
                   // The failure is set on a copy, so the model shared by all shots keeps no
                   // error.
                   model::Model failed = m;
                   failed.search_error = "The search could not be done: No connection.";
                   failed.search_failed = true;
                   return boxed(build_search_screen(failed, c, q, nullptr, "space"));
                 },
                 [](const vesk_ui::Image& image, const Widget& root, const vesk_ui::Theme& theme) {
                   expect_ink(image, root, "Search failed", theme, rgb(theme.background));
                   expect_ink(image, root, "The search could not be done: No connection.", theme,
                              rgb(theme.background));
                   expect_fill(image, find_id(root, "try_again"), theme.primary, "try again chip");
                 }});
  all.push_back({"trending_offline", model::Route::trending(),
                 [](const model::Model& m, const BuildContext& c, const command::UiMessageQueue& q) {
                   model::Model offline = m;
                   // Clearing the videos leaves the trending page nothing to list besides its
                   // failure.
                   offline.videos.clear();
                   offline.home_error = "The trending feed could not be loaded: No connection.";
                   offline.home_failed = true;
                   return boxed(build_trending_screen(offline, c, q, nullptr));
                 },
                 [](const vesk_ui::Image& image, const Widget& root, const vesk_ui::Theme& theme) {
                   expect_ink(image, root, "Feed unavailable", theme, rgb(theme.background));
                   expect_fill(image, find_id(root, "try_again"), theme.primary, "try again chip");
                 }});
  all.push_back(
      {"watch_offline", model::Route::watch("vid_synth"),
       [](const model::Model& m, const BuildContext& c, const command::UiMessageQueue& q) {
         model::Model offline = m;
         // The stream problem names the same video the watch page is built for.
         offline.stream_problem = model::StreamProblem{"vid_synth", "This video has no stream offline.", false};
         return boxed(build_watch_screen(offline, c, q, nullptr, "vid_synth", player, RULES.content_width(), HEIGHT));
       },
       [](const vesk_ui::Image& image, const Widget& root, const vesk_ui::Theme& theme) {
         // White words on the player's black ground.
         expect_ink(image, root, "This video has no stream offline.", theme, Rgb{0, 0, 0});
         // Unlike the search and feed failures, this one offers no try-again control.
         EXPECT_EQ(find_id(root, "try_again"), nullptr);
       }});
  all.push_back({"creator", model::Route::channel("ch_patch"),
                 [](const model::Model& m, const BuildContext& c, const command::UiMessageQueue& q) {
                   return boxed(build_channel_screen(m, c, q, nullptr, "ch_patch"));
                 },
                 [](const vesk_ui::Image& image, const Widget& root, const vesk_ui::Theme& theme) {
                   expect_ink(image, root, "Patch Cable", theme, rgb(theme.background));
                   expect_ink(image, root, "Videos", theme, rgb(theme.background));
                   expect_fill(image, find_labelled(root, "Subscribe"), theme.primary, "subscribe chip");
                 }});
  all.push_back({"playlist", model::Route::playlist("pl_space"),
                 [](const model::Model& m, const BuildContext& c, const command::UiMessageQueue& q) {
                   return boxed(build_playlist_screen(m, c, q, nullptr, "pl_space"));
                 },
                 [](const vesk_ui::Image& image, const Widget& root, const vesk_ui::Theme& theme) {
                   expect_ink(image, root, "Space Basics", theme, rgb(theme.background));
                   expect_fill(image, find_id(root, "playlist_play"), theme.primary, "play all chip");
                 }});
  all.push_back({"settings", model::Route::settings(),
                 [](const model::Model& m, const BuildContext& c, const command::UiMessageQueue& q) {
                   return boxed(build_settings_screen(m, c, q, device_status(sync::SyncPhase::Ready),
                                                      std::make_shared<vesk_ui::ExternalBuffer>()));
                 },
                 [](const vesk_ui::Image& image, const Widget& root, const vesk_ui::Theme& theme) {
                   // This label sits on a settings card, so the card colour is its ground.
                   expect_ink(image, root, "Autoplay next video", theme, rgb(theme.card));
                   expect_fill(image, find_id(root, "mode_sponsor"), theme.primary, "auto-skip pill");
                 }});
  all.push_back(settings_shot("settings-sync-unavailable", sync::SyncPhase::Unavailable,
                              [](const vesk_ui::Image& image, const Widget& root, const vesk_ui::Theme& theme) {
                                expect_ink(image, root, "Grayjay devices", theme, rgb(theme.card));
                                // The phase label is checked against the surface colour, not the
                                // card colour.
                                expect_ink(image, root, "Unavailable", theme, rgb(theme.surface));
                              }));
  all.push_back(settings_shot("settings-sync-ready", sync::SyncPhase::Ready,
                              [](const vesk_ui::Image& image, const Widget& root, const vesk_ui::Theme& theme) {
                                expect_ink(image, root, "Pair a device", theme, rgb(theme.card));
                                // The invite is masked: no text of it is in the tree to draw.
                                for (const std::string& t : texts(root))
                                  EXPECT_EQ(t.find("secret-invite"), std::string::npos);
                                // The invite control still exists in the tree under its id even
                                // though its text is not shown.
                                EXPECT_NE(find_id(root, "grayjay_pairing_invite"), nullptr);
                              }));
  all.push_back(settings_shot("settings-sync-devices", sync::SyncPhase::Syncing,
                              [](const vesk_ui::Image& image, const Widget& root, const vesk_ui::Theme& theme) {
                                // The approve control's id ends with the first ten characters of
                                // the pending peer's id.
                                const Widget* approve = find_id(root, "grayjay_approve_UEVORElOR0");
                                ASSERT_NE(approve, nullptr);
                                // The card holding the approve control is its direct parent, and
                                // it must be filled with the highlight colour.
                                expect_fill(image, parent_of(root, approve), theme.highlight, "pending card");
                                expect_ink(image, root, "Approved devices", theme, rgb(theme.card));
                              }));
  all.push_back(settings_shot("settings-sync-pairing", sync::SyncPhase::Pairing,
                              [](const vesk_ui::Image& image, const Widget& root, const vesk_ui::Theme& theme) {
                                expect_ink(image, root, "Pairing\u2026", theme, rgb(theme.surface));
                                expect_ink(image, root,
                                           "No approved devices yet. Pairing requires confirmation on both devices.",
                                           theme, rgb(theme.surface));
                              }));
  all.push_back(settings_shot("settings-sync-attention", sync::SyncPhase::NeedsAttention,
                              [](const vesk_ui::Image& image, const Widget& root, const vesk_ui::Theme& theme) {
                                expect_ink(image, root, "Needs attention", theme, rgb(theme.surface));
                                // The line joins the first ten characters of the failing peer's
                                // id, "Could not sync" and the peer's last error, separated by
                                // middle dots.
                                expect_ink(image, root, "RkFJTElOR0 \u00b7 Could not sync \u00b7 connection refused",
                                           theme, rgb(theme.surface));
                              }));
  all.push_back(
      {"palette", model::Route::home(),
       [](const model::Model& m, const BuildContext& c, const command::UiMessageQueue& q) {
         return boxed(build_home_screen(m, c, q, nullptr));
       },
       [](const vesk_ui::Image& image, const Widget& root, const vesk_ui::Theme& theme) {
         // A point 6 pixels inside the palette card's corner must show the shell's panel ground.
         const vesk_ui::Rect card = find_id(root, "palette_card")->bounds();
         EXPECT_TRUE(near(pixel(image, card.x0 + 6, card.y0 + 6), rgb(vesk_ui::chrome::shell::panel_ground(theme)), 3));
         // The top bar's right end lies under the scrim: its chrome colour darkened by black at 140/255.
         const Rgb chrome = rgb(theme.chrome);
         // keep is 115/255 ≈ 0.451. For example, a chrome channel of 200 becomes round(90.2) = 90.
         const double keep = 1.0 - 140.0 / 255.0;
         const Rgb dimmed{static_cast<int>(std::lround(chrome.r * keep)),
                          static_cast<int>(std::lround(chrome.g * keep)),
                          static_cast<int>(std::lround(chrome.b * keep))};
         // The probe is 6 pixels from the right edge and 3 from the top, on the top bar.
         EXPECT_TRUE(near(pixel(image, WIDTH - 6, 3), dimmed, 3)) << pixel(image, WIDTH - 6, 3) << " vs " << dimmed;
         expect_ink(image, root, "Ctrl K", theme, rgb(theme.surface));
         // This title is measured against the panel ground because it lies inside the palette
         // card.
         expect_ink(image, root, "How async/await works in Rust: futures, executors and wakers", theme,
                    rgb(vesk_ui::chrome::shell::panel_ground(theme)));
       }});
  return all;
}

model::Model picture_model() {
  // The sample catalogue is extended with a three-video playlist and preset search results. These
  // are what the playlist and search pictures draw.
  model::Model m = sample::sample_catalogue();
  model::Playlist playlist;
  playlist.id = "pl_space";
  playlist.title = "Space Basics";
  playlist.channel_id = "ch_cosmos";
  playlist.channel_name = "Deep Field";
  playlist.seed = "pl_space";
  playlist.video_ids = {"vid_solar", "vid_black_holes", "vid_color"};
  // video_count matches the three ids listed above.
  playlist.video_count = 3;
  m.playlists.push_back(playlist);
  m.search_query = "space";
  m.video_results = {"vid_solar", "vid_color", "vid_black_holes"};
  m.playlist_results = {"pl_space"};
  m.creator_results = {"ch_cosmos"};
  // A notice is pushed, so every picture is built from a model holding one.
  m.push_notice("Link copied: https://youtu.be/vid_synth");
  // The same query also seeds the palette's local input state in the test below.
  m.palette_query = "rust";
  return m;
}

TEST(ScreenPictures, EveryPageAndThePaletteInEveryThemeIsDrawn) {
  // The off-screen state lives for the whole test, around every renderer made below.
  const vesk_ui::offscreen::State state;
  // One Qt text renderer is passed to every render, so all pictures are drawn with the same text
  // renderer.
  vesk_ui::QtTextRenderer text;
  model::Model m = picture_model();
  const struct {
    std::string name;
    vesk_ui::Theme theme;
  } themes[] = {{"dark", vesk_ui::Theme::dark()},
                {"light", vesk_ui::Theme::light()},
                {"high-contrast", vesk_ui::Theme::high_contrast()}};
  // The pictures are written to screens/<theme>/<name>.png under the build folder.
  const std::filesystem::path out = build_folder() / "screens";
  for (const auto& theme : themes) {
    // shots() builds a new list for each theme, while the watch player stays the one static
    // instance.
    for (const Shot& shot : shots()) {
      SCOPED_TRACE(theme.name + "/" + shot.name);
      // The one model is reused, so the route and palette_open are overwritten for each shot. This
      // keeps one shot's state from carrying into the next.
      m.route = shot.route;
      m.palette_open = shot.name == "palette";
      const BuildContext context(theme.theme);
      // Each shot gets a fresh message queue, so messages from one build are never seen by
      // another.
      const auto queue = command::new_ui_message_queue();
      // Every window carries the command palette as its overlay, with its input state seeded from
      // palette_query. Only the "palette" shot sets palette_open.
      Flex window =
          window_of(m, context, queue, shot.build(m, context, queue),
                    build_command_palette(m, context, queue,
                                          std::make_shared<vesk_ui::local_state::LocalStateInner>(m.palette_query)));
      vesk_ui::offscreen::OffscreenRenderer renderer(WIDTH, HEIGHT);
      // The render must succeed before any pixel is read. The check then reads bounds from the
      // same tree that was rendered.
      ASSERT_TRUE(renderer.render_tree(window, theme.theme, text).has_value());
      shot.check(renderer.image(), window, theme.theme);
      const auto png = renderer.encode_png();
      ASSERT_TRUE(png.has_value());
      // The theme folder is created if missing, and any earlier picture of the same name is
      // truncated and overwritten in binary mode.
      std::filesystem::create_directories(out / theme.name);
      std::ofstream file(out / theme.name / (shot.name + ".png"), std::ios::binary | std::ios::trunc);
      file.write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));
      // good() fails the shot when the PNG bytes could not be written.
      EXPECT_TRUE(file.good());
    }
  }
}

}  // namespace
}  // namespace zuno::screens
