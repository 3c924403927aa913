// `kinetra extract FILE DIR [--force]`: a root file's pictures as indexed
// PNG files and a manifest that rebuilds it.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace kinetra {

// Writes each slide's picture as DIR/slideNN.png and DIR/show.toml, which
// rebuilds the same library. Refuses a malformed root file, and a folder
// that holds show.toml or slideNN.png already unless `force`; then those
// pictures that the new show has no slide for are removed (no other file).
// Throws KinetraError; `warnings` collects what the user should see.
void ExtractShow(const std::filesystem::path& rootFile, const std::filesystem::path& outputDir,
                 std::vector<std::string>& warnings, bool force = false);

}  // namespace kinetra
