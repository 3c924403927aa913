// The table of picture readers: a new format is a file of its own that
// defines its PictureFormat, and a row here.
#include <string>
#include <vector>

#include "kinetra/pictures/picture_format.h"
#include "kinetra/report.h"
#include "kinetra/text.h"

namespace kinetra {

// Each defined in its reader's file.
extern const PictureFormat kPngFile, kGifFile, kJpegFile, kBmpFile;

namespace {

// In the order they are tried, which is the order messages list them.
const PictureFormat* const kPictureFormats[] = {&kPngFile, &kGifFile, &kJpegFile, &kBmpFile};

}  // namespace

RawImage ReadRawImage(const Bytes& contents, const std::string& name) {
  std::vector<std::string> names;
  for (const PictureFormat* format : kPictureFormats) {
    if (format->Sniff(contents)) return format->Read(contents, name);
    names.push_back(format->Name);
  }
  throw KinetraError(name, "not a " + ListText(names) + " file");
}

size_t DecodingFootprint(const Bytes& contents) {
  for (const PictureFormat* format : kPictureFormats) {
    if (format->Sniff(contents)) return contents.size() + format->Footprint(contents);
  }
  return contents.size();
}

size_t PixelBytes(long width, long height, size_t bytesPerPixel) {
  if (width < 1 || height < 1 || width > kMaxPictureSide || height > kMaxPictureSide) return 0;
  return static_cast<size_t>(width) * static_cast<size_t>(height) * bytesPerPixel;
}

std::string SizeText(long width, long height) {
  return std::to_string(width) + "x" + std::to_string(height);
}

void CheckSides(const std::string& name, long width, long height, const char* what) {
  if (width < 1 || height < 1 || width > kMaxPictureSide || height > kMaxPictureSide) {
    throw KinetraError(name, std::string(what) + " " + SizeText(width, height) +
                                 " is out of range (1 to " + std::to_string(kMaxPictureSide) +
                                 " pixels a side)");
  }
}

}  // namespace kinetra
