#pragma once
// The watch screen: the shared video player sized from the window, with the skip offer over it, then the
// video's title, counts and actions, its creator, description and comments, and the related videos with the
// autoplay switch (beside the main column when the page is wide enough, under it otherwise).
//
// Besides building the page, each build of a known video configures the shared player for it: the segment
// marks of its timeline and the resolution entry of its settings menu. The player is borrowed only for those
// two calls. UI thread only.

#include <optional>
#include <string_view>
#include <vector>

#include "platform/vesk_ui/media/video_player.h"
#include "src/screens/blocks.h"
#include "src/widgets/player_host.h"

namespace zuno::screens {

// Related videos shown under "Up next".
inline constexpr std::size_t WATCH_RELATED_LIMIT = 6;
// Notices shown at once in the band at the foot of every page, newest first.
inline constexpr std::size_t SHOWN_NOTICE_LIMIT = 4;

struct WatchPlayerSize {
  double width = 1.0;
  float height = 1.0f;
  // The width the page body has under the player.
  double page_width = 0.0;
};

// The player's box from the content width and the viewport height: width max(min(0.65 V 16/9, W), 1), height
// 9/16 of it (at least 1), page width max(W - 40, 0).
WatchPlayerSize watch_player_size(double content_width, double viewport_height);
// The timeline marks of the video's segments whose category is not off, in seconds; none while SponsorBlock is off.
std::vector<vesk_ui::widget::video_player::SponsorMark> watch_sponsor_marks(const model::Model& model,
                                                                            const model::Video& video);
// The player's "Resolution" menu entry. The quality that plays is ticked (added at the end when it is none of
// the four choices); the preferred one reads "(preferred)". While nothing plays the preferred one is ticked
// ("1080p" for an unknown one).
vesk_ui::widget::video_player::PlayerSetting watch_quality_setting(const model::Settings& settings,
                                                                   std::string_view playing = {});
// The first segment of a shown category that holds the playback position; none when there is none.
std::optional<model::Segment> watch_skip_offer(const model::Model& model, const model::Video& video);

// The newest notices, whichever page is open, in a band at the foot of the view that holds the page: the page's
// view ends above it, so a notice covers no control and a click on it presses nothing; none without notices.
std::optional<widgets::flex::Flex> build_notices(const model::Model& model, const BuildContext& context);

vesk_ui::widget::Scrollable build_watch_screen(const model::Model& model, const BuildContext& context,
                                               const command::UiMessageQueue& queue, const ImageStoreHandle& store,
                                               std::string_view video_id,
                                               const widgets::player_host::VideoPlayerHandle& player,
                                               double content_width, double viewport_height);

}  // namespace zuno::screens
