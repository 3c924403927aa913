// Giving pictures their palette: the second half of reading a slide's
// picture, after picture_file.h's reading and fitting.
#pragma once

#include <string>
#include <vector>

#include "kinetra/pictures/picture.h"

namespace kinetra {

// An indexed picture keeps its palette (entry 0 made black where asked), a
// true-colour one is quantised. Notes that the caller should pass on go to
// `warnings`; `name` names the picture in messages.
SlidePicture ToSlidePicture(const ScreenPicture& picture, const std::string& name,
                            const PictureOptions& options, std::vector<std::string>& warnings);

// Pictures that share one palette, quantised over all of them, for slides
// that follow each other by direct changes (which change the picture but
// not the palette). Entry 0 is black if any picture asks for it; each is
// dithered as its own options say. `names` name the pictures in messages.
std::vector<SlidePicture> ToSharedPalette(const std::vector<ScreenPicture>& pictures,
                                          const std::vector<std::string>& names,
                                          const std::vector<PictureOptions>& options);

// Makes the calling thread's quantiser run on that thread alone: several
// pictures quantised side by side use the machine better than one picture
// spread over every core, whose helper threads spend most of their time
// waiting for each other.
void QuantiseOnThisThreadOnly();

}  // namespace kinetra
