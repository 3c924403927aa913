// Picture files for slides: PNG, GIF, JPEG and BMP readers, scaling,
// quantisation, dithering, shared palettes, palette entry 0 and the indexed
// PNG writer.

#include <gif_lib.h>
#include <gtest/gtest.h>
#include <jpeglib.h>
#include <spng.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>

#include "kinetra/pictures/palette.h"
#include "kinetra/pictures/picture.h"
#include "kinetra/pictures/picture_file.h"
#include "kinetra/pictures/picture_format.h"
#include "kinetra/pictures/png.h"
#include "kinetra/report.h"
#include "tests/png_fixture.h"

namespace {

using kinetra::Bytes;
using kinetra::DecodePictureFile;
using kinetra::KinetraError;
using kinetra::Palette6;
using kinetra::PictureOptions;
using kinetra::ScaleMode;
using kinetra::SlidePicture;

// A palette with entry 0 black and every other entry distinct.
Palette6 DistinctPalette() {
  Palette6 p{};
  for (int i = 1; i < 256; ++i) {
    p[i * 3] = static_cast<uint8_t>(i % 64);
    p[i * 3 + 1] = static_cast<uint8_t>(i / 64 * 16 + 3);
    p[i * 3 + 2] = static_cast<uint8_t>((i * 5) % 64);
  }
  return p;
}

Bytes Pattern(int width, int height) {
  Bytes pixels(static_cast<size_t>(width) * height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) pixels[y * width + x] = static_cast<uint8_t>((x ^ y) + y / 7);
  }
  return pixels;
}

// RGB bytes with thousands of colours: red across, green down, blue in waves.
Bytes Gradient(int width, int height) {
  Bytes rgb(static_cast<size_t>(width) * height * 3);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint8_t* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
      p[0] = static_cast<uint8_t>(x * 255 / std::max(width - 1, 1));
      p[1] = static_cast<uint8_t>(y * 255 / std::max(height - 1, 1));
      p[2] = static_cast<uint8_t>(128 + 100 * std::sin(x * 0.05 + y * 0.03));
    }
  }
  return rgb;
}

// A JPEG written with libjpeg's compressor: `components` 3 for RGB bytes, 1
// for grey bytes.
// `appBytes` of an APP1 segment before the frame, as cameras write theirs.
Bytes Jpeg(int width, int height, const Bytes& samples, int components, int quality = 95,
           unsigned appBytes = 0, bool progressive = false) {
  jpeg_compress_struct info{};
  jpeg_error_mgr errors{};
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  unsigned char* buffer = nullptr;
  unsigned long length = 0;
  jpeg_mem_dest(&info, &buffer, &length);
  info.image_width = width;
  info.image_height = height;
  info.input_components = components;
  info.in_color_space = components == 3 ? JCS_RGB : JCS_GRAYSCALE;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, quality, TRUE);
  if (progressive) jpeg_simple_progression(&info);
  jpeg_start_compress(&info, TRUE);
  if (appBytes > 0) {
    const Bytes app(appBytes, 0x5A);
    jpeg_write_marker(&info, JPEG_APP0 + 1, app.data(), appBytes);
  }
  while (info.next_scanline < info.image_height) {
    JSAMPROW row = const_cast<uint8_t*>(samples.data()) +
                   static_cast<size_t>(info.next_scanline) * width * components;
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  Bytes out(buffer, buffer + length);
  std::free(buffer);
  return out;
}

// Mean difference per component, out of 255, between a picture and RGB bytes.
double MeanError(const kinetra::SlidePicture& picture, const Bytes& rgb) {
  double error = 0;
  for (size_t i = 0; i < 64000; ++i) {
    for (int c = 0; c < 3; ++c) {
      error += std::abs(kinetra::To8Bit(picture.Palette[picture.Pixels[i] * 3 + c]) -
                        static_cast<int>(rgb[i * 3 + c]));
    }
  }
  return error / (64000 * 3);
}

using talonix_test::Png;

std::vector<std::array<uint8_t, 3>> Palette8(const Palette6& p, int entries = 256) {
  std::vector<std::array<uint8_t, 3>> out;
  for (int i = 0; i < entries; ++i) {
    out.push_back(
        {kinetra::To8Bit(p[i * 3]), kinetra::To8Bit(p[i * 3 + 1]), kinetra::To8Bit(p[i * 3 + 2])});
  }
  return out;
}

SlidePicture Decode(const Bytes& file, PictureOptions options = {}) {
  std::vector<std::string> warnings;
  return DecodePictureFile(file, "pic.png", options, warnings);
}

std::string ErrorOf(const Bytes& file, PictureOptions options = {}) {
  try {
    Decode(file, options);
  } catch (const KinetraError& e) {
    return e.what();
  }
  return "(no error)";
}

TEST(AuthorPictures, SixBitComponentsSurviveTheTripThroughEightBits) {
  for (int c = 0; c < 64; ++c) {
    EXPECT_EQ(kinetra::To6Bit(kinetra::To8Bit(static_cast<uint8_t>(c))), c);
  }
  EXPECT_EQ(kinetra::To8Bit(63), 255);
  EXPECT_EQ(kinetra::To6Bit(255), 63);
  EXPECT_EQ(kinetra::To6Bit(2), 0);  // rounds, not truncates: 2 * 63 / 255 = 0.49
  EXPECT_EQ(kinetra::To6Bit(3), 1);  // 0.74
}

