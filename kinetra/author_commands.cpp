// kinetra build, info, extract and template.
#include "kinetra/author_commands.h"

#include <cstdio>
#include <iostream>
#include <memory>

#include "kinetra/author_manifest.h"
#include "kinetra/author_pictures.h"
#include "kinetra/author_rootfile.h"
#include "kinetra/dos_player.h"
#include "kinetra/library_writer.h"
#include "kinetra/output_file.h"

namespace kinetra {

namespace fs = std::filesystem;

namespace {

// The root name an unbuilt player carries: the player refuses to run with a
// name that begins with "ZZZ".
constexpr const char* kTemplateRootName = "ZZZTEMPLATE";

// The output of one command: its files replace what is there together or
// not at all, and a folder it created is gone again when it fails.
class StagedFiles {
 public:
  void MakeFolder(const fs::path& folder) {
    if (!files_.MakeFolder(folder)) throw AuthorError(files_.Error());
  }
  void Add(const fs::path& final, const Bytes& bytes, bool executable) {
    if (!files_.Add(final, bytes.data(), bytes.size(), executable)) {
      throw AuthorError(files_.Error());
    }
  }
  void Commit() {
    if (!files_.Commit()) throw AuthorError(files_.Error());
  }

 private:
  OutputFiles files_;
};

void PrintWarnings(const std::vector<std::string>& warnings) {
  for (const std::string& w : warnings) std::cerr << "kinetra: warning: " << w << "\n";
}

// Runs one command's work: messages of a failure go to standard error and
// the command ends with exit code 1.
template <typename Work>
void Run(Work work) {
  std::vector<std::string> warnings;
  try {
    work(warnings);
  } catch (const AuthorError& e) {
    PrintWarnings(warnings);
    std::string text = e.what();
    size_t start = 0;
    while (start <= text.size()) {
      const size_t end = text.find('\n', start);
      std::cerr << "kinetra: error: " << text.substr(start, end - start) << "\n";
      if (end == std::string::npos) break;
      start = end + 1;
    }
    throw CLI::RuntimeError(1);
  }
  PrintWarnings(warnings);
}

}  // namespace

fs::path FindPlayer(const fs::path& given) {
  if (!given.empty()) {
    std::error_code error;
    if (!fs::exists(given, error)) throw AuthorError(given.string() + ": no such player file");
    return given;  // ReadWholeFile refuses what is not a regular file
  }
  std::vector<fs::path> candidates;
  std::error_code error;
  const fs::path self = fs::read_symlink("/proc/self/exe", error);
  if (!error) {
    const fs::path dir = self.parent_path();
    candidates = {dir / "talonix", dir.parent_path() / "platform" / "desktop" / "talonix"};
  }
  std::string looked;
  for (const fs::path& candidate : candidates) {
    if (fs::is_regular_file(candidate, error)) return candidate;
    looked += (looked.empty() ? "" : ", ") + candidate.lexically_normal().string();
  }
  throw AuthorError("cannot find the desktop player talonix" +
                    (looked.empty() ? std::string() : " (looked for " + looked + ")") +
                    "; build it (cmake -DTALONIX_DESKTOP=ON), pass --player FILE, or build the "
                    "library alone with --root-only");
}

BuildResult BuildShow(const fs::path& manifestFile, const fs::path& outputDir,
                      const fs::path& player, bool rootOnly, std::vector<std::string>& warnings) {
  const Manifest manifest = ReadManifest(manifestFile, warnings);
  const std::vector<SlideSpec> slides = LoadShow(manifest, warnings);
  Bytes root;
  try {
    root = BuildRootFile(slides, DosPlayerPart(manifest.Name));
  } catch (const std::exception& e) {
    throw AuthorError(manifestFile.string() + ": " + e.what());
  }
  Bytes playerCopy;
  fs::path playerFile;
  if (!rootOnly) {
    playerFile = FindPlayer(player);
    playerCopy =
        WithRootName(ReadWholeFile(playerFile, 256u << 20), manifest.Name, playerFile.string());
  }

  BuildResult result;
  result.RootFile = outputDir / (manifest.Name + ".exe");
  result.SlideCount = slides.size();
  result.RootFileSize = root.size();
  StagedFiles files;
  files.MakeFolder(outputDir);
  files.Add(result.RootFile, root, false);
  if (!rootOnly) {
    result.Player = outputDir / manifest.Name;
    files.Add(*result.Player, playerCopy, true);
  }
  files.Commit();
  return result;
}

void ExtractShow(const fs::path& rootFile, const fs::path& outputDir,
                 std::vector<std::string>& warnings) {
  const Bytes contents = ReadWholeFile(rootFile);
  const RootFileInfo info = InspectRootFile(contents, true);
  if (info.HasErrors()) {
    std::string text = rootFile.string() + ": the root file is malformed; nothing extracted";
    for (const RootProblem& p : info.Problems) {
      if (!p.Error) continue;
      text += "\n" + rootFile.string() + ": " +
              (p.Slide ? "slide " + std::to_string(p.Slide) + ": " : std::string()) + p.Text;
    }
    throw AuthorError(text);
  }

  std::string why;
  std::string stem = rootFile.stem().string();
  const std::string showName = CheckShowName(stem, why).value_or("SHOW");

  StagedFiles files;
  files.MakeFolder(outputDir);
  std::vector<ManifestEntry> entries;
  const auto plain = [&](const std::string& text, int slide, const char* field) {
    std::string out;
    for (char c : text) out += (c >= 0x20 && c <= 0x7E) ? c : '?';
    if (out != text) {
      warnings.push_back(rootFile.string() + ": slide " + std::to_string(slide) + ": the " + field +
                         " holds characters other than printable ASCII; written as '?'");
    }
    return out;
  };
  for (const RootSlide& s : info.Slides) {
    char fileName[32];
    std::snprintf(fileName, sizeof fileName, "slide%02d.png", s.Number);
    Palette6 palette = s.Palette;
    for (uint8_t& component : palette) {
      if (component > 63) {
        warnings.push_back(rootFile.string() + ": slide " + std::to_string(s.Number) +
                           ": palette components above 63 are written as 63");
        break;
      }
    }
    for (uint8_t& component : palette) component = std::min<uint8_t>(component, 63);
    if (s.StandsFor != PictureSize) {
      warnings.push_back(rootFile.string() + ": slide " + std::to_string(s.Number) +
                         ": the block does not stand for exactly 64000 bytes; the picture is "
                         "written as far as it goes, the rest black");
    }
    files.Add(outputDir / fileName, EncodeIndexedPng(s.Picture, palette), false);

    ManifestEntry entry;
    entry.Picture = fileName;
    entry.Name = plain(s.Name, s.Number, "name");
    if (entry.Name.size() > 8) {
      warnings.push_back(rootFile.string() + ": slide " + std::to_string(s.Number) +
                         ": the name \"" + entry.Name + "\" is cut to 8 characters");
      entry.Name.resize(8);
    }
    entry.Description = plain(s.Description, s.Number, "description");
    entry.DisplayTime = s.Seconds;
    entry.EntryEffect = s.EntryEffect;
    entry.ExitEffect = s.ExitEffect;
    entry.DirectChange = s.DirectChange;
    entry.Options = plain(s.Options, s.Number, "options");
    entry.BlackEntry0 = palette[0] == 0 && palette[1] == 0 && palette[2] == 0;
    entries.push_back(entry);
  }
  const std::string manifest = WriteManifestText(showName, entries);
  files.Add(outputDir / "show.toml", Bytes(manifest.begin(), manifest.end()), false);
  files.Commit();
}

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

void AddAuthoringCommands(CLI::App& app) {
  struct BuildOptions {
    std::string Manifest, Output = ".", Player;
    bool RootOnly = false;
  };
  auto build = std::make_shared<BuildOptions>();
  CLI::App* buildCommand = app.add_subcommand(
      "build", "Build a show: DIR/NAME.exe, the library, and DIR/NAME, the player that shows it");
  buildCommand->add_option("manifest", build->Manifest, "The show's manifest (TOML)")->required();
  buildCommand->add_option("-o,--output", build->Output, "Folder to write into (default: .)");
  buildCommand->add_option("--player", build->Player,
                           "The desktop player to copy (default: talonix beside kinetra)");
  buildCommand->add_flag("--root-only", build->RootOnly,
                         "Write only NAME.exe (the DOS player and the library), without a copy "
                         "of the desktop player");
  buildCommand->callback([build] {
    Run([&](std::vector<std::string>& warnings) {
      const BuildResult result =
          BuildShow(build->Manifest, build->Output, build->Player, build->RootOnly, warnings);
      PrintWarnings(warnings);
      warnings.clear();
      std::cout << "Built " << result.RootFile.string() << " (" << result.SlideCount
                << (result.SlideCount == 1 ? " slide, " : " slides, ") << result.RootFileSize
                << " bytes)";
      if (result.Player) std::cout << " and " << result.Player->string();
      std::cout << "\n";
      if (result.Player) {
        std::cout << "Play it with: cd " << result.Player->parent_path().string() << " && ./"
                  << result.Player->filename().string() << "\n";
      }
    });
  });

  struct InfoOptions {
    std::string File;
    bool Json = false;
  };
  auto info = std::make_shared<InfoOptions>();
  CLI::App* infoCommand =
      app.add_subcommand("info", "Print the slide table of a root file and what is wrong with it");
  infoCommand->add_option("file", info->File, "A root file (NAME.exe)")->required();
  infoCommand->add_flag("--json", info->Json, "Print JSON");
  infoCommand->callback([info] {
    Run([&](std::vector<std::string>&) {
      const RootFileInfo result = InspectRootFile(ReadWholeFile(info->File));
      std::cout << (info->Json ? FormatInfoJson(info->File, result)
                               : FormatInfoText(info->File, result));
      std::cout.flush();
      // A malformed file is reported above; the exit code says so too.
      if (result.HasErrors()) throw CLI::RuntimeError(1);
    });
  });

  struct ExtractOptions {
    std::string File, Output;
  };
  auto extract = std::make_shared<ExtractOptions>();
  CLI::App* extractCommand = app.add_subcommand(
      "extract", "Write a root file's pictures as PNG files and a manifest that rebuilds it");
  extractCommand->add_option("file", extract->File, "A root file (NAME.exe)")->required();
  extractCommand->add_option("dir", extract->Output, "Folder to write into")->required();
  extractCommand->callback([extract] {
    Run([&](std::vector<std::string>& warnings) {
      ExtractShow(extract->File, extract->Output, warnings);
      std::cout << "Extracted " << extract->File << " into " << extract->Output
                << " (show.toml and one PNG file a slide)\n";
    });
  });

  struct TemplateOptions {
    std::string Output, Player;
  };
  auto templ = std::make_shared<TemplateOptions>();
  CLI::App* templateCommand = app.add_subcommand(
      "template", "Write an unbuilt player, which refuses to run until kinetra builds a show");
  templateCommand->add_option("-o,--output", templ->Output, "The file to write")->required();
  templateCommand->add_option(
      "--player", templ->Player,
      "A player to copy instead of the DOS player (the 16000-byte player part of a root file)");
  templateCommand->callback([templ] {
    Run([&](std::vector<std::string>&) {
      WriteTemplate(templ->Output, templ->Player);
      std::cout << "Wrote the unbuilt player " << templ->Output << "\n";
    });
  });
}

}  // namespace kinetra
