// SIGINT on the host (Ctrl+C in the terminal) is Ctrl-Break on the emulated
// PC: the handler counts the signals, and the player queues a break for each
// one it has not seen yet.
#pragma once

namespace desk {

// Installs the handler, without SA_RESTART: a sleep ends early and looks at
// the count. (SDL is kept from turning the signal into a quit event by the
// player's Open.)
void InstallBreakSignal();

// How many SIGINTs have come since the handler was installed.
int BreakSignals();

}  // namespace desk
