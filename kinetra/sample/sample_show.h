// A small demonstration show made from pictures computed here: a developer
// aid for trying the player before any show has been authored.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "kinetra/library/library_writer.h"

namespace kinetra {

// Six slides with different pictures, palettes, effects and display times,
// one pair joined by a direct change.
std::vector<SlideSpec> SampleSlides();

// Writes the sample show as DIR/<name>.EXE (creating DIR). Throws
// KinetraError naming the file and the problem.
void WriteSampleShow(const std::filesystem::path& directory, const std::string& name = "TALONIX");

}  // namespace kinetra
