// Text of the PC and of kinetra's messages: JSON string literals, printable
// ASCII, lists in a sentence, and the nearest of several words for a word
// mistyped.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kinetra {

// Whose text a string is: the PC's (code page 437: slide names and
// descriptions, console lines, DOS file names) or the host's (UTF-8: paths
// on this machine).
enum class TextOf { Pc, Host };

// A JSON string literal (with quotes). Control codes are escaped; bytes
// 128..255 of the PC's text are their code page 437 characters, the host's
// pass as they are. Every JSON kinetra writes (the trace, info --json) takes
// its strings from here.
std::string JsonString(std::string_view bytes, TextOf whose = TextOf::Pc);

// Whether every byte is printable ASCII (0x20..0x7E).
bool IsPrintableAscii(std::string_view text);
// The text with each byte outside printable ASCII replaced by `stand_in`.
std::string PrintableAscii(std::string_view text, char standIn = '?');

// Items as a sentence lists them: "a", "a or b", "a, b or c" (with `last`
// "and": "a, b and c").
std::string ListText(const std::vector<std::string>& items, std::string_view last = "or");

// The edit distance between a and b: insertions, deletions, substitutions
// and swaps of two neighbouring letters, each one step.
size_t EditDistance(std::string_view a, std::string_view b);
// The candidate nearest to `word`, when it is near enough to be a likely
// typing mistake (at most a third of its letters differ); else empty.
std::string NearestWord(std::string_view word, const std::vector<std::string_view>& candidates);

}  // namespace kinetra
