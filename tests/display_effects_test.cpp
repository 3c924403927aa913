#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <set>
#include <vector>

#include "display/display.h"
#include "platform/runtime.h"
#include "tests/display_test_support.h"
#include "tests/emulated_boot.h"

using namespace display_test;

namespace {

// Bytes of the A000h segment that lie past the 64000-byte frame.
constexpr uint32_t kPastFrame = 65536 - PictureSize;

using Offsets = std::vector<uint32_t>;

Offsets Row(Word y) {
  Offsets o;
  for (uint32_t x = 0; x < 320; ++x) o.push_back(y * 320u + x);
  return o;
}

Offsets Column(Word x) {
  Offsets o;
  for (uint32_t y = 0; y < 200; ++y) o.push_back(y * 320u + x);
  return o;
}

Offsets Join(std::initializer_list<Offsets> parts) {
  Offsets o;
  for (const Offsets& p : parts) o.insert(o.end(), p.begin(), p.end());
  return o;
}

// Watches the screen at every BusyWait: each wait ends one step. For the
// steps it is asked about, it notes which offsets changed during the step
// and checks that everything the step should draw is on screen.
class StepWatch : public emu::Observer {
 public:
  const Byte* Source = nullptr;
  std::function<bool(size_t)> Watched = [](size_t) { return false; };
  std::function<Offsets(size_t)> Draws;  // what a watched step draws

  size_t Steps = 0;
  uint64_t TotalWait = 0;
  std::set<Word> WaitSizes;
  size_t DacLoads = 0;
  std::vector<uint32_t> Failures;  // watched steps that drew the wrong thing

  void Begin(const Byte* screen) { before_.assign(screen, screen + PictureSize); }

  void BusyWaited(const emu::Machine& m, Word n) override {
    const size_t step = Steps++;
    TotalWait += n;
    WaitSizes.insert(n);
    const Byte* now = m.VideoMemory();
    if (Watched(step)) Check(step, now);
    if (Watched(step + 1)) before_.assign(now, now + PictureSize);
  }
  void DacLoaded(const emu::Machine&) override { ++DacLoads; }

 private:
  void Check(size_t step, const Byte* now) {
    std::vector<bool> allowed(PictureSize, false);
    bool ok = true;
    for (uint32_t o : Draws(step)) {
      allowed[o] = true;
      ok = ok && now[o] == Source[o];
    }
    for (uint32_t o = 0; o < PictureSize && ok; ++o) ok = now[o] == before_[o] || allowed[o];
    if (!ok) Failures.push_back(static_cast<uint32_t>(step));
  }
  std::vector<Byte> before_;
};

// Mode 13h on, the random orders built, and a screen (and the bytes past
// the frame) that differ from the source at every offset.
struct EffectRun {
  StepWatch watch;
  std::vector<Byte> source = PatternPicture();
  std::vector<Byte> screenBefore;
  emu::Machine* machine = nullptr;

