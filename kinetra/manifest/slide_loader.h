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
  // The memory that the pictures being decoded at once may take, in bytes
  // (each picture's file and its decoded pixels, from the file's header);
  // 0: DecodingBudget(). A picture larger than the budget is decoded alone.
  size_t MemoryBudget = 0;
  // After each slide or run of slides that share a palette: slides done and
  // in all. Called from the reading threads, one call at a time.
  std::function<void(size_t done, size_t total)> Progress;
};

// The memory budget for decoding pictures side by side: 512 MiB, or a
// quarter of the machine's memory or of the address space that the process
// may take (ulimit -v), where that is less.
size_t DecodingBudget();

// Reads every slide's picture and makes the slide specs for the library
// writer. Problems with pictures name the manifest line and the file, and
// are reported together with the manifest's own (Manifest::Errors) in the
// order of their lines. A direct change to a slide with another palette,
// and a slide that comes out as one colour, are warnings.
std::vector<SlideSpec> LoadShow(const Manifest& manifest, std::vector<std::string>& warnings,
                                const LoadOptions& options = {});

}  // namespace kinetra