TEST(AuthorPictures, ShortPalettePngLeavesTheOtherEntriesBlack) {
  Palette6 p{};
  p[3] = 10;
  p[4] = 20;
  p[5] = 30;
  Bytes pixels(64000, 1);
  pixels[5] = 0;
  const SlidePicture picture =
      Decode(Png(320, 200, SPNG_COLOR_TYPE_INDEXED, pixels, Palette8(p, 2)));
  EXPECT_EQ(picture.Pixels, pixels);
  EXPECT_EQ(picture.Palette, p);
}

int AppendGifBytes(GifFileType* gif, const GifByteType* data, int length) {
  Bytes* out = static_cast<Bytes*>(gif->UserData);
  out->insert(out->end(), data, data + length);
  return length;
}

// GIF files written with giflib, interlaced or not.
Bytes Gif(int width, int height, const Bytes& pixels, const Palette6& palette, bool interlace,
          int transparent = NO_TRANSPARENT_COLOR) {
  Bytes out;
  int error = 0;
  GifFileType* gif = EGifOpen(&out, AppendGifBytes, &error);
  ColorMapObject* map = GifMakeMapObject(256, nullptr);
  for (int i = 0; i < 256; ++i) {
    map->Colors[i] = {kinetra::To8Bit(palette[i * 3]), kinetra::To8Bit(palette[i * 3 + 1]),
                      kinetra::To8Bit(palette[i * 3 + 2])};
  }
  EGifPutScreenDesc(gif, width, height, 8, 0, map);
  if (transparent != NO_TRANSPARENT_COLOR) {
    GraphicsControlBlock control{};
    control.TransparentColor = transparent;
    GifByteType extension[4];
    const size_t length = EGifGCBToExtension(&control, extension);
    EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length), extension);
  }
  EGifPutImageDesc(gif, 0, 0, width, height, interlace, nullptr);
  std::vector<int> rows;
  if (interlace) {
    for (int pass = 0; pass < 4; ++pass) {
      const int start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
      for (int y = start[pass]; y < height; y += step[pass]) rows.push_back(y);
    }
  } else {
    for (int y = 0; y < height; ++y) rows.push_back(y);
  }
  for (int y : rows) {
    EGifPutLine(gif, const_cast<uint8_t*>(pixels.data()) + y * width, width);
  }
  EGifCloseFile(gif, &error);
  GifFreeMapObject(map);
  return out;
}

// An 8-bit BMP: BITMAPFILEHEADER, a 40-byte info header, `colours` palette
// entries, rows padded to 4 bytes, bottom-up unless `topDown`.
Bytes Bmp(int width, int height, const Bytes& pixels, const Palette6& palette, int colours,
          bool topDown, int bits = 8) {
  const size_t stride = (width + 3) & ~3;
  const uint32_t dataOffset = 14 + 40 + 4 * colours;
  Bytes b(dataOffset + stride * height, 0);
  const auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  b[0] = 'B';
  b[1] = 'M';
  put32(2, static_cast<uint32_t>(b.size()));
  put32(10, dataOffset);
  put32(14, 40);
  put32(18, width);
  put32(22, topDown ? -height : height);
  b[26] = 1;
  b[28] = static_cast<uint8_t>(bits);
  put32(46, colours);
  for (int i = 0; i < colours; ++i) {
    b[54 + 4 * i] = kinetra::To8Bit(palette[i * 3 + 2]);
    b[54 + 4 * i + 1] = kinetra::To8Bit(palette[i * 3 + 1]);
    b[54 + 4 * i + 2] = kinetra::To8Bit(palette[i * 3]);
  }
  for (int y = 0; y < height; ++y) {
    const int fileRow = topDown ? y : height - 1 - y;
    std::memcpy(&b[dataOffset + stride * fileRow], &pixels[y * width], width);
  }
  return b;
}

// A true-colour BMP of RGB bytes: 24 bits (blue, green, red), or 32 with
// red, green and blue at the byte positions of `shifts` (masks when
// `bitfields`, else the plain order with a padding byte).
Bytes TrueColourBmp(int width, int height, const Bytes& rgb, int bits, bool topDown,
                    bool bitfields = false, std::array<int, 3> shifts = {16, 8, 0}) {
  const size_t stride = (static_cast<size_t>(width) * bits / 8 + 3) & ~size_t{3};
  const uint32_t dataOffset = 14 + 40 + (bitfields ? 12 : 0);
  Bytes b(dataOffset + stride * height, 0xEE);  // padding bytes that are not read
  const auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  std::fill(b.begin(), b.begin() + dataOffset, 0);
  b[0] = 'B';
  b[1] = 'M';
  put32(2, static_cast<uint32_t>(b.size()));
  put32(10, dataOffset);
  put32(14, 40);
  put32(18, width);
  put32(22, topDown ? -height : height);
  b[26] = 1;
  b[28] = static_cast<uint8_t>(bits);
  put32(30, bitfields ? 3 : 0);
  for (int c = 0; bitfields && c < 3; ++c) put32(54 + 4 * c, 0xFFu << shifts[c]);
  for (int y = 0; y < height; ++y) {
    uint8_t* row = &b[dataOffset + stride * (topDown ? y : height - 1 - y)];
    for (int x = 0; x < width; ++x) {
      const uint8_t* from = &rgb[(static_cast<size_t>(y) * width + x) * 3];
      uint8_t* to = row + static_cast<size_t>(x) * bits / 8;
      for (int c = 0; c < 3; ++c) to[bits == 24 ? 2 - c : shifts[c] / 8] = from[c];
    }
  }
  return b;
}

