#include "kinetra/cli.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <exception>
#include <new>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "kinetra/commands/command.h"
#include "kinetra/report.h"
#include "kinetra/text.h"

#ifndef TALONIX_VERSION
#error "TALONIX_VERSION comes from the project's version in CMake"
#endif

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

// "did you mean "--speed"? " for the first long option on the command line
// that `command` does not have but has one near it ("--speeed"); else empty.
std::string NearestOption(const CLI::App& command, int argc, const char* const* argv) {
  std::vector<std::string> names;
  for (const CLI::Option* option : command.get_options()) {
    for (const std::string& name : option->get_lnames()) names.push_back("--" + name);
  }
  const std::vector<std::string_view> candidates(names.begin(), names.end());
  for (int i = 1; i < argc; ++i) {
    std::string_view word = argv[i];
    if (word == "--") break;
    if (word.rfind("--", 0) != 0) continue;  // a one-letter option is no word to guess from
    word = word.substr(0, word.find('='));   // --speed=3
    if (std::find(candidates.begin(), candidates.end(), word) != candidates.end()) continue;
    const std::string nearest = NearestWord(word, candidates);
    if (!nearest.empty()) return "did you mean \"" + nearest + "\"? ";
  }
  return {};
}

// --help and --version end with 0; a mistake in the arguments is a failure
// of kinetra like any other, and says where the right arguments are.
int ParseFailure(CLI::App& app, const CLI::ParseError& e, int argc, const char* const* argv,
                 std::ostream& out, std::ostream& err, Reporter& reporter) {
  if (e.get_exit_code() == 0) return app.exit(e, out, err);
  const std::vector<CLI::App*> chosen = app.get_subcommands();
  const CLI::App& command = chosen.empty() ? app : *chosen.front();
  const std::string help =
      chosen.empty() ? "kinetra --help" : "kinetra " + chosen.front()->get_name() + " --help";
  reporter.Error(std::string(e.what()) + "; " + NearestOption(command, argc, argv) + "see `" +
                 help + "`");
  return kToolFailureExitCode;
}

// A failure that is no KinetraError, while `doing` ("kinetra build"): out of
// memory, or one kinetra does not know, is told as plainly as it can be.
// Called inside a catch block.
void ReportUnexpected(const std::string& doing, Reporter& reporter) {
  try {
    throw;
  } catch (const std::bad_alloc&) {
    reporter.Error("out of memory during `" + doing +
                   "`: free some memory (close other programs), or ask for less at once "
                   "(smaller pictures, a smaller --scale), and try again");
  } catch (const std::exception& e) {
    reporter.Error("`" + doing + "` stopped: " + e.what() +
                   " (a failure kinetra has no advice for: if it happens again, report it with "
                   "the command line)");
  } catch (...) {
    reporter.Error("`" + doing +
                   "` stopped for a reason kinetra cannot tell: if it happens "
                   "again, report it with the command line");
  }
}

// The one place where a command's warnings and errors are printed.
int RunWork(const std::string& name, const CommandWork& work, Reporter& reporter,
            std::ostream& err) {
  std::vector<std::string> warnings;
  CommandContext context{reporter, warnings, err};
  try {
    const int code = work ? work(context) : 0;
    reporter.Warnings(warnings);
    return code;
  } catch (const KinetraError& e) {
    reporter.Warnings(warnings);
    reporter.Error(e);
  } catch (...) {
    reporter.Warnings(warnings);
    ReportUnexpected("kinetra " + name, reporter);
  }
  return kToolFailureExitCode;
}

int Main(int argc, const char* const* argv, std::ostream& out, std::ostream& err,
         Reporter& reporter) {
  CLI::App app{"KINETRA: runs, builds, inspects and exports TALONIX shows.", "kinetra"};
  app.require_subcommand(1);
  app.set_version_flag("--version", "kinetra " TALONIX_VERSION, "Print the version and exit");
  app.footer(
      "`kinetra COMMAND --help` lists one command's options; `man kinetra` tells every "
      "command, option and exit code.");
  // Every command is declared the same way: its options, then its work,
  // which is chosen only when the whole command line has been accepted.
  const std::vector<Command> commands = Commands();
  std::vector<CommandWork> works(commands.size());
  const Command* chosen = nullptr;
  for (size_t i = 0; i < commands.size(); ++i) {
    CLI::App* command = app.add_subcommand(commands[i].Name, commands[i].Description);
    command->footer("More in `man kinetra` (kinetra " + commands[i].Name +
                    ", and the exit codes).");
    works[i] = commands[i].Declare(*command);
    command->callback([&chosen, &commands, i] { chosen = &commands[i]; });
  }

  if (argc >= 2 && argv[1][0] != '-') {
    if (const std::optional<int> refused = RefuseUnknownCommand(app, argv[1], reporter)) {
      return *refused;
    }
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return ParseFailure(app, e, argc, argv, out, err, reporter);
  }
  return chosen ? RunWork(chosen->Name, works[chosen - commands.data()], reporter, err) : 0;
}

}  // namespace

int KinetraMain(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
  Reporter reporter(out, err);
  try {
    return Main(argc, argv, out, err, reporter);
  } catch (...) {
    try {
      ReportUnexpected("kinetra", reporter);
    } catch (...) {
      err << "kinetra: error: out of memory\n";  // no room even for the message
    }
    return kToolFailureExitCode;
  }
}

}  // namespace kinetra
