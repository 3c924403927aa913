// Picture files for slides: PNG, GIF and 8-bit BMP readers, scaling,
// quantisation, palette entry 0 and the indexed PNG writer.
#include "kinetra/author_pictures.h"

#include <gif_lib.h>
#include <gtest/gtest.h>
#include <spng.h>

#include <cmath>
#include <cstring>
#include <set>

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

// A PNG of any size and colour type, written with libspng.
Bytes Png(int width, int height, uint8_t colourType, const Bytes& data,
          const std::vector<std::array<uint8_t, 3>>& palette = {}) {
  spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
  spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
  spng_ihdr ihdr{};
  ihdr.width = width;
  ihdr.height = height;
  ihdr.bit_depth = 8;
  ihdr.color_type = colourType;
  spng_set_ihdr(ctx, &ihdr);
  if (!palette.empty()) {
    spng_plte plte{};
    plte.n_entries = static_cast<uint32_t>(palette.size());
    for (size_t i = 0; i < palette.size(); ++i) {
      plte.entries[i] = {palette[i][0], palette[i][1], palette[i][2], 0};
    }
    spng_set_plte(ctx, &plte);
  }
  EXPECT_EQ(spng_encode_image(ctx, data.data(), data.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE),
            0);
  size_t length = 0;
  int error = 0;
  auto* buffer = static_cast<uint8_t*>(spng_get_png_buffer(ctx, &length, &error));
  Bytes out(buffer, buffer + length);
  free(buffer);
  spng_ctx_free(ctx);
  return out;
}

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
Bytes Gif(int width, int height, const Bytes& pixels, const Palette6& palette, bool interlace) {
  Bytes out;
  int error = 0;
  GifFileType* gif = EGifOpen(&out, AppendGifBytes, &error);
  ColorMapObject* map = GifMakeMapObject(256, nullptr);
  for (int i = 0; i < 256; ++i) {
    map->Colors[i] = {kinetra::To8Bit(palette[i * 3]), kinetra::To8Bit(palette[i * 3 + 1]),
                      kinetra::To8Bit(palette[i * 3 + 2])};
  }
  EGifPutScreenDesc(gif, width, height, 8, 0, map);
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
  const struct {
    const char* what;
    Bytes file;
    const char* message;
  } cases[] = {
      {"unknown format", Bytes{'J', 'U', 'N', 'K', 0, 0, 0, 0, 0}, "not a PNG, GIF or BMP file"},
      {"empty file", Bytes{}, "not a PNG, GIF or BMP file"},
      {"bmp cut short", truncatedBmp, "runs past the end"},
      {"bmp colour table", bmpWithHugeColourTable, "colour table"},
      {"24-bit bmp", Bmp(320, 200, pixels, palette, 0, false, 24), "only 8-bit BMP"},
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

TEST(AuthorPictures, AnotherSizeIsRefusedUnlessScalingIsAsked) {
  Palette6 palette = DistinctPalette();
  // 160 x 50 indexed: fitted, it becomes 320 x 100 in the middle band.
  Bytes small(160 * 50);
  for (int y = 0; y < 50; ++y) {
    for (int x = 0; x < 160; ++x) small[y * 160 + x] = static_cast<uint8_t>(1 + x % 200);
  }
  const Bytes file = Png(160, 50, SPNG_COLOR_TYPE_INDEXED, small, Palette8(palette));
  const std::string error = ErrorOf(file);
  EXPECT_NE(error.find("pic.png"), std::string::npos) << error;
  EXPECT_NE(error.find("160x50"), std::string::npos) << error;

  PictureOptions fit;
  fit.Scale = ScaleMode::Fit;
  const SlidePicture fitted = Decode(file, fit);
  EXPECT_EQ(fitted.Palette, palette);
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      const uint8_t got = fitted.Pixels[y * 320 + x];
      if (y < 50 || y >= 150) {
        ASSERT_EQ(got, 0) << x << "," << y;  // border
      } else {
        ASSERT_EQ(got, small[((y - 50) / 2) * 160 + x / 2]) << x << "," << y;
      }
    }
  }

  PictureOptions stretch;
  stretch.Scale = ScaleMode::Stretch;
  const SlidePicture stretched = Decode(file, stretch);
  EXPECT_EQ(stretched.Pixels[199 * 320 + 319], small[49 * 160 + 159]);
  EXPECT_EQ(stretched.Pixels[0], small[0]);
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

  // Every entry in use and distinct: entry 0 cannot move, and the message
  // says how to keep the palette.
  Bytes all(64000);
  for (size_t i = 0; i < all.size(); ++i) all[i] = static_cast<uint8_t>(i);
  const std::string error = ErrorOf(kinetra::EncodeIndexedPng(all, palette));
  EXPECT_NE(error.find("black-entry-0 = false"), std::string::npos) << error;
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

}  // namespace
