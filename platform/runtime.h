// Run-time support: start-up, memory, program end, the run-time error stop,
// interrupts and the pseudo-random source.
#pragma once

#include "platform/types.h"

// Step 1 of start-up: memory for Allocate, the error stop and standard output
// become ready; Ctrl-C and critical errors are taken over. On DOS the
// program's memory block is shrunk to its own segment (INT 21h 4Ah) and the
// delay loop's pace is measured against the BIOS tick.
void RunTimeStart();

// A new block of `size` bytes, contents undefined, never given back.
// Not enough memory: RunTimeErrorStop(203). On DOS a block of INT 21h 48h,
// its segment turned into a pointer as FarAddress does (machine.h).
Byte* Allocate(Word size);

// Ends the program with `code`. No message; display, palette and screen stay.
[[noreturn]] void ProgramExit(Byte code);

// Ends the program after a failed test: writes
//   "Runtime error CCC at SSSS:OOOO." CR LF
// at the cursor, whatever the display mode, and exits with `code`.
// SSSS:OOOO is the location of the failed test: `unit` is one of the Unit*
// segments of types.h, `site` the test within that unit.
[[noreturn]] void RunTimeErrorStop(Byte code, Word unit, Word site);

// Maskable interrupts (CLI / STI). Timer and keyboard interrupts wait while
// they are disabled.
void DisableInterrupts();
void EnableInterrupts();

// Seeds the pseudo-random source from the DOS time of day.
void RandomSeedFromClock();
// A value in 0..n-1, 0 when n is 0. Each call advances the source.
Word RandomBelow(Word n);
