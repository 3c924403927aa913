// The PC's character set, code page 437, as UTF-8 for the host's terminal
// and files, and the letter case of its text. Host-side: shared by the
// emulated PC, the desktop player and the tools.
#pragma once

#include <string>
#include <string_view>

// Appends the glyph the PC's character generator shows for `code`, as UTF-8.
// Control codes become their glyphs (0 a blank, 1 a face, ...), so no byte
// can act on a terminal.
void AppendCp437Glyph(std::string& out, unsigned char code);

// Text of the PC (a screen line, a console line) as UTF-8, glyph by glyph.
std::string Cp437ToUtf8(std::string_view text);

// True when `a` and `b` are the same text but for the case of the letters
// 'a'..'z' (UpperCase, platform/console.h): the accented letters of the code
// page count as different, as they do to DOS and the run-time library.
bool SameIgnoringCase(std::string_view a, std::string_view b);