  EffectRun() {
    machine = &talonix_test::BootWatched(watch);
    BuildRandomOrders();
    SetVideoMode(ModeIndexGraphics);
    Byte* screen = Screen();
    for (uint32_t i = 0; i < PictureSize + kPastFrame; ++i)
      screen[i] = static_cast<Byte>((i < PictureSize ? source[i] : 0x55) ^ 0x80);
    screenBefore.assign(screen, screen + PictureSize + kPastFrame);
    watch.Source = source.data();
    watch.Begin(screen);
  }
  void Show(Integer effect) { ShowPicture(source.data(), Screen(), effect); }
  bool ScreenIsSource() const {
    return std::memcmp(machine->VideoMemory(), source.data(), PictureSize) == 0;
  }
  bool PastFrameUntouched() const {
    return std::memcmp(machine->VideoMemory() + PictureSize, screenBefore.data() + PictureSize,
                       kPastFrame) == 0;
  }
};

struct EffectCase {
  Integer effect;
  const char* name;
  size_t steps;
  Word wait;
  std::vector<size_t> watched;  // empty: every step
  std::function<Offsets(size_t step)> draws;
};

std::vector<EffectCase> Cases() {
  const size_t lastWipe = 319, lastSweep = 63999;
  // What step s of each effect draws.
  auto leftward = [](size_t s) { return Column(static_cast<Word>(319 - s)); };
  auto rightward = [](size_t s) { return Column(static_cast<Word>(s)); };
  auto upward = [](size_t s) { return Offsets{static_cast<uint32_t>(63999 - s)}; };
  auto downward = [](size_t s) { return Offsets{static_cast<uint32_t>(s)}; };
  auto box = [](size_t s) {
    const Word k = static_cast<Word>(s);
    return Join({Row(k), Column(k), Column(319 - k), Row(199 - k)});
  };
  auto randomColumn = [](size_t s) { return Column(ColumnOrder[s]); };
  auto randomRow = [](size_t s) { return Row(RowOrder[s]); };
  auto randomBoth = [](size_t s) { return Join({Row(RowOrder[s]), Column(ColumnOrder[s])}); };
  // An interleave of `count` steps per phase, one phase per offset below
  // the stride, 12 iterations a step: step k of phase p draws p + k * stride,
  // or nothing past the frame. Watched: the first steps, both sides of the
  // first change of phase, and the last step.
  auto interleave = [](Integer effect, const char* name, uint32_t stride, uint32_t count) {
    auto draws = [=](size_t step) {
      const uint32_t phase = stride - 1 - static_cast<uint32_t>(step / count);
      const uint32_t q = phase + static_cast<uint32_t>(step % count) * stride;
      return q < PictureSize ? Offsets{q} : Offsets{};
    };
    const size_t steps = size_t{stride} * count;
    return EffectCase{effect, name, steps, 12, {0, 1, count - 2, count - 1, count, steps - 1},
                      draws};
  };
  return {
      {2, "wipe right to left", 320, 5000, {0, 1, lastWipe}, leftward},
      {3, "wipe left to right", 320, 5000, {0, 1, lastWipe}, rightward},
      {4, "sweep up", 64000, 25, {0, 1, lastSweep}, upward},
      {5, "sweep down", 64000, 25, {0, 1, lastSweep}, downward},
      {6, "box in", 100, 8000, {0, 1, 98, 99}, box},
      {7, "random columns", 320, 3200, {}, randomColumn},
      {8, "random rows", 200, 5000, {}, randomRow},
      {9, "random rows and columns", 200, 5000, {}, randomBoth},
      // Stride 13: the last step of phase 12 (64011) is past the frame.
      interleave(10, "interleave 13", 13, 4924),
      // Stride 23: the last step of phase 22 (64008) is past the frame.
      interleave(11, "interleave 23", 23, 2783),
  };
}

}  // namespace

TEST(DisplayEffects, EachDrawsItsStepsInOrderAndEndsWithTheSource) {
  for (const EffectCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    EffectRun run;
    std::set<size_t> watched(c.watched.begin(), c.watched.end());
    run.watch.Watched = [&](size_t s) {
      return watched.empty() ? s < c.steps : watched.count(s) > 0;
    };
    run.watch.Draws = c.draws;

    run.Show(c.effect);

    EXPECT_EQ(run.watch.Steps, c.steps);
    EXPECT_EQ(run.watch.WaitSizes, std::set<Word>{c.wait});
    EXPECT_EQ(run.watch.TotalWait, uint64_t{c.steps} * c.wait);
    EXPECT_TRUE(run.watch.Failures.empty()) << "first wrong step " << run.watch.Failures.front();
    EXPECT_TRUE(run.ScreenIsSource());
    EXPECT_TRUE(run.PastFrameUntouched());
  }
}

TEST(DisplayEffects, CutCopiesAtOnceWithoutWaiting) {
  EffectRun run;
  run.Show(EffectNumberCut);
  EXPECT_EQ(run.watch.Steps, 0u);
  EXPECT_TRUE(run.ScreenIsSource());
  EXPECT_TRUE(run.PastFrameUntouched());
}

TEST(DisplayEffects, DrawNothingOutsideMode13hOrForUnknownNumbers) {
  struct Case {
    Byte mode;
    Integer effect;
  };
  std::vector<Case> cases = {{4, -1}, {4, 12}, {4, 32767}, {4, -32768}};
  for (Integer e = -1; e <= 11; ++e) cases.push_back({5, e});
  cases.push_back({2, EffectNumberCut});
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode index " << int(c.mode) << ", effect " << c.effect);
    EffectRun run;
    const uint64_t start = run.machine->Now();
    VideoModeIndex = c.mode;
    run.Show(c.effect);
    EXPECT_EQ(run.watch.Steps, 0u);
    EXPECT_EQ(run.watch.DacLoads, 0u);
    EXPECT_EQ(run.machine->Now(), start);
    EXPECT_EQ(0, std::memcmp(run.machine->VideoMemory(), run.screenBefore.data(),
                             PictureSize + kPastFrame));
  }
}
