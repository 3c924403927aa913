// Pacing of the emulated PC against real time, for a player that shows the
// machine to a viewer: the virtual clock held against the host's clock, the
// moments the viewer sees (a new tick, the end of a changed frame), sleeping
// until the next of them, the origin set again after a host delay and the
// backlog dropped after a stall. Pure arithmetic: the host's clock, its
// events and its ways of waiting are reached through PacingHost, so any host
// (a desktop window, a browser page) paces the same way with its own clock.
#pragma once

#include <cstdint>

namespace realtime {

// A moment or a stretch on the host's monotonic clock, in nanoseconds (the
// origin is the host's).
using Nanos = int64_t;

constexpr Nanos kMicrosecond = 1'000;
constexpr Nanos kMillisecond = 1'000'000;

// Two moments are seen from outside the machine: a changed frame, which is
// put on the screen, and a new tick count, on which the program may act (a
// slide's time ends on a tick). When the clock reaches one of them, the
// player waits for real time to catch up to within kPreciseLead. Between them
// the program may run ahead by up to kUsefulLead before a sleep is worth its
// wake-up: the short BusyWaits of a transition add up, and during a slide's
// wait the machine sleeps once a tick instead of once a frame.
constexpr Nanos kPreciseLead = 250 * kMicrosecond;
constexpr Nanos kUsefulLead = 60 * kMillisecond;
// Behind real time by more than this, the host was stalled (window creation,
// a stopped process, a slow screen): the backlog is dropped instead of being
// made up by running the show fast.
constexpr Nanos kMaxLag = 100 * kMillisecond;
// The host's events are looked at least this often while the machine runs
// without sleeping.
constexpr Nanos kLookInterval = 5 * kMillisecond;
// A host that cannot wait for its events sleeps at most this long at a time,
// and looks at them in between.
constexpr Nanos kMaxSlice = 60 * kMillisecond;
// A wait for events counts whole milliseconds; the last stretch is slept.
constexpr Nanos kFineSleep = 2 * kMillisecond;

// What pacing needs of the host.
class PacingHost {
 public:
  // The host's monotonic clock.
  virtual Nanos Now() = 0;
  // Handles the host's pending events (window, keyboard, signals) without
  // waiting for any.
  virtual void LookAtEvents() = 0;
  // Keystrokes given to the program so far, a count that only grows. A new
  // one ends a sleep: the program reads it at once.
  virtual uint64_t KeysGiven() const = 0;
  // True when WaitForEvent can wait for the host's events; otherwise only
  // SleepUntil is used, in slices of at most kMaxSlice.
  virtual bool WaitsForEvents() const = 0;
  // Waits up to `milliseconds` for one host event and handles it.
  virtual void WaitForEvent(int milliseconds) = 0;
  // Sleeps until the clock reads `until`; may end sooner (a signal).
  virtual void SleepUntil(Nanos until) = 0;
  // True when a picture can be shown now (a window is open to show it).
  virtual bool CanShowPicture() const = 0;

 protected:
  ~PacingHost() = default;
};

class Pacer {
 public:
  // `frameNanos`: the machine's frame period.
  explicit Pacer(double frameNanos) : frameNanos_(frameNanos) {}

  // Real time starts: the virtual clock's zero is `now`.
  void Start(Nanos now);
  // The real time at which the virtual clock reads `virtualNanos`.
  Nanos RealTimeOf(uint64_t virtualNanos) const {
    return origin_ + static_cast<Nanos>(virtualNanos);
  }
  // The host spent a while on something that is no time of the show's
  // (opening a window and putting the first picture on it): the virtual clock
  // reading `virtualNanos` is `now` at the earliest, so the show does not
  // hurry to make that time up.
  void Resync(uint64_t virtualNanos, Nanos now);

  // The machine's clock reached `virtualNanos` with `ticks` on the BIOS tick
  // count. Waits when the machine is ahead of real time: up to the moment
  // itself when the tick count is new, else only once the lead is worth a
  // sleep.
  void ClockAdvanced(PacingHost& host, uint64_t virtualNanos, uint32_t ticks);

  // Frame `frame` ended with the machine's clock at `virtualNanos`; `changed`
  // when it changed what is on the screen. While a changed frame is not yet
  // shown, waits for real time to reach the end of the frame (as the monitor
  // would show it) and says whether to show the picture now. A host that
  // draws too slowly to show every frame shows fewer of them, never slows the
  // show: a frame more than a frame period late is skipped, and the next
  // frame that ends in time shows the picture as it then stands.
  bool FrameEnded(PacingHost& host, uint64_t frame, bool changed, uint64_t virtualNanos);
  // The screen went away (the window closed): no frame waits to be shown.
  void ForgetFrame() { framePending_ = false; }

  // The virtual time at which frame `frame` ends.
  uint64_t FrameEndNanos(uint64_t frame) const {
    return static_cast<uint64_t>(static_cast<double>(frame + 1) * frameNanos_);
  }

  // Waits until real time has nearly reached `virtualNanos`, looking at the
  // host's events meanwhile. `precise`: the moment is seen from outside.
  // Ends early when a keystroke reaches the program.
  void PaceTo(PacingHost& host, uint64_t virtualNanos, bool precise);

 private:
  void LookAtEvents(PacingHost& host);

  double frameNanos_;
  Nanos origin_ = 0;    // the real time of virtual time 0
  Nanos lastLook_ = 0;  // when the host's events were last looked at
  uint32_t lastTicks_ = 0;
  bool framePending_ = false;  // a changed frame is not on the screen yet
};

}  // namespace realtime
