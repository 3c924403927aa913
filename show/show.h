// Show control: start-up and main sequence, the show loop, the slide clock
// and key input.
#pragma once

#include "library/library.h"
#include "platform/types.h"

void RunShow();

extern LongInt SlideStartTicks;
extern const SixByteReal TicksPerSecond;  // 85 9A 99 99 99 11

LongInt ReadTicks();
void StartSlideClock();
SixByteReal ElapsedSeconds();

// Blocks until a keystroke is queued.
void ReadKeyCode(Integer& key, Integer& extendedCode, bool makeUpper);
