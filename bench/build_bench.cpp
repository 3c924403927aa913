// Builds a show of large true-colour pictures, as photographs come from a
// camera, and reports the wall-clock time of reading, scaling and quantising
// them on one thread and on every processor (the goal for 70 slides of
// 1920 x 1080: under 3 seconds).
//
//   kinetra_build_bench [SLIDES [WIDTH HEIGHT]]   (default 70 1920 1080)
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "kinetra/library/library_writer.h"
#include "kinetra/manifest/manifest.h"
#include "kinetra/manifest/slide_loader.h"
#include "kinetra/pictures/png.h"

namespace {

namespace fs = std::filesystem;

// Smooth colour waves with a little noise: thousands of colours, as in a photograph.
void WritePicture(const fs::path& file, int seed, int width, int height) {
  // At the largest size allowed, 8192 x 8192, this buffer takes about 201 MB, and each writer
  // thread holds one of its own.
  std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
  uint32_t noise = 1234 + seed;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // The state wraps modulo 2^32 and starts from the picture's number, so a given slide has the
      // same pixels in each run.
      noise = noise * 1103515245 + 12345;
      // Four bits give 0..15, shifted to -8..7. The same n goes into all three channels, so the
      // noise changes brightness more than hue.
      const int n = static_cast<int>((noise >> 16) & 15) - 8;
      const double t = seed * 0.3;
      uint8_t* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
      // The wave spans 28..228 and the noise widens that to 20..235, so the clamp has room to
      // spare.
      p[0] = static_cast<uint8_t>(std::clamp(int(128 + 100 * std::sin(x * 0.004 + t)) + n, 0, 255));
      p[1] = static_cast<uint8_t>(std::clamp(int(128 + 100 * std::cos(y * 0.006 - t)) + n, 0, 255));
      p[2] = static_cast<uint8_t>(
          std::clamp(int(128 + 100 * std::sin((x + y) * 0.003 + 2 * t)) + n, 0, 255));
    }
  }
  const std::vector<uint8_t> png = kinetra::EncodePng(rgb.data(), width, height, nullptr);
  // The temporary stream closes at the end of this statement, so the file is complete when the
  // function returns.
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(png.data()), png.size());
}

}  // namespace

int main(int argc, char** argv) {
  // Text that is not a number reads as 0 and is raised to 1 slide.
  const int slides = argc > 1 ? std::clamp(std::atoi(argv[1]), 1, 70) : 70;
  // A width without a height is ignored: both defaults then stay.
  const int width = argc > 3 ? std::clamp(std::atoi(argv[2]), 1, 8192) : 1920;
  const int height = argc > 3 ? std::clamp(std::atoi(argv[3]), 1, 8192) : 1080;
  // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
  // pointer to a literal.
  char pattern[] = "/tmp/kinetra-build-bench-XXXXXX";
  if (mkdtemp(pattern) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  const fs::path dir = pattern;
  std::string manifest = "name = \"BENCH\"\n[defaults]\nscale = \"fit\"\n";
  for (int i = 0; i < slides; ++i) {
    // These names must match the ones the writer threads use below.
    manifest += "[[slide]]\npicture = \"p" + std::to_string(i) + ".png\"\n";
  }
  std::ofstream(dir / "show.toml") << manifest;
  // Shared by the writers: each next++ hands out a different slide, and a thread stops at its
  // first number past the end.
  std::atomic<int> next{0};
  std::vector<std::thread> writers;
  for (unsigned t = 0; t < std::max(1u, std::thread::hardware_concurrency()); ++t) {
    writers.emplace_back([&] {
      for (int i = next++; i < slides; i = next++) {
        WritePicture(dir / ("p" + std::to_string(i) + ".png"), i, width, height);
      }
    });
  }
  // The lambdas hold references to locals, and the loader needs complete files, so every writer
  // must end first.
  for (std::thread& writer : writers) writer.join();

  int status = 0;
  try {
    std::vector<std::string> warnings;
    const kinetra::Manifest show = kinetra::ReadManifest(dir / "show.toml", warnings);
    kinetra::Bytes first;
    // One thread first, as the reference; 0 is the setting for every processor, printed below as
    // their count.
    for (unsigned threads : {1u, 0u}) {
      kinetra::LoadOptions options;
      options.Threads = threads;
      const auto start = std::chrono::steady_clock::now();
      const kinetra::Bytes root =
          kinetra::BuildRootFile(kinetra::LoadShow(show, warnings, options));
      const double seconds =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      std::printf("%d slides of %dx%d on %u threads: %.2f wall s\n", slides, width, height,
                  threads ? threads : std::max(1u, std::thread::hardware_concurrency()), seconds);
      // The one-thread result is kept, and the second pass must match it byte for byte: threading
      // may change the time but not the file.
      if (first.empty()) first = root;
      if (root != first) {
        std::printf("the root files differ\n");
        status = 1;
      }
    }
  } catch (const std::exception& e) {
    // A failure is reported and then falls through, so the folder is still removed.
    std::fprintf(stderr, "%s\n", e.what());
    status = 1;
  }
  fs::remove_all(dir);
  return status;
}
