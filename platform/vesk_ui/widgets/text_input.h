#pragma once
// vesk_ui::widget::text_input::TextInput: a single-line text field.
// Implements: editing (typing, Backspace and Delete, replacing the selection), caret movement by user-perceived
// character (ArrowLeft, ArrowRight, Home, End; ArrowUp and ArrowDown go to the start and the end) with Shift
// extending the selection, Ctrl+A, selection with the mouse (press, drag, Shift+press), clipboard copy, cut and
// paste (Ctrl+C, Ctrl+X, Ctrl+V), undo and redo (Ctrl+Z, Ctrl+Shift+Z, Ctrl+Y), input-method composition (pre-
// edit shown at the caret through ImeTarget, committed text through TextCommitEvent), a placeholder, a
// disabled state, horizontal scrolling that keeps the caret in view, and three places the text can live:
// the input's own buffer (local), a shared text cell of its owner (from_state: the owner publishes, the input
// edits in place) or an external secret buffer (with_external_buffer).
// Pasted and committed text is kept on one line: line breaks and other control characters are dropped.
//
// Secret inputs (with_secret, and every input bound to an external buffer) keep their text only in wiping
// storage (SecretText): no undo history, text shown as one bullet per character, never handed to the text
// engine, assistive technology (no text_review) or the input method (no surrounding text: only the caret
// rectangle), and copy and cut do nothing, as in a password field. The input's own buffer and its composition
// text are wiped when replaced or dropped. (A secret input made from a shared text cell gets all of this except
// the wiping: the cell's storage is its owner's plain string.)
//
// Shared buffers: the cell and the external buffer are owned jointly with their owner; the input notices a
// change made elsewhere by the buffer's change counter (at sync, at the next event, or when asked to redraw)
// and then puts the caret at the end and forgets its undo history. An input made from a shared text cell leaves
// its caret and selection in the cell, and an input built again over the unchanged text (the tree was rebuilt)
// takes them up.
//
// Built by value with chained setters; owned by its parent; UI thread only.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/vesk_ui/widget/ime_target.h"
#include "platform/vesk_ui/widget/local_state.h"
#include "platform/vesk_ui/widget/widget.h"
#include "platform/vesk_ui/widgets/external_buffer.h"

namespace vesk_ui::widget::text_input {

using vesk_ui::ExternalBuffer;

// What the field is for, as a hint to the input method.
enum class InputKind : std::uint8_t { Text = 0, Url = 1, Search = 2 };

// The clipboard as the input sees it. The default is the one the window offers (EventContext::clipboard);
// tests give an input their own.
using widget::ClipboardAccess;

// Where an input's text lives (internal; defined in the implementation).
class TextStore;

class TextInput : public Widget, public ImeTarget {
 public:
  static constexpr std::string_view TYPE_NAME = "vesk_ui::widget::text_input::TextInput";
  static constexpr std::string_view DEFAULT_ID = "text_input";
  static constexpr double DEFAULT_FONT_SIZE = 14.0;
  static constexpr double LINE_FACTOR = 1.25;
  // Padding inside the field's frame (none for a bare input).
  static constexpr double PADDING_X = 12.0;
  static constexpr double PADDING_Y = 8.0;
  // Width when the layout leaves it open.
  static constexpr double DEFAULT_WIDTH = 240.0;
  // Undo steps kept.
  static constexpr std::size_t UNDO_LIMIT = 100;

  // An input with its own empty buffer.
  static TextInput local();
  // An input editing the owner's shared text cell in place; a null cell gives a local input.
  static TextInput from_state(std::shared_ptr<local_state::LocalStateInner> cell);

  TextInput(TextInput&&) noexcept;
  TextInput& operator=(TextInput&&) noexcept;
  ~TextInput() override;

  // Binds the input to a shared secret buffer (the input's own text is wiped and dropped) and makes it a
  // secret input. A null buffer is ignored.
  TextInput with_external_buffer(std::shared_ptr<ExternalBuffer> buffer) &&;
  TextInput with_id(std::string id) &&;
  TextInput with_kind(InputKind kind) &&;
  TextInput with_placeholder(std::string placeholder) &&;
  // The name assistive technology reads for the field.
  TextInput with_label(std::string label) &&;
  TextInput with_disabled(bool disabled) &&;
  // Draws no frame and no padding: the text sits directly in the rectangle (for fields inside a styled box).
  TextInput with_bare(bool bare) &&;
  // Font size in logical pixels; none (or not a positive finite number) keeps the default.
  TextInput with_font_size(std::optional<float> size) &&;
  // Makes the input a secret input (see above). A local input's existing text moves to wiping storage.
  TextInput with_secret(bool secret) &&;
  // Where copy, cut and paste go; null restores the clipboard the window offers.
  TextInput with_clipboard(std::shared_ptr<ClipboardAccess> clipboard) &&;

