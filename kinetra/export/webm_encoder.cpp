// WebM with VP9 (libvpx), at its fastest settings with a constant quality.
#include <string>

#include "kinetra/export/export_format.h"
#include "kinetra/export/video_encoder.h"

namespace kinetra {
namespace {

// libvpx keeps few processors busy with one picture, however many threads
// it has: the video is encoded in parts side by side instead, by three
// encoders of four threads each (fixed numbers: they shape the stream).
constexpr int kWebMEncoders = 3;
constexpr int kWebMThreads = 4;

std::unique_ptr<PictureEncoder> MakeWebMEncoder(const std::filesystem::path& output,
                                                ExportSize size, std::optional<FrameRate> rate) {
  // VP9 works in tile columns of at least 256 pixels side by side, and with
  // row-mt in rows of 64 pixels within them, each on a thread of its own:
  // as many columns as the width allows (the option is their log2; they
  // shape the stream, so they follow the size alone). Tuned for screen
  // content: the show's pictures are flat colours in blocks of whole
  // pixels, which this codes in a file a fifth smaller at the same speed.
  // No frames held back (lag-in-frames 0): each picture's packet comes out
  // as it goes in, so that a part ends where its last picture does.
  int log2Columns = 0;
  while ((size.Width() >> (log2Columns + 1)) >= 256) ++log2Columns;
  VideoCodec codec{"webm",
                   "libvpx-vp9",
                   {{"deadline", "realtime"},
                    {"cpu-used", "8"},
                    {"row-mt", "1"},
                    {"tile-columns", std::to_string(log2Columns)},
                    {"threads", std::to_string(kWebMThreads)},
                    {"lag-in-frames", "0"},
                    {"tune-content", "screen"},
                    {"crf", "30"},
                    {"b", "0"}},
                   // No date and no random identifier: the same show gives the same file.
                   {{"fflags", "+bitexact"}}};
  // Milliseconds: WebM's timestamps, as FFmpeg's muxer writes them.
  codec.TicksPerSecond = 1000;
  codec.Encoders = kWebMEncoders;
  return MakeVideoEncoder(output, size, rate, codec);
}

}  // namespace

extern const ExportFormat kWebMExport{".webm", ".webm (VP9)", "a WebM video", 5, MakeWebMEncoder};

}  // namespace kinetra
