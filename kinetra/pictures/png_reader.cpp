// PNG files, through libspng: indexed ones of 1, 2, 4 or 8 bits keep their
// indices, palette and the entries' transparency; the rest become RGB, or
// RGBA where the file has transparency.
#include <spng.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "kinetra/pictures/picture_format.h"
#include "kinetra/report.h"

namespace kinetra {
namespace {

struct SpngFree {
  void operator()(spng_ctx* context) const { spng_ctx_free(context); }
};
using SpngContext = std::unique_ptr<spng_ctx, SpngFree>;

RawImage ReadPng(const Bytes& contents, const std::string& name) {
  SpngContext context(spng_ctx_new(0));
  if (!context) throw KinetraError(name, "out of memory");
  // libspng's own limits on the sides stay at its largest: CheckSides
  // refuses a larger picture than kMaxPictureSide before anything is
  // decoded, and says the size and the limit as for every format.
  spng_set_chunk_limits(context.get(), 16u << 20, 64u << 20);
  const auto check = [&](int error) {
    if (error != 0)
      throw KinetraError(name,
                         std::string("not a readable PNG file (") + spng_strerror(error) + ")");
  };
  check(spng_set_png_buffer(context.get(), contents.data(), contents.size()));
  spng_ihdr header{};
  check(spng_get_ihdr(context.get(), &header));
  CheckSides(name, header.width, header.height);

  RawImage image;
  image.Width = static_cast<int>(header.width);
  image.Height = static_cast<int>(header.height);
  const size_t pixels = static_cast<size_t>(image.Width) * image.Height;
  if (header.color_type == SPNG_COLOR_TYPE_INDEXED) {
    image.Indexed = true;
    size_t length = 0;
    check(spng_decoded_image_size(context.get(), SPNG_FMT_PNG, &length));
    DecodedBytes packed(length);
    check(spng_decode_image(context.get(), packed.data(), length, SPNG_FMT_PNG, 0));
    // Rows of 1, 2, 4 or 8 bits per pixel, the leftmost pixel in the high bits.
    const int depth = header.bit_depth;
    const size_t rowBytes = (static_cast<size_t>(image.Width) * depth + 7) / 8;
    image.Data.resize(pixels);
    for (int y = 0; y < image.Height; ++y) {
      const uint8_t* row = packed.data() + rowBytes * y;
      for (int x = 0; x < image.Width; ++x) {
        const size_t bit = static_cast<size_t>(x) * depth;
        const int shift = 8 - depth - static_cast<int>(bit % 8);
        image.Data[static_cast<size_t>(y) * image.Width + x] =
            static_cast<uint8_t>((row[bit / 8] >> shift) & ((1 << depth) - 1));
      }
    }
    spng_plte palette{};
    check(spng_get_plte(context.get(), &palette));
    for (uint32_t i = 0; i < palette.n_entries && i < 256; ++i) {
      image.Palette.push_back(
          {palette.entries[i].red, palette.entries[i].green, palette.entries[i].blue});
    }
    spng_trns transparency{};
    if (spng_get_trns(context.get(), &transparency) == 0) {
      const uint32_t n = std::min<uint32_t>(transparency.n_type3_entries, 256);
      image.Opacity.assign(transparency.type3_alpha, transparency.type3_alpha + n);
    }
    return image;
  }
  // Without transparency the decoder writes RGB straight into the picture;
  // with it, RGBA.
  spng_trns transparency{};
  const bool alpha = header.color_type == SPNG_COLOR_TYPE_GRAYSCALE_ALPHA ||
                     header.color_type == SPNG_COLOR_TYPE_TRUECOLOR_ALPHA ||
                     spng_get_trns(context.get(), &transparency) == 0;
  const int format = alpha ? SPNG_FMT_RGBA8 : SPNG_FMT_RGB8;
  size_t length = 0;
  check(spng_decoded_image_size(context.get(), format, &length));
  image.Alpha = alpha;
  image.Data.resize(length);
  check(spng_decode_image(context.get(), image.Data.data(), length, format,
                          alpha ? SPNG_DECODE_TRNS : 0));
  image.Data.resize(pixels * (alpha ? 4 : 3));
  return image;
}

uint32_t BigEndian32(const uint8_t* at) {
  return static_cast<uint32_t>(at[0]) << 24 | at[1] << 16 | at[2] << 8 | at[3];
}

// From the IHDR chunk, which comes first: an indexed picture takes its
// packed rows and its indices, any other RGBA at most.
size_t PngFootprint(const Bytes& contents) {
  if (contents.size() < 26 || std::memcmp(contents.data() + 12, "IHDR", 4) != 0) return 0;
  const bool indexed = contents[25] == SPNG_COLOR_TYPE_INDEXED;
  return PixelBytes(BigEndian32(contents.data() + 16), BigEndian32(contents.data() + 20),
                    indexed ? 2 : 4);
}

bool IsPng(const Bytes& contents) {
  static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  return contents.size() >= 8 && std::memcmp(contents.data(), kSignature, 8) == 0;
}

}  // namespace

extern const PictureFormat kPngFile{"PNG", IsPng, ReadPng, PngFootprint};

}  // namespace kinetra
