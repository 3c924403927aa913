// The video encoders' common base: each picture scaled nearest neighbour,
// turned into BT.709 YUV 4:2:0 through its palette and handed to the video
// module (video_module.h), which encodes it with FFmpeg's libraries. By
// default a video has one frame a change of the screen, each lasting until
// the next (a variable frame rate, timestamps from the virtual clock); with
// a frame rate it samples the screen at that constant rate. Each video
// format is a file of its own that names its container, its encoder and
// their options (mp4_encoder.cpp, webm_encoder.cpp).
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

#include "kinetra/export/picture_encoder.h"
#include "kinetra/export/video_module.h"

namespace kinetra {

struct VideoCodec {
  const char* Container;  // libavformat's muxer: "mp4"
  const char* Encoder;    // libavcodec's encoder: "libx264"
  VideoOptions EncoderOptions;
  VideoOptions ContainerOptions;
  // The container's timestamps of a variable-rate video: ticks a second.
  int TicksPerSecond = 1'000'000;
  // Encoders side by side, each with the options above (a number of its
  // own, not the machine's count of processors, so that the same show gives
  // the same file everywhere). With more than one the video is encoded in
  // parts, each from a key frame on: a new part at the first change after
  // a picture that stood still for kPartPauseMillis, once the part has
  // kPartFrames frames; part k goes to encoder k % Encoders. The encoder
  // must give each picture's packet as the picture goes in.
  int Encoders = 1;
};

// Where a video in parts begins a new one: a still picture is where a
// slide is shown, and a key frame there lets a player seek to the slide.
constexpr int kPartPauseMillis = 500;
constexpr int kPartFrames = 16;

// A video of the screen: one frame a change without `rate`, else `rate`
// frames a second.
std::unique_ptr<PictureEncoder> MakeVideoEncoder(const std::filesystem::path& output,
                                                 ExportSize size, std::optional<FrameRate> rate,
                                                 const VideoCodec& codec);

// A picture of `columns` x `rows` dots (palette indices with 256 colours of
// 8 bits a component), scaled to width x height pixels (both even) as
// ScaleDots scales it, as BT.709 YUV 4:2:0 in limited range into `planes`:
// each palette entry converted once, luma per pixel, chroma the mean of each
// 2 x 2 block of pixels.
void ToYuv420(const uint8_t* dots, int columns, int rows, const uint8_t* palette8, int width,
              int height, const YuvPlanes& planes);

}  // namespace kinetra
