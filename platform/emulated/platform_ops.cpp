// The player's platform operations (platform/*.h) on the emulated PC.
#include <algorithm>
#include <cstdio>
#include <string>

#include "platform/common/random.h"
#include "platform/console.h"
#include "platform/emulated/machine_state.h"
#include "platform/machine.h"
#include "platform/runtime.h"

using emu::MachineState;
using emu::State;

namespace {

// Locations of the platform unit's own stops.
enum : Word {
  SiteAllocate = 0x0010,
};

// Bit 7 of the request means that memory is kept: 0x93 selects mode 0x13 without clearing. The
// cursor goes home either way; modes other than these two leave memory and DAC alone.
void SetMode(MachineState& m, Byte requested) {
  const Byte mode = requested & 0x7F;
  const bool clear = (requested & 0x80) == 0;
  m.Mode = mode;
  *m.At(emu::kVideoModeAddress) = mode;
  m.Row = 0;
  m.Column = 0;
  if (mode == BiosModeGraphics) {
    if (clear) {
      Byte* window = m.At(emu::kGraphicsMemory);
      std::fill(window, window + emu::kGraphicsWindow, Byte{0});
    }
    m.LoadGraphicsDac();
  } else if (mode == BiosModeText) {
    if (clear) m.ClearText(0x07);
    m.LoadTextDac();
  }
  if (emu::Observer* watch = m.Watch()) watch->ModeSet(m, mode);
}

// The first byte is the length, so 0 gives an empty view. The view points into the caller's bytes
// and must not outlive them.
std::string_view LineText(const Byte* text) {
  return std::string_view(reinterpret_cast<const char*>(text + 1), text[0]);
}

}  // namespace

namespace emu {

// Ctrl-Break as the console layer handles it: the keyboard queue emptied,
// "^C" and a line end on the screen, the program ended with 255.
void MachineState::ActOnBreak() {
  BreakNoted = false;
  Queue.clear();
  ScanPending = false;
  WriteText("^C", Attribute, false);
  NewLine(Attribute);
  if (Observer* watch = Watch()) watch->ConsoleLine(*this, "^C");
  // End throws ProgramEnded, so callers never get control back and the screen must be finished
  // before this.
  End(255);
}

}  // namespace emu

// ---- run-time support ----

void RunTimeStart() { State().Operation(); }

Byte* Allocate(Word size) {
  MachineState& m = State();
  m.Operation();
  if (m.HeapEnd - m.HeapNext < size) RunTimeErrorStop(ErrorOutOfMemory, UnitPlatform, SiteAllocate);
  Byte* block = m.At(m.HeapNext);
  // Rounds the next start up to a multiple of 8: from 0x1000, a size of 5 leads to 0x1008. The min
  // stops it at HeapEnd, or the unsigned subtraction above could wrap to a huge free room.
  m.HeapNext = std::min(m.HeapEnd, (m.HeapNext + size + 7) & ~uint32_t{7});
  return block;
}

void ProgramExit(Byte code) {
  MachineState& m = State();
  m.Operation();
  m.End(code);
}

void RunTimeErrorStop(Byte code, Word unit, Word site) {
  MachineState& m = State();
  m.Operation();
  char line[40];
  std::snprintf(line, sizeof line, "Runtime error %03u at %04X:%04X.", unsigned{code},
                unsigned{unit}, unsigned{site});
  // DOS character output goes through the BIOS teletype: on the text screen
  // it writes at the cursor and leaves the cells' attributes alone.
  if (m.InTextMode()) {
    // Taken from the cell under the cursor. As the text keeps each cell's own attribute, this one
    // shows only in a line that scrolling brings in.
    const Byte fill = m.At(emu::kTextMemory + (m.Row * emu::kTextColumns + m.Column) * 2)[1];
    m.WriteText(line, fill, true);
    m.NewLine(fill);
  }
  if (emu::Observer* watch = m.Watch()) watch->ConsoleLine(m, line);
  m.End(code);
}

void DisableInterrupts() {
  MachineState& m = State();
  m.Operation();
  m.Interrupts = false;
}

void EnableInterrupts() {
  MachineState& m = State();
  m.Operation();
  m.Interrupts = true;
}

