#include "show/show.h"

LongInt SlideStartTicks;
const SixByteReal TicksPerSecond = {{0x85, 0x9A, 0x99, 0x99, 0x99, 0x11}};

LongInt ReadTicks() { return 0; }
void StartSlideClock() {}
SixByteReal ElapsedSeconds() { return SixByteReal{}; }
