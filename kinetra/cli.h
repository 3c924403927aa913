// The command line of the toolbox: `kinetra <command> ...`.
#pragma once

#include <iosfwd>

namespace kinetra {

// Parses the arguments and runs the command. Returns the process exit code.
int KinetraMain(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

}  // namespace kinetra