void RandomSeedFromClock() {
  MachineState& m = State();
  m.Operation();
  m.RandomSeed = RandomSeedFromTime(DosTimeFromTicks(m.TickCount()));
}

Word RandomBelow(Word n) {
  MachineState& m = State();
  m.Operation();
  // Scripted draws are used up first and leave RandomSeed alone. A draw of 10 with n = 7 gives 3,
  // and n = 0 gives 0 instead of dividing by zero.
  if (!m.ScriptedDraws.empty()) {
    const Word draw = m.ScriptedDraws.front();
    m.ScriptedDraws.pop_front();
    return n == 0 ? 0 : static_cast<Word>(draw % n);
  }
  return RandomDraw(m.RandomSeed, n);
}

// ---- BIOS and VGA ----

void BiosSetVideoMode(Byte mode) {
  MachineState& m = State();
  m.Operation();
  SetMode(m, mode);
}

LongWord BiosTickCount() {
  MachineState& m = State();
  // A repeated poll moves the clock on, so the count must be read after it; a loop that waits for
  // a tick gets ahead this way.
  m.Poll(emu::PollTicks);
  return m.TickCount();
}

void WriteShowFlagByte(Byte value) {
  MachineState& m = State();
  m.Operation();
  *m.At(emu::kShowFlagAddress) = value;
  if (emu::Observer* watch = m.Watch()) watch->ShowFlagWritten(m, value);
}

void PortWrite(Word port, Byte value) {
  MachineState& m = State();
  m.Operation();
  bool dacLoaded = false;
  switch (port) {
    case DacReadIndexPort:
      m.DacReadIndex = value;
      // A new index of either kind drops a half-finished triple, so the next data byte is the
      // first of its entry.
      m.DacReadComponent = m.DacWriteComponent = 0;
      m.DacReading = true;
      break;
    case DacWriteIndexPort:
      m.DacWriteIndex = value;
      m.DacReadComponent = m.DacWriteComponent = 0;
      m.DacReading = false;
      break;
    case DacDataPort:
      // Entry 5 fills bytes 15 to 17. The mask keeps six bits, so 0xFF is stored as 63.
      m.DacData[m.DacWriteIndex * 3 + m.DacWriteComponent] = value & 0x3F;
      if (++m.DacWriteComponent == 3) {
        m.DacWriteComponent = 0;
        // Tested before the increment, which wraps the byte-sized index from 255 to 0. The table
        // counts as loaded when the last component of entry 255 arrives.
        dacLoaded = m.DacWriteIndex == 255;
        ++m.DacWriteIndex;
      }
      break;
    default:
      break;
  }
  if (emu::Observer* watch = m.Watch()) {
    watch->PortWritten(m, port, value);
    if (dacLoaded) watch->DacLoaded(m);
  }
}

Byte PortRead(Word port) {
  MachineState& m = State();
  Byte value = 0xFF;
  switch (port) {
    case InputStatusPort:
      // Comes before the retrace test, since a repeated poll moves the clock and with it the
      // answer.
      m.Poll(emu::PollRetrace);
      value = m.InRetrace() ? VerticalRetraceBit : 0;
      break;
    case DacDataPort:
      m.Operation();
      value = m.DacData[m.DacReadIndex * 3 + m.DacReadComponent];
      if (++m.DacReadComponent == 3) {
        m.DacReadComponent = 0;
        ++m.DacReadIndex;
      }
      break;
    case DacWriteIndexPort:
      m.Operation();
      value = m.DacWriteIndex;
      break;
    case DacReadIndexPort:
      m.Operation();
      value = m.DacReading ? 3 : 0;
      break;
    default:
      m.Operation();
      break;
  }
  if (emu::Observer* watch = m.Watch()) watch->PortReadDone(m, port, value);
  return value;
}

Byte* FarAddress(FarPointer where) {
  MachineState& m = State();
  m.Operation();
  // At wraps at 1 MB: FFFF:FFFF makes 0x10FFEF, which lands at 0x0FFEF.
  return m.At(uint32_t{where.Segment} * 16 + where.Offset);
}

