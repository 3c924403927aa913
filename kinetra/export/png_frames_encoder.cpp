// A folder of numbered PNG frames, frame-000000.png, frame-000001.png, ...
// at a constant frame rate. Frames are scaled and compressed on several
// threads and written in order; the folder's files reach the disk together
// when it is put in place.
#include <filesystem>
#include <vector>

#include "kinetra/export/constant_rate.h"
#include "kinetra/export/export_format.h"
#include "kinetra/output_file.h"
#include "kinetra/pictures/png.h"
#include "kinetra/pipeline.h"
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
    outputs_.SyncAtCommit();
    const unsigned threads = PipelineThreads();
    pipeline_ = std::make_unique<Pipeline<Item>>(
        threads, 2 * threads, [this](Item& item) { Compress(item); },
        [this](Item& item) { Write(item); });
  }

  void Finish(uint64_t nanos) override {
    EncodeFrames(nanos);
    pipeline_->Close();
    if (!outputs_.Commit()) throw KinetraError(outputs_.Error());
  }

 private:
  struct Item {
    uint64_t Frame = 0;
    ShownPicture Picture;
    bool Changed = false;
    std::vector<uint8_t> Png;
  };

  void Encode(uint64_t frame, const ShownPicture& picture, bool changed) override {
    pipeline_->Push([&](Item& item) {
      item.Frame = frame;
      item.Changed = changed;
      if (changed) item.Picture = picture;
    });
  }

  // On any thread: the picture scaled and compressed.
  void Compress(Item& item) const {
    if (!item.Changed) return;
    thread_local std::vector<uint8_t> scaled;
    thread_local FramePngEncoder encoder;
    scaled.resize(static_cast<size_t>(size_.Width()) * size_.Height());
    ScalePicture(item.Picture, size_, scaled.data());
    std::string problem;
    item.Png = encoder.Encode(scaled.data(), size_.Width(), size_.Height(),
                              item.Picture.Palette8.data(), &problem);
    if (item.Png.empty())
      throw KinetraError((folder_ / FrameFileName(item.Frame)).string(), problem);
  }

  // In order: an unchanged frame is the file before it again.
  void Write(const Item& item) {
    if (item.Changed) last_ = item.Png;
    if (!outputs_.Add(folder_ / FrameFileName(item.Frame), last_.data(), last_.size())) {
      throw KinetraError(outputs_.Error());
    }
  }

  fs::path folder_;
  ExportSize size_;
  OutputFiles outputs_;
  std::vector<uint8_t> last_;  // the PNG of the last changed frame
  // Ends before the files do: its threads write them.
  std::unique_ptr<Pipeline<Item>> pipeline_;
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