// Every indexed form keeps the indices and the palette exactly.
TEST(AuthorPictures, IndexedFilesOfEveryFormGiveThePictureExactly) {
  const Palette6 palette = DistinctPalette();
  const Bytes pixels = Pattern(320, 200);
  const struct {
    const char* what;
    Bytes file;
  } cases[] = {
      {"indexed PNG", kinetra::EncodeIndexedPng(pixels, palette)},
      {"plain GIF", Gif(320, 200, pixels, palette, false)},
      {"interlaced GIF", Gif(320, 200, pixels, palette, true)},
      {"bottom-up BMP", Bmp(320, 200, pixels, palette, 256, false)},
      {"top-down BMP", Bmp(320, 200, pixels, palette, 256, true)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const SlidePicture picture = Decode(c.file);
    EXPECT_EQ(picture.Pixels, pixels);
    EXPECT_EQ(picture.Palette, palette);
  }
}

TEST(AuthorPictures, BadFilesAreRefusedWithTheFileNamed) {
  const Palette6 palette = DistinctPalette();
  const Bytes pixels = Pattern(320, 200);
  Bytes truncatedBmp = Bmp(320, 200, pixels, palette, 256, false);
  truncatedBmp.resize(truncatedBmp.size() - 1);
  Bytes bmpWithHugeColourTable = Bmp(320, 200, pixels, palette, 256, false);
  bmpWithHugeColourTable[46 + 2] = 1;  // 65792 colours
  Bytes truncatedPng = kinetra::EncodeIndexedPng(pixels, palette);
  truncatedPng.resize(truncatedPng.size() / 2);
  const Bytes rgb = Gradient(320, 200);
  const Bytes rgbBmp = TrueColourBmp(320, 200, rgb, 24, false);
  Bytes oddMasks = TrueColourBmp(320, 200, rgb, 32, false, true);
  oddMasks[54] = 0xF0;  // a red mask of 0x00FF00F0
  Bytes bitfields24 = rgbBmp;
  bitfields24[30] = 3;
  const Bytes jpeg = Jpeg(320, 200, rgb, 3);
  const struct {
    const char* what;
    Bytes file;
    const char* message;
  } cases[] = {
      {"unknown format", Bytes{'J', 'U', 'N', 'K', 0, 0, 0, 0, 0},
       "not a PNG, GIF, JPEG or BMP file"},
      {"empty file", Bytes{}, "not a PNG, GIF, JPEG or BMP file"},
      {"bmp cut short", truncatedBmp, "runs past the end"},
      {"bmp colour table", bmpWithHugeColourTable, "colour table"},
      {"16-bit bmp", Bmp(320, 200, pixels, palette, 0, false, 16), "8-, 24- and 32-bit BMP"},
      {"24-bit bmp cut short", Bytes(rgbBmp.begin(), rgbBmp.end() - 1), "runs past the end"},
      {"bmp masks of bits", oddMasks, "whole bytes"},
      {"bitfields at 24 bits", bitfields24, "compressed BMP"},
      {"jpeg cut short", Bytes(jpeg.begin(), jpeg.begin() + jpeg.size() / 3),
       "not a readable JPEG"},
      {"jpeg signature only", Bytes{0xFF, 0xD8, 0xFF, 0xE0}, "not a readable JPEG"},
      {"png cut short", truncatedPng, "not a readable PNG"},
      {"gif cut short", Bytes{'G', 'I', 'F', '8', '9', 'a', 64, 1}, "GIF"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string error = ErrorOf(c.file);
    EXPECT_EQ(error.rfind("pic.png: ", 0), 0u) << error;
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
  }
}

TEST(AuthorPictures, AnotherSizeIsFittedUnlessScaleNoneRefusesIt) {
  // 160 x 50 indexed, a column of each colour, 3.2:1 as a viewer sees it:
  // fitted, 320 screen pixels across and 320 * 5 / 6 / 3.2 = 83 down, in
  // the middle, with black bars, through true colour.
  const Palette6 palette = DistinctPalette();
  Bytes small(160 * 50);
  for (int y = 0; y < 50; ++y) {
    for (int x = 0; x < 160; ++x) small[y * 160 + x] = static_cast<uint8_t>(1 + x % 200);
  }
  const Bytes file = Png(160, 50, SPNG_COLOR_TYPE_INDEXED, small, Palette8(palette));
  const SlidePicture fitted = Decode(file);
  const auto colourAt = [&](const SlidePicture& p, int x, int y) {
    const uint8_t index = p.Pixels[y * 320 + x];
    return std::array<uint8_t, 3>{p.Palette[index * 3], p.Palette[index * 3 + 1],
                                  p.Palette[index * 3 + 2]};
  };
  const auto paletteColour = [&](uint8_t index) {
    return std::array<uint8_t, 3>{palette[index * 3], palette[index * 3 + 1],
                                  palette[index * 3 + 2]};
  };
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      const bool bar = y < 58 || y >= 141;  // (200 - 83) / 2 rows above
      ASSERT_EQ(colourAt(fitted, x, y), bar ? paletteColour(0) : paletteColour(small[x / 2]))
          << x << "," << y;
    }
  }

  PictureOptions none;
  none.Scale = ScaleMode::None;
  const std::string error = ErrorOf(file, none);
  EXPECT_EQ(error.rfind("pic.png: the picture is 160x50, not 320x200", 0), 0u) << error;
  EXPECT_NE(error.find("scale = \"none\""), std::string::npos) << error;
  // 320 x 200 is taken as it is whatever the mode.
  const Bytes screen = Pattern(320, 200);
  for (ScaleMode mode : {ScaleMode::None, ScaleMode::Fit, ScaleMode::Crop, ScaleMode::Stretch}) {
    PictureOptions options;
    options.Scale = mode;
    EXPECT_EQ(Decode(kinetra::EncodeIndexedPng(screen, palette), options).Pixels, screen);
  }

  PictureOptions stretch;
  stretch.Scale = ScaleMode::Stretch;
  const SlidePicture stretched = Decode(file, stretch);
  EXPECT_EQ(colourAt(stretched, 319, 199), paletteColour(small[49 * 160 + 159]));
  EXPECT_EQ(colourAt(stretched, 0, 0), paletteColour(small[0]));
}

