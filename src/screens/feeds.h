#pragma once
// The feed screens: Home, Trending, Subscriptions, the shared watch Queue and the watch History. Each turns
// the current model into a scrolling page of the shared blocks; the application calls the builder of the
// current route on every rebuild and places the page in the frame.
//
// Pure builders: they read the model and queue messages only through the widgets they create. UI thread
// only.

#include "src/screens/blocks.h"

namespace zuno::screens {

// Skeleton cards shown while the first home feed loads.
inline constexpr std::size_t HOME_SKELETON_CARDS = 12;

vesk_ui::widget::Scrollable build_home_screen(const model::Model& model, const BuildContext& context,
                                              const command::UiMessageQueue& queue, const ImageStoreHandle& store);
vesk_ui::widget::Scrollable build_trending_screen(const model::Model& model, const BuildContext& context,
                                                  const command::UiMessageQueue& queue, const ImageStoreHandle& store);
vesk_ui::widget::Scrollable build_subscriptions_screen(const model::Model& model, const BuildContext& context,
                                                       const command::UiMessageQueue& queue,
                                                       const ImageStoreHandle& store);
// `content_width` is the window's width less the rail.
vesk_ui::widget::Scrollable build_queue_screen(const model::Model& model, const BuildContext& context,
                                               const command::UiMessageQueue& queue, const ImageStoreHandle& store,
                                               double content_width);
vesk_ui::widget::Scrollable build_history_screen(const model::Model& model, const BuildContext& context,
                                                 const command::UiMessageQueue& queue, const ImageStoreHandle& store);

// The width of the queue's cards: the content width less 64, kept within 1 and QUEUE_MAX_WIDTH (NaN gives 1).
double queue_card_width(double content_width);
// Known videos ordered by view count, highest first; equal counts keep the model's order.
std::vector<const model::Video*> trending_order(const model::Model& model);

}  // namespace zuno::screens
