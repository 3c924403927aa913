// The 80 x 25 colour text screen of mode 03h drawn as the VGA shows it:
// 720 x 400 dots, each cell 9 x 16 dots, the glyphs from the PC's 8 x 16
// font (code page 437, built into kinetra from the console-data package's
// default8x16.psf).
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "platform/vga.h"

namespace kinetra {

constexpr int kCellWidth = 9;
constexpr int kCellHeight = 16;
constexpr int kTextScreenWidth = TextColumns * kCellWidth;  // 720
constexpr int kTextScreenHeight = TextRows * kCellHeight;   // 400

// What the text screen shows: the cells of B800:0000 and the attribute
// controller's palette registers (colour -> DAC entry).
struct TextScreen {
  std::array<uint8_t, TextColumns * TextRows * 2> Cells{};  // character, attribute
  std::array<uint8_t, 16> PaletteRegisters{};
  bool operator==(const TextScreen&) const = default;
};

// Draws `screen` into `out`: kTextScreenWidth x kTextScreenHeight DAC
// entries, row by row.
void DrawTextScreen(const TextScreen& screen, uint8_t* out);

// The 16 rows of the font's glyph for `code`, bit 7 the leftmost dot.
const uint8_t* FontGlyph(uint8_t code);

// The Unicode characters that the font file's table lists for glyph `code`.
std::vector<char32_t> FontGlyphCharacters(uint8_t code);

}  // namespace kinetra
