// kinetra's video module: the MP4 and WebM encoders over FFmpeg's libraries
// (libavcodec, libavformat, libavutil) as a small shared module of their
// own, kinetra-video.so, which kinetra opens only when it writes a video.
// Every other command starts without loading FFmpeg and what it depends on
// (x264, libvpx and some hundred more libraries), and kinetra works where
// they are not installed: only a video export fails, and says what to
// install.
//
// This header is the whole interface between kinetra and the module: the
// settings of one video file, its pictures as YUV 4:2:0 planes and the
// stream that encodes and writes them. Nothing of FFmpeg appears here;
// export/ffmpeg_encoder.cpp, the module's one source, is the only file that
// calls FFmpeg's libraries. kinetra and the module are built together by
// the same compiler, so C++ types cross between them; no exception does.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace kinetra {

// A fraction, as FFmpeg's time bases and frame rates are given.
struct Fraction {
  int Numerator = 0;
  int Denominator = 1;
};

using VideoOptions = std::vector<std::pair<std::string, std::string>>;

// One video file as the module writes it.
struct VideoSettings {
  std::string Path;       // the file to write (the atomic writer's temporary)
  std::string Container;  // libavformat's muxer: "mp4"
  std::string Encoder;    // libavcodec's encoder: "libx264"
  VideoOptions EncoderOptions;
  VideoOptions ContainerOptions;
  int Width = 0, Height = 0;  // both even
  // The unit of every timestamp and duration given to Encode, in seconds.
  Fraction TimeBase;
  // Frames a second: the rate of a constant-rate video, the nominal rate of
  // a variable-rate one (for the encoder's level and rate control).
  Fraction FrameRate;
  bool ConstantRate = false;
  int KeyFrameInterval = 0;  // frames from one key frame to the next at most
  // Encoders side by side, all with these settings, the first of which
  // gives the stream its parameters: the video comes in parts, each from a
  // key frame on, each encoded by one of them and written in the order of
  // the parts. One: a single encoder, one part.
  int Encoders = 1;
};

// The three planes of a YUV 4:2:0 picture: luma Width x Height, each chroma
// plane half of that in both directions; Stride bytes from row to row.
struct YuvPlanes {
  uint8_t* Data[3] = {};
  int Stride[3] = {};
};

// A video file being written. The calls that fail return false and leave
// what went wrong in Error(); the file is then of no use.
class VideoStream {
 public:
  virtual ~VideoStream() = default;
  // Encodes `picture` (null: the one before again in the same part) on
  // encoder `encoder` (0 to Encoders - 1) as a frame of part `part` (0, 1,
  // 2, ...; always 0 with one encoder), shown from `timestamp` for
  // `duration`, both in TimeBase units; timestamps only grow. A part's
  // first frame is a key frame. An encoder's parts come in order, each
  // part's frames in order, and a part ends where its encoder's next one
  // begins; different encoders may be called at once, from threads of
  // their own, one encoder from one thread at a time. The picture is
  // copied: the planes are the caller's again on return.
  virtual bool Encode(int encoder, int64_t part, const YuvPlanes* picture, int64_t timestamp,
                      int64_t duration) = 0;
  // Encodes what the encoder still holds, writes the container's index and
  // closes the file.
  virtual bool Finish() = 0;
  // "cannot start the libx264 encoder: Invalid argument".
  virtual std::string Error() const = 0;
};

// The module's one entry point, looked up by this name; the number changes
// whenever this interface does, so that a module of another build is
// refused rather than misread.
#define KINETRA_VIDEO_ENTRY "kinetra_video_open_2"
using OpenVideoFunction = VideoStream* (*)(const VideoSettings& settings, std::string& error);

// Opens a video stream through the module: the one that UseVideoModule
// named, else kinetra-video.so beside kinetra or where an installation puts
// it (lib/talonix/ beside bin/). Throws KinetraError naming `output` when
// the module or FFmpeg's libraries are missing, saying what to install, or
// when the stream cannot be opened.
std::unique_ptr<VideoStream> OpenVideoStream(const std::filesystem::path& output,
                                             const VideoSettings& settings);

// The files where the kinetra at `self` looks for the module, in order.
std::vector<std::filesystem::path> VideoModuleFiles(const std::filesystem::path& self);

// For programs other than kinetra that export videos (the tests, the
// benchmark): the module to open instead of looking beside the program.
void UseVideoModule(const std::filesystem::path& module);

}  // namespace kinetra