TEST(AuthorPictures, EntryZeroIsMadeBlackWithoutChangingWhatShows) {
  Palette6 palette = DistinctPalette();
  palette[0] = 50;  // entry 0 is red-ish and used
  palette[1] = 5;
  palette[2] = 5;
  Bytes pixels = Pattern(320, 200);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(pixels[i] % 100);
  const Bytes file = kinetra::EncodeIndexedPng(pixels, palette);

  const SlidePicture made = Decode(file);
  EXPECT_EQ(made.Palette[0] | made.Palette[1] | made.Palette[2], 0);
  for (size_t i = 0; i < pixels.size(); ++i) {
    for (int c = 0; c < 3; ++c) {
      ASSERT_EQ(made.Palette[made.Pixels[i] * 3 + c], palette[pixels[i] * 3 + c]) << i;
    }
  }

  PictureOptions keep;
  keep.BlackEntry0 = false;
  const SlidePicture kept = Decode(file, keep);
  EXPECT_EQ(kept.Palette, palette);
  EXPECT_EQ(kept.Pixels, pixels);

  // Every entry in use with a colour of its own: entry 0 cannot move, so it
  // stays, with a warning that says how to keep the palette quietly.
  Bytes all(64000);
  for (size_t i = 0; i < all.size(); ++i) all[i] = static_cast<uint8_t>(i);
  std::vector<std::string> warnings;
  const SlidePicture full =
      DecodePictureFile(kinetra::EncodeIndexedPng(all, palette), "pic.png", {}, warnings);
  EXPECT_EQ(full.Palette, palette);
  EXPECT_EQ(full.Pixels, all);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0].rfind("pic.png: palette entry 0 is (50, 5, 5), not black", 0), 0u)
      << warnings[0];
  EXPECT_NE(warnings[0].find("black-entry-0 = false"), std::string::npos) << warnings[0];

  // Two entries of one colour (as 8-bit colours that differ in their low
  // bits become): one takes the other's pixels and makes room for entry 0.
  Palette6 twins = palette;
  std::copy_n(&palette[100 * 3], 3, &twins[200 * 3]);
  warnings.clear();
  const SlidePicture joined =
      DecodePictureFile(kinetra::EncodeIndexedPng(all, twins), "pic.png", {}, warnings);
  EXPECT_EQ(joined.Palette[0] | joined.Palette[1] | joined.Palette[2], 0);
  for (size_t i = 0; i < all.size(); ++i) {
    for (int c = 0; c < 3; ++c) {
      ASSERT_EQ(joined.Palette[joined.Pixels[i] * 3 + c], twins[all[i] * 3 + c]) << i;
    }
  }
  EXPECT_EQ(warnings.size(), 1u);
}

TEST(AuthorPictures, TrueColourWithFewColoursIsTakenExactly) {
  Bytes rgb(64000 * 3);
  const uint8_t colours[3][3] = {{255, 0, 0}, {0, 128, 255}, {20, 200, 20}};
  for (size_t i = 0; i < 64000; ++i) std::memcpy(&rgb[i * 3], colours[(i / 320) % 3], 3);
  const SlidePicture picture = Decode(Png(320, 200, SPNG_COLOR_TYPE_TRUECOLOR, rgb));
  EXPECT_EQ(picture.Palette[0] | picture.Palette[1] | picture.Palette[2], 0);
  for (size_t i = 0; i < 64000; i += 97) {
    for (int c = 0; c < 3; ++c) {
      ASSERT_EQ(picture.Palette[picture.Pixels[i] * 3 + c], kinetra::To6Bit(rgb[i * 3 + c]));
    }
  }
}

TEST(AuthorPictures, TrueColourWithManyColoursIsQuantisedCloseToTheOriginal) {
  Bytes rgb(64000 * 3);
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      uint8_t* p = &rgb[(y * 320 + x) * 3];
      p[0] = static_cast<uint8_t>(x * 255 / 319);
      p[1] = static_cast<uint8_t>(y * 255 / 199);
      p[2] = static_cast<uint8_t>(128 + 100 * std::sin(x * 0.05 + y * 0.03));
    }
  }
  const SlidePicture picture = Decode(Png(320, 200, SPNG_COLOR_TYPE_TRUECOLOR, rgb));
  EXPECT_EQ(picture.Palette[0] | picture.Palette[1] | picture.Palette[2], 0);
  std::set<uint8_t> used(picture.Pixels.begin(), picture.Pixels.end());
  EXPECT_GT(used.size(), 64u);
  double error = 0;
  for (size_t i = 0; i < 64000; ++i) {
    for (int c = 0; c < 3; ++c) {
      ASSERT_LE(picture.Palette[picture.Pixels[i] * 3 + c], 63);
      error += std::abs(kinetra::To8Bit(picture.Palette[picture.Pixels[i] * 3 + c]) -
                        static_cast<int>(rgb[i * 3 + c]));
    }
  }
  EXPECT_LT(error / (64000 * 3), 12.0);  // mean error per component, out of 255
}

