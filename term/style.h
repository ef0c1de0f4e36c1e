// How a DOS text attribute shows on a terminal with a given colour depth. Pure
// data: the back end turns a CellStyle into terminal calls.
#pragma once

#include <cstdint>

#include "term/screen.h"

namespace term {

enum class ColorMode {
  Monochrome,  // NO_COLOR set, or a terminal without colours
  Colors8,     // intensity shown as bold
  Colors16,    // 16 or more colours: the bright colours themselves
};

// Colour numbers are the terminal's ANSI numbers: 0 black, 1 red, 2 green,
// 3 yellow, 4 blue, 5 magenta, 6 cyan, 7 white, 8..15 their bright forms.
struct CellStyle {
  int foreground = 7, background = 0;  // -1: none (monochrome)
  bool bold = false, blink = false, reverse = false;
  friend bool operator==(const CellStyle& x, const CellStyle& y) {
    return x.foreground == y.foreground && x.background == y.background && x.bold == y.bold &&
           x.blink == y.blink && x.reverse == y.reverse;
  }
};

// DOS colour bits are blue (1), green (2), red (4); ANSI bits are red (1),
// green (2), blue (4).
constexpr int ansi_color(int dos_color) {
  return (dos_color & 2) | ((dos_color & 1) << 2) | ((dos_color & 4) >> 2);
}

// The background is always explicit (black is colour 0, not the terminal's
// default). Without colour, a non-black background shows reversed and the
// intensity bold, so highlighted text stays distinct from normal text. With 8
// colours, intensity is bold; text that only its intensity set apart from its
// background (0x7F, bright white on light grey) takes contrasting_color instead.
CellStyle cell_style(Attribute attribute, ColorMode mode);

// The ANSI colour (0 black or 7 white) that reads best on an ANSI background.
int contrasting_color(int ansi_background);

// The code point a cell's CP866 character is shown as. Control bytes do not
// reach the terminal: NUL shows blank, the others as '?'.
char32_t cell_glyph(uint8_t character);

// The plain ASCII stand-in for a character a terminal cannot show: lines and
// corners of the box drawing set as '-', '|', '+', shades and blocks as '#',
// the no-break space as a blank, anything else as '?'.
char plain_substitute(uint8_t character);

// The mode for a terminal with `colors` colours, NO_COLOR's value (or null).
ColorMode choose_color_mode(int colors, const char* no_color);

}  // namespace term
