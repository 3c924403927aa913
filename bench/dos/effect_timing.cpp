// EFFTIME.EXE, the DOS effects benchmark's program, built with the player's
// own toolchain and linked with the core and the DOS backend: brings a
// picture on with each of effects 1..11 in turn, in mode 13h, and writes
// how long each took to TIMING.TXT ("effect milliseconds" lines). Each
// effect starts at a BIOS tick edge; its end is placed within its tick by
// counting the timer's steps to the next edge.
#include "display/display.h"
#include "library/library.h"
#include "platform/dos/dos_pc.h"
#include "platform/machine.h"
#include "platform/runtime.h"

namespace {

void Append(char*& at, LongWord value) {
  char digits[10];
  Byte count = 0;
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (count > 0) *at++ = digits[--count];
}

}  // namespace

void PlayerMain() {
  RunTimeStart();
  InitDisplay();
  Byte* picture = Allocate(PictureSize);
  Byte* black = Allocate(PictureSize);
  for (LongWord i = 0; i < PictureSize; ++i) {
    picture[i] = static_cast<Byte>(1 + i % 200);
    black[i] = 0;
  }
  SetVideoMode(ModeIndexGraphics);
  Palette grey;
  for (Word k = 0; k < 768; ++k) grey.Component[k] = static_cast<Byte>(k / 12);
  SetPalette(grey);

  char report[400];
  char* at = report;
  for (Integer effect = EffectNumberFade; effect <= EffectNumberInterleave23; ++effect) {
    ShowPicture(black, FarAddress(ScreenPointer), EffectNumberCut);
    TimerStepsToTickEdge();
    const LongWord start = BiosTickCount();
    ShowPicture(picture, FarAddress(ScreenPointer), effect);
    const LongWord rest = TimerStepsToTickEdge();
    const LongWord ticks = BiosTickCount() - start;
    // Microseconds: whole ticks to the edge after the end, less the rest
    // (up to a tick's 131072 steps: in eighths, so the product fits 32 bits).
    const LongWord micros =
        ticks * MicrosPerTick - (rest >> 3) * MicrosPerTick / (Dos.UnitsPerTick >> 3);
    Append(at, static_cast<LongWord>(effect));
    *at++ = ' ';
    Append(at, micros);
    *at++ = '\r';
    *at++ = '\n';
  }
  SetVideoMode(ModeIndexText);

  const char name[] = "TIMING.TXT";
  DosRegisters r = {0x3C00, 0, 0, 0};
  if (CallDos(r, name)) DosExit(1);
  const Word handle = r.Ax;
  r = {0x4000, handle, static_cast<Word>(at - report), 0};
  CallDos(r, report);
  r = {0x3E00, handle, 0, 0};
  CallDos(r);
  DosExit(0);
}
