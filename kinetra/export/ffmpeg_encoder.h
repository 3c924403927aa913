// The video encoders' common base, the one place in kinetra that calls
// FFmpeg's libraries (libavcodec, libavformat, libavutil): a constant frame
// rate, each frame the picture on the screen at its moment, scaled nearest
// neighbour and turned into BT.709 YUV 4:2:0 through its palette. Each video
// format is a file of its own that names its container, its encoder and
// their options (mp4_encoder.cpp, webm_encoder.cpp).
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <utility>
#include <vector>

#include "kinetra/export/picture_encoder.h"

struct AVFrame;

namespace kinetra {

using AvOptions = std::vector<std::pair<const char*, const char*>>;

struct VideoCodec {
  const char* Container;  // libavformat's muxer: "mp4"
  const char* Encoder;    // libavcodec's encoder: "libx264"
  AvOptions EncoderOptions;
  AvOptions ContainerOptions;
};

std::unique_ptr<PictureEncoder> MakeVideoEncoder(const std::filesystem::path& output,
                                                 ExportSize size, FrameRate rate,
                                                 const VideoCodec& codec);

// An indexed picture (width x height palette indices, both even, with 256
// colours of 8 bits a component) as BT.709 YUV 4:2:0 in limited range into
// the three planes of `frame`: each palette entry converted once, luma per
// pixel, chroma the mean of each 2 x 2 block.
void ToYuv420(const uint8_t* indices, int width, int height, const uint8_t* palette8,
              AVFrame* frame);

}  // namespace kinetra
