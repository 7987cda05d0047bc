#pragma once
// vesk_ui::Theme: the colours and lengths that widgets read by role.
// Implements: the roles and the three built-in themes (dark, light, high contrast).
// Leaves out: derived colours such as the edge colour of a surface and the panel colours of the shell; they
// are computed from these roles where they are used.
//
// Plain value; lengths are logical pixels before the interface's length scaling.

#include <cstdint>

#include "platform/vesk_ui/core/color.h"

namespace vesk_ui {

struct Theme {
  // Colours.
  Color background;         // the window behind everything
  Color surface;            // buttons, chips, options, placeholder blocks
  Color surface_hover;      // hover fill of buttons, chips, options, cards, rows
  Color primary;            // active chips, the queue button of a queued item
  Color primary_hover;      // hover fill over the primary colour
  Color accent;             // outline and text of a selected option
  Color outline;            // outlines of secondary buttons
  Color card;               // settings sections and other cards
  Color chrome;             // top bar and navigation rail
  Color text;               // default text and icons
  Color muted_text;         // secondary lines
  Color header_icon;        // icons of page headers
  Color highlight;          // highlighted tiles and cards
  Color highlight_outline;  // outlines of highlighted cards and of the palette's search field
  Color key_icon;           // the icon before a device key
  Color warning;            // warnings such as a pending connection
  Color focus;              // the keyboard focus ring, drawn over the background, cards, chrome and surfaces

  // Lengths.
  double control_size = 36.0;       // width and height of an icon button
  double control_icon_size = 18.0;  // glyph size inside an icon button
  double row_text_gap = 4.0;        // between the text lines of a compact row
  double chip_gap = 8.0;            // between icon and label of a chip
  double pill_gap = 6.0;            // inside a status pill
  double spacing = 12.0;            // horizontal padding of chips and fields
  double page_padding = 24.0;       // padding of screen pages
  double row_radius = 10.0;         // corner radius of row hover fills
  double card_radius = 14.0;        // corner radius of cards and sections
  double control_radius = 10.0;     // corner radius of buttons, chips and options

  static Theme dark();
  static Theme light();
  static Theme high_contrast();
  // The theme for the desktop's appearance preferences (the XDG desktop portal's org.freedesktop.appearance
  // values): contrast 1 (high) gives high_contrast(); else color-scheme 2 (prefer light) gives light(); anything
  // else (1 prefer dark, 0 no preference, unknown values) gives dark().
  static Theme for_appearance(std::uint32_t color_scheme, std::uint32_t contrast);

  bool operator==(const Theme&) const = default;
};

}  // namespace vesk_ui
