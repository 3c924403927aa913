// kinetra extract: the pictures as indexed PNG files and a manifest that
// rebuilds the show, replacing an earlier extract only when asked.
#include "kinetra/commands/extract.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>
#include <memory>

#include "kinetra/commands/command.h"
#include "kinetra/input_file.h"
#include "kinetra/library/root_file.h"
#include "kinetra/manifest/manifest.h"
#include "kinetra/manifest/manifest_writer.h"
#include "kinetra/output_file.h"
#include "kinetra/pictures/png.h"
#include "kinetra/report.h"
#include "kinetra/text.h"

namespace kinetra {

namespace fs = std::filesystem;

namespace {

// The manifest extract writes beside the pictures.
constexpr const char* kExtractedManifest = "show.toml";

// The file names extract gives its pictures: slide01.png .. slide70.png.
std::string ExtractedPictureName(int slide) {
  char fileName[32];
  std::snprintf(fileName, sizeof fileName, "slide%02d.png", slide);
  return fileName;
}

bool IsExtractedPictureName(const std::string& name) {
  for (int slide = 1; slide <= static_cast<int>(MaxSlides); ++slide) {
    if (name == ExtractedPictureName(slide)) return true;
  }
  return false;
}

// What an earlier extract left in `outputDir`: its manifest and the
// pictures named as extract names them. Anything else there is the user's.
std::vector<fs::path> EarlierExtract(const fs::path& outputDir) {
  std::vector<fs::path> found;
  std::error_code error;
  if (!fs::is_directory(outputDir, error)) return found;
  for (const fs::directory_entry& entry : fs::directory_iterator(outputDir, error)) {
    const std::string name = entry.path().filename().string();
    if (name == kExtractedManifest || IsExtractedPictureName(name)) found.push_back(entry.path());
  }
  std::sort(found.begin(), found.end());
  return found;
}

// The root file's slides, pictures decoded; KinetraError listing every
// error when it is malformed.
RootFileInfo ReadWellFormed(const fs::path& rootFile) {
  const RootFileInfo info = InspectRootFile(ReadRootFile(rootFile), true);
  if (!info.HasErrors()) return info;
  const std::string name = rootFile.string();
  std::vector<Problem> problems = {
      {name, 0,
       "the root file is malformed; nothing extracted (`kinetra info " + name +
           "` shows what it holds; a show built by kinetra is never malformed)"}};
  for (const RootProblem& p : info.Problems) {
    if (!p.Error) continue;
    problems.push_back(
        {name, 0, (p.Slide ? "slide " + std::to_string(p.Slide) + ": " : std::string()) + p.Text});
  }
  throw KinetraError(std::move(problems));
}

// What the warnings about one slide begin with.
std::string SlideWhere(const fs::path& rootFile, int slide) {
  return rootFile.string() + ": slide " + std::to_string(slide) + ": ";
}

// The slide's palette as a PNG file can hold it, components held to 63.
Palette6 ExtractedPalette(const RootSlide& s, const fs::path& rootFile,
                          std::vector<std::string>& warnings) {
  Palette6 palette = s.Palette;
  for (uint8_t& component : palette) {
    if (component > 63) {
      warnings.push_back(SlideWhere(rootFile, s.Number) +
                         "palette components above 63 are written as 63");
      break;
    }
  }
  for (uint8_t& component : palette) component = std::min<uint8_t>(component, 63);
  if (s.StandsFor != PictureSize) {
    warnings.push_back(SlideWhere(rootFile, s.Number) +
                       "the block does not stand for exactly 64000 bytes; the picture is "
                       "written as far as it goes, the rest black");
  }
  return palette;
}

// The slide as the manifest names it: its texts in printable ASCII, its
// name cut to the manifest's 8 characters.
ManifestEntry EntryOf(const RootSlide& s, const Palette6& palette, const fs::path& rootFile,
                      std::vector<std::string>& warnings) {
  const auto plain = [&](const std::string& text, const char* field) {
    const std::string out = PrintableAscii(text);
    if (out != text) {
      warnings.push_back(SlideWhere(rootFile, s.Number) + "the " + field +
                         " holds characters other than printable ASCII; written as '?'");
    }
    return out;
  };
  ManifestEntry entry;
  static_cast<SlideDescription&>(entry) = s;
  entry.Picture = ExtractedPictureName(s.Number);
  entry.Name = plain(s.Name, "name");
  if (entry.Name.size() > 8) {
    warnings.push_back(SlideWhere(rootFile, s.Number) + "the name \"" + entry.Name +
                       "\" is cut to 8 characters");
    entry.Name.resize(8);
  }
  entry.Description = plain(s.Description, "description");
  entry.Options = plain(s.Options, "options");
  entry.BlackEntry0 = palette[0] == 0 && palette[1] == 0 && palette[2] == 0;
  return entry;
}

// The earlier show's pictures that this one has no slide for.
void RemoveEarlierPictures(const std::vector<fs::path>& earlier, const RootFileInfo& info,
                           std::vector<std::string>& warnings) {
  for (const fs::path& file : earlier) {
    const std::string name = file.filename().string();
    if (name == kExtractedManifest) continue;
    const bool written =
        std::any_of(info.Slides.begin(), info.Slides.end(),
                    [&](const RootSlide& s) { return ExtractedPictureName(s.Number) == name; });
    std::error_code error;
    if (!written && !fs::remove(file, error) && error) {
      warnings.push_back(file.string() + ": cannot remove this picture of the earlier show: " +
                         error.message() + "; remove it by hand");
    }
  }
}

struct ExtractArguments {
  std::string File, Output;
  bool Force = false;
};

CommandWork DeclareExtract(CLI::App& c) {
  auto args = std::make_shared<ExtractArguments>();
  c.add_option("file", args->File, "A root file (NAME.exe)")->required();
  c.add_option("dir", args->Output, "Folder to write into")->required();
  c.add_flag("-f,--force", args->Force,
             "Replace an earlier show in DIR: overwrite its show.toml and remove its "
             "slideNN.png pictures that the new show has no slide for");
  return [args](CommandContext& context) {
    ExtractShow(args->File, args->Output, context.Warnings, args->Force);
    context.Report.Result("Extracted " + args->File + " into " + args->Output +
                          " (show.toml and one PNG file a slide)");
    return 0;
  };
}

}  // namespace

void ExtractShow(const fs::path& rootFile, const fs::path& outputDir,
                 std::vector<std::string>& warnings, bool force) {
  // An earlier show in the folder is replaced only on request, and then
  // as a whole: none of its pictures stays behind.
  const std::vector<fs::path> earlier = EarlierExtract(outputDir);
  if (!earlier.empty() && !force) {
    throw KinetraError(earlier.front().string(),
                       "already there (from an earlier extract?); nothing extracted. Extract "
                       "into another folder, or add --force to replace that show: its show.toml "
                       "and its slideNN.png pictures");
  }
  const RootFileInfo info = ReadWellFormed(rootFile);
  std::string why;
  const std::string showName = CheckShowName(rootFile.stem().string(), why).value_or("SHOW");

  StagedFiles files;
  files.MakeFolder(outputDir);
  std::vector<ManifestEntry> entries;
  for (const RootSlide& s : info.Slides) {
    const Palette6 palette = ExtractedPalette(s, rootFile, warnings);
    files.Add(outputDir / ExtractedPictureName(s.Number), EncodeIndexedPng(s.Picture, palette));
    entries.push_back(EntryOf(s, palette, rootFile, warnings));
  }
  const std::string manifest = WriteManifestText(showName, entries);
  files.Add(outputDir / kExtractedManifest, Bytes(manifest.begin(), manifest.end()));
  files.Commit();
  RemoveEarlierPictures(earlier, info, warnings);
}

Command ExtractCommand() {
  return {"extract", "Write a root file's pictures as PNG files and a manifest that rebuilds it",
          DeclareExtract};
}

}  // namespace kinetra
