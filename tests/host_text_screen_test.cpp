// The text screen's renderer: cells, colours through the palette registers,
// the 9th column, the font, the cursor and its blinking; and the emulated
// PC's text screen as the renderer takes it.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/emulated/emulated_pc.h"
#include "platform/host/code_page_437.h"
#include "platform/host/text_screen.h"
#include "platform/machine.h"

namespace {

std::vector<uint8_t> Draw(const TextScreen& screen) {
  std::vector<uint8_t> dots(static_cast<size_t>(kTextScreenWidth) * kTextScreenHeight);
  DrawTextScreen(screen, dots.data());
  return dots;
}

}  // namespace

TEST(TextScreen, CellsAndColours) {
  TextScreen screen;
  // Palette registers other than the BIOS's, to see that colours go
  // through them: colour c shows DAC entry 20h + c.
  for (int c = 0; c < 16; ++c) screen.PaletteRegisters[c] = static_cast<uint8_t>(0x20 + c);
  const struct {
    uint8_t code, attribute;
    uint8_t foreground, background;  // DAC entries
    bool ninthRepeats;               // the 9th column repeats the 8th
  } cells[] = {
      {'A', 0x1E, 0x2E, 0x21, false},   // yellow on blue
      {0xC4, 0x07, 0x27, 0x20, true},   // a line-drawing character
      {0xDB, 0x70, 0x20, 0x27, true},   // the full block, the last line-drawing range's
      {0xB2, 0x4F, 0x2F, 0x24, false},  // a shade, below the range: its 8th column is lit
      {'x', 0xCE, 0x2E, 0x24, false},   // the blink bit: background 4, no intensity
  };
  for (size_t i = 0; i < std::size(cells); ++i) {
    screen.Cells[i * 2] = cells[i].code;
    screen.Cells[i * 2 + 1] = cells[i].attribute;
  }
  std::vector<uint8_t> dots(static_cast<size_t>(kTextScreenWidth) * kTextScreenHeight);
  DrawTextScreen(screen, dots.data());
  for (size_t i = 0; i < std::size(cells); ++i) {
    SCOPED_TRACE(i);
    const auto& c = cells[i];
    const uint8_t* glyph = FontGlyph(c.code);
    int eighthLit = 0;
    for (int y = 0; y < 16; ++y) {
      const uint8_t* row = &dots[static_cast<size_t>(y) * 720 + i * 9];
      for (int x = 0; x < 8; ++x) {
        EXPECT_EQ(row[x], glyph[y] & (0x80 >> x) ? c.foreground : c.background) << x << ", " << y;
      }
      eighthLit += glyph[y] & 1;
      EXPECT_EQ(row[8], c.ninthRepeats && (glyph[y] & 1) ? c.foreground : c.background) << y;
    }
    if (c.code >= 0x80) {
      EXPECT_GT(eighthLit, 0);  // the 9th column's case is seen
    }
  }
  // The rest: character 0 on colour 0, and character 0 is blank.
  EXPECT_TRUE(
      std::all_of(dots.begin() + 16 * 720, dots.end(), [](uint8_t d) { return d == 0x20; }));
}

// The font's glyphs are in the order of code page 437: its own table names
// for every glyph the character that our code page table gives that byte.
TEST(TextScreen, FontGlyphsAreInCodePage437Order) {
  for (int code = 1; code < 256; ++code) {
    std::string utf8;
    AppendCp437Glyph(utf8, static_cast<unsigned char>(code));
    char32_t ours = static_cast<unsigned char>(utf8[0]);
    if (utf8.size() > 1) {
      ours &= 0xFF >> (utf8.size() + 1);
      for (size_t k = 1; k < utf8.size(); ++k) ours = ours << 6 | (utf8[k] & 0x3F);
    }
    const std::vector<char32_t> font = FontGlyphCharacters(static_cast<uint8_t>(code));
    EXPECT_NE(std::find(font.begin(), font.end(), ours), font.end())
        << "glyph " << code << ": " << utf8;
  }
  // Glyph 0: the font names U+2008, our table a space; both blank.
  const uint8_t* zero = FontGlyph(0);
  EXPECT_TRUE(std::all_of(zero, zero + 16, [](uint8_t bits) { return bits == 0; }));
}

