// The picture of mode 13h in the window: where it goes (4:3 between black
// bars), its colours through the DAC, and what changed between two frames.
// The text screen (text_picture.h) goes to the same place, its dots through
// the same DAC.
#pragma once

#include <SDL.h>

#include "platform/types.h"

namespace desk {

// Where the 320x200 picture (or the text screen's 720x400 dots) goes in a
// window of `width` x `height` pixels: the largest 4:3 rectangle that fits,
// centred (the VGA monitor showed both frames on a 4:3 tube), black bars on
// the remaining sides.
SDL_Rect PictureRect(int width, int height);

// Converts 64000 palette indices through the 256 DAC entries to 0xAARRGGBB
// pixels with full alpha.
void ConvertFrame(const Byte* video, const Byte* dac, Uint32* out);

// The part of the picture that differs between two frames: rows [Top,
// Bottom) and columns [Left, Right). Empty when nothing differs.
struct DirtyRect {
  int Left = 0, Top = 0, Right = 0, Bottom = 0;
  bool Empty() const { return Right <= Left || Bottom <= Top; }
};

// What differs between the frame last shown (`shownVideo`, `shownDac`) and
// the current one: the whole picture when a DAC entry changed (any pixel may
// use it), else the bounding box of the changed pixels.
DirtyRect FrameDifference(const Byte* shownVideo, const Byte* shownDac, const Byte* video,
                          const Byte* dac);

// Converts rows [top, bottom) of the picture through the DAC to 0xAARRGGBB
// pixels with full alpha, `out` holding the whole 320x200 picture.
void ConvertRows(const Byte* video, const Byte* dac, Uint32* out, int top, int bottom);

// Converts the part `part` of a picture `width` DAC entries wide through the
// DAC to 0xAARRGGBB pixels with full alpha, `out` as wide as the picture.
void ConvertPart(const Byte* indices, int width, const Byte* dac, Uint32* out, DirtyRect part);

}  // namespace desk