  // The current text (a copy). For a secret input this copies the secret: meant for tests and for inputs
  // whose owner reads its own buffer directly.
  std::string text() const;
  bool is_secret() const { return m_secret; }
  bool is_disabled() const { return m_disabled; }
  bool is_bare() const { return m_bare; }
  InputKind kind() const { return m_kind; }
  double font_size() const { return m_font_size; }
  const std::string& placeholder() const { return m_placeholder; }
  const std::optional<std::string>& label() const { return m_label; }
  // Byte offsets of the caret and of the selection's other end (equal without a selection).
  std::size_t caret() const { return m_caret; }
  std::size_t anchor() const { return m_anchor; }
  // The selected text (a copy); empty without a selection.
  std::string selected_text() const;
  std::string_view preedit() const { return m_preedit.view(); }
  // The part of the field that shows text.
  Rect text_rect() const;
  // Test hook: the address of the heap block that holds a local or secret text (null when empty or when the
  // text lives in a shared cell), to check that it goes through the wiping release.
  const void* storage_block_for_testing() const;

  // Widget
  std::string_view type_name() const override { return TYPE_NAME; }
  std::optional<std::string_view> widget_id() const override;
  void sync(SyncContext& context) override;
  NodeId build_layout(WidgetLayoutTree& tree, const BuildContext& context) override;
  Size measure(std::optional<double> known_width, zuno::layout::AvailableSpace available_width,
               const MeasureContext& context) override;
  void apply_layout(const WidgetLayoutTree& tree, NodeId node, Point origin) override;
  Rect bounds() const override { return m_rect; }
  bool is_layout_dirty() const override { return m_rect.is_all_zero() || m_needs_measure; }
  bool layout_needs_measure() const override { return m_rect.is_all_zero() || m_needs_measure; }
  void draw(const DrawContext& context) const override;
  bool needs_redraw() const override;
  void mark_drawn() override { m_dirty = false; }
  void handle_event(EventContext& context, NodeId node) override;
  bool wants_pointer_capture() const override { return m_dragging; }
  CursorShape cursor_shape(Point point) const override;
  bool is_focusable() const override { return !m_disabled; }
  void set_focus(bool focused) override;
  bool is_focused() const override { return m_focused; }
  std::optional<Rect> ime_cursor_rect() const override;
  std::optional<AccessNode> accessibility() const override;
  bool perform_action(AccessAction action) override;
  std::optional<std::string> text_review() const override;

  // ImeTarget
  ImeQuery ime_query() const override;
  void ime_set_preedit(std::string_view text, std::optional<std::size_t> cursor) override;

 private:
  struct Snapshot {
    std::string text;
    std::size_t caret = 0;
    std::size_t anchor = 0;
  };
  enum class EditKind : std::uint8_t { None, Typing, Deleting };
  // What is drawn: the text (or its mask) with the composition at the caret, and where the caret falls in it.
  struct Display {
    std::string text;
    std::size_t caret = 0;
    std::size_t selection_start = 0;
    std::size_t selection_end = 0;
    std::size_t preedit_start = 0;
    std::size_t preedit_end = 0;
  };

  explicit TextInput(std::unique_ptr<TextStore> store);

  TextStyle text_style(const Theme& theme) const;
  double line_height() const { return m_font_size * LINE_FACTOR; }
  std::size_t text_size() const;
  // Takes in a change made elsewhere; answers whether there was one.
  bool refresh();
  Display display() const;
  // The display offset of a text offset.
  std::size_t display_offset(std::string_view text, std::size_t offset) const;
  std::size_t offset_at(TextRenderer* renderer, double x) const;
  void update_caret_geometry(TextRenderer* renderer);

  bool handle_key(EventContext& context);
  void move_caret(std::size_t caret, bool extend);
  // Replaces the selection with `insert` (already sanitised); answers whether the text changed.
  bool replace_selection(std::string_view insert, EditKind kind);
  bool delete_range(std::size_t start, std::size_t end);
  void insert_text(std::string_view text, EditKind kind);
  void remember_for_undo(EditKind kind);
  void undo();
  void redo();
  void copy_selection(ClipboardAccess* clipboard) const;
  void cut_selection(ClipboardAccess* clipboard);
  void paste(ClipboardAccess* clipboard);
  // The input's own clipboard, else the window's; null when there is neither.
  ClipboardAccess* clipboard(const EventContext& context) const;
  void make_secret();

  std::unique_ptr<TextStore> m_store;
  std::optional<std::string> m_id;
  InputKind m_kind = InputKind::Text;
  std::string m_placeholder;
  std::optional<std::string> m_label;
  bool m_disabled = false;
  bool m_bare = false;
  bool m_secret = false;
  double m_font_size = DEFAULT_FONT_SIZE;
  std::shared_ptr<ClipboardAccess> m_clipboard;

  std::size_t m_caret = 0;
  std::size_t m_anchor = 0;
  SecretText m_preedit;
  std::optional<std::size_t> m_preedit_cursor;
  std::uint64_t m_seen_version = 0;
  std::vector<Snapshot> m_undo;
  std::vector<Snapshot> m_redo;
  EditKind m_last_edit = EditKind::None;

  Rect m_rect;
  double m_scroll_x = 0.0;
  double m_caret_x = 0.0;
  bool m_focused = false;
  bool m_dragging = false;
  bool m_needs_measure = true;
  bool m_dirty = true;
};

}  // namespace vesk_ui::widget::text_input

namespace vesk_ui::widget {
using text_input::TextInput;
}
