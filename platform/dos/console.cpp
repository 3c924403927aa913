// The console text layer over the BIOS and the 80 x 25 text screen at
// B800:0000, and the keyboard through INT 16h.
#include "platform/console.h"

#include "platform/dos/dos_pc.h"
#include "platform/vga.h"

namespace {

enum : Byte {
  Columns = TextColumns,
  Rows = TextRows,
};

Byte* Cell(Byte row, Byte column) {
  return DosPointer(TextMemorySegment, static_cast<Word>((row * Columns + column) * 2));
}

void ReadCursor() {
  DosRegisters r = {0x0300, 0, 0, 0};
  CallVideoBios(r);
  Dos.Row = static_cast<Byte>(r.Dx >> 8);
  Dos.Column = static_cast<Byte>(r.Dx);
  if (Dos.Row >= Rows) Dos.Row = Rows - 1;
  if (Dos.Column >= Columns) Dos.Column = Columns - 1;
}

void PlaceCursor() {
  DosRegisters r = {0x0200, 0, 0, static_cast<Word>(Dos.Row << 8 | Dos.Column)};
  CallVideoBios(r);
}

void BlankLine(Byte row, Byte attribute) {
  for (Byte c = 0; c < Columns; ++c) {
    Byte* cell = Cell(row, c);
    cell[0] = ' ';
    cell[1] = attribute;
  }
}

// On the last line a line feed scrolls the screen up by one line; the new
// line is blank in the attribute in force.
void LineFeed() {
  if (Dos.Row < Rows - 1) {
    ++Dos.Row;
    return;
  }
  Byte* screen = Cell(0, 0);
  for (Word i = 0; i < (Rows - 1) * Columns * 2; ++i) screen[i] = screen[i + Columns * 2];
  BlankLine(Rows - 1, Dos.Attribute);
}

// Bell does nothing, backspace steps back within the line, CR and LF move the
// cursor; any other code goes into the cell under the cursor, which then
// moves on, wrapping at the last column.
void PutChar(Byte c) {
  switch (c) {
    case 7:
      return;
    case 8:
      if (Dos.Column > 0) --Dos.Column;
      return;
    case 10:
      LineFeed();
      return;
    case 13:
      Dos.Column = 0;
      return;
    default:
      break;
  }
  Byte* cell = Cell(Dos.Row, Dos.Column);
  cell[0] = c;
  cell[1] = Dos.Attribute;
  if (++Dos.Column >= Columns) {
    Dos.Column = 0;
    LineFeed();
  }
}

void WriteLine(const Byte* text) {
  ReadCursor();
  for (Word i = 1; i <= text[0]; ++i) PutChar(text[i]);
  PutChar(13);
  PutChar(10);
  PlaceCursor();
}

bool BiosKeyWaiting() {
  bool waiting;
  asm volatile(
      "int $0x16\n\t"
      "setnz %[waiting]"
      : [waiting] "=q"(waiting)
      : "a"(Word{0x0100})
      : "memory", "cc");
  return waiting;
}

Word BiosReadKey() {
  Word key = 0x0000;
  asm volatile("int $0x16" : "+a"(key) : : "memory", "cc");
  return key;
}

// Ctrl-Break: the keyboard queue emptied, "^C" and a line end, exit 255.
[[noreturn]] void ActOnBreak() {
  DosBreakNoted = 0;
  while (BiosKeyWaiting()) BiosReadKey();
  Dos.ScanPending = false;
  const Byte caret[] = {2, '^', 'C'};
  WriteLine(caret);
  DosExit(255);
}

}  // namespace

void ConsoleStart() {
  DosRegisters r = {0x0F00, 0, 0, 0};
  CallVideoBios(r);
  if (!BiosModeIsText(static_cast<Byte>(r.Ax & 0x7F))) {
    r = {BiosModeText, 0, 0, 0};  // AH 00h: set the mode in AL
    CallVideoBios(r);
  }
  // The attribute of the character under the cursor, blinking off.
  r = {0x0800, 0, 0, 0};
  CallVideoBios(r);
  Dos.Attribute = static_cast<Byte>((r.Ax >> 8) & 0x7F);
  TakeVector(VectorBreak);
}

void ConsoleWriteLine(const Byte* text) {
  WriteLine(text);
  if (DosBreakNoted) ActOnBreak();
}

void ConsoleClearScreen() {
  for (Byte row = 0; row < Rows; ++row) BlankLine(row, Dos.Attribute);
  Dos.Row = 0;
  Dos.Column = 0;
  PlaceCursor();
}

void ConsoleSetTextColour(Byte colour) {
  const Byte foreground = colour > 15 ? static_cast<Byte>((colour & 0x0F) | 0x80) : colour;
  Dos.Attribute = static_cast<Byte>((Dos.Attribute & 0x70) | foreground);
}

bool KeyWaiting() { return Dos.ScanPending || BiosKeyWaiting(); }

Byte ReadKeyChar() {
  Byte code;
  if (Dos.ScanPending) {
    Dos.ScanPending = false;
    code = Dos.PendingScan;
  } else {
    const Word key = BiosReadKey();
    code = static_cast<Byte>(key);
    if (code == 0) {
      Dos.ScanPending = true;
      Dos.PendingScan = static_cast<Byte>(key >> 8);
    }
  }
  if (DosBreakNoted) ActOnBreak();
  return code;
}
