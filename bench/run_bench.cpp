// Emulates a 60-second run of the sample show with no output at all and
// reports how many virtual seconds the emulated PC gets through per second
// of wall-clock time (the goal is well above 1000). kinetra_toolbox_bench
// times the same as a kinetra process, and the exports.
//
//   kinetra_bench [RUNS]   (default 3; the best run is reported)
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <sstream>

#include "kinetra/commands/run.h"
#include "kinetra/report.h"
#include "kinetra/run_session.h"
#include "kinetra/sample/sample_show.h"

int main(int argc, char** argv) {
  int runs = argc > 1 ? std::atoi(argv[1]) : 3;
  if (runs < 1) runs = 1;
  char pattern[] = "/tmp/kinetra-bench-XXXXXX";
  if (mkdtemp(pattern) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  std::filesystem::path dir = pattern;
  try {
    kinetra::WriteSampleShow(dir);
  } catch (const kinetra::KinetraError& e) {
    std::cerr << e.what() << '\n';
    return 1;
  }

  constexpr double kVirtualSeconds = 60;
  kinetra::RunOptions options;
  options.Directory = dir;
  options.UntilNanos = static_cast<uint64_t>(kVirtualSeconds * 1e9);
  options.EchoConsole = false;

  double best = 0;
  for (int run = 0; run < runs; ++run) {
    std::ostringstream out, err;
    auto start = std::chrono::steady_clock::now();
    kinetra::Reporter reporter(out, err);
    int code = kinetra::ExecuteRun(options, reporter);
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (code != emu::kTimedOutExitCode) {
      std::cerr << "unexpected exit code " << code << ": " << err.str();
      std::filesystem::remove_all(dir);
      return 1;
    }
    double rate = kVirtualSeconds / wall;
    std::printf("run %d: %.0f virtual s in %.3f wall s: %.0f virtual s per wall s\n", run + 1,
                kVirtualSeconds, wall, rate);
    if (rate > best) best = rate;
  }
  std::printf("best: %.0f virtual seconds per wall second (goal: above 1000)\n", best);

  std::filesystem::remove_all(dir);
  return 0;
}
