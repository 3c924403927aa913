#include "platform/host/six_byte_real.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <stdexcept>

double SixByteRealToDouble(SixByteReal value) {
  if (value.Bytes[0] == 0) return 0.0;
  // The 39 fraction bits of bytes 1..5; bit 7 of byte 5 is the sign.
  uint64_t fraction = 0;
  for (int i = 5; i >= 1; --i) fraction = (fraction << 8) | value.Bytes[i];
  fraction &= (uint64_t{1} << 39) - 1;
  // Exponent bias 129 becomes the double's 1023; the 39 fraction bits fill
  // the top of the double's 52. Every six-byte real fits exactly.
  const uint64_t exponent = static_cast<uint64_t>(value.Bytes[0]) - 129 + 1023;
  uint64_t bits = (exponent << 52) | (fraction << 13);
  if ((value.Bytes[5] & 0x80) != 0) bits |= uint64_t{1} << 63;
  // Copied rather than std::bit_cast, which Emscripten's library lacks.
  double result;
  std::memcpy(&result, &bits, sizeof result);
  return result;
}

// Rounds to the nearest six-byte real, ties to even: the 53-bit mantissa of
// the double loses its 13 lowest bits, and a carry out of the 40 bits moves
// the exponent up. Values below the smallest normal six-byte real (2^-128)
// become 0, since the format has no denormals; values at or above 2^127
// after rounding, infinities and NaN throw.
SixByteReal DoubleToSixByteReal(double value) {
  if (!std::isfinite(value)) throw std::range_error("not a finite number");
  SixByteReal out{};
  if (value == 0) return out;
  const bool negative = std::signbit(value);
  int exponent = 0;
  const double fraction = std::frexp(std::fabs(value), &exponent);      // [0.5, 1)
  uint64_t mantissa = static_cast<uint64_t>(std::ldexp(fraction, 53));  // [2^52, 2^53)
  const uint64_t dropped = mantissa & 0x1FFF;
  mantissa >>= 13;  // 40 bits, top bit set
  if (dropped > 0x1000 || (dropped == 0x1000 && (mantissa & 1))) ++mantissa;
  int biased = exponent + 128;  // value = 1.f * 2^(exponent - 1), bias 129
  if (mantissa == (uint64_t{1} << 40)) {
    mantissa >>= 1;
    ++biased;
  }
  if (biased < 1) return out;
  if (biased > 255) throw std::range_error("too large for a six-byte real");
  uint64_t field = mantissa & ((uint64_t{1} << 39) - 1);
  if (negative) field |= uint64_t{1} << 39;
  out.Bytes[0] = static_cast<uint8_t>(biased);
  for (int i = 0; i < 5; ++i) out.Bytes[1 + i] = static_cast<uint8_t>(field >> (8 * i));
  return out;
}
