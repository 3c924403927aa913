#include "platform/host/six_byte_real.h"

#include <cstdint>
#include <cstring>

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
