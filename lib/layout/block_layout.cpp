// Block layout: in-flow children stacked top to bottom, each as wide as the content box unless it has a
// width of its own, with the margins between neighbours collapsed.

#include <vector>

#include "lib/layout/solver.h"

namespace zuno::layout {

namespace {

// Two adjoining vertical margins collapse into the largest positive one plus the most negative one.
float collapse_margins(float a, float b) { return max_f(max_f(a, b), 0.0f) + min_f(min_f(a, b), 0.0f); }

}  // namespace

float Solver::block_layout(NodeId id, const ContainerInput& in, const SizeRequest& request, Overflow2D& overflow) {
  const Style& s = style(id);
  const BoxModel& box = in.box;
  const float inner_w = max_f(0.0f, in.width - box.inset_w());
  const OptF inner_h = in.height ? OptF(max_f(0.0f, *in.height - box.inset_h())) : std::nullopt;
  const OptF pct_h = in.height_definite ? inner_h : std::nullopt;
  AvailableSpace child_avail_h = request.avail_h;
  if (inner_h) {
    child_avail_h = AvailableSpace::definite(*inner_h);
  } else if (child_avail_h.is_definite()) {
    child_avail_h = AvailableSpace::definite(max_f(0.0f, child_avail_h.value - box.inset_h()));
  }

  struct Placed {
    NodeId id;
    float y;
    float margin_right;
    float margin_bottom;
  };
  std::vector<Placed> placed;
  std::vector<std::pair<NodeId, float>> absolutes;  // child and its static y in the content box
  float cursor = 0.0f;
  float pending_margin = 0.0f;
  bool first = true;
  const std::vector<NodeId>& children = node(id).children;
  for (NodeId child : children) {
    const Style& cs = style(child);
    if (cs.display == Display::None) {
      if (in.perform) hide_subtree(child);
      continue;
    }
    if (cs.position == Position::Absolute) {
      absolutes.emplace_back(child, cursor + (first ? 0.0f : pending_margin));
      continue;
    }
    const BoxModel cbox = resolve_box(cs, inner_w);
    ResolvedMargins m = resolve_margins(cs, inner_w);
    const BoxSizes sizes = resolve_sizes(cs, cbox, inner_w, pct_h);
    float w = 0.0f;
    if (sizes.width) {
      w = max_f(clamp_size(*sizes.width, sizes.min_width, sizes.max_width), cbox.pb_w());
    } else {
      w = max_f(clamp_size(inner_w - m.px.left - m.px.right, sizes.min_width, sizes.max_width), cbox.pb_w());
    }
    // Auto margins take what the width leaves over; with both auto the box is centred.
    const float leftover = inner_w - w - m.px.left - m.px.right;
    if (m.auto_left && m.auto_right) {
      m.px.left = max_f(0.0f, leftover / 2.0f);
    } else if (m.auto_left) {
      m.px.left = max_f(0.0f, leftover);
    }
    SizeRequest req;
    req.known_w = w;
    if (sizes.height) req.known_h = max_f(clamp_size(*sizes.height, sizes.min_height, sizes.max_height), cbox.pb_h());
    req.avail_w = AvailableSpace::definite(inner_w);
    req.avail_h = child_avail_h;
    req.cb_w = inner_w;
    req.cb_h = pct_h;
    const Size size = in.perform ? lay_out(child, req) : size_of(child, req);
    cursor += first ? m.px.top : collapse_margins(pending_margin, m.px.top);
    first = false;
    if (in.perform) {
      Layout& l = node(child).unrounded;
      l.x = box.content_x() + m.px.left;
      l.y = cursor;  // content-box relative for now
      placed.push_back({child, cursor, m.px.right, m.px.bottom});
    }
    cursor += size.height;
    pending_margin = m.px.bottom;
  }
  if (!first) cursor += pending_margin;
  const float content_h = cursor;

  float height = 0.0f;
  if (in.height) {
    height = *in.height;
  } else {
    height = max_f(clamp_size(content_h + box.inset_h(), in.min_height, in.max_height), box.pb_h());
  }
  if (!in.perform) return height;

  // Content alignment in the block axis shifts the whole stack when there is room to spare.
  const float free_space = max_f(0.0f, height - box.inset_h() - content_h);
  float shift = 0.0f;
  switch (s.align_content) {
    case Align::Center:
    case Align::SpaceAround:
    case Align::SpaceEvenly: shift = free_space / 2.0f; break;
    case Align::End:
    case Align::FlexEnd: shift = free_space; break;
    default: break;
  }
  for (const Placed& p : placed) {
    Layout& l = node(p.id).unrounded;
    l.y = box.content_y() + shift + p.y;
    add_overflow(p.id, p.margin_right, p.margin_bottom, overflow);
  }
  for (const auto& [child, static_y] : absolutes) {
    const float sy = static_y;
    lay_out_absolute(
        child, in.width, height, box,
        [&](Size, const ResolvedMargins& m) {
          return std::pair<float, float>{box.content_x() + m.px.left, box.content_y() + shift + sy + m.px.top};
        },
        overflow);
  }
  return height;
}

}  // namespace zuno::layout
