// Reading a picture file for a slide: PNG, GIF, JPEG or BMP (told apart by
// their first bytes, picture_format.h), fitted to the 320 x 200 screen
// (fitting.h) and given a 6-bit VGA palette (palette.h).
#pragma once

#include <string>
#include <vector>

#include "kinetra/bytes.h"
#include "kinetra/pictures/picture.h"

namespace kinetra {

// Decodes a picture file in memory. An indexed picture of 320 x 200 keeps
// its indices and palette; every other picture, scaled or true-colour, is
// quantised to at most 256 colours. Throws KinetraError naming the file by
// `name`. Notes that the caller should pass on go to `warnings`.
SlidePicture DecodePictureFile(const Bytes& contents, const std::string& name,
                               const PictureOptions& options, std::vector<std::string>& warnings);

// The first half of DecodePictureFile: reading and fitting; ToSlidePicture
// (palette.h) is the second.
ScreenPicture DecodeScreenPicture(const Bytes& contents, const std::string& name,
                                  const PictureOptions& options);

}  // namespace kinetra
