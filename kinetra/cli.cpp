#include "kinetra/cli.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "kinetra/author_commands.h"
#include "kinetra/commands/export.h"
#include "kinetra/commands/info.h"
#include "kinetra/commands/run.h"
#include "kinetra/input_file.h"
#include "kinetra/library/root_file.h"
#include "kinetra/progress.h"
#include "kinetra/report.h"
#include "kinetra/run_session.h"
#include "kinetra/sample_show.h"
#include "kinetra/text.h"
#include "kinetra/web_command.h"

namespace kinetra {

namespace {

// What a command does once its arguments are accepted: its result is the
// exit code, and what the user should be warned of goes to `warnings`.
using Work = std::function<int(Reporter&, std::vector<std::string>& warnings)>;

// Every command is declared the same way: its options, then its work, which
// runs only when the whole command line has been accepted.
void AddCommand(CLI::App& app, Work& chosen, const char* name, const char* description,
                const std::function<void(CLI::App&)>& options, Work work) {
  CLI::App* command = app.add_subcommand(name, description);
  command->footer(std::string("More in the kinetra section of README.md (`kinetra ") + name +
                  "` and the exit codes).");
  options(*command);
  command->callback([&chosen, work] { chosen = work; });
}

// The arguments of every command, as CLI11 fills them in.
struct Arguments {
  struct {
    std::string Directory = ".", Name = "TALONIX", Clock, Until, Trace, Screen, Frames;
    std::vector<std::string> Keys;
    uint32_t Speed = emu::kDefaultSpeed;
  } Run;
  struct {
    std::string Manifest, Output = ".", Player;
    bool RootOnly = false, Quiet = false;
  } Build;
  struct {
    std::string File;
    bool Json = false;
  } Info;
  struct {
    std::string File, Output;
    bool Force = false;
  } Extract;
  struct {
    std::string Output, Player;
  } Template;
  struct {
    std::string Directory;
  } Sample;
  struct {
    std::string Show, Output, Fps, Seconds, KeyAt;
    int Scale = 5;
    bool Quiet = false;
    uint32_t Speed = emu::kDefaultSpeed;
  } Export;
  struct {
    std::string Show, Output;
  } Web;
};

// Parsers' complaints become errors that name the option.
void CheckOption(const char* option, const std::string& problem) {
  if (!problem.empty()) throw KinetraError(std::string(option) + ": " + problem);
}

// An option of seconds of virtual time: nothing when it was not given.
std::optional<uint64_t> SecondsOption(const char* option, const std::string& text) {
  if (text.empty()) return std::nullopt;
  uint64_t nanos = 0;
  CheckOption(option, ParseSeconds(text, nanos));
  return nanos;
}

// The emulated processor's speed, which every command that plays a show
// takes.
void AddSpeedOption(CLI::App& command, uint32_t& speed) {
  command.add_option("--speed", speed, "BusyWait iterations a second (default 1000000)")
      ->check(CLI::Range(1u, 4000000000u));
}

}  // namespace

int KinetraMain(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
  Reporter reporter(out, err);
  CLI::App app{"KINETRA: runs, builds, inspects and exports TALONIX shows.", "kinetra"};
  app.require_subcommand(1);
  app.footer("`kinetra COMMAND --help` lists one command's options.");
  Work work;
  Arguments args;

  AddCommand(
      app, work, "run", "Run the player on the emulated PC, as it starts from DIR on a real one.",
      [&](CLI::App& c) {
        c.add_option("DIR", args.Run.Directory, "Current directory of the run (default: this one)");
        c.add_option("--name", args.Run.Name,
                     "Built-in root name, at most 11 characters (default TALONIX)");
        c.add_option("--clock", args.Run.Clock,
                     "Time of day at start, HH:MM:SS.hh (default 12:00:00.00)");
        c.add_option("--key", args.Run.Keys,
                     "A keystroke at a virtual time: SECONDS=KEY (repeatable)")
            ->expected(1)
            ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
        c.add_option("--until", args.Run.Until,
                     "End the run at this virtual time in seconds (exit 124)");
        c.add_option("--trace", args.Run.Trace, "Write a JSON Lines trace of the run to FILE");
        c.add_option("--screen", args.Run.Screen, "Write the final 80x25 text screen to FILE");
        c.add_option("--frames", args.Run.Frames,
                     "Write each changed 320x200 frame as a PNG into DIR");
        AddSpeedOption(c, args.Run.Speed);
      },
      [&](Reporter& r, std::vector<std::string>&) {
        // The texts become values here; ExecuteRun checks the values.
        RunOptions options;
        options.Directory = args.Run.Directory;
        options.Name = args.Run.Name;
        const auto check = CheckOption;
        if (!args.Run.Clock.empty())
          check("--clock", ParseClock(args.Run.Clock, options.StartHundredths));
        for (const std::string& key : args.Run.Keys) {
          emu::ScriptedKey scripted;
          check("--key", ParseKeyAt(key, scripted));
          options.Keys.push_back(scripted);
        }
        options.UntilNanos = SecondsOption("--until", args.Run.Until);
        options.Speed = args.Run.Speed;
        options.TracePath = args.Run.Trace;
        options.ScreenPath = args.Run.Screen;
        options.FramesDir = args.Run.Frames;
        return ExecuteRun(options, r);
      });

  AddCommand(
      app, work, "build",
      "Build a show: DIR/NAME.exe, the library, and DIR/NAME, the player that shows it",
      [&](CLI::App& c) {
        c.add_option("manifest", args.Build.Manifest, "The show's manifest (TOML)")->required();
        c.add_option("-o,--output", args.Build.Output, "Folder to write into (default: .)");
        c.add_option("--player", args.Build.Player,
                     "The desktop player to copy (default: talonix beside kinetra)");
        c.add_flag("--root-only", args.Build.RootOnly,
                   "Write only NAME.exe (the DOS player and the library), without a copy of the "
                   "desktop player");
        c.add_flag("--quiet", args.Build.Quiet, "No progress on the error stream");
      },
      [&](Reporter& r, std::vector<std::string>& warnings) {
        // A bar on a terminal only: a build takes seconds, and a log is
        // better without its lines.
        const ProgressStyle style = ProgressStyleFor(err, args.Build.Quiet);
        Progress progress(err, style == ProgressStyle::Bar ? style : ProgressStyle::Off,
                          "Reading pictures", [](double done, double total, double) {
                            return std::to_string(static_cast<int>(done)) + " of " +
                                   std::to_string(static_cast<int>(total)) + " slides";
                          });
        const BuildResult result =
            BuildShow(args.Build.Manifest, args.Build.Output, args.Build.Player,
                      args.Build.RootOnly, warnings, [&progress](size_t done, size_t total) {
                        progress.Update(static_cast<double>(done), static_cast<double>(total));
                      });
        progress.Finish();
        r.Result("Built " + result.RootFile.string() + " (" + std::to_string(result.SlideCount) +
                 (result.SlideCount == 1 ? " slide, " : " slides, ") +
                 std::to_string(result.RootFileSize) + " bytes)" +
                 (result.Player ? " and " + result.Player->string() : std::string()));
        if (result.Player) {
          const std::string folder = result.Player->parent_path().string();
          const std::string player = "./" + result.Player->filename().string();
          r.Result("Play it with: " +
                   (folder.empty() || folder == "." ? player : "cd " + folder + " && " + player));
        }
        return 0;
      });

  AddCommand(
      app, work, "info", "Print the slide table of a root file and what is wrong with it",
      [&](CLI::App& c) {
        c.add_option("file", args.Info.File, "A root file (NAME.exe)")->required();
        c.add_flag("--json", args.Info.Json, "Print JSON");
      },
      [&](Reporter& r, std::vector<std::string>&) {
        const RootFileInfo result = InspectRootFile(ReadWholeFile(args.Info.File));
        r.Output(args.Info.Json ? FormatInfoJson(args.Info.File, result)
                                : FormatInfoText(args.Info.File, result));
        // A malformed file is reported above; the exit code says so too.
        return result.HasErrors() ? kToolFailureExitCode : 0;
      });

  AddCommand(
      app, work, "extract",
      "Write a root file's pictures as PNG files and a manifest that rebuilds it",
      [&](CLI::App& c) {
        c.add_option("file", args.Extract.File, "A root file (NAME.exe)")->required();
        c.add_option("dir", args.Extract.Output, "Folder to write into")->required();
        c.add_flag("-f,--force", args.Extract.Force,
                   "Replace an earlier show in DIR: overwrite its show.toml and remove its "
                   "slideNN.png pictures that the new show has no slide for");
      },
      [&](Reporter& r, std::vector<std::string>& warnings) {
        ExtractShow(args.Extract.File, args.Extract.Output, warnings, args.Extract.Force);
        r.Result("Extracted " + args.Extract.File + " into " + args.Extract.Output +
                 " (show.toml and one PNG file a slide)");
        return 0;
      });

  AddCommand(
      app, work, "template",
      "Write an unbuilt player, which refuses to run until kinetra builds a show",
      [&](CLI::App& c) {
        c.add_option("-o,--output", args.Template.Output, "The file to write")->required();
        c.add_option("--player", args.Template.Player,
                     "A player to copy instead of the DOS player (the 16000-byte player part of "
                     "a root file)");
      },
      [&](Reporter& r, std::vector<std::string>&) {
        WriteTemplate(args.Template.Output, args.Template.Player);
        r.Result("Wrote the unbuilt player " + args.Template.Output);
        return 0;
      });

  AddCommand(
      app, work, "sample", "Developer aid: write a small demonstration show as DIR/TALONIX.EXE.",
      [&](CLI::App& c) {
        c.add_option("DIR", args.Sample.Directory, "Where to write the show")->required();
      },
      [&](Reporter&, std::vector<std::string>&) {
        WriteSampleShow(args.Sample.Directory);
        return 0;
      });

  AddCommand(
      app, work, "export",
      "Export a show as an animated GIF, an MP4 or WebM video, or a folder of PNG frames",
      [&](CLI::App& c) {
        c.add_flag("--quiet", args.Export.Quiet, "No progress on the error stream");
        AddSpeedOption(c, args.Export.Speed);
        c.add_option("SHOW", args.Export.Show, "The show's root file (NAME.EXE)")->required();
        c.add_option("OUT", args.Export.Output,
                     "The file to write: .gif, .mp4 (H.264) or .webm (VP9); or a folder (no "
                     "extension) for numbered PNG frames")
            ->required();
        c.add_option("--scale", args.Export.Scale,
                     "Frames of 320N x 240N pixels, 4:3 and nearest-neighbour (default 5: "
                     "1600x1200, each screen pixel 5x6)")
            ->check(CLI::Range(1, 40));
        c.add_option("--fps", args.Export.Fps,
                     "Frames a second of a video or of PNG frames (default 70.086, the VGA's)");
        c.add_option("--seconds", args.Export.Seconds,
                     "Length in seconds of virtual time (default: one cycle of the show, until "
                     "slide 1 would come back)");
        c.add_option("--key-at", args.Export.KeyAt,
                     "Press a key at this virtual time in seconds; the file ends with the show");
      },
      [&](Reporter& r, std::vector<std::string>&) {
        ExportOptions options;
        options.Show = args.Export.Show;
        options.Output = args.Export.Output;
        options.Size.Scale = args.Export.Scale;
        if (!args.Export.Fps.empty()) {
          CheckOption("--fps", ParseFrameRate(args.Export.Fps, options.Rate));
        }
        options.SecondsNanos = SecondsOption("--seconds", args.Export.Seconds);
        options.KeyAtNanos = SecondsOption("--key-at", args.Export.KeyAt);
        options.Speed = args.Export.Speed;
        options.Progress = ProgressStyleFor(err, args.Export.Quiet);
        return ExecuteExport(options, r, err);
      });

  AddCommand(
      app, work, "web",
      "Write one web page that plays a show in a browser, with the player and the show inside it",
      [&](CLI::App& c) {
        c.add_option("SHOW", args.Web.Show, "The show's root file (NAME.EXE)")->required();
        c.add_option("OUT", args.Web.Output, "The page to write (NAME.html)")->required();
      },
      [&](Reporter& r, std::vector<std::string>&) {
        ExecuteWeb(args.Web.Show, args.Web.Output, r);
        return 0;
      });

  // A mistyped command name would otherwise be told only that a command
  // is missing.
  if (argc >= 2 && argv[1][0] != '-') {
    std::vector<std::string_view> names;
    std::string list;
    for (const CLI::App* command : app.get_subcommands({})) {
      names.push_back(command->get_name());
      list += (list.empty() ? "" : ", ") + command->get_name();
    }
    if (std::find(names.begin(), names.end(), argv[1]) == names.end()) {
      const std::string nearest = NearestWord(argv[1], names);
      reporter.Error("\"" + std::string(argv[1]) + "\" is not a subcommand; " +
                     (nearest.empty() ? "" : "did you mean \"" + nearest + "\"? ") +
                     "the subcommands are " + list + " (see `kinetra --help`)");
      return kToolFailureExitCode;
    }
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // --help ends here with 0; a mistake in the arguments is a failure of
    // kinetra like any other, and says where the right arguments are.
    if (e.get_exit_code() == 0) return app.exit(e, out, err);
    const std::vector<CLI::App*> chosen = app.get_subcommands();
    const std::string help =
        chosen.empty() ? "kinetra --help" : "kinetra " + chosen.front()->get_name() + " --help";
    reporter.Error(std::string(e.what()) + " (see `" + help + "`)");
    return kToolFailureExitCode;
  }
  // The one place where a command's warnings and errors are printed.
  std::vector<std::string> warnings;
  try {
    const int code = work ? work(reporter, warnings) : 0;
    reporter.Warnings(warnings);
    return code;
  } catch (const KinetraError& e) {
    reporter.Warnings(warnings);
    reporter.Error(e);
    return kToolFailureExitCode;
  }
}

}  // namespace kinetra
