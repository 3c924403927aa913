// Pacing and cost of the desktop player, on a show made here: twenty slide
// changes at 0.5 seconds each (10 ticks), then ten slides brought on by the
// other effects and three by the fade, then one slide that stays up for 12
// seconds.
//   - time from start to the first picture on the window;
//   - start of each slide change against the real time of the tick that ends
//     the slide (negative: early);
//   - each changed frame on the window against the real time its frame ends;
//   - CPU time during the effects, the fades and 10 seconds of the long
//     slide's wait, and the peak memory.
// With TALONIX, the same show is then played by that program, a process of
// its own as a user starts it, and its CPU time (and the X server's, when
// XSERVER_PID names it) is read from /proc over the same stretches.
//   desktop_pacing_bench [TALONIX]
// Needs a display (run it through bench/desktop-pacing.sh for a virtual one).
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "display/display.h"
#include "frontends/desktop/desktop_player.h"
#include "kinetra/library/library_writer.h"
#include "kinetra/output_file.h"
#include "platform/host/six_byte_real.h"
#include "platform/machine.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kShortSlides = 21;
constexpr double kShortSeconds = 0.5;
constexpr int kEffectSlides = 10;  // effects 2..11, one each
constexpr int kFadeSlides = 3;
constexpr double kEffectSlideSeconds = 0.1;
// Turns (from 1) at which each stretch starts.
constexpr int kEffectsTurn = kShortSlides + 1;
constexpr int kFadesTurn = kEffectsTurn + kEffectSlides;
constexpr int kLongTurn = kFadesTurn + kFadeSlides;
constexpr double kLongSeconds = 12.0;
constexpr double kSettleSeconds = 1.0;
constexpr double kMeasureSeconds = 10.0;

double CpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// CPU seconds of another process so far (user and system), -1 if unknown.
double ProcessCpuSeconds(long pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t close = text.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  double utime = 0, stime = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) utime = std::stod(field);
    if (i == 15) stime = std::stod(field);
  }
  return (utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Peak resident memory in MB ("self" or a process id), -1 if unknown.
double PeakMemoryMb(const std::string& pid) {
  std::ifstream in("/proc/" + pid + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  }
  return -1;
}

long XServerPid() {
  const char* pid = std::getenv("XSERVER_PID");
  return pid ? std::atol(pid) : 0;
}

long VoluntarySwitches() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_nvcsw;
}

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// CPU use over a stretch of real time: this process's and the X server's.
struct Stretch {
  double Cpu = -1;
  double XCpu = -1;
  double Seconds = 0;
};

class StretchMeter {
 public:
  explicit StretchMeter(long pid) : pid_(pid) {}
  void Start() {
    start_ = Clock::now();
    cpu_ = Cpu();
    xcpu_ = XServerPid() ? ProcessCpuSeconds(XServerPid()) : -1;
  }
  Stretch Stop() const {
    Stretch r;
    r.Seconds = std::chrono::duration<double>(Clock::now() - start_).count();
    r.Cpu = 100.0 * (Cpu() - cpu_) / r.Seconds;
    if (xcpu_ >= 0) r.XCpu = 100.0 * (ProcessCpuSeconds(XServerPid()) - xcpu_) / r.Seconds;
    return r;
  }

 private:
  double Cpu() const { return pid_ ? ProcessCpuSeconds(pid_) : CpuSeconds(); }
  long pid_;
  Clock::time_point start_;
  double cpu_ = 0;
  double xcpu_ = 0;
};

void PrintStretch(const char* what, const Stretch& s) {
  if (s.Cpu < 0) {
    std::printf("  CPU %s: not measured\n", what);
    return;
  }
  std::printf("  CPU %s: %.2f %% of one core", what, s.Cpu);
  if (s.XCpu >= 0) std::printf(" (X server %.2f %%)", s.XCpu);
  std::printf(" over %.1f s\n", s.Seconds);
}

class Meter : public desk::DesktopPlayer {
 public:
  std::vector<double> ChangeLateMs;
  std::vector<double> PresentLateMs;
  Stretch Effects, Fades, Wait;
  double SwitchesPerSecond = 0;
  double FirstPictureMs = -1;
  std::string Renderer;
  Clock::time_point Started = Clock::now();

  // The program's console is not wanted here.
  void ConsoleLine(const emu::Machine&, std::string_view) override {}
  void ConsoleCleared(const emu::Machine&) override {}

