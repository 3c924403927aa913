// The DOS backend: the machine's state as the backend keeps it, and the
// real-mode helpers its files share. 386 code in real mode, compiled with
// clang -m16 (32-bit registers and offsets behind operand- and address-size
// prefixes).
//
// The real-mode contract (docs/DOS.md):
// - CS, DS, ES and SS hold the PSP's segment for the whole run; the load
//   module starts at offset 100h of it (start.S, dos.ld). A pointer is a
//   32-bit offset from the PSP's first byte, linear address DosImageBase.
// - The start-up has lifted the limit of DS, ES, FS and GS to 4 GiB (unreal
//   mode), so a pointer may reach any linear address: one below the PSP is
//   an offset that wraps around 2^32.
// - Memory of another segment (a block from DOS, video memory, the BIOS data
//   area) becomes a pointer with DosPointer(segment, offset).
// - DOS and the BIOS take 16-bit segment:offset pairs: DosSegment and
//   DosOffset turn a pointer back into one (the offset 0..15).
#pragma once

#include <stdint.h>

#include "platform/machine.h"
#include "platform/types.h"

extern "C" {
// Set by start.S: the linear address of the PSP, where pointer 0 points.
extern LongWord DosImageBase;
// Set by the INT 1Bh handler (start.S) on Ctrl-Break.
extern volatile Byte DosBreakNoted;
// Set by the INT 24h handler (start.S): 1 + the critical-error number of
// the last disk hardware error, 0 when none is pending.
extern volatile Byte DosCriticalError;

// Gives back the interrupt vectors taken over and ends the program with
// `code` (INT 21h function 4Ch).
[[noreturn]] void DosExit(Byte code);

// The handlers in start.S.
void DosBreakHandler();
void DosControlCHandler();
void DosCriticalErrorHandler();
}

inline Byte* DosPointer(Word segment, Word offset) {
  return reinterpret_cast<Byte*>((LongWord{segment} << 4) + offset - DosImageBase);
}

inline LongWord DosLinear(const void* pointer) {
  return reinterpret_cast<LongWord>(pointer) + DosImageBase;
}
inline Word DosSegment(const void* pointer) { return static_cast<Word>(DosLinear(pointer) >> 4); }
inline Word DosOffset(const void* pointer) { return static_cast<Word>(DosLinear(pointer) & 0x0F); }

// The interrupt vectors that the backend takes over and DosExit gives back.
enum : Byte {
  VectorBreak,          // INT 1Bh, taken by ConsoleStart
  VectorControlC,       // INT 23h, taken by RunTimeStart
  VectorCriticalError,  // INT 24h, taken by RunTimeStart
  VectorCount,
};

// The backend's state, one record for all its files. What the interrupt
// handlers of start.S touch lives apart, above.
struct DosState {
  // The console (console.cpp).
  Byte Attribute;  // the text attribute in force
  Byte Row;        // the cursor, as the BIOS keeps it for page 0
  Byte Column;
  bool ScanPending;  // the second code of an extended key is due
  Byte PendingScan;
  // The delay loop (machine.cpp): the timer's counter steps in one BIOS
  // tick, the counter at the last look at the timer, how far behind the
  // waits' pace the program is (in 256ths of a step), and the last wait's
  // length in iterations and in 256ths of a step.
  LongWord UnitsPerTick;
  Word LastCounter;
  LongWord Overrun;
  Word LastIterations;
  LongWord LastTarget;
  // The run-time support (runtime.cpp).
  LongWord SavedVectors[VectorCount];
  bool Taken[VectorCount];
  uint32_t RandomSeed;
};
extern DosState Dos;

// Points one of the vectors above at its handler in start.S, keeping the
// old one for DosExit.
void TakeVector(Byte which);

// The registers of a DOS or BIOS call that the backend uses.
struct DosRegisters {
  Word Ax;
  Word Bx;
  Word Cx;
  Word Dx;
};

// INT 21h with DS:DX pointing at `data` (the other registers from `r`);
// returns the carry flag, which DOS sets on failure.
inline bool CallDos(DosRegisters& r, const void* data = nullptr) {
  bool carry;
  Word segment = DosSegment(data);
  if (data != nullptr) r.Dx = DosOffset(data);
  asm volatile(
      "pushw %%ds\n\t"
      "movw %[segment], %%ds\n\t"
      "int $0x21\n\t"
      "popw %%ds"
      : "+a"(r.Ax), "+b"(r.Bx), "+c"(r.Cx), "+d"(r.Dx), "=@ccc"(carry), [segment] "+S"(segment)
      :
      : "memory", "cc", "di");
  return carry;
}

// INT 10h, the video BIOS. Some BIOSes change BP, SI and DI.
inline void CallVideoBios(DosRegisters& r) {
  asm volatile(
      "pushl %%ebp\n\t"
      "int $0x10\n\t"
      "popl %%ebp"
      : "+a"(r.Ax), "+b"(r.Bx), "+c"(r.Cx), "+d"(r.Dx)
      :
      : "memory", "cc", "si", "di");
}

// The result code of a DOS file call: 0, the DOS error code, or 150 + the
// number of a disk hardware error that the INT 24h handler noted meanwhile.
Word DosResult(bool carry, Word ax);

// Microseconds in one BIOS tick, rounded down (54925).
enum : LongWord { MicrosPerTick = TimerPeriodsPerTick * 1000000ULL / TimerInputHz };

// The programmable interval timer's channel 0, which drives the BIOS tick:
// its counter, latched and read.
Word ReadTimerCounter();

// The timer counter's steps from now to the next BIOS tick edge.
LongWord TimerStepsToTickEdge();

// Run-time start's part of the machine: measures the timer against the BIOS
// tick (Dos.UnitsPerTick) so that BusyWait keeps the emulated PC's pace.
void CalibrateBusyWait();
