// Text as the PC shows it: code page 437 bytes turned into UTF-8, and JSON
// string literals.
#pragma once

#include <string>
#include <string_view>

namespace kinetra {

// The glyph the PC's character generator shows for `code`, as UTF-8.
// Code 0 and 255 show as blanks.
std::string Cp437Glyph(unsigned char code);

// A line of the text screen as UTF-8: every byte is its glyph.
std::string ScreenTextToUtf8(std::string_view line);

// A JSON string literal (with quotes) for console text: control codes are
// escaped, bytes 128..255 are their code page 437 characters.
std::string JsonString(std::string_view bytes);

}  // namespace kinetra
