/*
 * Exports a show by running its root file in the emulated machine and handing each changed screen
 * to an encoder. ExecuteExport settles frame size and length, then runs the machine under
 * ScreenRecorder, which feeds the encoder made by the chosen format. When neither a length nor a
 * key time is given, ShowCycleNanos first runs the show separately under CycleWatch to measure one
 * cycle. Both observers build on ConsoleMemory, which remembers the last console lines and whether
 * graphics mode was reached, so that a run that ends too early can be explained. Times are
 * nanoseconds of virtual time.
 */
#include "kinetra/commands/export.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <numeric>
#include <vector>

#include "kinetra/commands/command.h"
#include "kinetra/commands/options.h"
#include "kinetra/export/export_format.h"
#include "kinetra/input_file.h"
#include "kinetra/library/root_file.h"
#include "kinetra/report.h"
#include "kinetra/run_session.h"
#include "kinetra/text.h"
#include "platform/host/code_page_437.h"

namespace kinetra {

namespace fs = std::filesystem;

namespace {

// What the player said last, for an error that must say why it ended.
class ConsoleMemory : public emu::Observer {
 public:
  void ConsoleLine(const emu::Machine&, std::string_view text) override {
    std::string line = Cp437ToUtf8(text);
    while (!line.empty() && line.back() == ' ') line.pop_back();
    // Blank lines are dropped, so they do not push a useful message out of the three that are
    // kept.
    if (line.empty()) return;
    lines_.push_back(line);
    if (lines_.size() > 3) lines_.erase(lines_.begin());
  }
  void ModeSet(const emu::Machine&, Byte biosMode) override {
    // This is set once and not cleared when the player returns to text mode, because the question
    // asked later is whether pictures were shown at any time.
    if (biosMode == BiosModeGraphics) graphics_ = true;
  }
  bool ShowedPictures() const { return graphics_; }

  // "the player ended with exit code 2 at 0.5 s (\"...\")".
  std::string Ending(const emu::RunResult& result) const {
    std::string text = "the player ended with exit code " + std::to_string(result.ExitCode) +
                       " at " + FormatSeconds(result.EndNanos) + " s of virtual time";
    if (!lines_.empty()) {
      text += ", saying \"";
      // Oldest line first, with " / " between them.
      for (size_t i = 0; i < lines_.size(); ++i) text += (i ? " / " : "") + lines_[i];
      text += '"';
    }
    return text;
  }

 protected:
  bool graphics_ = false;

 private:
  std::vector<std::string> lines_;
};

// Finds the starts of slide 1's display time: the show flag is written at
// the start of every slide's time, the first time after the first picture.
class CycleWatch : public ConsoleMemory {
 public:
  explicit CycleWatch(int slides) : slides_(slides) {}

  // Flag writes before graphics mode are not counted. With 3 slides, the first counted write
  // starts slide 1 and the fourth starts it again, so the cycle is the time between those two.
  void ShowFlagWritten(const emu::Machine& m, Byte) override {
    if (!graphics_) return;
    ++starts_;
    if (starts_ == 1) first_ = m.Now();
    if (starts_ == slides_ + 1) {
      cycle_ = m.Now() - first_;
      // Throwing from the observer ends the run at once, since nothing after this moment is
      // needed. It is marked as a time-out, the same as reaching the limit, so the caller must
      // look at Cycle() first.
      throw emu::ProgramEnded{emu::kTimedOutExitCode, true};
    }
  }

  std::optional<uint64_t> Cycle() const { return cycle_; }

 private:
  // At least 1; ShowCycleNanos refuses a show without slides before it makes the watch.
  int slides_;
  int starts_ = 0;
  uint64_t first_ = 0;
  std::optional<uint64_t> cycle_;
};

// Hands every change of the screen to the encoder.
class ScreenRecorder : public ConsoleMemory {
 public:
  // Encoder and progress are held by reference and must outlive the recorder. The encoder is
  // already used here, so it has to be ready for pictures.
  ScreenRecorder(PictureEncoder& encoder, Progress& progress, uint64_t total)
      : encoder_(encoder), progress_(progress), total_(total) {
    picture_ = std::make_unique<ShownPicture>();
    encoder_.Show(0, *picture_);  // until the first frame ends: a blank screen
  }

  bool WantsFrames() const override { return true; }

