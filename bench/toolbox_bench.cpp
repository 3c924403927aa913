// The kinetra process as people run it, timed from spawn to exit: how fast
// it starts and how much memory that takes, an emulated minute as a `kinetra
// run`, `kinetra run --frames` of the demo, and 20 seconds of the sample
// show exported to each format with the default settings. Each figure is
// the best of several runs (the median too where runs are many), with the
// processor time over the wall time (the cores used) and the load average
// of the machine before and after.
//
//   kinetra_toolbox_bench [--runs N] [KINETRA [DEMO.EXE]]
//
// KINETRA defaults to the kinetra of this build, DEMO.EXE to the demo show
// of this build (`cmake --build BUILD --target demo`); without it the demo's
// line is left out.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct Timing {
  double Wall = 0;      // seconds
  double Cpu = 0;       // user and system seconds of the process and its threads
  double MaxRssMb = 0;  // the largest resident set, MB
};

// Runs `args` with no input and its output thrown away. Exits the bench when
// the program fails.
Timing Spawn(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
    std::perror(argv[0]);
    std::exit(1);
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  Timing t;
  t.Wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  posix_spawn_file_actions_destroy(&actions);
  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  // 124: a run stopped at --until, as asked.
  if (code != 0 && code != 124) {
    std::string line;
    for (const std::string& arg : args) line += " " + arg;
    std::fprintf(stderr, "failed with exit code %d:%s\n", code, line.c_str());
    std::exit(1);
  }
  t.Cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
          static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  t.MaxRssMb = static_cast<double>(usage.ru_maxrss) / 1024;
  return t;
}

// The best of `runs` (by wall time), and the median wall time.
struct Best {
  Timing Fastest;
  double MedianWall = 0;
};

Best Repeat(int runs, const std::vector<std::string>& args, const fs::path& removeBefore = {}) {
  std::vector<Timing> all;
  for (int i = 0; i < runs; ++i) {
    if (!removeBefore.empty()) fs::remove_all(removeBefore);
    all.push_back(Spawn(args));
  }
  std::sort(all.begin(), all.end(),
            [](const Timing& a, const Timing& b) { return a.Wall < b.Wall; });
  return {all.front(), all[all.size() / 2].Wall};
}

double LoadAverage() {
  std::ifstream in("/proc/loadavg");
  double load = 0;
  in >> load;
  return load;
}

uint64_t SizeOf(const fs::path& path) {
  if (fs::is_regular_file(path)) return fs::file_size(path);
  uint64_t total = 0;
  for (const auto& entry : fs::recursive_directory_iterator(path)) {
    if (entry.is_regular_file()) total += entry.file_size();
  }
  return total;
}

void Line(const char* what, const std::string& figure, const char* goal, bool met) {
  std::printf("%-44s %-34s %-16s %s\n", what, figure.c_str(), goal, met ? "" : "(goal missed)");
}