TEST(AuthorPictures, JpegIsReadInColourAndGrey) {
  const Bytes rgb = Gradient(320, 200);
  const SlidePicture colour = Decode(Jpeg(320, 200, rgb, 3));
  EXPECT_EQ(colour.Palette[0] | colour.Palette[1] | colour.Palette[2], 0);
  EXPECT_LT(MeanError(colour, rgb), 10.0);

  // A grey ramp has 64 grey levels in 6 bits: taken exactly, as a grey PNG.
  Bytes grey(64000);
  for (size_t i = 0; i < grey.size(); ++i) grey[i] = static_cast<uint8_t>((i % 320) * 255 / 319);
  for (const Bytes& file :
       {Jpeg(320, 200, grey, 1), Png(320, 200, SPNG_COLOR_TYPE_GRAYSCALE, grey)}) {
    const SlidePicture picture = Decode(file);
    for (size_t i = 0; i < grey.size(); ++i) {
      const uint8_t* entry = &picture.Palette[picture.Pixels[i] * 3];
      ASSERT_TRUE(entry[0] == entry[1] && entry[1] == entry[2]) << i;
      ASSERT_NEAR(kinetra::To8Bit(entry[0]), grey[i], 6) << i;
    }
  }

  // A larger photograph is scaled like any other picture.
  PictureOptions fit;
  fit.Scale = ScaleMode::Stretch;
  const Bytes large = Gradient(640, 400);
  Bytes halved(64000 * 3);
  for (size_t i = 0; i < halved.size(); ++i) {
    const size_t x = i / 3 % 320, y = i / 3 / 320, c = i % 3;
    const auto at = [&](size_t dx, size_t dy) {
      return large[((2 * y + dy) * 640 + 2 * x + dx) * 3 + c];
    };
    halved[i] = static_cast<uint8_t>((at(0, 0) + at(1, 0) + at(0, 1) + at(1, 1) + 2) / 4);
  }
  EXPECT_LT(MeanError(Decode(Jpeg(640, 400, large, 3), fit), halved), 10.0);
}

TEST(AuthorPictures, TrueColourFilesOfEveryLayoutReadAlike) {
  // An odd size, so that BMP rows carry padding, fitted to the screen.
  const int w = 161, h = 101;
  const Bytes rgb = Gradient(w, h);
  Bytes rgba(static_cast<size_t>(w) * h * 4, 255);
  for (size_t i = 0; i < rgb.size() / 3; ++i) std::memcpy(&rgba[i * 4], &rgb[i * 3], 3);
  PictureOptions fit;
  fit.Scale = ScaleMode::Fit;
  const SlidePicture reference = Decode(Png(w, h, SPNG_COLOR_TYPE_TRUECOLOR, rgb), fit);
  const struct {
    const char* what;
    Bytes file;
  } cases[] = {
      {"png rgba, opaque", Png(w, h, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, rgba)},
      {"bmp 24 bottom-up", TrueColourBmp(w, h, rgb, 24, false)},
      {"bmp 24 top-down", TrueColourBmp(w, h, rgb, 24, true)},
      {"bmp 32", TrueColourBmp(w, h, rgb, 32, false)},
      {"bmp 32 top-down", TrueColourBmp(w, h, rgb, 32, true)},
      {"bmp 32 masks bgrx", TrueColourBmp(w, h, rgb, 32, false, true, {16, 8, 0})},
      {"bmp 32 masks rgbx", TrueColourBmp(w, h, rgb, 32, false, true, {0, 8, 16})},
      {"bmp 32 masks xrgb", TrueColourBmp(w, h, rgb, 32, true, true, {24, 16, 8})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const SlidePicture picture = Decode(c.file, fit);
    EXPECT_EQ(picture.Pixels, reference.Pixels);
    EXPECT_EQ(picture.Palette, reference.Palette);
  }
}

TEST(AuthorPictures, CropFillsTheFourByThreeScreenAndCutsTheOverflowEqually) {
  // Index 1 outside the part that should show; 4 and 5 mark the columns that
  // the screen's first and last columns take their pixel from, 6 and 7 the
  // rows of its first and last rows.
  const struct {
    int width, height;
    int left, right, top, bottom;  // the part that shows, inclusive
  } cases[] = {
      {400, 200, 66, 332, 0, 199},       // wider than 4:3: 267 columns of 400
      {1920, 1080, 240, 1679, 0, 1079},  // 16:9: 1440 columns
      {200, 400, 0, 199, 125, 274},      // taller: 150 rows of 400
      {400, 300, 0, 399, 0, 299},        // 4:3 already: all of it
  };
  PictureOptions crop;
  crop.Scale = ScaleMode::Crop;
  const Palette6 palette = DistinctPalette();
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    // Source pixels a screen pixel covers, rounded up.
    const int across = (c.right - c.left + 320) / 320, down = (c.bottom - c.top + 200) / 200;
    Bytes source(static_cast<size_t>(c.width) * c.height);
    for (int y = 0; y < c.height; ++y) {
      for (int x = 0; x < c.width; ++x) {
        uint8_t& at = source[static_cast<size_t>(y) * c.width + x];
        at = x < c.left || x > c.right || y < c.top || y > c.bottom ? 1
             : x < c.left + across                                  ? 4
             : x > c.right - across                                 ? 5
             : y < c.top + down                                     ? 6
             : y > c.bottom - down                                  ? 7
                                                                    : 3;
      }
    }
    const SlidePicture picture =
        Decode(Png(c.width, c.height, SPNG_COLOR_TYPE_INDEXED, source, Palette8(palette)), crop);
    // Scaled through true colour: the marks' colours, few enough to be exact.
    const auto shows = [&](int at, uint8_t index) {
      return std::equal(&picture.Palette[picture.Pixels[at] * 3],
                        &picture.Palette[picture.Pixels[at] * 3 + 3], &palette[index * 3]);
    };
    for (int at = 0; at < 64000; ++at) {
      ASSERT_FALSE(shows(at, 0) || shows(at, 1)) << at;
    }
    EXPECT_TRUE(shows(100 * 320, 4));
    EXPECT_TRUE(shows(100 * 320 + 319, 5));
    EXPECT_TRUE(shows(160, 6));
    EXPECT_TRUE(shows(199 * 320 + 160, 7));
  }
}

