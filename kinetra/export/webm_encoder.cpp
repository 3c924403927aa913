// WebM with VP9 (libvpx), at its fastest settings with a constant quality.
#include "kinetra/export/export_format.h"
#include "kinetra/export/ffmpeg_encoder.h"

namespace kinetra {
namespace {

std::unique_ptr<PictureEncoder> MakeWebMEncoder(const std::filesystem::path& output,
                                                ExportSize size, FrameRate rate) {
  static const VideoCodec kCodec{
      "webm",
      "libvpx-vp9",
      {{"deadline", "realtime"}, {"cpu-used", "8"}, {"row-mt", "1"}, {"crf", "30"}, {"b", "0"}},
      {}};
  return MakeVideoEncoder(output, size, rate, kCodec);
}

}  // namespace

extern const ExportFormat kWebMExport{".webm", ".webm (VP9)", "a WebM video", MakeWebMEncoder};

}  // namespace kinetra
