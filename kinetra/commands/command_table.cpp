// The table of commands: a new command is a file of its own that defines
// its registration, and a row here.
#include "kinetra/commands/command.h"

namespace kinetra {

// Each defined in its command's file.
Command RunCommand();
Command BuildCommand();
Command InfoCommand();
Command ExtractCommand();
Command TemplateCommand();
Command SampleCommand();
Command ExportCommand();
Command WebCommand();
Command UpgradeCommand();

std::vector<Command> Commands() {
  return {RunCommand(),    BuildCommand(),  InfoCommand(), ExtractCommand(), TemplateCommand(),
          SampleCommand(), ExportCommand(), WebCommand(),  UpgradeCommand()};
}

}  // namespace kinetra