TEST(AuthorPictures, DitheringOffGivesEachColourOneIndex) {
  // 4000 colours in blocks of 4 x 4 pixels: too many for the palette.
  Bytes rgb(64000 * 3);
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      const int cx = x / 4, cy = y / 4;
      uint8_t* p = &rgb[(y * 320 + x) * 3];
      p[0] = static_cast<uint8_t>(cx * 255 / 79);
      p[1] = static_cast<uint8_t>(cy * 255 / 49);
      p[2] = static_cast<uint8_t>((cx * 7 + cy * 13) % 256);
    }
  }
  const Bytes file = Png(320, 200, SPNG_COLOR_TYPE_TRUECOLOR, rgb);
  const auto mixedBlocks = [](const SlidePicture& picture) {
    int mixed = 0;
    for (int i = 0; i < 64000; ++i) {
      const int corner = (i / 320 / 4 * 4) * 320 + (i % 320) / 4 * 4;
      if (picture.Pixels[i] != picture.Pixels[corner]) ++mixed;
    }
    return mixed;
  };
  PictureOptions plain;
  plain.Dither = false;
  const SlidePicture flat = Decode(file, plain);
  EXPECT_EQ(mixedBlocks(flat), 0);
  EXPECT_LT(MeanError(flat, rgb), 12.0);
  EXPECT_GT(mixedBlocks(Decode(file)), 1000);  // dithered by default
}

TEST(AuthorPictures, SharedPaletteServesEveryPictureOfTheRun) {
  const Bytes a = Gradient(320, 200);
  Bytes b = a;
  for (uint8_t& component : b) component = static_cast<uint8_t>(255 - component);
  std::vector<kinetra::ScreenPicture> pictures;
  for (const Bytes& rgb : {a, b}) {
    pictures.push_back(
        kinetra::DecodeScreenPicture(Png(320, 200, SPNG_COLOR_TYPE_TRUECOLOR, rgb), "pic.png", {}));
  }
  const std::vector<SlidePicture> shared =
      kinetra::ToSharedPalette(pictures, {"a.png", "b.png"}, {PictureOptions{}, PictureOptions{}});
  ASSERT_EQ(shared.size(), 2u);
  EXPECT_EQ(shared[0].Palette, shared[1].Palette);
  EXPECT_EQ(shared[0].Palette[0] | shared[0].Palette[1] | shared[0].Palette[2], 0);
  EXPECT_LT(MeanError(shared[0], a), 14.0);
  EXPECT_LT(MeanError(shared[1], b), 14.0);

  // Indexed pictures that have one palette already keep it and their indices.
  const Bytes pixels = Pattern(320, 200);
  Bytes other = pixels;
  std::reverse(other.begin(), other.end());
  const Palette6 palette = DistinctPalette();
  const std::vector<SlidePicture> kept = kinetra::ToSharedPalette(
      {kinetra::DecodeScreenPicture(kinetra::EncodeIndexedPng(pixels, palette), "c.png", {}),
       kinetra::DecodeScreenPicture(kinetra::EncodeIndexedPng(other, palette), "d.png", {})},
      {"c.png", "d.png"}, {PictureOptions{}, PictureOptions{}});
  EXPECT_EQ(kept[0].Pixels, pixels);
  EXPECT_EQ(kept[1].Pixels, other);
  EXPECT_EQ(kept[0].Palette, palette);
  EXPECT_EQ(kept[1].Palette, palette);
}

// The slide as the DAC shows it: 8-bit RGB a pixel.
Bytes Shown(const SlidePicture& picture) {
  Bytes rgb(64000 * 3);
  for (size_t i = 0; i < 64000; ++i) {
    for (int c = 0; c < 3; ++c) {
      rgb[i * 3 + c] = kinetra::To8Bit(picture.Palette[picture.Pixels[i] * 3 + c]);
    }
  }
  return rgb;
}

double Psnr(const Bytes& a, const Bytes& b) {
  double squares = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    const double d = static_cast<double>(a[i]) - b[i];
    squares += d * d;
  }
  if (squares == 0) return 99.0;
  return 10 * std::log10(255.0 * 255.0 * static_cast<double>(a.size()) / squares);
}

