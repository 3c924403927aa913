#include "frontends/desktop/break_signal.h"

#include <signal.h>

namespace desk {
namespace {

volatile sig_atomic_t g_breakSignals = 0;

extern "C" void OnInterrupt(int) { g_breakSignals = g_breakSignals + 1; }

}  // namespace

void InstallBreakSignal() {
  struct sigaction sa {};
  sa.sa_handler = OnInterrupt;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no SA_RESTART: a sleep ends early and looks at the count
  sigaction(SIGINT, &sa, nullptr);
}

int BreakSignals() { return g_breakSignals; }

}  // namespace desk
