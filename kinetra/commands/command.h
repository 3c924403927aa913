// kinetra's commands, one file a command (run.cpp, build.cpp, ...) behind
// one table (command_table.cpp). A command declares its options on its own
// CLI11 subcommand and gives back its work, which runs once the whole
// command line has been accepted; KinetraMain (cli.h) dispatches to it,
// prints what it reports and turns its end into the exit code.
#pragma once

#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace kinetra {

class Reporter;

// What a command's work has at hand.
struct CommandContext {
  Reporter& Report;                    // results and notes; errors are KinetraErrors
  std::vector<std::string>& Warnings;  // printed after the work, whether it succeeds or not
  std::ostream& Progress;              // the error stream, where progress goes
};

// A command's work; its result is the exit code.
using CommandWork = std::function<int(CommandContext&)>;

struct Command {
  std::string Name;
  std::string Description;  // a line for `kinetra --help`
  // Declares the command's options on `command` and returns the work that
  // reads what they were given.
  CommandWork (*Declare)(CLI::App& command);
};

// Every command, in the order `kinetra --help` lists them.
std::vector<Command> Commands();

}  // namespace kinetra
