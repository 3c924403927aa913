// kinetra build, info, extract and template.
#include "kinetra/author_commands.h"

#include <algorithm>
#include <cstdio>

#include "kinetra/input_file.h"
#include "kinetra/library/dos_player.h"
#include "kinetra/library/library_writer.h"
#include "kinetra/library/root_file.h"
#include "kinetra/library/root_name.h"
#include "kinetra/manifest/manifest.h"
#include "kinetra/manifest/manifest_writer.h"
#include "kinetra/manifest/slide_loader.h"
#include "kinetra/output_file.h"
#include "kinetra/pictures/picture.h"
#include "kinetra/pictures/png.h"
#include "kinetra/report.h"
#include "kinetra/text.h"

namespace kinetra {

namespace fs = std::filesystem;

namespace {

// The root name an unbuilt player carries: the player refuses to run with a
// name that begins with "ZZZ".
constexpr const char* kTemplateRootName = "ZZZTEMPLATE";

// The manifest extract writes beside the pictures.
constexpr const char* kExtractedManifest = "show.toml";

}  // namespace

// A path given by the user is only checked for existence and returned as it is, with no search.
// With an empty path the player is looked for at places fixed relative to the running program, and
// the first regular file found wins. WriteTemplate calls this with a path only, so the search
// serves BuildShow.
fs::path FindPlayer(const fs::path& given) {
  if (!given.empty()) {
    std::error_code error;
    if (!fs::exists(given, error)) throw KinetraError(given.string(), "no such player file");
    return given;  // ReadWholeFile refuses what is not a regular file
  }
  std::vector<fs::path> candidates;
  std::error_code error;
  // On Linux this link names the running program's file. Where it cannot be read, the candidate
  // list stays empty and the error below leaves out its "looked for" part.
  const fs::path self = fs::read_symlink("/proc/self/exe", error);
  if (!error) {
    const fs::path dir = self.parent_path();
    // For a program at /b/kinetra/kinetra the places are /b/kinetra/talonix, then
    // /b/platform/desktop/talonix.
    candidates = {dir / "talonix", dir.parent_path() / "platform" / "desktop" / "talonix"};
  }
  std::string looked;
  for (const fs::path& candidate : candidates) {
    if (fs::is_regular_file(candidate, error)) return candidate;
    looked += (looked.empty() ? "" : ", ") + candidate.lexically_normal().string();
  }
  throw KinetraError("cannot find the desktop player talonix" +
                     (looked.empty() ? std::string() : " (looked for " + looked + ")") +
                     "; build it (cmake -DTALONIX_DESKTOP=ON), pass --player FILE, or build the "
                     "library alone with --root-only");
}

BuildResult BuildShow(const fs::path& manifestFile, const fs::path& outputDir,
                      const fs::path& player, bool rootOnly, std::vector<std::string>& warnings,
                      const std::function<void(size_t done, size_t total)>& progress) {
  // The manifest, the player copy, the pictures and the root file are all made in memory first. An
  // error in any of them leaves this function before the output folder is touched.
  const Manifest manifest = ReadManifest(manifestFile, warnings);
  // The player first: a missing one is told before the pictures take their time.
  Bytes playerCopy;
  fs::path playerFile;
  if (!rootOnly) {
    playerFile = FindPlayer(player);
    playerCopy =
        WithRootName(ReadWholeFile(playerFile, 256u << 20), manifest.Name, playerFile.string());
  }
  LoadOptions load;
  load.Progress = progress;
  const std::vector<SlideSpec> slides = LoadShow(manifest, warnings, load);
  Bytes root;
  try {
    root = BuildRootFile(slides, DosPlayerPart(manifest.Name));
  } catch (const std::exception& e) {
    // Whatever standard exception the library builder throws is turned into a KinetraError that
    // names the manifest, since callers are promised that type.
    throw KinetraError(manifestFile.string(), e.what());
  }

  BuildResult result;
  result.RootFile = outputDir / (manifest.Name + ".exe");
  result.SlideCount = slides.size();
  result.RootFileSize = root.size();
  StagedFiles files;
  files.MakeFolder(outputDir);
  files.Add(result.RootFile, root, false);
  if (!rootOnly) {
    // Player gets a value only here, so an empty optional in the result tells the caller that a
    // root-only build was made.
    result.Player = outputDir / manifest.Name;
    files.Add(*result.Player, playerCopy, true);
  }
  files.Commit();
  return result;
}

namespace {

// The file names extract gives its pictures: slide01.png .. slide70.png.
std::string ExtractedPictureName(int slide) {
  // The number is padded to at least two digits: 7 gives slide07.png. ExtractShow uses the same
  // function to write pictures and to recognise old ones, so the two cannot drift apart.
  char fileName[32];
  std::snprintf(fileName, sizeof fileName, "slide%02d.png", slide);
  return fileName;
}

bool IsExtractedPictureName(const std::string& name) {
  // Comparing with the names extract can generate, rather than parsing digits, keeps near misses
  // such as slide7.png or slide007.png out, so these stay the user's own files.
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
  // A folder that does not exist yet counts as holding no earlier show.
  if (!fs::is_directory(outputDir, error)) return found;
  for (const fs::directory_entry& entry : fs::directory_iterator(outputDir, error)) {
    const std::string name = entry.path().filename().string();
    if (name == kExtractedManifest || IsExtractedPictureName(name)) found.push_back(entry.path());
  }
  // Directory order is unspecified. Sorting makes the file named in ExtractShow's refusal the same
  // on every run; show.toml comes before the slide pictures when it is there.
  std::sort(found.begin(), found.end());
  return found;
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

  const Bytes contents = ReadWholeFile(rootFile);
  const RootFileInfo info = InspectRootFile(contents, true);
  if (info.HasErrors()) {
    const std::string name = rootFile.string();
    std::vector<Problem> problems = {
        {name, 0,
         "the root file is malformed; nothing extracted (`kinetra info " + name +
             "` shows what it holds; a show built by kinetra is never malformed)"}};
    for (const RootProblem& p : info.Problems) {
      // Only problems marked as errors are listed; the others do not stop an extract. A slide
      // number of 0 gets no "slide N" prefix.
      if (!p.Error) continue;
      problems.push_back(
          {name, 0,
           (p.Slide ? "slide " + std::to_string(p.Slide) + ": " : std::string()) + p.Text});
    }
    throw KinetraError(std::move(problems));
  }

  std::string why;
  std::string stem = rootFile.stem().string();
  // The file name becomes the show name if DOS would take it, upper-cased: demo.exe gives DEMO.
  // Any other stem, such as one longer than 8 characters, falls back to SHOW, and the reason is
  // dropped.
  const std::string showName = CheckShowName(stem, why).value_or("SHOW");

  StagedFiles files;
  files.MakeFolder(outputDir);
  std::vector<ManifestEntry> entries;
  const auto plain = [&](const std::string& text, int slide, const char* field) {
    const std::string out = PrintableAscii(text);
    if (out != text) {
      warnings.push_back(rootFile.string() + ": slide " + std::to_string(slide) + ": the " + field +
                         " holds characters other than printable ASCII; written as '?'");
    }
    return out;
  };
  for (const RootSlide& s : info.Slides) {
    const std::string fileName = ExtractedPictureName(s.Number);
    Palette6 palette = s.Palette;
    // The break limits this to one warning a slide, however many components are too large. It also
    // leaves the loop early, so the clamping needs its own full pass afterwards.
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
    // Brings over the shared slide fields in one assignment, among them the display time, the
    // effects and the direct change, which are not set again below. The texts are then overwritten
    // with their printable forms.
    static_cast<SlideDescription&>(entry) = s;
    entry.Picture = fileName;
    entry.Name = plain(s.Name, s.Number, "name");
    // ParseManifest refuses a slide name of more than 8 characters, so a longer one would make the
    // written show.toml unreadable.
    if (entry.Name.size() > 8) {
      warnings.push_back(rootFile.string() + ": slide " + std::to_string(s.Number) +
                         ": the name \"" + entry.Name + "\" is cut to 8 characters");
      entry.Name.resize(8);
    }
    entry.Description = plain(s.Description, s.Number, "description");
    entry.Options = plain(s.Options, s.Number, "options");
    // Has to be taken from the clamped palette that goes into the PNG. When it is false the
    // manifest says so, because a rebuild would otherwise ask for a black entry 0 by default.
    entry.BlackEntry0 = palette[0] == 0 && palette[1] == 0 && palette[2] == 0;
    entries.push_back(entry);
  }
  const std::string manifest = WriteManifestText(showName, entries);
  files.Add(outputDir / kExtractedManifest, Bytes(manifest.begin(), manifest.end()), false);
  files.Commit();

  // The earlier show's pictures that this one has no slide for.
  for (const fs::path& file : earlier) {
    // Old files are removed only after the commit, so a failure while writing the new show does
    // not reach this loop. The manifest is skipped because the commit has just written a new one
    // under that name.
    const std::string name = file.filename().string();
    if (name == kExtractedManifest) continue;
    const bool written =
        std::any_of(info.Slides.begin(), info.Slides.end(),
                    [&](const RootSlide& s) { return ExtractedPictureName(s.Number) == name; });
    std::error_code error;
    // remove returns false without an error when the file is already gone, which needs no warning.
    // Only a real failure is told, and it does not undo the extract.
    if (!written && !fs::remove(file, error) && error) {
      warnings.push_back(file.string() + ": cannot remove this picture of the earlier show: " +
                         error.message() + "; remove it by hand");
    }
  }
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
  // A bare file name has an empty parent path, and then there is no folder to make.
  if (output.has_parent_path()) files.MakeFolder(output.parent_path());
  files.Add(output, copy, true);
  files.Commit();
}

}  // namespace kinetra
