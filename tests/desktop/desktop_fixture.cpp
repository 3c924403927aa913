// Helper of the desktop window tests:
//   desktop_fixture make DIR [SECONDS]  writes DIR/TALONIX.EXE, a show of two
//                                       slides, the first up for SECONDS (60)
//   desktop_fixture make-truncated DIR  the same show cut short in its first
//                                       picture: the player stops before
//                                       the show with run-time error 100
//   desktop_fixture compare SHOT.ppm    checks that a screenshot of the window
//                                       shows the first slide, 4:3, centred,
//                                       black bars around it
//   desktop_fixture compare-text SHOT.ppm PREFIX
//                                       the same for the text screen that
//                                       text_screen_reference drew: 720x400
//                                       dots, PREFIX-on.ppm or PREFIX-off.ppm
//                                       (the cursor's two phases)
//   desktop_fixture close WINDOW        asks the window to close, as a window
//                                       manager's close button does
#include <X11/Xlib.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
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

int Make(const std::filesystem::path& dir, double seconds, bool truncated = false) {
  std::vector<kinetra::SlideSpec> slides(2);
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) slides[0].Picture[y * 320 + x] = PatternIndex(x, y);
  }
  slides[0].Palette = PatternPalette();
  slides[0].DisplayTime = DoubleToSixByteReal(seconds);
  slides[1].Picture.assign(PictureSize, 1);
  slides[1].Palette[3] = 63;
  slides[1].DisplayTime = DoubleToSixByteReal(seconds);
  kinetra::Bytes root = kinetra::BuildRootFile(slides);
  if (truncated) root.resize(LibraryOffset + 1 + 2 * SlideRecordSize + 1000);
  std::filesystem::create_directories(dir);
  kinetra::WriteFileAtomically(dir / "TALONIX.EXE", root);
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

// Whether `shot` shows a `columns` x `rows` picture, whose pixel (x, y) has
// the colour `expected` gives, in the largest 4:3 rectangle, centred, with
// black bars around it. Every pixel of the window is checked: nearest
// neighbour shows there the picture pixel under the window pixel's left or
// top edge (the framebuffer's mapping) or under its centre (OpenGL's), so
// either passes, whether the picture is enlarged or made smaller. Prints
// what it found about `what`.
bool ShowsPicture(const Image& shot, int columns, int rows, const char* what,
                  const std::function<const uint8_t*(int x, int y)>& expected) {
  const int W = shot.Width, H = shot.Height;
  int rw = W, rh = W * 3 / 4;
  if (W * 3 > H * 4) {
    rh = H;
    rw = H * 4 / 3;
  }
  const int rx = (W - rw) / 2, ry = (H - rh) / 2;
  auto edge = [](int at, int size, int count) {
    return static_cast<int>(int64_t{at} * count / size);
  };
  auto centre = [](int at, int size, int count) {
    return static_cast<int>((2 * int64_t{at} + 1) * count / (2 * size));
  };
  long wrong = 0, lit = 0;
  for (int y = 0; y < H; ++y) {
    for (int x = 0; x < W; ++x) {
      const uint8_t* p = &shot.Rgb[(static_cast<size_t>(y) * W + x) * 3];
      if (x < rx || x >= rx + rw || y < ry || y >= ry + rh) {
        if (p[0] || p[1] || p[2]) ++lit;
        continue;
      }
      const int sx[2] = {edge(x - rx, rw, columns), centre(x - rx, rw, columns)};
      const int sy[2] = {edge(y - ry, rh, rows), centre(y - ry, rh, rows)};
      bool match = false;
      for (int i = 0; i < 4 && !match; ++i) {
        match = std::memcmp(p, expected(sx[i & 1], sy[i >> 1]), 3) == 0;
      }
      if (!match && wrong++ < 5) {
        const uint8_t* e = expected(sx[1], sy[1]);
        std::fprintf(stderr, "%s: window pixel %d,%d: %d %d %d, expected %d %d %d (%d,%d)\n", what,
                     x, y, p[0], p[1], p[2], e[0], e[1], e[2], sx[1], sy[1]);
      }
    }
  }
  std::printf("%dx%d screenshot, %s at %d,%d %dx%d: %ld of %d pixels wrong, %ld bar pixels lit\n",
              W, H, what, rx, ry, rw, rh, wrong, rw * rh, lit);
  return wrong == 0 && lit == 0;
}

int Compare(const char* path) {
  Image shot;
  if (!ReadPpm(path, shot)) {
    std::cerr << "cannot read " << path << "\n";
    return 2;
  }
  const std::array<uint8_t, 768> palette = PatternPalette();
  uint8_t colour[3];
  return ShowsPicture(shot, 320, 200, "first slide",
                      [&](int x, int y) {
                        const int i = PatternIndex(x, y);
                        for (int c = 0; c < 3; ++c) colour[c] = Widen(palette[3 * i + c]);
                        return colour;
                      })
             ? 0
             : 1;
}

// The screenshot shows the text screen of one of the two references.
int CompareText(const char* path, const std::string& prefix) {
  Image shot;
  if (!ReadPpm(path, shot)) {
    std::cerr << "cannot read " << path << "\n";
    return 2;
  }
  for (const char* phase : {"on", "off"}) {
    const std::string name = prefix + "-" + phase + ".ppm";
    Image reference;
    if (!ReadPpm(name.c_str(), reference) || reference.Width != 720 || reference.Height != 400) {
      std::cerr << "cannot read " << name << " (720x400)\n";
      return 2;
    }
    const std::string what = std::string("text screen, cursor ") + phase;
    if (ShowsPicture(shot, 720, 400, what.c_str(), [&](int x, int y) {
          return &reference.Rgb[(static_cast<size_t>(y) * 720 + x) * 3];
        })) {
      return 0;
    }
  }
  return 1;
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
  if (command == "make-truncated" && argc == 3) return Make(argv[2], 60.0, true);
  if (command == "compare" && argc == 3) return Compare(argv[2]);
  if (command == "compare-text" && argc == 4) return CompareText(argv[2], argv[3]);
  if (command == "close" && argc == 3) return Close(argv[2]);
  std::cerr << "usage: desktop_fixture make DIR [SECONDS] | make-truncated DIR |\n"
               "       compare SHOT.ppm |\n"
               "       compare-text SHOT.ppm PREFIX | close WINDOW\n";
  return 2;
}
