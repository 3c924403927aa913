// What `kinetra export` turns the screen into, through one encoder a format
// (export_format.h has the table). Each encoder is told which picture the
// screen shows from which moment of virtual time, and writes its output
// atomically: it appears complete when Finish succeeds and never otherwise.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/host/text_screen.h"
#include "platform/vga.h"

namespace kinetra {

// The screen as a viewer sees it: the 256 colours in force (the DAC, 8 bits
// a component) and either mode 13h's 320 x 200 palette indices or, when
// Text, the text screen's cells, which ScalePicture draws 720 x 400 dots in
// DAC entries.
struct ShownPicture {
  std::array<uint8_t, PictureSize> Pixels{};
  std::array<uint8_t, 768> Palette8{};
  bool Text = false;
  TextScreen Screen;
  bool operator==(const ShownPicture&) const = default;
};

// Frames are 320 * scale x 240 * scale pixels: 4:3 like the monitor, every
// screen pixel a block of nearest-neighbour copies (at scale 5, 1600 x 1200,
// exactly 5 x 6).
struct ExportSize {
  int Scale = 5;
  int Width() const { return 320 * Scale; }
  int Height() const { return 240 * Scale; }
};

// Frames a second of a video or a folder of frames, as the fraction
// Numerator / Denominator. Default: the VGA frame rate, 1e9 / 14268123 Hz
// (70.086 Hz), so that each video frame is one frame of the VGA.
struct FrameRate {
  uint64_t Numerator = 1'000'000'000;
  uint64_t Denominator = VgaFrameNanos;
  // The moment of frame k, in nanoseconds, rounded down.
  uint64_t MomentNanos(uint64_t frame) const;
};

// Scales `picture` to `size` (nearest neighbour) into `out`, which holds
// Width() * Height() indices. The text screen's 720 x 400 fill the same 4:3
// frame as mode 13h's 320 x 200.
void ScalePicture(const ShownPicture& picture, ExportSize size, uint8_t* out);

// The screen's own dots: mode 13h's 320 x 200 palette indices, or the text
// screen drawn 720 x 400 in DAC entries (into `dots`).
struct ScreenDots {
  const uint8_t* Pixels = nullptr;
  int Columns = 0, Rows = 0;
};
ScreenDots DotsOf(const ShownPicture& picture, std::vector<uint8_t>& dots);

// Scales `columns` x `rows` dots to `size` as ScalePicture does.
void ScaleDots(const uint8_t* pixels, int columns, int rows, ExportSize size, uint8_t* out);

// The dot under the centre of pixel `pixel` of a line of `pixels`, scaled
// from a line of `dots` (columns or rows): each pixel shows that dot.
inline int DotUnder(int pixel, int dots, int pixels) {
  return static_cast<int>((2 * pixel + 1) * int64_t{dots} / (2 * pixels));
}

class PictureEncoder {
 public:
  virtual ~PictureEncoder() = default;
  // The screen shows `picture` from `nanos` on. Moments never go back; the
  // first call is at 0.
  virtual void Show(uint64_t nanos, const ShownPicture& picture) = 0;
  // The recording ends at `nanos`: the rest is written and the output put
  // in place. Throws KinetraError naming the output and the cause.
  virtual void Finish(uint64_t nanos) = 0;
  // What the output holds, for the result line: "1234 frames".
  virtual std::string Summary() const = 0;
};

// "1 frame", "1234 frames": how a Summary counts them.
std::string FrameCount(uint64_t frames);

}  // namespace kinetra
