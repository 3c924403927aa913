// The console text layer over the 80x25 text screen, and the keyboard.
#pragma once

#include "platform/types.h"

// Step 2 of start-up: binds keyboard and screen to the console (switching to
// BIOS mode 03h when the display is not in a text mode), takes the attribute
// of the character under the cursor (blink cleared) and switches Ctrl-Break
// checking on.
void ConsoleStart();

// Writes a length-prefixed string (text[0] is the length, 0..255) at the
// cursor in the attribute in force, then CR LF. Acts on a pending Ctrl-Break
// after writing. A failed write is a run-time error stop.
void ConsoleWriteLine(const Byte* text);

// Fills the screen with blanks in the attribute in force; cursor top-left.
void ConsoleClearScreen();

// Keeps the background bits; 0..15 set the foreground with blink off,
// 16 and above set colour mod 16 with blink on.
void ConsoleSetTextColour(Byte colour);

// True when a keystroke waits in the BIOS queue or the scan code of an
// extended key is pending. Takes nothing out, never waits.
bool KeyWaiting();

// Waits for a keystroke and takes it out: blocks while the queue is empty,
// until a key or Ctrl-Break comes. An extended key yields 0, and the next
// call its scan code at once. Acts on a pending Ctrl-Break: empties the
// queue, writes "^C", exits with 255.
Byte ReadKeyChar();

// 'a'..'z' to 'A'..'Z'; every other value unchanged.
Byte UpperCase(Byte c);
