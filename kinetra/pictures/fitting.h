// Bringing a decoded picture to the 320 x 200 screen: taken as it is, or
// fitted, cropped or stretched as its ScaleMode says, transparent pixels
// laid over the background.
#pragma once

#include <string>

#include "kinetra/pictures/picture.h"
#include "kinetra/pictures/picture_format.h"

namespace kinetra {

// A picture of 320 x 200 is taken pixel for pixel: an indexed one keeps its
// indices, its palette entries laid over the background as transparent as
// they are. Any other size is scaled as options.Scale says, through true
// colour (an indexed picture too): each screen pixel is the mean of the part
// of the picture it covers, transparent pixels laid over options.Background,
// which also fills fit's bars. KinetraError naming `name` for another size
// under ScaleMode::None.
ScreenPicture FitToScreen(const RawImage& image, const PictureOptions& options,
                          const std::string& name);

}  // namespace kinetra
