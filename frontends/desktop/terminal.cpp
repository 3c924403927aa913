/*
 * Builds the byte strings that mirror the emulated console on a terminal; nothing is written here.
 * The line and the clear function both take their colours from AttributeSgr, and its empty result
 * also tells them that no reset is needed.
 */
#include "frontends/desktop/terminal.h"

#include <unistd.h>

#include <cstdint>

#include "platform/host/code_page_437.h"

namespace desk {
namespace {

// PC colour numbers (blue = 1, green = 2, red = 4) in the terminal's order
// (red = 1, green = 2, blue = 4).
constexpr int kAnsiColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

}  // namespace

bool TerminalAttached() { return isatty(STDOUT_FILENO) || isatty(STDERR_FILENO); }

std::string AttributeSgr(Byte attribute) {
  if (attribute == 0x07) return "";
  const int fg = attribute & 0x0F;
  const int bg = (attribute >> 4) & 0x07;
  std::string sgr = "\x1b[0;";
  // Foregrounds 8 to 15 take the bright codes from 90 on: 1Eh has foreground 14, so 90 +
  // kAnsiColour[6] = 93, and background 1 gives 44.
  sgr += std::to_string(fg < 8 ? 30 + kAnsiColour[fg] : 90 + kAnsiColour[fg - 8]);
  sgr += ';';
  sgr += std::to_string(40 + kAnsiColour[bg]);
  if (attribute & 0x80) sgr += ";5";
  sgr += 'm';
  return sgr;
}

std::string ConsoleLineBytes(std::string_view text, Byte attribute, bool ansi) {
  if (!ansi) return Cp437ToUtf8(text) + "\n";
  const std::string sgr = AttributeSgr(attribute);
  std::string out = "\r" + sgr + Cp437ToUtf8(text);
  if (!sgr.empty()) out += "\x1b[0m";
  return out + "\n";
}

std::string ConsoleClearBytes(Byte attribute, bool ansi) {
  if (!ansi) return "";
  const std::string sgr = AttributeSgr(attribute);
  return sgr + "\x1b[2J\x1b[H" + (sgr.empty() ? "" : "\x1b[0m");
}

}  // namespace desk
