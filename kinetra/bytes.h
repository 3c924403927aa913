// Bytes: a file's contents, a root file in memory, a picture's indices.
#pragma once

#include <cstdint>
#include <vector>

namespace kinetra {

using Bytes = std::vector<uint8_t>;

}  // namespace kinetra
