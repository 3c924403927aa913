// Colours as a manifest names them: "#rrggbb", or a name of the web's basic
// colours ("white", "navy", ...), for the background laid under a picture.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kinetra/pictures/picture.h"

namespace kinetra {

// The colour that `text` names: "#rrggbb" (hex digits of either case) or one
// of ColourNames() (any case); nothing for anything else.
std::optional<Rgb> ParseColour(std::string_view text);

// The names ParseColour takes, in the order messages list them.
const std::vector<std::string_view>& ColourNames();

// "white (#ffffff)" for a named colour, "#1a2b3c" for another.
std::string ColourText(const Rgb& colour);

}  // namespace kinetra
