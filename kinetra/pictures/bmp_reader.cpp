// BMP files, through a small strict reader of our own.
#include <cstdint>
#include <cstring>
#include <string>

#include "kinetra/pictures/picture_format.h"
#include "kinetra/report.h"
#include "library/library.h"

namespace kinetra {
namespace {

// BMP fields are little-endian, as the PC's own: the core's readers.
uint32_t Le32(const Bytes& b, size_t at) { return static_cast<uint32_t>(ReadLongInt(&b[at])); }
uint16_t Le16(const Bytes& b, size_t at) { return ReadWord(&b[at]); }

// The bit position of one colour in a 32-bit BMP pixel: masks of whole bytes
// only, as every program writes them. -1 for any other mask.
int ByteShift(uint32_t mask) {
  for (int shift = 0; shift < 32; shift += 8) {
    if (mask == 0xFFu << shift) return shift;
  }
  return -1;
}

// Uncompressed BMP of 8 bits a pixel (indexed), 24 (blue, green, red) or 32
// (blue, green, red and a byte that is not read, or colours where masks of
// whole bytes put them), with a Windows information header (40 bytes or one
// of its longer successors), bottom-up or top-down. Every offset is checked
// against the file size.
RawImage ReadBmp(const Bytes& b, const std::string& name) {
  if (b.size() < 14 + 40) throw KinetraError(name, "BMP file is too short");
  const uint32_t dataOffset = Le32(b, 10);
  const uint32_t headerSize = Le32(b, 14);
  if (headerSize < 40 || headerSize > 1024 || 14u + headerSize > b.size()) {
    throw KinetraError(name, "unsupported BMP header (size " + std::to_string(headerSize) + ")");
  }
  const int32_t width = static_cast<int32_t>(Le32(b, 18));
  const int32_t rawHeight = static_cast<int32_t>(Le32(b, 22));
  const uint16_t planes = Le16(b, 26);
  const uint16_t bits = Le16(b, 28);
  const uint32_t compression = Le32(b, 30);
  uint32_t colours = Le32(b, 46);
  if (planes != 1) throw KinetraError(name, "BMP file with " + std::to_string(planes) + " planes");
  if (bits != 8 && bits != 24 && bits != 32) {
    throw KinetraError(name,
                       "BMP file with " + std::to_string(bits) +
                           " bits per pixel; 8-, 24- and 32-bit BMP files are read (save it as PNG "
                           "instead)");
  }
  constexpr uint32_t kBiRgb = 0, kBiBitfields = 3;
  if (compression != kBiRgb && !(bits == 32 && compression == kBiBitfields)) {
    throw KinetraError(name, "compressed BMP file; only uncompressed BMP files are read");
  }
  if (rawHeight == INT32_MIN) throw KinetraError(name, "bad BMP height");
  const bool topDown = rawHeight < 0;
  const int32_t height = topDown ? -rawHeight : rawHeight;
  CheckSides(name, width, height);
  const size_t stride = (static_cast<size_t>(width) * bits / 8 + 3) & ~size_t{3};
  if (dataOffset > b.size() || stride * height > b.size() - dataOffset) {
    throw KinetraError(name, "BMP pixel data runs past the end of the file");
  }
  RawImage image;
  image.Width = width;
  image.Height = height;
  const auto fileRow = [&](int32_t y) {
    return b.data() + dataOffset + stride * (topDown ? y : height - 1 - y);
  };
  if (bits == 8) {
    if (colours == 0) colours = 256;
    if (colours > 256)
      throw KinetraError(name, "BMP colour table of " + std::to_string(colours) + " entries");
    const size_t paletteAt = 14 + headerSize;
    if (paletteAt + 4 * colours > b.size())
      throw KinetraError(name, "BMP colour table runs past the end");
    image.Indexed = true;
    for (uint32_t i = 0; i < colours; ++i) {
      const size_t at = paletteAt + 4 * i;
      image.Palette.push_back({b[at + 2], b[at + 1], b[at]});  // stored blue, green, red
    }
    image.Data.resize(static_cast<size_t>(width) * height);
    for (int32_t y = 0; y < height; ++y) {
      std::memcpy(image.Data.data() + static_cast<size_t>(y) * width, fileRow(y), width);
    }
    return image;
  }
  // Byte positions of red, green and blue in a pixel.
  int shifts[3] = {16, 8, 0};
  if (compression == kBiBitfields) {
    // The masks follow a 40-byte header, or are its successors' own fields:
    // the same place either way.
    if (b.size() < 14 + 40 + 12) throw KinetraError(name, "BMP colour masks run past the end");
    for (int c = 0; c < 3; ++c) {
      shifts[c] = ByteShift(Le32(b, 54 + 4 * c));
      if (shifts[c] < 0) {
        throw KinetraError(
            name, "BMP colour masks other than whole bytes are not read (save it as PNG instead)");
      }
    }
  }
  const int step = bits / 8;
  image.Data.resize(static_cast<size_t>(width) * height * 3);
  uint8_t* to = image.Data.data();
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* from = fileRow(y);
    for (int32_t x = 0; x < width; ++x, from += step, to += 3) {
      for (int c = 0; c < 3; ++c) to[c] = from[shifts[c] / 8];
    }
  }
  return image;
}

bool IsBmp(const Bytes& contents) {
  return contents.size() >= 2 && contents[0] == 'B' && contents[1] == 'M';
}

// From the information header: indices or RGB; the pixels read are in the
// file, which counts apart.
size_t BmpFootprint(const Bytes& b) {
  if (b.size() < 14 + 40) return 0;
  const int32_t width = static_cast<int32_t>(Le32(b, 18));
  const int32_t height = static_cast<int32_t>(Le32(b, 22));
  if (height == INT32_MIN) return 0;
  return PixelBytes(width, height < 0 ? -height : height, Le16(b, 28) == 8 ? 1 : 3);
}

}  // namespace

extern const PictureFormat kBmpFile{"BMP", IsBmp, ReadBmp, BmpFootprint};

}  // namespace kinetra
