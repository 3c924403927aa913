// The VGA as the player uses it: the picture of mode 13h, the BIOS mode
// numbers, the frame timing and the DAC's colour components. Every part of
// the system takes these facts from here: the player's core, the machine
// backends and the tools. Constants and constexpr functions only, so the
// freestanding DOS build may include it without a byte of code.
#pragma once

#include "platform/types.h"

// Mode 13h: 320 x 200 pixels, one byte (a DAC entry) each, row by row from
// the top-left pixel at A000:0000.
enum : Word {
  ScreenColumns = 320,
  ScreenRows = 200,
};
enum : LongWord {
  PictureSize = LongWord{ScreenColumns} * ScreenRows,  // 64000 bytes
};

// The 80 x 25 colour text screen of mode 03h: a character and its
// attribute per cell, row by row from the top-left cell at B800:0000.
enum : Byte {
  TextColumns = 80,
  TextRows = 25,
};

// The segments of video memory: mode 13h's pixels and the text cells.
enum : Word {
  GraphicsMemorySegment = 0xA000,
  TextMemorySegment = 0xB800,
};

// BIOS video modes (INT 10h function 00h).
enum : Byte {
  BiosModeText = 0x03,      // 80 x 25 colour text at B800:0000
  BiosModeGraphics = 0x13,  // 320 x 200, 256 colours at A000:0000
};

// True for the BIOS's text modes: 00h..03h and the monochrome 07h. `mode`
// without bit 7 (the keep-the-screen bit of the mode call).
constexpr bool BiosModeIsText(Byte mode) { return mode <= 0x03 || mode == 0x07; }

// The VGA's I/O ports the player uses: the DAC's read and write index and
// its data port (three components an entry, red first), and the input
// status register, whose bit 3 is set during the vertical retrace.
enum : Word {
  DacReadIndexPort = 0x3C7,
  DacWriteIndexPort = 0x3C8,
  DacDataPort = 0x3C9,
  InputStatusPort = 0x3DA,
};
constexpr Byte VerticalRetraceBit = 0x08;

// VGA timing of modes 13h and 03h: a 25.175 MHz dot clock, 800 x 449 dots a
// frame (70.086 Hz), the vertical retrace at the start of each frame lasting
// two scan lines. Both periods are rounded down to whole nanoseconds once,
// and every frame boundary is a whole multiple of the frame period.
constexpr uint64_t VgaDotClockHz = 25'175'000;
constexpr uint64_t VgaFrameNanos = 800ULL * 449 * 1'000'000'000ULL / VgaDotClockHz;
constexpr uint64_t VgaRetraceNanos = 2ULL * 800 * 1'000'000'000ULL / VgaDotClockHz;
static_assert(VgaFrameNanos == 14'268'123, "a frame lasts 14.268123 ms");
static_assert(VgaRetraceNanos == 63'555, "the retrace lasts 63.555 us");

// A DAC colour component keeps 6 bits (0..63; the upper two bits of a value
// written are dropped). Widened to 8 bits for a host's screen or a file,
// rounded to nearest: (v x 255 + 31) / 63.
constexpr Byte WidenDacComponent(Byte v) {
  return static_cast<Byte>((static_cast<unsigned>(v & 0x3F) * 255 + 31) / 63);
}
