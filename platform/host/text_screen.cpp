#include "platform/host/text_screen.h"

#include <algorithm>

// The font file, unpacked and embedded by platform/host/font.cmake.
extern const unsigned char talonix_vga_font[];
extern const unsigned long talonix_vga_font_size;

namespace {

// A PSF1 file: the magic 36h 04h, a mode byte (bit 0: 512 glyphs, bit 1: a
// Unicode table follows the glyphs), the bytes per glyph, then the glyphs.
constexpr unsigned long kFontHeader = 4;
constexpr unsigned long kGlyphs = 256;
constexpr unsigned long kUnicodeTable = kFontHeader + kGlyphs * kTextCellHeight;

// The first and last characters of the line-drawing range: their 9th column
// repeats their 8th, so that lines and frames run on unbroken between cells
// (the attribute controller's line-graphics setting, which the BIOS turns on
// in mode 03h). Every other character's 9th column is background.
constexpr uint8_t kFirstLineCharacter = 0xC0;
constexpr uint8_t kLastLineCharacter = 0xDF;

// The cursor: its scan lines of the cell, all nine dots, in the foreground
// colour of the character under it.
void DrawCursor(const TextScreen& screen, int top, int left, int bottom, int right, uint8_t* out) {
  if (!screen.CursorShown || screen.CursorRow < top || screen.CursorRow >= bottom ||
      screen.CursorColumn < left || screen.CursorColumn >= right) {
    return;
  }
  const uint8_t attribute =
      screen.Cells[(screen.CursorRow * TextColumns + screen.CursorColumn) * 2 + 1];
  const uint8_t foreground = screen.PaletteRegisters[attribute & 0x0F];
  for (int y = kCursorFirstLine; y <= kCursorLastLine; ++y) {
    uint8_t* dot = out +
                   static_cast<size_t>(screen.CursorRow * kTextCellHeight + y) * kTextScreenWidth +
                   screen.CursorColumn * kTextCellWidth;
    for (int x = 0; x < kTextCellWidth; ++x) dot[x] = foreground;
  }
}

}  // namespace

const uint8_t* FontGlyph(uint8_t code) {
  return talonix_vga_font + kFontHeader + code * kTextCellHeight;
}

std::vector<char32_t> FontGlyphCharacters(uint8_t code) {
  // Per glyph, 16-bit little-endian characters up to FFFFh; from FFFEh on,
  // sequences of combining characters, left out here.
  std::vector<char32_t> characters;
  unsigned glyph = 0;
  bool sequence = false;
  for (unsigned long at = kUnicodeTable; at + 1 < talonix_vga_font_size && glyph <= code; at += 2) {
    const char32_t c = talonix_vga_font[at] | talonix_vga_font[at + 1] << 8;
    if (c == 0xFFFF) {
      ++glyph;
      sequence = false;
    } else if (c == 0xFFFE) {
      sequence = true;
    } else if (glyph == code && !sequence) {
      characters.push_back(c);
    }
  }
  return characters;
}

void DrawTextScreen(const TextScreen& screen, uint8_t* out) {
  DrawTextCells(screen, 0, 0, TextRows, TextColumns, out);
}

void DrawTextCells(const TextScreen& screen, int top, int left, int bottom, int right,
                   uint8_t* out) {
  top = std::max(top, 0);
  left = std::max(left, 0);
  bottom = std::min(bottom, int{TextRows});
  right = std::min(right, int{TextColumns});
  for (int row = top; row < bottom; ++row) {
    for (int column = left; column < right; ++column) {
      const uint8_t* cell = &screen.Cells[(row * TextColumns + column) * 2];
      const uint8_t code = cell[0];
      const uint8_t attribute = cell[1];
      // Foreground: bits 0..3. Background: bits 4..6; bit 7 is the blink
      // bit under the BIOS's setting, and a blinking character is drawn
      // steady, as in the visible half of its blinking, on a background
      // without intensity.
      const uint8_t foreground = screen.PaletteRegisters[attribute & 0x0F];
      const uint8_t background = screen.PaletteRegisters[(attribute >> 4) & 0x07];
      const uint8_t* glyph = FontGlyph(code);
      const bool lineCharacter = code >= kFirstLineCharacter && code <= kLastLineCharacter;
      for (int y = 0; y < kTextCellHeight; ++y) {
        uint8_t* dot = out + static_cast<size_t>(row * kTextCellHeight + y) * kTextScreenWidth +
                       column * kTextCellWidth;
        const uint8_t bits = glyph[y];
        for (int x = 0; x < 8; ++x) dot[x] = bits & (0x80 >> x) ? foreground : background;
        dot[8] = lineCharacter && (bits & 1) ? foreground : background;
      }
    }
  }
  DrawCursor(screen, top, left, bottom, right, out);
}
