// Writes the seed corpora of the harnesses, made by kinetra's own library
// writer and PNG encoder and by the small writers of fuzz_support.cpp:
//
//   fuzz_make_seeds DIR    -> DIR/show, DIR/rootfile, DIR/manifest, DIR/png, DIR/gif, DIR/bmp,
//                             DIR/jpeg
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "kinetra/library/dos_player.h"
#include "kinetra/library/library_writer.h"
#include "kinetra/pictures/picture.h"
#include "kinetra/pictures/png.h"
#include "kinetra/sample/sample_show.h"
#include "library/library.h"
#include "platform/host/six_byte_real.h"

namespace {

namespace fs = std::filesystem;
using kinetra::Bytes;

// main sets this from its argument before any seeds are written; Put builds every path from it.
fs::path top;

// Creates the corpus folder when needed. A name used twice in one corpus overwrites the earlier
// seed, so names must differ.
void Put(const char* corpus, const std::string& name, const Bytes& bytes) {
  fs::create_directories(top / corpus);
  fuzz::WriteBytes(top / corpus / name, bytes.data(), bytes.size());
}

// Bands of colour, which run-length blocks hold in under 1 KB; seed 9 gives
// noise, which only the stored form holds.
kinetra::SlideSpec Slide(int seed, int16_t entry, int16_t exit, double seconds) {
  kinetra::SlideSpec s;
  for (size_t i = 0; i < PictureSize; ++i) {
    const size_t x = i % ScreenColumns, y = i / ScreenColumns;
    // Bands are 10 rows high and change colour at x = 160, so equal pixels come in runs of 160.
    // For seed 4 the bottom row holds 19 + 4 = 23 on the left and 43 on the right.
    s.Picture[i] = static_cast<uint8_t>(seed == 9 ? (x * 7 + y * 13 + (x * y) % 11) % 256
                                                  : y / 10 + seed + (x >= 160 ? 20 : 0));
  }
  // Starts at 3, leaving colour 0 as SlideSpec sets it. The remainder keeps components in the
  // DAC's range of 0 to 63: for seed 1, component 20 is 80 % 64 = 16.
  for (size_t i = 3; i < 768; ++i) s.Palette[i] = static_cast<uint8_t>((i * (seed + 3)) % 64);
  s.Name = "SLIDE" + std::to_string(seed);
  s.Description = "seed slide";
  s.DisplayTime = DoubleToSixByteReal(seconds);
  s.EntryEffect = entry;
  s.ExitEffect = exit;
  return s;
}

// The library part of a root file: what follows the player part.
Bytes Library(const std::vector<kinetra::SlideSpec>& slides) {
  // Cutting the player part off does not change the records: their block offsets still count from
  // the start of the root file, so LibraryOffset must be subtracted to index into the result.
  const Bytes root = kinetra::BuildRootFile(slides);
  return Bytes(root.begin() + LibraryOffset, root.end());
}

// Offsets of a record's fields inside the library part.
size_t RecordAt(int n) { return 1 + size_t{SlideRecordSize} * (n - 1); }
using kinetra::PutLong;
using kinetra::PutWord;
uint32_t GetLong(const Bytes& b, size_t at) { return static_cast<uint32_t>(ReadLongInt(&b[at])); }
// The edits below patch raw bytes at these positions, so SlideRecord must be laid out in memory
// exactly as its record is in the file.
constexpr size_t kBlockOffsetField = offsetof(SlideRecord, BlockOffset);
constexpr size_t kBlockSizeField = offsetof(SlideRecord, BlockSize);

// The two bytes are the kShowHeaderSize header that RootFileOfShowInput skips, so their order and
// number must stay in step with fuzz_support.h.
Bytes WithHeader(uint8_t keyQuarters, uint8_t key, const Bytes& library) {
  Bytes input = {keyQuarters, key};
  input.insert(input.end(), library.begin(), library.end());
  return input;
}

// Builds a list of named libraries, sound ones first and damaged copies after them, then writes
// each behind the prefix its corpus expects. `three` and `effects` are used again for the scripted
// keys.
void ShowAndRootFileSeeds() {
  std::vector<std::pair<std::string, Bytes>> libraries;
  const Bytes one = Library({Slide(0, 0, 0, 1)});
  const Bytes three = Library({Slide(1, 0, 2, 0.5), Slide(2, 3, 0, 1.5), Slide(4, 6, 1, 0.2)});
  kinetra::SlideSpec direct = Slide(3, 10, 7, 0.3);
  direct.DirectChange = 1;
  direct.Options = "F";
  // Both slides of seed 3 carry the same name and picture. The effect values -1 and 99 lie outside
  // the 0 to 11 used by the other slides, and one display time is 0.
  const Bytes effects = Library({direct, Slide(3, 8, 9, 0.25), Slide(5, 11, 4, 0.1),
                                 Slide(6, 5, -1, 0), Slide(7, 99, 0, 0.1)});
  libraries.push_back({"one", one});
  libraries.push_back({"three", three});
  libraries.push_back({"effects", effects});
  libraries.push_back({"stored", Library({Slide(9, 0, 0, 0.5), Slide(1, 0, 0, 0.5)})});
  libraries.push_back({"sample", Library(kinetra::SampleSlides())});

  // Malformed libraries, one of each kind the player stops on or works round.
  libraries.push_back({"empty", Bytes{0}});
  // Differs from the seed above in lacking even the count byte: the root file would end exactly at
  // LibraryOffset.
  libraries.push_back({"no-count", Bytes{}});
  // Braces make this one byte of value 71, not 71 bytes; the count promises records that do not
  // follow.
  libraries.push_back({"count-71", Bytes{71}});
  Bytes truncatedRecord = one;
  // Keeps the count byte and the 399 bytes after it; the count still announces one slide.
  truncatedRecord.resize(400);
  libraries.push_back({"truncated-record", truncatedRecord});
  Bytes truncatedBlock = three;
  // Only the tail goes; the records keep their sizes and offsets, so the last block now reaches
  // past the end of the data.
  truncatedBlock.resize(truncatedBlock.size() - 50);
  libraries.push_back({"truncated-block", truncatedBlock});
  Bytes tooLarge = three;
  // One more than the 65000 bytes named below, yet still within a 16-bit word.
  PutWord(tooLarge, RecordAt(2) + kBlockSizeField, 65001);
  libraries.push_back({"block-too-large", tooLarge});
  Bytes negative = three;
  // Read as a signed 32-bit number this is -256, an offset before the start of the file.
  PutLong(negative, RecordAt(3) + kBlockOffsetField, 0xFFFFFF00u);
  libraries.push_back({"negative-offset", negative});
  Bytes emptyBlock = three;
  PutWord(emptyBlock, RecordAt(2) + kBlockSizeField, 0);
  libraries.push_back({"empty-block", emptyBlock});
  // A run-length block that stands for more than 65000 bytes: 255 pairs of
  // (255, v) behind slide 1's record, in place of its block.
  Bytes overflow = one;
  // With a single slide, cutting at its block leaves just the count and the record, and the new
  // block lands where the record's offset already points.
  const size_t block = GetLong(overflow, RecordAt(1) + kBlockOffsetField) - LibraryOffset;
  overflow.resize(block);
  // The 256 pairs take 512 bytes, the size set below, and stand for 256 * 255 = 65280 pixels. The
  // 255th pair is the one that passes 65000.
  for (int i = 0; i < 256; ++i) {
    overflow.push_back(255);
    overflow.push_back(static_cast<uint8_t>(i));
  }
  PutWord(overflow, RecordAt(1) + kBlockSizeField, 512);
  libraries.push_back({"run-length-overflow", overflow});
  Bytes shortPicture = overflow;
  // A size of 100 bytes covers 50 pairs, or 12750 pixels out of 64000; the other 412 bytes stay in
  // the file outside the block.
  PutWord(shortPicture, RecordAt(1) + kBlockSizeField, 100);
  libraries.push_back({"short-picture", shortPicture});

  for (const auto& [name, library] : libraries) {
    // The sample's pictures are large blocks that a show run, which sees the
    // start of its first fade, has no use for.
    if (name != "sample") Put("show", name, WithHeader(0, 0, library));
    // In this corpus a leading 0 goes before a bare library, and the 1 in `whole` below before a
    // complete root file.
    Bytes input{0};
    input.insert(input.end(), library.begin(), library.end());
    Put("rootfile", name, input);
  }
  // The key times are in quarters of a virtual second: 8 is 2 s, 3 is 0.75 s, 5 is 1.25 s and 20
  // is 5 s. The second byte goes through KeyChoice, so 0 means x.
  Put("show", "three-key", WithHeader(8, 0, three));
  Put("show", "three-f1", WithHeader(3, 1, three));
  Put("show", "three-ctrl-c", WithHeader(5, 2, three));
  Put("show", "effects-break", WithHeader(20, 3, effects));

  // Whole files: the DOS player part kinetra writes, and another program's.
  const auto whole = [](const Bytes& root) {
    Bytes input{1};
    input.insert(input.end(), root.begin(), root.end());
    return input;
  };
  Put("rootfile", "whole-dos-player",
      whole(kinetra::BuildRootFile({Slide(1, 1, 1, 2)}, kinetra::DosPlayerPart("SHOW"))));
  // Filler with the MZ signature of a DOS program, as long as the real player part so that the
  // library still starts at LibraryOffset.
  Bytes other(LibraryOffset, 0x90);
  other[0] = 'M';
  other[1] = 'Z';
  other.insert(other.end(), three.begin(), three.end());
  Put("rootfile", "whole-other-player", whole(other));
  // Parentheses make this 100 zero bytes, a file that ends long before LibraryOffset.
  Put("rootfile", "whole-short", whole(Bytes(100, 0)));
}

void ManifestSeeds() {
  Put("manifest", "minimal", [] {
    const std::string t = "[[slide]]\npicture = \"a.png\"\n";
    return Bytes(t.begin(), t.end());
  }());
  // Mixes the spellings of a value: effects by name and by number, `direct` as a boolean and as a
  // number. The time 1e-40 is below the smallest positive six-byte real, about 2.9e-39.
  const std::string full = R"(name = "DEMO"

[defaults]
time = 4
entry = "fade"
exit = "wipe-right-to-left"

[[slide]]
picture = "a.png"
name = "TITLE"
description = "Talonix and Kinetra"
time = 2.5
entry = "cut"
exit = 7
direct = true
options = "F"

[[slide]]
picture = "b.gif"
black-entry-0 = false
time = 0

[[slide]]
picture = "c.bmp"
entry = -3
direct = 200

[[slide]]
picture = "d.png"
scale = "fit"
time = 1e-40

[[slide]]
picture = "e.png"
scale = "stretch"
options = "ABCDE"
)";
  Put("manifest", "full", Bytes(full.begin(), full.end()));
  // Packs many faults into one manifest, among them a DOS device name, a time given as text, an
  // unknown key and a slide without a picture. The time 2e38 exceeds the largest six-byte real,
  // about 1.7e38.
  const std::string faults = R"(name = "CON"
[defaults]
time = "x"
[[slide]]
picture = "missing.png"
name = "MUCH TOO LONG"
entry = "sideways"
time = 2e38
scale = "squash"
[[slide]]
unknown = 1
)";
  Put("manifest", "faults", Bytes(faults.begin(), faults.end()));
}

