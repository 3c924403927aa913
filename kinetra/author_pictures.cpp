// Picture files for slides. PNG through libspng, GIF through giflib, JPEG
// through libjpeg-turbo, BMP through a small strict reader of our own;
// true-colour pictures are quantised with libimagequant.
#include "kinetra/author_pictures.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <gif_lib.h>
#include <libimagequant.h>
#include <spng.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>

// jpeglib.h wants FILE and size_t declared before it.
#include <jerror.h>
#include <jpeglib.h>

#include "kinetra/input_file.h"
#include "kinetra/png.h"

namespace kinetra {

namespace {

constexpr int kWidth = ScreenColumns;
constexpr int kHeight = ScreenRows;
// Larger pictures than this are refused before anything is decoded; with
// scaling a picture may be bigger than the screen, but not without bound.
constexpr int kMaxSide = 8192;

using Rgb = std::array<uint8_t, 3>;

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
// indices with an 8-bit palette, or 8-bit RGB.
struct RawImage {
  int Width = 0;
  int Height = 0;
  bool Indexed = false;
  DecodedBytes Data;         // Width * Height indices, or * 3 RGB bytes
  std::vector<Rgb> Palette;  // indexed only; missing entries are black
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
    return image;
  }
  // Without transparency the decoder writes RGB straight into the picture;
  // with it, RGBA, which is laid over black in place.
  spng_trns transparency{};
  const bool alpha = header.color_type == SPNG_COLOR_TYPE_GRAYSCALE_ALPHA ||
                     header.color_type == SPNG_COLOR_TYPE_TRUECOLOR_ALPHA ||
                     spng_get_trns(context.get(), &transparency) == 0;
  const int format = alpha ? SPNG_FMT_RGBA8 : SPNG_FMT_RGB8;
  size_t length = 0;
  check(spng_decoded_image_size(context.get(), format, &length));
  image.Data.resize(length);
  check(spng_decode_image(context.get(), image.Data.data(), length, format,
                          alpha ? SPNG_DECODE_TRNS : 0));
  if (alpha) {
    uint8_t* data = image.Data.data();
    for (size_t i = 0; i < pixels; ++i) {
      const unsigned a = data[i * 4 + 3];
      for (int c = 0; c < 3; ++c) {
        data[i * 3 + c] = static_cast<uint8_t>((data[i * 4 + c] * a + 127) / 255);
      }
    }
  }
  image.Data.resize(pixels * 3);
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
  image.Data.resize(static_cast<size_t>(image.Width) * image.Height);
  std::fill(image.Data.begin(), image.Data.end(), static_cast<uint8_t>(gif->SBackGroundColor));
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
  if (bits != 8 && bits != 24 && bits != 32) {
    Fail(name, "BMP file with " + std::to_string(bits) +
                   " bits per pixel; 8-, 24- and 32-bit BMP files are read (save it as PNG "
                   "instead)");
  }
  constexpr uint32_t kBiRgb = 0, kBiBitfields = 3;
  if (compression != kBiRgb && !(bits == 32 && compression == kBiBitfields)) {
    Fail(name, "compressed BMP file; only uncompressed BMP files are read");
  }
  if (rawHeight == INT32_MIN) Fail(name, "bad BMP height");
  const bool topDown = rawHeight < 0;
  const int32_t height = topDown ? -rawHeight : rawHeight;
  CheckSides(name, width, height);
  const size_t stride = (static_cast<size_t>(width) * bits / 8 + 3) & ~size_t{3};
  if (dataOffset > b.size() || stride * height > b.size() - dataOffset) {
    Fail(name, "BMP pixel data runs past the end of the file");
  }
  RawImage image;
  image.Width = width;
  image.Height = height;
  const auto fileRow = [&](int32_t y) {
    return b.data() + dataOffset + stride * (topDown ? y : height - 1 - y);
  };
  if (bits == 8) {
    if (colours == 0) colours = 256;
    if (colours > 256) Fail(name, "BMP colour table of " + std::to_string(colours) + " entries");
    const size_t paletteAt = 14 + headerSize;
    if (paletteAt + 4 * colours > b.size()) Fail(name, "BMP colour table runs past the end");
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
    if (b.size() < 14 + 40 + 12) Fail(name, "BMP colour masks run past the end");
    for (int c = 0; c < 3; ++c) {
      shifts[c] = ByteShift(Le32(b, 54 + 4 * c));
      if (shifts[c] < 0) {
        Fail(name, "BMP colour masks other than whole bytes are not read (save it as PNG instead)");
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

// ---- JPEG -------------------------------------------------------------------

// libjpeg reports a fatal error by calling error_exit, which must not
// return: it jumps back to the decoder with the message kept here.
struct JpegErrors {
  jpeg_error_mgr Manager;
  std::jmp_buf Jump;
  char Message[JMSG_LENGTH_MAX];
  bool EndedEarly;  // the data ended before the picture did
};

[[noreturn]] void JpegFail(j_common_ptr info) {
  auto* errors = reinterpret_cast<JpegErrors*>(info->err);
  info->err->format_message(info, errors->Message);
  std::longjmp(errors->Jump, 1);
}

// Warnings about damaged data pass: such a file decodes as well as it can.
// A file that ends early, though, is one whose copying went wrong.
void JpegNote(j_common_ptr info, int level) {
  if (level < 0 && info->err->msg_code == JWRN_JPEG_EOF) {
    reinterpret_cast<JpegErrors*>(info->err)->EndedEarly = true;
  }
}

// A progressive file of thousands of scans would take minutes for nothing.
void JpegLimitScans(j_common_ptr info) {
  auto* decoder = reinterpret_cast<j_decompress_ptr>(info);
  if (decoder->input_scan_number > 500) {
    auto* errors = reinterpret_cast<JpegErrors*>(info->err);
    std::snprintf(errors->Message, sizeof errors->Message, "more than 500 scans");
    std::longjmp(errors->Jump, 1);
  }
}

enum class JpegOutcome { Read, Failed, TooLarge, Cmyk };

// Decodes into `image` as RGB. Nothing with a destructor lives in this
// function, so that the jump back from an error leaves nothing behind but
// libjpeg's own memory, which it frees.
JpegOutcome RunJpeg(const Bytes& contents, RawImage& image, JpegErrors& errors) {
  jpeg_decompress_struct info;
  jpeg_progress_mgr progress;
  info.err = jpeg_std_error(&errors.Manager);
  errors.Manager.error_exit = JpegFail;
  errors.Manager.emit_message = JpegNote;
  progress.progress_monitor = JpegLimitScans;
  if (setjmp(errors.Jump) != 0) {
    jpeg_destroy_decompress(&info);
    return JpegOutcome::Failed;
  }
  jpeg_create_decompress(&info);
  info.progress = &progress;
  info.mem->max_memory_to_use = 1024L << 20;
  jpeg_mem_src(&info, contents.data(), static_cast<unsigned long>(contents.size()));
  jpeg_read_header(&info, TRUE);
  image.Width = static_cast<int>(info.image_width);
  image.Height = static_cast<int>(info.image_height);
  if (image.Width > kMaxSide || image.Height > kMaxSide) {
    jpeg_destroy_decompress(&info);
    return JpegOutcome::TooLarge;
  }
  if (info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK) {
    jpeg_destroy_decompress(&info);
    return JpegOutcome::Cmyk;
  }
  info.out_color_space = JCS_RGB;
  jpeg_start_decompress(&info);
  const size_t rowBytes = static_cast<size_t>(info.output_width) * 3;
  image.Data.resize(rowBytes * info.output_height);
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = image.Data.data() + rowBytes * info.output_scanline;
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return JpegOutcome::Read;
}

RawImage ReadJpeg(const Bytes& contents, const std::string& name) {
  RawImage image;
  JpegErrors errors{};
  switch (RunJpeg(contents, image, errors)) {
    case JpegOutcome::Read:
      if (!errors.EndedEarly) return image;
      std::snprintf(errors.Message, sizeof errors.Message, "the file ends before the picture does");
      break;
    case JpegOutcome::TooLarge:
      CheckSides(name, image.Width, image.Height);
      break;
    case JpegOutcome::Cmyk:
      Fail(name, "CMYK JPEG file; only RGB and grey JPEG files are read (save it as RGB)");
    case JpegOutcome::Failed:
      break;
  }
  Fail(name, std::string("not a readable JPEG file (") + errors.Message + ")");
}

// ---- Fitting to the screen --------------------------------------------------

struct Region {
  int Left, Top, Width, Height;
};

// Which part of the picture shows where on the 320 x 200 screen.
struct Mapping {
  Region From, To;
};

// round(numerator / denominator) for positive values.
int RoundedQuotient(long numerator, long denominator) {
  return static_cast<int>((2 * numerator + denominator) / (2 * denominator));
}

Mapping MapToScreen(int width, int height, ScaleMode mode) {
  const Region whole{0, 0, width, height};
  const Region screen{0, 0, kWidth, kHeight};
  if (mode == ScaleMode::Stretch) return {whole, screen};
  if (mode == ScaleMode::Crop) {
    // The monitor shows the screen as 4:3: the largest centred part of the
    // picture of that shape fills it.
    if (static_cast<long>(width) * 3 > static_cast<long>(height) * 4) {
      const int used = std::clamp(RoundedQuotient(4L * height, 3), 1, width);
      return {{(width - used) / 2, 0, used, height}, screen};
    }
    const int used = std::clamp(RoundedQuotient(3L * width, 4), 1, height);
    return {{0, (height - used) / 2, width, used}, screen};
  }
  // Fit: the largest size with the picture's aspect that fits the screen.
  int w = kWidth;
  int h = RoundedQuotient(static_cast<long>(height) * kWidth, width);
  if (h > kHeight) {
    h = kHeight;
    w = RoundedQuotient(static_cast<long>(width) * kHeight, height);
  }
  w = std::clamp(w, 1, kWidth);
  h = std::clamp(h, 1, kHeight);
  return {whole, {(kWidth - w) / 2, (kHeight - h) / 2, w, h}};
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
ScreenPicture FitToScreen(const RawImage& image, ScaleMode mode) {
  const auto [from, at] = MapToScreen(image.Width, image.Height, mode);
  ScreenPicture out;
  out.Indexed = image.Indexed;
  out.Colours = image.Palette;
  const int channels = image.Indexed ? 1 : 3;
  out.Data.assign(static_cast<size_t>(kWidth) * kHeight * channels, 0);
  for (int y = 0; y < at.Height; ++y) {
    auto [y0, y1] = Span(y, at.Height, from.Height);
    y0 += from.Top;
    y1 += from.Top;
    for (int x = 0; x < at.Width; ++x) {
      auto [x0, x1] = Span(x, at.Width, from.Width);
      x0 += from.Left;
      x1 += from.Left;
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
        const uint8_t* from8 = image.Data.data() + (static_cast<size_t>(sy) * image.Width + x0) * 3;
        for (int sx = x0; sx < x1; ++sx, from8 += 3) {
          for (int c = 0; c < 3; ++c) sum[c] += from8[c];
        }
      }
      const unsigned long n = static_cast<unsigned long>(y1 - y0) * (x1 - x0);
      for (int c = 0; c < 3; ++c) to[c] = static_cast<uint8_t>((sum[c] + n / 2) / n);
    }
  }
  return out;
}

// ---- To palette indices -----------------------------------------------------

constexpr size_t kPixels = static_cast<size_t>(kWidth) * kHeight;

SlidePicture FromIndexed(const ScreenPicture& image) {
  SlidePicture picture;
  picture.Pixels.assign(image.Data.begin(), image.Data.end());
  for (size_t i = 0; i < image.Colours.size() && i < 256; ++i) {
    for (int c = 0; c < 3; ++c) picture.Palette[i * 3 + c] = To6Bit(image.Colours[i][c]);
  }
  return picture;
}

Rgb Rgb6(const uint8_t* rgb8) { return {To6Bit(rgb8[0]), To6Bit(rgb8[1]), To6Bit(rgb8[2])}; }

// The picture as 320 x 200 RGB, an indexed one through its colours.
std::vector<uint8_t> AsRgb(const ScreenPicture& image) {
  if (!image.Indexed) return image.Data;
  std::vector<uint8_t> rgb(kPixels * 3);
  for (size_t i = 0; i < kPixels; ++i) {
    const uint8_t index = image.Data[i];
    const Rgb colour = index < image.Colours.size() ? image.Colours[index] : Rgb{0, 0, 0};
    std::memcpy(&rgb[i * 3], colour.data(), 3);
  }
  return rgb;
}

void SetPalette(const std::vector<Rgb>& order, Palette6& palette) {
  for (size_t i = 0; i < order.size(); ++i) {
    for (int c = 0; c < 3; ++c) palette[i * 3 + c] = order[i][c];
  }
}

// True-colour pictures whose colours, in 6 bits, fit one palette are taken
// exactly: no quantiser needed. Black comes first where it must be entry 0.
bool TryExactPalette(const std::vector<std::vector<uint8_t>>& images, bool blackFirst,
                     std::vector<SlidePicture>& pictures) {
  std::map<Rgb, uint8_t> index;
  std::vector<Rgb> order;
  if (blackFirst) {
    index[{0, 0, 0}] = 0;
    order.push_back({0, 0, 0});
  }
  for (size_t p = 0; p < images.size(); ++p) {
    for (size_t i = 0; i < kPixels; ++i) {
      const Rgb colour = Rgb6(images[p].data() + i * 3);
      auto found = index.find(colour);
      if (found == index.end()) {
        if (order.size() == 256) return false;
        found = index.emplace(colour, static_cast<uint8_t>(order.size())).first;
        order.push_back(colour);
      }
      pictures[p].Pixels[i] = found->second;
    }
  }
  for (SlidePicture& picture : pictures) SetPalette(order, picture.Palette);
  return true;
}

using LiqAttr = std::unique_ptr<liq_attr, void (*)(liq_attr*)>;
using LiqImage = std::unique_ptr<liq_image, void (*)(liq_image*)>;
using LiqResult = std::unique_ptr<liq_result, void (*)(liq_result*)>;

// Quantises true-colour pictures to one palette of at most 256 colours
// (black among them where it must be entry 0) and maps each to it. One
// picture is quantised on its own colours, several on their joint histogram.
std::vector<SlidePicture> Quantise(const std::vector<std::vector<uint8_t>>& images,
                                   const std::vector<bool>& dither, bool blackFirst,
                                   const std::string& name) {
  std::vector<SlidePicture> pictures(images.size());
  if (TryExactPalette(images, blackFirst, pictures)) return pictures;

  LiqAttr attr(liq_attr_create(), liq_attr_destroy);
  if (!attr) Fail(name, "the quantiser could not start");
  liq_set_max_colors(attr.get(), 256);
  liq_set_min_posterization(attr.get(), 2);  // the DAC keeps 6 bits of 8
  std::vector<std::vector<uint8_t>> rgba(images.size(), std::vector<uint8_t>(kPixels * 4));
  std::vector<LiqImage> inputs;
  for (size_t p = 0; p < images.size(); ++p) {
    for (size_t i = 0; i < kPixels; ++i) {
      std::memcpy(&rgba[p][i * 4], &images[p][i * 3], 3);
      rgba[p][i * 4 + 3] = 255;
    }
    inputs.emplace_back(liq_image_create_rgba(attr.get(), rgba[p].data(), kWidth, kHeight, 0),
                        liq_image_destroy);
    if (!inputs.back()) Fail(name, "the quantiser refused the picture");
  }
  liq_result* raw = nullptr;
  liq_error quantised = LIQ_OK;
  if (images.size() == 1) {
    if (blackFirst) liq_image_add_fixed_color(inputs[0].get(), liq_color{0, 0, 0, 255});
    quantised = liq_image_quantize(inputs[0].get(), attr.get(), &raw);
  } else {
    std::unique_ptr<liq_histogram, void (*)(liq_histogram*)> histogram(
        liq_histogram_create(attr.get()), liq_histogram_destroy);
    if (!histogram) Fail(name, "the quantiser could not start");
    for (LiqImage& input : inputs) {
      if (liq_histogram_add_image(histogram.get(), attr.get(), input.get()) != LIQ_OK) {
        Fail(name, "the quantiser refused the picture");
      }
    }
    if (blackFirst) liq_histogram_add_fixed_color(histogram.get(), liq_color{0, 0, 0, 255}, 0);
    quantised = liq_histogram_quantize(histogram.get(), attr.get(), &raw);
  }
  if (quantised != LIQ_OK || raw == nullptr) {
    Fail(name, "the picture could not be quantised to 256 colours");
  }
  LiqResult result(raw, liq_result_destroy);
  std::vector<uint8_t> indices(kPixels);
  for (size_t p = 0; p < images.size(); ++p) {
    liq_set_dithering_level(result.get(), dither[p] ? 1.0f : 0.0f);
    if (liq_write_remapped_image(result.get(), inputs[p].get(), indices.data(), indices.size()) !=
        LIQ_OK) {
      Fail(name, "the picture could not be remapped to its palette");
    }
    pictures[p].Pixels.assign(indices.begin(), indices.end());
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
  for (SlidePicture& picture : pictures) {
    for (uint8_t& index : picture.Pixels) index = remap[index];
    SetPalette(order, picture.Palette);
  }
  return pictures;
}

bool SameColour(const Palette6& p, int a, int b) {
  return p[a * 3] == p[b * 3] && p[a * 3 + 1] == p[b * 3 + 1] && p[a * 3 + 2] == p[b * 3 + 2];
}

void MovePixels(Bytes& pixels, uint8_t from, uint8_t to) {
  for (uint8_t& index : pixels) {
    if (index == from) index = to;
  }
}

// Makes entry 0 of an indexed picture black without changing what it shows:
// pixels of entry 0 move to an entry of the same colour, to a free one, or
// to one freed by joining two entries of one colour. Where every entry is in
// use with a colour of its own, entry 0 stays as it is, with a warning.
void MakeEntry0Black(SlidePicture& picture, const std::string& name,
                     std::vector<std::string>& warnings) {
  Palette6& p = picture.Palette;
  if (p[0] == 0 && p[1] == 0 && p[2] == 0) return;
  std::array<size_t, 256> uses{};
  for (uint8_t index : picture.Pixels) ++uses[index];
  const std::string colour =
      "(" + std::to_string(p[0]) + ", " + std::to_string(p[1]) + ", " + std::to_string(p[2]) + ")";
  if (uses[0] > 0) {
    int target = -1;
    for (int j = 1; j < 256 && target < 0; ++j) {
      if (SameColour(p, 0, j)) target = j;
    }
    for (int j = 255; j >= 1 && target < 0; --j) {
      if (uses[j] == 0) target = j;
    }
    // Two entries of one colour (8-bit colours that differ only in their low
    // bits become one in 6): the later one's pixels join the earlier one.
    for (int j = 1; j < 256 && target < 0; ++j) {
      for (int k = j + 1; k < 256 && target < 0; ++k) {
        if (SameColour(p, j, k)) {
          MovePixels(picture.Pixels, static_cast<uint8_t>(k), static_cast<uint8_t>(j));
          target = k;
        }
      }
    }
    if (target < 0) {
      warnings.push_back(name + ": palette entry 0 is " + colour +
                         ", not black, and all 256 entries are in use with colours of their own, "
                         "so it stays as it is: the change between slides goes through a frame "
                         "of entry 0, which shows this colour instead of black (use at most 255 "
                         "colours to have it black, or set black-entry-0 = false to keep the "
                         "palette without this warning)");
      return;
    }
    for (int c = 0; c < 3; ++c) p[target * 3 + c] = p[c];
    MovePixels(picture.Pixels, 0, static_cast<uint8_t>(target));
    warnings.push_back(name + ": palette entry 0 " + colour + " moved to entry " +
                       std::to_string(target) + " so that entry 0 can be black");
  }
  p[0] = p[1] = p[2] = 0;
}

SlidePicture OwnPalette(const ScreenPicture& image, const std::string& name,
                        const PictureOptions& options, std::vector<std::string>& warnings) {
  if (!image.Indexed) {
    return std::move(Quantise({image.Data}, {options.Dither}, options.BlackEntry0, name)[0]);
  }
  SlidePicture picture = FromIndexed(image);
  if (options.BlackEntry0) MakeEntry0Black(picture, name, warnings);
  return picture;
}

}  // namespace

uint8_t To6Bit(uint8_t component8) { return static_cast<uint8_t>((component8 * 63 + 127) / 255); }
uint8_t To8Bit(uint8_t component6) { return WidenDacComponent(std::min<uint8_t>(component6, 63)); }

ScreenPicture DecodeScreenPicture(const Bytes& contents, const std::string& name,
                                  const PictureOptions& options) {
  static const uint8_t kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  static const uint8_t kJpeg[3] = {0xFF, 0xD8, 0xFF};
  RawImage image;
  if (contents.size() >= 8 && std::memcmp(contents.data(), kPng, 8) == 0) {
    image = ReadPng(contents, name);
  } else if (contents.size() >= 6 && (std::memcmp(contents.data(), "GIF87a", 6) == 0 ||
                                      std::memcmp(contents.data(), "GIF89a", 6) == 0)) {
    image = ReadGif(contents, name);
  } else if (contents.size() >= 3 && std::memcmp(contents.data(), kJpeg, 3) == 0) {
    image = ReadJpeg(contents, name);
  } else if (contents.size() >= 2 && contents[0] == 'B' && contents[1] == 'M') {
    image = ReadBmp(contents, name);
  } else {
    Fail(name, "not a PNG, GIF, JPEG or BMP file");
  }

  if (image.Width != kWidth || image.Height != kHeight) {
    if (options.Scale == ScaleMode::None) {
      Fail(name, "the picture is " + SizeText(image.Width, image.Height) +
                     ", not 320x200; set scale = \"fit\", \"crop\" or \"stretch\" to scale it");
    }
    return FitToScreen(image, options.Scale);
  }
  ScreenPicture picture;
  picture.Indexed = image.Indexed;
  picture.Data.assign(image.Data.begin(), image.Data.end());
  picture.Colours = std::move(image.Palette);
  return picture;
}

SlidePicture ToSlidePicture(const ScreenPicture& picture, const std::string& name,
                            const PictureOptions& options, std::vector<std::string>& warnings) {
  return OwnPalette(picture, name, options, warnings);
}

std::vector<SlidePicture> ToSharedPalette(const std::vector<ScreenPicture>& pictures,
                                          const std::vector<std::string>& names,
                                          const std::vector<PictureOptions>& options) {
  if (pictures.empty() || names.size() != pictures.size() || options.size() != pictures.size()) {
    throw KinetraError("a shared palette needs a name and options for each picture");
  }
  // Pictures with one palette already keep it and their indices, where
  // entry 0 needs no moving (which could move it differently in each).
  const auto samePalette = [&](const ScreenPicture& p) {
    return p.Indexed && p.Colours == pictures.front().Colours;
  };
  if (std::all_of(pictures.begin(), pictures.end(), samePalette)) {
    std::vector<SlidePicture> kept;
    for (const ScreenPicture& p : pictures) kept.push_back(FromIndexed(p));
    const bool black =
        kept[0].Palette[0] == 0 && kept[0].Palette[1] == 0 && kept[0].Palette[2] == 0;
    const bool asked = std::any_of(options.begin(), options.end(),
                                   [](const PictureOptions& o) { return o.BlackEntry0; });
    if (black || !asked) return kept;
  }
  bool blackFirst = false;
  std::vector<bool> dither;
  std::vector<std::vector<uint8_t>> images;
  for (size_t i = 0; i < pictures.size(); ++i) {
    blackFirst = blackFirst || options[i].BlackEntry0;
    dither.push_back(options[i].Dither);
    images.push_back(AsRgb(pictures[i]));
  }
  return Quantise(images, dither, blackFirst, names.front());
}

void QuantiseOnThisThreadOnly() {
  // The quantiser's OpenMP runtime, where it has one, keeps the number of
  // threads for each thread apart; it is found among the loaded libraries
  // so that no OpenMP runtime of kinetra's own is mixed in.
  using SetThreads = void (*)(int);
  static const auto set = reinterpret_cast<SetThreads>(dlsym(RTLD_DEFAULT, "omp_set_num_threads"));
  if (set != nullptr) set(1);
}

SlidePicture DecodePictureFile(const Bytes& contents, const std::string& name,
                               const PictureOptions& options, std::vector<std::string>& warnings) {
  return OwnPalette(DecodeScreenPicture(contents, name, options), name, options, warnings);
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
