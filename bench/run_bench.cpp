// Emulates a 60-second run of the sample show with no output at all and
// reports how many virtual seconds the emulated PC gets through per second
// of wall-clock time (the goal is well above 1000). Then exports one cycle
// of the same show at 1600x1200 to GIF and to MP4 and reports the same
// figure for each (the goal for MP4: 50 or more).
//
//   kinetra_bench [RUNS]   (default 3; the best run is reported)
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <sstream>

#include "kinetra/commands/export.h"
#include "kinetra/commands/run.h"
#include "kinetra/export/video_module.h"
#include "kinetra/report.h"
#include "kinetra/run_session.h"
#include "kinetra/sample/sample_show.h"

int main(int argc, char** argv) {
  kinetra::UseVideoModule(KINETRA_VIDEO_MODULE);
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

  // Export: one cycle, found once beforehand and counted in the virtual
  // seconds; the wall time includes finding it again, as the command does.
  try {
    const std::filesystem::path show = dir / "TALONIX.EXE";
    const double cycle =
        static_cast<double>(kinetra::ShowCycleNanos(show, emu::kDefaultSpeed)) / 1e9;
    for (const char* name : {"export.gif", "export.mp4"}) {
      kinetra::ExportOptions options;
      options.Show = show;
      options.Output = dir / name;
      std::ostringstream out, err;
      kinetra::Reporter reporter(out, err);
      auto start = std::chrono::steady_clock::now();
      kinetra::ExecuteExport(options, reporter, err);
      double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      std::printf(
          "export %s, 1600x1200: %.1f virtual s in %.2f wall s: %.1f virtual s per wall s%s\n",
          name + 7, cycle, wall, cycle / wall, name[7] == 'm' ? " (goal: 50 or more)" : "");
    }
  } catch (const kinetra::KinetraError& e) {
    std::cerr << e.what() << '\n';
    std::filesystem::remove_all(dir);
    return 1;
  }
  std::filesystem::remove_all(dir);
  return 0;
}
