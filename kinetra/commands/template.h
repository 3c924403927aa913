// `kinetra template -o FILE`: an unbuilt player, which refuses to run until
// kinetra builds a show with it.
#pragma once

#include <filesystem>

namespace kinetra {

// Writes an unbuilt player (its root name begins with "ZZZ") to `output`:
// the DOS player padded to 16000 bytes, or a copy of `player` when given.
// Throws KinetraError.
void WriteTemplate(const std::filesystem::path& output, const std::filesystem::path& player);

}  // namespace kinetra
