// Field readers, the six-byte real and the Options letters of a slide record.
//
// The six-byte real arithmetic is done in integers on the 40-bit mantissas,
// as the run-time library's software floating point does it, so that the
// slide clock turns at exactly the same tick on every machine.
#include "library/library.h"

Word ReadWord(const Byte* at) { return static_cast<Word>(at[0] | (at[1] << 8)); }
Integer ReadInteger(const Byte* at) { return static_cast<Integer>(ReadWord(at)); }
LongInt ReadLongInt(const Byte* at) {
  return static_cast<LongInt>(static_cast<LongWord>(at[0]) | (static_cast<LongWord>(at[1]) << 8) |
                              (static_cast<LongWord>(at[2]) << 16) |
                              (static_cast<LongWord>(at[3]) << 24));
}

namespace {

const uint64_t HiddenBit = uint64_t{1} << 39;
const uint64_t FractionMask = HiddenBit - 1;

bool IsNegative(const SixByteReal& value) { return (value.Bytes[5] & 0x80) != 0; }

// The 39 fraction bits of bytes 1..5, sign bit left out.
uint64_t FractionOf(const SixByteReal& value) {
  uint64_t field = 0;
  for (int i = 5; i >= 1; --i) field = (field << 8) | value.Bytes[i];
  return field & FractionMask;
}

// The 40-bit mantissa with its hidden leading bit; 0 for a zero exponent.
uint64_t MantissaOf(const SixByteReal& value) {
  if (value.Bytes[0] == 0) return 0;
  return HiddenBit | FractionOf(value);
}

// Assembles a real from a sign, a biased exponent 1..255 and a 40-bit
// mantissa whose top bit is set.
SixByteReal Assemble(bool negative, Word exponent, uint64_t mantissa) {
  SixByteReal out = {};
  out.Bytes[0] = static_cast<Byte>(exponent);
  uint64_t field = mantissa & FractionMask;
  for (int i = 1; i <= 5; ++i) {
    out.Bytes[i] = static_cast<Byte>(field & 0xFF);
    field >>= 8;
  }
  if (negative) out.Bytes[5] |= 0x80;
  return out;
}

// The value as a signed number that orders exactly like the real: the
// biased exponent above the 39 fraction bits, negated for negative values.
int64_t OrderKey(const SixByteReal& value) {
  if (value.Bytes[0] == 0) return 0;
  const int64_t magnitude =
      static_cast<int64_t>((static_cast<uint64_t>(value.Bytes[0]) << 39) | FractionOf(value));
  return IsNegative(value) ? -magnitude : magnitude;
}

}  // namespace

SixByteReal SixByteRealFromLongInt(LongInt value) {
  if (value == 0) return SixByteReal{};
  const bool negative = value < 0;
  LongWord magnitude = negative ? 0u - static_cast<LongWord>(value) : static_cast<LongWord>(value);
  Word top = 31;
  while ((magnitude & (LongWord{1} << top)) == 0) --top;
  const uint64_t mantissa = static_cast<uint64_t>(magnitude) << (39 - top);
  return Assemble(negative, static_cast<Word>(129 + top), mantissa);
}

SixByteReal SixByteRealDivide(SixByteReal a, SixByteReal b) {
  const uint64_t dividend = MantissaOf(a);
  const uint64_t divisor = MantissaOf(b);
  // A zero divisor has no quotient; the callers never pass one. Answer 0
  // rather than run on with garbage.
  if (dividend == 0 || divisor == 0) return SixByteReal{};
  const bool negative = IsNegative(a) != IsNegative(b);
  int exponent = static_cast<int>(a.Bytes[0]) - static_cast<int>(b.Bytes[0]) + 129;
  // Long division, one quotient bit a step: 40 steps give 40 significant
  // bits, the rest of the quotient is dropped (truncation toward zero).
  uint64_t remainder = dividend;
  if (remainder < divisor) {
    remainder <<= 1;
    --exponent;
  }
  uint64_t quotient = 0;
  for (int bit = 0; bit < 40; ++bit) {
    quotient <<= 1;
    if (remainder >= divisor) {
      remainder -= divisor;
      quotient |= 1;
    }
    remainder <<= 1;
  }
  if (exponent < 1) return SixByteReal{};  // below the smallest real: 0
  if (exponent > 255) {
    // Beyond the largest real: the largest of that sign. Unreachable for the
    // slide clock, whose quotients stay below 2^27.
    return Assemble(negative, 255, (uint64_t{1} << 40) - 1);
  }
  return Assemble(negative, static_cast<Word>(exponent), quotient);
}

SixByteReal SixByteRealAbs(SixByteReal value) {
  value.Bytes[5] &= 0x7F;
  return value;
}

bool SixByteRealLess(SixByteReal a, SixByteReal b) { return OrderKey(a) < OrderKey(b); }

TextLine MakeTextLine(const char* text) {
  TextLine line;
  line.Text[0] = 0;
  while (text[line.Text[0]] != 0 && line.Text[0] < 255) {
    line.Text[line.Text[0] + 1] = static_cast<Byte>(text[line.Text[0]]);
    line.Text[0] = static_cast<Byte>(line.Text[0] + 1);
  }
  return line;
}

void AppendText(Byte* text, Byte room, const char* characters, Byte count) {
  for (Byte i = 0; i < count && text[0] < room; ++i) {
    text[0] = static_cast<Byte>(text[0] + 1);
    text[text[0]] = static_cast<Byte>(characters[i]);
  }
}

Byte OptionsShowFlag(const SlideRecord& record) {
  // The field has room for 5 letters; a length byte above that is cut to 5
  // so that nothing behind the record is looked at.
  Byte length = record.Options[0];
  if (length > 5) length = 5;
  for (Byte i = 1; i <= length; ++i) {
    if (record.Options[i] == 'F') return 1;
  }
  return 0;
}
