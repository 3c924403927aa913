// Draws the demo show's pictures: procedural art at 320 x 200, written as
// PNG files into the folder given on the command line. All but one are
// indexed pictures with their own 256-colour palettes (entry 0 black); the
// valley is true colour, for kinetra to quantise.
//
//   make_pictures DIR
#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "kinetra/output_file.h"
#include "kinetra/pictures/png.h"
#include "kinetra/sample/drawing.h"

namespace {

using kinetra::Clamp8;
using kinetra::Gradient;
using kinetra::Indices;
using kinetra::Mix;
using kinetra::Rgb;
using Palette = kinetra::Palette8;
using Indexed = kinetra::Indices;

constexpr int W = kinetra::kDrawWidth;
constexpr int H = kinetra::kDrawHeight;
constexpr double kPi = 3.14159265358979323846;

// A small fixed generator, so that every run draws the same pictures.
struct Random {
  uint32_t State;
  uint32_t Next() {
    State = State * 1664525u + 1013904223u;
    // The low bits of such a generator repeat after short periods, so the lowest eight are dropped
    // and 24 bits remain.
    return State >> 8;
  }
  // 24 bits over 2^24 give a value from 0 up to but not including 1; Cells relies on that upper
  // bound.
  double Unit() { return (Next() & 0xFFFFFF) / double(0x1000000); }
};

// The pictures, written together into one folder: all of them or none, and
// a folder made for them is gone again when they cannot be written.
class Pictures {
 public:
  // A folder that cannot be made clears ok_, which turns each later Write into a no-op; the caller
  // learns of it from Commit.
  explicit Pictures(const std::filesystem::path& dir) : dir_(dir) { ok_ = files_.MakeFolder(dir); }

  void Save(const char* name, const Indexed& pixels, const Palette& palette) {
    // Passes the palette as a plain run of bytes, starting at the red of entry 0.
    Write(name, pixels.data(), palette[0].data());
  }
  void SaveTrueColour(const char* name, const std::vector<uint8_t>& rgb) {
    Write(name, rgb.data(), nullptr);
  }
  // Puts every picture in place; false, with the reason on standard error,
  // when any of them failed.
  bool Commit() {
    // After an earlier failure the files are not committed at all. problem_ is filled only by a
    // failed encoding; for the other failures the reason comes from files_.
    if (ok_ && files_.Commit()) return true;
    std::fprintf(stderr, "make_pictures: %s\n",
                 problem_.empty() ? files_.Error().c_str() : problem_.c_str());
    return false;
  }

 private:
  void Write(const char* name, const uint8_t* pixels, const uint8_t* palette8) {
    // The first failure stays the one reported, since nothing after it can overwrite problem_ or
    // ok_.
    if (!ok_) return;
    const std::filesystem::path file = dir_ / name;
    std::string error;
    const std::vector<uint8_t> png = kinetra::EncodePng(pixels, W, H, palette8, &error);
    // An empty result is how the encoder reports failure, with the reason in error.
    if (png.empty()) {
      problem_ = file.string() + ": " + error;
      ok_ = false;
      return;
    }
    ok_ = files_.Add(file, png.data(), png.size());
  }

