// Pacing against real time on a fake host clock: waits end exactly where the
// pacer asks, so every moment can be checked to the nanosecond.
#include "frontends/realtime/pacing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

using realtime::kMillisecond;
using realtime::Nanos;

// The VGA's mode 13h frame, 70.086 Hz.
constexpr double kFrameNanos = 800.0 * 449.0 * 1e9 / 25'175'000.0;
// The BIOS tick: 65536 periods of the 1.193182 MHz timer.
constexpr uint64_t kTickNanos = 54'925'494;
constexpr Nanos kOrigin = 1'000 * kMillisecond;  // the host clock at the start

// A host whose clock moves only when the pacer waits, or when a test moves
// it. A key may be set to arrive at a moment: it ends an event wait there,
// and a plain sleep does not see it until the next look at the events.
class FakeHost : public realtime::PacingHost {
 public:
  explicit FakeHost(bool waitsForEvents) : eventWait_(waitsForEvents) {}

  Nanos Clock = kOrigin;
  Nanos KeyAt = -1;  // when a key arrives (none if negative)
  bool Showing = true;
  Nanos WakeEarly = 0;  // the next plain sleep ends this much too soon (a signal)
  int Waits = 0;        // event waits and sleeps
  std::vector<Nanos> Looks;
  std::vector<Nanos> Slices;  // lengths of the plain sleeps

  Nanos Now() override { return Clock; }
  void LookAtEvents() override {
    Looks.push_back(Clock);
    if (KeyAt >= 0 && Clock >= KeyAt) {
      ++keys_;
      KeyAt = -1;
    }
  }
  uint64_t KeysGiven() const override { return keys_; }
  bool WaitsForEvents() const override { return eventWait_; }
  void WaitForEvent(int milliseconds) override {
    ++Waits;
    const Nanos until = Clock + milliseconds * kMillisecond;
    Clock = KeyAt >= 0 && KeyAt < until ? std::max(Clock, KeyAt) : until;
  }
  void SleepUntil(Nanos until) override {
    ++Waits;
    Slices.push_back(until - Clock);
    Clock = std::max(Clock, until - WakeEarly);
    WakeEarly = 0;
  }
  bool CanShowPicture() const override { return Showing; }

 private:
  bool eventWait_;
  uint64_t keys_ = 0;
};

class Pacing : public ::testing::TestWithParam<bool> {
 protected:
  Pacing() : host(GetParam()) { pacer.Start(kOrigin); }
  FakeHost host;
  realtime::Pacer pacer{kFrameNanos};
};

INSTANTIATE_TEST_SUITE_P(Hosts, Pacing, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "EventWait" : "PlainSleep"; });

// A slide's wait: the program reads the tick count over and over, the clock
// advancing 0.7 ms a step. It may run ahead by less than a sleep is worth,
// but each new tick is reached exactly on time (a slide's time ends on a
// tick), with at most two wake-ups a tick.
TEST_P(Pacing, EachTickIsReachedOnTimeWithFewWakeUps) {
  constexpr int kTicks = 20;
  constexpr uint64_t kStep = 700 * realtime::kMicrosecond;
  int tick = 0;
  for (uint64_t v = 0; v <= kTicks * kTickNanos + kMillisecond; v += kStep) {
    const uint32_t ticks = static_cast<uint32_t>(v / kTickNanos);
    const int waitsBefore = host.Waits;
    pacer.ClockAdvanced(host, v, ticks);
    const Nanos lead = pacer.RealTimeOf(v) - host.Clock;
    if (static_cast<int>(ticks) != tick) {
      tick = static_cast<int>(ticks);
      EXPECT_EQ(lead, 0) << "tick " << tick;
      EXPECT_GE(host.Waits - waitsBefore, 1) << "tick " << tick;
      EXPECT_LE(host.Waits - waitsBefore, 2) << "tick " << tick;
    } else {
      EXPECT_LT(lead, realtime::kUsefulLead) << "at " << v;
      EXPECT_GE(lead, 0) << "at " << v;  // the host never falls behind here
    }
  }
  EXPECT_EQ(tick, kTicks);
  // An event wait counts whole milliseconds and may wake late; it stops
  // short, and the last stretch before the tick is slept.
  for (Nanos slice : host.Slices) {
    if (GetParam()) {
      EXPECT_GE(slice, realtime::kFineSleep);
      EXPECT_LT(slice, realtime::kFineSleep + kMillisecond);
    } else {
      EXPECT_LE(slice, realtime::kMaxSlice);
    }
  }
  EXPECT_LE(host.Waits, 2 * kTicks);
  EXPECT_EQ(pacer.RealTimeOf(0), kOrigin);  // no stall: the origin stays
}

