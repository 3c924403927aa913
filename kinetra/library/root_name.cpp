/*
 * Finds the built-in root name field in a player's executable held in memory, and makes a copy of
 * that executable with another name in the field. WithRootName takes the offset from
 * FindRootNameField, which throws unless exactly one place matches, so it never has to choose
 * between candidates. The bytes passed in are not changed.
 */
#include "kinetra/library/root_name.h"

#include <cstring>
#include <string_view>
#include <vector>

#include "kinetra/report.h"
#include "kinetra/text.h"
#include "library/library.h"

namespace kinetra {

size_t FindRootNameField(const Bytes& player, const std::string& fileName) {
  std::vector<size_t> found;
  const size_t fieldSize = sizeof(BuiltInRootNameField);
  // The bound keeps the whole field inside the player; a player shorter than the field finds
  // nothing.
  for (size_t at = 0; at + fieldSize <= player.size(); ++at) {
    if (std::memcmp(player.data() + at, BuiltInRootName.Marker, 16) != 0) continue;
    if (player[at + 16] != 11) continue;
    if (IsPrintableAscii(std::string_view(reinterpret_cast<const char*>(&player[at + 17]), 11))) {
      found.push_back(at);
    }
  }
  if (found.empty()) {
    throw KinetraError(fileName,
                       "holds no built-in root name field, so it is not the talonix desktop "
                       "player; give the talonix of this build with --player, or leave --player "
                       "out");
  }
  if (found.size() > 1) {
    throw KinetraError(fileName, "holds " + std::to_string(found.size()) +
                                     " built-in root name fields; cannot tell which one to fill in "
                                     "(give a talonix built from these sources with --player)");
  }
  return found.front();
}

Bytes WithRootName(const Bytes& player, const std::string& name, const std::string& fileName) {
  if (name.size() > 11) {
    throw KinetraError("root name \"" + name +
                       "\" is longer than 11 characters; give the show a shorter name");
  }
  const size_t at = FindRootNameField(player, fileName);
  Bytes out = player;
  std::string field = name;
  // "A.B" becomes A.B and eight blanks. The length byte at offset 16 already holds 11 and is left
  // alone.
  field.resize(11, ' ');
  std::memcpy(out.data() + at + 17, field.data(), 11);
  return out;
}

}  // namespace kinetra
