#pragma once
// vesk_ui::widget::nav_split::NavSplit: a navigation sidebar beside (or over) the main content.
// Implements: the two layouts, chosen by the split's own width against its breakpoint: at or above it the
// sidebar takes its width at the left and the content the rest; below it the content takes the whole width
// and an open sidebar lies over its left part. The open fraction (0 closed .. 1 open) slides the sidebar in
// from the left: only that share of its width shows and, beside the content, only that share is taken from the
// content. The open flag says whether the sidebar takes input; a sidebar with nothing showing (fraction 0) is
// left out of layout, drawing, input and the child list. Pointer events over an overlaid sidebar do not reach
// the content under it (a stand-in far away does, pointer_routing.h).
// Leaves out: animating the fraction (the owner sets it per build), closing on a press outside, a scrim.
//
// The breakpoint is decided inside one layout computation: the content's slot has a flex basis of
// (breakpoint − visible sidebar width) after a spacer as wide as the visible sidebar in a wrapping row, so the
// slot shares the first line exactly when the split is at least as wide as the breakpoint, and otherwise wraps
// onto a line of its own at the left edge.
//
// Owns both children. UI thread only.

#include <concepts>
#include <memory>
#include <string_view>
#include <type_traits>

#include "platform/vesk_ui/widget/widget.h"

namespace vesk_ui::widget::nav_split {

class NavSplit : public Widget {
 public:
  static constexpr std::string_view TYPE_NAME = "vesk_ui::widget::nav_split::NavSplit";
  static constexpr double DEFAULT_BREAKPOINT = 760.0;
  static constexpr double DEFAULT_SIDEBAR_WIDTH = 240.0;

  // Defaults: breakpoint 760, sidebar width 240, open, fraction 1. Either child may be null.
  NavSplit(std::unique_ptr<Widget> sidebar, std::unique_ptr<Widget> content);
  template <typename S, typename C>
  requires std::derived_from<std::decay_t<S>, Widget> && std::derived_from<std::decay_t<C>, Widget> NavSplit(
      S&& sidebar, C&& content)
      : NavSplit(std::make_unique<std::decay_t<S>>(std::forward<S>(sidebar)),
                 std::make_unique<std::decay_t<C>>(std::forward<C>(content))) {}
  NavSplit(NavSplit&&) = default;
  NavSplit& operator=(NavSplit&&) = default;

  // Width (logical pixels) below which the sidebar lies over the content; ignored unless finite and >= 0.
  NavSplit with_breakpoint(double breakpoint) &&;
  // The sidebar's full width; ignored unless finite and >= 0.
  NavSplit with_sidebar_width(double width) &&;
  NavSplit with_open(bool open) &&;
  // Share of the sidebar's width that shows, clamped to 0..1; not a number means 1 when open, else 0.
  NavSplit with_open_fraction(double fraction) &&;

  double breakpoint() const { return m_breakpoint; }
  double sidebar_width() const { return m_sidebar_width; }
  bool is_open() const { return m_open; }
  double open_fraction() const;
  // The part of the sidebar's width that shows.
  double visible_sidebar_width() const { return m_sidebar_width * open_fraction(); }
  bool sidebar_shown() const { return m_sidebar != nullptr && visible_sidebar_width() > 0.0; }
  // After a layout: whether the sidebar lies over the content (the split was narrower than the breakpoint).
  bool is_overlaid() const { return m_overlaid; }
  // After a layout: the visible part of the sidebar; empty while it is not shown.
  Rect sidebar_rect() const;
  Widget* sidebar() { return m_sidebar.get(); }
  Widget* content() { return m_content.get(); }

  // Widget
  std::string_view type_name() const override { return TYPE_NAME; }
  void sync(SyncContext& context) override;
  NodeId build_layout(WidgetLayoutTree& tree, const BuildContext& context) override;
  void apply_layout(const WidgetLayoutTree& tree, NodeId node, Point origin) override;
  Rect bounds() const override { return m_rect; }
  bool is_layout_dirty() const override;
  bool layout_needs_measure() const override;
  void draw(const DrawContext& context) const override;
  bool needs_redraw() const override;
  // The whole split after a change of its own (a new layout, the sidebar moving), else its children's damage.
  void collect_damage(std::vector<Rect>& damage) const override;
  void mark_drawn() override;
  void handle_event(EventContext& context, NodeId node) override;
  bool wants_pointer_capture() const override;
  std::vector<const Widget*> children() const override;
  std::vector<Widget*> children_mut() override;

 private:
  bool sidebar_takes_input() const { return m_open && sidebar_shown(); }

  std::unique_ptr<Widget> m_sidebar;
  std::unique_ptr<Widget> m_content;
  double m_breakpoint = DEFAULT_BREAKPOINT;
  double m_sidebar_width = DEFAULT_SIDEBAR_WIDTH;
  bool m_open = true;
  double m_fraction = 1.0;
  Rect m_rect;
  bool m_overlaid = false;
  bool m_laid_out = false;
  bool m_dirty = true;
};

}  // namespace vesk_ui::widget::nav_split

namespace vesk_ui::widget {
using nav_split::NavSplit;
}
