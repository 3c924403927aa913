// A folder of numbered PNG frames, frame-000000.png, frame-000001.png, ...
// at a constant frame rate.
#include <filesystem>
#include <vector>

#include "kinetra/export/constant_rate.h"
#include "kinetra/export/export_format.h"
#include "kinetra/output_file.h"
#include "kinetra/pictures/png.h"
#include "kinetra/report.h"
#include "kinetra/run_session.h"

namespace kinetra {
namespace {

namespace fs = std::filesystem;

class FramesEncoder : public ConstantRateEncoder {
 public:
  FramesEncoder(const fs::path& folder, ExportSize size, FrameRate rate)
      : ConstantRateEncoder(rate), folder_(folder), size_(size) {
    if (!outputs_.MakeFolder(folder)) throw KinetraError(outputs_.Error());
    scaled_.resize(static_cast<size_t>(size.Width()) * size.Height());
  }

  void Finish(uint64_t nanos) override {
    EncodeFrames(nanos);
    if (!outputs_.Commit()) throw KinetraError(outputs_.Error());
  }

 private:
  void Encode(uint64_t frame, const ShownPicture& picture, bool changed) override {
    const fs::path path = folder_ / FrameFileName(frame);
    if (changed) {
      ScalePicture(picture, size_, scaled_.data());
      std::string problem;
      png_ = EncodePng(scaled_.data(), size_.Width(), size_.Height(), picture.Palette8.data(),
                       &problem);
      if (png_.empty()) throw KinetraError(path.string(), problem);
    }
    if (!outputs_.Add(path, png_.data(), png_.size())) throw KinetraError(outputs_.Error());
  }

  fs::path folder_;
  ExportSize size_;
  OutputFiles outputs_;
  std::vector<uint8_t> scaled_;
  std::vector<uint8_t> png_;
};

std::unique_ptr<PictureEncoder> MakeFramesEncoder(const fs::path& folder, ExportSize size,
                                                  std::optional<FrameRate> rate) {
  // Numbered frames at a constant rate: the VGA's unless --fps gives one.
  return std::make_unique<FramesEncoder>(folder, size, rate.value_or(FrameRate{}));
}

}  // namespace

extern const ExportFormat kPngFramesExport{nullptr,
                                           "a folder (no extension) for numbered PNG frames",
                                           "a folder of PNG frames", 5, MakeFramesEncoder};

}  // namespace kinetra
