// The PC BIOS and the VGA over real hardware: video mode, tick count,
// status byte, I/O ports, machine memory and the delay loop.
#include "platform/machine.h"

#include "platform/dos/dos_pc.h"

namespace {

// BusyWait measures in 256ths of the timer counter's steps, and keeps an
// overrun of up to a 32nd of a tick after a short wait.
enum : Byte { StepFractionBits = 8, KeptOverrunShift = 5 };

// (a x b) / c for a quotient below 2^32.
LongWord MulDiv(LongWord a, LongWord b, LongWord c) {
  LongWord quotient;
  LongWord high;
  asm("mull %[b]\n\tdivl %[c]"
      : "=a"(quotient), "=&d"(high)
      : "a"(a), [b] "rm"(b), [c] "rm"(c)
      : "cc");
  return quotient;
}

LongWord Ticks() {
  const volatile LongWord* count =
      reinterpret_cast<const volatile LongWord*>(DosPointer(0x40, 0x6C));
  return *count;
}

}  // namespace

// Port 43h takes the latch command for channel 0; port 40h then gives the
// counter, low byte first.
Word ReadTimerCounter() {
  // The latch command freezes both bytes until they are read; nothing else
  // in the machine reads channel 0, so interrupts may come in between.
  Word counter;
  asm volatile(
      "movb $0x00, %%al\n\t"
      "outb %%al, $0x43\n\t"
      "inb $0x40, %%al\n\t"
      "movb %%al, %%ah\n\t"
      "inb $0x40, %%al\n\t"
      "xchgb %%al, %%ah"
      : "=a"(counter)
      :
      : "memory");
  return counter;
}

// The counter is read far more often than it takes to run down half-way,
// so each difference is exact modulo 65536.
LongWord TimerStepsToTickEdge() {
  const LongWord start = BiosTickCount();
  Word last = ReadTimerCounter();
  LongWord units = 0;
  while (BiosTickCount() == start) {
    const Word now = ReadTimerCounter();
    units += static_cast<Word>(last - now);
    last = now;
  }
  return units;
}

// Counts the timer's steps over one whole BIOS tick, from one tick edge to
// the next.
void CalibrateBusyWait() {
  TimerStepsToTickEdge();
  const LongWord units = TimerStepsToTickEdge();
  // 65536 where the BIOS runs channel 0 as a rate generator (mode 2),
  // 131072 where it runs it as a square wave (mode 3: the counter steps by 2
  // and runs down twice a tick). Anything else (a timer reprogrammed by
  // another program) counts as the BIOS's usual square wave.
  Dos.UnitsPerTick = units > 60000 && units < 140000 ? units : 131072;
  Dos.LastCounter = ReadTimerCounter();
  Dos.Overrun = 0;
}

void BiosSetVideoMode(Byte mode) {
  DosRegisters r = {mode, 0, 0, 0};
  CallVideoBios(r);
}

LongWord BiosTickCount() {
  // The timer interrupt changes the four bytes; interrupts wait meanwhile.
  LongWord count;
  asm volatile("pushfw\n\tcli" : : : "memory");
  count = Ticks();
  asm volatile("popfw" : : : "memory", "cc");
  return count;
}

void WriteShowFlagByte(Byte value) { *DosPointer(0x40, 0xF0) = value; }

void PortWrite(Word port, Byte value) {
  asm volatile("outb %0, %1" : : "a"(value), "Nd"(port) : "memory");
}

Byte PortRead(Word port) {
  Byte value;
  asm volatile("inb %1, %0" : "=a"(value) : "Nd"(port) : "memory");
  return value;
}

Byte* FarAddress(FarPointer where) { return DosPointer(where.Segment, where.Offset); }

namespace {

// A wait timed by the timer's counter (BusyWait below).
[[gnu::noinline]] void WaitByTimer(Word iterations) {
  // Effects wait the same length after every step: the conversion is kept.
  if (iterations != Dos.LastIterations) {
    Dos.LastIterations = iterations;
    Dos.LastTarget = MulDiv(static_cast<LongWord>(iterations) << StepFractionBits, Dos.UnitsPerTick,
                            MicrosPerTick);
  }
  const LongWord target = Dos.LastTarget;
  LongWord elapsed = Dos.Overrun;
  if (elapsed >= target) {
    Dos.Overrun = elapsed - target;
    return;
  }
  Word last = Dos.LastCounter;
  for (;;) {
    const Word now = ReadTimerCounter();
    elapsed += static_cast<LongWord>(static_cast<Word>(last - now)) << StepFractionBits;
    last = now;
    if (elapsed >= target) break;
  }
  Dos.LastCounter = last;
  const LongWord over = elapsed - target;
  const LongWord most = Dos.UnitsPerTick << (StepFractionBits - KeptOverrunShift);
  const LongWord keep = target > most ? target : most;
  Dos.Overrun = over < keep ? over : keep;
}

}  // namespace

// The emulated PC runs 1,000,000 delay-loop iterations a second, so a wait
// of n iterations lasts n microseconds; here it is timed by the timer's
// counter, in 256ths of its steps so that a short wait's length in steps
// keeps its fraction (12 us are 28.6 steps of a square-wave counter). The
// time since the last look at the timer (the drawing between two steps of an
// effect) counts as part of the wait, and a wait that ran over shortens the
// following ones, so that an effect lasts as long as its waits add up to on
// a slow processor as on a fast one. Behind by at least a whole wait, a wait
// is over at once without a look at the timer: the steps of an effect whose
// drawing and look at the timer take longer than its wait (the interleaves'
// 12 us on a slow 386) catch up in runs of cheap steps, and the next look
// counts all the time they took. An overrun is kept up to the wait's own
// length or a 32nd of a tick (1.7 ms), whichever is longer: the next look
// then comes well before the counter has run down once more (every half tick
// as a square wave), which the difference of two readings cannot tell. After
// a long pause (between effects) the counter's difference is of no meaning:
// an effect may come out short by up to its first wait and that overrun.
void BusyWait(Word iterations) {
  if (iterations == Dos.LastIterations && Dos.Overrun >= Dos.LastTarget) {
    Dos.Overrun -= Dos.LastTarget;
    return;
  }
  WaitByTimer(iterations);
}
