// Pacing of the desktop player against real time, on a show made here:
// twenty slide changes at 0.5 seconds each (10 ticks), then one slide that
// stays up for 12 seconds.
//   - start of each slide change against the real time of the tick that ends
//     the slide (negative: early);
//   - each changed frame on the window against the real time its frame ends;
//   - CPU time of the whole process over 10 seconds of the long slide's wait.
// Needs a display (run it through bench/desktop-pacing.sh for a virtual one).
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "kinetra/library_writer.h"
#include "platform/desktop/desktop_player.h"
#include "platform/machine.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kShortSlides = 21;
constexpr double kShortSeconds = 0.5;
constexpr double kLongSeconds = 12.0;
constexpr double kSettleSeconds = 1.0;
constexpr double kMeasureSeconds = 10.0;

double CpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

long VoluntarySwitches() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_nvcsw;
}

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

class Meter : public desk::DesktopPlayer {
 public:
  std::vector<double> ChangeLateMs;
  std::vector<double> PresentLateMs;
  double CpuPercent = -1;
  double SwitchesPerSecond = 0;
  std::string Renderer;

  // The program's console is not wanted here.
  void ConsoleLine(const emu::Machine&, std::string_view) override {}
  void ConsoleCleared(const emu::Machine&) override {}

  // Written at the start of each slide's turn (and once before the show).
  void ShowFlagWritten(const emu::Machine& m, Byte) override {
    if (m.BiosMode() != 0x13) return;
    ++turns_;
    awaitingChange_ = true;
    if (turns_ == kShortSlides + 1) {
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
    SDL_RendererInfo info;
    if (Renderer.empty() && SDL_GetRendererInfo(SDL_GetRenderer(Window()), &info) == 0) {
      Renderer = info.name;
    }
    if (turns_ >= 1) PresentLateMs.push_back(Ms(Clock::now() - RealTimeOf(m.Now())));
  }

 private:
  enum class Phase { Changes, Settling, Measuring, Done };

  void Measure() {
    const Clock::time_point now = Clock::now();
    const double since = std::chrono::duration<double>(now - longStart_).count();
    if (phase_ == Phase::Settling && since >= kSettleSeconds) {
      cpuStart_ = CpuSeconds();
      switchesStart_ = VoluntarySwitches();
      measureStart_ = now;
      phase_ = Phase::Measuring;
    } else if (phase_ == Phase::Measuring && since >= kSettleSeconds + kMeasureSeconds) {
      const double real = std::chrono::duration<double>(now - measureStart_).count();
      CpuPercent = 100.0 * (CpuSeconds() - cpuStart_) / real;
      SwitchesPerSecond = static_cast<double>(VoluntarySwitches() - switchesStart_) / real;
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
  Clock::time_point longStart_;
  Clock::time_point measureStart_;
  double cpuStart_ = 0;
  long switchesStart_ = 0;
};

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

int main() {
  const fs::path dir = fs::temp_directory_path() / ("talonix-pacing-" + std::to_string(getpid()));
  fs::create_directories(dir);
  std::vector<kinetra::SlideSpec> slides(kShortSlides + 1);
  for (size_t i = 0; i < slides.size(); ++i) {
    slides[i].Picture.assign(PictureSize, static_cast<uint8_t>(1 + i % 2));
    slides[i].Palette[3 * 1] = 63;
    slides[i].Palette[3 * 2 + 2] = 63;
    slides[i].DisplayTime =
        kinetra::DoubleToSixByteReal(i < kShortSlides ? kShortSeconds : kLongSeconds);
  }
  kinetra::WriteFileAtomically(dir / "TALONIX.EXE", kinetra::BuildRootFile(slides));
  const fs::path previous = fs::current_path();
  fs::current_path(dir);

  Meter meter;
  std::string error;
  if (!meter.Open(error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  const std::string driver = SDL_GetCurrentVideoDriver();
  const emu::RunResult result = emu::Run(meter.MakeConfig());
  meter.Close();
  fs::current_path(previous);
  fs::remove_all(dir);

  if (result.ExitCode != 0) std::printf("the show ended with exit code %d\n", result.ExitCode);
  std::printf("video driver %s, renderer %s\n", driver.c_str(), meter.Renderer.c_str());
  Summarise("slide change start against its tick", meter.ChangeLateMs);
  Summarise("changed frame shown against its frame end", meter.PresentLateMs);
  std::printf("CPU during %.0f s of a slide's wait: %.2f %% of one core (%.0f sleeps a second)\n",
              kMeasureSeconds, meter.CpuPercent, meter.SwitchesPerSecond);
  return result.ExitCode == 0 && meter.CpuPercent >= 0 ? 0 : 1;
}
