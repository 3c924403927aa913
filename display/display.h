// The display: modes, palettes, the status byte, the random orders and the
// transition effects.
#pragma once

#include "library/library.h"
#include "platform/types.h"
#include "platform/vga.h"

// The mode table: index 4 is mode 13h (320 x 200, 256 colours, video memory
// at A000:0000), index 5 the 80 x 25 colour text mode (B800:0000).
enum : Byte {
  ModeIndexGraphics = 4,
  ModeIndexText = 5,
  ModeCount = 6,
};

extern Byte VideoModeIndex;  // 0..5, index into the mode table
extern FarPointer ScreenPointer;
extern Palette CurrentPalette;
extern Palette SavedPalette;
extern Word RowOrder[ScreenRows];        // a permutation of the rows 0..199
extern Word ColumnOrder[ScreenColumns];  // a permutation of the columns 0..319

void SetVideoMode(Byte index);
// Both load the DAC and block through two retrace waits, up to two frames.
void SetPalette(Palette p);  // by value: p may be CurrentPalette itself
void WriteDacRetraceSynced(const Palette& p);
void ReadPalette(Palette& p);
void RestoreTextPalette();
void SetShowFlag();
void ClearShowFlag();
void InitDisplay();

void BuildRandomOrders();

// Effect numbers 0..11; any other number draws nothing.
enum : Integer {
  EffectNumberCut = 0,
  EffectNumberFade = 1,
  EffectNumberWipeRightToLeft = 2,
  EffectNumberWipeLeftToRight = 3,
  EffectNumberSweepUp = 4,
  EffectNumberSweepDown = 5,
  EffectNumberBoxIn = 6,
  EffectNumberRandomColumns = 7,
  EffectNumberRandomRows = 8,
  EffectNumberRandomRowsAndColumns = 9,
  EffectNumberInterleave13 = 10,
  EffectNumberInterleave23 = 11,
  EffectCount = 12,
};

// Blocks until the effect's last step: its BusyWaits (0.8 to 1.6 seconds,
// none for the cut) or, for the fade, its 43 DAC loads at two retraces each.
// No key and no tick ends an effect early.
void ShowPicture(const Byte* source, Byte* destination, Integer effect);
void CopyRow(const Byte* source, Byte* destination, Word row);
void CopyColumn(const Byte* source, Byte* destination, Word column);
void EffectCut(const Byte* source, Byte* destination);
void EffectWipeRightToLeft(const Byte* source, Byte* destination);
void EffectWipeLeftToRight(const Byte* source, Byte* destination);
void EffectSweepUp(const Byte* source, Byte* destination);
void EffectSweepDown(const Byte* source, Byte* destination);
void EffectBoxIn(const Byte* source, Byte* destination);
void EffectRandomColumns(const Byte* source, Byte* destination);
void EffectRandomRows(const Byte* source, Byte* destination);
void EffectRandomRowsAndColumns(const Byte* source, Byte* destination);
void EffectInterleave13(const Byte* source, Byte* destination);
void EffectInterleave23(const Byte* source, Byte* destination);
void FadeTransition(const Byte* source, Byte* destination);

// The effects, one row each, at the index of its number: the number a slide
// record holds, the name a show's manifest gives it, and the procedure that
// draws it. ShowPicture and the tools read this table; a new effect is a new
// row.
struct Effect {
  Integer Number;
  const char* Name;
  void (*Draw)(const Byte* source, Byte* destination);
};
inline constexpr Effect Effects[EffectCount] = {
    {EffectNumberCut, "cut", EffectCut},
    {EffectNumberFade, "fade", FadeTransition},
    {EffectNumberWipeRightToLeft, "wipe-right-to-left", EffectWipeRightToLeft},
    {EffectNumberWipeLeftToRight, "wipe-left-to-right", EffectWipeLeftToRight},
    {EffectNumberSweepUp, "sweep-up", EffectSweepUp},
    {EffectNumberSweepDown, "sweep-down", EffectSweepDown},
    {EffectNumberBoxIn, "box-in", EffectBoxIn},
    {EffectNumberRandomColumns, "random-columns", EffectRandomColumns},
    {EffectNumberRandomRows, "random-rows", EffectRandomRows},
    {EffectNumberRandomRowsAndColumns, "random-rows-and-columns", EffectRandomRowsAndColumns},
    {EffectNumberInterleave13, "interleave-13", EffectInterleave13},
    {EffectNumberInterleave23, "interleave-23", EffectInterleave23},
};

constexpr bool EffectsStandAtTheirNumbers() {
  for (Integer i = 0; i < EffectCount; ++i) {
    if (Effects[i].Number != i) return false;
  }
  return true;
}
static_assert(EffectsStandAtTheirNumbers(), "each effect's row stands at the index of its number");
