// The DOS player that every root file kinetra writes begins with: TALONIX
// for DOS, built by the same build (platform/dos) and kept inside kinetra, so
// an installed kinetra needs no other file.
#pragma once

#include <cstddef>
#include <string>

#include "kinetra/library/library_writer.h"

namespace kinetra {

// The DOS player's MZ executable as built, its root name "TALONIX".
const Bytes& DosPlayerImage();

// The DOS player with its built-in root name field filled with `rootName`
// (at most 11 characters, blank-filled): the player part of a root file,
// before the padding to 16000 bytes.
Bytes DosPlayerPart(const std::string& rootName);

// What the first 16000 bytes of a root file hold.
struct PlayerPartInfo {
  enum class Kind { Empty, TalonixDos, Other };
  Kind What = Kind::Empty;
  size_t Size = 0;       // TalonixDos: the executable's size by its MZ header
  std::string RootName;  // TalonixDos: the built-in root name, blanks removed
};
PlayerPartInfo InspectPlayerPart(const Bytes& file);

// "TALONIX for DOS, N bytes, root name NAME", "player part empty" or
// "another program".
std::string DescribePlayerPart(const PlayerPartInfo& info);

}  // namespace kinetra