// Thin black lines on white, as a drawing or lettering is scanned.
Bytes LineArt(int width, int height) {
  Bytes pixels(static_cast<size_t>(width) * height, 0);  // 0 white, 1 black
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const bool grid = x % 23 == 0 || y % 17 == 0;
      const bool diagonal = (x + 2 * y) % 41 == 0 || std::abs(x - y) % 57 == 0;
      const double r = std::hypot(x - width / 2.0, y - height / 2.0);
      const bool ring = std::fmod(r, 29.0) < 1.5;
      pixels[static_cast<size_t>(y) * width + x] = grid || diagonal || ring ? 1 : 0;
    }
  }
  return pixels;
}

// An indexed picture that must be scaled is scaled as a true-colour one is:
// its thin lines become grey, not dashes or nothing.
TEST(AuthorPictures, ScaledLineArtKeepsItsLines) {
  Palette6 palette{};
  palette[0] = palette[1] = palette[2] = 63;  // entry 0 white, entry 1 black
  const Bytes art = LineArt(1280, 800);
  Bytes rgb(art.size() * 3);
  for (size_t i = 0; i < art.size(); ++i) std::fill_n(&rgb[i * 3], 3, art[i] ? 0 : 255);
  const Bytes trueColour = Shown(Decode(Png(1280, 800, SPNG_COLOR_TYPE_TRUECOLOR, rgb)));
  for (const auto& [what, file] : {std::pair{"GIF", Gif(1280, 800, art, palette, false)},
                                   std::pair{"indexed PNG", Png(1280, 800, SPNG_COLOR_TYPE_INDEXED,
                                                                art, Palette8(palette, 2))}}) {
    SCOPED_TRACE(what);
    EXPECT_GT(Psnr(Shown(Decode(file)), trueColour), 40.0);
  }
}

// The bounding box of the dark pixels of a slide, in screen pixels, the
// bars of `columns` and `rows` (and one more, for an odd remainder) left out.
struct Box {
  int Left = 320, Top = 200, Right = -1, Bottom = -1;
};
Box DarkBox(const Bytes& shown, int columns, int rows) {
  Box box;
  rows += rows > 0;
  columns += columns > 0;
  for (int y = rows; y < 200 - rows; ++y) {
    for (int x = columns; x < 320 - columns; ++x) {
      const uint8_t* p = &shown[(y * 320 + x) * 3];
      if (p[0] + p[1] + p[2] < 3 * 96) {
        box.Left = std::min(box.Left, x);
        box.Right = std::max(box.Right, x);
        box.Top = std::min(box.Top, y);
        box.Bottom = std::max(box.Bottom, y);
      }
    }
  }
  return box;
}

// A screen pixel is 5 wide to 6 high on the 4:3 monitor: a circle drawn on
// a picture of any shape is still round there after fit and crop, and
// fit's bars are black.
TEST(AuthorPictures, FitAndCropKeepTheShapeTheViewerSees) {
  const struct {
    int width, height;
    ScaleMode mode;
    int barRows, barColumns;  // black rows above and columns left
  } cases[] = {
      {1600, 1000, ScaleMode::Fit, 16, 0},  // 16:10: 167 rows, as 16:10 on the monitor
      {1200, 900, ScaleMode::Fit, 0, 0},    // 4:3 fills the screen
      {1000, 1000, ScaleMode::Fit, 0, 40},  // square: 240 columns
      {600, 1000, ScaleMode::Fit, 0, 88},   // tall: 144 columns
      {1600, 1000, ScaleMode::Crop, 0, 0}, {1000, 1000, ScaleMode::Crop, 0, 0},
      {600, 1000, ScaleMode::Crop, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) +
                 (c.mode == ScaleMode::Fit ? " fit" : " crop"));
    // White with a black disc in the middle.
    Bytes rgb(static_cast<size_t>(c.width) * c.height * 3);
    const double radius = 0.2 * std::min(c.width, c.height);
    for (int y = 0; y < c.height; ++y) {
      for (int x = 0; x < c.width; ++x) {
        const bool disc = std::hypot(x + 0.5 - c.width / 2.0, y + 0.5 - c.height / 2.0) < radius;
        std::fill_n(&rgb[(static_cast<size_t>(y) * c.width + x) * 3], 3, disc ? 0 : 255);
      }
    }
    PictureOptions options;
    options.Scale = c.mode;
    const Bytes shown =
        Shown(Decode(Png(c.width, c.height, SPNG_COLOR_TYPE_TRUECOLOR, rgb), options));
    const Box disc = DarkBox(shown, c.barColumns, c.barRows);
    const double across = 5.0 * (disc.Right - disc.Left + 1);
    const double down = 6.0 * (disc.Bottom - disc.Top + 1);
    EXPECT_NEAR(across / down, 1.0, 0.04) << across << " by " << down;
    // Black bars where the picture does not reach, white picture beside them.
    const auto isBlack = [&](int x, int y) {
      const uint8_t* p = &shown[(y * 320 + x) * 3];
      return p[0] == 0 && p[1] == 0 && p[2] == 0;
    };
    const auto isWhite = [&](int x, int y) {
      const uint8_t* p = &shown[(y * 320 + x) * 3];
      return p[0] == 255 && p[1] == 255 && p[2] == 255;
    };
    if (c.barRows > 0) {
      EXPECT_TRUE(isBlack(160, c.barRows - 1) && isBlack(160, 200 - c.barRows));
      EXPECT_TRUE(isWhite(160, c.barRows + 1));
    }
    if (c.barColumns > 0) {
      EXPECT_TRUE(isBlack(c.barColumns - 1, 100) && isBlack(320 - c.barColumns, 100));
      EXPECT_TRUE(isWhite(c.barColumns + 1, 100));
    }
    EXPECT_TRUE(isWhite(c.barColumns, c.barRows)) << "the picture's corner";
  }
}

