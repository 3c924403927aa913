// `kinetra build SHOW.toml [-o DIR]`: DIR/NAME.exe, the DOS player and the
// library of the manifest's slides, and DIR/NAME, the desktop player that
// shows it.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kinetra {

struct BuildResult {
  std::filesystem::path RootFile;               // DIR/NAME.exe
  std::optional<std::filesystem::path> Player;  // DIR/NAME, unless root-only
  size_t SlideCount = 0;
  size_t RootFileSize = 0;
};

// Builds the show of `manifest` into `outputDir`. `player` is the desktop
// player to copy; empty means look for it next to this program. With
// `rootOnly` no player is copied. `progress`, when given, hears of the
// slides read: slides done and in all, one call at a time. Throws
// KinetraError; `warnings` collects what the user should see.
BuildResult BuildShow(const std::filesystem::path& manifest, const std::filesystem::path& outputDir,
                      const std::filesystem::path& player, bool rootOnly,
                      std::vector<std::string>& warnings,
                      const std::function<void(size_t done, size_t total)>& progress = {});

// The desktop player: `given` when not empty, else talonix next to this
// program or where the build tree puts it.
std::filesystem::path FindPlayer(const std::filesystem::path& given);

}  // namespace kinetra
