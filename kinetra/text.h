// JSON string literals for the text of the PC.
#pragma once

#include <string>
#include <string_view>

namespace kinetra {

// A JSON string literal (with quotes) for console text: control codes are
// escaped, bytes 128..255 are their code page 437 characters.
std::string JsonString(std::string_view bytes);

}  // namespace kinetra
