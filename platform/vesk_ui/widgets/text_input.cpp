/*
 * Implements a single-line text field whose text lives behind a TextStore: its own wiping buffer,
 * a shared state cell, or an external secret buffer. Every edit goes through replace_selection(),
 * which writes to the store and records the store's version in m_seen_version, so refresh() can
 * tell the field's own edits from outside ones; an outside change resets the caret, the
 * composition and the undo history. In secret mode the display shows one BULLET per grapheme,
 * offsets are mapped between stored bytes and masked display bytes, and undo, copy and text review
 * are off. apply_layout() and events update the caret's x and horizontal scroll, draw() renders
 * frame, selection, text, composition underline and caret, and IME calls keep a preedit shown
 * inline until it is committed.
 */
#include "platform/vesk_ui/widgets/text_input.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>

#include "lib/base/numeric.h"
#include "lib/base/secret.h"
#include "lib/base/unicode.h"
#include "platform/vesk_ui/core/text_boundaries.h"

namespace vesk_ui::widget::text_input {

// Where an input's text lives. Offsets given to replace() are clamped to the text by the store.
class TextStore {
 public:
  virtual ~TextStore() = default;
  // Calls `reader` with the text; the view is valid only during the call.
  virtual void read(const std::function<void(std::string_view)>& reader) const = 0;
  virtual void replace(std::size_t start, std::size_t end, std::string_view insert) = 0;
  // Changes whenever the text changed, whoever changed it.
  virtual std::uint64_t version() const = 0;
  // The address of the storage behind the text, read by storage_block_for_testing(); stores that
  // do not override it report none.
  virtual const void* block() const { return nullptr; }
  // Keeps the caret and the selection's other end where an input built again over this text finds them.
  virtual void remember_selection(std::size_t /*caret*/, std::size_t /*anchor*/) {}
  // What remember_selection() kept, while the text has not changed since.
  virtual std::optional<std::pair<std::size_t, std::size_t>> remembered_selection() const { return std::nullopt; }
};

namespace {

// Drawn once per grapheme of a secret, so offsets into the masked display are grapheme counts
// times BULLET.size().
constexpr std::string_view BULLET = "\u2022";
constexpr double CARET_WIDTH = 1.5;
// Alpha of the accent fill behind the selection.
constexpr float SELECTION_ALPHA = 0.35f;
// Factor applied to the frame, outline and placeholder alpha while disabled.
constexpr float DISABLED_ALPHA = 0.5f;

// The input's own buffer, in wiping storage.
class LocalStore final : public TextStore {
 public:
  void read(const std::function<void(std::string_view)>& reader) const override { reader(m_text.view()); }
  // Clamping keeps the erase in range: with text "abc", replace(5, 1, "x") gives start 3 and end
  // 3, so "x" is appended.
  void replace(std::size_t start, std::size_t end, std::string_view insert) override {
    start = std::min(start, m_text.size());
    end = std::clamp(end, start, m_text.size());
    m_text.erase(start, end - start);
    m_text.insert(start, insert);
    // Bumped on every replace, even one that changes nothing.
    ++m_version;
  }
  std::uint64_t version() const override { return m_version; }
  // Null while the text is empty.
  const void* block() const override { return m_text.empty() ? nullptr : m_text.view().data(); }

 private:
  SecretText m_text;
  std::uint64_t m_version = 0;
};

// The owner's shared text cell, edited in place.
class CellStore final : public TextStore {
 public:
  explicit CellStore(std::shared_ptr<local_state::LocalStateInner> cell) : m_cell(std::move(cell)) {}
  void read(const std::function<void(std::string_view)>& reader) const override {
    // The read access is held only for the duration of `reader`.
    const local_state::LocalStateInner::ReadAccess access = m_cell->read();
    reader(access.text());
  }
  void replace(std::size_t start, std::size_t end, std::string_view insert) override {
    // Edited in place inside the cell, with the same clamping as LocalStore.
    m_cell->edit([&](std::string& text) {
      start = std::min(start, text.size());
      end = std::clamp(end, start, text.size());
      text.replace(start, end - start, insert);
    });
  }
  std::uint64_t version() const override { return m_cell->generation(); }
  void remember_selection(std::size_t caret, std::size_t anchor) override {
    // The cell's current generation is stored alongside the caret and anchor.
    m_cell->remember_selection({caret, anchor, m_cell->generation()});
  }
  std::optional<std::pair<std::size_t, std::size_t>> remembered_selection() const override {
    const std::optional<local_state::LocalStateInner::Selection> selection = m_cell->current_selection();
    if (!selection.has_value()) return std::nullopt;
    return std::pair{selection->caret, selection->anchor};
  }

