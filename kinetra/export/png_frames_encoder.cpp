// A folder of numbered PNG frames, frame-000000.png, frame-000001.png, ...
// at a constant frame rate. Each picture is scaled and compressed once, on
// any of several threads, and written as the files of all the frames that
// show it; the folder's files reach the disk together when it is put in
// place.
#include <filesystem>
#include <memory>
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
        [this](Item& item) { Add(item); });
  }

  void Finish(uint64_t nanos) override {
    EncodeFrames(nanos);
    PushGroup();
    pipeline_->Close();
    if (!outputs_.Commit()) throw KinetraError(outputs_.Error());
  }

 private:
  // A picture and the frames that show it, one after the other.
  struct Item {
    ShownPicture Picture;
    std::vector<uint64_t> Frames;
    std::vector<std::unique_ptr<AtomicOutputFile>> Files;  // once written
  };

  void Encode(uint64_t frame, const ShownPicture& picture, bool changed) override {
    if (changed) {
      PushGroup();
      group_.Picture = picture;
    }
    group_.Frames.push_back(frame);
  }

  void PushGroup() {
    if (group_.Frames.empty()) return;
    pipeline_->Push([&](Item& item) {
      item.Picture = group_.Picture;
      item.Frames = group_.Frames;
    });
    group_.Frames.clear();
  }

  // On any thread: the picture scaled and compressed once, and its files
  // written.
  void Compress(Item& item) const {
    thread_local std::vector<uint8_t> scaled;
    thread_local FramePngEncoder encoder;
    scaled.resize(static_cast<size_t>(size_.Width()) * size_.Height());
    ScalePicture(item.Picture, size_, scaled.data());
    std::string problem;
    const std::vector<uint8_t>& png = encoder.Encode(scaled.data(), size_.Width(), size_.Height(),
                                                     item.Picture.Palette8.data(), &problem);
    item.Files.clear();
    for (uint64_t frame : item.Frames) {
      const fs::path path = folder_ / FrameFileName(frame);
      if (png.empty()) throw KinetraError(path.string(), problem);
      auto file = std::make_unique<AtomicOutputFile>();
      if (!file->Open(path)) throw KinetraError(file->Error());
      file->Write(png.data(), png.size());
      if (!file->Finish(false)) throw KinetraError(file->Error());
      item.Files.push_back(std::move(file));
    }
  }

  // In order: the files join the folder's.
  void Add(Item& item) {
    for (const auto& file : item.Files) {
      if (!outputs_.Add(*file)) throw KinetraError(outputs_.Error());
    }
    item.Files.clear();
  }

  fs::path folder_;
  ExportSize size_;
  OutputFiles outputs_;
  Item group_;  // the frames of the latest picture, not yet handed on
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
