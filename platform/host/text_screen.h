// The 80 x 25 colour text screen of mode 03h drawn as the VGA shows it:
// 720 x 400 dots, each cell 9 x 16 dots, the glyphs from the PC's 8 x 16
// font (code page 437, built in from the console-data package's
// default8x16.psf by platform/host/font.cmake), each dot a DAC entry chosen
// through the attribute controller's palette registers. One renderer for
// every program that shows the text screen: kinetra's export, the desktop
// window and the browser's canvas.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "platform/vga.h"

constexpr int kTextCellWidth = 9;
constexpr int kTextCellHeight = 16;
constexpr int kTextScreenWidth = TextColumns * kTextCellWidth;  // 720
constexpr int kTextScreenHeight = TextRows * kTextCellHeight;   // 400

// The scan lines of a cell that the cursor covers: the BIOS's cursor shape
// of mode 03h (start 0Dh, end 0Eh), which the player never changes.
constexpr int kCursorFirstLine = 13;
constexpr int kCursorLastLine = 14;

// What the text screen shows: the cells of B800:0000, the attribute
// controller's palette registers (colour -> DAC entry) and the cursor.
struct TextScreen {
  std::array<uint8_t, TextColumns * TextRows * 2> Cells{};  // character, attribute
  std::array<uint8_t, 16> PaletteRegisters{};
  // Whether the cursor is drawn, and its cell. The VGA blinks it: a program
  // that shows the screen over time sets CursorShown in the frames where
  // CursorOnInFrame holds, one that shows a single picture in its on phase.
  bool CursorShown = false;
  int CursorRow = 0;
  int CursorColumn = 0;
  bool operator==(const TextScreen&) const = default;
};

// The VGA blinks the cursor at a sixteenth of its frame rate: on for 8
// frames, off for the next 8, counted from frame 0 (an on phase).
constexpr bool CursorOnInFrame(uint64_t frame) { return frame / 8 % 2 == 0; }

// Draws `screen` into `out`: kTextScreenWidth x kTextScreenHeight DAC
// entries, row by row.
void DrawTextScreen(const TextScreen& screen, uint8_t* out);

// Draws only the cells in rows [top, bottom) and columns [left, right) of
// `screen` (the cursor too where it is among them) into `out`, which holds
// the whole screen as DrawTextScreen draws it; the other dots are left
// alone. For a program that redraws only what changed, the cursor's blink
// one cell.
void DrawTextCells(const TextScreen& screen, int top, int left, int bottom, int right,
                   uint8_t* out);

// The 16 rows of the font's glyph for `code`, bit 7 the leftmost dot.
const uint8_t* FontGlyph(uint8_t code);

// The Unicode characters that the font file's table lists for glyph `code`.
std::vector<char32_t> FontGlyphCharacters(uint8_t code);
