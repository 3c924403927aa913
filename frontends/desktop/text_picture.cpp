/*
 * Finds the box of text cells to redraw by comparing two screens, first their colours, then cell
 * by cell, then the cursor.
 */
#include "frontends/desktop/text_picture.h"

#include <algorithm>

namespace desk {
namespace {

void AddCell(DirtyRect& r, int row, int column) {
  if (row < 0 || row >= TextRows || column < 0 || column >= TextColumns) return;
  r.Left = std::min(r.Left, column);
  r.Right = std::max(r.Right, column + 1);
  r.Top = std::min(r.Top, row);
  r.Bottom = std::max(r.Bottom, row + 1);
}

}  // namespace

DirtyRect TextDifference(const TextScreen& shown, const Byte* shownDac, const TextScreen& now,
                         const Byte* dac) {
  const DirtyRect whole{0, 0, TextColumns, TextRows};
  if (shown.PaletteRegisters != now.PaletteRegisters) return whole;
  for (int i = 0; i < 768; ++i) {
    // A DAC component has six bits, so a difference in the upper two changes no colour.
    if ((shownDac[i] ^ dac[i]) & 0x3F) return whole;
  }
  // Starts inside out: the first AddCell sets all four edges, and a box never touched counts as
  // empty.
  DirtyRect r{TextColumns, TextRows, 0, 0};
  for (int row = 0; row < TextRows; ++row) {
    for (int column = 0; column < TextColumns; ++column) {
      const size_t at = static_cast<size_t>(row * TextColumns + column) * 2;
      if (shown.Cells[at] != now.Cells[at] || shown.Cells[at + 1] != now.Cells[at + 1]) {
        AddCell(r, row, column);
      }
    }
  }
  // The cursor takes its colour from the cell under it, which is in the box
  // already when it changed.
  if (shown.CursorShown != now.CursorShown || shown.CursorRow != now.CursorRow ||
      shown.CursorColumn != now.CursorColumn) {
    // The cell the cursor left has to be redrawn too, or its old image would stay.
    if (shown.CursorShown) AddCell(r, shown.CursorRow, shown.CursorColumn);
    if (now.CursorShown) AddCell(r, now.CursorRow, now.CursorColumn);
  }
  return r.Empty() ? DirtyRect{} : r;
}

}  // namespace desk
