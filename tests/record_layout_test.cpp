#include <gtest/gtest.h>

#include "library/library.h"

TEST(SlideRecordLayout, FieldsSitAtTheirFileOffsets) {
  SlideRecord r{};
  const Byte* base = reinterpret_cast<const Byte*>(&r);
  EXPECT_EQ(reinterpret_cast<const Byte*>(&r.BlockOffset) - base, 36);
  EXPECT_EQ(reinterpret_cast<const Byte*>(&r.BlockSize) - base, 42);
  EXPECT_EQ(reinterpret_cast<const Byte*>(&r.SlidePalette) - base, 48);
  EXPECT_EQ(reinterpret_cast<const Byte*>(&r.EntryEffect) - base, 816);
  EXPECT_EQ(reinterpret_cast<const Byte*>(&r.DirectChange) - base, 820);
  EXPECT_EQ(reinterpret_cast<const Byte*>(&r.DisplayTime) - base, 821);
  EXPECT_EQ(reinterpret_cast<const Byte*>(&r.Options) - base, 829);
}
