// The accessible tree taken from a widget tree, and the notifications between two snapshots.

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/vesk_ui/window/accessibility.h"

namespace vesk_ui::accessibility {
namespace {

using widget::NodeId;
using widget::Widget;

// A widget with an optional node and children.
class Node final : public Widget {
 public:
  // The node given here is what accessibility() reports; set() replaces it, which the change tests
  // use to alter one element between two snapshots.
  explicit Node(std::optional<AccessNode> node = std::nullopt) : m_node(std::move(node)) {}
  // The child is owned by this node through a unique_ptr, so the returned pointer stays valid
  // while the parent lives and can be compared with snapshot elements.
  Node* add(std::optional<AccessNode> node = std::nullopt) {
    m_children.push_back(std::make_unique<Node>(std::move(node)));
    return m_children.back().get();
  }
  std::optional<AccessNode> node;
  // What bounds() reports; a node without bounds of its own is placed by this rectangle, and the
  // root's rectangle is the window that decides what is offscreen.
  Rect rect;
  // Set on a scroll view: what its content shows through.
  std::optional<Rect> clip;

  std::string_view type_name() const override { return "test::Node"; }
  NodeId build_layout(widget::WidgetLayoutTree& tree, const widget::BuildContext&) override {
    return tree.new_node({});
  }
  void apply_layout(const widget::WidgetLayoutTree&, NodeId, Point) override {}
  Rect bounds() const override { return rect; }
  std::optional<Rect> child_clip_rect() const override { return clip; }
  void draw(const widget::DrawContext&) const override {}
  std::optional<AccessNode> accessibility() const override { return m_node; }
  void set(std::optional<AccessNode> node) { m_node = std::move(node); }
  // Non-owning views in insertion order; the snapshot walks children in this order, which is why
  // element indices follow the order of add() calls.
  std::vector<const Widget*> children() const override {
    std::vector<const Widget*> list;
    for (const auto& child : m_children) list.push_back(child.get());
    return list;
  }
  std::vector<Widget*> children_mut() override {
    std::vector<Widget*> list;
    for (const auto& child : m_children) list.push_back(child.get());
    return list;
  }

 private:
  std::optional<AccessNode> m_node;
  std::vector<std::unique_ptr<Node>> m_children;
};

// Builds a node with just a role and a name, the two fields every element here needs.
AccessNode named(AccessRole role, std::string name) { return AccessNode{}.with_role(role).with_name(std::move(name)); }

TEST(AccessibilitySnapshot, ElementsHangUnderTheNearestAncestorElement) {
  // The root's own node does not become an element: it fills snapshot.window, and its status text
  // becomes the last element.
  Node root(named(AccessRole::Window, "Zuno — Home").with_status("Link copied"));
  Node* plain = root.add();  // no node: passed through
  Node* nav = plain->add(named(AccessRole::Navigation, "Sections"));
  Node* home = nav->add(named(AccessRole::Button, "Home"));
  nav->add()->add(named(AccessRole::Button, "Trending"));
  Node* field = root.add(named(AccessRole::TextInput, "Search"));

  // Passing field as the focused widget sets its element's focused flag and makes snapshot.focused
  // its index, 3.
  const Snapshot snapshot = Snapshot::of(root, field);
  ASSERT_TRUE(snapshot.window.has_value());
  EXPECT_EQ(snapshot.window->name, "Zuno — Home");
  ASSERT_EQ(snapshot.elements.size(), 5u);
  EXPECT_EQ(snapshot.elements[0].widget, nav);
  EXPECT_EQ(snapshot.elements[0].parent, -1);
  EXPECT_EQ(snapshot.elements[0].children, (std::vector<int>{1, 2}));
  EXPECT_EQ(snapshot.elements[1].widget, home);
  EXPECT_EQ(snapshot.elements[1].parent, 0);
  EXPECT_EQ(snapshot.elements[2].node.name, "Trending");
  EXPECT_EQ(snapshot.elements[2].parent, 0);
  EXPECT_EQ(snapshot.elements[3].widget, field);
  EXPECT_TRUE(snapshot.elements[3].node.focused) << "the window's focused widget";
  EXPECT_EQ(snapshot.focused, 3);
  EXPECT_TRUE(snapshot.elements[4].is_status_line);
  EXPECT_EQ(snapshot.elements[4].node.name, "Link copied");
  EXPECT_EQ(snapshot.elements[4].widget, nullptr);
  EXPECT_EQ(snapshot.top, (std::vector<int>{0, 3, 4}));
}

TEST(AccessibilitySnapshot, ElementsOutOfSightAreOffscreen) {
  Node root(named(AccessRole::Window, "Zuno — Home"));
  root.rect = {0, 0, 800, 600};
  root.add(named(AccessRole::Button, "Show or hide navigation").with_bounds({10, 10, 46, 46}));
  // The page scrolls under the top bar: its view starts at y = 66.
  Node* page = root.add();
  page->rect = {0, 66, 800, 600};
  // The clip equals the page rectangle, so the page's visible band is y 66 to 600 inside the 800 x
  // 600 window.
  page->clip = page->rect;
  struct Row {
    std::string name;
    Rect bounds;
    bool offscreen;
  };
  // As the rows show, a rectangle is on screen only when it overlaps the view with some area:
  // 580..640 overlaps the foot at 600 by 20 and stays on screen, 600..640 only touches it and is
  // offscreen, and 10..60 lies above the view's top at 66.
  const std::vector<Row> rows = {
      {"in the view", {20, 100, 300, 140}, false},
      {"cut by the view's foot", {20, 580, 300, 640}, false},
      {"below the view", {20, 700, 300, 740}, true},
      {"only touching the view's foot", {20, 600, 300, 640}, true},
      {"scrolled up under the top bar", {20, 10, 300, 60}, true},
      {"right of the window", {820, 100, 900, 140}, true},
  };
  for (const Row& row : rows) page->add(named(AccessRole::Button, row.name).with_bounds(row.bounds));
  // A node without bounds of its own is placed by its widget's rectangle.
  Node* unplaced = page->add(named(AccessRole::Label, "placed by its widget"));
  // Its node has no bounds, so the widget rectangle at y 900..940 is used; that lies below the
  // view, so the last element is offscreen.
  unplaced->rect = {20, 900, 300, 940};

  const Snapshot snapshot = Snapshot::of(root, nullptr);
  // Two more than the rows: the button outside the page and the label placed by its widget; the
  // window has no status text, so there is no status line.
  ASSERT_EQ(snapshot.elements.size(), rows.size() + 2);
  EXPECT_FALSE(snapshot.elements[0].offscreen) << "outside the scroll view, inside the window";
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(rows[i].name);
    EXPECT_EQ(snapshot.elements[i + 1].offscreen, rows[i].offscreen);
  }
  EXPECT_TRUE(snapshot.elements.back().offscreen);

