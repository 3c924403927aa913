// Show manifests: the TOML file that names a show's slides, their pictures,
// times, effects and options. Reading and checking one; slide_loader.h reads
// its pictures, manifest_writer.h writes one back for an extracted show.
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "display/display.h"
#include "kinetra/library/library_writer.h"
#include "kinetra/pictures/picture.h"
#include "kinetra/report.h"

namespace kinetra {

// The effect number of a name (exact, lower case), or nothing.
std::optional<int16_t> EffectByName(std::string_view name);
// The name of effect number `effect`; null for numbers outside 0..11.
const char* EffectName(int16_t effect);
// "box-in" for 6; the number itself for numbers outside 0..11.
std::string EffectText(int16_t effect);

// Checks a show name: 1 to 8 characters that DOS takes in a file name,
// upper-cased, not a device name, not beginning with "ZZZ". Returns the
// upper-cased name, or nothing with the reason in `why`.
std::optional<std::string> CheckShowName(std::string_view name, std::string& why);

struct ManifestSlide : SlideDescription {
  int Line = 0;                   // line of the slide's table in the manifest
  std::filesystem::path Picture;  // resolved against the manifest's folder
  PictureOptions Fitting;
  // A run of slides joined by direct changes takes one palette over all its
  // pictures when any slide of it asks for that.
  bool SharedPalette = false;
};

struct Manifest {
  std::filesystem::path File;
  std::string Name;  // upper-cased
  std::vector<ManifestSlide> Slides;
  // Read with ManifestErrors::Keep: what is wrong with it. LoadShow reports
  // these together with its pictures' problems.
  std::vector<Problem> Errors;
};

// What reading a manifest does with the problems it finds: throws them, or
// keeps them in Manifest::Errors so that its pictures can be checked in the
// same pass (the slides then hold what could be read, a setting in error
// left at its default).
enum class ManifestErrors { Throw, Keep };

// Reads and checks a manifest. Every problem found is reported at once in
// one KinetraError, each line naming the manifest and its line, in the order
// of their lines. Warnings are appended to `warnings`. A file that is no
// TOML is thrown either way.
Manifest ReadManifest(const std::filesystem::path& file, std::vector<std::string>& warnings,
                      ManifestErrors errors = ManifestErrors::Throw);
// The same for manifest text; `file` names it in messages and gives the
// folder that picture paths are relative to.
Manifest ParseManifest(std::string_view text, const std::filesystem::path& file,
                       std::vector<std::string>& warnings,
                       ManifestErrors errors = ManifestErrors::Throw);

// Problems found in a manifest and its pictures, each naming the manifest
// and its line: the errors kept until all are found, the warnings passed on
// at once.
struct ManifestProblems {
  std::string File;
  std::vector<Problem> Errors;
  std::vector<std::string>* Warnings;

  void Error(int line, const std::string& text) { Errors.push_back({File, line, text}); }
  void Warn(int line, const std::string& text) {
    Warnings->push_back(Problem{File, line, text}.Format());
  }
  // The errors in the order of their lines.
  void SortErrors() {
    std::stable_sort(Errors.begin(), Errors.end(),
                     [](const Problem& a, const Problem& b) { return a.Line < b.Line; });
  }
  // Throws every error found, if any, in the order of their lines.
  void ThrowErrors() {
    if (Errors.empty()) return;
    SortErrors();
    throw KinetraError(std::move(Errors));
  }
};

}  // namespace kinetra
