#include "kinetra/cli.h"

#include <CLI/CLI.hpp>
#include <ostream>
#include <string>
#include <vector>

#include "kinetra/author_commands.h"
#include "kinetra/run_command.h"
#include "kinetra/sample_show.h"

namespace kinetra {

int KinetraMain(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
  CLI::App app{"KINETRA: runs, builds, inspects and exports TALONIX shows.", "kinetra"};
  app.require_subcommand(1);

  CLI::App* run = app.add_subcommand(
      "run", "Run the player on the emulated PC, as it starts from DIR on a real one.");
  std::string directory = ".";
  std::string name = "TALONIX";
  std::string clock;
  std::vector<std::string> keys;
  std::string until;
  std::string trace, screen, frames;
  uint32_t speed = emu::kDefaultSpeed;
  run->add_option("DIR", directory, "Current directory of the run (default: this one)");
  run->add_option("--name", name, "Built-in root name, at most 11 characters (default TALONIX)");
  run->add_option("--clock", clock, "Time of day at start, HH:MM:SS.hh (default 12:00:00.00)");
  run->add_option("--key", keys, "A keystroke at a virtual time: SECONDS=KEY (repeatable)")
      ->expected(1)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  run->add_option("--until", until, "End the run at this virtual time in seconds (exit 124)");
  run->add_option("--trace", trace, "Write a JSON Lines trace of the run to FILE");
  run->add_option("--screen", screen, "Write the final 80x25 text screen to FILE");
  run->add_option("--frames", frames, "Write each changed 320x200 frame as a PNG into DIR");
  run->add_option("--speed", speed, "BusyWait iterations a second (default 1000000)")
      ->check(CLI::Range(1u, 4000000000u));

  CLI::App* sample = app.add_subcommand(
      "sample", "Developer aid: write a small demonstration show as DIR/TALONIX.EXE.");
  std::string sampleDirectory;
  sample->add_option("DIR", sampleDirectory, "Where to write the show")->required();

  AddAuthoringCommands(app);

  try {
    app.parse(argc, argv);
  } catch (const CLI::RuntimeError& e) {
    // A command that failed after its arguments were accepted: it has said
    // why already, and its exit code stands.
    return app.exit(e, out, err);
  } catch (const CLI::ParseError& e) {
    int code = app.exit(e, out, err);
    return code == 0 ? 0 : kToolFailureExitCode;
  }

  if (!*run && !*sample) return 0;  // an authoring command, run by its callback

  if (*sample) {
    std::string problem = WriteSampleShow(sampleDirectory);
    if (!problem.empty()) {
      err << "kinetra sample: " << problem << '\n';
      return kToolFailureExitCode;
    }
    return 0;
  }

  RunOptions options;
  auto refuse = [&err](const std::string& option, const std::string& problem) {
    err << "kinetra run: " << option << ": " << problem << '\n';
    return kToolFailureExitCode;
  };
  options.Directory = directory;
  std::string field;
  std::string problem = BlankFilledName(name, field);
  if (!problem.empty()) return refuse("--name", problem);
  options.Name = name;
  if (!clock.empty()) {
    problem = ParseClock(clock, options.StartHundredths);
    if (!problem.empty()) return refuse("--clock", problem);
  }
  for (const std::string& key : keys) {
    emu::ScriptedKey scripted;
    problem = ParseKeyAt(key, scripted);
    if (!problem.empty()) return refuse("--key", problem);
    options.Keys.push_back(scripted);
  }
  if (!until.empty()) {
    uint64_t nanos = 0;
    problem = ParseSeconds(until, nanos);
    if (!problem.empty()) return refuse("--until", problem);
    options.UntilNanos = nanos;
  }
  options.Speed = speed;
  options.TracePath = trace;
  options.ScreenPath = screen;
  options.FramesDir = frames;
  return ExecuteRun(options, out, err);
}

}  // namespace kinetra
