// The show and the program around it, run whole on the emulated PC with
// root files written by the library writer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "kinetra/library/library_writer.h"
#include "kinetra/output_file.h"
#include "library/library.h"
#include "platform/emulated/emulated_pc.h"
#include "platform/host/six_byte_real.h"
#include "tests/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<Byte>;

// What the machine shows at the moments that matter to the show.
class ShowLog : public emu::Observer {
 public:
  const std::vector<kinetra::SlideSpec>* Slides = nullptr;

  // Per turn (a status byte write after start-up): the tick count and which
  // slide's picture is on the screen (0 for none).
  std::vector<LongWord> TurnTicks;
  std::vector<int> TurnPictures;
  // Per DAC load in the 256-colour mode: which slide's palette (0 for none)
  // and whether the screen was the all-zero frame.
  std::vector<int> Palettes;
  std::vector<bool> ZeroFrameUnder;
  std::vector<Byte> Modes;
  std::vector<std::string> Lines;
  int Opens = 0;

  void ShowFlagWritten(const emu::Machine& m, Byte) override {
    if (Modes.empty() || Modes.back() != 0x13) return;
    TurnTicks.push_back(m.Ticks());
    TurnPictures.push_back(PictureOnScreen(m));
  }
  void DacLoaded(const emu::Machine& m) override {
    if (m.BiosMode() != 0x13) return;
    int which = 0;
    for (size_t i = 0; i < Slides->size(); ++i) {
      if (std::equal((*Slides)[i].Palette.begin(), (*Slides)[i].Palette.end(), m.Dac())) {
        which = static_cast<int>(i + 1);
      }
    }
    Palettes.push_back(which);
    ZeroFrameUnder.push_back(
        std::all_of(m.VideoMemory(), m.VideoMemory() + PictureSize, [](Byte b) { return b == 0; }));
  }
  void ModeSet(const emu::Machine&, Byte mode) override { Modes.push_back(mode); }
  void FileOpened(const emu::Machine&, std::string_view, Word) override { ++Opens; }
  void ConsoleLine(const emu::Machine&, std::string_view text) override {
    Lines.emplace_back(text);
  }

  int PictureOnScreen(const emu::Machine& m) const {
    for (size_t i = 0; i < Slides->size(); ++i) {
      if (std::equal((*Slides)[i].Picture.begin(), (*Slides)[i].Picture.end(), m.VideoMemory())) {
        return static_cast<int>(i + 1);
      }
    }
    return 0;
  }
};

class ShowTest : public ::testing::Test {
 protected:
  talonix_test::TempFolder Temp{"talonix-show"};
  const fs::path Dir = Temp.Path();
  std::vector<kinetra::SlideSpec> Slides;
  ShowLog Log;

  void SetUp() override { Log.Slides = &Slides; }

  // `count` slides with distinct pictures (no zero pixel) and palettes
  // (entry 0 black), cut in and out, 0.25 seconds each.
  void MakeSlides(size_t count) {
    Slides.assign(count, kinetra::SlideSpec{});
    for (size_t s = 0; s < count; ++s) {
      for (size_t i = 0; i < PictureSize; ++i) {
        Slides[s].Picture[i] = static_cast<Byte>(1 + (i / 320 + s * 40) % 200);
      }
      for (size_t k = 3; k < 768; ++k) Slides[s].Palette[k] = static_cast<Byte>((k + s * 11) % 64);
      Slides[s].DisplayTime = DoubleToSixByteReal(0.25);
    }
  }

  emu::RunResult Run(std::vector<emu::ScriptedKey> keys) {
    kinetra::WriteFileAtomically(Dir / "TALONIX.EXE", kinetra::BuildRootFile(Slides));
    emu::Config config;
    config.Directory = Dir;
    config.Watch = &Log;
    config.Keys = std::move(keys);
    config.UntilNanos = 600 * emu::kNanosPerSecond;
    return emu::Run(config);
  }

  static emu::ScriptedKey KeyAt(double seconds, const char* name) {
    return {static_cast<uint64_t>(seconds * emu::kNanosPerSecond), *emu::ParseKeyName(name)};
  }
};

TEST_F(ShowTest, TurnSpanningMidnightEndsAtTheFirstPollAfterTheReset) {
  MakeSlides(1);
  Slides[0].DisplayTime = DoubleToSixByteReal(10);
  Slides[0].DirectChange = 1;
  kinetra::WriteFileAtomically(Dir / "TALONIX.EXE", kinetra::BuildRootFile(Slides));
  emu::Config config;
  config.Directory = Dir;
  config.Watch = &Log;
  config.StartHundredths = 24 * 360000 - 200;  // two seconds before midnight
  config.Keys.push_back(KeyAt(4, "x"));
  EXPECT_EQ(emu::Run(config).ExitCode, 0);
  ASSERT_GE(Log.TurnTicks.size(), 2u);
  EXPECT_GT(Log.TurnTicks[0], TicksPerDay - 40);
  EXPECT_EQ(Log.TurnTicks[1], 0u) << "the wait ended at the first poll after the reset";
}

