// `kinetra run`: runs the player on the emulated PC exactly as it starts on
// a real one, with scripted keys, a virtual clock and recordings of what the
// machine did (trace, final text screen, display frames).
#pragma once

#include "kinetra/report.h"
#include "kinetra/run_session.h"

namespace kinetra {

// Runs the player, its console lines and notes going to `reporter`.
// Returns its exit code (124 when the time limit stopped it). Throws
// KinetraError when the run cannot start or an output cannot be written;
// then no output of the run is left behind.
int ExecuteRun(const RunOptions& options, Reporter& reporter);

}  // namespace kinetra
