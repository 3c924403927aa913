/*
 * Converts timer ticks to a time of day, packs that into a seed and draws bounded numbers from it.
 * The caller owns the seed, which each draw replaces.
 */
#include "platform/common/random.h"

#include "platform/machine.h"

DosTimeOfDay DosTimeFromTicks(LongWord ticks) {
  const uint64_t hundredths = uint64_t{ticks} * TimerPeriodsPerTick * 100 / TimerInputHz;
  DosTimeOfDay time;
  time.Hours = static_cast<Byte>(hundredths / 360000 % 24);
  time.Minutes = static_cast<Byte>(hundredths / 6000 % 60);
  time.Seconds = static_cast<Byte>(hundredths / 100 % 60);
  time.Hundredths = static_cast<Byte>(hundredths % 100);
  return time;
}

uint32_t RandomSeedFromTime(const DosTimeOfDay& time) {
  const uint32_t cx = uint32_t{time.Hours} << 8 | time.Minutes;
  const uint32_t dx = uint32_t{time.Seconds} << 8 | time.Hundredths;
  return cx << 16 | dx;
}

Word RandomDraw(uint32_t& seed, Word n) {
  seed = seed * 134775813u + 1u;
  // Scales by the high bits: an advanced seed of 0x80000000 with n 10 gives 5.
  return static_cast<Word>(uint64_t{seed} * n >> 32);
}
