// Key names for scripted keystrokes, with the character and scan codes the
// PC keyboard BIOS puts in its queue for them (US layout).
#include <cctype>
#include <cstring>

#include "platform/emulated/emulated_pc.h"

namespace emu {

namespace {

struct NamedKey {
  const char* Name;
  Byte Char;
  Byte Scan;
};

constexpr NamedKey kNamedKeys[] = {
    {"Esc", 27, 1},   {"Enter", 13, 28}, {"Space", 32, 57}, {"Tab", 9, 15},  {"Backspace", 8, 14},
    {"F1", 0, 59},    {"F2", 0, 60},     {"F3", 0, 61},     {"F4", 0, 62},   {"F5", 0, 63},
    {"F6", 0, 64},    {"F7", 0, 65},     {"F8", 0, 66},     {"F9", 0, 67},   {"F10", 0, 68},
    {"F11", 0, 133},  {"F12", 0, 134},   {"Up", 0, 72},     {"Down", 0, 80}, {"Left", 0, 75},
    {"Right", 0, 77}, {"Home", 0, 71},   {"End", 0, 79},    {"PgUp", 0, 73}, {"PgDn", 0, 81},
    {"Ins", 0, 82},   {"Del", 0, 83},    {"CtrlC", 3, 46},
};

// The keys of the main block, unshifted and shifted, each row starting at
// the scan code given.
struct KeyRow {
  Byte FirstScan;
  const char* Plain;
  const char* Shifted;
};

constexpr KeyRow kRows[] = {
    {2, "1234567890-=", "!@#$%^&*()_+"},
    {16, "qwertyuiop[]", "QWERTYUIOP{}"},
    {30, "asdfghjkl;'`", "ASDFGHJKL:\"~"},
    {43, "\\zxcvbnm,./", "|ZXCVBNM<>?"},
    {57, " ", " "},
};

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

}  // namespace

std::optional<Keystroke> ParseKeyName(std::string_view name) {
  if (name.size() == 1) {
    const char c = name[0];
    for (const KeyRow& row : kRows) {
      for (const char* keys : {row.Plain, row.Shifted}) {
        if (const char* at = std::strchr(keys, c); at != nullptr && c != '\0') {
          return Keystroke{static_cast<Byte>(c), static_cast<Byte>(row.FirstScan + (at - keys)),
                           false};
        }
      }
    }
    return std::nullopt;
  }
  if (SameIgnoringCase(name, "CtrlBreak")) return Keystroke{0, 0, true};
  for (const NamedKey& key : kNamedKeys) {
    if (SameIgnoringCase(name, key.Name)) return Keystroke{key.Char, key.Scan, false};
  }
  return std::nullopt;
}

}  // namespace emu
