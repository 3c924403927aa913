// Fitting a decoded picture to the 320 x 200 screen as its ScaleMode says.
#pragma once

#include "kinetra/pictures/picture.h"
#include "kinetra/pictures/picture_format.h"

namespace kinetra {

// Indexed pictures are scaled by picking pixels, so that every index stays
// one of the picture's own; true-colour pictures by averaging the area each
// screen pixel covers. Borders are index 0, or black. `mode` is not None.
ScreenPicture FitToScreen(const RawImage& image, ScaleMode mode);

}  // namespace kinetra