  std::filesystem::path dir_;
  kinetra::OutputFiles files_;
  bool ok_ = true;
  std::string problem_;
};

// ---- Title: the product name in big shaded letters over raster bars ------

const char* Glyph(char c) {
  // 5 x 7 letters, one string of 35 cells each, '#' set.
  switch (c) {
    // The rows follow one another without separators, so cell (cx, cy) is at cy * 5 + cx. Here the
    // first five cells are the bar of the T and the other six rows its stem.
    case 'T':
      return "#####..#....#....#....#....#....#..";
    case 'A':
      return ".###.#...##...#######...##...##...#";
    case 'L':
      return "#....#....#....#....#....#....#####";
    case 'O':
      return ".###.#...##...##...##...##...#.###.";
    case 'N':
      return "#...###..##.#.##..###...##...##...#";
    case 'I':
      return ".###...#....#....#....#....#...###.";
    case 'X':
      return "#...##...#.#.#...#...#.#.#...##...#";
    case 'K':
      return "#...##..#.#.#..##...#.#..#..#.#...#";
    case 'E':
      return "######....#....####.#....#....#####";
    case 'R':
      return "####.#...##...#####.#.#..#..#.#...#";
    case 'D':
      return "####.#...##...##...##...##...#####.";
    case 'M':
      return "#...###.###.#.##...##...##...##...#";
    default:
      // Any other character is blank; the space in "KINETRA DEMO" comes here.
      return "...................................";
  }
}

// Draws `text` with cells of `scale` pixels; `shade(y)` gives the index of
// each pixel row, and a shadow of index 1 falls to the lower right.
template <typename Shade>
void Letters(Indexed& img, const std::string& text, int left, int top, int scale, Shade shade) {
  // The shadow of the whole text is drawn before any letter, so the shadow of one letter cannot
  // cover its neighbour. The offset is half a cell rounded down: 3 pixels at scale 7, 1 at scale
  // 2.
  for (int pass = 0; pass < 2; ++pass) {
    const int offset = pass == 0 ? scale / 2 : 0;
    for (size_t n = 0; n < text.size(); ++n) {
      const char* g = Glyph(text[n]);
      for (int cy = 0; cy < 7; ++cy) {
        for (int cx = 0; cx < 5; ++cx) {
          if (g[cy * 5 + cx] != '#') continue;
          for (int y = 0; y < scale; ++y) {
            for (int x = 0; x < scale; ++x) {
              // Letters advance by six cells, five of the glyph and one of gap: at left 16 and
              // scale 7 the second letter starts at 16 + 42 = 58.
              const int px = left + offset + (static_cast<int>(n) * 6 + cx) * scale + x;
              const int py = top + offset + cy * scale + y;
              // Pixels outside the picture are skipped, so text may overhang an edge without
              // writing outside img.
              if (px < 0 || px >= W || py < 0 || py >= H) continue;
              // The shade is given the row within the text, not within the picture, so a ramp
              // starts at the top of the letters wherever they stand.
              img[py * W + px] = pass == 0 ? 1 : shade(py - top, x, y);
            }
          }
        }
      }
    }
  }
}

void Title(Pictures& out) {
  // Zeroed, so entry 0 stays black. The ramps below share out entries 2..255, and the index
  // formulas further down depend on these bounds.
  Palette p{};
  p[1] = {8, 4, 20};                                               // shadow
  Gradient(p, 2, 65, {{10, 10, 40}, {40, 20, 90}, {10, 10, 40}});  // background
  Gradient(p, 66, 129, {{0, 0, 0}, {0, 120, 200}, {240, 255, 255}, {0, 120, 200}, {0, 0, 0}});
  Gradient(p, 130, 193, {{0, 0, 0}, {200, 40, 120}, {255, 230, 250}, {200, 40, 120}, {0, 0, 0}});
  Gradient(p, 194, 255, {{120, 60, 0}, {255, 200, 40}, {255, 255, 220}, {200, 90, 0}});
  Indexed img(W * H);
  for (int y = 0; y < H; ++y) {
    // Row 0 gets index 2 and row 199 gets 2 + 63 = 65, exactly the background ramp.
    for (int x = 0; x < W; ++x) img[y * W + x] = static_cast<uint8_t>(2 + (y * 63) / (H - 1));
  }
  // Two raster bars behind the letters.
  for (int bar = 0; bar < 2; ++bar) {
    // Each bar is 33 rows high: 22..54 and 148..180.
    const int centre = bar == 0 ? 38 : 164;
    const int base = bar == 0 ? 66 : 130;
    for (int d = -16; d <= 16; ++d) {
      const int y = centre + d;
      // d from -16 to 16 covers the bar's 64 entries: base at the top edge, base + 31 in the
      // middle, base + 63 at the bottom edge. The ramp is dark at both ends, which makes the bar
      // look round.
      const uint8_t index = static_cast<uint8_t>(base + (d + 16) * 63 / 32);
      for (int x = 0; x < W; ++x) img[y * W + x] = index;
    }
  }
  // 7 letters of 6 cells of 7 pixels: 294 pixels wide; 7 rows: 49 high.
  Letters(img, "TALONIX", 16, 64, 7, [](int dy, int, int) {
    // The 49 rows of the letters, 0..48, spread over 0..61 and so reach index 255 on the last row.
    return static_cast<uint8_t>(194 + std::clamp(dy * 61 / 48, 0, 61));
  });
  // 14 rows of text take one index each, 230..243, from the later part of the same ramp as the
  // large letters.
  Letters(img, "KINETRA DEMO", 88, 120, 2,
          [](int dy, int, int) { return static_cast<uint8_t>(230 + std::clamp(dy, 0, 13)); });
  out.Save("title.png", img, p);
}

// ---- Plasma: two phases of one sine plasma with one palette ----------------

Palette PlasmaPalette() {
  Palette p{};
  // The first and last colours are equal, so index 255 meets index 1 without a visible edge.
  Gradient(p, 1, 255,
           {{20, 0, 60},
            {200, 0, 120},
            {255, 160, 0},
            {255, 255, 120},
            {0, 200, 160},
            {0, 60, 200},
            {20, 0, 60}});
  return p;
}

// ---- Fractals --------------------------------------------------------------

void Mandelbrot(Pictures& out) {
  Palette p{};
  Gradient(p, 1, 255,
           {{0, 0, 30}, {40, 0, 90}, {200, 30, 30}, {255, 160, 0}, {255, 255, 200}, {0, 0, 30}});
  // The same limit goes to EscapeTime and to EscapePicture; change it in one place for both.
  const int limit = 800;
  out.Save("mandelbrot.png",
           kinetra::EscapePicture(
               [&](int x, int y) {
                 // A pixel is 0.00002 wide and high, so the view is 0.0064 by 0.004 around the
                 // given centre and shapes are not stretched.
                 const std::complex<double> c(-0.743643887 + (x - 160) * 0.00002,
                                              0.131825904 + (y - 100) * 0.00002);
                 // The orbit starts at 0 and the pixel supplies c; Julia does the reverse, with
                 // the pixel as the start and c fixed.
                 return kinetra::EscapeTime(0, c, limit);
               },
               limit),
           p);
}

void Julia(Pictures& out) {
  Palette p{};
  Gradient(
      p, 1, 255,
      {{0, 10, 30}, {0, 80, 160}, {160, 230, 255}, {255, 255, 255}, {60, 120, 200}, {0, 10, 30}});
  const int limit = 300;
  out.Save("julia.png",
           kinetra::EscapePicture(
               [&](int x, int y) {
                 // Again one scale for both axes: x covers -1.6 to 1.59 and y covers -1 to 0.99.
                 const std::complex<double> z((x - 160) / 100.0, (y - 100) / 100.0);
                 return kinetra::EscapeTime(z, {-0.8, 0.156}, limit);
               },
               limit),
           p);
}

// ---- Tunnel: a checkered tube seen from inside -------------------------------

void Tunnel(Pictures& out) {
  Palette p{};
  Gradient(p, 1, 127, {{0, 0, 0}, {30, 90, 60}, {120, 255, 180}});
  Gradient(p, 128, 255, {{0, 0, 0}, {90, 40, 20}, {255, 180, 120}});
  Indexed img(W * H);
  for (int y = 0; y < H; ++y) {
    for (int x = 0; x < W; ++x) {
      const double dx = x - 160.0, dy = y - 100.0;
      // The centre pixel has distance 0; the floor of 1 keeps the division below finite.
      const double r = std::max(std::hypot(dx, dy), 1.0);
      // Depth is the inverse of the distance, so rings crowd towards the centre: r = 100 gives 20
      // and r = 50 gives 40, which are ring numbers 2 and 5 after the division by 8.
      const double depth = 2000.0 / r;
      // A full turn runs from -8 to 8, hence sixteen sectors.
      const double angle = std::atan2(dy, dx) / kPi * 8;
      // Adding 8 keeps both terms at 0 or above, so the remainder is 0 or 1. At an angle of
      // exactly pi the sector is 16, even like sector 0, so the pattern closes on itself.
      const bool check =
          (static_cast<int>(std::floor(depth / 8)) + static_cast<int>(std::floor(angle + 8))) % 2;
      const double light = std::clamp(r / 190.0, 0.0, 1.0);
      // The farthest corner is about 188.7 pixels away, so light stays below 1 and the index ends
      // at 126 or 253, inside its own ramp.
      img[y * W + x] = static_cast<uint8_t>((check ? 128 : 1) + light * 126);
    }
  }
  out.Save("tunnel.png", img, p);
}

// ---- Rings: two sets of circles interfering ----------------------------------

Palette RingsPalette() {
  Palette p{};
  Gradient(p, 1, 255, {{0, 20, 10}, {0, 160, 120}, {220, 255, 200}, {0, 160, 120}, {0, 20, 10}});
  return p;
}

// ---- Valley: true-colour mountains at dusk -----------------------------------

std::vector<double> Ridge(Random& random, double base, double roughness) {
  // Midpoint displacement over 513 points, then sampled for 320 columns.
  std::vector<double> h(513, base);
  // Only the two ends are set here, each within 20 of the base; the loop derives the 511 points
  // between them.
  h[0] = base + (random.Unit() - 0.5) * 40;
  h[512] = base + (random.Unit() - 0.5) * 40;
  double spread = roughness;
  // Step 256 sets point 256, step 128 sets 128 and 384, and so on; both neighbours of a point were
  // set in earlier rounds, so the steps must go from coarse to fine.
  for (int step = 256; step >= 1; step /= 2) {
    for (int i = step; i < 512; i += 2 * step) {
      h[i] = (h[i - step] + h[i + step]) / 2 + (random.Unit() - 0.5) * spread;
    }
    // Finer steps move less: a roughness of 120 becomes 66, then about 36. A larger factor gives a
    // more jagged ridge.
    spread *= 0.55;
  }
  std::vector<double> out(W);
  // Column 0 reads point 0 and column 319 reads point 512, so both ends are used.
  for (int x = 0; x < W; ++x) out[x] = h[x * 512 / (W - 1)];
  return out;
}

void Valley(Pictures& out) {
  std::vector<uint8_t> rgb(W * H * 3);
  const auto put = [&](int x, int y, Rgb c) {
    std::copy(c.begin(), c.end(), rgb.begin() + (y * W + x) * 3);
  };
  const int horizon = 140;
  for (int y = 0; y < H; ++y) {
    for (int x = 0; x < W; ++x) {
      const double t = std::min(1.0, double(y) / horizon);
      // The squared weight holds the yellow back until near the horizon: halfway down it is 0.25,
      // at the horizon 1.
      Rgb sky = Mix(Mix({20, 20, 70}, {220, 90, 80}, t), {255, 200, 120}, t * t);
      // The glow's weight runs from 0 at 22 pixels from the sun's centre to 1 at 60, which is why
      // the divisor is 38.
      const double sun = std::hypot(x - 230.0, y - 105.0);
      if (sun < 22)
        sky = {255, 240, 190};
      else if (sun < 60)
        sky = Mix({255, 220, 150}, sky, (sun - 22) / 38);
      put(x, y, sky);
    }
  }
  // One generator serves all three ridges, so an added or removed draw in Ridge changes every
  // layer after it.
  Random random{20261217};
  const Rgb shades[3] = {{110, 70, 110}, {70, 40, 80}, {30, 15, 40}};
  // Layers go from far to near, each painted over the last, with lower and smoother ridges: bases
  // 80, 102 and 124, roughness 120, 95 and 70.
  for (int layer = 0; layer < 3; ++layer) {
    const std::vector<double> ridge = Ridge(random, 80 + layer * 22, 120 - layer * 25);
    for (int x = 0; x < W; ++x) {
      // A ridge above the picture starts at row 0, and one below the horizon draws nothing in that
      // column.
      for (int y = std::max(0, static_cast<int>(ridge[x])); y < horizon; ++y) {
        const double haze = double(horizon - y) / horizon;
        // Haze is strongest high up and on the far layer: at row 70 it is 0.5, which gives weights
        // of 0.25, 0.175 and 0.1.
        put(x, y, Mix(shades[layer], {220, 120, 110}, haze * (0.5 - layer * 0.15)));
      }
    }
  }
  // The lake mirrors the land above the horizon, darker and rippled.
  for (int y = horizon; y < H; ++y) {
    // Row 140 mirrors row 139 and row 199 mirrors row 80. The source rows are all above the
    // horizon, so the land must be finished first and no lake pixel is read back.
    const int mirror = std::max(0, 2 * horizon - y - 1);
    for (int x = 0; x < W; ++x) {
      // Each row shifts sideways by less than three pixels; the clamp keeps the source inside the
      // row.
      const int sx = std::clamp(x + static_cast<int>(3 * std::sin(y * 0.9)), 0, W - 1);
      const uint8_t* c = &rgb[(mirror * W + sx) * 3];
      // The weight of the dark blue grows from 0.35 at the horizon to about 0.82 on the last row.
      put(x, y, Mix({c[0], c[1], c[2]}, {10, 20, 50}, 0.35 + (y - horizon) * 0.008));
    }
  }
  out.SaveTrueColour("valley.png", rgb);
}

// ---- Cells: a Voronoi mosaic with shaded tiles -------------------------------

void Cells(Pictures& out) {
  // 50 seeds of 5 shades need 250 entries, 2..251 after black and grout. Raising either count must
  // keep the total within 256.
  constexpr int kSeeds = 50;
  constexpr int kShades = 5;
  Random random{77};
  struct Seed {
    double X, Y;
  };
  std::vector<Seed> seeds;
  Palette p{};
  p[1] = {10, 10, 10};  // grout
  for (int s = 0; s < kSeeds; ++s) {
    seeds.push_back({random.Unit() * W, random.Unit() * H});
    const double hue = random.Unit() * 6;
    // The hue is below 6, so k is 0..5 and picks one row of the table; f is the position within
    // that sixth. A hue of 1.25 takes row 1 with f = 0.25: {0.75, 1, 0}, which becomes {195, 240,
    // 60}.
    const int k = static_cast<int>(hue);
    const double f = hue - k;
    const double rgb6[6][3] = {{1, f, 0},     {1 - f, 1, 0}, {0, 1, f},
                               {0, 1 - f, 1}, {f, 0, 1},     {1, 0, 1 - f}};
    const Rgb colour = {Clamp8(60 + 180 * rgb6[k][0]), Clamp8(60 + 180 * rgb6[k][1]),
                        Clamp8(60 + 180 * rgb6[k][2])};
    for (int shade = 0; shade < kShades; ++shade) {
      // The weight rises from 0.45 for shade 0 to 1 for shade 4.
      p[2 + s * kShades + shade] = Mix({20, 20, 20}, colour, 0.45 + 0.55 * shade / (kShades - 1));
    }
  }
  Indexed img(W * H);
  for (int y = 0; y < H; ++y) {
    for (int x = 0; x < W; ++x) {
      double best = 1e9, second = 1e9;
      int owner = 0;
      for (int s = 0; s < kSeeds; ++s) {
        const double d = std::hypot(x - seeds[s].X, y - seeds[s].Y);
        if (d < best) {
          // The former nearest seed becomes the runner-up; without this the grout test below would
          // compare with the wrong seed.
          second = best;
          best = d;
          owner = s;
        } else if (d < second) {
          second = d;
        }
      }
      // Nearly equal distances mean a border. On the line between two seeds the difference grows
      // by 2 per pixel, so the grout there is about 1.5 pixels wide.
      if (second - best < 1.5) {
        img[y * W + x] = 1;
        continue;
      }
      // Tiles are brightest at their seed and lose a shade every 9 pixels: a distance of 20 gives
      // 2, and anything beyond 36 gives 0.
      const int shade = std::clamp(static_cast<int>(kShades - best / 9), 0, kShades - 1);
      img[y * W + x] = static_cast<uint8_t>(2 + owner * kShades + shade);
    }
  }
  out.Save("cells.png", img, p);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_pictures DIR\n");
    return 2;
  }
  // The drawing calls below return nothing; a failure in any of them shows only in Commit, which
  // decides the exit code.
  Pictures out(argv[1]);
  Title(out);
  // The two plasmas differ only in phase and share a palette, so the colours stay the same from
  // one picture to the other.
  out.Save("plasma-1.png", kinetra::Plasma(0.0), PlasmaPalette());
  out.Save("plasma-2.png", kinetra::Plasma(1.3), PlasmaPalette());
  Mandelbrot(out);
  Julia(out);
  Tunnel(out);
  out.Save("rings.png", kinetra::Rings(), RingsPalette());
  Valley(out);
  Cells(out);
  return out.Commit() ? 0 : 1;
}
