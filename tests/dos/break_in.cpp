// BREAKIN.EXE, a helper of the DOS tests, built with the player's own
// toolchain: stays resident and, about three seconds later, does what the
// BIOS keyboard handler does on Ctrl-Break: empties the keyboard queue, calls
// INT 1Bh and queues a keystroke of two zero codes. DOSBox's keyboard has no
// Ctrl-Break of its own.
#include "platform/dos/dos_pc.h"

extern "C" {
extern Byte __program_paragraphs[];
void BreakInTimer();
LongWord BreakInOldTimer;
}

// INT 08h: counts ticks down, acts once at 0, then goes on to the old
// handler.
asm(R"(
        .code16
        .section .data.breakin,"aw"
        .globl BreakInCountdown
BreakInCountdown:
        .word 55
        .section .text.breakin,"ax"
        .globl BreakInTimer
BreakInTimer:
        pushw %ax
        decw %cs:BreakInCountdown
        jnz 1f
        pushw %ds
        movw $0x40, %ax
        movw %ax, %ds
        movw 0x1A, %ax
        movw %ax, 0x1C
        popw %ds
        int $0x1B
        pushw %cx
        movb $0x05, %ah
        xorw %cx, %cx
        int $0x16
        popw %cx
1:      popw %ax
        ljmpw *%cs:BreakInOldTimer
)");

void PlayerMain() {
  LongWord& vector = *reinterpret_cast<LongWord*>(DosPointer(0, 8 * 4));
  BreakInOldTimer = vector;
  DosRegisters r = {0x2508, 0, 0, 0};
  r.Dx = static_cast<Word>(reinterpret_cast<LongWord>(&BreakInTimer));
  asm volatile("int $0x21" : "+a"(r.Ax), "+d"(r.Dx) : : "memory", "cc");
  // Keep the program's segment resident.
  asm volatile("int $0x21"
               :
               : "a"(Word{0x3100}),
                 "d"(static_cast<Word>(reinterpret_cast<LongWord>(__program_paragraphs)))
               : "memory");
  for (;;) {
  }
}
