// The emulated PC's virtual clock: BIOS ticks, the VGA retrace, the delay
// loop, the jump from poll to poll and the end of a run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/console.h"
#include "platform/emulated/emulated_pc.h"
#include "platform/machine.h"
#include "platform/runtime.h"
#include "tests/emulated_boot.h"

namespace {

constexpr uint64_t kFrame = 14'268'123;  // 800 x 449 dots at 25.175 MHz
constexpr uint64_t kRetrace = 63'555;    // two lines of 800 dots

// The moment of the n-th tick after the start: ceil(n x 65536 / 1193182 s).
constexpr uint64_t TickMoment(uint64_t n) {
  return static_cast<uint64_t>(
      (static_cast<unsigned __int128>(n) * 65536 * 1'000'000'000 + 1193182 - 1) / 1193182);
}

emu::Machine& BootAt(uint32_t hundredths, uint32_t speed = emu::kDefaultSpeed) {
  emu::Config config;
  config.StartHundredths = hundredths;
  config.Speed = speed;
  return emu::Boot(config);
}

bool RetraceBit() { return (PortRead(InputStatusPort) & VerticalRetraceBit) != 0; }

}  // namespace

TEST(EmulatedClock, TickCountAtStartFollowsTheTimeOfDay) {
  struct Case {
    uint32_t hundredths;
    LongWord ticks;
  };
  for (const Case c : {Case{0, 0}, Case{100, 18}, Case{360000, 65543}, Case{12 * 360000, 786521},
                       // The last moments of the day are past the BIOS midnight count.
                       Case{8639990, 0}}) {
    SCOPED_TRACE(c.hundredths);
    emu::Machine& m = BootAt(c.hundredths);
    EXPECT_EQ(m.Ticks(), c.ticks);
    EXPECT_EQ(BiosTickCount(), c.ticks);
    const Byte* mirror = m.Memory(FarPointer{0x0040, 0x006C});
    EXPECT_EQ(LongWord{mirror[0]} | LongWord{mirror[1]} << 8 | LongWord{mirror[2]} << 16 |
                  LongWord{mirror[3]} << 24,
              c.ticks);
  }
}

TEST(EmulatedClock, PollingTheTickCountJumpsToEachTickExactly) {
  emu::Machine& m = BootAt(12 * 360000);
  const LongWord start = BiosTickCount();
  // Every poll of the loop lands on a tick and reads it: none in between,
  // none skipped.
  uint64_t polls = 0;
  for (LongWord ticks = start; ticks - start < 92; ++polls) {
    ticks = BiosTickCount();
    ASSERT_EQ(ticks, start + polls + 1);
    ASSERT_EQ(m.Now(), TickMoment(polls + 1));
  }
  EXPECT_EQ(polls, 92u);
  EXPECT_EQ(m.Ticks(), start + 92);
}

TEST(EmulatedClock, TickCountGoesBackToZeroAtMidnight) {
  emu::Machine& m = BootAt(8639900);  // 23:59:59.00
  EXPECT_EQ(BiosTickCount(), 1573024u);
  LongWord last = BiosTickCount();
  while (BiosTickCount() >= last) last = m.Ticks();
  EXPECT_EQ(last, 1573039u);
  EXPECT_EQ(m.Ticks(), 0u);
  EXPECT_EQ(m.Now(), TickMoment(16));
  BusyWait(60000);  // 60 ms: one tick further
  EXPECT_EQ(BiosTickCount(), 1u);
}

// Nanoseconds times the timer's input clock pass 64 bits after about four
// hours of virtual time; the tick count and the tick moments stay exact.
TEST(EmulatedClock, TicksStayExactAfterDaysOfVirtualTime) {
  emu::Machine& m = BootAt(0, 1);  // one BusyWait iteration a second
  for (int i = 0; i < 3; ++i) BusyWait(65535);
  const uint64_t now = m.Now();
  ASSERT_EQ(now, 3 * 65535 * emu::kNanosPerSecond);  // 54.6 hours
  const uint64_t ticks = static_cast<uint64_t>(static_cast<unsigned __int128>(now) * 1193182 /
                                               (65536 * emu::kNanosPerSecond));
  EXPECT_EQ(BiosTickCount(), ticks % TicksPerDay);
  while (BiosTickCount() == ticks % TicksPerDay) {
  }
  EXPECT_EQ(m.Now(), TickMoment(ticks + 1));
  EXPECT_EQ(m.Ticks(), (ticks + 1) % TicksPerDay);
}

TEST(EmulatedClock, RetraceAtTheStartOfEveryFrame) {
  emu::Machine& m = BootAt(0);
  EXPECT_TRUE(m.InRetrace());
  EXPECT_EQ(m.Frame(), 0u);
  struct Case {
    uint64_t nanos;
    uint64_t frame;
    bool retrace;
  };
  // BusyWait at 10^9 iterations a second moves the clock in nanoseconds.
  BootAt(0, 1'000'000'000);
  uint64_t at = 0;
  for (const Case c : {Case{kRetrace - 1, 0, true}, Case{kRetrace, 0, false},
                       Case{kFrame - 1, 0, false}, Case{kFrame, 1, true},
                       Case{kFrame + kRetrace, 1, false}, Case{1000 * kFrame, 1000, true}}) {
    SCOPED_TRACE(c.nanos);
    while (at < c.nanos) {
      const uint64_t step = std::min<uint64_t>(c.nanos - at, 60000);
      BusyWait(static_cast<Word>(step));
      at += step;
    }
    emu::Machine& now = emu::Current();
    EXPECT_EQ(now.Now(), c.nanos);
    EXPECT_EQ(now.Frame(), c.frame);
    EXPECT_EQ(now.InRetrace(), c.retrace);
    EXPECT_EQ(RetraceBit(), c.retrace);
    EXPECT_EQ(now.Now(), c.nanos) << "a poll after a delay reads the machine as it is";
  }
}

// A DAC load's wait: bit 3 clear, then set. Data written after it lands at
// the very start of a retrace, and a retrace under way at the first read is
// let pass.
TEST(EmulatedClock, RetraceWaitEndsAtTheStartOfTheNextRetrace) {
  struct Case {
    const char* name;
    uint64_t startNanos;
    uint64_t expected;
  };
  for (const Case c :
       {Case{"inside the first retrace", 0, kFrame}, Case{"mid-frame", kFrame / 2, kFrame},
        Case{"inside a later retrace", 3 * kFrame + 10, 4 * kFrame}}) {
    SCOPED_TRACE(c.name);
    emu::Machine& m = BootAt(0, 1'000'000'000);
    for (uint64_t left = c.startNanos; left > 0;) {
      const Word step = static_cast<Word>(std::min<uint64_t>(left, 60000));
      BusyWait(step);
      left -= step;
    }
    PortWrite(DacWriteIndexPort, 0);
    while (RetraceBit()) {
    }
    while (!RetraceBit()) {
    }
    EXPECT_EQ(m.Now(), c.expected);
    PortWrite(DacDataPort, 1);
    // The second wait of a load: the retrace just begun is let pass too.
    while (RetraceBit()) {
    }
    while (!RetraceBit()) {
    }
    EXPECT_EQ(m.Now(), c.expected + kFrame);
  }
}

// The show's wait: the keyboard, then the tick count, back to back. Each
// moment is read once by both; the clock then goes straight to the next key
// or tick, and the poll of that kind sees it there.
TEST(EmulatedClock, KeyboardAndTickPollsSeeEachChangeAtItsMoment) {
  emu::Config config;
  config.StartHundredths = 0;
  config.Keys.push_back({30'000'000, {'x', 45, false}});
  emu::Machine& m = emu::Boot(config);
  const struct {
    uint64_t at;
    bool key;
    LongWord ticks;
  } moments[] = {
      {0, false, 0}, {30'000'000, true, 0}, {TickMoment(1), true, 1}, {TickMoment(2), true, 2}};
  for (const auto& moment : moments) {
    SCOPED_TRACE(moment.at);
    EXPECT_EQ(KeyWaiting(), moment.key);
    EXPECT_EQ(m.Now(), moment.at);
    EXPECT_EQ(BiosTickCount(), moment.ticks);
    EXPECT_EQ(m.Now(), moment.at);
  }

  // A key typed at the current moment is seen by the next keyboard poll
  // there; a non-poll operation in between makes the next poll read
  // without moving as well.
  ReadKeyChar();
  EXPECT_FALSE(KeyWaiting());
  EXPECT_EQ(BiosTickCount(), 2u);
  m.QueueKey(emu::Keystroke{'y', 21, false});
  EXPECT_TRUE(KeyWaiting());
  EXPECT_EQ(m.Now(), TickMoment(2));
  DisableInterrupts();
  EXPECT_EQ(BiosTickCount(), 2u);
  EXPECT_EQ(m.Now(), TickMoment(2));
  EXPECT_FALSE(m.InterruptsEnabled());
  EnableInterrupts();
  EXPECT_TRUE(m.InterruptsEnabled());
}

// With the input status port in the loop, the retrace edges are moments to
// stop at too; every kind of poll reads each moment once.
TEST(EmulatedClock, LoopWithTheStatusPortStopsAtEveryRetraceEdge) {
  emu::Config config;
  config.StartHundredths = 0;
  config.Keys.push_back({30'000'000, {'x', 45, false}});
  emu::Machine& m = emu::Boot(config);
  const uint64_t expected[] = {0,
                               kRetrace,
                               kFrame,
                               kFrame + kRetrace,
                               2 * kFrame,
                               2 * kFrame + kRetrace,
                               30'000'000,
                               3 * kFrame,
                               3 * kFrame + kRetrace,
                               TickMoment(1),
                               4 * kFrame};
  for (const uint64_t at : expected) {
    SCOPED_TRACE(at);
    EXPECT_EQ(KeyWaiting(), at >= 30'000'000);
    EXPECT_EQ(BiosTickCount(), at >= TickMoment(1) ? 1u : 0u);
    EXPECT_EQ(RetraceBit(), at % kFrame < kRetrace);
    EXPECT_EQ(m.Now(), at);
  }
}

TEST(EmulatedClock, BusyWaitCostsItsIterationsWithoutDrift) {
  struct Case {
    uint32_t speed;
    Word iterations;
    int calls;
    uint64_t expected;
  };
  for (const Case c :
       {Case{1'000'000, 1, 1, 1000}, Case{1'000'000, 65535, 1, 65'535'000},
        Case{3, 1, 1, 333'333'333}, Case{3, 1, 3, 1'000'000'000}, Case{7, 1, 700, 100'000'000'000},
        Case{1'193'182, 1, 1'193'182, 1'000'000'000}}) {
    SCOPED_TRACE(testing::Message() << c.speed << " x" << c.calls);
    emu::Machine& m = BootAt(0, c.speed);
    for (int i = 0; i < c.calls; ++i) BusyWait(c.iterations);
    EXPECT_EQ(m.Now(), c.expected);
  }
}

TEST(EmulatedClock, RunEndsWhenTheClockWouldPassTheLimit) {
  emu::Config config;
  config.UntilNanos = 2'000'000'000;
  emu::Machine& m = emu::Boot(config);
  EXPECT_EQ(emu::CatchEnd([] {
              for (;;) BiosTickCount();
            }),
            emu::kTimedOutExitCode);
  EXPECT_EQ(m.Now(), 2'000'000'000u);

  // A delay that would pass the limit ends the run at the limit.
  emu::Machine& waiting = emu::Boot(config);
  EXPECT_EQ(emu::CatchEnd([] {
              for (;;) BusyWait(60000);
            }),
            emu::kTimedOutExitCode);
  EXPECT_EQ(waiting.Now(), 2'000'000'000u);

  // A key read with nothing to come waits until the end.
  emu::Machine& reading = emu::Boot(config);
  EXPECT_EQ(emu::CatchEnd([] { ReadKeyChar(); }), emu::kTimedOutExitCode);
  EXPECT_EQ(reading.Now(), 2'000'000'000u);
}

namespace {

class FrameLog : public emu::Observer {
 public:
  struct Entry {
    uint64_t frame;
    bool changed;
    uint64_t nanos;
    Byte firstPixel;
  };
  std::vector<Entry> Frames;
  bool WantsFrames() const override { return true; }
  void FrameEnded(const emu::Machine& m, uint64_t frame, bool changed) override {
    Frames.push_back({frame, changed, m.Now(), m.VideoMemory()[0]});
  }
};

}  // namespace

TEST(EmulatedClock, FramesAreReportedInOrderWithTheStateAtTheirEnd) {
  FrameLog log;
  emu::Config config;
  config.Speed = 1'000'000'000;
  config.Watch = &log;
  emu::Boot(config);
  BiosSetVideoMode(0x13);
  BusyWait(60000);  // still in frame 0
  EXPECT_TRUE(log.Frames.empty());
  FarAddress(FarPointer{0xA000, 0})[0] = 9;
  // Polls until frame 3 has begun: frames 0, 1 and 2 end on the way.
  while (emu::Current().Frame() < 3) RetraceBit();
  FarAddress(FarPointer{0xA000, 0})[0] = 10;
  while (emu::Current().Frame() < 4) RetraceBit();
  // The program ends inside frame 4: that frame is reported as it stands
  // at the end, and only once.
  BusyWait(60000);
  FarAddress(FarPointer{0xA000, 0})[0] = 11;
  EXPECT_EQ(emu::CatchEnd([] { ProgramExit(0); }), 0);
  ASSERT_EQ(log.Frames.size(), 5u);
  const bool changed[] = {true, false, false, true, true};
  const Byte pixel[] = {9, 9, 9, 10, 11};
  for (uint64_t k = 0; k < 5; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(log.Frames[k].frame, k);
    EXPECT_EQ(log.Frames[k].changed, changed[k]);
    EXPECT_EQ(log.Frames[k].nanos, k < 4 ? (k + 1) * kFrame : 4 * kFrame + 60'000);
    EXPECT_EQ(log.Frames[k].firstPixel, pixel[k]);
  }
  BusyWait(60000);
  while (emu::Current().Frame() < 5) RetraceBit();
  EXPECT_EQ(log.Frames.size(), 5u);
}

namespace {

// A front end that watches the clock and types a key once a second has gone.
class Typist : public emu::Observer {
 public:
  std::vector<uint64_t> Moves;
  bool Typed = false;
  void ClockAdvanced(const emu::Machine& m) override {
    Moves.push_back(m.Now());
    if (!Typed && m.Now() >= emu::kNanosPerSecond) {
      Typed = true;
      emu::Current().QueueKey(emu::Keystroke{'k', 37, false});
    }
  }
};

}  // namespace

TEST(EmulatedClock, ObserverSeesEveryMoveAndMayTypeKeys) {
  Typist typist;
  emu::Machine& m = talonix_test::BootWatched(typist);
  BusyWait(1000);
  RetraceBit();
  RetraceBit();
  EXPECT_EQ(typist.Moves, (std::vector<uint64_t>{1'000'000, kFrame}));

  // The key read waits from event to event until the key is typed.
  EXPECT_EQ(ReadKeyChar(), 'k');
  EXPECT_GE(m.Now(), emu::kNanosPerSecond);
  EXPECT_LT(m.Now(), emu::kNanosPerSecond + kFrame);
  EXPECT_TRUE(std::is_sorted(typist.Moves.begin(), typist.Moves.end()));
  EXPECT_EQ(typist.Moves.back(), m.Now());
}

namespace {

// A front end whose window delivers a key while the machine reports the end
// of frame 1.
class FrameTypist : public emu::Observer {
 public:
  std::vector<uint64_t> Moves;
  bool WantsFrames() const override { return true; }
  void FrameEnded(const emu::Machine&, uint64_t frame, bool) override {
    if (frame == 1) emu::Current().QueueKey(emu::Keystroke{'k', 37, false});
  }
  void ClockAdvanced(const emu::Machine& m) override { Moves.push_back(m.Now()); }
};

}  // namespace

TEST(EmulatedClock, KeyTypedByAnObserverDuringAJumpIsSeenAtThatFrameEnd) {
  FrameTypist typist;
  emu::Config config;
  config.StartHundredths = 0;
  config.Watch = &typist;
  emu::Machine& m = emu::Boot(config);
  // The show's wait loop; alone it would jump to the first tick (54.9 ms).
  while (!KeyWaiting()) BiosTickCount();
  EXPECT_EQ(m.Now(), 2 * kFrame);
  EXPECT_EQ(m.Ticks(), 0u);
  // Without keys the loop goes from tick to tick, retrace edges passed by.
  ReadKeyChar();
  for (int i = 0; i < 3; ++i) {
    KeyWaiting();
    BiosTickCount();
  }
  EXPECT_EQ(typist.Moves, (std::vector<uint64_t>{2 * kFrame, TickMoment(1), TickMoment(2)}));
}
