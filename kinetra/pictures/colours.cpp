/*
 * Turns colour text into RGB values and back. One constant table serves parsing, the list of names
 * and the text for messages, so a new entry reaches all three. Parsing tries hex digits first,
 * then names, and reports failure as an empty result, not an exception.
 */
#include "kinetra/pictures/colours.h"

#include <cctype>

namespace kinetra {
namespace {

// Name must be in lower case, as ParseColour lowers its input before comparing.
struct NamedColour {
  std::string_view Name;
  Rgb Colour;
};

// The sixteen basic colours of HTML and CSS, with the same values, and the
// names people also write: grey, cyan and magenta (the first name of a
// colour is the one messages give it).
constexpr NamedColour kNamedColours[] = {
    {"black", {0, 0, 0}},      {"white", {255, 255, 255}},  {"grey", {128, 128, 128}},
    {"gray", {128, 128, 128}}, {"silver", {192, 192, 192}}, {"red", {255, 0, 0}},
    {"maroon", {128, 0, 0}},   {"yellow", {255, 255, 0}},   {"olive", {128, 128, 0}},
    {"lime", {0, 255, 0}},     {"green", {0, 128, 0}},      {"cyan", {0, 255, 255}},
    {"aqua", {0, 255, 255}},   {"teal", {0, 128, 128}},     {"blue", {0, 0, 255}},
    {"navy", {0, 0, 128}},     {"magenta", {255, 0, 255}},  {"fuchsia", {255, 0, 255}},
    {"purple", {128, 0, 128}},
};

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lower >= 'a' && lower <= 'f') return lower - 'a' + 10;
  return -1;
}

}  // namespace

std::optional<Rgb> ParseColour(std::string_view text) {
  if (text.size() == 7 && text[0] == '#') {
    Rgb colour{};
    for (int c = 0; c < 3; ++c) {
      // The pairs sit at 1-2, 3-4 and 5-6, after the '#'.
      const int high = HexDigit(text[1 + 2 * c]), low = HexDigit(text[2 + 2 * c]);
      if (high < 0 || low < 0) return std::nullopt;
      // "1a" gives 1 * 16 + 10 = 26; "ff" gives 255, so a pair always fits the byte.
      colour[c] = static_cast<uint8_t>(high * 16 + low);
    }
    return colour;
  }
  // A '#' text of another length, such as "#fff", also gets here and matches no name.
  std::string lower;
  for (char c : text) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const NamedColour& named : kNamedColours) {
    if (lower == named.Name) return named.Colour;
  }
  return std::nullopt;
}

const std::vector<std::string_view>& ColourNames() {
  // Built on the first call; the views point at string literals, so they stay valid.
  static const std::vector<std::string_view> names = [] {
    std::vector<std::string_view> all;
    for (const NamedColour& named : kNamedColours) all.push_back(named.Name);
    return all;
  }();
  return names;
}

std::string ColourText(const Rgb& colour) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex = "#";
  for (uint8_t component : colour) {
    // High digit first, zeros kept: 26 becomes "1a" and 5 becomes "05", so ParseColour can read
    // the hex back.
    hex += kDigits[component >> 4];
    hex += kDigits[component & 15];
  }
  for (const NamedColour& named : kNamedColours) {
    if (named.Colour == colour) return std::string(named.Name) + " (" + hex + ")";
  }
  return hex;
}

}  // namespace kinetra