 private:
  std::shared_ptr<local_state::LocalStateInner> m_cell;
};

// A secret buffer shared with its owner.
class ExternalStore final : public TextStore {
 public:
  // Does not override remember_selection(), so an input rebuilt over an external buffer starts
  // with its caret at the end.
  explicit ExternalStore(std::shared_ptr<ExternalBuffer> buffer) : m_buffer(std::move(buffer)) {}
  void read(const std::function<void(std::string_view)>& reader) const override {
    m_buffer->read([&](const SecretText& text) { reader(text.view()); });
  }
  void replace(std::size_t start, std::size_t end, std::string_view insert) override {
    m_buffer->write([&](SecretText& text) {
      start = std::min(start, text.size());
      end = std::clamp(end, start, text.size());
      text.erase(start, end - start);
      text.insert(start, insert);
    });
  }
  std::uint64_t version() const override { return m_buffer->generation(); }

 private:
  std::shared_ptr<ExternalBuffer> m_buffer;
};

// The text kept to one line: ill-formed UTF-8 repaired, line breaks and other control characters dropped.
// The result lives in wiping storage, and so does every intermediate copy.
SecretText one_line(std::string_view text) {
  // Holds a repaired copy only when `text` is not valid UTF-8; wiped before returning because it
  // may carry the text.
  std::string repaired;
  std::string_view source = text;
  if (!zuno::is_valid_utf8(text)) {
    repaired = zuno::lossy_utf8(text);
    source = repaired;
  }
  SecretText clean;
  std::size_t run_start = 0;
  std::size_t i = 0;
  // Appends the kept run [run_start, end) in one insert: for "a\nb", flush(1) appends "a", the
  // line break is skipped, run_start becomes 2, and the final flush appends "b", giving "ab".
  const auto flush = [&](std::size_t end) {
    if (end > run_start) clean.insert(clean.size(), source.substr(run_start, end - run_start));
  };
  while (i < source.size()) {
    const auto byte = static_cast<unsigned char>(source[i]);
    std::size_t skip = 0;
    // C0 controls (including line breaks) and DEL are single bytes.
    if (byte < 0x20 || byte == 0x7F) {
      skip = 1;
    } else if (byte == 0xC2 && i + 1 < source.size() && static_cast<unsigned char>(source[i + 1]) <= 0x9F) {
      skip = 2;  // U+0080 to U+009F
    }
    if (skip > 0) {
      flush(i);
      i += skip;
      run_start = i;
    } else {
      ++i;
    }
  }
  flush(source.size());
  zuno::wipe(repaired);
  return clean;
}

std::string mask_for(std::size_t characters) {
  std::string mask;
  // Reserving the full size lets the loop append without regrowing.
  mask.reserve(characters * BULLET.size());
  for (std::size_t i = 0; i < characters; ++i) mask += BULLET;
  return mask;
}

// The index of a boundary in the list (the number of characters before it).
std::size_t boundary_index(const std::vector<std::size_t>& cuts, std::size_t offset) {
  // Expects `cuts` sorted ascending. An offset inside a grapheme maps to the next boundary: with
  // cuts {0, 1, 3, 4}, offsets 2 and 3 both give index 2.
  return static_cast<std::size_t>(std::lower_bound(cuts.begin(), cuts.end(), offset) - cuts.begin());
}

// A fixed theme for measuring: text_style() takes only a colour from the theme, so caret and
// hit-test geometry do not depend on the drawing theme.
const Theme& measuring_theme() {
  static const Theme theme = Theme::dark();
  return theme;
}

}  // namespace

// `store` must be non-null; the caret starts collapsed at the end of the text.
TextInput::TextInput(std::unique_ptr<TextStore> store) : m_store(std::move(store)) {
  m_seen_version = m_store->version();
  m_caret = m_anchor = text_size();
  // An input built again over a shared text the user was editing carries on with its caret and selection.
  if (const std::optional<std::pair<std::size_t, std::size_t>> kept = m_store->remembered_selection()) {
    m_store->read([&](std::string_view text) {
      // The kept offsets are clamped to the text and snapped to a character boundary before use.
      m_caret = text_boundaries::snap_to_boundary(text, std::min(kept->first, text.size()));
      m_anchor = text_boundaries::snap_to_boundary(text, std::min(kept->second, text.size()));
    });
  }
}

TextInput::TextInput(TextInput&&) noexcept = default;
TextInput& TextInput::operator=(TextInput&&) noexcept = default;
// Undo and redo snapshots hold earlier copies of the text, so they are wiped before being freed.
TextInput::~TextInput() {
  for (Snapshot& snapshot : m_undo) zuno::wipe(snapshot.text);
  for (Snapshot& snapshot : m_redo) zuno::wipe(snapshot.text);
}

TextInput TextInput::local() { return TextInput(std::make_unique<LocalStore>()); }

TextInput TextInput::from_state(std::shared_ptr<local_state::LocalStateInner> cell) {
  // A null cell falls back to a field with its own local buffer.
  if (!cell) return local();
  return TextInput(std::make_unique<CellStore>(std::move(cell)));
}

TextInput TextInput::with_external_buffer(std::shared_ptr<ExternalBuffer> buffer) && {
  // A null buffer leaves the input as it was.
  if (!buffer) return std::move(*this);
  // Dropping the old store wipes a local text.
  m_store = std::make_unique<ExternalStore>(std::move(buffer));
  // Switching to secret also wipes and drops the undo history made over the old text.
  make_secret();
  m_seen_version = m_store->version();
  // The caret moves to the end of the new text, and m_seen_version is taken so the next refresh()
  // sees no outside change.
  m_caret = m_anchor = text_size();
  m_dirty = true;
  return std::move(*this);
}

TextInput TextInput::with_id(std::string id) && {
  m_id = std::move(id);
  return std::move(*this);
}
TextInput TextInput::with_kind(InputKind kind) && {
  m_kind = kind;
  return std::move(*this);
}
TextInput TextInput::with_placeholder(std::string placeholder) && {
  m_placeholder = std::move(placeholder);
  return std::move(*this);
}
TextInput TextInput::with_label(std::string label) && {
  m_label = std::move(label);
  return std::move(*this);
}
// Disabling drops focus and any pointer drag; enabling again does not give the focus back.
TextInput TextInput::with_disabled(bool disabled) && {
  m_disabled = disabled;
  if (disabled) {
    m_focused = false;
    m_dragging = false;
  }
  return std::move(*this);
}
// A bare field has no frame and no padding, which changes its measured height, so it asks to be
// measured again.
TextInput TextInput::with_bare(bool bare) && {
  m_bare = bare;
  m_needs_measure = true;
  return std::move(*this);
}
TextInput TextInput::with_font_size(std::optional<float> size) && {
  // A missing, non-finite or non-positive size keeps the current one.
  if (size.has_value() && std::isfinite(*size) && *size > 0.0f) {
    m_font_size = *size;
    m_needs_measure = true;
  }
  return std::move(*this);
}
TextInput TextInput::with_secret(bool secret) && {
  if (secret) {
    make_secret();
  } else if (!dynamic_cast<ExternalStore*>(m_store.get())) {
    // An external buffer always holds a secret.
    m_secret = false;
  }
  return std::move(*this);
}
TextInput TextInput::with_clipboard(std::shared_ptr<ClipboardAccess> clipboard) && {
  m_clipboard = std::move(clipboard);
  return std::move(*this);
}

// Once secret, remember_for_undo() records nothing, so the history stays empty after this.
void TextInput::make_secret() {
  m_secret = true;
  for (Snapshot& snapshot : m_undo) zuno::wipe(snapshot.text);
  for (Snapshot& snapshot : m_redo) zuno::wipe(snapshot.text);
  m_undo.clear();
  m_redo.clear();
}

// Returns a plain std::string copy of the stored text.
std::string TextInput::text() const {
  std::string copy;
  m_store->read([&](std::string_view text) { copy = text; });
  return copy;
}

std::size_t TextInput::text_size() const {
  std::size_t size = 0;
  m_store->read([&](std::string_view text) { size = text.size(); });
  return size;
}

// Byte range [min, max) of caret and anchor, clamped to the text; empty when the selection starts
// past the end.
std::string TextInput::selected_text() const {
  std::string copy;
  const std::size_t start = std::min(m_caret, m_anchor);
  const std::size_t end = std::max(m_caret, m_anchor);
  m_store->read([&](std::string_view text) {
    if (start < text.size()) copy = text.substr(start, std::min(end, text.size()) - start);
  });
  return copy;
}

const void* TextInput::storage_block_for_testing() const { return m_store->block(); }

std::optional<std::string_view> TextInput::widget_id() const {
  return m_id.has_value() ? std::string_view(*m_id) : DEFAULT_ID;
}

// Inset by PADDING_X on each side unless bare; when the rect is narrower than twice PADDING_X, a
// zero-width rect at the left edge is returned instead of an inverted one.
Rect TextInput::text_rect() const {
  if (m_bare) return m_rect;
  const Rect inner{m_rect.x0 + PADDING_X, m_rect.y0, m_rect.x1 - PADDING_X, m_rect.y1};
  return inner.x1 > inner.x0 ? inner : Rect{m_rect.x0, m_rect.y0, m_rect.x0, m_rect.y1};
}

TextStyle TextInput::text_style(const Theme& theme) const {
  TextStyle style;
  style.font_size = m_font_size;
  style.line_height = LINE_FACTOR;
  // Only the colour depends on the theme: muted while disabled.
  style.color = m_disabled ? theme.muted_text : theme.text;
  return style;
}

// Answers true when the store changed outside this field. Own edits record the new version in
// m_seen_version, so a mismatch means someone else wrote the text.
bool TextInput::refresh() {
  const std::uint64_t version = m_store->version();
  if (version == m_seen_version) {
    // Keep the caret on a character boundary of the text as it is now.
    m_store->read([&](std::string_view text) {
      // Even with no change the offsets are snapped, so a caret set by a pointer or key never
      // rests inside a character.
      m_caret = text_boundaries::snap_to_boundary(text, m_caret);
      m_anchor = text_boundaries::snap_to_boundary(text, m_anchor);
    });
    return false;
  }
  m_seen_version = version;
  // After an outside change the old offsets, composition and snapshots belong to a different text:
  // caret and anchor go to the end and the composition and history are wiped and dropped.
  m_caret = m_anchor = text_size();
  m_preedit.wipe();
  m_preedit_cursor.reset();
  for (Snapshot& snapshot : m_undo) zuno::wipe(snapshot.text);
  for (Snapshot& snapshot : m_redo) zuno::wipe(snapshot.text);
  m_undo.clear();
  m_redo.clear();
  m_last_edit = EditKind::None;
  m_dirty = true;
  return true;
}

std::size_t TextInput::display_offset(std::string_view text, std::size_t offset) const {
  if (!m_secret) return std::min(offset, text.size());
  // For a secret, the byte offset becomes its grapheme index times BULLET.size().
  return boundary_index(text_boundaries::grapheme_boundaries(text), offset) * BULLET.size();
}

// Caret and selection are clamped to the current text before mapping. Secret example: with three
// graphemes and the caret after the second, the text is three bullets and the caret is 2 *
// BULLET.size().
TextInput::Display TextInput::display() const {
  Display shown;
  m_store->read([&](std::string_view text) {
    const std::size_t caret = std::min(m_caret, text.size());
    const std::size_t start = std::min(std::min(m_caret, m_anchor), text.size());
    const std::size_t end = std::min(std::max(m_caret, m_anchor), text.size());
    if (m_secret) {
      const std::vector<std::size_t> cuts = text_boundaries::grapheme_boundaries(text);
      shown.text = mask_for(cuts.size() - 1);
      shown.caret = boundary_index(cuts, caret) * BULLET.size();
      shown.selection_start = boundary_index(cuts, start) * BULLET.size();
      shown.selection_end = boundary_index(cuts, end) * BULLET.size();
    } else {
      shown.text = text;
      shown.caret = caret;
      shown.selection_start = start;
      shown.selection_end = end;
    }
  });
  // With no composition, the preedit range is empty at the caret.
  shown.preedit_start = shown.preedit_end = shown.caret;
  if (!m_preedit.empty()) {
    const std::string_view preedit = m_preedit.view();
    std::string composed;
    // The composition's cursor defaults to its end and is clamped to its length.
    std::size_t cursor = preedit.size();
    if (m_preedit_cursor.has_value()) cursor = std::min(*m_preedit_cursor, preedit.size());
    if (m_secret) {
      const std::vector<std::size_t> cuts = text_boundaries::grapheme_boundaries(preedit);
      composed = mask_for(cuts.size() - 1);
      cursor = boundary_index(cuts, cursor) * BULLET.size();
    } else {
      composed = preedit;
    }
    // Shown "ab" with caret 1 and preedit "xy" at cursor 1 becomes "axyb", with the preedit at [1,
    // 3) and the caret at 2.
    shown.text.insert(shown.caret, composed);
    shown.preedit_end = shown.caret + composed.size();
    shown.caret += cursor;
    // While composing, the composition stands where the selection would be replaced.
    shown.selection_start = shown.selection_end = shown.preedit_start;
  }
  return shown;
}

// `x` is measured from the text's start in unscrolled text coordinates; the result is always a
// grapheme boundary of the stored text.
std::size_t TextInput::offset_at(TextRenderer* renderer, double x) const {
  const TextStyle style = text_style(measuring_theme());
  std::size_t result = 0;
  m_store->read([&](std::string_view text) {
    const std::vector<std::size_t> cuts = text_boundaries::grapheme_boundaries(text);
    const std::string shown = m_secret ? mask_for(cuts.size() - 1) : std::string();
    const std::string_view display = m_secret ? std::string_view(shown) : text;
    if (renderer == nullptr) {
      // Without a text engine, characters are taken as equally wide.
      const double advance = m_font_size * 0.55;
      // Font size 16 gives an advance of 8.8, so x = 20 rounds to index 2 and picks cuts[2];
      // indexes past the end are clamped to the last boundary.
      const auto index = zuno::saturating_cast<std::size_t>(std::round(x / advance));
      result = cuts[std::min(index, cuts.size() - 1)];
      return;
    }
    const std::size_t offset = renderer->offset_at_x(display, style, x);
    if (m_secret) {
      // The masked display offset is divided back into a grapheme index, then mapped to that
      // grapheme's byte boundary.
      result = cuts[std::min(offset / BULLET.size(), cuts.size() - 1)];
    } else {
      result = text_boundaries::snap_to_boundary(text, offset);
    }
  });
  return result;
}

// Without a renderer both the caret x and the scroll stay as they were.
void TextInput::update_caret_geometry(TextRenderer* renderer) {
  if (renderer == nullptr) return;
  const TextStyle style = text_style(measuring_theme());
  const Display shown = display();
  m_caret_x = renderer->caret_x(shown.text, style, shown.caret);
  const double width = text_rect().width() - CARET_WIDTH;
  const double total = renderer->measure(shown.text, style).width;
  double scroll = m_scroll_x;
  // The scroll moves only as far as needed to keep the caret inside the visible width: with width
  // 100, caret at 150 and scroll 0, the scroll becomes 50.
  if (m_caret_x - scroll > width) scroll = m_caret_x - width;
  if (m_caret_x < scroll) scroll = m_caret_x;
  // Leave no empty room on the right while the text is scrolled.
  scroll = std::clamp(scroll, 0.0, std::max(total - width, 0.0));
  if (scroll != m_scroll_x) {
    m_scroll_x = scroll;
    m_dirty = true;
  }
}

// Picks up outside changes to the store before layout.
void TextInput::sync(SyncContext& /*context*/) { refresh(); }

NodeId TextInput::build_layout(WidgetLayoutTree& tree, const BuildContext& /*context*/) {
  zuno::layout::Style style;
  // A field fills the width it is given and shrinks with it beside other items; its height is its line's (it
  // does not grow, so a taller column does not stretch it).
  style.width = zuno::layout::Length::percent(100.0f);
  style.min_width = zuno::layout::Length::px(0.0f);
  style.flex_shrink = 1.0f;
  return tree.new_measured_leaf(std::move(style), *this);
}

Size TextInput::measure(std::optional<double> known_width, zuno::layout::AvailableSpace available_width,
                        const MeasureContext& /*context*/) {
  // One line tall, plus top and bottom padding unless bare.
  const double height = line_height() + (m_bare ? 0.0 : 2.0 * PADDING_Y);
  // A known width wins, then a definite available width; min-content asks for 0, so the field can
  // shrink; otherwise DEFAULT_WIDTH.
  double width = DEFAULT_WIDTH;
  if (known_width.has_value()) {
    width = *known_width;
  } else if (available_width.is_definite()) {
    width = available_width.value;
  } else if (available_width.kind == zuno::layout::AvailableSpace::Kind::MinContent) {
    width = 0.0;
  }
  return {std::max(width, 0.0), height};
}

void TextInput::apply_layout(const WidgetLayoutTree& tree, NodeId node, Point origin) {
  const zuno::layout::Layout* layout = tree.layout(node);
  // Without a layout for the node, nothing changes.
  if (layout == nullptr) return;
  const Rect rect = WidgetLayoutTree::border_box(*layout, origin);
  if (rect != m_rect) m_dirty = true;
  m_rect = rect;
  m_needs_measure = false;
  // The caret and scroll follow the new width, using the tree's text renderer.
  update_caret_geometry(tree.measure_context().text);
}

// Also redraws when the store changed since this field last looked, before any refresh() has run.
bool TextInput::needs_redraw() const { return m_dirty || m_store->version() != m_seen_version; }

void TextInput::draw(const DrawContext& context) const {
  if (m_rect.is_empty()) return;
  const Theme& theme = context.theme;
  const float alpha = m_disabled ? DISABLED_ALPHA : 1.0f;
  if (!m_bare) {
    const RoundedRect frame{m_rect, theme.control_radius};
    context.canvas.fill(frame, theme.surface.with_alpha(theme.surface.a * alpha));
    const Color edge = m_focused ? theme.accent : theme.outline;
    context.canvas.stroke(frame, StrokeStyle{}, edge.with_alpha(edge.a * alpha));
  }

  const Rect area = text_rect();
  const TextStyle style = text_style(theme);
  const double line = line_height();
  // The line is centred vertically in the text area.
  const double top = area.y0 + (area.height() - line) / 2.0;
  const Display shown = display();
  const double caret_x = context.text.caret_x(shown.text, style, shown.caret);
  // The stored scroll keeps the caret in view; a change made since the last event is caught up here.
  double scroll = m_scroll_x;
  const double room = area.width() - CARET_WIDTH;
  if (caret_x - scroll > room) scroll = caret_x - room;
  if (caret_x < scroll) scroll = caret_x;
  // Unlike update_caret_geometry(), this keeps the scroll only from going below 0.
  scroll = std::max(scroll, 0.0);
  const double x0 = area.x0 - scroll;

  // Clips horizontally to the text area, vertically to the whole field.
  context.canvas.push_clip_layer(Rect{area.x0, m_rect.y0, area.x1, m_rect.y1});
  if (m_focused && shown.selection_end > shown.selection_start) {
    const double from = context.text.caret_x(shown.text, style, shown.selection_start);
    const double to = context.text.caret_x(shown.text, style, shown.selection_end);
    context.canvas.fill(Rect{x0 + from, top, x0 + to, top + line}, theme.accent.with_alpha(SELECTION_ALPHA));
  }
  // A composition makes the shown text non-empty, so the placeholder is hidden while composing.
  // The placeholder is drawn unscrolled.
  if (shown.text.empty()) {
    if (!m_placeholder.empty()) {
      TextStyle muted = style;
      muted.color = theme.muted_text.with_alpha(theme.muted_text.a * alpha);
      context.text.draw_style(context.canvas, m_placeholder, {area.x0, top}, muted);
    }
  } else {
    context.text.draw_style(context.canvas, shown.text, {x0, top}, style);
  }
  if (shown.preedit_end > shown.preedit_start) {
    const double from = context.text.caret_x(shown.text, style, shown.preedit_start);
    const double to = context.text.caret_x(shown.text, style, shown.preedit_end);
    // A one-pixel underline at the bottom of the line marks the composition.
    context.canvas.fill(Rect{x0 + from, top + line - 1.0, x0 + to, top + line}, style.color);
  }
  if (m_focused && !m_disabled) {
    context.canvas.fill(Rect{x0 + caret_x, top, x0 + caret_x + CARET_WIDTH, top + line}, theme.text);
  }
  context.canvas.pop_layer();
}

void TextInput::move_caret(std::size_t caret, bool extend) {
  // The caret is clamped to the text; m_dirty is set only when the caret or a collapsed selection
  // visibly changes.
  caret = std::min(caret, text_size());
  if (caret != m_caret || (!extend && m_anchor != caret)) m_dirty = true;
  m_caret = caret;
  if (!extend) m_anchor = caret;
  // Moving the caret ends the current typing or deleting run, so the next edit starts a new undo
  // step.
  m_last_edit = EditKind::None;
}

void TextInput::remember_for_undo(EditKind kind) {
  // Any new edit drops the redo history, also in secret mode.
  m_redo.clear();
  if (m_secret) return;
  // A run of typing (or of deleting) without a caret move in between is one step.
  if (kind != EditKind::None && kind == m_last_edit) return;
  // Typing "abc" in a row records one snapshot, taken before the first letter; past UNDO_LIMIT the
  // oldest snapshot is dropped.
  m_undo.push_back({text(), m_caret, m_anchor});
  if (m_undo.size() > UNDO_LIMIT) m_undo.erase(m_undo.begin());
}

bool TextInput::replace_selection(std::string_view insert, EditKind kind) {
  const std::size_t start = std::min(m_caret, m_anchor);
  const std::size_t end = std::max(m_caret, m_anchor);
  // Nothing to do when the selection is empty and nothing is inserted; answers false.
  if (start == end && insert.empty()) return false;
  remember_for_undo(kind);
  m_store->replace(start, end, insert);
  // Recording the new version keeps refresh() from treating this edit as an outside change.
  m_seen_version = m_store->version();
  // The caret lands after the inserted bytes, clamped in case the store clamped the range.
  m_caret = m_anchor = std::min(start + insert.size(), text_size());
  m_last_edit = kind;
  m_dirty = true;
  return true;
}

bool TextInput::delete_range(std::size_t start, std::size_t end) {
  // An empty or inverted range deletes nothing.
  if (start >= end) return false;
  m_anchor = start;
  m_caret = end;
  return replace_selection({}, EditKind::Deleting);
}

void TextInput::insert_text(std::string_view text, EditKind kind) {
  const SecretText clean = one_line(text);
  // Input that is only control characters, such as a lone line break, changes nothing.
  if (clean.empty()) return;
  replace_selection(clean.view(), kind);
}

void TextInput::undo() {
  if (m_secret || m_undo.empty()) return;
  Snapshot snapshot = std::move(m_undo.back());
  m_undo.pop_back();
  // The current state goes to the redo stack; the whole text is then replaced with the snapshot
  // and its offsets are clamped to it.
  m_redo.push_back({text(), m_caret, m_anchor});
  m_store->replace(0, text_size(), snapshot.text);
  m_seen_version = m_store->version();
  m_caret = std::min(snapshot.caret, text_size());
  m_anchor = std::min(snapshot.anchor, text_size());
  m_last_edit = EditKind::None;
  m_dirty = true;
}

void TextInput::redo() {
  if (m_secret || m_redo.empty()) return;
  Snapshot snapshot = std::move(m_redo.back());
  m_redo.pop_back();
  // Pushed directly rather than through remember_for_undo(), which would clear the redo stack.
  m_undo.push_back({text(), m_caret, m_anchor});
  m_store->replace(0, text_size(), snapshot.text);
  m_seen_version = m_store->version();
  m_caret = std::min(snapshot.caret, text_size());
  m_anchor = std::min(snapshot.anchor, text_size());
  m_last_edit = EditKind::None;
  m_dirty = true;
}

ClipboardAccess* TextInput::clipboard(const EventContext& context) const {
  // A clipboard given with with_clipboard() takes precedence over the event's.
  return m_clipboard ? m_clipboard.get() : context.clipboard;
}

void TextInput::copy_selection(ClipboardAccess* clipboard) const {
  // A secret is shown masked and never leaves the field through the clipboard.
  if (clipboard == nullptr || m_secret || m_caret == m_anchor) return;
  clipboard->set_text(selected_text());
}

void TextInput::cut_selection(ClipboardAccess* clipboard) {
  // Without a clipboard the text would only be lost, so nothing is cut.
  if (clipboard == nullptr || m_secret || m_caret == m_anchor) return;
  copy_selection(clipboard);
  // Cutting is its own undo step.
  replace_selection({}, EditKind::None);
}

void TextInput::paste(ClipboardAccess* clipboard) {
  if (clipboard == nullptr) return;
  std::optional<std::string> pasted = clipboard->get_text();
  if (!pasted.has_value()) return;
  // Pasting works in secret mode too; the plain copy from the clipboard is wiped once the cleaned
  // text exists.
  const SecretText clean = one_line(*pasted);
  zuno::wipe(*pasted);
  if (!clean.empty()) replace_selection(clean.view(), EditKind::None);
}

bool TextInput::handle_key(EventContext& context) {
  const auto* key = context.event.get<KeyEvent>();
  // Only presses are handled; Alt and Meta combinations are left to others.
  if (key == nullptr || key->state != PressState::Pressed) return false;
  const Modifiers modifiers = context.modifiers;
  if (modifiers.alt || modifiers.meta) return false;
  if (modifiers.ctrl) {
    // Ctrl shortcuts need a single-character key text. Each recognised shortcut counts as handled
    // even when it does nothing, such as copy in a secret field.
    if (key->key.named != NamedKey::Character || key->key.text.size() != 1) return false;
    switch (key->key.text[0]) {
      case 'a':
      case 'A':
        // Select all: the anchor at the start, the caret at the end.
        m_anchor = 0;
        m_caret = text_size();
        m_last_edit = EditKind::None;
        m_dirty = true;
        return true;
      case 'c':
      case 'C': copy_selection(clipboard(context)); return true;
      case 'x':
      case 'X': cut_selection(clipboard(context)); return true;
      case 'v':
      case 'V': paste(clipboard(context)); return true;
      case 'z':
      case 'Z':
        // Ctrl+Shift+Z redoes, like Ctrl+Y.
        if (modifiers.shift) {
          redo();
        } else {
          undo();
        }
        return true;
      case 'y':
      case 'Y': redo(); return true;
      default: return false;
    }
  }

  const bool extend = modifiers.shift;
  const bool has_selection = m_caret != m_anchor;
  // Runs `use` on the text under a read and returns the offset it computes.
  const auto with_text = [&](auto&& use) {
    std::size_t result = 0;
    m_store->read([&](std::string_view text) { result = use(text); });
    return result;
  };
  switch (key->key.named) {
    case NamedKey::ArrowLeft:
      // Without Shift, an arrow collapses an existing selection to its edge on that side instead
      // of moving.
      if (has_selection && !extend) {
        move_caret(std::min(m_caret, m_anchor), false);
      } else {
        move_caret(with_text([&](std::string_view t) { return text_boundaries::previous_boundary(t, m_caret); }),
                   extend);
      }
      return true;
    case NamedKey::ArrowRight:
      if (has_selection && !extend) {
        move_caret(std::max(m_caret, m_anchor), false);
      } else {
        move_caret(with_text([&](std::string_view t) { return text_boundaries::next_boundary(t, m_caret); }), extend);
      }
      return true;
    case NamedKey::Home:
    // With one line, Up acts as Home and Down as End.
    case NamedKey::ArrowUp: move_caret(0, extend); return true;
    case NamedKey::End:
    case NamedKey::ArrowDown: move_caret(text_size(), extend); return true;
    case NamedKey::Backspace:
      if (has_selection) {
        replace_selection({}, EditKind::Deleting);
      } else {
        // Without a selection, deletes the grapheme before the caret; delete_range() ignores an
        // empty range.
        delete_range(with_text([&](std::string_view t) { return text_boundaries::previous_boundary(t, m_caret); }),
                     m_caret);
      }
      return true;
    case NamedKey::Delete:
      if (has_selection) {
        replace_selection({}, EditKind::Deleting);
      } else {
        delete_range(m_caret,
                     with_text([&](std::string_view t) { return text_boundaries::next_boundary(t, m_caret); }));
      }
      return true;
    // Space arrives as a named key and is typed as a plain space.
    case NamedKey::Space: insert_text(" ", EditKind::Typing); return true;
    case NamedKey::Character:
      // A character key with no text is not handled.
      if (key->key.text.empty()) return false;
      insert_text(key->key.text, EditKind::Typing);
      return true;
    default: return false;
  }
}

void TextInput::handle_event(EventContext& context, NodeId node) {
  // A disabled field ends any drag and ignores all events.
  if (m_disabled) {
    m_dragging = false;
    return;
  }
  // Refreshed first, so an outside change resets the caret before the event uses it.
  refresh();
  TextRenderer* renderer = context.tree.measure_context().text;
  const std::optional<Point> pointer = context.logical_pointer();
  const double text_x0 = text_rect().x0;

  if (const auto* button = context.event.get<PointerButtonEvent>()) {
    if (button->button != PointerButton::Primary) return;
    if (button->state == PressState::Pressed) {
      // A press inside the field, not taken by another widget, focuses it, requests focus for
      // `node`, and places the caret at the pointer; Shift extends the selection.
      if (!context.handled && pointer.has_value() && m_rect.contains(*pointer)) {
        if (!m_focused) {
          m_focused = true;
          m_dirty = true;
        }
        context.focus_request = node;
        move_caret(offset_at(renderer, pointer->x - text_x0 + m_scroll_x), context.modifiers.shift);
        m_dragging = true;
        context.handled = true;
        update_caret_geometry(renderer);
      } else if (m_focused && (!pointer.has_value() || !m_rect.contains(*pointer))) {
        set_focus(false);
      }
    } else if (m_dragging) {
      m_dragging = false;
      context.handled = true;
    }
    // The selection is kept in the store after any primary button event while focused.
    if (m_focused) m_store->remember_selection(m_caret, m_anchor);
    return;
  }
  if (context.event.get<PointerMoveEvent>() != nullptr) {
    if (m_dragging && pointer.has_value()) {
      // Dragging extends the selection from the anchor set at the press.
      move_caret(offset_at(renderer, pointer->x - text_x0 + m_scroll_x), true);
      update_caret_geometry(renderer);
      m_store->remember_selection(m_caret, m_anchor);
      context.handled = true;
    }
    return;
  }
  // Text and key events count only while focused and not already handled.
  if (!m_focused || context.handled) return;
  if (const auto* commit = context.event.get<TextCommitEvent>()) {
    // A commit replaces the composition: the preedit is dropped and the committed text inserted as
    // its own undo step.
    m_preedit.wipe();
    m_preedit_cursor.reset();
    insert_text(commit->text, EditKind::None);
    m_dirty = true;
    context.handled = true;
  } else if (handle_key(context)) {
    context.handled = true;
  }
  update_caret_geometry(renderer);
  if (context.handled) m_store->remember_selection(m_caret, m_anchor);
}

CursorShape TextInput::cursor_shape(Point point) const {
  return is_focusable() && m_rect.contains(point) ? CursorShape::Text : CursorShape::None;
}

// Stores the flag as given, also while disabled: a disabled input ignores input whatever the flag says.
void TextInput::set_focus(bool focused) {
  if (focused == m_focused) return;
  m_focused = focused;
  // Losing focus ends a drag and discards the composition.
  if (!focused) {
    m_dragging = false;
    m_preedit.wipe();
    m_preedit_cursor.reset();
  }
  m_dirty = true;
}

// Uses the caret x from the last update_caret_geometry(); none while unfocused or disabled.
std::optional<Rect> TextInput::ime_cursor_rect() const {
  if (!m_focused || m_disabled) return std::nullopt;
  const Rect area = text_rect();
  const double top = area.y0 + (area.height() - line_height()) / 2.0;
  const double x = area.x0 + m_caret_x - m_scroll_x;
  return Rect{x, top, x + CARET_WIDTH, top + line_height()};
}

std::optional<AccessNode> TextInput::accessibility() const {
  std::optional<std::string> name = m_label;
  // The label names the field, else the placeholder, else it has no name.
  if (!name.has_value() && !m_placeholder.empty()) name = m_placeholder;
  return AccessNode{}
      .with_role(AccessRole::TextInput)
      .with_optional_name(std::move(name))
      .with_bounds(m_rect)
      .with_focused(m_focused)
      .with_disabled(m_disabled);
}

bool TextInput::perform_action(AccessAction action) {
  switch (action) {
    case AccessAction::Focus:
      // Assistive technology cannot move the focus into a disabled field.
      if (m_disabled) return false;
      set_focus(true);
      return true;
    // Blur is accepted even while disabled.
    case AccessAction::Blur: set_focus(false); return true;
    default: return false;
  }
}

std::optional<std::string> TextInput::text_review() const {
  // A secret is never exposed for review.
  if (m_secret) return std::nullopt;
  return text();
}

ImeQuery TextInput::ime_query() const {
  ImeQuery query;
  query.enabled = m_focused && !m_disabled;
  query.kind = static_cast<std::uint8_t>(m_kind);
  query.sensitive = m_secret;
  // A secret field sends no surrounding text or offsets, only the sensitive flag.
  if (!m_secret) {
    query.surrounding_text = text();
    query.cursor = m_caret;
    query.anchor = m_anchor;
  }
  query.cursor_rect = ime_cursor_rect();
  return query;
}

void TextInput::ime_set_preedit(std::string_view text, std::optional<std::size_t> cursor) {
  // Ignored unless focused and enabled; after refresh() the composition is cleaned to one line,
  // and its cursor is kept as given and clamped in display().
  if (m_disabled || !m_focused) return;
  refresh();
  m_preedit = one_line(text);
  m_preedit_cursor = cursor;
  m_dirty = true;
}

}  // namespace vesk_ui::widget::text_input