// Transparent pixels show the background, black unless the options say
// otherwise, in every form of transparency a file can hold; a 320 x 200
// indexed picture keeps its indices.
TEST(AuthorPictures, TransparentPixelsShowTheBackground) {
  // Black strokes on a transparent ground, as logos are drawn.
  Bytes strokes(64000, 0);
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) strokes[y * 320 + x] = (x / 8 + y / 8) % 5 == 0 ? 1 : 0;
  }
  Bytes rgba(64000 * 4, 0);  // transparent black
  for (size_t i = 0; i < 64000; ++i) rgba[i * 4 + 3] = strokes[i] ? 255 : 0;
  Palette6 palette{};
  palette[0] = 40;  // entry 0, the transparent one, red: it must not show
  const struct {
    const char* what;
    Bytes file;
    bool indexed;
  } cases[] = {
      {"RGBA PNG", Png(320, 200, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, rgba), false},
      {"indexed PNG with tRNS",
       Png(320, 200, SPNG_COLOR_TYPE_INDEXED, strokes, Palette8(palette, 2), {0}), true},
      {"GIF with a transparent colour", Gif(320, 200, strokes, palette, false, 0), true},
  };
  const std::array<uint8_t, 3> black{0, 0, 0}, white{63, 63, 63};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const bool onWhite : {false, true}) {
      PictureOptions options;
      if (onWhite) options.Background = {255, 255, 255};
      const SlidePicture picture = Decode(c.file, options);
      for (size_t i = 0; i < 64000; ++i) {
        const uint8_t* shown = &picture.Palette[picture.Pixels[i] * 3];
        const std::array<uint8_t, 3> expected = strokes[i] || !onWhite ? black : white;
        ASSERT_TRUE(std::equal(shown, shown + 3, expected.begin())) << i;
        // Entry 0 stays where it is black; on white it moves to make room.
        if (c.indexed && !onWhite) {
          ASSERT_EQ(picture.Pixels[i], strokes[i] ? 1 : 0) << i;
        }
      }
    }
  }

  // Half transparent red over white, scaled: the mean of the blended colours.
  Bytes half(640 * 400 * 4);
  for (size_t i = 0; i < 640 * 400; ++i) {
    const uint8_t pixel[4] = {255, 0, 0, static_cast<uint8_t>(i % 2 ? 128 : 255)};
    std::memcpy(&half[i * 4], pixel, 4);
  }
  PictureOptions stretchOnWhite;
  stretchOnWhite.Scale = ScaleMode::Stretch;
  stretchOnWhite.Background = {255, 255, 255};
  const Bytes shown =
      Shown(Decode(Png(640, 400, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, half), stretchOnWhite));
  // (255 + 255) / 2 red; (0 + 127) / 2 green and blue.
  EXPECT_EQ(shown[0], 255);
  EXPECT_NEAR(shown[1], 63, 4);
  EXPECT_NEAR(shown[2], 63, 4);
}

// A picture too large is refused before it is decoded, in words that say
// its size and the limit whatever its format.
TEST(AuthorPictures, TooLargePicturesSayTheirSizeAndTheLimit) {
  const Bytes rgb(9000 * 3, 200);
  const Bytes indices(9000, 1);
  const struct {
    const char* what;
    Bytes file;
  } cases[] = {
      {"PNG", Png(9000, 1, SPNG_COLOR_TYPE_TRUECOLOR, rgb)},
      {"GIF", Gif(9000, 1, indices, DistinctPalette(), false)},
      {"JPEG", Jpeg(9000, 1, rgb, 3)},
      {"BMP", TrueColourBmp(9000, 1, rgb, 24, false)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ErrorOf(c.file),
              "pic.png: picture size 9000x1 is out of range (1 to 8192 pixels a side)");
  }
}

// Pictures decoded side by side are held to a budget of memory by what
// their headers say decoding takes: never less than the decoded pixels.
TEST(AuthorPictures, DecodingFootprintCountsThePixels) {
  const Bytes rgb = Gradient(640, 400);
  const Bytes indices = Pattern(640, 400);
  const size_t pixels = 640 * 400;
  const struct {
    const char* what;
    Bytes file;
    size_t bytesPerPixel;
  } cases[] = {
      {"RGB PNG", Png(640, 400, SPNG_COLOR_TYPE_TRUECOLOR, rgb), 3},
      {"indexed PNG", Png(640, 400, SPNG_COLOR_TYPE_INDEXED, indices, Palette8(DistinctPalette())),
       1},
      {"GIF", Gif(640, 400, indices, DistinctPalette(), false), 1},
      {"JPEG", Jpeg(640, 400, rgb, 3), 3},
      {"JPEG with a camera's APP1 segment", Jpeg(640, 400, rgb, 3, 90, 65000), 3},
      // Its coefficients too, 2 bytes a sample: 4 + 1 + 1 samples for 4 pixels.
      {"progressive JPEG", Jpeg(640, 400, rgb, 3, 90, 0, true), 6},
      {"BMP", TrueColourBmp(640, 400, rgb, 24, false), 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const size_t footprint = kinetra::DecodingFootprint(c.file);
    EXPECT_GE(footprint, c.file.size() + pixels * c.bytesPerPixel);
    EXPECT_LE(footprint, c.file.size() + pixels * 9);
  }
}

}  // namespace
