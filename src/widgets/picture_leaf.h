#pragma once
// Shared pieces of the program's leaf widgets that draw pictures and text blocks: PictureSource, the lazily
// loaded picture of a URL (asked from the platform image store during sync until it arrives), and
// RectLeaf, the rectangle and redraw flag that every one of these leaves keeps the same way.
//
// UI thread only, like the widgets that hold them.

#include <memory>
#include <optional>
#include <string>

#include "platform/vesk_ui/core/image.h"
#include "platform/vesk_ui/store/image_store.h"
#include "platform/vesk_ui/widget/widget.h"

namespace zuno::widgets {

using ImageStoreHandle = std::shared_ptr<vesk_ui::image_store::ImageStore>;

class PictureSource {
 public:
  PictureSource() = default;
  PictureSource(ImageStoreHandle store, std::string url) : m_store(std::move(store)), m_url(std::move(url)) {}

  // Asks the store for the picture while none is held; answers true when it just arrived. Without a store or
  // with an empty URL nothing is ever asked, so the placeholder stays.
  bool poll();

  const std::string& url() const { return m_url; }
  const std::optional<vesk_ui::Image>& image() const { return m_image; }
  void set_image(std::optional<vesk_ui::Image> image) { m_image = std::move(image); }
  // Takes its picture from another store and URL, keeping the one it holds.
  void set_source(ImageStoreHandle store, std::string url) {
    m_store = std::move(store);
    m_url = std::move(url);
  }

 private:
  ImageStoreHandle m_store;
  std::string m_url;
  std::optional<vesk_ui::Image> m_image;
};

// A leaf that keeps the rectangle of its last layout and needs a redraw when that rectangle changes or its
// content changes. Its layout counts as dirty until the first layout placed it.
class RectLeaf : public vesk_ui::widget::Widget {
 public:
  void apply_layout(const vesk_ui::widget::WidgetLayoutTree& tree, vesk_ui::widget::NodeId node,
                    vesk_ui::Point origin) override;
  vesk_ui::Rect bounds() const override { return m_rect; }
  bool needs_redraw() const override { return m_dirty; }
  void mark_drawn() override { m_dirty = false; }
  bool is_layout_dirty() const override { return m_rect.is_all_zero(); }

 protected:
  RectLeaf() = default;
  RectLeaf(RectLeaf&&) = default;
  RectLeaf& operator=(RectLeaf&&) = default;

  // A fixed-size leaf node (grow and shrink 0) registered with this widget.
  vesk_ui::widget::NodeId build_leaf(vesk_ui::widget::WidgetLayoutTree& tree, zuno::layout::Style style);
  void mark_dirty() { m_dirty = true; }
  const vesk_ui::Rect& rect() const { return m_rect; }

 private:
  vesk_ui::Rect m_rect;
  bool m_dirty = true;
};

}  // namespace zuno::widgets
