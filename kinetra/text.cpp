#include "kinetra/text.h"

#include <cstdio>

#include "platform/host/code_page_437.h"

namespace kinetra {
namespace {}  // namespace

std::string JsonString(std::string_view bytes) {
  std::string out = "\"";
  for (char c : bytes) {
    unsigned char b = static_cast<unsigned char>(c);
    switch (b) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (b < 0x20 || b == 0x7F) {
          char escape[8];
          std::snprintf(escape, sizeof escape, "\\u%04x", b);
          out += escape;
        } else if (b >= 0x80) {
          AppendCp437Glyph(out, b);
        } else {
          out += c;
        }
    }
  }
  out += '"';
  return out;
}

}  // namespace kinetra
