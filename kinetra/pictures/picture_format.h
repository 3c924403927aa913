// The picture readers, one file a format (png_reader.cpp, gif_reader.cpp,
// jpeg_reader.cpp, bmp_reader.cpp) behind one table (picture_formats.cpp):
// each tells its files by their first bytes and decodes them as they are,
// before any fitting to the screen.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kinetra/bytes.h"
#include "kinetra/pictures/picture.h"

namespace kinetra {

// Larger pictures than this are refused before anything is decoded; with
// scaling a picture may be bigger than the screen, but not without bound.
constexpr int kMaxPictureSide = 8192;

// Leaves the bytes of a growing vector as they come: a decoder writes every
// one of them, and clearing megabytes first only costs time.
template <typename T>
struct UninitialisedAllocator : std::allocator<T> {
  template <typename U>
  struct rebind {
    using other = UninitialisedAllocator<U>;
  };
  UninitialisedAllocator() = default;
  template <typename U>
  UninitialisedAllocator(const UninitialisedAllocator<U>&) noexcept {}
  template <typename U>
  void construct(U* at) noexcept {
    ::new (static_cast<void*>(at)) U;
  }
  template <typename U, typename... Args>
  void construct(U* at, Args&&... args) {
    ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
  }
};
using DecodedBytes = std::vector<uint8_t, UninitialisedAllocator<uint8_t>>;

// A decoded picture file before it is fitted to the screen: either palette
// indices with an 8-bit palette, or 8-bit RGB, with or without alpha.
struct RawImage {
  int Width = 0;
  int Height = 0;
  bool Indexed = false;
  bool Alpha = false;        // true colour only: RGBA, not RGB
  DecodedBytes Data;         // Width * Height indices, or * 3 RGB (* 4 RGBA) bytes
  std::vector<Rgb> Palette;  // indexed only; missing entries are black
  // Indexed only: each palette entry's opacity, 0 transparent to 255
  // opaque; entries past its end are opaque (empty: all of them).
  std::vector<uint8_t> Opacity;
};

// One format of picture file.
struct PictureFormat {
  const char* Name;  // "PNG", as messages name it
  // Whether `contents` begins as this format's files do.
  bool (*Sniff)(const Bytes& contents);
  // Decodes the file; KinetraError naming `name` when it cannot.
  RawImage (*Read)(const Bytes& contents, const std::string& name);
  // The most memory that decoding the file takes besides the file itself,
  // in bytes, from its header alone; 0 where Read refuses it before
  // allocating (a header it cannot read, sides out of range).
  size_t (*Footprint)(const Bytes& contents);
};

// Decodes a picture file by the reader whose format its first bytes show.
// KinetraError naming `name` when it is none of them or cannot be read.
RawImage ReadRawImage(const Bytes& contents, const std::string& name);

// The memory that decoding the file takes, the file included: its format's
// Footprint and its size.
size_t DecodingFootprint(const Bytes& contents);

// Width * height * bytesPerPixel when both sides are 1 to kMaxPictureSide,
// else 0 (Read refuses such a picture before it allocates anything): for the
// formats' Footprint.
size_t PixelBytes(long width, long height, size_t bytesPerPixel);

// "320x200".
std::string SizeText(long width, long height);
// KinetraError naming `name`, the size and the limit unless both sides are
// 1 to kMaxPictureSide; `what` names what has that size.
void CheckSides(const std::string& name, long width, long height,
                const char* what = "picture size");

}  // namespace kinetra
