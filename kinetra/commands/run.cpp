#include "kinetra/commands/run.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <memory>
#include <optional>
#include <ostream>
#include <system_error>

#include "kinetra/commands/command.h"
#include "kinetra/commands/options.h"
#include "kinetra/output_file.h"
#include "kinetra/pictures/png.h"
#include "kinetra/pipeline.h"
#include "kinetra/report.h"
#include "kinetra/text.h"
#include "library/library.h"
#include "platform/host/code_page_437.h"

namespace kinetra {
namespace {

constexpr Byte kGraphicsMode = BiosModeGraphics;
constexpr int kScreenWidth = ScreenColumns;
constexpr int kScreenHeight = ScreenRows;

// DOS file names match without regard to case.
bool SameNameIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::toupper(static_cast<unsigned char>(x)) ==
                  std::toupper(static_cast<unsigned char>(y));
         });
}

// Records what the machine does: the trace, the console echo and the frames.
class RunRecorder : public emu::Observer {
 public:
  RunRecorder(const RunOptions& options, Reporter& reporter, AtomicOutputFile* trace,
              OutputFiles& frames)
      : options_(options), reporter_(reporter), trace_(trace), frames_(frames) {
    if (options.FramesDir.empty()) return;
    // Frames are compressed on several threads while the run goes on, and
    // written in order; they reach the disk together when put in place.
    frames_.SyncAtCommit();
    const unsigned threads = PipelineThreads();
    pipeline_ = std::make_unique<Pipeline<Frame>>(
        threads, 4 * threads, [this](Frame& frame) { Compress(frame); },
        [this](Frame& frame) { Write(frame); });
  }

  void ModeSet(const emu::Machine& m, Byte biosMode) override {
    Event(m, "mode", ",\"bios\":" + std::to_string(biosMode));
  }

  void DacLoaded(const emu::Machine& m) override {
    if (trace_ == nullptr) return;
    static const char kHex[] = "0123456789abcdef";
    std::string rgb(1536, '0');
    const Byte* dac = m.Dac();
    for (int i = 0; i < 768; ++i) {
      rgb[i * 2] = kHex[dac[i] >> 4];
      rgb[i * 2 + 1] = kHex[dac[i] & 15];
    }
    Event(m, "dac", ",\"rgb\":\"" + rgb + "\"");
  }

  void ShowFlagWritten(const emu::Machine& m, Byte value) override {
    Event(m, "flag", ",\"value\":" + std::to_string(value));
  }

  void FileOpened(const emu::Machine& m, std::string_view name, Word code) override {
    // Looked for in the folder, as on DOS, and not found there.
    if (code != 0 && options_.RootFile.empty() &&
        SameNameIgnoringCase(name, emu::RootFileNameOf(options_.Name))) {
      rootMissing_ = true;
    }
    Event(m, "open", ",\"name\":" + JsonString(name) + ",\"code\":" + std::to_string(code));
  }

  void ConsoleLine(const emu::Machine& m, std::string_view text) override {
    if (options_.EchoConsole) reporter_.Result(Cp437ToUtf8(text));
    Event(m, "console", ",\"text\":" + JsonString(text));
  }

  void ConsoleCleared(const emu::Machine& m) override { Event(m, "clear", ""); }

  void KeyRead(const emu::Machine& m, Byte code) override {
    Event(m, "key", ",\"code\":" + std::to_string(code));
  }

  // The exit record is written after the run, when it is known whether the
  // time limit ended it.
  void Exited(const emu::Machine& m, int code) override {
    if (exited_) return;
    exited_ = true;
    exitCode_ = code;
    exitPrefix_ = Prefix(m);
  }

  bool WantsFrames() const override { return !options_.FramesDir.empty(); }

  void FrameEnded(const emu::Machine& m, uint64_t frame, bool changed) override {
    // Text-mode frames hold no picture and are not written.
    if (!changed || framesFailed_ || m.BiosMode() != kGraphicsMode) return;
    try {
      pipeline_->Push([&](Frame& f) {
        f.Number = frame;
        f.Pixels.assign(m.VideoMemory(), m.VideoMemory() + PictureSize);
        for (int i = 0; i < 768; ++i) f.Palette8[i] = WidenDacComponent(m.Dac()[i]);
      });
    } catch (const KinetraError& e) {
      frameError_ = e.what();
      framesFailed_ = true;
    }
  }

  // Waits for the frames still on their way.
  void FinishFrames() {
    if (pipeline_ == nullptr) return;
    try {
      pipeline_->Close();
    } catch (const KinetraError& e) {
      if (frameError_.empty()) frameError_ = e.what();
    }
  }

