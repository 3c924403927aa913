// talonix: the slide-show player on the desktop. With no arguments it plays
// the root file under its built-in name in the current directory, as on DOS;
// given a root file, it plays that one from wherever it lies.
#include <cstdio>
#include <string>

#include "frontends/desktop/arguments.h"
#include "frontends/desktop/break_signal.h"
#include "frontends/desktop/desktop_player.h"
#include "frontends/desktop/terminal.h"

int main(int argc, char** argv) {
  const desk::Arguments arguments = desk::ParseArguments(argc, argv);
  switch (arguments.What) {
    case desk::Arguments::Action::Help:
      std::fputs(desk::UsageText().c_str(), stdout);
      return 0;
    case desk::Arguments::Action::Version:
      std::fputs(desk::VersionText().c_str(), stdout);
      return 0;
    case desk::Arguments::Action::Refuse:
      std::fprintf(stderr, "talonix: %s\nTry 'talonix --help'.\n", arguments.Problem.c_str());
      return desk::kCommandLineExitCode;
    case desk::Arguments::Action::Play:
      break;
  }
  if (!arguments.RootFile.empty()) {
    const std::string problem = desk::RootFileProblem(arguments.RootFile);
    if (!problem.empty()) {
      std::fprintf(stderr, "%s\n", problem.c_str());
      return desk::kCommandLineExitCode;
    }
  }
  desk::DesktopPlayer player;
  std::string error;
  if (!player.Open(error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return desk::kNoDisplayExitCode;
  }
  desk::InstallBreakSignal();
  // Without a terminal the closing notice or an error line would be seen
  // nowhere: the window keeps it until a key.
  player.KeepLastScreen(!desk::TerminalAttached());
  const emu::RunResult result = emu::Run(player.MakeConfig(arguments));
  player.HoldLastScreen();
  player.Close();
  return result.ExitCode;
}
