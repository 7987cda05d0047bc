// Block layout: in-flow children stacked top to bottom, each as wide as the content box unless it has a
// width of its own, with the margins between neighbours collapsed.

#include <vector>

#include "lib/layout/solver.h"

namespace zuno::layout {

namespace {

// Two adjoining vertical margins collapse into the largest positive one plus the most negative one.
float collapse_margins(float a, float b) { return max_f(max_f(a, b), 0.0f) + min_f(min_f(a, b), 0.0f); }

struct Placed {
  NodeId id;
  float y;
  float margin_right;
  float margin_bottom;
};

// What the block steps share: the content box, the children stacked so far and the stacking cursor.
struct BlockContext {
  Solver& solver;
  const ContainerInput& in;
  const BoxModel& box;
  float inner_w = 0.0f;
  OptF pct_h{};
  AvailableSpace child_avail_h{};
  std::vector<Placed> placed{};
  std::vector<std::pair<NodeId, float>> absolutes{};  // child and its static y in the content box
  float cursor = 0.0f;
  float pending_margin = 0.0f;
  bool first = true;
  float height = 0.0f;
  float shift = 0.0f;
};

void set_up_content_box(BlockContext& c, const SizeRequest& request) {
  c.inner_w = max_f(0.0f, c.in.width - c.box.inset_w());
  const OptF inner_h = c.in.height ? OptF(max_f(0.0f, *c.in.height - c.box.inset_h())) : std::nullopt;
  c.pct_h = c.in.height_definite ? inner_h : std::nullopt;
  c.child_avail_h = request.avail_h;
  if (inner_h) {
    c.child_avail_h = AvailableSpace::definite(*inner_h);
  } else if (c.child_avail_h.is_definite()) {
    c.child_avail_h = AvailableSpace::definite(max_f(0.0f, c.child_avail_h.value - c.box.inset_h()));
  }
}

// Sizes an in-flow child at its width (its own, or the content box's less its margins), collapses its top
// margin with the one above and puts it below the stack.
void stack_child(BlockContext& c, NodeId child) {
  const Style& cs = c.solver.style(child);
  const BoxModel cbox = resolve_box(cs, c.inner_w);
  ResolvedMargins m = resolve_margins(cs, c.inner_w);
  const BoxSizes sizes = resolve_sizes(cs, cbox, c.inner_w, c.pct_h);
  const float wanted = sizes.width ? *sizes.width : c.inner_w - m.px.left - m.px.right;
  const float w = max_f(clamp_size(wanted, sizes.min_width, sizes.max_width), cbox.pb_w());
  // Auto margins take what the width leaves over; with both auto the box is centred.
  const float leftover = c.inner_w - w - m.px.left - m.px.right;
  if (m.auto_left && m.auto_right) {
    m.px.left = max_f(0.0f, leftover / 2.0f);
  } else if (m.auto_left) {
    m.px.left = max_f(0.0f, leftover);
  }
  SizeRequest req;
  req.known_w = w;
  if (sizes.height) req.known_h = max_f(clamp_size(*sizes.height, sizes.min_height, sizes.max_height), cbox.pb_h());
  req.avail_w = AvailableSpace::definite(c.inner_w);
  req.avail_h = c.child_avail_h;
  req.cb_w = c.inner_w;
  req.cb_h = c.pct_h;
  const Size size = c.in.perform ? c.solver.lay_out(child, req) : c.solver.size_of(child, req);
  c.cursor += c.first ? m.px.top : collapse_margins(c.pending_margin, m.px.top);
  c.first = false;
  if (c.in.perform) {
    Layout& l = c.solver.node(child).unrounded;
    l.x = c.box.content_x() + m.px.left;
    l.y = c.cursor;  // content-box relative until the stack is aligned
    c.placed.push_back({child, c.cursor, m.px.right, m.px.bottom});
  }
  c.cursor += size.height;
  c.pending_margin = m.px.bottom;
}

// Stacks the in-flow children; hidden ones are zeroed and absolutely positioned ones keep their static y.
void stack_children(BlockContext& c, NodeId id) {
  for (NodeId child : c.solver.node(id).children) {
    const Style& cs = c.solver.style(child);
    if (cs.display == Display::None) {
      if (c.in.perform) c.solver.hide_subtree(child);
      continue;
    }
    if (cs.position == Position::Absolute) {
      c.absolutes.emplace_back(child, c.cursor + (c.first ? 0.0f : c.pending_margin));
      continue;
    }
    stack_child(c, child);
  }
  if (!c.first) c.cursor += c.pending_margin;
}

// Content alignment in the block axis shifts the whole stack when there is room to spare.
void align_stack(BlockContext& c, Align align_content, float content_h) {
  const float free_space = max_f(0.0f, c.height - c.box.inset_h() - content_h);
  switch (align_content) {
    case Align::Center:
    case Align::SpaceAround:
    case Align::SpaceEvenly: c.shift = free_space / 2.0f; break;
    case Align::End:
    case Align::FlexEnd: c.shift = free_space; break;
    default: break;
  }
}

void place_stack(BlockContext& c, Overflow2D& overflow) {
  const BoxModel& box = c.box;
  for (const Placed& p : c.placed) {
    Layout& l = c.solver.node(p.id).unrounded;
    l.y = box.content_y() + c.shift + p.y;
    c.solver.add_overflow(p.id, p.margin_right, p.margin_bottom, overflow);
  }
  for (const auto& [child, static_y] : c.absolutes) {
    const float y = box.content_y() + c.shift + static_y;
    c.solver.lay_out_absolute(
        child, c.in.width, c.height, box,
        [&](Size, const ResolvedMargins& m) {
          return std::pair<float, float>{box.content_x() + m.px.left, y + m.px.top};
        },
        overflow);
  }
}

}  // namespace

float Solver::block_layout(NodeId id, const ContainerInput& in, const SizeRequest& request, Overflow2D& overflow) {
  BlockContext c{*this, in, in.box};
  set_up_content_box(c, request);
  stack_children(c, id);
  const float content_h = c.cursor;
  if (in.height) {
    c.height = *in.height;
  } else {
    c.height = max_f(clamp_size(content_h + c.box.inset_h(), in.min_height, in.max_height), c.box.pb_h());
  }
  if (!in.perform) return c.height;
  align_stack(c, style(id).align_content, content_h);
  place_stack(c, overflow);
  return c.height;
}

}  // namespace zuno::layout