  // A taller window brings the button below the view into sight: a change of its state.
  Snapshot before = Snapshot::of(root, nullptr);
  // Growing the window and the clip to 800 tall brings the row at y 700..740 into the view; it is
  // element 3 (the top bar button is 0), and its offscreen flag flipping is reported as a State
  // change.
  root.rect = {0, 0, 800, 800};
  page->rect = {0, 66, 800, 800};
  page->clip = page->rect;
  const std::vector<Change> changes = changes_between(before, Snapshot::of(root, nullptr));
  EXPECT_NE(std::find(changes.begin(), changes.end(), Change{Change::Kind::State, 3}), changes.end());
}

// A root with no accessible node gives no window and no status line, and with no focused widget
// passed, focused stays empty.
TEST(AccessibilitySnapshot, RootWithoutNodeOrStatusHasNoStatusLine) {
  Node root;
  root.add(named(AccessRole::Label, "Hello"));
  const Snapshot snapshot = Snapshot::of(root, nullptr);
  EXPECT_FALSE(snapshot.window.has_value());
  EXPECT_EQ(snapshot.elements.size(), 1u);
  EXPECT_EQ(snapshot.focused, std::nullopt);

  // A window with an empty status text adds no status line, so with no other elements the list is
  // empty.
  Node empty_status(named(AccessRole::Window, "W").with_status(""));
  EXPECT_TRUE(Snapshot::of(empty_status, nullptr).elements.empty());
}

// Each case starts from a switch a (element 0), a button b (element 1) and the status line
// (element 2). A new status text is a Name change of element 2, window fields are reported with
// index -1, and a role change or a vanished element is one Structure change with -1, after which a
// focused element is announced again by its new index (b becomes 0 once a is gone).
TEST(AccessibilitySnapshot, ChangesBetweenSnapshots) {
  using Kind = Change::Kind;
  struct Case {
    const char* name;
    std::function<void(Node& root, Node& a, Node& b)> change;
    bool focus_b_after;  // b is the window's focused widget afterwards
    std::vector<Change> expected;
  };
  const Case cases[] = {
      {"nothing", [](Node&, Node&, Node&) {}, false, {}},
      {"status text",
       [](Node& root, Node&, Node&) { root.set(named(AccessRole::Window, "W").with_status("Saved")); },
       false,
       {{Kind::Name, 2}}},
      {"window name and busy",
       [](Node& root, Node&, Node&) { root.set(named(AccessRole::Window, "W2").with_status("Ready").with_busy(true)); },
       false,
       {{Kind::WindowName, -1}, {Kind::WindowState, -1}}},
      {"element name and check",
       [](Node&, Node& a, Node&) { a.set(named(AccessRole::Switch, "On").with_checked(true)); },
       false,
       {{Kind::Name, 0}, {Kind::State, 0}}},
      {"description",
       [](Node&, Node&, Node& b) { b.set(named(AccessRole::Button, "B").with_description("More")); },
       false,
       {{Kind::Description, 1}}},
      {"focus moves", [](Node&, Node&, Node&) {}, true, {{Kind::State, 1}, {Kind::Focus, 1}}},
      {"role change is structure",
       [](Node&, Node&, Node& b) { b.set(named(AccessRole::Link, "B")); },
       false,
       {{Kind::Structure, -1}}},
      {"element gone, focus announced again",
       [](Node&, Node& a, Node&) { a.set(std::nullopt); },
       true,
       {{Kind::Structure, -1}, {Kind::Focus, 0}}},
  };
  // A fresh tree per case keeps the cases apart; the before snapshot is always taken with no
  // focused widget.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Node root(named(AccessRole::Window, "W").with_status("Ready"));
    Node* a = root.add(named(AccessRole::Switch, "Off").with_checked(false));
    Node* b = root.add(named(AccessRole::Button, "B"));
    const Snapshot before = Snapshot::of(root, nullptr);
    c.change(root, *a, *b);
    // When b becomes focused its focused flag changes, so the expected list holds a State change
    // of b before the Focus change.
    const Snapshot after = Snapshot::of(root, c.focus_b_after ? b : nullptr);
    EXPECT_EQ(changes_between(before, after), c.expected);
  }
}

}  // namespace
}  // namespace vesk_ui::accessibility
