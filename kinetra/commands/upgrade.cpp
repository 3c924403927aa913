// kinetra upgrade: a copy of a show whose player part is TALONIX for DOS,
// for a root file that holds another player (an old show) or none, with its
// library byte for byte.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cctype>
#include <memory>
#include <string>
#include <system_error>

#include "kinetra/commands/command.h"
#include "kinetra/input_file.h"
#include "kinetra/library/dos_player.h"
#include "kinetra/library/root_file.h"
#include "kinetra/manifest/manifest.h"
#include "kinetra/output_file.h"
#include "kinetra/report.h"

namespace kinetra {
namespace {

namespace fs = std::filesystem;

struct UpgradeArguments {
  std::string Show, Copy;
  bool Force = false;
};

// The root name of the copy: its file name without ".exe", a DOS name, as
// the player looks for NAME.exe in the current directory.
std::string CopyRootName(const fs::path& copy) {
  std::string extension = copy.extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  if (extension != ".EXE") {
    throw KinetraError(copy.string(),
                       "a root file is named NAME.exe: DOS runs it by that name, and its player "
                       "looks for NAME.exe; name the copy so");
  }
  std::string why;
  const std::optional<std::string> name = CheckShowName(copy.stem().string(), why);
  if (!name) {
    throw KinetraError(copy.string(),
                       why + "; the copy's name is the root name that its player looks for");
  }
  return *name;
}

int Upgrade(const UpgradeArguments& args, CommandContext& context) {
  const fs::path show = args.Show, copy = args.Copy;
  const std::string rootName = CopyRootName(copy);
  std::error_code error;
  if (fs::is_directory(copy, error)) throw KinetraError(copy.string(), "is a folder");
  if (fs::exists(fs::symlink_status(copy, error)) && !args.Force) {
    throw KinetraError(copy.string(),
                       "already there; nothing written. Name another file, or add --force to "
                       "replace it");
  }
  // Read whole before anything is written, so that the copy may replace the
  // show itself (with --force).
  const Bytes old = ReadRootFile(show);
  const RootFileInfo info = InspectRootFile(old);
  Bytes upgraded = DosPlayerPart(rootName);
  upgraded.resize(LibraryOffset, 0);
  upgraded.insert(upgraded.end(), old.begin() + LibraryOffset, old.end());

  StagedFiles files;
  if (copy.has_parent_path()) files.MakeFolder(copy.parent_path());
  files.Add(copy, upgraded);
  files.Commit();

  if (info.HasErrors()) {
    context.Warnings.push_back(show.string() +
                               ": its library has faults at which the player stops, copied as "
                               "they are (see `kinetra info " +
                               show.string() + "`)");
  }
  const std::string before = info.Player.What == PlayerPartInfo::Kind::Empty ? "was empty"
                             : info.Player.What == PlayerPartInfo::Kind::TalonixDos
                                 ? "held TALONIX for DOS, root name " + info.Player.RootName
                                 : "held another program";
  context.Report.Result("Wrote " + copy.string() + ": TALONIX for DOS, root name " + rootName +
                        ", and the library of " + show.string() + " byte for byte (" +
                        std::to_string(info.Count) + (info.Count == 1 ? " slide" : " slides") +
                        "; its player part " + before + ")");
  return 0;
}

CommandWork DeclareUpgrade(CLI::App& c) {
  auto args = std::make_shared<UpgradeArguments>();
  c.add_option("SHOW", args->Show, "The show's root file, of any name")->required();
  c.add_option("COPY", args->Copy,
               "The copy to write (NAME.exe; NAME, up to 8 characters, becomes its root name)")
      ->required();
  c.add_flag("-f,--force", args->Force, "Replace COPY when it is there");
  return [args](CommandContext& context) { return Upgrade(*args, context); };
}

}  // namespace

Command UpgradeCommand() {
  return {"upgrade",
          "Copy a show with TALONIX for DOS as its player (for an old show with another player "
          "or none), its library byte for byte",
          DeclareUpgrade};
}

}  // namespace kinetra
