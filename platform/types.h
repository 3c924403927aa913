// Basic machine types shared by the player's core and its platform backends.
// The core is freestanding: only <stdint.h> and <stddef.h> are used.
#pragma once

#include <stddef.h>
#include <stdint.h>

typedef uint8_t Byte;     // unsigned 8-bit
typedef uint16_t Word;    // unsigned 16-bit
typedef int16_t Integer;  // signed 16-bit
typedef int32_t LongInt;  // signed 32-bit
typedef uint32_t LongWord;

// The run-time library's real, six bytes: byte 0 exponent (bias 129, 0 means zero),
// bytes 1..5 a 40-bit little-endian number whose top bit is the sign and
// whose other 39 bits are the fraction.
struct SixByteReal {
  Byte Bytes[6];
};

// A real-mode address: segment and offset. Turned into a usable pointer by
// FarAddress (platform/machine.h).
struct FarPointer {
  Word Segment;
  Word Offset;
};

// Segment half of a run-time error location: one per unit of the player.
// The offset half names the failed test within the unit.
enum : Word {
  UnitShow = 0x1000,
  UnitLibrary = 0x2000,
  UnitDisplay = 0x3000,
  UnitPlatform = 0x4000,
};

// Run-time error codes raised by the player's own tests.
enum : Byte {
  ErrorShortRead = 100,
  ErrorRange = 201,
  ErrorOutOfMemory = 203,
};
