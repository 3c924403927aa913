// Picture blocks: the decoder on crafted blocks, and LoadPicture on root
// files written by the library writer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "kinetra/library/library_writer.h"
#include "kinetra/output_file.h"
#include "library/library.h"
#include "platform/console.h"
#include "platform/emulated/emulated_pc.h"
#include "platform/runtime.h"
#include "tests/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<Byte>;

// Marks bytes the decoder did not write. Blocks checked through Written must not decode to this
// value, or the result would be cut short there.
constexpr Byte kUntouched = 0xEE;

// Decodes `block` into a destination filled with kUntouched; the source is
// a whole ByteBuffer with the block at its start.
Bytes Decode(const Bytes& block) {
  Bytes source(block);
  // The padding differs from kUntouched, so a decoder that read on behind the block's size would
  // leave visible 0xCC bytes in the destination. The max keeps resize from cutting a longer block.
  source.resize(std::max<size_t>(block.size(), BufferSize), 0xCC);
  Bytes destination(BufferSize, kUntouched);
  DecodePicture(source.data(), static_cast<Word>(block.size()), destination.data());
  return destination;
}

// The decoded bytes up to the first untouched one.
Bytes Written(const Bytes& destination) {
  return Bytes(destination.begin(), std::find(destination.begin(), destination.end(), kUntouched));
}

TEST(DecodePicture, SmallBlocksOfBothForms) {
  // A block is a list of (count, value) pairs unless it begins with (0, 1), which marks the rest
  // as plain bytes. {3, 7, 0, 5, 2, 9} is thus three 7s, no 5s and two 9s, while a count of 0 in
  // any other place just writes nothing.
  struct Case {
    const char* what;
    Bytes block;
    Bytes written;
  } cases[] = {
      {"run-length pairs", {3, 7, 0, 5, 2, 9}, {7, 7, 7, 9, 9}},
      {"odd length: the last byte means nothing", {2, 4, 9}, {4, 4}},
      {"closing (0, 0) pairs write nothing", {1, 8, 0, 0, 0, 0}, {8}},
      {"stored", {0, 1, 5, 6, 7}, {5, 6, 7}},
      {"first pair (0, 1) is stored whatever follows", {0, 1, 3, 7}, {3, 7}},
      {"(0, 1) alone: stored and empty", {0, 1}, {}},
      {"(1, 0) is a run", {1, 0, 2, 3}, {0, 3, 3}},
      {"one byte", {0}, {}},
      {"nothing", {}, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(Written(Decode(c.block)), c.written) << c.what;
}

TEST(DecodePicture, StoredPictureFillsExactly64000Bytes) {
  Bytes picture(PictureSize);
  // The pattern repeats every 251 bytes, which divides neither 256 nor the row length 320, so a
  // copy displaced by a page or a row would not compare equal.
  for (size_t i = 0; i < picture.size(); ++i) picture[i] = static_cast<Byte>(i % 251);
  const Bytes out = Decode(kinetra::EncodeStored(picture));
  EXPECT_TRUE(std::equal(picture.begin(), picture.end(), out.begin()));
  EXPECT_TRUE(
      std::all_of(out.begin() + PictureSize, out.end(), [](Byte b) { return b == kUntouched; }));
}

TEST(DecodePicture, RunContinuesAcrossTheEndOfARow) {
  // 300 bytes of 1, then a run of 200 bytes of 2 from position 301.
  const Bytes out = Decode({255, 1, 45, 1, 200, 2});
  // 255 + 45 ones fill out[0] to out[299]. The twos begin 20 pixels before the end of the
  // 320-pixel row and go on into the next one; p counts from 1, hence out[p - 1].
  EXPECT_EQ(out[299], 1);
  for (size_t p = 301; p <= 500; ++p) ASSERT_EQ(out[p - 1], 2) << p;  // 20 + 180 pixels
  EXPECT_EQ(out[500], kUntouched);
}

TEST(DecodePicture, OutputBeyond65000BytesStopsWith201) {
  // 254 runs of 255 and one of 230: exactly 65000 bytes.
  Bytes exact;
  for (int i = 0; i < 254; ++i) exact.insert(exact.end(), {255, 4});
  exact.insert(exact.end(), {230, 4});
  emu::Boot(emu::Config{});
  Bytes out;
  // CatchEnd returns the exit code when the code under test ends the program, and nothing when it
  // returns normally. False therefore means that 65000 bytes, the full buffer, are still accepted.
  EXPECT_FALSE(emu::CatchEnd([&] { out = Decode(exact); }));
  EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](Byte b) { return b == 4; }));

  Bytes oneMore = exact;
  oneMore.insert(oneMore.end(), {1, 5});
  // Decode is not used here because its destination would be lost when the stop cuts the call
  // short; this one lives outside the lambda and can be examined afterwards.
  Bytes source(oneMore);
  source.resize(BufferSize);
  Bytes destination(BufferSize, kUntouched);
  EXPECT_EQ(emu::CatchEnd([&] {
              DecodePicture(source.data(), static_cast<Word>(oneMore.size()), destination.data());
            }),
            201);
  EXPECT_TRUE(std::all_of(destination.begin(), destination.end(), [](Byte b) { return b == 4; }))
      << "the first 65000 bytes are written before the stop";
}