  void FrameEnded(const emu::Machine& m, uint64_t, bool changed) override {
    // Progress moves on every frame, even while a slide stands still; the encoder hears only of
    // frames that changed.
    progress_.Update(static_cast<double>(m.Now()) / 1e9, static_cast<double>(total_) / 1e9);
    if (!changed) return;
    ShownPicture& picture = *picture_;
    // The buffer is reused, so it is cleared first. Otherwise the Text mark of an earlier text
    // screen would stay on a graphics picture.
    picture = ShownPicture{};
    if (m.BiosMode() == BiosModeGraphics) {
      std::copy_n(m.VideoMemory(), PictureSize, picture.Pixels.begin());
    } else {
      // In text mode the cells and the 16 palette registers are kept instead of pixels.
      picture.Text = true;
      std::copy_n(m.TextCells(), picture.Screen.Cells.size(), picture.Screen.Cells.begin());
      std::copy_n(m.PaletteRegisters(), 16, picture.Screen.PaletteRegisters.begin());
    }
    const Byte* dac = m.Dac();
    // The colours are copied in both modes: 256 entries of three components, each widened from the
    // DAC's range.
    for (int i = 0; i < 768; ++i) picture.Palette8[i] = WidenDacComponent(dac[i]);
    encoder_.Show(m.Now(), picture);
  }