// A long stretch without a new tick (a transition's BusyWaits): the machine
// sleeps once it is a useful lead ahead, until real time reaches it.
TEST_P(Pacing, RunningAheadSleepsOnceTheLeadIsWorthIt) {
  pacer.ClockAdvanced(host, realtime::kUsefulLead - 1, 0);
  EXPECT_EQ(host.Clock, kOrigin);
  EXPECT_EQ(host.Waits, 0);
  // A sleep cut short is taken up again.
  host.WakeEarly = 100 * realtime::kMicrosecond;
  pacer.ClockAdvanced(host, 2 * realtime::kUsefulLead, 0);
  EXPECT_EQ(host.Clock, pacer.RealTimeOf(2 * realtime::kUsefulLead));
  // A plain sleep is taken in slices, the events looked at between them.
  for (Nanos slice : host.Slices) EXPECT_LE(slice, realtime::kMaxSlice);
}

// A key ends the wait at once (where the host can wait for events) or at the
// end of the slice it arrives in, and the program reads it; the next advance
// waits for the rest.
TEST_P(Pacing, AKeyEndsTheWait) {
  const uint64_t target = 200 * kMillisecond;
  host.KeyAt = kOrigin + 30 * kMillisecond;
  pacer.ClockAdvanced(host, target, 1);
  EXPECT_EQ(host.KeysGiven(), 1u);
  EXPECT_EQ(host.Clock, kOrigin + (GetParam() ? 30 : 60) * kMillisecond);
  pacer.ClockAdvanced(host, target, 2);
  EXPECT_EQ(host.Clock, pacer.RealTimeOf(target));
}

// The host's events are looked at every few milliseconds while the machine
// runs without sleeping (here it keeps exactly up with real time).
TEST_P(Pacing, EventsAreLookedAtWhileRunning) {
  for (uint64_t v = 0; v <= 100 * kMillisecond; v += kMillisecond) {
    pacer.ClockAdvanced(host, v, 0);
    host.Clock += kMillisecond;
  }
  ASSERT_EQ(host.Looks.size(), 20u);
  for (size_t i = 1; i < host.Looks.size(); ++i) {
    EXPECT_EQ(host.Looks[i] - host.Looks[i - 1], realtime::kLookInterval);
  }
  EXPECT_EQ(host.Waits, 0);
}

// Opening the window and the first picture took the host 300 ms: that is no
// time of the show's, so the next tick comes a tick after the picture, not
// at once. A host that was quicker than the machine keeps its origin.
TEST_P(Pacing, TheOriginFollowsTheFirstPicture) {
  const uint64_t firstPicture = 10 * kMillisecond;
  host.Clock = kOrigin + 300 * kMillisecond;
  pacer.Resync(firstPicture, host.Clock);
  EXPECT_EQ(pacer.RealTimeOf(firstPicture), host.Clock);
  pacer.ClockAdvanced(host, firstPicture + kTickNanos, 1);
  EXPECT_EQ(host.Clock, kOrigin + 300 * kMillisecond + static_cast<Nanos>(kTickNanos));

  realtime::Pacer ahead{kFrameNanos};
  ahead.Start(kOrigin);
  ahead.Resync(50 * kMillisecond, kOrigin + 20 * kMillisecond);
  EXPECT_EQ(ahead.RealTimeOf(50 * kMillisecond), kOrigin + 50 * kMillisecond);
}

