#include "kinetra/pictures/picture_file.h"

#include <utility>

#include "kinetra/input_file.h"
#include "kinetra/pictures/fitting.h"
#include "kinetra/pictures/palette.h"
#include "kinetra/pictures/picture_format.h"
#include "kinetra/report.h"

namespace kinetra {

ScreenPicture DecodeScreenPicture(const Bytes& contents, const std::string& name,
                                  const PictureOptions& options) {
  RawImage image = ReadRawImage(contents, name);
  if (image.Width != ScreenColumns || image.Height != ScreenRows) {
    if (options.Scale == ScaleMode::None) {
      throw KinetraError(name, "the picture is " + SizeText(image.Width, image.Height) +
                                   ", not 320x200; set scale = \"fit\", \"crop\" or \"stretch\" "
                                   "to scale it");
    }
    return FitToScreen(image, options.Scale);
  }
  ScreenPicture picture;
  picture.Indexed = image.Indexed;
  picture.Data.assign(image.Data.begin(), image.Data.end());
  picture.Colours = std::move(image.Palette);
  return picture;
}

SlidePicture DecodePictureFile(const Bytes& contents, const std::string& name,
                               const PictureOptions& options, std::vector<std::string>& warnings) {
  return ToSlidePicture(DecodeScreenPicture(contents, name, options), name, options, warnings);
}

SlidePicture ReadPictureFile(const std::filesystem::path& file, const PictureOptions& options,
                             std::vector<std::string>& warnings) {
  return DecodePictureFile(ReadWholeFile(file), file.string(), options, warnings);
}

}  // namespace kinetra
