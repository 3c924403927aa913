// The PC BIOS and the VGA: video mode, tick count, status byte, I/O ports
// (the VGA's are in platform/vga.h), machine memory and the processor's delay
// loop.
#pragma once

#include "platform/types.h"
#include "platform/vga.h"  // the VGA's ports

// The BIOS timer: channel 0 of the timer chip divides its 1193182 Hz input
// clock by 65536, and at each end of a count the BIOS adds one to the tick
// count (about 18.2 ticks a second); at 1800B0h ticks, 24 hours, it starts
// again from 0 and notes the midnight.
enum : LongWord {
  TimerInputHz = 1193182,
  TimerPeriodsPerTick = 65536,
  TicksPerDay = 0x1800B0,
};

// INT 10h function 00h with bit 7 of `mode` clear: the BIOS clears the
// screen and loads the mode's default palette.
void BiosSetVideoMode(Byte mode);

// The tick count at 0040:006C as one consistent 32-bit value. Never waits;
// a loop that polls it waits for the timer to move it, 18.2 times a second.
LongWord BiosTickCount();

// The status byte at 0040:00F0 (written only).
void WriteShowFlagByte(Byte value);

// Never wait. Bit 3 of InputStatusPort follows the VGA's frame timing, so a
// loop that polls it waits for the next vertical retrace.
void PortWrite(Word port, Byte value);
Byte PortRead(Word port);

// The machine memory at segment:offset, as a plain pointer that reaches the
// whole block behind it: A000:0000 is the video memory of mode 13h (64000
// bytes, one byte per pixel, shown as soon as written), 0040:0000 the BIOS
// data area. On the emulated PC it points into the emulated megabyte. On DOS
// (real mode, docs/DOS.md) a pointer is a 32-bit offset from the program's
// one segment, which the start-up has opened to all memory ("unreal mode"):
// FarAddress gives segment x 16 + offset less that segment's linear address.
Byte* FarAddress(FarPointer where);

// Runs `iterations` turns of an empty counting loop: as long as 1,000,000 of
// them a second take (the emulated PC's default speed; docs/FIDELITY.md).
// Blocks for the whole count: no key and no tick ends it early.
void BusyWait(Word iterations);
