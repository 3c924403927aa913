// Helper of the desktop window tests:
//   desktop_fixture make DIR [SECONDS]  writes DIR/TALONIX.EXE, a show of two
//                                       slides, the first up for SECONDS (60)
//   desktop_fixture compare SHOT.ppm    checks that a screenshot of the window
//                                       shows the first slide, 4:3, centred,
//                                       black bars around it
//   desktop_fixture close WINDOW        asks the window to close, as a window
//                                       manager's close button does
#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "kinetra/library/library_writer.h"
#include "kinetra/output_file.h"
#include "platform/host/six_byte_real.h"

namespace {

// The first slide: every pixel differs from its neighbours, and every
// palette entry has its own colour, so a shifted, stretched or blurred
// picture cannot pass.
uint8_t PatternIndex(int x, int y) { return static_cast<uint8_t>(x * 7 + y * 13); }

std::array<uint8_t, 768> PatternPalette() {
  std::array<uint8_t, 768> p{};
  for (int i = 0; i < 256; ++i) {
    p[3 * i] = static_cast<uint8_t>(i >> 2);
    p[3 * i + 1] = static_cast<uint8_t>((i * 37) & 63);
    p[3 * i + 2] = static_cast<uint8_t>((i & 3) * 21);
  }
  return p;
}

int Make(const std::filesystem::path& dir, double seconds) {
  std::vector<kinetra::SlideSpec> slides(2);
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) slides[0].Picture[y * 320 + x] = PatternIndex(x, y);
  }
  slides[0].Palette = PatternPalette();
  slides[0].DisplayTime = DoubleToSixByteReal(seconds);
  slides[1].Picture.assign(PictureSize, 1);
  slides[1].Palette[3] = 63;
  slides[1].DisplayTime = DoubleToSixByteReal(seconds);
  std::filesystem::create_directories(dir);
  kinetra::WriteFileAtomically(dir / "TALONIX.EXE", kinetra::BuildRootFile(slides));
  return 0;
}

struct Image {
  int Width = 0;
  int Height = 0;
  std::vector<uint8_t> Rgb;
};

bool ReadPpm(const char* path, Image& image) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  in >> magic;
  if (magic != "P6") return false;
  int values[3];
  for (int& v : values) {
    in >> std::ws;
    while (in.peek() == '#') {
      std::string comment;
      std::getline(in, comment);
      in >> std::ws;
    }
    in >> v;
  }
  in.get();
  image.Width = values[0];
  image.Height = values[1];
  const int bytesPerSample = values[2] > 255 ? 2 : 1;
  std::vector<uint8_t> raw(static_cast<size_t>(image.Width) * image.Height * 3 * bytesPerSample);
  in.read(reinterpret_cast<char*>(raw.data()), static_cast<std::streamsize>(raw.size()));
  if (!in) return false;
  image.Rgb.resize(raw.size() / bytesPerSample);
  for (size_t i = 0; i < image.Rgb.size(); ++i) image.Rgb[i] = raw[i * bytesPerSample];
  return true;
}

int Widen(int v) { return (v * 255 + 31) / 63; }

int Compare(const char* path) {
  Image shot;
  if (!ReadPpm(path, shot)) {
    std::cerr << "cannot read " << path << "\n";
    return 2;
  }
  // The picture's place: the largest 4:3 rectangle, centred.
  const int W = shot.Width, H = shot.Height;
  int rw = W, rh = W * 3 / 4;
  if (W * 3 > H * 4) {
    rh = H;
    rw = H * 4 / 3;
  }
  const int rx = (W - rw) / 2, ry = (H - rh) / 2;
  const std::array<uint8_t, 768> palette = PatternPalette();
  auto pixel = [&](int x, int y) { return &shot.Rgb[(static_cast<size_t>(y) * W + x) * 3]; };

  long wrong = 0;
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      const int sx = rx + (2 * x + 1) * rw / 640;
      const int sy = ry + (2 * y + 1) * rh / 400;
      const uint8_t* p = pixel(sx, sy);
      const int i = PatternIndex(x, y);
      if (p[0] != Widen(palette[3 * i]) || p[1] != Widen(palette[3 * i + 1]) ||
          p[2] != Widen(palette[3 * i + 2])) {
        if (wrong++ < 5) {
          std::fprintf(stderr, "pixel %d,%d at %d,%d: %d %d %d, expected index %d\n", x, y, sx, sy,
                       p[0], p[1], p[2], i);
        }
      }
    }
  }
  long lit = 0;
  for (int y = 0; y < H; ++y) {
    for (int x = 0; x < W; ++x) {
      if (x >= rx && x < rx + rw && y >= ry && y < ry + rh) continue;
      const uint8_t* p = pixel(x, y);
      if (p[0] || p[1] || p[2]) ++lit;
    }
  }
  std::printf(
      "%dx%d screenshot, picture at %d,%d %dx%d: %ld of 64000 pixels wrong, %ld bar pixels lit\n",
      W, H, rx, ry, rw, rh, wrong, lit);
  return wrong == 0 && lit == 0 ? 0 : 1;
}

int Close(const char* window) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::cerr << "no display\n";
    return 2;
  }
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = static_cast<Window>(std::strtoul(window, nullptr, 0));
  e.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  e.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, e.xclient.window, False, NoEventMask, &e);
  XFlush(display);
  XCloseDisplay(display);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "make" && argc >= 3) return Make(argv[2], argc > 3 ? std::atof(argv[3]) : 60.0);
  if (command == "compare" && argc == 3) return Compare(argv[2]);
  if (command == "close" && argc == 3) return Close(argv[2]);
  std::cerr << "usage: desktop_fixture make DIR [SECONDS] | compare SHOT.ppm | close WINDOW\n";
  return 2;
}
