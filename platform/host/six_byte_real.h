// The slide library's six-byte reals as host doubles and back: for the tools
// that read and write slide records, never for the player.
#pragma once

#include "platform/types.h"

// Exact conversion of a six-byte real to a 64-bit IEEE 754 double.
double SixByteRealToDouble(SixByteReal value);

// The six-byte real nearest to `value` (ties to even); 0 for 0 and for
// values too small to hold. Throws std::range_error for values too large.
SixByteReal DoubleToSixByteReal(double value);
