// The slide clock: seconds since the start of a slide's turn, from the BIOS
// tick count, in six-byte real arithmetic.
#include "platform/machine.h"
#include "show/show.h"

LongInt SlideStartTicks;
// 18.2000000000116415321826934814453125, the six-byte real nearest to 18.2.
const SixByteReal TicksPerSecond = {{0x85, 0x9A, 0x99, 0x99, 0x99, 0x11}};

LongInt ReadTicks() { return static_cast<LongInt>(BiosTickCount()); }

void StartSlideClock() { SlideStartTicks = ReadTicks(); }

SixByteReal ElapsedSeconds() {
  // The signed 32-bit difference wraps, on every machine alike. The
  // quotient is truncated, so the caller's "elapsed < DisplayTime" turns at
  // the first tick count not below DisplayTime x TicksPerSecond; the
  // absolute value makes a count that went back (midnight) count as time.
  const LongInt delta = static_cast<LongInt>(static_cast<LongWord>(ReadTicks()) -
                                             static_cast<LongWord>(SlideStartTicks));
  return SixByteRealAbs(SixByteRealDivide(SixByteRealFromLongInt(delta), TicksPerSecond));
}
