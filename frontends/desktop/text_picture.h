// The text screen of mode 03h in the window: its dots drawn by the one
// text-screen renderer (platform/host/text_screen.h), 720x400 at 4:3 in the
// place of mode 13h's picture (picture.h), and what changed between two
// frames, in cells, so that the cursor's blink redraws one cell.
#pragma once

#include "frontends/desktop/picture.h"
#include "platform/host/text_screen.h"
#include "platform/types.h"

namespace desk {

// The cells that differ between the text screen last shown (`shown` through
// `shownDac`) and the current one: rows [Top, Bottom) and columns [Left,
// Right), in cells. The whole screen when a palette register or a DAC entry
// changed (any cell may show it); else the box around the changed cells and
// the cursor's cells before and after where the cursor moved, blinked or
// changed its colour. Empty when nothing differs.
DirtyRect TextDifference(const TextScreen& shown, const Byte* shownDac, const TextScreen& now,
                         const Byte* dac);

// The dots of the cells `cells` (in cells) on the 720x400 screen.
inline DirtyRect TextDots(DirtyRect cells) {
  return {cells.Left * kTextCellWidth, cells.Top * kTextCellHeight, cells.Right * kTextCellWidth,
          cells.Bottom * kTextCellHeight};
}

}  // namespace desk
