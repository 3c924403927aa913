// The library writer: six-byte reals from doubles, the two block forms, the
// root file layout and the atomic write.
#include "kinetra/library/library_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "kinetra/output_file.h"
#include "library/library.h"
#include "platform/host/six_byte_real.h"
#include "tests/temp_folder.h"

namespace {

using kinetra::Bytes;

// Writes the bytes in storage order, exponent first, so that a failed comparison shows all six at
// once.
std::string Hex(const SixByteReal& r) {
  char text[32];
  std::snprintf(text, sizeof text, "%02X %02X %02X %02X %02X %02X", r.Bytes[0], r.Bytes[1],
                r.Bytes[2], r.Bytes[3], r.Bytes[4], r.Bytes[5]);
  return text;
}

// A picture of horizontal stripes: long runs, so the run-length form wins.
Bytes Stripes() {
  Bytes p(PictureSize);
  // Each of the 200 rows has its own value and takes two pairs, 255 + 65 pixels. That makes 800
  // bytes, and 804 with the two closing pairs.
  for (size_t i = 0; i < p.size(); ++i) p[i] = static_cast<uint8_t>(i / 320);
  return p;
}

// Every neighbour differs: the run-length form would take 128004 bytes.
Bytes Noise() {
  Bytes p(PictureSize);
  // The | 1 makes each value odd and the ^ (i & 1) then makes it even at odd positions. Odd and
  // even bytes alternate, so two neighbours cannot be equal, and 64000 pairs and the two closing
  // ones give the 128004 bytes.
  for (size_t i = 0; i < p.size(); ++i) p[i] = static_cast<uint8_t>((i * 7 + i / 3) | 1) ^ (i & 1);
  return p;
}

Bytes Decode(const Bytes& block) {
  Bytes out(BufferSize, 0xEE);
  Bytes source(block);
  // Brings the source to the full buffer size. It would also cut a longer block, so callers must
  // leave out blocks above BufferSize.
  source.resize(BufferSize);
  DecodePicture(source.data(), static_cast<Word>(block.size()), out.data());
  return out;
}

TEST(LibraryWriterReal, ConvertsKnownValuesAndRoundsToNearest) {
  // 18.2 shows the rounding: its mantissa goes on as 0x9199999999.99..., so the lowest byte
  // becomes 9A where truncation would leave 99.
  struct Case {
    double value;
    const char* bytes;
  } cases[] = {
      {0.0, "00 00 00 00 00 00"},  {2.0, "82 00 00 00 00 00"}, {0.25, "7F 00 00 00 00 00"},
      {4.0, "83 00 00 00 00 00"},  {3.0, "82 00 00 00 00 40"}, {-1.0, "81 00 00 00 00 80"},
      {18.2, "85 9A 99 99 99 11"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Hex(DoubleToSixByteReal(c.value)), c.bytes) << c.value;
  }
  // 1 + 2^-40 lies halfway between 1 and 1 + 2^-39: ties go to the even 1.
  EXPECT_EQ(Hex(DoubleToSixByteReal(1.0 + std::ldexp(1.0, -40))), "81 00 00 00 00 00");
  // Just above halfway rounds up.
  EXPECT_EQ(Hex(DoubleToSixByteReal(1.0 + std::ldexp(1.0, -40) + std::ldexp(1.0, -52))),
            "81 01 00 00 00 00");
  // A carry out of the mantissa moves the exponent up.
  EXPECT_EQ(Hex(DoubleToSixByteReal(2.0 - std::ldexp(1.0, -45))), "82 00 00 00 00 00");
  // The smallest exponent byte, 1, stands for 2^-128, so 2^-140 becomes 0 without an error. At the
  // other end 0xFF stands for 2^126, and 2^127 is refused with an exception, as is a NaN.
  EXPECT_EQ(Hex(DoubleToSixByteReal(std::ldexp(1.0, -140))), "00 00 00 00 00 00");
  EXPECT_THROW(DoubleToSixByteReal(std::ldexp(1.0, 127)), std::range_error);
  EXPECT_THROW(DoubleToSixByteReal(NAN), std::range_error);
}

TEST(LibraryWriterReal, RoundTripsThroughThePlayersConversion) {
  for (double v : {0.1, 1.0 / 3, 7.75, 123456.789, -0.5, 1e-30, 1e30}) {
    const double back = SixByteRealToDouble(DoubleToSixByteReal(v));
    // Rounding to nearest is off by at most half of the last mantissa bit, 2^-39 / 2 = 2^-40 of
    // the leading bit's value, and |v| is at least that value.
    EXPECT_LE(std::fabs(back - v), std::fabs(v) * std::ldexp(1.0, -40)) << v;
  }
}

TEST(LibraryWriterBlocks, RunLengthIsGreedyAndEndsWithTwoEmptyPairs) {
  Bytes p(PictureSize, 5);
  p[0] = 9;
  const Bytes block = kinetra::EncodeRunLength(p);
  // 9 once, then 63999 fives in pairs of 255 (250 full pairs and 249 left).
  ASSERT_EQ(block.size(), 2u + 251u * 2 + 4u);
  EXPECT_EQ(block[0], 1);
  EXPECT_EQ(block[1], 9);
  EXPECT_EQ(block[2], 255);
  EXPECT_EQ(block[3], 5);
  // Two bytes for the 9 and 250 full pairs come first, so index 502 holds the count of the last
  // pair of fives: 63999 - 250 * 255 = 249.
  EXPECT_EQ(block[2 + 250 * 2], 249);
  EXPECT_EQ(Bytes(block.end() - 4, block.end()), (Bytes{0, 0, 0, 0}));
}

TEST(LibraryWriterBlocks, ShorterFormIsChosenAndBothDecodeToThePicture) {
  struct Case {
    const char* name;
    Bytes picture;
    bool stored;
  } cases[] = {{"stripes", Stripes(), false}, {"noise", Noise(), true}};
  for (const Case& c : cases) {
    const Bytes chosen = kinetra::EncodeBlock(c.picture);
    // The stored form has one fixed size, so the size alone tells which form was chosen.
    EXPECT_EQ(chosen.size() == StoredBlockSize, c.stored) << c.name;
    for (const Bytes& block :
         {chosen, kinetra::EncodeRunLength(c.picture), kinetra::EncodeStored(c.picture)}) {
      // This skips the run-length form of the noise. Its 128004 bytes would not fit the Word that
      // carries the size either: the cast would leave 62468.
      if (block.size() > BufferSize) continue;  // the player cannot hold it
      const Bytes decoded = Decode(block);
      EXPECT_TRUE(std::equal(c.picture.begin(), c.picture.end(), decoded.begin())) << c.name;
      EXPECT_EQ(decoded[PictureSize], 0xEE) << c.name << ": nothing behind the picture";
    }
  }
  EXPECT_THROW(kinetra::EncodeBlock(Bytes(100)), std::invalid_argument);
}

// The decoder that the player and kinetra info share: it counts every byte
// a block stands for and writes only the room it is given.
TEST(LibraryWriterBlocks, DecodeBlockCountsAllAndWritesOnlyItsRoom) {
  // The expected number is the full length of the decoded data, whatever room is given. {3, 7, 2,
  // 8, 9} stands for 3 + 2 = 5 bytes, as the 9 has no partner. 300 pairs of 255 stand for 76500,
  // more than a Word can hold, hence the LongWord.
  const struct {
    const char* name;
    Bytes block;
    LongWord standsFor;
  } cases[] = {
      {"run-length picture", kinetra::EncodeRunLength(Stripes()), PictureSize},
      {"stored picture", kinetra::EncodeStored(Noise()), PictureSize},
      {"odd last byte", {3, 7, 2, 8, 9}, 5},
      {"far past the buffer", Bytes(300 * 2, 255), 300 * 255},
      {"stored and short", {0, 1, 4, 5, 6}, 3},
      {"empty", {}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Room 0 must leave the output alone, and room 4 ends in the middle of a run or, for the short
    // stored block, lies beyond its 3 bytes.
    for (LongWord room : {LongWord{0}, LongWord{4}, LongWord{PictureSize}}) {
      // The 16 extra bytes lie behind even the largest room, so a write past it is seen in the
      // loop below.
      Bytes out(PictureSize + 16, 0xEE);
      EXPECT_EQ(DecodeBlock(c.block.data(), static_cast<Word>(c.block.size()), out.data(), room),
                c.standsFor);
      const LongWord written = std::min(room, c.standsFor);
      for (size_t i = written; i < out.size(); ++i) ASSERT_EQ(out[i], 0xEE) << room << " " << i;
      if (written > 0 && room == PictureSize) {
        EXPECT_NE(out[written - 1], 0xEE);
      }
    }
  }
  Bytes out(8, 0);
  DecodeBlock(Bytes{3, 7, 2, 8, 9}.data(), 5, out.data(), 8);
  EXPECT_EQ(out, (Bytes{7, 7, 7, 8, 8, 0, 0, 0}));
}

TEST(LibraryWriterRootFile, LaysOutCountRecordsAndBlocksWithoutGaps) {
  // The first slide sets most fields, while the second relies on defaults for all but its picture
  // and display time. The first one's display time is left alone too and must come out as the
  // default 2.0.
  std::vector<kinetra::SlideSpec> slides(2);
  slides[0].Picture = Stripes();
  slides[0].Name = "FIRST";
  slides[0].Description = "the first picture";
  slides[0].Palette[3] = 63;
  slides[0].EntryEffect = -2;
  slides[0].ExitEffect = 11;
  slides[0].DirectChange = 1;
  slides[0].Options = "XF";
  slides[1].Picture = Noise();
  slides[1].DisplayTime = DoubleToSixByteReal(3.0);
  const Bytes player = {'M', 'Z', 1, 2, 3};

  const Bytes file = kinetra::BuildRootFile(slides, player);
  EXPECT_EQ(Bytes(file.begin(), file.begin() + 5), player);
  // The player takes 5 bytes here; the gap up to the library's fixed offset has to be filled with
  // zeros.
  EXPECT_TRUE(std::all_of(file.begin() + 5, file.begin() + LibraryOffset,
                          [](uint8_t b) { return b == 0; }));
  EXPECT_EQ(file[LibraryOffset], 2);

  // The table ends after the count byte and two records. The first block starts right there and
  // the second right behind the first, so the offsets and the file size below follow from these
  // two numbers.
  const size_t tableEnd = LibraryOffset + 1 + 2 * SlideRecordSize;
  const size_t firstSize = kinetra::EncodeBlock(slides[0].Picture).size();
  SlideRecord r[2];
  // Copies both records at once, which relies on SlideRecord being exactly as large as a record in
  // the file. Copying also avoids reading a struct at an odd address in the byte vector.
  std::memcpy(r, file.data() + LibraryOffset + 1, sizeof r);
  EXPECT_EQ(ReadLongInt(r[0].BlockOffset), static_cast<LongInt>(tableEnd));
  EXPECT_EQ(ReadWord(r[0].BlockSize), firstSize);
  EXPECT_EQ(ReadLongInt(r[1].BlockOffset), static_cast<LongInt>(tableEnd + firstSize));
  EXPECT_EQ(ReadWord(r[1].BlockSize), StoredBlockSize);
  EXPECT_EQ(file.size(), tableEnd + firstSize + StoredBlockSize);
  EXPECT_EQ(ReadWord(r[0].VideoModeNumber), 19);
  EXPECT_EQ(ReadWord(r[1].VideoModeNumber), 19);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(r[0].Name + 1), r[0].Name[0]), "FIRST");
  EXPECT_EQ(r[0].Description[0], 17);
  EXPECT_EQ(r[0].SlidePalette.Component[3], 63);
  EXPECT_EQ(ReadInteger(r[0].EntryEffect), -2);
  EXPECT_EQ(ReadInteger(r[0].ExitEffect), 11);
  EXPECT_EQ(r[0].DirectChange, 1);
  EXPECT_EQ(Hex(r[0].DisplayTime), "82 00 00 00 00 00");
  EXPECT_EQ(Hex(r[1].DisplayTime), "82 00 00 00 00 40");
  EXPECT_EQ(r[0].Options[0], 2);
  // Asks the player's own reader about the letters the writer stored, so both must agree on the
  // field's layout.
  EXPECT_EQ(OptionsShowFlag(r[0]), 1);
  for (const SlideRecord& rec : r) {
    for (uint8_t b : rec.Unused44) EXPECT_EQ(b, 0);
    for (uint8_t b : rec.Unused827) EXPECT_EQ(b, 0);
  }
  const Bytes firstBlock(file.begin() + tableEnd, file.begin() + tableEnd + firstSize);
  EXPECT_EQ(firstBlock, kinetra::EncodeBlock(slides[0].Picture));
}

