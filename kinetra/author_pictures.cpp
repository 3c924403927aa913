// Picture files for slides. PNG through libspng, GIF through giflib, 8-bit
// BMP through a small strict reader of our own; true-colour pictures are
// quantised with libimagequant.
#include "kinetra/author_pictures.h"

#include <fcntl.h>
#include <gif_lib.h>
#include <libimagequant.h>
#include <spng.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>

#include "kinetra/png.h"

namespace kinetra {

namespace {

constexpr int kWidth = ScreenColumns;
constexpr int kHeight = ScreenRows;
// Larger pictures than this are refused before anything is decoded; with
// scaling a picture may be bigger than the screen, but not without bound.
constexpr int kMaxSide = 8192;

using Rgb = std::array<uint8_t, 3>;

// A decoded picture file before it is fitted to the screen: either palette
// indices with an 8-bit palette, or 8-bit RGB.
struct RawImage {
  int Width = 0;
  int Height = 0;
  bool Indexed = false;
  std::vector<uint8_t> Data;  // Width * Height indices, or * 3 RGB bytes
  std::vector<Rgb> Palette;   // indexed only; missing entries are black
};

[[noreturn]] void Fail(const std::string& name, const std::string& what) {
  throw KinetraError(name, what);
}

std::string SizeText(int width, int height) {
  return std::to_string(width) + "x" + std::to_string(height);
}

void CheckSides(const std::string& name, long width, long height) {
  if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide) {
    Fail(name, "picture size " + std::to_string(width) + "x" + std::to_string(height) +
                   " is out of range (1 to " + std::to_string(kMaxSide) + " pixels a side)");
  }
}

// ---- PNG --------------------------------------------------------------------

struct SpngFree {
  void operator()(spng_ctx* context) const { spng_ctx_free(context); }
};
using SpngContext = std::unique_ptr<spng_ctx, SpngFree>;

RawImage ReadPng(const Bytes& contents, const std::string& name) {
  SpngContext context(spng_ctx_new(0));
  if (!context) Fail(name, "out of memory");
  spng_set_image_limits(context.get(), kMaxSide, kMaxSide);
  spng_set_chunk_limits(context.get(), 16u << 20, 64u << 20);
  const auto check = [&](int error) {
    if (error != 0)
      Fail(name, std::string("not a readable PNG file (") + spng_strerror(error) + ")");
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
    std::vector<uint8_t> packed(length);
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
    return image;
  }
  size_t length = 0;
  check(spng_decoded_image_size(context.get(), SPNG_FMT_RGBA8, &length));
  std::vector<uint8_t> rgba(length);
  check(spng_decode_image(context.get(), rgba.data(), length, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS));
  // Transparent parts are laid over black.
  image.Data.resize(pixels * 3);
  for (size_t i = 0; i < pixels; ++i) {
    const unsigned alpha = rgba[i * 4 + 3];
    for (int c = 0; c < 3; ++c) {
      image.Data[i * 3 + c] = static_cast<uint8_t>((rgba[i * 4 + c] * alpha + 127) / 255);
    }
  }
  return image;
}

// ---- GIF --------------------------------------------------------------------

struct GifSource {
  const Bytes* Contents;
  size_t Position;
};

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
// takes the background colour. Later images of an animation are not read.
RawImage ReadGif(const Bytes& contents, const std::string& name) {
  GifSource source{&contents, 0};
  int error = 0;
  std::unique_ptr<GifFileType, GifClose> gif(DGifOpen(&source, ReadGifBytes, &error));
  const auto fail = [&](int code) {
    const char* text = GifErrorString(code);
    Fail(name, std::string("not a readable GIF file (") + (text ? text : "unknown error") + ")");
  };
  if (!gif) fail(error);
  CheckSides(name, gif->SWidth, gif->SHeight);

  RawImage image;
  image.Indexed = true;
  image.Width = gif->SWidth;
  image.Height = gif->SHeight;
  image.Data.assign(static_cast<size_t>(image.Width) * image.Height,
                    static_cast<uint8_t>(gif->SBackGroundColor));
  for (;;) {
    GifRecordType record = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(gif.get(), &record) == GIF_ERROR) fail(gif->Error);
    if (record == TERMINATE_RECORD_TYPE) Fail(name, "the GIF file holds no image");
    if (record == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* block = nullptr;
      if (DGifGetExtension(gif.get(), &code, &block) == GIF_ERROR) fail(gif->Error);
      while (block != nullptr) {
        if (DGifGetExtensionNext(gif.get(), &block) == GIF_ERROR) fail(gif->Error);
      }
      continue;
    }
    if (record != IMAGE_DESC_RECORD_TYPE) continue;
    if (DGifGetImageDesc(gif.get()) == GIF_ERROR) fail(gif->Error);
    const GifImageDesc& frame = gif->Image;
    if (frame.Width < 1 || frame.Height < 1 || frame.Width > kMaxSide || frame.Height > kMaxSide) {
      Fail(name, "image size " + SizeText(frame.Width, frame.Height) + " is out of range");
    }
    const ColorMapObject* map = frame.ColorMap ? frame.ColorMap : gif->SColorMap;
    if (map == nullptr) Fail(name, "the GIF file has no colour table");
    for (int i = 0; i < map->ColorCount && i < 256; ++i) {
      image.Palette.push_back({map->Colors[i].Red, map->Colors[i].Green, map->Colors[i].Blue});
    }
    std::vector<uint8_t> row(frame.Width);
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

// ---- BMP --------------------------------------------------------------------

// BMP fields are little-endian, as the PC's own: the core's readers.
uint32_t Le32(const Bytes& b, size_t at) { return static_cast<uint32_t>(ReadLongInt(&b[at])); }
uint16_t Le16(const Bytes& b, size_t at) { return ReadWord(&b[at]); }

// Uncompressed 8-bit BMP with a Windows information header (40 bytes or one
// of its longer successors). Every offset is checked against the file size.
RawImage ReadBmp(const Bytes& b, const std::string& name) {
  if (b.size() < 14 + 40) Fail(name, "BMP file is too short");
  const uint32_t dataOffset = Le32(b, 10);
  const uint32_t headerSize = Le32(b, 14);
  if (headerSize < 40 || headerSize > 1024 || 14u + headerSize > b.size()) {
    Fail(name, "unsupported BMP header (size " + std::to_string(headerSize) + ")");
  }
  const int32_t width = static_cast<int32_t>(Le32(b, 18));
  const int32_t rawHeight = static_cast<int32_t>(Le32(b, 22));
  const uint16_t planes = Le16(b, 26);
  const uint16_t bits = Le16(b, 28);
  const uint32_t compression = Le32(b, 30);
  uint32_t colours = Le32(b, 46);
  if (planes != 1) Fail(name, "BMP file with " + std::to_string(planes) + " planes");
  if (bits != 8) {
    Fail(name, "BMP file with " + std::to_string(bits) +
                   " bits per pixel; only 8-bit BMP files are read (save it as PNG instead)");
  }
  if (compression != 0) Fail(name, "compressed BMP file; only uncompressed BMP files are read");
  if (rawHeight == INT32_MIN) Fail(name, "bad BMP height");
  const bool topDown = rawHeight < 0;
  const int32_t height = topDown ? -rawHeight : rawHeight;
  CheckSides(name, width, height);
  if (colours == 0) colours = 256;
  if (colours > 256) Fail(name, "BMP colour table of " + std::to_string(colours) + " entries");
  const size_t paletteAt = 14 + headerSize;
  if (paletteAt + 4 * colours > b.size()) Fail(name, "BMP colour table runs past the end");
  const size_t stride = (static_cast<size_t>(width) + 3) & ~size_t{3};
  if (dataOffset > b.size() || stride * height > b.size() - dataOffset) {
    Fail(name, "BMP pixel data runs past the end of the file");
  }
  RawImage image;
  image.Indexed = true;
  image.Width = width;
  image.Height = height;
  for (uint32_t i = 0; i < colours; ++i) {
    const size_t at = paletteAt + 4 * i;
    image.Palette.push_back({b[at + 2], b[at + 1], b[at]});  // stored blue, green, red
  }
  image.Data.resize(static_cast<size_t>(width) * height);
  for (int32_t y = 0; y < height; ++y) {
    const int32_t fileRow = topDown ? y : height - 1 - y;
    std::memcpy(image.Data.data() + static_cast<size_t>(y) * width,
                b.data() + dataOffset + stride * fileRow, width);
  }
  return image;
}

// ---- Fitting to the screen --------------------------------------------------

// Where the scaled picture lands on the 320 x 200 screen.
struct Placement {
  int Left, Top, Width, Height;
};

Placement Place(const RawImage& image, ScaleMode mode) {
  if (mode == ScaleMode::Stretch) return {0, 0, kWidth, kHeight};
  // Fit: the largest size with the picture's aspect that fits the screen.
  int width = kWidth;
  int height = static_cast<int>((static_cast<long>(image.Height) * kWidth * 2 + image.Width) /
                                (2L * image.Width));
  if (height > kHeight) {
    height = kHeight;
    width = static_cast<int>((static_cast<long>(image.Width) * kHeight * 2 + image.Height) /
                             (2L * image.Height));
  }
  width = std::clamp(width, 1, kWidth);
  height = std::clamp(height, 1, kHeight);
  return {(kWidth - width) / 2, (kHeight - height) / 2, width, height};
}

// The source span [first, last) that destination cell `d` of `count` covers.
std::pair<int, int> Span(int d, int count, int source) {
  const int first = static_cast<int>(static_cast<long>(d) * source / count);
  const int last = static_cast<int>(static_cast<long>(d + 1) * source / count);
  return {first, std::max(last, first + 1)};
}

// Indexed pictures are scaled by picking pixels, so that every index stays
// one of the picture's own; true-colour pictures by averaging the area each
// screen pixel covers. Borders are index 0, or black.
RawImage FitToScreen(const RawImage& image, ScaleMode mode) {
  const Placement at = Place(image, mode);
  RawImage out;
  out.Width = kWidth;
  out.Height = kHeight;
  out.Indexed = image.Indexed;
  out.Palette = image.Palette;
  const int channels = image.Indexed ? 1 : 3;
  out.Data.assign(static_cast<size_t>(kWidth) * kHeight * channels, 0);
  for (int y = 0; y < at.Height; ++y) {
    const auto [y0, y1] = Span(y, at.Height, image.Height);
    for (int x = 0; x < at.Width; ++x) {
      const auto [x0, x1] = Span(x, at.Width, image.Width);
      uint8_t* to =
          out.Data.data() + (static_cast<size_t>(at.Top + y) * kWidth + at.Left + x) * channels;
      if (image.Indexed) {
        const int sx = (x0 + x1 - 1) / 2;
        const int sy = (y0 + y1 - 1) / 2;
        *to = image.Data[static_cast<size_t>(sy) * image.Width + sx];
        continue;
      }
      unsigned long sum[3] = {0, 0, 0};
      for (int sy = y0; sy < y1; ++sy) {
        for (int sx = x0; sx < x1; ++sx) {
          const uint8_t* from =
              image.Data.data() + (static_cast<size_t>(sy) * image.Width + sx) * 3;
          for (int c = 0; c < 3; ++c) sum[c] += from[c];
        }
      }
      const unsigned long n = static_cast<unsigned long>(y1 - y0) * (x1 - x0);
      for (int c = 0; c < 3; ++c) to[c] = static_cast<uint8_t>((sum[c] + n / 2) / n);
    }
  }
  return out;
}

// ---- To palette indices -----------------------------------------------------

SlidePicture FromIndexed(const RawImage& image) {
  SlidePicture picture;
  picture.Pixels = image.Data;
  for (size_t i = 0; i < image.Palette.size(); ++i) {
    for (int c = 0; c < 3; ++c) picture.Palette[i * 3 + c] = To6Bit(image.Palette[i][c]);
  }
  return picture;
}

Rgb Rgb6(const uint8_t* rgb8) { return {To6Bit(rgb8[0]), To6Bit(rgb8[1]), To6Bit(rgb8[2])}; }

// A true-colour picture whose colours, in 6 bits, fit the palette is taken
// exactly: no quantiser needed. Black comes first where it must be entry 0.
bool TryExactPalette(const RawImage& image, bool blackFirst, SlidePicture& picture) {
  std::map<Rgb, uint8_t> index;
  std::vector<Rgb> order;
  if (blackFirst) {
    index[{0, 0, 0}] = 0;
    order.push_back({0, 0, 0});
  }
  for (size_t i = 0; i < static_cast<size_t>(kWidth) * kHeight; ++i) {
    const Rgb colour = Rgb6(image.Data.data() + i * 3);
    auto found = index.find(colour);
    if (found == index.end()) {
      if (order.size() == 256) return false;
      found = index.emplace(colour, static_cast<uint8_t>(order.size())).first;
      order.push_back(colour);
    }
    picture.Pixels[i] = found->second;
  }
  for (size_t i = 0; i < order.size(); ++i) {
    for (int c = 0; c < 3; ++c) picture.Palette[i * 3 + c] = order[i][c];
  }
  return true;
}

SlidePicture Quantise(const RawImage& image, bool blackFirst, const std::string& name) {
  SlidePicture picture;
  if (TryExactPalette(image, blackFirst, picture)) return picture;

  std::vector<uint8_t> rgba(static_cast<size_t>(kWidth) * kHeight * 4);
  for (size_t i = 0; i < static_cast<size_t>(kWidth) * kHeight; ++i) {
    std::memcpy(&rgba[i * 4], &image.Data[i * 3], 3);
    rgba[i * 4 + 3] = 255;
  }
  std::unique_ptr<liq_attr, void (*)(liq_attr*)> attr(liq_attr_create(), liq_attr_destroy);
  if (!attr) Fail(name, "the quantiser could not start");
  liq_set_max_colors(attr.get(), 256);
  liq_set_min_posterization(attr.get(), 2);  // the DAC keeps 6 bits of 8
  std::unique_ptr<liq_image, void (*)(liq_image*)> input(
      liq_image_create_rgba(attr.get(), rgba.data(), kWidth, kHeight, 0), liq_image_destroy);
  if (!input) Fail(name, "the quantiser refused the picture");
  if (blackFirst) liq_image_add_fixed_color(input.get(), liq_color{0, 0, 0, 255});
  liq_result* raw = nullptr;
  if (liq_image_quantize(input.get(), attr.get(), &raw) != LIQ_OK || raw == nullptr) {
    Fail(name, "the picture could not be quantised to 256 colours");
  }
  std::unique_ptr<liq_result, void (*)(liq_result*)> result(raw, liq_result_destroy);
  liq_set_dithering_level(result.get(), 1.0f);
  std::vector<uint8_t> indices(static_cast<size_t>(kWidth) * kHeight);
  if (liq_write_remapped_image(result.get(), input.get(), indices.data(), indices.size()) !=
      LIQ_OK) {
    Fail(name, "the picture could not be remapped to its palette");
  }
  const liq_palette* palette = liq_get_palette(result.get());
  // Entry order: black first where asked, then the quantiser's in its order.
  std::array<uint8_t, 256> remap{};
  std::vector<Rgb> order;
  if (blackFirst) order.push_back({0, 0, 0});
  for (unsigned i = 0; i < palette->count; ++i) {
    const liq_color& c = palette->entries[i];
    const Rgb colour = {To6Bit(c.r), To6Bit(c.g), To6Bit(c.b)};
    if (blackFirst && colour == Rgb{0, 0, 0}) {
      remap[i] = 0;
      continue;
    }
    if (order.size() == 256) Fail(name, "the quantiser gave more than 256 colours");
    remap[i] = static_cast<uint8_t>(order.size());
    order.push_back(colour);
  }
  for (size_t i = 0; i < indices.size(); ++i) picture.Pixels[i] = remap[indices[i]];
  for (size_t i = 0; i < order.size(); ++i) {
    for (int c = 0; c < 3; ++c) picture.Palette[i * 3 + c] = order[i][c];
  }
  return picture;
}

// Makes entry 0 of an indexed picture black without changing what it shows:
// pixels of entry 0 move to an entry of the same colour or to a free one.
void MakeEntry0Black(SlidePicture& picture, const std::string& name,
                     std::vector<std::string>& warnings) {
  Palette6& p = picture.Palette;
  if (p[0] == 0 && p[1] == 0 && p[2] == 0) return;
  std::array<size_t, 256> uses{};
  for (uint8_t index : picture.Pixels) ++uses[index];
  const std::string colour =
      "(" + std::to_string(p[0]) + ", " + std::to_string(p[1]) + ", " + std::to_string(p[2]) + ")";
  int target = -1;
  if (uses[0] > 0) {
    for (int j = 1; j < 256 && target < 0; ++j) {
      if (p[j * 3] == p[0] && p[j * 3 + 1] == p[1] && p[j * 3 + 2] == p[2]) target = j;
    }
    for (int j = 255; j >= 1 && target < 0; --j) {
      if (uses[j] == 0) target = j;
    }
    if (target < 0) {
      throw KinetraError(name,
                         "palette entry 0 is " + colour +
                             ", not black, and every entry is in use, so it cannot be moved; the "
                             "change between slides goes through a frame of entry 0. Set "
                             "black-entry-0 = false to keep this palette as it is");
    }
    for (int c = 0; c < 3; ++c) p[target * 3 + c] = p[c];
    for (uint8_t& index : picture.Pixels) {
      if (index == 0) index = static_cast<uint8_t>(target);
    }
    warnings.push_back(name + ": palette entry 0 " + colour + " moved to entry " +
                       std::to_string(target) + " so that entry 0 can be black");
  }
  p[0] = p[1] = p[2] = 0;
}

}  // namespace

uint8_t To6Bit(uint8_t component8) { return static_cast<uint8_t>((component8 * 63 + 127) / 255); }
uint8_t To8Bit(uint8_t component6) { return WidenDacComponent(std::min<uint8_t>(component6, 63)); }

Bytes ReadWholeFile(const std::filesystem::path& file, size_t limit) {
  const std::string name = file.string();
  // Opened without waiting: a named pipe would otherwise hold the open until
  // something writes to it, and a device may never end. What it is comes
  // from the open descriptor, so nothing can be swapped in between.
  const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) throw KinetraError(name, std::string("cannot open (") + std::strerror(errno) + ")");
  struct Closer {
    int Fd;
    ~Closer() { ::close(Fd); }
  } closer{fd};
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    throw KinetraError(name, std::string("cannot read (") + std::strerror(errno) + ")");
  }
  if (S_ISDIR(info.st_mode)) throw KinetraError(name, "is a directory");
  if (!S_ISREG(info.st_mode)) {
    const char* kind = S_ISFIFO(info.st_mode)   ? "a named pipe"
                       : S_ISSOCK(info.st_mode) ? "a socket"
                                                : "a device";
    throw KinetraError(name, std::string("not a regular file (") + kind + "); cannot read it");
  }
  if (static_cast<uint64_t>(info.st_size) > limit) {
    throw KinetraError(name, "file is too large (" + std::to_string(info.st_size) + " bytes)");
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  Bytes contents(static_cast<size_t>(info.st_size));
  size_t done = 0;
  while (done < contents.size()) {
    const ssize_t got = ::read(fd, contents.data() + done, contents.size() - done);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0)
      throw KinetraError(name, std::string("cannot read (") + std::strerror(errno) + ")");
    if (got == 0) break;  // the file became shorter meanwhile
    done += static_cast<size_t>(got);
  }
  contents.resize(done);
  return contents;
}