// Behind real time, the machine runs without sleeping until it has caught
// up; behind by more than kMaxLag (a stopped process), the backlog is
// dropped and the show goes on from where real time stands, the next tick a
// tick later.
TEST_P(Pacing, LateMachineCatchesUpButAStallIsDropped) {
  struct Case {
    Nanos Behind;
    bool Dropped;
  };
  for (const Case& c : {Case{80 * kMillisecond, false}, Case{500 * kMillisecond, true}}) {
    SCOPED_TRACE(c.Behind);
    FakeHost late(GetParam());
    realtime::Pacer pacer{kFrameNanos};
    pacer.Start(kOrigin);
    const uint64_t v = kTickNanos;
    const Nanos stalledAt = pacer.RealTimeOf(v) + c.Behind;
    late.Clock = stalledAt;
    pacer.ClockAdvanced(late, v, 1);
    EXPECT_EQ(late.Waits, 0);
    EXPECT_EQ(pacer.RealTimeOf(0), kOrigin + (c.Dropped ? c.Behind : 0));
    pacer.ClockAdvanced(late, 2 * v, 2);
    if (c.Dropped) {
      EXPECT_EQ(late.Clock, stalledAt + static_cast<Nanos>(kTickNanos));
    } else {
      EXPECT_EQ(late.Clock, stalledAt);  // still behind: no sleep
      EXPECT_EQ(late.Waits, 0);
    }
  }
}

// A changed frame is shown when real time reaches the end of its frame.
TEST_P(Pacing, AChangedFrameIsShownAtItsFrameEnd) {
  EXPECT_FALSE(pacer.FrameEnded(host, 0, false, pacer.FrameEndNanos(0)));
  EXPECT_EQ(host.Waits, 0);  // nothing to show, no wait
  ASSERT_TRUE(pacer.FrameEnded(host, 3, true, pacer.FrameEndNanos(3)));
  EXPECT_EQ(host.Clock, pacer.RealTimeOf(pacer.FrameEndNanos(3)));
  EXPECT_EQ(pacer.FrameEndNanos(3), static_cast<uint64_t>(4 * kFrameNanos));
  // Shown: the next unchanged frame has nothing to show.
  EXPECT_FALSE(pacer.FrameEnded(host, 4, false, pacer.FrameEndNanos(4)));
}

// A host too slow to show every frame skips a frame that is more than a
// frame period late; the next frame that ends in time shows the picture as
// it then stands, changed or not. Where nothing can show it (no window),
// the frame waits; once the screen is gone it is forgotten.
TEST_P(Pacing, LateFramesAreSkippedAndTheNextInTimeShowsThePicture) {
  host.Clock = kOrigin + 40 * kMillisecond;  // frame 0 ends at 14.3 ms
  EXPECT_FALSE(pacer.FrameEnded(host, 0, true, pacer.FrameEndNanos(0)));
  EXPECT_TRUE(pacer.FrameEnded(host, 1, false, pacer.FrameEndNanos(1)));  // ends 28.5 ms
  EXPECT_FALSE(pacer.FrameEnded(host, 2, false, pacer.FrameEndNanos(2)));
  EXPECT_EQ(host.Waits, 0);

  host.Showing = false;
  EXPECT_FALSE(pacer.FrameEnded(host, 3, true, pacer.FrameEndNanos(3)));
  EXPECT_EQ(host.Clock, pacer.RealTimeOf(pacer.FrameEndNanos(3)));
  host.Showing = true;
  EXPECT_TRUE(pacer.FrameEnded(host, 4, false, pacer.FrameEndNanos(4)));

  host.Showing = false;
  EXPECT_FALSE(pacer.FrameEnded(host, 5, true, pacer.FrameEndNanos(5)));
  pacer.ForgetFrame();
  host.Showing = true;
  const Nanos before = host.Clock;
  EXPECT_FALSE(pacer.FrameEnded(host, 9, false, pacer.FrameEndNanos(9)));
  EXPECT_EQ(host.Clock, before);  // nothing waits to be shown: no pacing
}

}  // namespace
