// Field readers, the six-byte real and its arithmetic, the Options letters.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "library/library.h"
#include "platform/host/six_byte_real.h"

namespace {

// Takes the bytes in storage order: exponent, then the mantissa from its lowest to its highest
// byte, with the sign in the top bit of b5. The value is 1.mantissa times 2^(e - 0x81), so
// Real(0x82, 0, 0, 0, 0, 0x40) is 1.5 * 2 = 3.
SixByteReal Real(Byte e, Byte b1, Byte b2, Byte b3, Byte b4, Byte b5) {
  return SixByteReal{{e, b1, b2, b3, b4, b5}};
}

// The 40-bit mantissa with its hidden bit, for checks in integers.
uint64_t Mantissa(const SixByteReal& r) {
  uint64_t m = 0;
  // Starts at Bytes[5] because it is the most significant byte. Its top bit, bit 39 of the result,
  // holds the sign, so the return masks it off and puts the leading 1 there: AA AA AA AA 2A gives
  // 0xAAAAAAAAAA.
  for (int i = 5; i >= 1; --i) m = (m << 8) | r.Bytes[i];
  return (m & ((uint64_t{1} << 39) - 1)) | (uint64_t{1} << 39);
}

TEST(LibraryFields, ReadLittleEndianNumbers) {
  // The last two bytes are read both ways, as unsigned 0xFFFE and as signed -2, and the LongInt
  // puts the first word in its low half.
  const Byte bytes[] = {0x34, 0x12, 0xFE, 0xFF};
  EXPECT_EQ(ReadWord(bytes), 0x1234);
  EXPECT_EQ(ReadInteger(bytes + 2), -2);
  EXPECT_EQ(ReadWord(bytes + 2), 0xFFFE);
  EXPECT_EQ(ReadLongInt(bytes), static_cast<LongInt>(0xFFFE1234));
}

TEST(SixByteRealConversion, ConvertsExactlyToDouble) {
  // The longer expected values are the 40-bit mantissa as an integer, scaled by 2^(exponent - 0x81
  // - 39). For 0x85 that is 4 - 39 = -35, for 0xFF it is 126 - 39.
  struct Case {
    SixByteReal r;
    double value;
  } cases[] = {
      {Real(0x82, 0, 0, 0, 0, 0), 2.0},
      {Real(0x7F, 0, 0, 0, 0, 0), 0.25},
      {Real(0x83, 0, 0, 0, 0, 0), 4.0},
      {Real(0x82, 0, 0, 0, 0, 0x40), 3.0},
      {Real(0x81, 0, 0, 0, 0, 0x80), -1.0},
      {Real(0x00, 0x12, 0x34, 0x56, 0x78, 0x9A), 0.0},  // exponent 0 is 0 whatever follows
      {Real(0x85, 0x9A, 0x99, 0x99, 0x99, 0x11), std::ldexp(0x919999999AULL, -35)},
      {Real(0x01, 0, 0, 0, 0, 0), std::ldexp(1.0, -128)},
      {Real(0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF), -std::ldexp(0xFFFFFFFFFFULL, 126 - 39)},
  };
  // Plain equality is right here: a double has 53 mantissa bits, so 40 bits fit without rounding.
  for (const Case& c : cases) EXPECT_EQ(SixByteRealToDouble(c.r), c.value) << c.value;
  // The mantissa 0x919999999A is even, so the value is a multiple of 2^-34 and 34 decimals print
  // it completely. This shows what the six bytes hold in place of 18.2.
  char text[64];
  std::snprintf(text, sizeof text, "%.34f",
                SixByteRealToDouble(Real(0x85, 0x9A, 0x99, 0x99, 0x99, 0x11)));
  EXPECT_STREQ(text, "18.2000000000116415321826934814453125");
}

TEST(SixByteRealArithmetic, FromLongIntIsExact) {
  // A 32-bit integer fits in the 40-bit mantissa, so no case may round. INT32_MIN is listed
  // because its magnitude has no positive LongInt, and 0x40000001 because its highest and lowest
  // bits are far apart.
  for (LongInt v : {0, 1, -1, 19, 92, -100, 1573040, INT32_MAX, INT32_MIN, 0x40000001}) {
    EXPECT_EQ(SixByteRealToDouble(SixByteRealFromLongInt(v)), static_cast<double>(v)) << v;
  }
  const SixByteReal two = SixByteRealFromLongInt(2);
  EXPECT_EQ(std::memcmp(two.Bytes, Real(0x82, 0, 0, 0, 0, 0).Bytes, 6), 0);
}

TEST(SixByteRealArithmetic, DivisionTruncatesTowardZeroTo40Bits) {
  const SixByteReal one = SixByteRealFromLongInt(1);
  const SixByteReal three = SixByteRealFromLongInt(3);
  // 1/3 = 0.0101..., truncated: the mantissa is 1010...1010, not ...1011.
  const SixByteReal third = SixByteRealDivide(one, three);
  // 1/3 is 1.0101... * 2^-2, hence the exponent 0x81 - 2 = 0x7F. The first bit dropped is a 1, so
  // rounding to nearest would end the mantissa in AB.
  EXPECT_EQ(third.Bytes[0], 0x7F);
  EXPECT_EQ(Mantissa(third), 0xAAAAAAAAAAULL);
  // Truncation toward zero treats both signs alike; rounding down would give -1/3 a larger
  // magnitude than 1/3.
  const SixByteReal minusThird = SixByteRealDivide(SixByteRealFromLongInt(-1), three);
  EXPECT_EQ(SixByteRealToDouble(minusThird), -SixByteRealToDouble(third));
  EXPECT_EQ(SixByteRealToDouble(SixByteRealDivide(SixByteRealFromLongInt(6), three)), 2.0);
  EXPECT_EQ(SixByteRealToDouble(SixByteRealDivide(SixByteRealFromLongInt(-6), three)), -2.0);
  EXPECT_EQ(SixByteRealToDouble(SixByteRealDivide(SixByteReal{}, three)), 0.0);
  // 2/3: the dividend's mantissa is the smaller one.
  const SixByteReal twoThirds = SixByteRealDivide(SixByteRealFromLongInt(2), three);
  // 1.0 / 1.5 is below 1, so the quotient is shifted up one place and the exponent drops from 0x81
  // to 0x80. The mantissa equals that of 1/3, since 2/3 is just its double.
  EXPECT_EQ(twoThirds.Bytes[0], 0x80);
  EXPECT_EQ(Mantissa(twoThirds), 0xAAAAAAAAAAULL);
  // Dividing by zero has no answer; it gives 0 rather than garbage.
  EXPECT_EQ(SixByteRealDivide(one, SixByteReal{}).Bytes[0], 0);
}

TEST(SixByteRealArithmetic, AbsAndExactComparison) {
  EXPECT_EQ(SixByteRealToDouble(SixByteRealAbs(Real(0x81, 0, 0, 0, 0, 0x80))), 1.0);
  EXPECT_EQ(SixByteRealToDouble(SixByteRealAbs(Real(0x82, 0, 0, 0, 0, 0x40))), 3.0);

  // Exponent 0 makes the value 0, so neither the mantissa bytes nor the sign bit may order two
  // zeros: both directions of zeroJunk and negZero expect false.
  const SixByteReal zeroJunk = Real(0, 1, 2, 3, 4, 0x85);  // 0, sign bit set or not
  const SixByteReal negZero = Real(0, 0, 0, 0, 0, 0x80);
  const SixByteReal twoUp = Real(0x82, 1, 0, 0, 0, 0);  // 2 + 2^-38
  const SixByteReal three = Real(0x82, 0, 0, 0, 0, 0x40);
  const SixByteReal minusOne = Real(0x81, 0, 0, 0, 0, 0x80);
  const SixByteReal minusTwo = Real(0x82, 0, 0, 0, 0, 0x80);
  const SixByteReal two = Real(0x82, 0, 0, 0, 0, 0);
  // Most pairs appear in both orders, so a comparison that mixes up less and less-or-equal is
  // caught. Among negatives the larger magnitude is the smaller number, as with -2 and -1.
  struct Case {
    SixByteReal a, b;
    bool less;
  } cases[] = {
      {two, twoUp, true},          {twoUp, two, false},
      {two, two, false},           {twoUp, three, true},
      {minusTwo, minusOne, true},  {minusOne, minusTwo, false},
      {minusOne, zeroJunk, true},  {zeroJunk, two, true},
      {zeroJunk, negZero, false},  {negZero, zeroJunk, false},
      {zeroJunk, minusOne, false}, {Real(0x7F, 0, 0, 0, 0, 0), two, true},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(SixByteRealLess(cases[i].a, cases[i].b), cases[i].less) << "case " << i;
  }
}

TEST(SlideRecordOptions, CapitalFAmongTheFieldsLettersSetsTheFlag) {
  struct Case {
    Byte length;
    const char* letters;  // the field's 5 bytes
    Byte flag;
  } cases[] = {
      {1, "F\0\0\0\0", 1}, {2, "XF\0\0\0", 1},  {2, "FF\0\0\0", 1}, {1, "f\0\0\0\0", 0},
      {1, "X\0\0\0\0", 0}, {0, "F\0\0\0\0", 0},  // the letters behind the length count not
      {5, "abcdF", 1},     {255, "abcdF", 1},    // a length above 5 looks at 5 letters
      {6, "abcde", 0},
  };
  for (const Case& c : cases) {
    SlideRecord r{};
    r.Options[0] = c.length;
    // Copies a fixed 5 bytes because the letters contain zero bytes, at which a string copy would
    // stop.
    std::memcpy(r.Options + 1, c.letters, 5);
    // What lies behind the record must not count: put an F there.
    Byte behind[sizeof(SlideRecord) + 1];
    // The row with length 6 and "abcde" has no F of its own, so its flag would turn to 1 if the
    // length were followed beyond the 5 letters into this byte.
    std::memcpy(behind, &r, sizeof r);
    behind[sizeof r] = 'F';
    EXPECT_EQ(OptionsShowFlag(*reinterpret_cast<SlideRecord*>(behind)), c.flag)
        << int(c.length) << " " << std::string(c.letters, 5);
  }
}

}  // namespace