// The cursor covers scan lines 13 and 14 of its cell, all nine dots, in the
// foreground colour of the character under it; nothing else changes, and a
// screen whose cursor is not shown is drawn as without one.
TEST(TextScreen, CursorUnderlinesItsCellInTheForegroundColour) {
  TextScreen screen;
  for (int c = 0; c < 16; ++c) screen.PaletteRegisters[c] = static_cast<uint8_t>(0x20 + c);
  const struct {
    int row, column;
    uint8_t code, attribute;
    uint8_t colour;  // the cursor's DAC entry
  } cases[] = {
      {0, 0, ' ', 0x07, 0x27},     // the top-left cell, light grey on black
      {12, 40, 'g', 0x1E, 0x2E},   // yellow on blue: a descender under the cursor
      {24, 79, 0xDB, 0xCA, 0x2A},  // the last cell, a full block with the blink bit
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.row * 100 + c.column);
    const size_t cell = static_cast<size_t>(c.row * TextColumns + c.column) * 2;
    screen.Cells[cell] = c.code;
    screen.Cells[cell + 1] = c.attribute;
    screen.CursorRow = c.row;
    screen.CursorColumn = c.column;
    screen.CursorShown = false;
    const std::vector<uint8_t> without = Draw(screen);
    screen.CursorShown = true;
    const std::vector<uint8_t> with = Draw(screen);
    size_t changedElsewhere = 0;
    for (int y = 0; y < kTextScreenHeight; ++y) {
      for (int x = 0; x < kTextScreenWidth; ++x) {
        const size_t at = static_cast<size_t>(y) * kTextScreenWidth + x;
        const bool cursor = y / kTextCellHeight == c.row && x / kTextCellWidth == c.column &&
                            y % kTextCellHeight >= kCursorFirstLine &&
                            y % kTextCellHeight <= kCursorLastLine;
        if (cursor) {
          EXPECT_EQ(with[at], c.colour) << x << ", " << y;
        } else if (with[at] != without[at]) {
          ++changedElsewhere;
        }
      }
    }
    EXPECT_EQ(changedElsewhere, 0u);
    screen.Cells[cell] = 0;
    screen.Cells[cell + 1] = 0;
  }
}

// A part of the screen drawn alone is what the whole drawing holds there,
// the cursor included where it lies in the part, and the dots outside the
// part are left as they were; a part reaching past the screen is cut to it.
TEST(TextScreen, APartIsDrawnAsInTheWhole) {
  TextScreen screen;
  for (int c = 0; c < 16; ++c) screen.PaletteRegisters[c] = static_cast<uint8_t>(0x20 + c);
  for (size_t i = 0; i < screen.Cells.size(); i += 2) {
    screen.Cells[i] = static_cast<uint8_t>(i * 7);
    screen.Cells[i + 1] = static_cast<uint8_t>(i * 13 + 1);
  }
  screen.CursorShown = true;
  screen.CursorRow = 3;
  screen.CursorColumn = 10;
  const std::vector<uint8_t> whole = Draw(screen);
  const struct {
    int top, left, bottom, right;
  } parts[] = {{3, 10, 4, 11}, {0, 0, 2, 80}, {2, 5, 9, 30}, {24, 79, 25, 80}, {-3, 70, 40, 99}};
  for (const auto& p : parts) {
    SCOPED_TRACE(std::to_string(p.top) + "," + std::to_string(p.left));
    std::vector<uint8_t> dots(whole.size(), 0xEE);
    DrawTextCells(screen, p.top, p.left, p.bottom, p.right, dots.data());
    size_t wrong = 0;
    for (int y = 0; y < kTextScreenHeight; ++y) {
      for (int x = 0; x < kTextScreenWidth; ++x) {
        const int row = y / kTextCellHeight, column = x / kTextCellWidth;
        const bool inside = row >= p.top && row < p.bottom && column >= p.left && column < p.right;
        const size_t at = static_cast<size_t>(y) * kTextScreenWidth + x;
        wrong += dots[at] != (inside ? whole[at] : 0xEE);
      }
    }
    EXPECT_EQ(wrong, 0u);
  }
}

// The VGA's cursor blinks at a sixteenth of the frame rate: 8 frames on, 8 off.
TEST(TextScreen, CursorBlinksEightFramesOnEightOff) {
  for (uint64_t frame : {0, 7, 16, 23, 1600}) EXPECT_TRUE(CursorOnInFrame(frame)) << frame;
  for (uint64_t frame : {8, 15, 24, 31, 1608}) EXPECT_FALSE(CursorOnInFrame(frame)) << frame;
}

// The emulated PC hands the renderer its text memory, the BIOS's palette
// registers and the cursor at the console's position, shown in text mode
// only.
TEST(TextScreen, TheEmulatedPCsScreen) {
  emu::Config config;
  emu::Machine& m = emu::Boot(config);
  ConsoleWriteLine(reinterpret_cast<const Byte*>("\x05Hello"));
  TextScreen screen = m.TextDisplay();
  EXPECT_TRUE(std::equal(screen.Cells.begin(), screen.Cells.end(), m.TextCells()));
  EXPECT_TRUE(std::equal(screen.PaletteRegisters.begin(), screen.PaletteRegisters.end(),
                         m.PaletteRegisters()));
  EXPECT_EQ(screen.Cells[0], 'H');
  EXPECT_TRUE(screen.CursorShown);
  EXPECT_EQ(screen.CursorRow, m.CursorRow());
  EXPECT_EQ(screen.CursorColumn, m.CursorColumn());
  EXPECT_EQ(screen.CursorRow, 1);
  BiosSetVideoMode(BiosModeGraphics);
  EXPECT_FALSE(m.TextDisplay().CursorShown);
}
