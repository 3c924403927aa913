// Helper of the DOS tests:
//   dos_fixture show DIR             writes DIR/show.toml and its pictures:
//                                    slide 1 a pattern brought on by a cut
//                                    and shown for 60 seconds
//   dos_fixture effects DIR          the same for a show of three slides
//                                    joined by a direct change, a sweep and
//                                    the fade
//   dos_fixture compare SHOT FRAME   checks that DOSBox's screenshot SHOT
//                                    shows the picture and palette of
//                                    `kinetra run --frames`'s FRAME
//   dos_fixture pixels FRAME OUT     writes to OUT the 320 x 200 RGB bytes
//                                    that DOSBox's window shows for FRAME
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "kinetra/pictures/png.h"
#include "library/library.h"

namespace {

using Bytes = std::vector<uint8_t>;

bool ReadFile(const std::filesystem::path& path, Bytes& bytes) {
  std::ifstream in(path, std::ios::binary);
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return static_cast<bool>(in) || in.eof();
}

bool WriteFile(const std::filesystem::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

// Every pixel differs from its neighbours and every palette entry has its
// own colour, so a shifted picture or a widened palette cannot pass. Entry 0
// is black, as between slides.
Bytes Pattern(int dx, int dy) {
  Bytes picture(PictureSize);
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) picture[y * 320 + x] = static_cast<uint8_t>(x * dx + y * dy);
  }
  return picture;
}

std::array<uint8_t, 768> PatternPalette(int shift) {
  std::array<uint8_t, 768> palette{};
  for (int i = 1; i < 256; ++i) {
    palette[3 * i] = static_cast<uint8_t>((i >> 2) ^ shift);
    palette[3 * i + 1] = static_cast<uint8_t>((i * 37 + shift) & 63);
    palette[3 * i + 2] = static_cast<uint8_t>((i & 3) * 21);
  }
  return palette;
}

// The show "SHOW": slide 1 comes on with a cut and stays 60 seconds. With
// `effects`: slide 1 stays 4 seconds and changes directly to slide 2 with
// the random columns; slide 2 stays 5 seconds and goes out with a sweep,
// and slide 3 comes on with its own palette through the fade and stays 5
// seconds, so that the show soon comes round again to a slide that moved on
// before its screenshot.
int Show(const std::filesystem::path& dir, bool effects) {
  const auto first = PatternPalette(0);
  const auto third = PatternPalette(21);
  const struct {
    const char* File;
    Bytes Picture;
    const uint8_t* Palette;
  } pictures[] = {{"first.png", Pattern(7, 13), first.data()},
                  {"second.png", Pattern(3, 29), first.data()},
                  {"third.png", Pattern(11, 5), third.data()}};
  std::filesystem::create_directories(dir);
  for (const auto& p : pictures) {
    std::string error;
    if (!WriteFile(dir / p.File,
                   kinetra::EncodeIndexedPng(p.Picture.data(), 320, 200, p.Palette, &error))) {
      std::cerr << "cannot write " << p.File << ": " << error << "\n";
      return 1;
    }
  }
  const std::string manifest =
      effects ? "name = \"SHOW\"\n"
                "[[slide]]\npicture = \"first.png\"\ntime = 4\nentry = \"cut\"\n"
                "exit = \"random-columns\"\ndirect = true\n"
                "[[slide]]\npicture = \"second.png\"\ntime = 5\nexit = \"sweep-down\"\n"
                "[[slide]]\npicture = \"third.png\"\ntime = 5\nentry = \"fade\"\n"
              : "name = \"SHOW\"\n"
                "[[slide]]\npicture = \"first.png\"\ntime = 60\nentry = \"cut\"\nexit = \"cut\"\n"
                "[[slide]]\npicture = \"second.png\"\ntime = 60\nentry = \"cut\"\n";
  return WriteFile(dir / "show.toml", Bytes(manifest.begin(), manifest.end())) ? 0 : 1;
}

bool Load(const char* path, kinetra::IndexedImage& image) {
  Bytes bytes;
  std::string error;
  if (!ReadFile(path, bytes) || !kinetra::DecodeIndexedPng(bytes, image, &error)) {
    std::cerr << path << ": not an indexed PNG " << error << "\n";
    return false;
  }
  if (image.Width != 320 || image.Height != 200) {
    std::cerr << path << ": " << image.Width << " x " << image.Height << ", not 320 x 200\n";
    return false;
  }
  return true;
}

// DOSBox widens a 6-bit DAC component v as (v << 2) | (v >> 4), kinetra as
// (v x 255 + 31) / 63: both are undone to compare the DAC itself.
int DacOfFrame(uint8_t component) { return (component * 63 + 127) / 255; }
int DosBoxWidened(int dac) { return (dac << 2) | (dac >> 4); }

int Compare(const char* shotPath, const char* framePath) {
  kinetra::IndexedImage shot;
  kinetra::IndexedImage frame;
  if (!Load(shotPath, shot) || !Load(framePath, frame)) return 1;
  for (size_t i = 0; i < frame.Pixels.size(); ++i) {
    if (shot.Pixels[i] != frame.Pixels[i]) {
      std::cerr << "pixel (" << i % 320 << ", " << i / 320 << "): index " << int{shot.Pixels[i]}
                << ", expected " << int{frame.Pixels[i]} << "\n";
      return 1;
    }
  }
  for (int k = 0; k < 768; ++k) {
    const int dosbox = shot.Palette8[k] >> 2;
    const int expected = DacOfFrame(frame.Palette8[k]);
    if (dosbox != expected || DosBoxWidened(dosbox) != shot.Palette8[k]) {
      std::cerr << "palette entry " << k / 3 << " component " << k % 3 << ": "
                << int{shot.Palette8[k]} << ", expected the DAC value " << expected << "\n";
      return 1;
    }
  }
  std::cout << "the screenshot shows the frame's picture and palette\n";
  return 0;
}

// What the tests look for in DOSBox's window before they take a screenshot.
int Pixels(const char* framePath, const char* outPath) {
  kinetra::IndexedImage frame;
  if (!Load(framePath, frame)) return 1;
  Bytes rgb;
  rgb.reserve(frame.Pixels.size() * 3);
  for (const uint8_t index : frame.Pixels) {
    for (int c = 0; c < 3; ++c) {
      rgb.push_back(static_cast<uint8_t>(DosBoxWidened(DacOfFrame(frame.Palette8[3 * index + c]))));
    }
  }
  if (!WriteFile(outPath, rgb)) {
    std::cerr << "cannot write " << outPath << "\n";
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "show" && argc == 3) return Show(argv[2], false);
  if (command == "effects" && argc == 3) return Show(argv[2], true);
  if (command == "compare" && argc == 4) return Compare(argv[2], argv[3]);
  if (command == "pixels" && argc == 4) return Pixels(argv[2], argv[3]);
  std::cerr
      << "usage: dos_fixture show DIR | effects DIR | compare SHOT FRAME | pixels FRAME OUT\n";
  return 2;
}
