// Files that kinetra reads, the counterpart of output_file.h: read whole,
// refused with a message that names them when they cannot be.
#pragma once

#include <cstddef>
#include <filesystem>

#include "kinetra/bytes.h"

namespace kinetra {

// The whole file, or KinetraError naming it. Refuses files above `limit` and
// anything but a regular file (a named pipe, a device), without waiting on it.
Bytes ReadWholeFile(const std::filesystem::path& file, size_t limit = 64u << 20);

}  // namespace kinetra
