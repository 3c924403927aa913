/*
 * Chains the steps from a file's bytes to a slide's picture, each function building on the one
 * before.
 */
#include "kinetra/pictures/picture_file.h"

#include "kinetra/pictures/fitting.h"
#include "kinetra/pictures/palette.h"
#include "kinetra/pictures/picture_format.h"

namespace kinetra {

// Stops before the palette step, which yields the form ToSharedPalette needs for several pictures.
ScreenPicture DecodeScreenPicture(const Bytes& contents, const std::string& name,
                                  const PictureOptions& options) {
  return FitToScreen(ReadRawImage(contents, name), options, name);
}

SlidePicture DecodePictureFile(const Bytes& contents, const std::string& name,
                               const PictureOptions& options, std::vector<std::string>& warnings) {
  return ToSlidePicture(DecodeScreenPicture(contents, name, options), name, options, warnings);
}

}  // namespace kinetra
