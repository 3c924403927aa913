// The keys of the PC keyboard (US layout) and the codes the keyboard BIOS
// puts in its queue for them. Host-side: the emulated PC's key names and the
// desktop window's keys both read these tables.
//
// A key's place is given as a USB keyboard reports it (HID usage page 07h);
// SDL's scancodes are these numbers.
#pragma once

#include "platform/types.h"

// The typewriter block: the scan code and the character codes the BIOS gives
// for the key alone, with Shift and with Ctrl (-1: Ctrl+key queues nothing;
// for Ctrl+2 the BIOS queues character 0 with scan code 3).
struct PcTypewriterKey {
  Byte Usage;
  const char* Name;  // its name in key scripts; null where its character names it
  Byte Scan;
  char Plain;
  char Shifted;
  int Ctrl;
};

inline constexpr PcTypewriterKey PcTypewriterKeys[] = {
    {41, "Esc", 0x01, 27, 27, 27},       {30, nullptr, 0x02, '1', '!', -1},
    {31, nullptr, 0x03, '2', '@', 0},    {32, nullptr, 0x04, '3', '#', -1},
    {33, nullptr, 0x05, '4', '$', -1},   {34, nullptr, 0x06, '5', '%', -1},
    {35, nullptr, 0x07, '6', '^', 30},   {36, nullptr, 0x08, '7', '&', -1},
    {37, nullptr, 0x09, '8', '*', -1},   {38, nullptr, 0x0A, '9', '(', -1},
    {39, nullptr, 0x0B, '0', ')', -1},   {45, nullptr, 0x0C, '-', '_', 31},
    {46, nullptr, 0x0D, '=', '+', -1},   {42, "Backspace", 0x0E, 8, 8, 127},
    {43, "Tab", 0x0F, 9, 0, -1},         {20, nullptr, 0x10, 'q', 'Q', 17},
    {26, nullptr, 0x11, 'w', 'W', 23},   {8, nullptr, 0x12, 'e', 'E', 5},
    {21, nullptr, 0x13, 'r', 'R', 18},   {23, nullptr, 0x14, 't', 'T', 20},
    {28, nullptr, 0x15, 'y', 'Y', 25},   {24, nullptr, 0x16, 'u', 'U', 21},
    {12, nullptr, 0x17, 'i', 'I', 9},    {18, nullptr, 0x18, 'o', 'O', 15},
    {19, nullptr, 0x19, 'p', 'P', 16},   {47, nullptr, 0x1A, '[', '{', 27},
    {48, nullptr, 0x1B, ']', '}', 29},   {40, "Enter", 0x1C, 13, 13, 10},
    {4, nullptr, 0x1E, 'a', 'A', 1},     {22, nullptr, 0x1F, 's', 'S', 19},
    {7, nullptr, 0x20, 'd', 'D', 4},     {9, nullptr, 0x21, 'f', 'F', 6},
    {10, nullptr, 0x22, 'g', 'G', 7},    {11, nullptr, 0x23, 'h', 'H', 8},
    {13, nullptr, 0x24, 'j', 'J', 10},   {14, nullptr, 0x25, 'k', 'K', 11},
    {15, nullptr, 0x26, 'l', 'L', 12},   {51, nullptr, 0x27, ';', ':', -1},
    {52, nullptr, 0x28, '\'', '"', -1},  {53, nullptr, 0x29, '`', '~', -1},
    {49, nullptr, 0x2B, '\\', '|', 28},  {29, nullptr, 0x2C, 'z', 'Z', 26},
    {27, nullptr, 0x2D, 'x', 'X', 24},   {6, nullptr, 0x2E, 'c', 'C', 3},
    {25, nullptr, 0x2F, 'v', 'V', 22},   {5, nullptr, 0x30, 'b', 'B', 2},
    {17, nullptr, 0x31, 'n', 'N', 14},   {16, nullptr, 0x32, 'm', 'M', 13},
    {54, nullptr, 0x33, ',', '<', -1},   {55, nullptr, 0x34, '.', '>', -1},
    {56, nullptr, 0x35, '/', '?', -1},   {44, "Space", 0x39, ' ', ' ', ' '},
    {100, nullptr, 0x56, '\\', '|', -1},  // the key left of Z on keyboards outside the US
};

