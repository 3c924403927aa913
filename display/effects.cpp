// The transition effects: the order in which the 64000 pixels of a picture
// are copied into video memory, and the delay loop after every step. Video
// memory shows each write at once, so the order is what the viewer sees.
#include "display/display.h"
#include "platform/machine.h"

namespace {

// BusyWait iterations after every step of each effect. Each effect's loop
// below blocks for the sum of its steps' BusyWaits, 0.8 to 1.6 seconds at
// 1,000,000 iterations a second; only the count ends each wait.
enum : Word {
  WipeWait = 5000,
  SweepWait = 25,
  BoxWait = 8000,
  RandomColumnsWait = 3200,
  RandomRowsWait = 5000,
  InterleaveWait = 12,
};

// Every offset 0..63999 once: phases s-1 down to 0, each the positions
// p, p+s, p+2s, ... Positions past the frame cost their wait but copy nothing.
void Interleave(const Byte* source, Byte* destination, Word stride) {
  const Word count = PictureSize / stride + 1;
  for (Word phase = stride; phase-- > 0;) {
    for (Word k = 0; k < count; ++k) {
      LongWord q = phase + static_cast<LongWord>(k) * stride;
      if (q < PictureSize) destination[q] = source[q];
      BusyWait(InterleaveWait);
    }
  }
}

}  // namespace

void CopyRow(const Byte* source, Byte* destination, Word row) {
  const Word start = row * ScreenColumns;
  for (Word x = 0; x < ScreenColumns; ++x) destination[start + x] = source[start + x];
}

void CopyColumn(const Byte* source, Byte* destination, Word column) {
  for (Word y = 0; y < ScreenRows; ++y) {
    const Word at = y * ScreenColumns + column;
    destination[at] = source[at];
  }
}

void EffectCut(const Byte* source, Byte* destination) {
  for (Word i = 0; i < PictureSize; ++i) destination[i] = source[i];
}

void EffectWipeRightToLeft(const Byte* source, Byte* destination) {
  for (Word x = ScreenColumns; x-- > 0;) {
    CopyColumn(source, destination, x);
    BusyWait(WipeWait);
  }
}

void EffectWipeLeftToRight(const Byte* source, Byte* destination) {
  for (Word x = 0; x < ScreenColumns; ++x) {
    CopyColumn(source, destination, x);
    BusyWait(WipeWait);
  }
}

void EffectSweepUp(const Byte* source, Byte* destination) {
  for (Word i = PictureSize; i-- > 0;) {
    destination[i] = source[i];
    BusyWait(SweepWait);
  }
}

void EffectSweepDown(const Byte* source, Byte* destination) {
  for (Word i = 0; i < PictureSize; ++i) {
    destination[i] = source[i];
    BusyWait(SweepWait);
  }
}

// A frame that closes in from the edges; step 99 draws rows 99 and 100 and
// completes the picture (the middle columns are filled by the rows).
void EffectBoxIn(const Byte* source, Byte* destination) {
  for (Word k = 0; k < ScreenRows / 2; ++k) {
    CopyRow(source, destination, k);
    CopyColumn(source, destination, k);
    CopyColumn(source, destination, ScreenColumns - 1 - k);
    CopyRow(source, destination, ScreenRows - 1 - k);
    BusyWait(BoxWait);
  }
}

void EffectRandomColumns(const Byte* source, Byte* destination) {
  for (Word i = 0; i < ScreenColumns; ++i) {
    CopyColumn(source, destination, ColumnOrder[i]);
    BusyWait(RandomColumnsWait);
  }
}

void EffectRandomRows(const Byte* source, Byte* destination) {
  for (Word i = 0; i < ScreenRows; ++i) {
    CopyRow(source, destination, RowOrder[i]);
    BusyWait(RandomRowsWait);
  }
}

// Only the first 200 columns of ColumnOrder are drawn; the rows alone
// complete the picture.
void EffectRandomRowsAndColumns(const Byte* source, Byte* destination) {
  for (Word i = 0; i < ScreenRows; ++i) {
    CopyRow(source, destination, RowOrder[i]);
    CopyColumn(source, destination, ColumnOrder[i]);
    BusyWait(RandomRowsWait);
  }
}

void EffectInterleave13(const Byte* source, Byte* destination) {
  Interleave(source, destination, 13);
}

void EffectInterleave23(const Byte* source, Byte* destination) {
  Interleave(source, destination, 23);
}

void ShowPicture(const Byte* source, Byte* destination, Integer effect) {
  if (VideoModeIndex != ModeIndexGraphics) return;
  // Not an effect: nothing is drawn.
  if (effect >= 0 && effect < EffectCount) Effects[effect].Draw(source, destination);
}