// Both buffers hold 65000 bytes: a larger size is refused before a byte of
// the source is looked at, whatever the block's form.
TEST(DecodePicture, SizeAbove65000StopsWith201BeforeReading) {
  // Collects the console lines so that the full error text can be compared. One observer serves
  // all four boots, so the list is emptied on each pass.
  struct Lines : emu::Observer {
    std::vector<std::string> Written;
    void ConsoleLine(const emu::Machine&, std::string_view text) override {
      Written.emplace_back(text);
    }
  } watch;
  emu::Config config;
  config.Watch = &watch;
  for (const bool stored : {false, true}) {
    for (const Word size : {Word{65001}, Word{65535}}) {
      emu::Boot(config);
      watch.Written.clear();
      // At size 65001 neither form would overfill the destination: zero counts write nothing, and
      // the stored block holds 64999 bytes. The 201 must then come from the check on the size
      // itself. The source is as long as the largest size passed.
      Bytes source(65535, 0);  // runs of nothing, or a stored block of zeros
      if (stored) source[1] = 1;
      Bytes destination(BufferSize, kUntouched);
      EXPECT_EQ(emu::CatchEnd([&] { DecodePicture(source.data(), size, destination.data()); }), 201)
          << size << (stored ? " stored" : " run-length");
      EXPECT_EQ(watch.Written, std::vector<std::string>{"Runtime error 201 at 2000:0180."});
      EXPECT_EQ(Written(destination), Bytes{});
    }
  }
}

class LoadPictureTest : public ::testing::Test {
 protected:
  talonix_test::TempFolder Temp{"talonix-picture"};
  // Must stay below Temp: members are initialised in the order of declaration, and this one takes
  // its value from Temp.
  const fs::path Dir = Temp.Path();
  std::vector<std::string> Lines;

  class Recorder : public emu::Observer {
   public:
    std::vector<std::string>* Into = nullptr;
    void ConsoleLine(const emu::Machine&, std::string_view text) override {
      Into->emplace_back(text);
    }
  } Watch;

  std::vector<kinetra::SlideSpec> Slides;

  void SetUp() override {
    // Has to be set before the boot, since ConsoleLine writes through this pointer.
    Watch.Into = &Lines;
    Slides.resize(2);
    for (size_t i = 0; i < PictureSize; ++i) {
      // Each value fills two rows, which gives long runs. In the other picture neighbours differ
      // by 13 or 14 modulo 256, so every run has length 1 and the stored form is the shorter one.
      // Writing by index relies on a new SlideSpec already holding PictureSize bytes.
      Slides[0].Picture[i] = static_cast<Byte>(i / 640);            // run-length
      Slides[1].Picture[i] = static_cast<Byte>(i * 13 + (i >> 5));  // stored
    }
    kinetra::WriteFileAtomically(Dir / "TALONIX.EXE", kinetra::BuildRootFile(Slides));
    emu::Config config;
    config.Directory = Dir;
    config.Watch = &Watch;
    emu::Boot(config);
    // LoadPicture needs the slide table, so the start-up steps run in this order first. If one of
    // them ends the program, the assertion fails in SetUp and the test body is not run.
    ASSERT_FALSE(emu::CatchEnd([] {
      RunTimeStart();
      ConsoleStart();
      InitConfig();
      LoadSlideTable();
    }));
  }

