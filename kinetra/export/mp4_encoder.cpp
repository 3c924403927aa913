// MP4 with H.264 (libx264), its index at the front so that a browser starts
// playing at once.
#include "kinetra/export/export_format.h"
#include "kinetra/export/ffmpeg_encoder.h"

namespace kinetra {
namespace {

std::unique_ptr<PictureEncoder> MakeMp4Encoder(const std::filesystem::path& output, ExportSize size,
                                               FrameRate rate) {
  // Speed first: "superfast" encodes this show's transitions about twice as
  // fast as "veryfast", in files about twice as large.
  static const VideoCodec kCodec{
      "mp4", "libx264", {{"preset", "superfast"}, {"crf", "18"}}, {{"movflags", "+faststart"}}};
  return MakeVideoEncoder(output, size, rate, kCodec);
}

}  // namespace

extern const ExportFormat kMp4Export{".mp4", ".mp4 (H.264)", "an MP4 video", MakeMp4Encoder};

}  // namespace kinetra