std::string Format(const char* format, double a, double b = 0, double c = 0) {
  char text[128];
  std::snprintf(text, sizeof text, format, a, b, c);
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 5;
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--runs" && i + 1 < argc) {
      runs = std::max(1, std::atoi(argv[++i]));
    } else {
      positional.push_back(arg);
    }
  }
  const std::string kinetra = positional.size() > 0 ? positional[0] : KINETRA_PATH;
  const fs::path demo = positional.size() > 1 ? fs::path(positional[1]) : fs::path(DEMO_SHOW_PATH);

  char pattern[] = "/tmp/kinetra-toolbox-bench-XXXXXX";
  if (mkdtemp(pattern) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  const fs::path dir = pattern;
  const std::string sample = (dir / "sample").string();
  Spawn({kinetra, "sample", sample});
  const std::string show = sample + "/TALONIX.EXE";

  const double loadBefore = LoadAverage();
  std::printf("kinetra: %s; %u processors; load average %.1f\n\n", kinetra.c_str(),
              std::max(1u, static_cast<unsigned>(sysconf(_SC_NPROCESSORS_ONLN))), loadBefore);
  std::printf("%-44s %-34s %-16s\n", "what", "best (median)", "goal");

  // The floor: a process that does nothing at all.
  {
    const Best best = Repeat(10 * runs, {"/bin/true"});
    Line("/bin/true (the machine's cost of a process)",
         Format("%.1f ms (%.1f ms), %.1f MB", best.Fastest.Wall * 1e3, best.MedianWall * 1e3,
                best.Fastest.MaxRssMb),
         "", true);
  }
  // Start: a command that does almost nothing, and one that reads a file.
  for (const auto& [what, args] :
       {std::pair<const char*, std::vector<std::string>>{"kinetra --help", {kinetra, "--help"}},
        {"kinetra info (the sample show)", {kinetra, "info", show}}}) {
    const Best best = Repeat(10 * runs, args);
    Line(what,
         Format("%.1f ms (%.1f ms), %.1f MB", best.Fastest.Wall * 1e3, best.MedianWall * 1e3,
                best.Fastest.MaxRssMb),
         "10 ms, 10 MB", best.Fastest.Wall < 0.010 && best.Fastest.MaxRssMb < 10);
  }

  // An emulated minute of the sample show's transitions.
  {
    const Best best = Repeat(4 * runs, {kinetra, "run", sample, "--until", "60"});
    Line("kinetra run, an emulated minute",
         Format("%.0fx real time (%.0fx), %.1f ms", 60 / best.Fastest.Wall, 60 / best.MedianWall,
                best.Fastest.Wall * 1e3),
         "3000x", 60 / best.Fastest.Wall >= 3000);
  }

  // Every frame of the demo's first minute as a PNG file.
  if (fs::is_regular_file(demo)) {
    const fs::path frames = dir / "demo-frames";
    const Best best = Repeat(runs,
                             {kinetra, "run", demo.parent_path().string(), "--name",
                              demo.stem().string(), "--until", "60", "--frames", frames.string()},
                             frames);
    Line("kinetra run --frames, the demo's minute",
         Format("%.0fx real time, %.1f cores, %.0f MB", 60 / best.Fastest.Wall,
                best.Fastest.Cpu / best.Fastest.Wall, static_cast<double>(SizeOf(frames)) / 1e6),
         "50x", 60 / best.Fastest.Wall >= 50);
  } else {
    std::printf("(no demo show at %s: build the target demo)\n", demo.c_str());
  }

  // 20 seconds of the sample show, default settings.
  struct Export {
    const char* Name;
    const char* What;
    double Goal;
    double MostMegabytes = 0;  // 0: no goal for the size
  };
  for (const Export& e : {Export{"clip.mp4", "kinetra export, 20 s to MP4", 10},
                          Export{"clip.webm", "kinetra export, 20 s to WebM", 5},
                          Export{"clip.gif", "kinetra export, 20 s to GIF", 10, 12},
                          Export{"frames", "kinetra export, 20 s to PNG frames", 10}}) {
    const fs::path output = dir / e.Name;
    const Best best =
        Repeat(std::max(1, runs / 2),
               {kinetra, "export", show, output.string(), "--seconds", "20", "--quiet"}, output);
    const double megabytes = static_cast<double>(SizeOf(output)) / 1e6;
    std::string goal = Format("%.0fx", e.Goal);
    if (e.MostMegabytes > 0) goal += Format(", %.0f MB", e.MostMegabytes);
    const bool small = e.MostMegabytes == 0 || megabytes <= e.MostMegabytes;
    Line(e.What,
         Format("%.1fx real time, %.1f cores, %.1f MB", 20 / best.Fastest.Wall,
                best.Fastest.Cpu / best.Fastest.Wall, megabytes),
         goal.c_str(), 20 / best.Fastest.Wall >= e.Goal && small);
  }

  std::printf("\nload average %.1f before, %.1f after\n", loadBefore, LoadAverage());
  fs::remove_all(dir);
  return 0;
}
