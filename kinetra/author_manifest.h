// Show manifests: the TOML file that names a show's slides, their pictures,
// times, effects and options. Reading one, turning it into slide specs, and
// writing one back for an extracted show.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "display/display.h"
#include "kinetra/library_writer.h"
#include "kinetra/pictures/picture.h"

namespace kinetra {

// The effect number of a name (exact, lower case), or nothing.
std::optional<int16_t> EffectByName(std::string_view name);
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
};

// Reads and checks a manifest. Every problem found is reported at once in
// one KinetraError, each line naming the manifest and its line. Warnings are
// appended to `warnings`.
Manifest ReadManifest(const std::filesystem::path& file, std::vector<std::string>& warnings);
// The same for manifest text; `file` names it in messages and gives the
// folder that picture paths are relative to.
Manifest ParseManifest(std::string_view text, const std::filesystem::path& file,
                       std::vector<std::string>& warnings);

struct LoadOptions {
  // Slides read side by side; 0: one a processor. The slides are the same
  // for any number.
  unsigned Threads = 0;
  // After each slide or run of slides that share a palette: slides done and
  // in all. Called from the reading threads, one call at a time.
  std::function<void(size_t done, size_t total)> Progress;
};

// Reads every slide's picture and makes the slide specs for the library
// writer. Problems with pictures name the manifest line and the file, in
// slide order; a direct change to a slide with another palette is a warning.
std::vector<SlideSpec> LoadShow(const Manifest& manifest, std::vector<std::string>& warnings,
                                const LoadOptions& options = {});

// One slide of a manifest to be written: the picture file name (relative to
// the manifest) and the record's fields.
struct ManifestEntry : SlideDescription {
  std::string Picture;
  bool BlackEntry0 = true;
};

// Manifest text that names every field of every slide, so that building it
// gives back the same records.
std::string WriteManifestText(const std::string& showName,
                              const std::vector<ManifestEntry>& slides);

}  // namespace kinetra
