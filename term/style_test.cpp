/*
 * Checks the pure functions that turn DOS attributes and CP866 bytes into what a terminal shows.
 * Tables of chosen inputs pin exact results, and sweeps over all 256 values check rules that must
 * hold for each one. The functions keep no state, so the tests can run in any order.
 */
#include "term/style.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "dos/cp866.h"

namespace term {
namespace {

TEST(StyleTest, DosColourBitsBecomeAnsiColours) {
  // DOS: 0 black, 1 blue, 2 green, 3 cyan, 4 red, 5 magenta, 6 brown, 7 light grey.
  const int ansi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  // Red and blue trade places and green stays: 6 (red 4 + green 2) becomes 1 + 2 = 3.
  for (int dos = 0; dos < 8; ++dos) EXPECT_EQ(ansi_color(dos), ansi[dos]) << dos;
}

TEST(StyleTest, AttributesAtEachColourDepth) {
  struct Case {
    Attribute attribute;
    ColorMode mode;
    CellStyle style;
  };
  // For 0x1E the low bits 6 become 3 and the intensity adds 8, giving 11; the background 1 becomes
  // 4. With 8 colours the same attribute stays at 3 and turns bold. Without colours both numbers
  // are -1, and a background other than black shows as reverse.
  const Case cases[] = {
      // normal, highlighted, blinking highlighted, and a few colours
      {0x07, ColorMode::Colors16, {7, 0, false, false, false}},
      {0x7F, ColorMode::Colors16, {15, 7, false, false, false}},
      {0xFF, ColorMode::Colors16, {15, 7, false, true, false}},
      {0x1E, ColorMode::Colors16, {11, 4, false, false, false}},  // yellow on blue
      {0x4A, ColorMode::Colors16, {10, 1, false, false, false}},  // light green on red
      {0x00, ColorMode::Colors16, {0, 0, false, false, false}},
      {0x07, ColorMode::Colors8, {7, 0, false, false, false}},
      // Bright white on light grey would be grey on grey where bold is not bright.
      {0x7F, ColorMode::Colors8, {0, 7, true, false, false}},
      {0xFF, ColorMode::Colors8, {0, 7, true, true, false}},
      {0x08, ColorMode::Colors8, {7, 0, true, false, false}},  // dark grey on black
      {0x66, ColorMode::Colors8, {3, 3, false, false, false}},  // no intensity: as DOS shows it
      {0x1E, ColorMode::Colors8, {3, 4, true, false, false}},
      {0x07, ColorMode::Monochrome, {-1, -1, false, false, false}},
      {0x0F, ColorMode::Monochrome, {-1, -1, true, false, false}},
      {0x7F, ColorMode::Monochrome, {-1, -1, true, false, true}},
      {0xFF, ColorMode::Monochrome, {-1, -1, true, true, true}},
      {0x70, ColorMode::Monochrome, {-1, -1, false, false, true}},
  };
  for (const Case& c : cases) {
    const CellStyle s = cell_style(c.attribute, c.mode);
    EXPECT_EQ(s, c.style) << "attribute " << std::hex << int(c.attribute) << " mode " << int(c.mode) << ": fg "
                          << std::dec << s.foreground << " bg " << s.background << " bold " << s.bold << " blink "
                          << s.blink << " reverse " << s.reverse;
  }
}

// With 8 colours no text that DOS shows apart from its background (by its colour
// or its intensity) comes out in the colour of its background.
TEST(StyleTest, EightColourTextNeverVanishes) {
  // The counter is an int because an 8-bit one would wrap to 0 and never reach 256.
  for (int a = 0; a < 256; ++a) {
    const Attribute attribute = static_cast<Attribute>(a);
    // Skips attributes such as 0x66, equal colours without intensity, which are meant to stay
    // invisible. 0x7F is kept, since its intensity sets it apart.
    const bool dos_shows_it = (a & 0x07) != ((a >> 4) & 0x07) || (a & 0x08) != 0;
    if (!dos_shows_it) continue;
    const CellStyle s = cell_style(attribute, ColorMode::Colors8);
    EXPECT_NE(s.foreground, s.background) << std::hex << a;
  }
}

// The pair differs by bold and reverse in monochrome, by swapped colours and bold with 8 colours,
// and by 15 on 7 against 7 on 0 with 16.
TEST(StyleTest, HighlightedStaysDistinctInEveryMode) {
  for (const ColorMode mode : {ColorMode::Monochrome, ColorMode::Colors8, ColorMode::Colors16})
    EXPECT_FALSE(cell_style(ATTRIBUTE_NORMAL, mode) == cell_style(ATTRIBUTE_HIGHLIGHTED, mode)) << int(mode);
}

TEST(StyleTest, ColourModeChoice) {
  struct Case {
    int colors;
    const char* no_color;
    ColorMode mode;
  };
  // The last two rows differ only in NO_COLOR: "1" overrides even 256 colours, while an empty
  // value counts as not set.
  const Case cases[] = {{256, nullptr, ColorMode::Colors16}, {16, nullptr, ColorMode::Colors16},
                        {8, nullptr, ColorMode::Colors8},    {2, nullptr, ColorMode::Monochrome},
                        {0, nullptr, ColorMode::Monochrome}, {256, "1", ColorMode::Monochrome},
                        {256, "", ColorMode::Colors16}};
  // The message replaces a null value with "-", because streaming a null character pointer is
  // undefined.
  for (const Case& c : cases)
    EXPECT_EQ(choose_color_mode(c.colors, c.no_color), c.mode) << c.colors << " " << (c.no_color ? c.no_color : "-");
}

TEST(StyleTest, GlyphsAndPlainSubstitutes) {
  struct Case {
    uint8_t byte;
    char32_t glyph;
    char plain;
  };
  // Control bytes become '?' already as glyphs, so their substitute is the same; Cyrillic letters
  // keep their glyph and only the substitute is '?'.
  const Case cases[] = {{'A', U'A', 'A'},       {0x00, U' ', ' '},     {0x07, U'?', '?'},     {0x1B, U'?', '?'},
                        {0x7F, U'?', '?'},      {0x80, U'А', '?'},     {0xF1, U'ё', '?'},     {0xC4, U'─', '-'},
                        {0xCD, U'═', '-'},      {0xB3, U'│', '|'},     {0xBA, U'║', '|'},     {0xC9, U'╔', '+'},
                        {0xC5, U'┼', '+'},      {0xB0, U'░', '#'},     {0xDB, U'█', '#'},     {0xFE, U'■', '#'},
                        {0xFF, 0x00A0, ' '},    {0xFC, U'№', '?'}};
  for (const Case& c : cases) {
    // The int cast makes the message show a number; a uint8_t would print as a raw character.
    EXPECT_EQ(cell_glyph(c.byte), c.glyph) << std::hex << int(c.byte);
    EXPECT_EQ(plain_substitute(c.byte), c.plain) << std::hex << int(c.byte);
  }
  // Covers the bytes that the table leaves out: whatever the glyph, the substitute has to lie
  // between 0x20 and 0x7E.
  for (int b = 0; b < 256; ++b) {
    const char p = plain_substitute(static_cast<uint8_t>(b));
    EXPECT_TRUE(p >= 0x20 && p < 0x7F) << "byte " << b << " degrades to printable ASCII";
  }
}

}  // namespace
}  // namespace term