// With Alt, the keys of the digit row (scan codes 02h..0Dh) give character 0
// and scan codes 78h..83h instead of their own.
constexpr bool InDigitRow(Byte scan) { return scan >= 0x02 && scan <= 0x0D; }
constexpr Byte AltDigitRowScan(Byte scan) { return static_cast<Byte>(scan - 0x02 + 0x78); }

// The function keys: character 0 and a scan code, alone, with Shift, with
// Ctrl and with Alt.
struct PcFunctionKey {
  Byte Usage;
  const char* Name;
  Byte Plain, Shifted, Ctrl, Alt;
};

inline constexpr PcFunctionKey PcFunctionKeys[] = {
    {58, "F1", 59, 84, 94, 104},   {59, "F2", 60, 85, 95, 105},     {60, "F3", 61, 86, 96, 106},
    {61, "F4", 62, 87, 97, 107},   {62, "F5", 63, 88, 98, 108},     {63, "F6", 64, 89, 99, 109},
    {64, "F7", 65, 90, 100, 110},  {65, "F8", 66, 91, 101, 111},    {66, "F9", 67, 92, 102, 112},
    {67, "F10", 68, 93, 103, 113}, {68, "F11", 133, 135, 137, 139}, {69, "F12", 134, 136, 138, 140},
};

// The cursor block and its twins on the keypad: character 0 and the scan
// code, which Ctrl changes for six of them (Shift and Alt leave it alone).
// With Num Lock on, the keypad twin gives its digit instead.
struct PcCursorKey {
  Byte Usage;
  Byte KeypadUsage;
  const char* Name;
  Byte Scan;
  Byte Ctrl;
  char KeypadDigit;
};

inline constexpr PcCursorKey PcCursorKeys[] = {
    {74, 95, "Home", 71, 119, '7'}, {82, 96, "Up", 72, 72, '8'},     {75, 97, "PgUp", 73, 132, '9'},
    {80, 92, "Left", 75, 115, '4'}, {79, 94, "Right", 77, 116, '6'}, {77, 89, "End", 79, 117, '1'},
    {81, 90, "Down", 80, 80, '2'},  {78, 91, "PgDn", 81, 118, '3'},  {73, 98, "Ins", 82, 82, '0'},
    {76, 99, "Del", 83, 83, '.'},
};

// The keypad's other keys: the character alone and with Ctrl, and the scan
// code. A NumLockOnly key gives its character only with Num Lock on (Shift
// turning it back off), and nothing otherwise.
struct PcKeypadKey {
  Byte Usage;
  char Plain;
  char Ctrl;
  Byte Scan;
  bool NumLockOnly;
};

inline constexpr PcKeypadKey PcKeypadKeys[] = {
    {84, '/', '/', 0x35, false}, {85, '*', '*', 0x37, false}, {86, '-', '-', 0x4A, false},
    {87, '+', '+', 0x4E, false}, {88, 13, 10, 0x1C, false},   {93, '5', '5', 0x4C, true},
};

// What pressing a key does on the PC, given its place (a USB keyboard usage)
// and the modifiers held: a keystroke for the BIOS queue, nothing (a lone
// Shift, a lock key), or Alt+Enter, which a host window keeps for itself to
// switch fullscreen. Positions are read as on a US keyboard, whatever layout
// the host uses, as DOS without a keyboard driver does. Ctrl+Pause (and
// Ctrl+Scroll Lock) is Ctrl-Break.
struct PcModifiers {
  bool Shift = false;
  bool Ctrl = false;
  bool Alt = false;
  bool CapsLock = false;
  bool NumLock = false;
};

struct PcKeyPress {
  enum class Kind { None, Keystroke, ToggleFullscreen };
  Kind What = Kind::None;
  Byte Char = 0;
  Byte Scan = 0;
  bool CtrlBreak = false;
};

PcKeyPress PcKeyFor(int usage, PcModifiers mods);
