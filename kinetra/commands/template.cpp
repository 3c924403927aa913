#include "kinetra/commands/template.h"

#include <CLI/CLI.hpp>
#include <memory>
#include <string>

#include "kinetra/commands/build.h"
#include "kinetra/commands/command.h"
#include "kinetra/input_file.h"
#include "kinetra/library/dos_player.h"
#include "kinetra/library/root_name.h"
#include "kinetra/output_file.h"
#include "kinetra/report.h"
#include "library/library.h"

namespace kinetra {

namespace fs = std::filesystem;

namespace {

// The root name an unbuilt player carries: the player refuses to run with a
// name that begins with "ZZZ".
constexpr const char* kTemplateRootName = "ZZZTEMPLATE";

struct TemplateArguments {
  std::string Output, Player;
};

CommandWork DeclareTemplate(CLI::App& c) {
  auto args = std::make_shared<TemplateArguments>();
  c.add_option("-o,--output", args->Output, "The file to write")->required();
  c.add_option("--player", args->Player,
               "A player to copy instead of the DOS player (the 16000-byte player part of a root "
               "file)");
  return [args](CommandContext& context) {
    WriteTemplate(args->Output, args->Player);
    context.Report.Result("Wrote the unbuilt player " + args->Output);
    return 0;
  };
}

}  // namespace

void WriteTemplate(const fs::path& output, const fs::path& player) {
  Bytes copy;
  if (player.empty()) {
    // The DOS player as the player part of a root file: 16000 bytes, to
    // which an authoring program appends a library.
    copy = DosPlayerPart(kTemplateRootName);
    copy.resize(LibraryOffset, 0);
  } else {
    const fs::path playerFile = FindPlayer(player);
    copy =
        WithRootName(ReadWholeFile(playerFile, 256u << 20), kTemplateRootName, playerFile.string());
  }
  StagedFiles files;
  if (output.has_parent_path()) files.MakeFolder(output.parent_path());
  files.Add(output, copy, true);
  files.Commit();
}

Command TemplateCommand() {
  return {"template", "Write an unbuilt player, which refuses to run until kinetra builds a show",
          DeclareTemplate};
}

}  // namespace kinetra
