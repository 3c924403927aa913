// Writing a manifest back: the one `kinetra extract` leaves beside the
// pictures it writes, which rebuilds the same library.
#pragma once

#include <string>
#include <vector>

#include "kinetra/library/library_writer.h"

namespace kinetra {

// One slide of a manifest to be written: the picture file name (relative to
// the manifest) and the record's fields.
struct ManifestEntry : SlideDescription {
  std::string Picture;
  bool BlackEntry0 = true;
};

// Manifest text that names every field of every slide, so that building it
// gives back the same records. It names no `scale` or `background`: the
// pictures that extract writes are 320 x 200 and opaque, taken pixel for
// pixel whatever those say.
std::string WriteManifestText(const std::string& showName,
                              const std::vector<ManifestEntry>& slides);

}  // namespace kinetra
