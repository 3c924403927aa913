// Writes root files: the player part (16000 bytes), the count byte, the slide
// records and the picture blocks, in the layout the player reads.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "kinetra/bytes.h"
#include "library/library.h"

namespace kinetra {

// What a slide record says of its slide besides the picture: the fields
// that a manifest names, the builder writes, info shows and extract reads
// back. Every slide kind in kinetra is one of these with more.
struct SlideDescription {
  std::string Name;                                // up to 8 characters
  std::string Description;                         // up to 25 characters
  SixByteReal DisplayTime{{0x82, 0, 0, 0, 0, 0}};  // 2.0 seconds
  int16_t EntryEffect = 0;
  int16_t ExitEffect = 0;
  uint8_t DirectChange = 0;
  std::string Options;  // up to 5 letters
};

// A slide for the builder: its description, picture and palette.
struct SlideSpec : SlideDescription {
  Bytes Picture = Bytes(PictureSize, 0);  // 64000 palette indices
  std::array<uint8_t, 768> Palette{};     // components 0..63
};

// Little-endian numbers written into a root file's bytes at `at`, as the
// player reads them (ReadWord, ReadLongInt).
void PutWord(Bytes& out, size_t at, uint16_t value);
void PutLong(Bytes& out, size_t at, uint32_t value);

// The greedy run-length form: each pair takes the longest run of equal
// bytes, up to 255, and two (0, 0) pairs close the block.
Bytes EncodeRunLength(const Bytes& picture);
// The stored form: 0, 1, then the 64000 bytes.
Bytes EncodeStored(const Bytes& picture);
// Whichever of the two forms is shorter (run-length on a tie).
Bytes EncodeBlock(const Bytes& picture);

// The whole root file: `player` padded with zeros to 16000 bytes (it must
// not be longer), then the library with the blocks in slide order, no gaps.
// At most 255 slides (the count is one byte). Throws std::invalid_argument on
// bad input (sizes, text lengths).
Bytes BuildRootFile(const std::vector<SlideSpec>& slides, const Bytes& player = {});

}  // namespace kinetra
