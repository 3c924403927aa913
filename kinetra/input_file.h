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

// A show's root file that the user named, read whole. KinetraError naming it
// when it cannot be read, and when it is plainly no root file, as every
// program given a file says it ("holiday.jpg: not a TALONIX show (a JPEG
// picture?)"; rootfile/root_file_check.h).
Bytes ReadRootFile(const std::filesystem::path& file);

}  // namespace kinetra
