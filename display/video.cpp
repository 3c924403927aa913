#include "display/display.h"

Byte VideoModeIndex;
FarPointer ScreenPointer;
Palette CurrentPalette;
Palette SavedPalette;

void SetVideoMode(Byte) {}
void SetPalette(Palette) {}
void WriteDacRetraceSynced(const Palette&) {}
void ReadPalette(Palette&) {}
void RestoreTextPalette() {}
void SetShowFlag() {}
void ClearShowFlag() {}
void InitDisplay() {}
