// GIF files, through giflib: the first image, on its logical screen, with
// its transparent colour.
#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "kinetra/pictures/picture_format.h"
#include "kinetra/report.h"

namespace kinetra {
namespace {

// Feeds bytes already in memory to giflib through a read callback that moves a GifSource forward.
// ReadGif takes the records in file order, carries the transparent index from an extension to the
// image after it, and returns once one image is drawn. IsGif and GifFootprint look only at the
// leading bytes, without giflib.
struct GifSource {
  const Bytes* Contents;
  size_t Position;
};

// Near the end of the data this returns fewer bytes than asked, which giflib treats as a failed
// read, so a file cut short ends in an error.
int ReadGifBytes(GifFileType* gif, GifByteType* into, int count) {
  auto* source = static_cast<GifSource*>(gif->UserData);
  const size_t left = source->Contents->size() - source->Position;
  const size_t n = std::min(left, static_cast<size_t>(std::max(count, 0)));
  std::memcpy(into, source->Contents->data() + source->Position, n);
  source->Position += n;
  return static_cast<int>(n);
}

struct GifClose {
  void operator()(GifFileType* gif) const {
    int ignored = 0;
    DGifCloseFile(gif, &ignored);
  }
};

// The first image of the file on the logical screen; the rest of the screen
// takes the background colour. The transparent colour of the graphic control
// extension before the image, if any, is its one transparent entry. Later
// images of an animation are not read.
RawImage ReadGif(const Bytes& contents, const std::string& name) {
  GifSource source{&contents, 0};
  int error = 0;
  // giflib keeps the pointer to `source` for its callback, so `source` must outlive `gif`.
  std::unique_ptr<GifFileType, GifClose> gif(DGifOpen(&source, ReadGifBytes, &error));
  const auto fail = [&](int code) {
    const char* text = GifErrorString(code);
    throw KinetraError(
        name, std::string("not a readable GIF file (") + (text ? text : "unknown error") + ")");
  };
  if (!gif) fail(error);
  CheckSides(name, gif->SWidth, gif->SHeight);

  RawImage image;
  image.Indexed = true;
  image.Width = gif->SWidth;
  image.Height = gif->SHeight;
  image.Data.resize(static_cast<size_t>(image.Width) * image.Height);
  std::fill(image.Data.begin(), image.Data.end(), static_cast<uint8_t>(gif->SBackGroundColor));
  int transparent = NO_TRANSPARENT_COLOR;
  for (;;) {
    GifRecordType record = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(gif.get(), &record) == GIF_ERROR) fail(gif->Error);
    if (record == TERMINATE_RECORD_TYPE) throw KinetraError(name, "the GIF file holds no image");
    if (record == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* block = nullptr;
      if (DGifGetExtension(gif.get(), &code, &block) == GIF_ERROR) fail(gif->Error);
      GraphicsControlBlock control{};
      if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr &&
          DGifExtensionToGCB(block[0], block + 1, &control) == GIF_OK) {
        // A later control block replaces an earlier one, and one without a transparent colour sets
        // this back to NO_TRANSPARENT_COLOR.
        transparent = control.TransparentColor;
      }
      // The remaining sub-blocks must be read up to the null one, or the next record type would be
      // taken from the middle of this extension.
      while (block != nullptr) {
        if (DGifGetExtensionNext(gif.get(), &block) == GIF_ERROR) fail(gif->Error);
      }
      continue;
    }
    if (record != IMAGE_DESC_RECORD_TYPE) continue;
    if (DGifGetImageDesc(gif.get()) == GIF_ERROR) fail(gif->Error);
    const GifImageDesc& frame = gif->Image;
    CheckSides(name, frame.Width, frame.Height, "image size");
    const ColorMapObject* map = frame.ColorMap ? frame.ColorMap : gif->SColorMap;
    if (map == nullptr) throw KinetraError(name, "the GIF file has no colour table");
    for (int i = 0; i < map->ColorCount && i < 256; ++i) {
      image.Palette.push_back({map->Colors[i].Red, map->Colors[i].Green, map->Colors[i].Blue});
    }
    // Opacity gets all 256 entries, however short the palette. Where the transparent index is also
    // the background index, the screen around the frame turns transparent too.
    if (transparent >= 0 && transparent < 256) {
      image.Opacity.assign(256, 255);
      image.Opacity[transparent] = 0;
    }
    std::vector<uint8_t> row(frame.Width);
    // The line is read before the bounds test because giflib delivers lines strictly in sequence:
    // a row off the screen must still be consumed. A frame 40 wide at Left 300 on a 320 screen
    // keeps its columns 0 to 19.
    const auto put = [&](int y) {
      if (DGifGetLine(gif.get(), row.data(), frame.Width) == GIF_ERROR) fail(gif->Error);
      const int top = frame.Top + y;
      if (top < 0 || top >= image.Height) return;
      for (int x = 0; x < frame.Width; ++x) {
        const int left = frame.Left + x;
        if (left >= 0 && left < image.Width) {
          image.Data[static_cast<size_t>(top) * image.Width + left] = row[x];
        }
      }
    };
    if (frame.Interlace) {
      // Interlaced rows arrive in four passes: for a height of 10 they are 0, 8, then 4, then 2,
      // 6, then 1, 3, 5, 7, 9.
      static const int kStart[4] = {0, 4, 2, 1};
      static const int kStep[4] = {8, 8, 4, 2};
      for (int pass = 0; pass < 4; ++pass) {
        for (int y = kStart[pass]; y < frame.Height; y += kStep[pass]) put(y);
      }
    } else {
      for (int y = 0; y < frame.Height; ++y) put(y);
    }
    return image;
  }
}

bool IsGif(const Bytes& contents) {
  return contents.size() >= 6 && (std::memcmp(contents.data(), "GIF87a", 6) == 0 ||
                                  std::memcmp(contents.data(), "GIF89a", 6) == 0);
}

// The logical screen, one index a pixel.
size_t GifFootprint(const Bytes& contents) {
  if (contents.size() < 10) return 0;
  // Sides are stored low byte first: 0x40, 0x01 gives 64 + 256 = 320.
  return PixelBytes(contents[6] | contents[7] << 8, contents[8] | contents[9] << 8, 1);
}

}  // namespace

// Without `extern` a namespace-scope const would be visible in this source file only.
extern const PictureFormat kGifFile{"GIF", IsGif, ReadGif, GifFootprint};

}  // namespace kinetra
