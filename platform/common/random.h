// The run-time library's pseudo-random source and the DOS time of day it is
// seeded from. Shared by every platform backend.
#pragma once

#include <stdint.h>

#include "platform/types.h"

// The DOS time of day (INT 21h function 2Ch) as DOS derives it from the BIOS
// tick count since midnight.
struct DosTimeOfDay {
  Byte Hours;
  Byte Minutes;
  Byte Seconds;
  Byte Hundredths;
};

DosTimeOfDay DosTimeFromTicks(LongWord ticks);

// The seed the run-time library takes from the time of day: CX:DX of the DOS
// call, hours and minutes in the high word, seconds and hundredths in the low.
uint32_t RandomSeedFromTime(const DosTimeOfDay& time);

// The 32-bit linear congruential generator: seed := seed x 134775813 + 1.
// Advances `seed` and returns (seed x n) >> 32, a value in 0..n-1 (0 for n 0).
Word RandomDraw(uint32_t& seed, Word n);
