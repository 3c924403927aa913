#include "kinetra/cli.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "kinetra/commands/command.h"
#include "kinetra/report.h"
#include "kinetra/text.h"

namespace kinetra {

namespace {

// A mistyped command name would otherwise be told only that a command is
// missing: the failure's exit code, or nothing when `name` is a command.
std::optional<int> RefuseUnknownCommand(const CLI::App& app, std::string_view name,
                                        Reporter& reporter) {
  std::vector<std::string_view> names;
  std::string list;
  for (const CLI::App* command : app.get_subcommands({})) {
    names.push_back(command->get_name());
    list += (list.empty() ? "" : ", ") + command->get_name();
  }
  if (std::find(names.begin(), names.end(), name) != names.end()) return std::nullopt;
  const std::string nearest = NearestWord(name, names);
  reporter.Error("\"" + std::string(name) + "\" is not a subcommand; " +
                 (nearest.empty() ? "" : "did you mean \"" + nearest + "\"? ") +
                 "the subcommands are " + list + " (see `kinetra --help`)");
  return kToolFailureExitCode;
}

// --help ends with 0; a mistake in the arguments is a failure of kinetra
// like any other, and says where the right arguments are.
int ParseFailure(CLI::App& app, const CLI::ParseError& e, std::ostream& out, std::ostream& err,
                 Reporter& reporter) {
  if (e.get_exit_code() == 0) return app.exit(e, out, err);
  const std::vector<CLI::App*> chosen = app.get_subcommands();
  const std::string help =
      chosen.empty() ? "kinetra --help" : "kinetra " + chosen.front()->get_name() + " --help";
  reporter.Error(std::string(e.what()) + " (see `" + help + "`)");
  return kToolFailureExitCode;
}

// The one place where a command's warnings and errors are printed.
int RunWork(const CommandWork& work, Reporter& reporter, std::ostream& err) {
  std::vector<std::string> warnings;
  CommandContext context{reporter, warnings, err};
  try {
    const int code = work ? work(context) : 0;
    reporter.Warnings(warnings);
    return code;
  } catch (const KinetraError& e) {
    reporter.Warnings(warnings);
    reporter.Error(e);
    return kToolFailureExitCode;
  }
}

}  // namespace

int KinetraMain(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
  Reporter reporter(out, err);
  CLI::App app{"KINETRA: runs, builds, inspects and exports TALONIX shows.", "kinetra"};
  app.require_subcommand(1);
  app.footer("`kinetra COMMAND --help` lists one command's options.");
  // Every command is declared the same way: its options, then its work,
  // which is chosen only when the whole command line has been accepted.
  const std::vector<Command> commands = Commands();
  std::vector<CommandWork> works(commands.size());
  const CommandWork* chosen = nullptr;
  for (size_t i = 0; i < commands.size(); ++i) {
    CLI::App* command = app.add_subcommand(commands[i].Name, commands[i].Description);
    command->footer("More in the kinetra section of README.md (`kinetra " + commands[i].Name +
                    "` and the exit codes).");
    works[i] = commands[i].Declare(*command);
    command->callback([&chosen, &works, i] { chosen = &works[i]; });
  }

  if (argc >= 2 && argv[1][0] != '-') {
    if (const std::optional<int> refused = RefuseUnknownCommand(app, argv[1], reporter)) {
      return *refused;
    }
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return ParseFailure(app, e, out, err, reporter);
  }
  return chosen ? RunWork(*chosen, reporter, err) : 0;
}

}  // namespace kinetra
