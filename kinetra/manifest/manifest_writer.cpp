/*
 * Turns a show name and its slide records into TOML text, returned as a string, with helpers that
 * format strings, times and effect numbers as TOML values.
 */
#include "kinetra/manifest/manifest_writer.h"

#include <charconv>
#include <sstream>
#include <string_view>

#include "kinetra/manifest/manifest.h"
#include "platform/host/six_byte_real.h"

namespace kinetra {

namespace {

std::string Quoted(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    // A backslash goes before each quote or backslash, so a"b becomes "a\"b".
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// The shortest decimal that reads back as the same double, always with a
// decimal point or exponent so that it stays a TOML float.
std::string FloatText(double value) {
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  std::string text(buffer, result.ptr);
  // 5 gives "5" and becomes "5.0", while "1e+20" stays; the 'n' keeps "inf" and "nan" from gaining
  // a suffix.
  if (text.find_first_of(".en") == std::string::npos) text += ".0";
  return text;
}

std::string EffectValue(int16_t effect) {
  const char* name = EffectName(effect);
  // 6 gives "box-in" in quotes; 12 has no name and stays a bare integer.
  return name != nullptr ? Quoted(name) : std::to_string(effect);
}

}  // namespace

std::string WriteManifestText(const std::string& showName,
                              const std::vector<ManifestEntry>& slides) {
  std::ostringstream out;
  // The show's name must precede the first [[slide]], as TOML gives later keys to that table.
  out << "# Show manifest written by kinetra extract; `kinetra build` on it gives\n"
         "# the same library.\n"
      << "name = " << Quoted(showName) << "\n";
  for (const ManifestEntry& s : slides) {
    out << "\n[[slide]]\n"
        << "picture = " << Quoted(s.Picture) << "\n"
        << "name = " << Quoted(s.Name) << "\n"
        << "description = " << Quoted(s.Description) << "\n"
        << "time = " << FloatText(SixByteRealToDouble(s.DisplayTime)) << "\n"
        << "entry = " << EffectValue(s.EntryEffect) << "\n"
        << "exit = " << EffectValue(s.ExitEffect) << "\n";
    if (s.DirectChange == 0 || s.DirectChange == 1) {
      out << "direct = " << (s.DirectChange ? "true" : "false") << "\n";
    } else {
      // Values such as 2 stay numbers, since a boolean would lose them.
      out << "direct = " << static_cast<int>(s.DirectChange) << "\n";
    }
    out << "options = " << Quoted(s.Options) << "\n";
    // Left out when true.
    if (!s.BlackEntry0) out << "black-entry-0 = false\n";
  }
  return out.str();
}

}  // namespace kinetra
