// The BIOS's own palettes and screen handling: the default DAC contents of
// the modes, and text output into the 80 x 25 cells at B800:0000.
#include <cstring>

#include "platform/emulated/machine_state.h"

namespace emu {

namespace {

// One of the nine hue wheels of the VGA default palette: 24 colours going
// round blue, magenta, red, yellow, green, cyan, from `low` to `high`
// through three evenly spaced levels.
void HueWheel(Byte* out, const Byte levels[5]) {
  const Byte lo = levels[0], hi = levels[4];
  int k = 0;
  auto put = [&](Byte r, Byte g, Byte b) {
    out[k++] = r;
    out[k++] = g;
    out[k++] = b;
  };
  for (int i = 0; i < 4; ++i) put(levels[i], lo, hi);  // blue to magenta
  for (int i = 4; i > 0; --i) put(hi, lo, levels[i]);  // magenta to red
  for (int i = 0; i < 4; ++i) put(hi, levels[i], lo);  // red to yellow
  for (int i = 4; i > 0; --i) put(levels[i], hi, lo);  // yellow to green
  for (int i = 0; i < 4; ++i) put(lo, hi, levels[i]);  // green to cyan
  for (int i = 4; i > 0; --i) put(lo, levels[i], hi);  // cyan to blue
}

}  // namespace

// Mode 13h: the 16 EGA colours, 16 greys, nine 24-colour hue wheels (three
// intensities, three saturations each) and 8 black entries.
void MachineState::LoadGraphicsDac() {
  static const Byte kEga[16][3] = {{0, 0, 0},    {0, 0, 42},   {0, 42, 0},   {0, 42, 42},
                                   {42, 0, 0},   {42, 0, 42},  {42, 21, 0},  {42, 42, 42},
                                   {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63},
                                   {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63}};
  static const Byte kGreys[16] = {0, 5, 8, 11, 14, 17, 20, 24, 28, 32, 36, 40, 45, 50, 56, 63};
  static const Byte kWheels[9][5] = {
      {0, 16, 31, 47, 63}, {31, 39, 47, 55, 63}, {45, 49, 54, 58, 63},
      {0, 7, 14, 21, 28},  {14, 17, 21, 24, 28}, {20, 22, 24, 26, 28},
      {0, 4, 8, 12, 16},   {8, 10, 12, 14, 16},  {11, 12, 13, 15, 16}};
  DacData.fill(0);
  Byte* p = DacData.data();
  for (const auto& colour : kEga) {
    for (Byte c : colour) *p++ = c;
  }
  for (Byte grey : kGreys) {
    for (int c = 0; c < 3; ++c) *p++ = grey;
  }
  for (const auto& wheel : kWheels) {
    HueWheel(p, wheel);
    p += 24 * 3;
  }
}

// Text modes: entries 0..63 hold the 64 colours of the EGA (bits 0..2 blue,
// green and red at two thirds, bits 3..5 at one third); the rest black.
void MachineState::LoadTextDac() {
  DacData.fill(0);
  for (int i = 0; i < 64; ++i) {
    DacData[i * 3 + 0] = static_cast<Byte>((i & 4 ? 42 : 0) + (i & 32 ? 21 : 0));
    DacData[i * 3 + 1] = static_cast<Byte>((i & 2 ? 42 : 0) + (i & 16 ? 21 : 0));
    DacData[i * 3 + 2] = static_cast<Byte>((i & 1 ? 42 : 0) + (i & 8 ? 21 : 0));
  }
}

bool MachineState::InTextMode() const { return BiosModeIsText(Mode); }

void MachineState::ClearText(Byte attribute) {
  Byte* cells = At(kTextMemory);
  for (size_t i = 0; i < kTextBytes; i += 2) {
    cells[i] = ' ';
    cells[i + 1] = attribute;
  }
}

void MachineState::LineFeed(Byte attribute) {
  if (Row < kTextRows - 1) {
    ++Row;
    return;
  }
  Byte* cells = At(kTextMemory);
  const size_t line = kTextColumns * 2;
  std::memmove(cells, cells + line, kTextBytes - line);
  for (size_t i = kTextBytes - line; i < kTextBytes; i += 2) {
    cells[i] = ' ';
    cells[i + 1] = attribute;
  }
}

// Bell does nothing here, backspace steps back within the line, CR and LF
// move the cursor; any other code is put in the cell under the cursor,
// which then moves on, wrapping at the last column.
void MachineState::PutChar(Byte c, Byte attribute, bool keepAttribute) {
  switch (c) {
    case 7:
      return;
    case 8:
      if (Column > 0) --Column;
      return;
    case 10:
      LineFeed(attribute);
      return;
    case 13:
      Column = 0;
      return;
    default:
      break;
  }
  Byte* cell = At(kTextMemory + (Row * kTextColumns + Column) * 2);
  cell[0] = c;
  if (!keepAttribute) cell[1] = attribute;
  if (++Column >= kTextColumns) {
    Column = 0;
    LineFeed(attribute);
  }
}

void MachineState::WriteText(std::string_view text, Byte attribute, bool keepAttribute) {
  for (char c : text) PutChar(static_cast<Byte>(c), attribute, keepAttribute);
}

void MachineState::NewLine(Byte attribute) {
  PutChar(13, attribute, true);
  PutChar(10, attribute, true);
}

}  // namespace emu
