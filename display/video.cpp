// Display modes, the VGA palette and the status byte in the BIOS data area.
#include "display/display.h"
#include "platform/console.h"
#include "platform/machine.h"
#include "platform/runtime.h"

Byte VideoModeIndex;
FarPointer ScreenPointer;
Palette CurrentPalette;
Palette SavedPalette;

namespace {

// Locations of the display unit's failed range tests.
enum : Word {
  SiteSetVideoModeIndex = 0x0001,
};

// BIOS mode numbers by mode index. Only 4 (mode 13h) and 5 (text) are used
// by the show; 0..3 switch the mode but nothing draws there.
const Byte BiosModeByIndex[ModeCount] = {
    0x04,              // 320 x 200, 4 colours
    0x0D,              // 320 x 200, 16 colours
    0x10,              // 640 x 350, 16 colours
    0x12,              // 640 x 480, 16 colours
    BiosModeGraphics,  // 320 x 200, 256 colours
    BiosModeText,      // 80 x 25 colour text
};

// Lets a retrace already under way pass and returns at the start of the
// next one: bit 3 of the input status register clear, then set. Blocks for
// up to a frame (1/70 s), spinning on the port; only the VGA's frame timing
// ends it, and with interrupts off neither tick nor key moves meanwhile.
void WaitForRetraceStart() {
  while ((PortRead(InputStatusPort) & VerticalRetraceBit) != 0) {
  }
  while ((PortRead(InputStatusPort) & VerticalRetraceBit) == 0) {
  }
}

void WriteDacEntries(const Palette& p, Word first, Word last) {
  for (Word k = first * 3; k < (last + 1) * 3; ++k) PortWrite(DacDataPort, p.Component[k]);
}

}  // namespace

void SetVideoMode(Byte index) {
  if (index >= ModeCount) RunTimeErrorStop(ErrorRange, UnitDisplay, SiteSetVideoModeIndex);
  BiosSetVideoMode(BiosModeByIndex[index]);
  if (index == ModeIndexGraphics) ScreenPointer = FarPointer{GraphicsMemorySegment, 0x0000};
  if (index == ModeIndexText) ScreenPointer = FarPointer{TextMemorySegment, 0x0000};
  VideoModeIndex = index;
  if (index == ModeIndexText) {
    RestoreTextPalette();
    ConsoleClearScreen();
  }
}

void SetPalette(Palette p) {
  // `p` is already the local copy, so the caller may pass CurrentPalette.
  WriteDacRetraceSynced(p);
  CurrentPalette = p;
}

// The DAC is loaded in two halves, each at the start of a vertical retrace:
// entries 0..128, then 129..255. The write index is set once; the DAC steps
// on by itself after every third data byte. Interrupts stay off throughout
// so nothing touches the VGA between the index write and the last byte.
// Blocks through two retrace waits: up to two frames a load.
void WriteDacRetraceSynced(const Palette& p) {
  DisableInterrupts();
  PortWrite(DacWriteIndexPort, 0);
  WaitForRetraceStart();
  WriteDacEntries(p, 0, 128);
  WaitForRetraceStart();
  WriteDacEntries(p, 129, 255);
  EnableInterrupts();
}

void ReadPalette(Palette& p) {
  PortWrite(DacReadIndexPort, 0);
  for (Word k = 0; k < sizeof p.Component; ++k) p.Component[k] = PortRead(DacDataPort);
}

void RestoreTextPalette() { SetPalette(SavedPalette); }

void SetShowFlag() { WriteShowFlagByte(1); }

void ClearShowFlag() { WriteShowFlagByte(0); }

void InitDisplay() {
  // The console has just put the screen in a text mode.
  VideoModeIndex = ModeIndexText;
  BuildRandomOrders();
  ReadPalette(SavedPalette);
  SetShowFlag();
}