  // Counts slides from 0, while LoadPicture and SlideEntry count from 1: after LoadPicture(2) the
  // matching call is PictureIs(1).
  bool PictureIs(size_t slide) {
    return std::equal(Slides[slide].Picture.begin(), Slides[slide].Picture.end(), PictureBuffer);
  }
};

TEST_F(LoadPictureTest, LoadsEachSlidesBlockWhateverItsForm) {
  EXPECT_FALSE(emu::CatchEnd([] { LoadPicture(2); }));
  EXPECT_TRUE(PictureIs(1));
  EXPECT_FALSE(emu::CatchEnd([] { LoadPicture(1); }));
  EXPECT_TRUE(PictureIs(0));
}

TEST_F(LoadPictureTest, BlockSizeZeroKeepsThePreviousPicture) {
  ASSERT_FALSE(emu::CatchEnd([] { LoadPicture(1); }));
  // Changes the table in memory, not the file. The size is a little-endian word, so both bytes are
  // cleared; slide 1's picture must then still be in the buffer.
  SlideEntry(2).BlockSize[0] = 0;
  SlideEntry(2).BlockSize[1] = 0;
  EXPECT_FALSE(emu::CatchEnd([] { LoadPicture(2); }));
  EXPECT_TRUE(PictureIs(0));
}

TEST_F(LoadPictureTest, BadBlocksAndSlideNumbersStop) {
  // Slide 2's block is the last in the file and has 2 + 64000 bytes, so a size of 64003 passes the
  // limit of 65000 but runs one byte past the end: 100, a short read. From 65001 on the size
  // itself is refused with 201.
  struct Case {
    const char* what;
    LongInt offset;  // new BlockOffset of slide 2, or -1 to keep
    Word size;       // new BlockSize of slide 2, or 0 to keep
    Integer slide;
    int code;
  } cases[] = {
      {"block past the end of the file", 0x7FFFFF00, 0, 2, 100},
      {"block reaching past the end", -1, 64003, 2, 100},
      {"block larger than the buffer", -1, 65001, 2, 201},
      {"largest block size", -1, 65535, 2, 201},
      {"slide 0", -1, 0, 0, 201},
      {"slide 71", -1, 0, 71, 201},
  };
  for (const Case& c : cases) {
    const Bytes packedBefore(PackedBuffer, PackedBuffer + BufferSize);
    // Kept so that each case changes an intact entry; it is put back after the call, before the
    // next case begins.
    SlideRecord saved = SlideEntry(2);
    if (c.offset >= 0) {
      for (int i = 0; i < 4; ++i)
        SlideEntry(2).BlockOffset[i] = static_cast<Byte>(c.offset >> (8 * i));
    }
    if (c.size != 0) {
      SlideEntry(2).BlockSize[0] = static_cast<Byte>(c.size);
      SlideEntry(2).BlockSize[1] = static_cast<Byte>(c.size >> 8);
    }
    Lines.clear();
    EXPECT_EQ(emu::CatchEnd([&] { LoadPicture(c.slide); }), c.code) << c.what;
    // An assertion and not an expectation, because Lines.back() on an empty vector is undefined.
    ASSERT_FALSE(Lines.empty()) << c.what;
    char expected[32];
    std::snprintf(expected, sizeof expected, "Runtime error %03d at ", c.code);
    // Compares the text up to and including "at ", 21 characters, and leaves the address behind it
    // open.
    EXPECT_EQ(Lines.back().substr(0, 21), expected) << c.what;
    SlideEntry(2) = saved;
    // Applies to the sizes 65001 and 65535. The slide-number cases also stop with 201, but their
    // size is 0 here, so they are passed over.
    if (c.code == 201 && c.size > BufferSize) {
      EXPECT_TRUE(std::equal(packedBefore.begin(), packedBefore.end(), PackedBuffer))
          << "nothing is read for " << c.what;
    }
  }
}

}  // namespace