void PictureSeeds() {
  const Bytes palette = fuzz::RampPalette(256);
  const Bytes screen = fuzz::Pattern(ScreenColumns, ScreenRows, 256);
  kinetra::Palette6 palette6{};
  // EncodeIndexedPng is given 6-bit components, unlike the writers in fuzz_support.cpp, which take
  // the 8-bit palette as it is.
  for (size_t i = 0; i < 768; ++i) palette6[i] = kinetra::To6Bit(palette[i]);
  Put("png", "indexed-320x200.png", kinetra::EncodeIndexedPng(screen, palette6));
  Bytes rgb, rgba, grey16;
  for (int i = 0; i < 40 * 25; ++i) {
    // The casts wrap on purpose-free arithmetic: pixel 100 has red 300, stored as 44. The 1000
    // pixels serve the 40x25 PNG, BMP and JPEG seeds alike.
    rgb.insert(rgb.end(), {uint8_t(i * 3), uint8_t(i * 7), uint8_t(i * 11)});
  }
  for (int i = 0; i < 16 * 16; ++i) {
    rgba.insert(rgba.end(), {uint8_t(i), uint8_t(255 - i), uint8_t(i * 5), uint8_t(i * 9)});
  }
  // Two bytes make one 16-bit sample, so 64 pixels take 128 bytes.
  for (int i = 0; i < 8 * 8; ++i) grey16.insert(grey16.end(), {uint8_t(i * 4), uint8_t(i)});
  Put("png", "rgb-40x25.png", fuzz::MakePng(40, 25, 2, 8, rgb));
  Put("png", "rgba-16x16.png", fuzz::MakePng(16, 16, 6, 8, rgba));
  Put("png", "grey-32x20.png", fuzz::MakePng(32, 20, 0, 8, fuzz::Pattern(32, 20, 256)));
  Put("png", "grey16-8x8.png", fuzz::MakePng(8, 8, 0, 16, grey16));
  Bytes packed4, packed1;
  const Bytes small = fuzz::Pattern(16, 10, 16);
  // Two indices share a byte, the left pixel in the high half. The even width of 16 lets each row
  // end on a byte boundary, as PNG requires; the palette of 16 covers all indices.
  for (size_t i = 0; i < small.size(); i += 2)
    packed4.push_back(uint8_t(small[i] << 4 | small[i + 1]));
  Put("png", "indexed4-16x10.png", fuzz::MakePng(16, 10, 3, 4, packed4, fuzz::RampPalette(16)));
  // At one bit a pixel a row of 64 takes 8 bytes, 320 in all; the cast drops the ninth bit once i
  // passes 255.
  for (int i = 0; i < 64 * 40 / 8; ++i) packed1.push_back(uint8_t(0xA5 ^ i));
  Put("png", "indexed1-64x40.png", fuzz::MakePng(64, 40, 3, 1, packed1, fuzz::RampPalette(2)));

  Put("gif", "320x200.gif", fuzz::MakeGif(ScreenColumns, ScreenRows, palette, screen));
  Put("gif", "interlaced-32x20.gif",
      fuzz::MakeGif(32, 20, palette, fuzz::Pattern(32, 20, 256), true));
  Put("gif", "16-colours-16x10.gif", fuzz::MakeGif(16, 10, fuzz::RampPalette(16), small));

  Put("bmp", "320x200.bmp", fuzz::MakeBmp(320, 200, palette, screen));
  // The odd width makes MakeBmp pad each row, from 33 to 36 bytes; the 320 and 16 wide seeds need
  // no padding.
  Put("bmp", "top-down-33x21.bmp",
      fuzz::MakeBmp(33, 21, palette, fuzz::Pattern(33, 21, 256), true));
  Put("bmp", "16-colours-16x10.bmp", fuzz::MakeBmp(16, 10, fuzz::RampPalette(16), small));
  Put("bmp", "rgb24-40x25.bmp", fuzz::MakeTrueColourBmp(40, 25, rgb, 24));
  Put("bmp", "rgb32-masks-40x25.bmp", fuzz::MakeTrueColourBmp(40, 25, rgb, 32, true));

  Put("jpeg", "rgb-40x25.jpg", fuzz::MakeJpeg(40, 25, rgb, 3));
  Put("jpeg", "progressive-40x25.jpg", fuzz::MakeJpeg(40, 25, rgb, 3, true));
  Put("jpeg", "grey-32x20.jpg", fuzz::MakeJpeg(32, 20, fuzz::Pattern(32, 20, 256), 1));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
    return 2;
  }
  // Must come before the three calls below, whose files all go under this folder.
  top = argv[1];
  ShowAndRootFileSeeds();
  ManifestSeeds();
  PictureSeeds();
  return 0;
}
