// The PNG writer, through libspng: indexed pictures (a slide's, a frame of
// the screen) and RGB ones as PNG files, and indexed PNG files read back.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "kinetra/pictures/picture.h"

namespace kinetra {

struct IndexedImage {
  uint32_t Width = 0;
  uint32_t Height = 0;
  std::vector<uint8_t> Pixels;          // palette indices, row by row
  std::array<uint8_t, 768> Palette8{};  // 8-bit red, green, blue per entry
};

// Encodes width x height pixels as an 8-bit PNG: palette indices with the
// 256 entries of `palette8` (red, green, blue, 8 bits each), or, when
// `palette8` is null, red, green and blue bytes a pixel. Empty on failure,
// with `error` set.
std::vector<uint8_t> EncodePng(const uint8_t* pixels, uint32_t width, uint32_t height,
                               const uint8_t* palette8, std::string* error = nullptr);

// Encodes `pixels` (width x height indices) with a 256-entry palette made
// from the 768 6-bit DAC components. Empty on failure, with `error` set.
std::vector<uint8_t> EncodeIndexedPng(const uint8_t* pixels, uint32_t width, uint32_t height,
                                      const uint8_t* dac768, std::string* error = nullptr);

// A slide's picture as an indexed PNG of 320 x 200 pixels with all 256
// palette entries, the 6-bit components widened to 8 bits. KinetraError when
// it cannot be encoded.
Bytes EncodeIndexedPng(const Bytes& pixels, const Palette6& palette);

// Encodes many indexed pictures in a row, the frames of a run or an export,
// quickly: zlib's fastest level, no row filters (which do nothing for
// palette indices but cost time), and the memory of one picture (zlib's
// state, the rows, the file) kept for the next, so that a frame costs no
// fresh pages. libspng takes a context a picture; this encoder gives each
// context the memory that the one before freed. One thread at a time.
class FramePngEncoder {
 public:
  FramePngEncoder();
  ~FramePngEncoder();
  FramePngEncoder(const FramePngEncoder&) = delete;
  FramePngEncoder& operator=(const FramePngEncoder&) = delete;

  // The PNG of width x height palette indices with the 256 entries of
  // `palette8`: valid until the next call. Empty on failure, with `error`
  // set.
  const std::vector<uint8_t>& Encode(const uint8_t* pixels, uint32_t width, uint32_t height,
                                     const uint8_t* palette8, std::string* error = nullptr);

  struct Memory;  // the blocks kept from picture to picture

 private:
  Memory* memory_;
  std::vector<uint8_t> png_;
};

// Decodes an indexed 8-bit PNG. False, with `error` set, for anything else.
bool DecodeIndexedPng(const std::vector<uint8_t>& png, IndexedImage& image,
                      std::string* error = nullptr);

}  // namespace kinetra
