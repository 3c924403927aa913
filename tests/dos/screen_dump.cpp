// SCRDUMP.EXE, a helper of the DOS tests, built with the player's own
// toolchain: writes the 80 x 25 text screen (4000 bytes from B800:0000) and
// the cursor (column, row) to SCREEN.BIN in the current directory.
#include "platform/dos/dos_pc.h"

void PlayerMain() {
  const char name[] = "SCREEN.BIN";
  DosRegisters r = {0x3C00, 0, 0, 0};  // create, normal attributes
  if (CallDos(r, name)) DosExit(1);
  const Word handle = r.Ax;
  r = {0x4000, handle, 4000, 0};
  if (CallDos(r, DosPointer(0xB800, 0))) DosExit(2);
  r = {0x4000, handle, 2, 0};
  if (CallDos(r, DosPointer(0x40, 0x50))) DosExit(3);
  r = {0x3E00, handle, 0, 0};
  CallDos(r);
  DosExit(0);
}
