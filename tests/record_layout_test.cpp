// The slide record as the player holds it: every field at its file offset.
#include <gtest/gtest.h>

#include <cstddef>

#include "library/library.h"

// Compares the compiler's offset of each listed field with the one the file uses, so padding, a
// reordered field or a changed width shows up here. A widened field shifts those after it:
// SlidePalette runs from 48 for 768 bytes, which puts EntryEffect at 816.
TEST(SlideRecordLayout, FieldsSitAtTheirFileOffsets) {
  struct Field {
    const char* name;
    size_t offset;
    size_t expected;
  } fields[] = {
      {"Name", offsetof(SlideRecord, Name), 0},
      {"Description", offsetof(SlideRecord, Description), 10},
      {"BlockOffset", offsetof(SlideRecord, BlockOffset), 36},
      {"VideoModeNumber", offsetof(SlideRecord, VideoModeNumber), 40},
      {"BlockSize", offsetof(SlideRecord, BlockSize), 42},
      {"Unused44", offsetof(SlideRecord, Unused44), 44},
      {"SlidePalette", offsetof(SlideRecord, SlidePalette), 48},
      {"EntryEffect", offsetof(SlideRecord, EntryEffect), 816},
      {"ExitEffect", offsetof(SlideRecord, ExitEffect), 818},
      {"DirectChange", offsetof(SlideRecord, DirectChange), 820},
      {"DisplayTime", offsetof(SlideRecord, DisplayTime), 821},
      {"Unused827", offsetof(SlideRecord, Unused827), 827},
      {"Options", offsetof(SlideRecord, Options), 829},
  };
  for (const Field& f : fields) EXPECT_EQ(f.offset, f.expected) << f.name;
  // Options starts at 829 and ends the record 6 bytes later; growth there would move no offset.
  EXPECT_EQ(sizeof(SlideRecord), 835u);
  EXPECT_EQ(alignof(SlideRecord), 1u) << "records lie back to back in the table";
}
