// The slide clock: the tick at which a slide's wait ends, computed in
// six-byte real arithmetic, against a table and an exact reference.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "kinetra/library/library_writer.h"
#include "library/library.h"
#include "platform/host/six_byte_real.h"
#include "show/show.h"

namespace {

SixByteReal FromMantissa(Byte exponent, uint64_t mantissa, bool negative = false) {
  SixByteReal r{};
  r.Bytes[0] = exponent;
  for (int i = 1; i <= 5; ++i) r.Bytes[i] = static_cast<Byte>(mantissa >> (8 * (i - 1)));
  r.Bytes[5] = static_cast<Byte>((r.Bytes[5] & 0x7F) | (negative ? 0x80 : 0));
  return r;
}

uint64_t MantissaOf(const SixByteReal& r) {
  uint64_t m = 0;
  for (int i = 5; i >= 1; --i) m = (m << 8) | r.Bytes[i];
  return (m & ((uint64_t{1} << 39) - 1)) | (uint64_t{1} << 39);
}

// Elapsed seconds for a tick difference, as the clock computes it.
SixByteReal ElapsedFor(LongInt delta) {
  return SixByteRealAbs(SixByteRealDivide(SixByteRealFromLongInt(delta), TicksPerSecond));
}

// The first tick difference at which "elapsed < displayTime" is false,
// found by counting up as the show's wait does.
LongInt TicksUntilEnd(SixByteReal displayTime) {
  LongInt n = 0;
  while (SixByteRealLess(ElapsedFor(n), displayTime)) ++n;
  return n;
}

// The smallest whole number not below displayTime x TicksPerSecond, exactly:
// both mantissas multiplied in 128 bits, the exponents added.
LongInt ExactTicks(const SixByteReal& displayTime) {
  if (displayTime.Bytes[0] == 0 || (displayTime.Bytes[5] & 0x80)) return 0;
  const unsigned __int128 product =
      static_cast<unsigned __int128>(MantissaOf(displayTime)) * MantissaOf(TicksPerSecond);
  // value = product x 2^(eD - 168 + eT - 168), with eT = 133.
  const int shift = 168 + 168 - 133 - displayTime.Bytes[0];
  const unsigned __int128 one = static_cast<unsigned __int128>(1) << shift;
  return static_cast<LongInt>((product + one - 1) >> shift);
}

TEST(SlideClockTicks, WaitEndsAtTheTabledTick) {
  struct Case {
    double seconds;
    LongInt ticks;
  } cases[] = {{0.25, 5}, {0.5, 10}, {1, 19}, {2, 37}, {3, 55}, {4, 73}, {5, 92}, {10, 183}};
  for (const Case& c : cases) {
    EXPECT_EQ(TicksUntilEnd(DoubleToSixByteReal(c.seconds)), c.ticks) << c.seconds;
  }
  // Zero and negative display times end at once.
  EXPECT_EQ(TicksUntilEnd(SixByteReal{}), 0);
  EXPECT_EQ(TicksUntilEnd(DoubleToSixByteReal(-3)), 0);
}

TEST(SlideClockTicks, ManyDisplayTimesMatchTheExactProduct) {
  std::vector<SixByteReal> times;
  for (int k = 1; k <= 1500; ++k) times.push_back(DoubleToSixByteReal(k / 100.0));
  // Display times whose product with the tick rate lies a hair below, on or
  // above a whole number: n / rate in 40 bits and its neighbours.
  for (LongInt n = 1; n <= 3000; n += 7) {
    const SixByteReal quotient =
        SixByteRealDivide(SixByteRealFromLongInt(n), TicksPerSecond);  // truncated
    const uint64_t m = MantissaOf(quotient);
    for (int step = -2; step <= 2; ++step) {
      const uint64_t near = m + step;
      if (near >> 39 != 1) continue;
      times.push_back(FromMantissa(quotient.Bytes[0], near));
    }
  }
  std::mt19937_64 random(1234);
  for (int i = 0; i < 400; ++i) {
    const Byte exponent = static_cast<Byte>(0x7A + random() % 16);  // about 1/128 .. 256 s
    times.push_back(FromMantissa(exponent, (uint64_t{1} << 39) | (random() & 0x7FFFFFFFFFULL)));
  }

  for (const SixByteReal& t : times) {
    const LongInt ticks = ExactTicks(t);
    ASSERT_GT(ticks, 0);
    // The wait still runs one tick before and ends at the exact tick, also
    // for a count that went backwards by as much.
    EXPECT_TRUE(SixByteRealLess(ElapsedFor(ticks - 1), t)) << SixByteRealToDouble(t);
    EXPECT_FALSE(SixByteRealLess(ElapsedFor(ticks), t)) << SixByteRealToDouble(t);
    EXPECT_TRUE(SixByteRealLess(ElapsedFor(-(ticks - 1)), t)) << SixByteRealToDouble(t);
    EXPECT_FALSE(SixByteRealLess(ElapsedFor(-ticks), t)) << SixByteRealToDouble(t);
  }
}

}  // namespace
