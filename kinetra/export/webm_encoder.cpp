// WebM with VP9 (libvpx), at its fastest settings with a constant quality.
#include <string>

#include "kinetra/export/export_format.h"
#include "kinetra/export/video_encoder.h"

namespace kinetra {
namespace {

std::unique_ptr<PictureEncoder> MakeWebMEncoder(const std::filesystem::path& output,
                                                ExportSize size, std::optional<FrameRate> rate) {
  // VP9 works in tile columns of at least 256 pixels, each on a thread of
  // its own, and with row-mt in rows of 64 pixels within them: as many
  // columns as the width allows, up to one a thread (the option is their
  // log2).
  int log2Columns = 0;
  while ((2 << log2Columns) <= kEncoderThreads && (size.Width() >> (log2Columns + 1)) >= 256) {
    ++log2Columns;
  }
  VideoCodec codec{"webm",
                   "libvpx-vp9",
                   {{"deadline", "realtime"},
                    {"cpu-used", "8"},
                    {"row-mt", "1"},
                    {"tile-columns", std::to_string(log2Columns)},
                    {"threads", std::to_string(kEncoderThreads)},
                    {"crf", "30"},
                    {"b", "0"}},
                   // No date and no random identifier: the same show gives the same file.
                   {{"fflags", "+bitexact"}}};
  // Milliseconds: WebM's timestamps, as FFmpeg's muxer writes them.
  codec.TicksPerSecond = 1000;
  return MakeVideoEncoder(output, size, rate, codec);
}

}  // namespace

extern const ExportFormat kWebMExport{".webm", ".webm (VP9)", "a WebM video", 5, MakeWebMEncoder};

}  // namespace kinetra
