// The slide library's six-byte reals as host doubles: for the tools that
// read and write slide records, never for the player.
#pragma once

#include "library/library.h"

// Exact conversion of a six-byte real to a 64-bit IEEE 754 double.
double SixByteRealToDouble(SixByteReal value);
