// The built-in root name of a player's executable: the name under which it
// opens its root file, filled in for every copy kinetra writes (the DOS
// player of a root file, the desktop player beside it, a template).
#pragma once

#include <cstddef>
#include <string>

#include "kinetra/bytes.h"

namespace kinetra {

// The offset of the built-in root name field (the marker, the length byte
// 11 and 11 characters) in a player's executable. KinetraError naming
// `fileName` unless there is exactly one.
size_t FindRootNameField(const Bytes& player, const std::string& fileName);
// A copy of `player` whose root name field holds `name` (at most 11
// characters), blank-filled.
Bytes WithRootName(const Bytes& player, const std::string& name, const std::string& fileName);

}  // namespace kinetra
