#include "term/style.h"

#include "dos/cp866.h"

namespace term {

int contrasting_color(int ansi_background) {
  // Light backgrounds (white, yellow, cyan, green) take black, the others white.
  switch (ansi_background) {
    case 7: case 3: case 6: case 2: return 0;
    default: return 7;
  }
}

CellStyle cell_style(Attribute attribute, ColorMode mode) {
  const int foreground = attribute & 0x07;
  const bool intensity = (attribute & 0x08) != 0;
  const int background = (attribute >> 4) & 0x07;
  CellStyle style;
  style.blink = (attribute & 0x80) != 0;
  switch (mode) {
    case ColorMode::Colors16:
      style.foreground = ansi_color(foreground) + (intensity ? 8 : 0);
      style.background = ansi_color(background);
      break;
    case ColorMode::Colors8:
      style.foreground = ansi_color(foreground);
      style.background = ansi_color(background);
      style.bold = intensity;
      // Only the intensity told the text from its background (bright white on
      // light grey, the highlight): where bold is not drawn bright it would vanish,
      // so it takes the colour that stands out most on that background.
      if (intensity && style.foreground == style.background) style.foreground = contrasting_color(style.background);
      break;
    case ColorMode::Monochrome:
      style.foreground = -1;
      style.background = -1;
      style.bold = intensity;
      style.reverse = background != 0;
      break;
  }
  return style;
}

char32_t cell_glyph(uint8_t character) {
  if (character == 0) return U' ';
  if (character < 0x20 || character == 0x7F) return U'?';
  return dos::CP866_TO_UNICODE[character];
}

char plain_substitute(uint8_t character) {
  // Starting from the glyph means control bytes have already become a blank or '?'.
  const char32_t cp = cell_glyph(character);
  if (cp < 0x80) return static_cast<char>(cp);
  if (cp == 0x00A0) return ' ';
  // The straight lines are tested before the wider range below, which contains them and would give
  // '+'.
  if (cp == 0x2500 || cp == 0x2550) return '-';  // horizontal lines
  if (cp == 0x2502 || cp == 0x2551) return '|';  // vertical lines
  if (cp >= 0x2500 && cp <= 0x257F) return '+';  // corners, tees, crossings
  if ((cp >= 0x2580 && cp <= 0x2593) || cp == 0x25A0) return '#';  // blocks and shades
  return '?';
}

ColorMode choose_color_mode(int colors, const char* no_color) {
  // NO_COLOR counts when it is set to anything but the empty text.
  if (no_color != nullptr && no_color[0] != '\0') return ColorMode::Monochrome;
  if (colors >= 16) return ColorMode::Colors16;
  if (colors >= 8) return ColorMode::Colors8;
  return ColorMode::Monochrome;
}

}  // namespace term