void BusyWait(Word iterations) {
  MachineState& m = State();
  m.Operation();
  if (emu::Observer* watch = m.Watch()) watch->BusyWaited(m, iterations);
  const uint64_t speed = m.Setup.Speed == 0 ? 1 : m.Setup.Speed;
  // Speed counts iterations per second. The carried remainder keeps short waits from losing time:
  // at a speed of 3, starting with no remainder, three waits of one iteration take 333333333,
  // 333333333 and 333333334 nanoseconds, one second in all.
  const uint64_t total = m.BusyRemainder + uint64_t{iterations} * emu::kNanosPerSecond;
  m.BusyRemainder = total % speed;
  m.AdvanceTo(m.NowNanos + total / speed);
}

// ---- console and keyboard ----

void ConsoleStart() {
  MachineState& m = State();
  m.Operation();
  if (!m.InTextMode()) SetMode(m, BiosModeText);
  // Output goes on in the colours under the cursor, less the blink bit: 0x87 becomes 0x07. The
  // mode is set first, as that moves the cursor and can rewrite the cells.
  m.Attribute = m.At(emu::kTextMemory + (m.Row * emu::kTextColumns + m.Column) * 2)[1] & 0x7F;
  m.CheckBreak = true;
}

void ConsoleWriteLine(const Byte* text) {
  MachineState& m = State();
  m.Operation();
  const std::string_view line = LineText(text);
  m.WriteText(line, m.Attribute, false);
  m.NewLine(m.Attribute);
  if (emu::Observer* watch = m.Watch()) watch->ConsoleLine(m, line);
  // A noted break waits until the line is written and reported, then ends the program.
  if (m.BreakNoted) m.ActOnBreak();
}

void ConsoleClearScreen() {
  MachineState& m = State();
  m.Operation();
  m.ClearText(m.Attribute);
  m.Row = 0;
  m.Column = 0;
  if (emu::Observer* watch = m.Watch()) watch->ConsoleCleared(m);
}

void ConsoleSetTextColour(Byte colour) {
  MachineState& m = State();
  m.Operation();
  // Colours above 15 blink: 20 becomes 0x84, which over an attribute of 0x17 gives 0x94. The
  // background bits stay, and an earlier blink bit goes.
  const Byte foreground = colour > 15 ? static_cast<Byte>((colour & 0x0F) | 0x80) : colour;
  m.Attribute = static_cast<Byte>((m.Attribute & 0x70) | foreground);
}

bool KeyWaiting() {
  MachineState& m = State();
  m.Poll(emu::PollKeyboard);
  return !m.Queue.empty() || m.ScanPending;
}

Byte ReadKeyChar() {
  MachineState& m = State();
  m.Operation();
  Byte code;
  // A key without a character takes two calls: the first returns 0, the next its scan code, ahead
  // of anything queued.
  if (m.ScanPending) {
    m.ScanPending = false;
    code = m.PendingScan;
  } else {
    // Waits for the next scripted key, or until the run ends. An observer
    // may type keys as the clock moves, so with one the clock goes from
    // event to event, and stops where a key was typed; with none, and
    // neither a key nor an end ahead, nothing could ever come and the run
    // ends at once.
    while (m.Queue.empty()) {
      if (m.Watch() != nullptr) {
        m.AdvanceTo(m.NextEventAfter(m.NowNanos), true);
      } else if (m.NextScripted < m.Setup.Keys.size()) {
        m.AdvanceTo(m.Setup.Keys[m.NextScripted].AtNanos);
      } else if (m.Setup.UntilNanos) {
        // One nanosecond beyond the end, since the run ends only when the clock passes UntilNanos.
        m.AdvanceTo(std::max(m.NowNanos, *m.Setup.UntilNanos) + 1);
      } else {
        m.End(emu::kTimedOutExitCode, true);
      }
    }
    const emu::Keystroke key = m.Queue.front();
    m.Queue.pop_front();
    code = key.Char;
    if (code == 0) {
      m.ScanPending = true;
      m.PendingScan = key.Scan;
    }
  }
  // On a break the key just taken is neither reported nor returned.
  if (m.BreakNoted) m.ActOnBreak();
  if (emu::Observer* watch = m.Watch()) watch->KeyRead(m, code);
  return code;
}