SlidePicture DecodePictureFile(const Bytes& contents, const std::string& name,
                               const PictureOptions& options, std::vector<std::string>& warnings) {
  static const uint8_t kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  RawImage image;
  if (contents.size() >= 8 && std::memcmp(contents.data(), kPng, 8) == 0) {
    image = ReadPng(contents, name);
  } else if (contents.size() >= 6 && (std::memcmp(contents.data(), "GIF87a", 6) == 0 ||
                                      std::memcmp(contents.data(), "GIF89a", 6) == 0)) {
    image = ReadGif(contents, name);
  } else if (contents.size() >= 2 && contents[0] == 'B' && contents[1] == 'M') {
    image = ReadBmp(contents, name);
  } else {
    Fail(name, "not a PNG, GIF or BMP file");
  }

  if (image.Width != kWidth || image.Height != kHeight) {
    if (options.Scale == ScaleMode::None) {
      Fail(name, "the picture is " + SizeText(image.Width, image.Height) +
                     ", not 320x200; set scale = \"fit\" or \"stretch\" to scale it");
    }
    image = FitToScreen(image, options.Scale);
  }

  if (!image.Indexed) return Quantise(image, options.BlackEntry0, name);
  SlidePicture picture = FromIndexed(image);
  if (options.BlackEntry0) MakeEntry0Black(picture, name, warnings);
  return picture;
}

SlidePicture ReadPictureFile(const std::filesystem::path& file, const PictureOptions& options,
                             std::vector<std::string>& warnings) {
  return DecodePictureFile(ReadWholeFile(file), file.string(), options, warnings);
}

Bytes EncodeIndexedPng(const Bytes& pixels, const Palette6& palette) {
  if (pixels.size() != PictureSize) throw KinetraError("a picture must hold 64000 pixels");
  std::string error;
  Bytes out = EncodeIndexedPng(pixels.data(), kWidth, kHeight, palette.data(), &error);
  if (out.empty()) throw KinetraError("PNG encoder: " + error);
  return out;
}

}  // namespace kinetra
