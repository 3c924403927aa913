#include <iostream>

#include "kinetra/cli.h"
#include "kinetra/output_file.h"

int main(int argc, char** argv) {
  // Before any other thread: every thread inherits the blocked signals.
  kinetra::RemoveTemporariesOnSignals();
  return kinetra::KinetraMain(argc, argv, std::cout, std::cerr);
}
