// Run-time support over DOS: start, memory, program end, the run-time error
// stop, interrupts and the pseudo-random source.
#include "platform/runtime.h"

#include "platform/common/random.h"
#include "platform/dos/dos_pc.h"

extern "C" {
LongWord DosImageBase;
volatile Byte DosBreakNoted;
volatile Byte DosCriticalError;
// The end of the program's segment (dos.ld): the PSP, code, data and stack.
extern Byte __program_paragraphs[];
}

namespace {

// Locations of the platform unit's own stops.
enum : Word {
  SiteAllocate = 0x0010,
};

// The interrupt numbers and handlers of the vectors taken over.
const Byte TakenVectors[VectorCount] = {0x1B, 0x23, 0x24};
void (*const Handlers[VectorCount])() = {DosBreakHandler, DosControlCHandler,
                                         DosCriticalErrorHandler};

LongWord& VectorEntry(Byte number) {
  return *reinterpret_cast<LongWord*>(DosPointer(0, static_cast<Word>(number) * 4));
}

}  // namespace

DosState Dos;

void TakeVector(Byte which) {
  Dos.SavedVectors[which] = VectorEntry(TakenVectors[which]);
  Dos.Taken[which] = true;
  DosRegisters r = {static_cast<Word>(0x2500 | TakenVectors[which]), 0, 0, 0};
  // DS:DX is the handler: its offset in the program's one segment.
  r.Dx = static_cast<Word>(reinterpret_cast<LongWord>(Handlers[which]));
  asm volatile("int $0x21" : "+a"(r.Ax), "+d"(r.Dx) : : "memory", "cc");
}

extern "C" [[noreturn]] void DosExit(Byte code) {
  asm volatile("cli");
  for (Byte i = 0; i < VectorCount; ++i) {
    if (Dos.Taken[i]) VectorEntry(TakenVectors[i]) = Dos.SavedVectors[i];
  }
  asm volatile("sti");
  for (;;) {
    asm volatile("int $0x21" : : "a"(Word{0x4C00} | code) : "memory");
  }
}

Word DosResult(bool carry, Word ax) {
  const Byte critical = DosCriticalError;
  DosCriticalError = 0;
  if (!carry) return 0;
  if (critical != 0) return static_cast<Word>(150 + critical - 1);
  return ax;
}

void RunTimeStart() {
  // DOS gave the program all free memory: keep only its own segment, so
  // that Allocate can take blocks from DOS.
  DosRegisters r = {0x4A00, static_cast<Word>(reinterpret_cast<LongWord>(__program_paragraphs)), 0,
                    0};
  asm volatile("int $0x21" : "+a"(r.Ax), "+b"(r.Bx) : : "memory", "cc");
  TakeVector(VectorControlC);
  TakeVector(VectorCriticalError);
  CalibrateBusyWait();
}

Byte* Allocate(Word size) {
  DosRegisters r = {0x4800, static_cast<Word>((LongWord{size} + 15) >> 4), 0, 0};
  if (CallDos(r)) RunTimeErrorStop(ErrorOutOfMemory, UnitPlatform, SiteAllocate);
  return DosPointer(r.Ax, 0);
}

void ProgramExit(Byte code) { DosExit(code); }

void RunTimeErrorStop(Byte code, Word unit, Word site) {
  // "Runtime error CCC at SSSS:OOOO." CR LF
  char line[] = "Runtime error 000 at 0000:0000.\r\n";
  line[14] = static_cast<char>('0' + code / 100);
  line[15] = static_cast<char>('0' + code / 10 % 10);
  line[16] = static_cast<char>('0' + code % 10);
  const Word halves[2] = {unit, site};
  for (Byte h = 0; h < 2; ++h) {
    for (Byte digit = 0; digit < 4; ++digit) {
      const Byte nibble = (halves[h] >> (12 - 4 * digit)) & 0x0F;
      line[21 + 5 * h + digit] = static_cast<char>(nibble < 10 ? '0' + nibble : 'A' + nibble - 10);
    }
  }
  // DOS character output to standard output: the BIOS teletype, in whatever
  // mode the display is.
  DosRegisters r = {0x4000, 1, sizeof line - 1, 0};
  CallDos(r, line);
  DosExit(code);
}

void DisableInterrupts() { asm volatile("cli" : : : "memory"); }
void EnableInterrupts() { asm volatile("sti" : : : "memory"); }

void RandomSeedFromClock() {
  DosRegisters r = {0x2C00, 0, 0, 0};
  CallDos(r);
  const DosTimeOfDay time = {static_cast<Byte>(r.Cx >> 8), static_cast<Byte>(r.Cx),
                             static_cast<Byte>(r.Dx >> 8), static_cast<Byte>(r.Dx)};
  Dos.RandomSeed = RandomSeedFromTime(time);
}

Word RandomBelow(Word n) { return RandomDraw(Dos.RandomSeed, n); }