TEST(LibraryWriterRootFile, RefusesWhatTheLayoutCannotHold) {
  std::vector<kinetra::SlideSpec> one(1);
  // One byte more than the space in front of the library. The next line has one slide more than
  // the count byte can express, 255.
  EXPECT_THROW(kinetra::BuildRootFile(one, Bytes(LibraryOffset + 1)), std::invalid_argument);
  EXPECT_THROW(kinetra::BuildRootFile(std::vector<kinetra::SlideSpec>(256)), std::invalid_argument);
  one[0].Options = "ABCDEF";
  EXPECT_THROW(kinetra::BuildRootFile(one), std::invalid_argument);
  // Made valid again, so that the exception below can come from the description alone.
  one[0].Options = "";
  one[0].Description = std::string(26, 'x');
  EXPECT_THROW(kinetra::BuildRootFile(one), std::invalid_argument);
  // An empty library is a valid file: the count byte alone.
  EXPECT_EQ(kinetra::BuildRootFile({}).size(), LibraryOffset + 1u);
}

TEST(LibraryWriterFile, WritesAtomicallyAndReportsFailure) {
  const talonix_test::TempFolder temp("talonix-writer");
  const std::filesystem::path& dir = temp.Path();
  const auto path = dir / "SHOW.EXE";
  kinetra::WriteFileAtomically(path, Bytes{1, 2, 3});
  // The second content is shorter on purpose: had the old file been overwritten in place without
  // being cut, its 3 would still follow.
  kinetra::WriteFileAtomically(path, Bytes{4, 5});
  std::ifstream in(path, std::ios::binary);
  EXPECT_EQ(Bytes(std::istreambuf_iterator<char>(in), {}), (Bytes{4, 5}));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1)
      << "no temporary file left behind";
  // The message names the file asked for, the system's reason and what to do,
  // not the temporary.
  try {
    // The parent folder does not exist, so the write fails with ENOENT.
    kinetra::WriteFileAtomically(dir / "missing" / "X.EXE", Bytes{1});
    // Without this line a call that throws nothing would pass unnoticed, because the check sits in
    // the handler.
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), (dir / "missing" / "X.EXE").string() + ": cannot write: " +
                                         std::strerror(ENOENT) + ": check the name and the folder");
  }
}

}  // namespace
