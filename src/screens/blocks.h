#pragma once
// The shared pieces the screens are assembled from: text and icon builders, page header, empty state, icon
// button, video card, compact video row, video grid, skeleton grid, queue button, settings section and toggle
// row, segmented option, action chip, avatars, placeholder blocks, dividers, spacers and the scrolling page.
//
// Every builder is a pure function of its inputs that returns a new widget by value; nothing is cached
// between builds, so a block shows the model as it is when the screen is rebuilt. Clickable blocks carry a
// UiMessage that they push onto the application's message queue when activated. Catalogue text is always
// plain text. UI thread only (the widgets belong to the tree being built).

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/vesk_ui/core/color.h"
#include "platform/vesk_ui/widget/widget.h"
#include "platform/vesk_ui/widgets/icon_widget.h"
#include "platform/vesk_ui/widgets/scrollable.h"
#include "platform/vesk_ui/widgets/text_widget.h"
#include "src/command/ui_message.h"
#include "src/model/model.h"
#include "src/screens/formatting.h"
#include "src/screens/metrics.h"
#include "src/widgets/channel_avatar.h"
#include "src/widgets/controls.h"
#include "src/widgets/flex.h"
#include "src/widgets/picture_leaf.h"

namespace vesk_ui::widget::text_input {
class TextInput;
}  // namespace vesk_ui::widget::text_input

namespace zuno::screens {

using widgets::ImageStoreHandle;
using widgets::channel_avatar::ChannelAvatar;
using widgets::flex::Flex;
using BuildContext = vesk_ui::widget::BuildContext;
using Text = vesk_ui::widget::text::Text;
using IconWidget = vesk_ui::widget::icon::IconWidget;

// --- text and icons ---
// Plain text at `size` px (also its line size) in the theme's text colour, or in `colour`.
Text text(std::string content, double size);
Text text(std::string content, double size, vesk_ui::Color colour);
IconWidget icon(std::uint8_t glyph, double size, vesk_ui::Color colour);

// --- blocks ---
Flex build_page_header(const BuildContext& context, std::uint8_t glyph, std::string title, std::string subtitle);
Flex build_empty_state(const BuildContext& context, std::string title, std::string body);
// The empty state of something that could not be had, with a "Try again" chip (id "try_again") carrying TryAgain.
Flex build_retry_state(const BuildContext& context, const command::UiMessageQueue& queue, std::string title,
                       std::string body);
Flex build_icon_button(const BuildContext& context, const command::UiMessageQueue& queue, std::uint8_t glyph,
                       command::UiMessage message);
Flex build_video_card(const model::Model& model, const BuildContext& context, const command::UiMessageQueue& queue,
                      const ImageStoreHandle& store, const model::Video& video);
Flex build_video_row(const model::Model& model, const BuildContext& context, const command::UiMessageQueue& queue,
                     const ImageStoreHandle& store, const model::Video& video,
                     std::unique_ptr<vesk_ui::widget::Widget> trailing = nullptr);
Flex build_video_grid(const BuildContext& context, std::vector<Flex> cards, std::string id);
Flex video_grid(const BuildContext& context, std::vector<Flex> cards);
Flex build_skeleton_card(const BuildContext& context);
Flex build_skeleton_grid(const BuildContext& context, std::size_t count);
Flex build_queue_button(const model::Model& model, const BuildContext& context, std::string_view video_id);
Flex build_settings_section(const BuildContext& context, std::string title, std::vector<Flex> rows);
// A settings row: the label over its description on the left, the row's control (a switch, a pill) on the right;
// a row that is not enabled shows its label muted.
Flex settings_row(const BuildContext& context, std::string label, std::string description,
                  std::unique_ptr<vesk_ui::widget::Widget> control, bool enabled = true);
Flex build_option_button(const BuildContext& context, const command::UiMessageQueue& queue, std::string id,
                         std::string label, command::UiMessage message, bool selected);
Flex build_action_chip(const BuildContext& context, const command::UiMessageQueue& queue, std::string label,
                       std::uint8_t glyph, command::UiMessage message, bool active);
ChannelAvatar build_channel_avatar(const ImageStoreHandle& store, const model::Model& model,
                                   std::string_view channel_id, std::string_view name, float side);
ChannelAvatar build_initials_avatar(std::string_view name);
Flex placeholder_block(const BuildContext& context, widgets::flex::FlexSize width, float height, double radius);
Flex divider(vesk_ui::Color colour);
Flex theme_divider(const BuildContext& context);
Flex spacer();
Flex fixed_box(float width, float height);
Flex vertical_space(float height);
vesk_ui::widget::Scrollable scroll_page(Flex page);

// The line a bare text field takes in a field box (the search box, the palette's field): the box's whole height,
// so that a click anywhere on the box's line reaches the field, with the text centred in it.
Flex field_line(vesk_ui::widget::text_input::TextInput input);

// The surface of filled controls: surface fill with a 1-px outline in its edge colour.
widgets::flex::FlexSurface outlined_surface(vesk_ui::Color fill, vesk_ui::Color edge_of, double radius);
// A fill without outline.
widgets::flex::FlexSurface filled_surface(vesk_ui::Color fill, double radius);
// The same padding left and right, and the same top and bottom.
widgets::flex::FlexPadding symmetric_padding(float horizontal, float vertical);

}  // namespace zuno::screens
