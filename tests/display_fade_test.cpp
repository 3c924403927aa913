/*
 * Checks the picture fade, run through ShowPicture, by recording each palette load the emulated PC
 * makes. FadeRun boots a machine with FadeLog attached, prepares mode 13h, the target palette and
 * the screen, and starts the fade; the tests then read the recorded loads. Loads count from 1 in
 * messages, so load n sits at index n - 1. The expected course is 22 loads that end in black, the
 * picture copy, and 21 loads back up to the target.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "display/display.h"
#include "tests/display_test_support.h"
#include "tests/emulated_boot.h"

using namespace display_test;

namespace {

// Each palette load of a fade, with whether the picture was on screen yet.
class FadeLog : public emu::Observer {
 public:
  // Not owned. It must be set before the first palette load, because DacLoaded compares the screen
  // with it.
  const Byte* Source = nullptr;
  std::vector<std::vector<Byte>> Loads;
  // Entry i belongs to Loads[i].
  std::vector<bool> PictureShown;
  void DacLoaded(const emu::Machine& m) override {
    Loads.push_back(Components(m.Dac()));
    PictureShown.push_back(std::memcmp(m.VideoMemory(), Source, PictureSize) == 0);
  }
};

struct FadeRun {
  FadeLog log;
  std::vector<Byte> source = PatternPicture();
  emu::Machine* machine = nullptr;

  // Boots, switches to mode 13h with `target` current and a screen that
  // differs from the source, and runs the fade through the dispatcher.
  void Run(const Palette& target, bool sourceAlreadyShown = false) {
    // Set before booting, because SetPalette below already loads the DAC and so reaches DacLoaded.
    log.Source = source.data();
    machine = &talonix_test::BootWatched(log);
    SetVideoMode(ModeIndexGraphics);
    SetPalette(target);
    // Flipping the top bit makes every pixel differ: the first source byte is 1, so the screen
    // starts with 0x81.
    for (uint32_t i = 0; i < PictureSize; ++i)
      Screen()[i] = sourceAlreadyShown ? source[i] : static_cast<Byte>(source[i] ^ 0x80);
    // Drops the load made by SetPalette, so that the log holds the fade's loads alone.
    log.Loads.clear();
    log.PictureShown.clear();
    ShowPicture(source.data(), Screen(), EffectNumberFade);
  }
};

bool AllZero(const std::vector<Byte>& v) {
  return std::all_of(v.begin(), v.end(), [](Byte b) { return b == 0; });
}

}  // namespace

TEST(DisplayFade, MakesFortyThreeLoadsAndCopiesWhileBlack) {
  const Palette target = RampPalette();  // every value 0..63
  FadeRun run;
  run.Run(target);

  ASSERT_EQ(run.log.Loads.size(), 43u);
  for (size_t load = 19; load < 22; ++load)  // loads 20, 21 and 22
    EXPECT_TRUE(AllZero(run.log.Loads[load])) << "load " << load + 1;
  // The copy falls between loads 22 and 23: load 22 (index 21) still sees the old screen, load 23
  // the whole picture.
  for (size_t load = 0; load < 43; ++load)
    EXPECT_EQ(run.log.PictureShown[load], load >= 22) << "load " << load + 1;
  EXPECT_EQ(run.log.Loads.back(), Components(target));
  EXPECT_EQ(Components(run.machine->Dac()), Components(target));
  // The fade must leave the target in CurrentPalette, not one of its darker steps.
  EXPECT_EQ(Components(CurrentPalette), Components(target));
  EXPECT_EQ(0, std::memcmp(run.machine->VideoMemory(), run.source.data(), PictureSize));
}

// When a component reaches black while darkening (loads 1..21), and when it
// is back at its value while brightening (loads 23..42).
TEST(DisplayFade, ComponentsDarkenAndBrightenAtTheirOwnPace) {
  struct Case {
    Byte value;
    size_t firstBlackLoad;
    size_t firstRestoredLoad;
  };
  // A larger value can be quicker: 39 needs 20 loads to reach black, 63 only 16.
  const Case cases[] = {
      {0, 1, 23}, {1, 1, 23}, {20, 10, 29}, {39, 20, 35}, {57, 19, 37}, {59, 20, 37}, {63, 16, 35},
  };
  const Palette target = RampPalette();  // component k holds k mod 64
  FadeRun run;
  run.Run(target);
  ASSERT_EQ(run.log.Loads.size(), 43u);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "component value " << int(c.value));
    std::vector<int> seen;
    // Components 0 to 63 hold their own index, so the value also selects the component.
    for (const auto& load : run.log.Loads) seen.push_back(load[c.value]);
    for (size_t load = 1; load <= 21; ++load)
      EXPECT_EQ(seen[load - 1] == 0, load >= c.firstBlackLoad) << "load " << load;
    for (size_t load = 23; load <= 43; ++load)
      EXPECT_EQ(seen[load - 1] == c.value, load >= c.firstRestoredLoad) << "load " << load;
    for (size_t load = 2; load <= 43; ++load) {
      if (load <= 22) {
        EXPECT_LE(seen[load - 1], seen[load - 2]) << "darkening, load " << load;
      } else {
        EXPECT_GE(seen[load - 1], seen[load - 2]) << "brightening, load " << load;
      }
      EXPECT_LE(seen[load - 1], c.value);
    }
  }
  // A full component falls by 4 and climbs by 5.
  std::vector<int> full;
  // Both ends are clamped: 3 - 4 gives 0 at load 16, and 60 + 5 gives 63 at load 35.
  for (const auto& load : run.log.Loads) full.push_back(load[63]);
  const std::vector<int> expected = {59, 55, 51, 47, 43, 39, 35, 31, 27, 23, 19, 15, 11, 7,  3,
                                     0,  0,  0,  0,  0,  0,  0,  5,  10, 15, 20, 25, 30, 35, 40,
                                     45, 50, 55, 60, 63, 63, 63, 63, 63, 63, 63, 63, 63};
  EXPECT_EQ(full, expected);
}

// A black target takes no short cut: all 43 loads and the copy still happen.
TEST(DisplayFade, AllZeroTargetStaysBlackThroughout) {
  FadeRun run;
  run.Run(Palette{});
  ASSERT_EQ(run.log.Loads.size(), 43u);
  for (const auto& load : run.log.Loads) EXPECT_TRUE(AllZero(load));
  EXPECT_TRUE(AllZero(Components(CurrentPalette)));
  EXPECT_EQ(0, std::memcmp(run.machine->VideoMemory(), run.source.data(), PictureSize));
}

TEST(DisplayFade, RunsInFullWhenThePictureIsAlreadyShown) {
  const Palette target = RampPalette(17, 9);
  FadeRun run;
  run.Run(target, true);
  ASSERT_EQ(run.log.Loads.size(), 43u);
  EXPECT_TRUE(AllZero(run.log.Loads[21]));
  EXPECT_EQ(run.log.Loads.back(), Components(target));
  EXPECT_EQ(Components(CurrentPalette), Components(target));
}