TEST_F(ShowTest, ChangesDirectlyOrThroughTheAllZeroFrame) {
  MakeSlides(3);
  Slides[1].DirectChange = 1;  // 2 -> 3 keeps slide 2's palette
  const emu::RunResult result = Run({KeyAt(3, "x")});
  EXPECT_EQ(result.ExitCode, 0);
  ASSERT_GE(Log.TurnPictures.size(), 7u);
  EXPECT_EQ(std::vector<int>(Log.TurnPictures.begin(), Log.TurnPictures.begin() + 7),
            (std::vector<int>{1, 2, 3, 1, 2, 3, 1}));
  // Slide 1's palette at the start, then one load per change through the
  // zero frame: 1 -> 2 loads 2, 2 -> 3 none, 3 -> 1 loads 1.
  ASSERT_GE(Log.Palettes.size(), 5u);
  EXPECT_EQ(std::vector<int>(Log.Palettes.begin(), Log.Palettes.begin() + 5),
            (std::vector<int>{1, 2, 1, 2, 1}));
  for (size_t i = 1; i < Log.ZeroFrameUnder.size(); ++i) {
    EXPECT_TRUE(Log.ZeroFrameUnder[i]) << "palette load " << i << " over the all-zero frame";
  }
}

TEST_F(ShowTest, SingleSlideChangesToItself) {
  MakeSlides(1);
  EXPECT_EQ(Run({KeyAt(1.2, "x")}).ExitCode, 0);
  ASSERT_GE(Log.Palettes.size(), 3u);
  for (int p : Log.Palettes) EXPECT_EQ(p, 1);
  for (int p : Log.TurnPictures) EXPECT_EQ(p, 1);
}

TEST_F(ShowTest, KeyWaitingAtTheStartEndsTheShowAtTheFirstPollAndIsDrained) {
  MakeSlides(2);
  Slides[0].DisplayTime = DoubleToSixByteReal(100);
  const emu::RunResult result = Run({KeyAt(0, "F1"), KeyAt(0, "a")});
  EXPECT_EQ(result.ExitCode, 0);
  EXPECT_FALSE(result.TimedOut);
  EXPECT_EQ(Log.TurnPictures, std::vector<int>{1}) << "slide 1 was drawn, one turn began";
  EXPECT_EQ(Log.Opens, 4) << "FileExists, the table, slide 1 and slide 2";
  EXPECT_EQ(Log.Modes, (Bytes{0x13, 0x03, 0x03}));
  EXPECT_EQ(emu::Current().KeysQueued(), 0u);
  EXPECT_LT(emu::Current().Seconds(), 1.0);
}

// A show never ends by itself; with neither a key nor a time limit, the
// budget of platform operations ends it, as a time limit would.
TEST_F(ShowTest, OperationBudgetEndsAnEndlessShow) {
  MakeSlides(2);
  for (kinetra::SlideSpec& slide : Slides) {
    slide.DisplayTime = DoubleToSixByteReal(30);
    slide.EntryEffect = 3;  // a wipe: many delays
  }
  kinetra::WriteFileAtomically(Dir / "TALONIX.EXE", kinetra::BuildRootFile(Slides));
  struct Case {
    uint64_t budget;
    std::vector<emu::ScriptedKey> keys;
    int code;
  };
  for (const Case& c :
       {Case{200'000, {}, emu::kTimedOutExitCode}, Case{200'000, {KeyAt(40, "x")}, 0},
        Case{1'000, {KeyAt(40, "x")}, emu::kTimedOutExitCode}}) {
    SCOPED_TRACE(testing::Message() << c.budget << " operations, " << c.keys.size() << " keys");
    emu::Config config;
    config.Directory = Dir;
    config.Keys = c.keys;
    config.MaxOperations = c.budget;
    const emu::RunResult result = emu::Run(config);
    EXPECT_EQ(result.ExitCode, c.code);
    EXPECT_EQ(result.TimedOut, c.code == emu::kTimedOutExitCode);
    if (c.code == emu::kTimedOutExitCode) {
      EXPECT_EQ(emu::Current().Operations(), c.budget);
    } else {
      EXPECT_LT(emu::Current().Operations(), c.budget);
    }
    EXPECT_EQ(result.EndNanos, emu::Current().Now());
  }
}

TEST_F(ShowTest, NormalEndWritesTheClosingNoticeOnACleanScreen) {
  MakeSlides(2);
  const emu::RunResult result = Run({KeyAt(1, "Esc")});
  EXPECT_EQ(result.ExitCode, 0);
  const emu::Machine& m = emu::Current();
  const std::vector<std::string> screen = m.ScreenLines();
  const std::string indent(25, ' ');
  EXPECT_EQ(screen[0].rfind("TALONIX", 0), 0u) << screen[0];
  EXPECT_NE(screen[0].find("2026"), std::string::npos);
  EXPECT_NE(screen[0].find("the TALONIX project"), std::string::npos);
  for (int row = 1; row <= 3; ++row) {
    EXPECT_EQ(screen[row].rfind(indent, 0), 0u) << row;
    EXPECT_NE(screen[row][25], ' ') << row;
  }
  for (size_t row = 4; row < screen.size(); ++row) EXPECT_EQ(screen[row], "") << row;
  // The lines as written end in no blank.
  ASSERT_GE(Log.Lines.size(), 5u);
  const std::vector<std::string> notice(Log.Lines.end() - 5, Log.Lines.end());
  for (int i = 0; i < 4; ++i) EXPECT_NE(notice[i].back(), ' ') << notice[i];
  EXPECT_EQ(notice[4], "");
  EXPECT_EQ(m.CursorRow(), 5);
  EXPECT_EQ(m.CursorColumn(), 0);
  EXPECT_EQ(m.ScreenAttribute(0, 0) & 0x0F, 7);
  EXPECT_EQ(m.BiosMode(), 0x03);
  EXPECT_EQ(m.KeysQueued(), 0u);
}

}  // namespace
