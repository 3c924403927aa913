/*
 * Turns raw bytes into text fit for JSON, a terminal or a sentence, and picks the likely intended
 * word for a mistyped one. JsonString and TerminalText walk their input by position and share
 * Utf8Sequence, whose result says how many bytes to take as one character, or, when 0, that a
 * single byte must be replaced. NearestWord ranks its candidates with EditDistance. Nothing is
 * kept between calls.
 */
#include "kinetra/text.h"

#include <algorithm>
#include <cstdio>

#include "platform/host/code_page_437.h"

namespace kinetra {

namespace {

// The length of the valid UTF-8 sequence at the start of `text` and its code
// point; 0 when it is none (a lone byte, an overlong form, a surrogate).
size_t Utf8Sequence(std::string_view text, char32_t& point) {
  // Needs at least one byte in `text`; both callers stop before the end. After a result of 0,
  // `point` may hold a partial value, so the length must be tested first.
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  size_t length = 0;
  char32_t least = 0;
  if (lead < 0x80) {
    point = lead;
    return 1;
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2, point = lead & 0x1F, least = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, point = lead & 0x0F, least = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, point = lead & 0x07, least = 0x10000;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  for (size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
    // Each continuation byte adds six bits: C3 A9 starts with 3 and gives (3 << 6) | 0x29 = 0xE9.
    point = (point << 6) | (byte(i) & 0x3F);
  }
  // `least` catches overlong forms: C0 AF decodes to 0x2F, below the 0x80 that two bytes must
  // reach.
  if (point < least || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) return 0;
  return length;
}

}  // namespace

std::string JsonString(std::string_view bytes, TextOf whose) {
  std::string out = "\"";
  for (size_t at = 0; at < bytes.size(); ++at) {
    const char c = bytes[at];
    // Plain char may be signed; without the cast, bytes from 0x80 up could compare as negative and
    // be taken for control codes.
    const unsigned char b = static_cast<unsigned char>(c);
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
        } else if (b >= 0x80 && whose == TextOf::Pc) {
          AppendCp437Glyph(out, b);
        } else if (b >= 0x80) {
          // JSON is UTF-8: a byte of the host's text that is none (a file
          // name in another encoding) stands as the replacement character.
          char32_t point = 0;
          const size_t length = Utf8Sequence(bytes.substr(at), point);
          // Only one byte is consumed here, so the next is tried afresh: E2 82 41 becomes two
          // replacement characters and then "A".
          if (length == 0) {
            out += "\\ufffd";
          } else {
            out.append(bytes.substr(at, length));
            // The loop's own ++at steps over the last byte of the sequence.
            at += length - 1;
          }
        } else {
          out += c;
        }
    }
  }
  out += '"';
  return out;
}

namespace {

// Bytes above 0x7F fail whether char is signed (negative, below 0x20) or unsigned (above 0x7E).
bool Printable(char c) { return c >= 0x20 && c <= 0x7E; }

}  // namespace

bool IsPrintableAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), Printable);
}

std::string PrintableAscii(std::string_view text, char standIn) {
  std::string out;
  for (char c : text) out += Printable(c) ? c : standIn;
  return out;
}

std::string TerminalText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  char escape[8];
  for (size_t at = 0; at < text.size();) {
    char32_t point = 0;
    const size_t length = Utf8Sequence(text.substr(at), point);
    if (length == 0) {
      std::snprintf(escape, sizeof escape, "\\x%02x", static_cast<unsigned char>(text[at]));
      out += escape;
      ++at;
      continue;
    }
    if ((point < 0x20 && point != '\t') || point == 0x7F) {
      std::snprintf(escape, sizeof escape, "\\x%02x", static_cast<unsigned>(point));
      out += escape;
    } else if (point >= 0x80 && point <= 0x9F) {
      std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(point));
      out += escape;
    } else {
      out.append(text.substr(at, length));
    }
    at += length;
  }
  return out;
}

std::string ListText(const std::vector<std::string>& items, std::string_view last) {
  std::string text;
  for (size_t i = 0; i < items.size(); ++i) {
    // The separator goes before an item, and the last item takes the word instead of a comma; a
    // single item gets neither.
    if (i > 0) text += i + 1 == items.size() ? " " + std::string(last) + " " : ", ";
    text += items[i];
  }
  return text;
}

size_t EditDistance(std::string_view a, std::string_view b) {
  // d[i][j]: the distance between the first i bytes of a and the first j of b.
  std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
  for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
      // For "ab" and "ba" this takes d[0][0] + 1 = 1, where substitutions alone would cost 2.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);  // two letters swapped
      }
    }
  }
  return d[a.size()][b.size()];
}

std::string NearestWord(std::string_view word, const std::vector<std::string_view>& candidates) {
  std::string_view best;
  size_t bestDistance = 0;
  for (std::string_view candidate : candidates) {
    const size_t distance = EditDistance(word, candidate);
    // The strict comparison keeps the earliest of equally near candidates.
    if (best.empty() || distance < bestDistance) {
      best = candidate;
      bestDistance = distance;
    }
  }
  // The longer word sets the limit: 7 bytes allow 2 steps, and 2 bytes still allow 1. An exact
  // match (distance 0) returns empty, since there is nothing to suggest.
  const size_t allowed = std::max<size_t>(1, std::max(word.size(), best.size()) / 3);
  if (best.empty() || bestDistance == 0 || bestDistance > allowed) return {};
  return std::string(best);
}

}  // namespace kinetra
