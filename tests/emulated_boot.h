// Boots the emulated PC as at power-on, with an observer that sees
// everything the machine does.
#pragma once

#include "platform/emulated/emulated_pc.h"

namespace talonix_test {

inline emu::Machine& BootWatched(emu::Observer& watch) {
  emu::Config config;
  config.Watch = &watch;
  return emu::Boot(config);
}

}  // namespace talonix_test
