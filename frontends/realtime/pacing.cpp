/*
 * Turns virtual times into real ones by adding a single origin, and waits for them. Tick advances
 * and frame ends both go through PaceTo, which returns at once, sleeps, or breaks off at a
 * keystroke. Resync and a long stall only move the origin later, so lost time is not made up.
 */
#include "frontends/realtime/pacing.h"

#include <algorithm>

namespace realtime {

void Pacer::Start(Nanos now) {
  origin_ = now;
  lastLook_ = now;
}

void Pacer::Resync(uint64_t virtualNanos, Nanos now) {
  if (RealTimeOf(virtualNanos) < now) origin_ = now - static_cast<Nanos>(virtualNanos);
}

void Pacer::LookAtEvents(PacingHost& host) {
  lastLook_ = host.Now();
  host.LookAtEvents();
}

void Pacer::PaceTo(PacingHost& host, uint64_t virtualNanos, bool precise) {
  const Nanos target = RealTimeOf(virtualNanos);
  Nanos now = host.Now();
  if (now - target > kMaxLag) origin_ += now - target;
  if (target - now < (precise ? kPreciseLead : kUsefulLead)) {
    if (now - lastLook_ >= kLookInterval) LookAtEvents(host);
    return;
  }
  const uint64_t keysBefore = host.KeysGiven();
  for (;;) {
    LookAtEvents(host);
    // A key goes to the program at once; the clock waits at the next advance.
    if (host.KeysGiven() != keysBefore) return;
    now = host.Now();
    if (now >= target) return;
    const Nanos left = target - now;
    if (host.WaitsForEvents() && left > 2 * kFineSleep) {
      // Leaves the last 2 ms or so to SleepUntil: with 10.7 ms left it waits at most 8 ms for an
      // event, then measures again.
      host.WaitForEvent(static_cast<int>((left - kFineSleep) / kMillisecond));
      continue;
    }
    host.SleepUntil(std::min(target, now + kMaxSlice));
  }
}

void Pacer::ClockAdvanced(PacingHost& host, uint64_t virtualNanos, uint32_t ticks) {
  const bool newTick = ticks != lastTicks_;
  lastTicks_ = ticks;
  PaceTo(host, virtualNanos, newTick);
}

bool Pacer::FrameEnded(PacingHost& host, uint64_t frame, bool changed, uint64_t virtualNanos) {
  if (changed) framePending_ = true;
  if (!framePending_) return false;
  const uint64_t frameEnd = std::min(FrameEndNanos(frame), virtualNanos);
  PaceTo(host, frameEnd, true);
  if (!host.CanShowPicture()) return false;
  const Nanos late = host.Now() - RealTimeOf(frameEnd);
  // framePending_ stays set, so a later frame end tries again even if that frame changed nothing.
  if (late > static_cast<Nanos>(frameNanos_)) return false;
  framePending_ = false;
  return true;
}

}  // namespace realtime