  // Written at the start of each slide's turn (and once before the show).
  void ShowFlagWritten(const emu::Machine& m, Byte) override {
    if (m.BiosMode() != BiosModeGraphics) return;
    ++turns_;
    awaitingChange_ = true;
    if (turns_ == kEffectsTurn) {
      stretch_.Start();
    } else if (turns_ == kFadesTurn) {
      Effects = stretch_.Stop();
      stretch_.Start();
    } else if (turns_ == kLongTurn) {
      Fades = stretch_.Stop();
      longStart_ = Clock::now();
      phase_ = Phase::Settling;
    }
  }

  // The first DAC index write of a turn is the palette load that follows the
  // exit effect's cut: the moment the program acted on the ending tick.
  void PortWritten(const emu::Machine& m, Word port, Byte) override {
    if (port != DacWriteIndexPort || !awaitingChange_ || turns_ < 1 || turns_ > kShortSlides)
      return;
    awaitingChange_ = false;
    ChangeLateMs.push_back(Ms(Clock::now() - RealTimeOf(m.Now())));
  }

  void ClockAdvanced(const emu::Machine& m) override {
    desk::DesktopPlayer::ClockAdvanced(m);
    Measure();
  }
  void FrameEnded(const emu::Machine& m, uint64_t frame, bool changed) override {
    desk::DesktopPlayer::FrameEnded(m, frame, changed);
    Measure();
  }

 protected:
  void Presented(const emu::Machine& m, uint64_t) override {
    if (FirstPictureMs < 0) {
      FirstPictureMs = Ms(Clock::now() - Started);
      Renderer = DrawPathName();
    }
    if (turns_ >= 1 && turns_ <= kShortSlides) {
      PresentLateMs.push_back(Ms(Clock::now() - RealTimeOf(m.Now())));
    }
  }

 private:
  enum class Phase { Changes, Settling, Measuring, Done };

  void Measure() {
    const Clock::time_point now = Clock::now();
    const double since = std::chrono::duration<double>(now - longStart_).count();
    if (phase_ == Phase::Settling && since >= kSettleSeconds) {
      switchesStart_ = VoluntarySwitches();
      stretch_.Start();
      phase_ = Phase::Measuring;
    } else if (phase_ == Phase::Measuring && since >= kSettleSeconds + kMeasureSeconds) {
      Wait = stretch_.Stop();
      SwitchesPerSecond = static_cast<double>(VoluntarySwitches() - switchesStart_) / Wait.Seconds;
      phase_ = Phase::Done;
      emu::Keystroke esc;
      esc.Char = 27;
      esc.Scan = 1;
      emu::Current().QueueKey(esc);
    }
  }

  int turns_ = 0;
  bool awaitingChange_ = false;
  Phase phase_ = Phase::Changes;
  StretchMeter stretch_{0};
  Clock::time_point longStart_;
  long switchesStart_ = 0;
};

// The virtual times at which each slide's turn starts, from a run of the show
// on the emulated PC (no pacing: it takes a moment).
class Timeline : public emu::Observer {
 public:
  std::vector<double> TurnSeconds;
  void ShowFlagWritten(const emu::Machine& m, Byte) override {
    if (m.BiosMode() == BiosModeGraphics) TurnSeconds.push_back(m.Seconds());
  }
};

