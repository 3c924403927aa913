// A whole show on the emulated PC: the input's library behind a zero player
// part (fuzz_support.h has the layout), one scripted key, run until the
// program ends, the key ends the show or the run's budget is spent. Reaches
// the slide table, the picture blocks, run-length decoding, every effect and
// every run-time error stop of the library.
//
// Beyond the sanitizers it checks that the exit code is one the player can
// give for a library in a readable file, that a run-time error stop prints
// its line, and that kinetra info calls a file malformed whenever the player
// stops on it with a run-time error.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_support.h"
#include "kinetra/library/root_file.h"
#include "library/library.h"
#include "platform/emulated/emulated_pc.h"

namespace {

// The work one input may cost. Platform operations bound the effects (a
// fade is about 50,000 palette port writes, a sweep 64,000 delay loops: a
// run sees the start of one) and the waits; picture loads bound the work
// that is no platform operation (decoding, drawing with the cut, the black
// frame), the dearest part of a slide change; virtual time bounds a show
// that only waits (a long display time).
constexpr uint64_t kOperationBudget = 5'000;
constexpr int kPictureLoads = 3;
constexpr uint64_t kVirtualLimitNanos = 60 * emu::kNanosPerSecond;

// Keeps the last line the player wrote to its console, and ends the run as
// the time limit does at the open of the root file for the picture load
// past the budget (the two opens before the first load read the table).
class Watch : public emu::Observer {
 public:
  void ConsoleLine(const emu::Machine&, std::string_view text) override { lastLine_ = text; }
  void FileOpened(const emu::Machine&, std::string_view, Word) override {
    if (++opens_ > 2 + kPictureLoads) throw emu::ProgramEnded{emu::kTimedOutExitCode, true};
  }
  const std::string& LastLine() const { return lastLine_; }

 private:
  int opens_ = 0;
  std::string lastLine_;
};

[[noreturn]] void Fail(const char* what, int code, const std::string& line) {
  std::fprintf(stderr, "fuzz_show: %s (exit code %d, last console line \"%s\")\n", what, code,
               line.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const size_t header = std::min(size, fuzz::kShowHeaderSize);
  fuzz::WriteBytes(fuzz::ScratchFolder() / "TALONIX.EXE", data + header, size - header,
                   LibraryOffset);

  emu::Config config;
  config.Directory = fuzz::ScratchFolder();
  config.UntilNanos = kVirtualLimitNanos;
  if (size >= fuzz::kShowHeaderSize && data[0] != 0) {
    const std::optional<emu::Keystroke> key = emu::ParseKeyName(fuzz::KeyChoice(data[1]));
    config.Keys.push_back({data[0] * fuzz::kKeyStepNanos, *key});
  }
  config.MaxOperations = kOperationBudget;
  Watch watch;
  config.Watch = &watch;

  const emu::RunResult result = emu::Run(config);
  const int code = result.ExitCode;
  const bool breakKey = !config.Keys.empty() && config.Keys[0].Key.CtrlBreak;
  switch (code) {
    case 0:
    case emu::kTimedOutExitCode:
      break;
    case 255:
      if (!breakKey) Fail("exit code 255 without Ctrl-Break", code, watch.LastLine());
      break;
    case 100:  // a short read: the file ends inside the table or a block
    case 201:  // a range error: too many slides, a block too large
    {
      char expected[24];
      std::snprintf(expected, sizeof expected, "Runtime error %03d at 2000:", code);
      if (watch.LastLine().rfind(expected, 0) != 0) {
        Fail("a run-time error stop without its line", code, watch.LastLine());
      }
      if (!kinetra::InspectRootFile(fuzz::RootFileOfShowInput(data, size)).HasErrors()) {
        Fail("the player stopped with a run-time error on a file kinetra info passes", code,
             watch.LastLine());
      }
      break;
    }
    default:
      Fail("an exit code the player cannot give here", code, watch.LastLine());
  }
  return 0;
}
