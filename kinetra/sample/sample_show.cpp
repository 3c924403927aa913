/*
 * Six computed slides are assembled into a root file and written to disk. Each slide pairs an
 * index picture with a palette of 768 bytes, and some pairs depend on each other: Sunrise draws
 * its sky and sun in the two halves that SkyPalette divides. WriteSampleShow joins the slides with
 * the player part in memory, then hands the bytes to OutputFiles.
 */
#include "kinetra/sample/sample_show.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <new>

#include "kinetra/library/dos_player.h"
#include "kinetra/output_file.h"
#include "kinetra/report.h"
#include "kinetra/sample/drawing.h"
#include "platform/host/six_byte_real.h"

namespace kinetra {
namespace {

constexpr double kPi = 3.14159265358979323846;

using PaletteBytes = std::array<uint8_t, 768>;

uint8_t Clamp63(double v) { return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 63L)); }

void SetEntry(PaletteBytes& p, int i, double r, double g, double b) {
  p[i * 3] = Clamp63(r);
  p[i * 3 + 1] = Clamp63(g);
  p[i * 3 + 2] = Clamp63(b);
}

// Entry 0 stays black in every palette, so the blank frame between slides
// is black.
PaletteBytes RainbowPalette() {
  PaletteBytes p{};
  for (int i = 1; i < 256; ++i) {
    double a = 2 * kPi * i / 255.0;
    // Each component swings between 1 and 63, a third of a turn apart. Entry 255 completes the
    // turn, so the colours run on into entry 1 without a jump.
    SetEntry(p, i, 32 + 31 * std::sin(a), 32 + 31 * std::sin(a + 2 * kPi / 3),
             32 + 31 * std::sin(a + 4 * kPi / 3));
  }
  return p;
}

PaletteBytes FirePalette() {
  PaletteBytes p{};
  for (int i = 1; i < 256; ++i) {
    double v = i / 255.0;
    // The components rise one after another, a third of the range each: entry 85 is full red, 170
    // yellow and 255 white.
    SetEntry(p, i, 63 * std::min(1.0, v * 3), 63 * std::clamp(v * 3 - 1, 0.0, 1.0),
             63 * std::clamp(v * 3 - 2, 0.0, 1.0));
  }
  return p;
}

PaletteBytes SkyPalette() {
  PaletteBytes p{};
  // 1..127: night blue to dawn orange; 128..255: the sun, yellow to white.
  for (int i = 1; i < 128; ++i) {
    double v = i / 127.0;
    SetEntry(p, i, 8 + 55 * v, 6 + 30 * v, 30 - 20 * v);
  }
  for (int i = 128; i < 256; ++i) {
    double v = (i - 128) / 127.0;
    SetEntry(p, i, 63, 48 + 15 * v, 10 + 53 * v);
  }
  return p;
}

PaletteBytes OceanPalette() {
  PaletteBytes p{};
  for (int i = 1; i < 256; ++i) {
    double v = i / 255.0;
    // Red grows with the square and blue with the root, so low entries are blue-green and only the
    // top nears white (60, 60, 63).
    SetEntry(p, i, 10 * v * v * 6, 20 + 40 * v, 25 + 38 * std::sqrt(v));
  }
  return p;
}

Bytes Sunrise() {
  return Draw([](int x, int y) {
    double dx = x - 160, dy = y - 150;
    double d = std::sqrt(dx * dx + dy * dy);
    // The sun is a disc of radius 45, from 255 at its centre down to 128 at the rim. The sky runs
    // from 1 in the top row to 127 in the bottom one, and so stays in the palette's lower half.
    int colour = d < 45 ? 128 + static_cast<int>(127 * (1 - d / 45)) : 1 + y * 126 / 199;
    // Comes last so that the sea covers the lower half of the sun. It falls from 40..42 just below
    // the horizon to 1..3 in the bottom row.
    if (y > 150) colour = 1 + (199 - y) * 40 / 49 + ((x / 8 + y) % 3);  // the sea
    return static_cast<uint8_t>(colour);
  });
}

Bytes Checkers() {
  return Draw([](int x, int y) {
    bool dark = ((x / 20) + (y / 20)) % 2 != 0;
    // The shade reaches 126 at most, so dark squares use 1..127 and light ones 128..254, without
    // overlap.
    int shade = (x + y) * 127 / (kDrawWidth + kDrawHeight);
    return static_cast<uint8_t>(dark ? 1 + shade : 128 + shade);
  });
}

// The whole Mandelbrot set.
Bytes Mandelbrot() {
  // EscapeTime and EscapePicture must share this limit: a point that never escapes returns exactly
  // it, and that is what becomes index 0.
  constexpr int kLimit = 85;
  return EscapePicture(
      [](int x, int y) {
        // Steps of 0.01 across and 0.012 down suit this screen mode, whose pixels are a fifth
        // taller than wide on a 4:3 display.
        const std::complex<double> c(-2.2 + x * 3.2 / kDrawWidth, -1.2 + y * 2.4 / kDrawHeight);
        return EscapeTime(0, c, kLimit);
      },
      kLimit);
}

SlideSpec Slide(std::string name, std::string description, Bytes picture, PaletteBytes palette,
                double seconds, int16_t entry, int16_t exit) {
  SlideSpec slide;
  slide.Name = std::move(name);
  slide.Description = std::move(description);
  slide.Picture = std::move(picture);
  slide.Palette = palette;
  slide.DisplayTime = DoubleToSixByteReal(seconds);
  slide.EntryEffect = entry;
  slide.ExitEffect = exit;
  return slide;
}

}  // namespace

std::vector<SlideSpec> SampleSlides() {
  std::vector<SlideSpec> slides;
  slides.push_back(Slide("SUNRISE", "Sun over the sea", Sunrise(), SkyPalette(), 2, 1, 8));
  slides.push_back(Slide("RINGS", "Rainbow rings", Rings(), RainbowPalette(), 2, 3, 5));
  slides.push_back(Slide("CHECKERS", "Shaded board", Checkers(), OceanPalette(), 1.5, 6, 9));
  // Two plasmas with one palette, joined by a direct change.
  slides.push_back(Slide("PLASMA1", "Plasma, first phase", Plasma(0), RainbowPalette(), 1, 10, 7));
  // back() is the slide just added, so this marks PLASMA1, the first of the pair; another slide
  // added in between would take the mark instead.
  slides.back().DirectChange = 1;
  slides.push_back(
      Slide("PLASMA2", "Plasma, second phase", Plasma(1.5), RainbowPalette(), 2, 0, 4));
  slides.back().Options = "F";
  slides.push_back(Slide("MANDEL", "The Mandelbrot set", Mandelbrot(), FirePalette(), 3, 11, 2));
  return slides;
}

void WriteSampleShow(const std::filesystem::path& directory, const std::string& name) {
  const std::filesystem::path file = directory / (name + ".EXE");
  Bytes root;
  try {
    // Built before OutputFiles is touched, so a failure here leaves no folder or file begun by it.
    root = BuildRootFile(SampleSlides(), DosPlayerPart(name));
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception& e) {
    throw KinetraError(file.string(), e.what());
  }
  OutputFiles files;
  // The first step that fails stops the chain, so Commit runs only after the folder and the file
  // were accepted.
  if (!files.MakeFolder(directory) || !files.Add(file, root.data(), root.size()) ||
      !files.Commit()) {
    throw KinetraError(files.Error());
  }
}

}  // namespace kinetra