  // Writes the exit record: the program's end, or the time limit's.
  void Finish(const emu::RunResult& result) {
    if (trace_ == nullptr) return;
    std::string line;
    if (exited_) {
      line = exitPrefix_ + "\"ev\":\"exit\",\"code\":" + std::to_string(exitCode_);
    } else {
      line = "{\"t\":" + FormatSeconds(result.EndNanos) +
             ",\"tick\":" + std::to_string(emu::Current().Ticks()) +
             ",\"ev\":\"exit\",\"code\":" + std::to_string(result.ExitCode);
    }
    if (result.TimedOut) line += ",\"timeout\":true";
    line += "}\n";
    trace_->Write(line);
  }

  // The player could not open its root file.
  bool RootMissing() const { return rootMissing_; }

  // The PNG encoder's complaint, when it failed.
  const std::string& FrameError() const { return frameError_; }

 private:
  struct Frame {
    uint64_t Number = 0;
    std::vector<uint8_t> Pixels;
    std::array<uint8_t, 768> Palette8{};
    AtomicOutputFile File;
  };

  // On any thread: the frame compressed and written.
  void Compress(Frame& frame) const {
    thread_local FramePngEncoder encoder;
    const std::filesystem::path path = options_.FramesDir / FrameFileName(frame.Number);
    std::string problem;
    const std::vector<uint8_t>& png = encoder.Encode(
        frame.Pixels.data(), kScreenWidth, kScreenHeight, frame.Palette8.data(), &problem);
    if (png.empty()) throw KinetraError(path.string(), problem);
    if (!frame.File.Open(path)) throw KinetraError(frame.File.Error());
    frame.File.Write(png.data(), png.size());
    if (!frame.File.Finish(false)) throw KinetraError(frame.File.Error());
  }

  // In order: the file joins the run's outputs.
  void Write(Frame& frame) {
    if (!frames_.Add(frame.File)) throw KinetraError(frames_.Error());
  }

  static std::string Prefix(const emu::Machine& m) {
    return "{\"t\":" + FormatSeconds(m.Now()) + ",\"tick\":" + std::to_string(m.Ticks()) + ",";
  }

  void Event(const emu::Machine& m, const char* name, const std::string& rest) {
    if (trace_ == nullptr) return;
    std::string line = Prefix(m);
    line += "\"ev\":\"";
    line += name;
    line += '"';
    line += rest;
    line += "}\n";
    trace_->Write(line);
  }

  const RunOptions& options_;
  Reporter& reporter_;
  AtomicOutputFile* trace_;
  OutputFiles& frames_;
  bool framesFailed_ = false;
  bool rootMissing_ = false;
  bool exited_ = false;
  int exitCode_ = 0;
  std::string exitPrefix_;
  std::string frameError_;
  std::unique_ptr<Pipeline<Frame>> pipeline_;  // when frames are written
};

// The root file the player looked for, when it is in the folder with the
// read-only attribute, which DOS refuses to the player's open for reading
// and writing.
std::optional<std::filesystem::path> ReadOnlyRootFile(const RunOptions& options) {
  const std::string wanted = emu::RootFileNameOf(options.Name);
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(options.Directory, error)) {
    if (!SameNameIgnoringCase(entry.path().filename().string(), wanted)) continue;
    const std::filesystem::file_status status = entry.status(error);
    if (!error && std::filesystem::is_regular_file(status) &&
        (status.permissions() & std::filesystem::perms::owner_write) ==
            std::filesystem::perms::none) {
      return entry.path();
    }
  }
  return std::nullopt;
}

// What a user who ran the wrong name should try: the root files that are
// in the folder, by the names to give --name; or, when the root file is
// there but read-only, what keeps the player from it.
std::string RootFilesFound(const RunOptions& options) {
  if (const std::optional<std::filesystem::path> file = ReadOnlyRootFile(options)) {
    const std::string name = file->lexically_normal().string();
    return name +
           " has the read-only attribute (no write permission for its owner), and the player "
           "opens its root file for reading and writing, which DOS refuses for a read-only "
           "file. Play the file itself, as talonix FILE does, with `kinetra run " +
           name + "`, or make it writable: chmod u+w " + name;
  }
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(options.Directory, error)) {
    const std::filesystem::path& file = entry.path();
    const std::string stem = file.stem().string();
    if (!SameNameIgnoringCase(file.extension().string(), ".exe") || stem.empty() ||
        stem.size() > 11 || !entry.is_regular_file(error) ||
        entry.file_size(error) <= LibraryOffset) {
      continue;  // not a player followed by a library
    }
    names.push_back(file.filename().string());
  }
  std::sort(names.begin(), names.end());
  const std::string dir = options.Directory.string();
  const std::string missing =
      "the player looked for its root file " + emu::RootFileNameOf(options.Name) + " in " + dir;
  if (names.empty()) {
    return missing +
           ", and there is no root file (NAME.exe) there: run the folder that holds the show, "
           "or build one there with `kinetra build`";
  }
  std::string list;
  for (const std::string& name : names) list += (list.empty() ? "" : ", ") + name;
  return missing + "; root files found there: " + list + ". Run one by its name: `kinetra run " +
         dir + " --name " + std::filesystem::path(names.front()).stem().string() + "`";
}

}  // namespace

