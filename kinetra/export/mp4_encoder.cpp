// MP4 with H.264 (libx264), its index at the front so that a browser starts
// playing at once.
#include <string>

#include "kinetra/export/export_format.h"
#include "kinetra/export/video_encoder.h"

namespace kinetra {
namespace {

// x264's threads: a fixed number, not the machine's count of processors,
// since its stream depends on it and the same show gives the same file
// everywhere.
constexpr int kEncoderThreads = 8;

std::unique_ptr<PictureEncoder> MakeMp4Encoder(const std::filesystem::path& output, ExportSize size,
                                               std::optional<FrameRate> rate) {
  // Speed first: "superfast" encodes this show's transitions about twice as
  // fast as "veryfast", in files about twice as large; its motion search
  // to whole pixels alone (subme=0) takes 17 % less processor time for the
  // same size, since the screen's pictures move, where they do, by whole
  // pixels. No B-frames: each frame is stored in the order it is shown,
  // so the last one's duration is the container's last, and the video ends
  // where the show does. x264 runs a frame on each of its threads.
  VideoCodec codec{"mp4",
                   "libx264",
                   {{"preset", "superfast"},
                    {"crf", "18"},
                    {"bf", "0"},
                    {"x264-params", "subme=0"},
                    {"threads", std::to_string(kEncoderThreads)}},
                   {{"movflags", "+faststart"}}};
  // Microseconds: MP4 keeps a timestamp's ticks as a whole number, and its
  // durations in 32 bits, which at this rate last 71 minutes.
  codec.TicksPerSecond = 1'000'000;
  return MakeVideoEncoder(output, size, rate, codec);
}

}  // namespace

extern const ExportFormat kMp4Export{".mp4", ".mp4 (H.264)", "an MP4 video", 5, MakeMp4Encoder};

}  // namespace kinetra
