// The authoring commands of kinetra: build, info, extract and template.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kinetra {

// The steps behind the commands. Each throws KinetraError; `warnings`
// collects what the user should see.

struct BuildResult {
  std::filesystem::path RootFile;               // DIR/NAME.exe
  std::optional<std::filesystem::path> Player;  // DIR/NAME, unless root-only
  size_t SlideCount = 0;
  size_t RootFileSize = 0;
};

// Builds the show of `manifest` into `outputDir`. `player` is the desktop
// player to copy; empty means look for it next to this program. With
// `rootOnly` no player is copied. `progress`, when given, hears of the
// slides read: slides done and in all, one call at a time.
BuildResult BuildShow(const std::filesystem::path& manifest, const std::filesystem::path& outputDir,
                      const std::filesystem::path& player, bool rootOnly,
                      std::vector<std::string>& warnings,
                      const std::function<void(size_t done, size_t total)>& progress = {});

// Writes each slide's picture as DIR/slideNN.png and DIR/show.toml, which
// rebuilds the same library. Refuses a malformed root file, and a folder
// that holds show.toml or slideNN.png already unless `force`; then those
// pictures that the new show has no slide for are removed (no other file).
void ExtractShow(const std::filesystem::path& rootFile, const std::filesystem::path& outputDir,
                 std::vector<std::string>& warnings, bool force = false);

// Writes an unbuilt player (its root name begins with "ZZZ") to `output`:
// the DOS player padded to 16000 bytes, or a copy of `player` when given.
void WriteTemplate(const std::filesystem::path& output, const std::filesystem::path& player);

// The desktop player: `given` when not empty, else talonix next to this
// program or where the build tree puts it.
std::filesystem::path FindPlayer(const std::filesystem::path& given);

}  // namespace kinetra