int ExecuteRun(const RunOptions& options, Reporter& reporter) {
  emu::Config config = RunConfig(options);

  // Every output of the run appears when the run has ended, all together;
  // a folder made for the frames is gone again when they do not.
  OutputFiles outputs;
  AtomicOutputFile trace;
  if (!options.TracePath.empty() && !trace.Open(options.TracePath))
    throw KinetraError(trace.Error());
  if (!options.FramesDir.empty() && !outputs.MakeFolder(options.FramesDir)) {
    throw KinetraError(outputs.Error());
  }

  RunRecorder recorder(options, reporter, trace.IsOpen() ? &trace : nullptr, outputs);
  config.Watch = &recorder;
  const emu::RunResult result = RunMachine(config);
  recorder.FinishFrames();
  reporter.Flush();

  if (result.TimedOut) {
    if (options.UntilNanos) {
      reporter.Note("stopped at " + FormatSeconds(result.EndNanos) +
                    " s of virtual time (--until); exit code 124");
    } else {
      reporter.Note("the show was still running after " + FormatSeconds(result.EndNanos) +
                    " s of virtual time; stopped with exit code 124 (use --until or --key)");
    }
  }
  if (recorder.RootMissing()) reporter.Note(RootFilesFound(options));
  if (!recorder.FrameError().empty()) throw KinetraError(recorder.FrameError());
  if (trace.IsOpen()) {
    recorder.Finish(result);
    outputs.Add(trace);
  }
  if (!options.ScreenPath.empty()) {
    std::string screen;
    for (const std::string& line : emu::Current().ScreenLines()) {
      std::string text = Cp437ToUtf8(line);
      while (!text.empty() && text.back() == ' ') text.pop_back();
      screen += text;
      screen += '\n';
    }
    outputs.Add(options.ScreenPath, screen.data(), screen.size());
  }
  if (!outputs.Commit()) throw KinetraError(outputs.Error());
  return result.TimedOut ? emu::kTimedOutExitCode : result.ExitCode;
}

namespace {

struct RunArguments {
  std::string Directory = ".", Name = "TALONIX", Clock, Until, Trace, Screen, Frames;
  std::vector<std::string> Keys;
  uint32_t Speed = emu::kDefaultSpeed;
};

CommandWork DeclareRun(CLI::App& c) {
  auto args = std::make_shared<RunArguments>();
  c.add_option("DIR", args->Directory,
               "Current directory of the run (default: this one), or a root file to play from "
               "its folder");
  c.add_option("--name", args->Name, "Built-in root name, at most 11 characters (default TALONIX)");
  c.add_option("--clock", args->Clock, "Time of day at start, HH:MM:SS.hh (default 12:00:00.00)");
  c.add_option("--key", args->Keys, "A keystroke at a virtual time: SECONDS=KEY (repeatable)")
      ->expected(1)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  c.add_option("--until", args->Until, "End the run at this virtual time in seconds (exit 124)");
  c.add_option("--trace", args->Trace, "Write a JSON Lines trace of the run to FILE");
  c.add_option("--screen", args->Screen, "Write the final 80x25 text screen to FILE");
  c.add_option("--frames", args->Frames, "Write each changed 320x200 frame as a PNG into DIR");
  AddSpeedOption(c, args->Speed);
  return [args](CommandContext& context) {
    // The texts become values here; ExecuteRun checks the values.
    RunOptions options;
    options.Directory = args->Directory;
    std::error_code error;
    if (std::filesystem::exists(options.Directory, error) &&
        !std::filesystem::is_directory(options.Directory, error)) {
      // A root file named: played from its folder, as talonix FILE plays it.
      options.RootFile = options.Directory;
      options.Directory = options.RootFile.has_parent_path() ? options.RootFile.parent_path()
                                                             : std::filesystem::path(".");
    }
    options.Name = args->Name;
    if (!args->Clock.empty())
      CheckOption("--clock", ParseClock(args->Clock, options.StartHundredths));
    for (const std::string& key : args->Keys) {
      emu::ScriptedKey scripted;
      CheckOption("--key", ParseKeyAt(key, scripted));
      options.Keys.push_back(scripted);
    }
    options.UntilNanos = SecondsOption("--until", args->Until);
    options.Speed = args->Speed;
    options.TracePath = args->Trace;
    options.ScreenPath = args->Screen;
    options.FramesDir = args->Frames;
    return ExecuteRun(options, context.Report);
  };
}

}  // namespace

Command RunCommand() {
  return {"run",
          "Run the player on the emulated PC, as it starts from DIR on a real one, or playing the "
          "root file named",
          DeclareRun};
}

}  // namespace kinetra
