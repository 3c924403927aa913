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
// UTF-8 passes as it is, and a byte of the host's that is not UTF-8 becomes
// U+FFFD. Every JSON kinetra writes (the trace, info --json) takes
// its strings from here.
std::string JsonString(std::string_view bytes, TextOf whose = TextOf::Pc);

// Whether every byte is printable ASCII (0x20..0x7E).
bool IsPrintableAscii(std::string_view text);
// The text with each byte outside printable ASCII replaced by `stand_in`.
std::string PrintableAscii(std::string_view text, char standIn = '?');

// Text as it can go to a terminal: UTF-8 passes, but control codes (C0,
// DEL and C1: ESC, BEL, NUL ...) become "\x1b"-style escapes ("\u009b" for
// the C1 codes, written in UTF-8), and so does every byte that is not part
// of valid UTF-8. Tabs stay. Every line kinetra's reporter prints goes
// through it, so that nothing from a manifest or a file name can move the
// cursor, change colours or ring the bell.
std::string TerminalText(std::string_view text);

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
