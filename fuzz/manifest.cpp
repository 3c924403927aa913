// The manifest reader: the input is a manifest's text, read as
// SCRATCH/show.toml. A manifest that reads is loaded (its pictures from
// pictures made here: a.png, b.gif, c.bmp, 320 x 200 indexed; d.png, 40 x 25
// true colour; e.png, 16 x 10 with 16 colours) and built into a root file.
//
// Checks besides the sanitizers: only KinetraError leaves ReadManifest and
// LoadShow, and a show that builds is one kinetra info finds nothing wrong
// with, slide for slide.
#include "kinetra/manifest/manifest.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "kinetra/library/dos_player.h"
#include "kinetra/library/library_writer.h"
#include "kinetra/library/root_file.h"
#include "kinetra/manifest/slide_loader.h"
#include "kinetra/report.h"

namespace {

namespace fs = std::filesystem;

void WritePictures(const fs::path& folder) {
  const auto write = [&](const char* name, const kinetra::Bytes& bytes) {
    fuzz::WriteBytes(folder / name, bytes.data(), bytes.size());
  };
  const kinetra::Bytes palette = fuzz::RampPalette(256);
  const kinetra::Bytes pixels = fuzz::Pattern(320, 200, 256);
  write("a.png", fuzz::MakePng(320, 200, 3, 8, pixels, palette));
  write("b.gif", fuzz::MakeGif(320, 200, palette, pixels));
  write("c.bmp", fuzz::MakeBmp(320, 200, palette, pixels));
  kinetra::Bytes rgb;
  for (int y = 0; y < 25; ++y) {
    for (int x = 0; x < 40; ++x) {
      rgb.push_back(static_cast<uint8_t>(x * 6));
      rgb.push_back(static_cast<uint8_t>(y * 10));
      rgb.push_back(static_cast<uint8_t>((x * y) & 0xFF));
    }
  }
  write("d.png", fuzz::MakePng(40, 25, 2, 8, rgb));
  kinetra::Bytes packed;  // two 4-bit indices a byte
  const kinetra::Bytes small = fuzz::Pattern(16, 10, 16);
  for (size_t i = 0; i < small.size(); i += 2) {
    packed.push_back(static_cast<uint8_t>(small[i] << 4 | small[i + 1]));
  }
  write("e.png", fuzz::MakePng(16, 10, 3, 4, packed, fuzz::RampPalette(16)));
}

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "fuzz_manifest: %s\n", what.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const fs::path folder = [] {
    WritePictures(fuzz::ScratchFolder());
    return fuzz::ScratchFolder();
  }();
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> warnings;
  kinetra::Manifest manifest;
  std::vector<kinetra::SlideSpec> slides;
  try {
    manifest = kinetra::ParseManifest(text, folder / "show.toml", warnings);
    slides = kinetra::LoadShow(manifest, warnings);
  } catch (const kinetra::KinetraError&) {
    return 0;
  }
  if (slides.size() != manifest.Slides.size()) Fail("LoadShow lost slides");
  kinetra::Bytes root;
  try {
    root = kinetra::BuildRootFile(slides, kinetra::DosPlayerPart(manifest.Name));
  } catch (const std::exception& e) {
    // kinetra build reports these as errors, but the manifest checks should
    // have refused the slide first.
    Fail(std::string("a manifest that reads does not build: ") + e.what());
  }
  const kinetra::RootFileInfo info = kinetra::InspectRootFile(root);
  if (info.HasErrors()) Fail("a built show that kinetra info calls malformed");
  if (info.Slides.size() != slides.size()) Fail("the built show has another number of slides");
  if (info.Player.RootName != manifest.Name) Fail("the built show has another root name");
  return 0;
}