// Plays the show with the program at `talonix`, started as a user starts it,
// and measures it from outside over the stretches the timeline gives (real
// time counted from the process's start: the window's opening shifts them
// by a fraction of the margins).
int MeasureProcess(const std::string& talonix, const std::vector<double>& turns) {
  const double effects = turns[kEffectsTurn - 1], fades = turns[kFadesTurn - 1],
               longTurn = turns[kLongTurn - 1];
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = ::open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    execl(talonix.c_str(), talonix.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  const Clock::time_point start = Clock::now();
  StretchMeter meter(pid);
  auto at = [&](double seconds) {
    std::this_thread::sleep_until(start + std::chrono::duration_cast<Clock::duration>(
                                              std::chrono::duration<double>(seconds)));
  };
  constexpr double kMargin = 0.4;
  at(effects + kMargin);
  meter.Start();
  at(fades - kMargin);
  const Stretch e = meter.Stop();
  at(fades + kMargin);
  meter.Start();
  at(longTurn - kMargin);
  const Stretch f = meter.Stop();
  at(longTurn + kSettleSeconds);
  meter.Start();
  at(longTurn + kSettleSeconds + kMeasureSeconds);
  const Stretch w = meter.Stop();
  const double peak = PeakMemoryMb(std::to_string(pid));
  kill(pid, SIGINT);
  int status = 0;
  waitpid(pid, &status, 0);
  std::printf("the program %s, a process of its own:\n", talonix.c_str());
  PrintStretch("during the effects", e);
  PrintStretch("during the fades", f);
  PrintStretch("during a slide's wait", w);
  std::printf("  peak memory %.1f MB\n", peak);
  const bool interrupted = WIFEXITED(status) && WEXITSTATUS(status) == 255;
  if (!interrupted) std::printf("  the program did not end by Ctrl-Break as expected\n");
  return interrupted ? 0 : 1;
}

void Summarise(const char* what, std::vector<double> v) {
  if (v.empty()) {
    std::printf("%s: none\n", what);
    return;
  }
  if (std::getenv("PACING_ALL")) {
    for (double x : v) std::printf(" %.2f", x);
    std::printf("\n");
  }
  std::sort(v.begin(), v.end());
  std::printf("%s (%zu): min %+.3f ms, median %+.3f ms, max %+.3f ms\n", what, v.size(), v.front(),
              v[v.size() / 2], v.back());
}

}  // namespace

int main(int argc, char** argv) {
  Meter meter;
  const fs::path dir = fs::temp_directory_path() / ("talonix-pacing-" + std::to_string(getpid()));
  fs::create_directories(dir);
  std::vector<kinetra::SlideSpec> slides(kLongTurn);
  for (size_t i = 0; i < slides.size(); ++i) {
    const int turn = static_cast<int>(i) + 1;
    slides[i].Picture.assign(PictureSize, static_cast<uint8_t>(1 + i % 2));
    slides[i].Palette[3 * 1] = 63;
    slides[i].Palette[3 * 2 + 2] = 63;
    double seconds = kShortSeconds;
    if (turn >= kEffectsTurn && turn < kFadesTurn) {
      slides[i].EntryEffect =
          static_cast<int16_t>(EffectNumberWipeRightToLeft + turn - kEffectsTurn);
      seconds = kEffectSlideSeconds;
    } else if (turn >= kFadesTurn && turn < kLongTurn) {
      slides[i].EntryEffect = EffectNumberFade;
      seconds = kEffectSlideSeconds;
    } else if (turn == kLongTurn) {
      seconds = kLongSeconds;
    }
    slides[i].DisplayTime = DoubleToSixByteReal(seconds);
  }
  kinetra::WriteFileAtomically(dir / "TALONIX.EXE", kinetra::BuildRootFile(slides));
  const fs::path previous = fs::current_path();
  fs::current_path(dir);

  std::string error;
  if (!meter.Open(error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  const std::string driver = SDL_GetCurrentVideoDriver();
  const emu::RunResult result = emu::Run(meter.MakeConfig());
  meter.Close();

  if (result.ExitCode != 0) std::printf("the show ended with exit code %d\n", result.ExitCode);
  std::printf("video driver %s, drawn by %s\n", driver.c_str(), meter.Renderer.c_str());
  std::printf("start to the first picture: %.1f ms\n", meter.FirstPictureMs);
  Summarise("slide change start against its tick", meter.ChangeLateMs);
  Summarise("changed frame shown against its frame end", meter.PresentLateMs);
  PrintStretch("during the effects", meter.Effects);
  PrintStretch("during the fades", meter.Fades);
  PrintStretch("during a slide's wait", meter.Wait);
  std::printf("  %.0f sleeps a second during the wait; peak memory %.1f MB\n",
              meter.SwitchesPerSecond, PeakMemoryMb("self"));
  int code = result.ExitCode == 0 && meter.Wait.Cpu >= 0 ? 0 : 1;

  if (argc > 1) {
    Timeline timeline;
    emu::Config config;
    config.Watch = &timeline;
    config.UntilNanos = static_cast<uint64_t>(90 * 1e9);
    emu::Run(config);  // ends at the time limit; the turns are recorded
    if (timeline.TurnSeconds.size() < static_cast<size_t>(kLongTurn)) {
      std::printf("the show has too few turns on the emulated PC\n");
      code = 1;
    } else if (MeasureProcess(fs::absolute(previous / argv[1]).string(), timeline.TurnSeconds) !=
               0) {
      code = 1;
    }
  }
  fs::current_path(previous);
  fs::remove_all(dir);
  return code;
}
