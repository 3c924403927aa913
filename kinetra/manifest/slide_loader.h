// Reading a manifest's pictures, several side by side, into the slide specs
// of the library writer.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "kinetra/library/library_writer.h"
#include "kinetra/manifest/manifest.h"

namespace kinetra {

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

}  // namespace kinetra
