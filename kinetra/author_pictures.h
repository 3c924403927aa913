// Pictures for slides: reading PNG, GIF, JPEG and BMP files into 320 x 200
// palette indices with a 6-bit VGA palette, alone or several with one shared
// palette, and writing indexed PNG files.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "kinetra/library_writer.h"
#include "kinetra/report.h"

namespace kinetra {

using Palette6 = std::array<uint8_t, 768>;  // 256 x (red, green, blue), each 0..63

enum class ScaleMode {
  None,     // a picture of another size than 320 x 200 is refused
  Fit,      // scaled to fit, aspect kept, borders in palette entry 0
  Stretch,  // scaled to 320 x 200 exactly
  Crop,     // scaled to fill the 4:3 screen, aspect kept, the overflow cut
            // equally on both sides
};

struct PictureOptions {
  ScaleMode Scale = ScaleMode::None;
  // Palette entry 0 is made black: the change between slides goes through a
  // frame of entry 0, which should show black.
  bool BlackEntry0 = true;
  // A picture quantised to 256 colours is dithered (error diffusion); off,
  // every pixel takes its nearest palette colour, which keeps flat areas and
  // hard edges clean but bands gradients.
  bool Dither = true;
};

struct SlidePicture {
  Bytes Pixels = Bytes(PictureSize, 0);  // 320 x 200 palette indices
  Palette6 Palette{};
};

// 8-bit colour component to the DAC's 6 bits, rounded to nearest, and back.
// To6Bit(To8Bit(c)) == c for every c in 0..63.
uint8_t To6Bit(uint8_t component8);
uint8_t To8Bit(uint8_t component6);

// Reads a PNG, GIF, JPEG or BMP file (told apart by their first bytes).
// An indexed picture keeps its indices and palette; a true-colour one is
// quantised to at most 256 colours. Throws KinetraError naming the file.
// Notes that the caller should pass on go to `warnings`.
SlidePicture ReadPictureFile(const std::filesystem::path& file, const PictureOptions& options,
                             std::vector<std::string>& warnings);

// The same, for a file already in memory; `name` is used in messages.
SlidePicture DecodePictureFile(const Bytes& contents, const std::string& name,
                               const PictureOptions& options, std::vector<std::string>& warnings);

// A picture read and fitted to the screen, before it takes its palette:
// 320 x 200 palette indices with their 8-bit colours, or 320 x 200 RGB.
struct ScreenPicture {
  bool Indexed = false;
  std::vector<uint8_t> Data;                    // 64000 indices, or 192000 RGB bytes
  std::vector<std::array<uint8_t, 3>> Colours;  // indexed only; missing entries are black
};

// The first half of DecodePictureFile: reading and fitting.
ScreenPicture DecodeScreenPicture(const Bytes& contents, const std::string& name,
                                  const PictureOptions& options);
// The second half: an indexed picture keeps its palette (entry 0 made black
// where asked), a true-colour one is quantised.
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

// An indexed PNG of 320 x 200 pixels with all 256 palette entries, the 6-bit
// components widened to 8 bits.
Bytes EncodeIndexedPng(const Bytes& pixels, const Palette6& palette);

}  // namespace kinetra
