// Cases kept from the fuzz harnesses (fuzz/): what they check, on the kinds
// of malformed library they start from, and the inputs that once failed.
//
// The show harness's check: a player that stops on a library with a
// run-time error prints the line of the library unit's failed test, and
// kinetra info calls the same file malformed. A library that only shows
// less than it should (a short block) plays on, and info only warns.
#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "kinetra/library/library_writer.h"
#include "kinetra/library/root_file.h"
#include "library/library.h"
#include "platform/emulated/emulated_pc.h"
#include "platform/host/six_byte_real.h"
#include "tests/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using kinetra::Bytes;

class LastLine : public emu::Observer {
 public:
  std::string Text;
  void ConsoleLine(const emu::Machine&, std::string_view text) override { Text = text; }
};

// Two slides of bands (small run-length blocks), cut in and out, half a
// second each: slide 2 is loaded while slide 1 is up.
Bytes TwoSlideRootFile() {
  std::vector<kinetra::SlideSpec> slides(2);
  for (size_t n = 0; n < slides.size(); ++n) {
    for (size_t i = 0; i < PictureSize; ++i) {
      slides[n].Picture[i] = static_cast<uint8_t>(i / 3200 + n);
    }
    slides[n].DisplayTime = DoubleToSixByteReal(0.5);
  }
  return kinetra::BuildRootFile(slides);
}

size_t RecordAt(int n) { return LibraryOffset + 1 + size_t{SlideRecordSize} * (n - 1); }
size_t BlockSizeAt(int n) { return RecordAt(n) + offsetof(SlideRecord, BlockSize); }
size_t BlockOffsetAt(int n) { return RecordAt(n) + offsetof(SlideRecord, BlockOffset); }
using kinetra::PutLong;
using kinetra::PutWord;
uint32_t GetLong(const Bytes& b, size_t at) { return static_cast<uint32_t>(ReadLongInt(&b[at])); }

constexpr const char* kBanner = "TALONIX slide show player - by the TALONIX project";

struct Case {
  const char* What;
  std::function<void(Bytes&)> Damage;
  int ExitCode;      // 124: still playing when the run ends
  const char* Line;  // the last console line: the banner, or the run-time error line
};

class FuzzRegressions : public ::testing::Test {
 protected:
  talonix_test::TempFolder Temp{"talonix-fuzz-regressions"};
  const fs::path Dir = Temp.Path();

  // Plays `root` for three virtual seconds; the exit code and the last line.
  std::pair<int, std::string> Play(const Bytes& root) {
    std::ofstream(Dir / "TALONIX.EXE", std::ios::binary)
        .write(reinterpret_cast<const char*>(root.data()),
               static_cast<std::streamsize>(root.size()));
    LastLine watch;
    emu::Config config;
    config.Directory = Dir;
    config.RootName = "TALONIX";
    config.UntilNanos = 3 * emu::kNanosPerSecond;
    config.Watch = &watch;
    return {emu::Run(config).ExitCode, watch.Text};
  }
};

TEST_F(FuzzRegressions, PlayerStopsOnlyWhereInfoFindsAnError) {
  const Case cases[] = {
      {"no count byte", [](Bytes& b) { b.resize(LibraryOffset); }, 100,
       "Runtime error 100 at 2000:0040."},
      {"record cut short", [](Bytes& b) { b.resize(RecordAt(1) + 400); }, 100,
       "Runtime error 100 at 2000:0050."},
      {"71 slides",
       [](Bytes& b) {
         const Bytes record(b.begin() + RecordAt(1), b.begin() + RecordAt(2));
         b.resize(RecordAt(1));
         for (int n = 0; n < 70; ++n) b.insert(b.end(), record.begin(), record.end());
         b[LibraryOffset] = 71;
       },
       201, "Runtime error 201 at 2000:0048."},
      {"last block cut short", [](Bytes& b) { b.pop_back(); }, 100,
       "Runtime error 100 at 2000:0158."},
      {"negative block offset", [](Bytes& b) { PutLong(b, BlockOffsetAt(2), 0xFFFFFF00u); }, 100,
       "Runtime error 100 at 2000:0158."},
      {"block above 65000 bytes", [](Bytes& b) { PutWord(b, BlockSizeAt(2), 65001); }, 201,
       "Runtime error 201 at 2000:0150."},
      {"run-length block for 65025 bytes",
       [](Bytes& b) {
         // Slide 1's block becomes 255 pairs (255, v): 65025 bytes.
         const size_t at = GetLong(b, BlockOffsetAt(1));
         for (size_t i = 0; i < 510; i += 2) {
           b[at + i] = 255;
           b[at + i + 1] = static_cast<uint8_t>(i);
         }
         PutWord(b, BlockSizeAt(1), 510);
       },
       201, "Runtime error 201 at 2000:0188."},
      {"run-length block cut to its first 100 pairs",
       [](Bytes& b) { PutWord(b, BlockSizeAt(1), 200); }, 124, kBanner},
      {"empty block", [](Bytes& b) { PutWord(b, BlockSizeAt(2), 0); }, 124, kBanner},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    Bytes root = TwoSlideRootFile();
    c.Damage(root);
    const auto [code, line] = Play(root);
    EXPECT_EQ(code, c.ExitCode);
    const bool stopped = c.ExitCode != 124;
    EXPECT_EQ(line, c.Line);
    EXPECT_EQ(kinetra::InspectRootFile(root).HasErrors(), stopped);
  }
}

}  // namespace