 private:
  PictureEncoder& encoder_;
  Progress& progress_;
  uint64_t total_;
  std::unique_ptr<ShownPicture> picture_;
};

// The caption beside the progress display, with times in seconds.
std::string Rate(double done, double total, double rate) {
  char text[96];
  std::snprintf(text, sizeof text, "%.1f of %.1f s, %.0fx real time", done, total, rate);
  return text;
}

}  // namespace

// Returns an empty string on success, else the problem in words, with rate left untouched. It
// borrows ParseSeconds, so "25" arrives as 25,000,000,000.
std::string ParseFrameRate(std::string_view text, FrameRate& rate) {
  uint64_t nanos = 0;  // the number times 1e9
  std::string problem = ParseSeconds(text, nanos);
  if (!problem.empty()) return "\"" + std::string(text) + "\" is not a number of frames a second";
  // On that scale the limits are 10,000,000 for 0.01 and 1,000,000,000,000 for 1000.
  if (nanos < 1'000'000'000 / 100 || nanos > 1000 * emu::kNanosPerSecond) {
    return "\"" + std::string(text) + "\" frames a second: give 0.01 to 1000";
  }
  // In thousandths: exact for every rate people write.
  const uint64_t thousandths = (nanos + 500'000) / 1'000'000;
  const uint64_t common = std::gcd(thousandths, uint64_t{1000});
  rate.Numerator = thousandths / common;
  rate.Denominator = 1000 / common;
  return {};
}

// Measures the cycle by running the show with no encoder, which costs a whole extra run of the
// machine.
uint64_t ShowCycleNanos(const fs::path& show, uint32_t speed) {
  const RootFileInfo info = InspectRootFile(ReadRootFile(show));
  // This covers both a count of 0 and a file with no count byte, where Count is not positive
  // either.
  if (info.Count < 1) {
    throw KinetraError(show.string(), "holds no slides (see `kinetra info " + show.string() + "`)");
  }
  RunOptions options = ShowRun(show, speed);
  // Without this limit a show that does not come back to slide 1 would have no end set here.
  options.UntilNanos = kLongestCycleNanos;
  emu::Config config = RunConfig(options);
  CycleWatch watch(info.Count);
  config.Watch = &watch;
  const emu::RunResult result = RunMachine(config);
  // The order of the tests counts: a measured cycle also ends as a time-out. After it, a run that
  // was not timed out means the player ended by itself, and what is left is the limit.
  if (watch.Cycle()) return *watch.Cycle();
  if (!result.TimedOut) {
    throw KinetraError(show.string(), watch.Ending(result) + ", before one cycle of the show");
  }
  throw KinetraError(show.string(), "slide 1 did not come back within " +
                                        FormatSeconds(kLongestCycleNanos) +
                                        " s of virtual time; give the length with --seconds");
}

// The run is made first and judged afterwards: the encoder is finished only when pictures were
// shown and the player did not fail.
int ExecuteExport(const ExportOptions& options, Reporter& reporter, std::ostream& progressStream) {
  // The command line checks this range too; here it also holds for other callers of this function.
  if (options.Scale && (*options.Scale < 1 || *options.Scale > 40)) {
    throw KinetraError("--scale: give 1 to 40 (frames of 320N x 240N pixels)");
  }
  const ExportFormat& format = FormatOf(options.Output);
  // A scale of 5 gives frames of 1600x1200. Without one the format decides.
  const ExportSize size{options.Scale.value_or(format.DefaultScale)};
  RunOptions run = ShowRun(options.Show, options.Speed);

  // The length: --seconds, else the end of the show after --key-at, else
  // one cycle.
  uint64_t total = 0;
  if (options.SecondsNanos) {
    if (*options.SecondsNanos == 0) throw KinetraError("--seconds: must be above 0");
    total = *options.SecondsNanos;
    run.UntilNanos = total;
  } else if (options.KeyAtNanos) {
    // Here total only guides the progress display. UntilNanos is left as ShowRun set it, so the
    // run can go on past the key press.
    total = *options.KeyAtNanos;  // and the closing, whose length is not known before
  } else {
    // The measuring comes before the encoder is made, so a show without a cycle fails before the
    // output path is handed to a format.
    total = ShowCycleNanos(options.Show, options.Speed);
    run.UntilNanos = total;
  }
  // This stands outside the choice above because a key may be pressed with --seconds too; the
  // length then still comes from --seconds.
  if (options.KeyAtNanos) {
    emu::ScriptedKey key;
    key.AtNanos = *options.KeyAtNanos;
    key.Key = *emu::ParseKeyName("Space");
    run.Keys.push_back(key);
  }
  emu::Config config = RunConfig(run);

  // The encoder is declared before the recorder, which refers to it, and so is destroyed after it.
  const std::unique_ptr<PictureEncoder> encoder = format.Make(options.Output, size, options.Rate);
  Progress progress(progressStream, options.Progress, "kinetra export", Rate);
  ScreenRecorder recorder(*encoder, progress, total);
  config.Watch = &recorder;
  const emu::RunResult result = RunMachine(config);
  if (!recorder.ShowedPictures()) {
    throw KinetraError(options.Show.string(), recorder.Ending(result) + ", before any picture");
  }
  // A time-out is the normal end when a length was set, so the exit code counts only when the
  // player ended by itself.
  if (!result.TimedOut && result.ExitCode != 0) {
    throw KinetraError(options.Show.string(), recorder.Ending(result));
  }
  // The encoder was told only of changes, so it needs the end time to know how long the last
  // picture stays.
  encoder->Finish(result.EndNanos);
  // Done and total are made equal so that the display ends full, also with --key-at, where the
  // total was not the real length.
  progress.Update(static_cast<double>(result.EndNanos) / 1e9,
                  static_cast<double>(result.EndNanos) / 1e9);
  progress.Finish();
  reporter.Result("Exported " + options.Show.string() + " to " + options.Output.string() + " (" +
                  std::to_string(size.Width()) + "x" + std::to_string(size.Height()) + ", " +
                  encoder->Summary() + ", " + FormatSeconds(result.EndNanos) + " s)");
  return 0;
}

namespace {

// Rate and times stay as typed text, with empty meaning not given, and are parsed when the work
// runs.
struct ExportArguments {
  std::string Show, Output, Fps, Seconds, KeyAt;
  std::optional<int> Scale;
  bool Quiet = false;
  uint32_t Speed = emu::kDefaultSpeed;
};

CommandWork DeclareExport(CLI::App& c) {
  // The options write into this object during parsing, and the returned work shares it, so it
  // outlives this function.
  auto args = std::make_shared<ExportArguments>();
  c.add_flag("--quiet", args->Quiet, "No progress on the error stream");
  AddSpeedOption(c, args->Speed);
  c.add_option("SHOW", args->Show, "The show's root file, of any name")->required();
  c.add_option("OUT", args->Output, ExportOutputHelp())->required();
  c.add_option("--scale", args->Scale,
               "Frames of 320N x 240N pixels, 4:3 and nearest-neighbour (default 5: 1600x1200, "
               "each screen pixel 5x6; for GIF 2: 640x480)")
      ->check(CLI::Range(1, 40));
  c.add_option("--fps", args->Fps,
               "A constant frame rate for a video or PNG frames (default: a video has one frame "
               "a change of the screen, PNG frames 70.086 a second, the VGA's)");
  c.add_option("--seconds", args->Seconds,
               "Length in seconds of virtual time (default: one cycle of the show, until slide 1 "
               "would come back)");
  c.add_option("--key-at", args->KeyAt,
               "Press a key at this virtual time in seconds; the file ends with the show");
  return [args](CommandContext& context) {
    ExportOptions options;
    options.Show = args->Show;
    options.Output = args->Output;
    options.Scale = args->Scale;
    // Rate stays unset without --fps, which leaves the frame timing to the format. The check comes
    // before the assignment, as a refused text leaves the local rate unfilled.
    if (!args->Fps.empty()) {
      FrameRate rate;
      CheckOption("--fps", ParseFrameRate(args->Fps, rate));
      options.Rate = rate;
    }
    options.SecondsNanos = SecondsOption("--seconds", args->Seconds);
    options.KeyAtNanos = SecondsOption("--key-at", args->KeyAt);
    options.Speed = args->Speed;
    options.Progress = ProgressStyleFor(context.Progress, args->Quiet);
    return ExecuteExport(options, context.Report, context.Progress);
  };
}

}  // namespace

Command ExportCommand() { return {"export", ExportDescription(), DeclareExport}; }

}  // namespace kinetra
