// kinetra build: a show's root file from its manifest, and a copy of the
// desktop player beside it.
#include "kinetra/commands/build.h"

#include <CLI/CLI.hpp>
#include <memory>
#include <new>
#include <string>

#include "kinetra/commands/command.h"
#include "kinetra/input_file.h"
#include "kinetra/library/dos_player.h"
#include "kinetra/library/library_writer.h"
#include "kinetra/library/root_name.h"
#include "kinetra/manifest/manifest.h"
#include "kinetra/manifest/slide_loader.h"
#include "kinetra/output_file.h"
#include "kinetra/progress.h"
#include "kinetra/report.h"

namespace kinetra {

namespace fs = std::filesystem;

// A given path is used or refused and is never replaced by a search. An empty one starts the
// search beside the running program.
fs::path FindPlayer(const fs::path& given) {
  if (!given.empty()) {
    std::error_code error;
    if (!fs::exists(given, error)) throw KinetraError(given.string(), "no such player file");
    return given;  // ReadWholeFile refuses what is not a regular file
  }
  std::vector<fs::path> candidates;
  std::error_code error;
  // This link leads to the running program itself, so the search does not depend on the current
  // folder. If it cannot be read, the candidate list stays empty and the final message leaves out
  // where it looked.
  const fs::path self = fs::read_symlink("/proc/self/exe", error);
  if (!error) {
    const fs::path dir = self.parent_path();
    // For a program at b/tools/kinetra these are b/tools/talonix and b/frontends/desktop/talonix,
    // tried in that order.
    candidates = {dir / "talonix", dir.parent_path() / "frontends" / "desktop" / "talonix"};
  }
  std::string looked;
  for (const fs::path& candidate : candidates) {
    // The error_code form makes a missing or unreadable candidate count as no match instead of
    // throwing, so the next one gets its turn.
    if (fs::is_regular_file(candidate, error)) return candidate;
    looked += (looked.empty() ? "" : ", ") + candidate.lexically_normal().string();
  }
  throw KinetraError("cannot find the desktop player talonix" +
                     (looked.empty() ? std::string() : " (looked for " + looked + ")") +
                     "; build it (cmake -DTALONIX_DESKTOP=ON), pass --player FILE, or build the "
                     "library alone with --root-only");
}

// Everything is read, checked and built in memory before the first output file is staged, so a bad
// manifest, player or picture stops the build before the output folder is touched.
BuildResult BuildShow(const fs::path& manifestFile, const fs::path& outputDir,
                      const fs::path& player, bool rootOnly, std::vector<std::string>& warnings,
                      const std::function<void(size_t done, size_t total)>& progress) {
  // The manifest's problems are kept to be told with its pictures': every
  // problem in one pass.
  const Manifest manifest = ReadManifest(manifestFile, warnings, ManifestErrors::Keep);
  // The player first: a missing one is told, with the manifest's problems,
  // before the pictures take their time.
  Bytes playerCopy;
  fs::path playerFile;
  if (!rootOnly) {
    try {
      playerFile = FindPlayer(player);
    } catch (const KinetraError& e) {
      // With a clean manifest the player's error goes on unchanged. Otherwise both sets of
      // problems are joined, the manifest's first, into one error.
      if (manifest.Errors.empty()) throw;
      std::vector<Problem> problems = manifest.Errors;
      problems.insert(problems.end(), e.Problems().begin(), e.Problems().end());
      throw KinetraError(std::move(problems));
    }
    // Without the show's name (a manifest in error) the build stops below.
    if (manifest.Errors.empty()) {
      // Filling in the name here also makes an unsuitable player, or a name above 11 characters,
      // fail before any picture is read.
      playerCopy =
          WithRootName(ReadWholeFile(playerFile, 256u << 20), manifest.Name, playerFile.string());
    }
  }
  LoadOptions load;
  load.Progress = progress;
  // LoadShow must throw when the manifest holds kept errors: the steps after it use manifest.Name,
  // and playerCopy was left empty in that case.
  const std::vector<SlideSpec> slides = LoadShow(manifest, warnings, load);
  Bytes root;
  try {
    root = BuildRootFile(slides, DosPlayerPart(manifest.Name));
  } catch (const std::bad_alloc&) {
    // bad_alloc is itself a std::exception, so it needs its own handler first. It passes through
    // unchanged so that the command line can give its advice on memory, and is not blamed on the
    // manifest.
    throw;
  } catch (const std::exception& e) {
    throw KinetraError(manifestFile.string(), e.what());
  }

  BuildResult result;
  result.RootFile = outputDir / (manifest.Name + ".exe");
  result.SlideCount = slides.size();
  result.RootFileSize = root.size();
  StagedFiles files;
  // The folder and both files go through one StagedFiles, and Commit comes after the last Add, so
  // the library and its player are handed over together.
  files.MakeFolder(outputDir);
  files.Add(result.RootFile, root, false);
  if (!rootOnly) {
    // Player is set only when a copy is written; ReportBuilt goes by its presence.
    result.Player = outputDir / manifest.Name;
    files.Add(*result.Player, playerCopy, true);
  }
  files.Commit();
  return result;
}

namespace {

// The options as typed. An empty Player means that FindPlayer searches.
struct BuildArguments {
  std::string Manifest, Output = ".", Player;
  bool RootOnly = false, Quiet = false;
};

// "Built DIR/NAME.exe (N slides, M bytes) and DIR/NAME", and how to play it.
void ReportBuilt(const BuildResult& result, Reporter& reporter) {
  reporter.Result("Built " + result.RootFile.string() + " (" + std::to_string(result.SlideCount) +
                  (result.SlideCount == 1 ? " slide, " : " slides, ") +
                  std::to_string(result.RootFileSize) + " bytes)" +
                  (result.Player ? " and " + result.Player->string() : std::string()));
  // With output folder "out" the hint is "cd out && ./NAME", and with "." it is just "./NAME".
  // After --root-only there is no player to start, so no hint is given.
  if (result.Player) {
    const std::string folder = result.Player->parent_path().string();
    const std::string player = "./" + result.Player->filename().string();
    reporter.Result("Play it with: " +
                    (folder.empty() || folder == "." ? player : "cd " + folder + " && " + player));
  }
}

CommandWork DeclareBuild(CLI::App& c) {
  // CLI11 writes into these fields during parsing, after this function has returned. The shared
  // pointer held by the returned work keeps them alive until then and for the run itself.
  auto args = std::make_shared<BuildArguments>();
  c.add_option("manifest", args->Manifest, "The show's manifest (TOML)")->required();
  c.add_option("-o,--output", args->Output, "Folder to write into (default: .)");
  c.add_option("--player", args->Player,
               "The desktop player to copy (default: talonix beside kinetra)");
  c.add_flag("--root-only", args->RootOnly,
             "Write only NAME.exe (the DOS player and the library), without a copy of the desktop "
             "player");
  c.add_flag("--quiet", args->Quiet, "No progress on the error stream");
  return [args](CommandContext& context) {
    // A bar on a terminal only: a build takes seconds, and a log is better
    // without its lines.
    const ProgressStyle style = ProgressStyleFor(context.Progress, args->Quiet);
    // Any style other than a bar is turned into Off here.
    Progress progress(context.Progress, style == ProgressStyle::Bar ? style : ProgressStyle::Off,
                      "Reading pictures", [](double done, double total, double) {
                        return std::to_string(static_cast<int>(done)) + " of " +
                               std::to_string(static_cast<int>(total)) + " slides";
                      });
    const BuildResult result =
        BuildShow(args->Manifest, args->Output, args->Player, args->RootOnly, context.Warnings,
                  [&progress](size_t done, size_t total) {
                    progress.Update(static_cast<double>(done), static_cast<double>(total));
                  });
    // The progress display is closed before the result is printed. When BuildShow throws, neither
    // line is reached.
    progress.Finish();
    ReportBuilt(result, context.Report);
    return 0;
  };
}

}  // namespace

// The row that Commands() lists; DeclareBuild is passed as a plain function pointer, so it cannot
// capture anything.
Command BuildCommand() {
  return {"build",
          "Build a show: DIR/NAME.exe, the library, and DIR/NAME, the player that shows it",
          DeclareBuild};
}

}  // namespace kinetra
