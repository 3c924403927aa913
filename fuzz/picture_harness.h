// The body of the four picture harnesses (png.cpp, gif.cpp, bmp.cpp,
// jpeg.cpp): each decodes the files that begin with its format's signature,
// so that each reader gets its own corpus and its own figures.
//
// The input is the picture file itself, so any real picture can join a
// corpus. The fitting options come from the input's size: odd sizes stretch,
// even ones fit, or crop where bit 2 is set; a size with bit 1 clear makes
// entry 0 black; one with bit 3 set turns dithering off; one with bit 4 set
// lays transparent pixels over white rather than black. A picture of
// 320 x 200 is taken as it is either way.
//
// Checks besides the sanitizers: only KinetraError leaves the reader, and a
// picture read is 64000 indices with 6-bit colour components, entry 0 black
// where asked unless a warning says why not. The footprint that the slide
// loader's memory budget reads from the header is taken too (its parsers
// meet the same files), and counts at least the file.
//
// The quantiser runs on the fuzzing thread alone, as in each of kinetra
// build's workers. Spread over every core, its helper threads spin waiting
// for each other on every input that reaches it, and a BMP input mostly
// does (a raw true-colour picture, fitted and quantised at 320 x 200): that
// takes two to three times the processor time an input needs, and on a busy
// machine, where those threads wait for a core, many times its wall time.

#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kinetra/pictures/palette.h"
#include "kinetra/pictures/picture.h"
#include "kinetra/pictures/picture_file.h"
#include "kinetra/pictures/picture_format.h"
#include "kinetra/report.h"

namespace fuzz {

inline int DecodePictureInput(const uint8_t* data, size_t size, const char* signature) {
  const size_t length = std::strlen(signature);
  if (size < length || std::memcmp(data, signature, length) != 0) return -1;
  static const bool oneThread = (kinetra::QuantiseOnThisThreadOnly(), true);
  (void)oneThread;
  kinetra::PictureOptions options;
  options.Scale = (size & 1) != 0   ? kinetra::ScaleMode::Stretch
                  : (size & 4) != 0 ? kinetra::ScaleMode::Crop
                                    : kinetra::ScaleMode::Fit;
  options.Dither = (size & 8) == 0;
  options.BlackEntry0 = (size & 2) == 0;
  if ((size & 16) != 0) options.Background = {255, 255, 255};
  std::vector<std::string> warnings;
  kinetra::SlidePicture picture;
  const kinetra::Bytes contents(data, data + size);
  if (kinetra::DecodingFootprint(contents) < size) {
    std::fprintf(stderr, "picture harness: a footprint below the file's size\n");
    std::abort();
  }
  try {
    picture = kinetra::DecodePictureFile(contents, "picture", options, warnings);
  } catch (const kinetra::KinetraError&) {
    return 0;
  }
  bool good = picture.Pixels.size() == PictureSize;
  for (uint8_t component : picture.Palette) good = good && component <= 63;
  if (options.BlackEntry0) {
    const bool black =
        picture.Palette[0] == 0 && picture.Palette[1] == 0 && picture.Palette[2] == 0;
    bool told = false;
    for (const std::string& warning : warnings) {
      told = told || warning.find("not black") != std::string::npos;
    }
    good = good && (black || told);
  }
  if (!good) {
    std::fprintf(stderr, "picture harness: a picture read with a bad size or palette\n");
    std::abort();
  }
  return 0;
}

}  // namespace fuzz
