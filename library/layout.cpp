#include "library/library.h"

Word ReadWord(const Byte* at) { return static_cast<Word>(at[0] | (at[1] << 8)); }
Integer ReadInteger(const Byte* at) { return static_cast<Integer>(ReadWord(at)); }
LongInt ReadLongInt(const Byte* at) {
  return static_cast<LongInt>(static_cast<LongWord>(at[0]) | (static_cast<LongWord>(at[1]) << 8) |
                              (static_cast<LongWord>(at[2]) << 16) |
                              (static_cast<LongWord>(at[3]) << 24));
}
double SixByteRealToDouble(SixByteReal) { return 0; }
SixByteReal SixByteRealFromLongInt(LongInt) { return SixByteReal{}; }
SixByteReal SixByteRealDivide(SixByteReal a, SixByteReal) { return a; }
SixByteReal SixByteRealAbs(SixByteReal value) { return value; }
bool SixByteRealLess(SixByteReal, SixByteReal) { return false; }
Byte OptionsShowFlag(const SlideRecord&) { return 0; }
