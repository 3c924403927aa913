// Animated GIF through cgif: one frame a change, delays in whole hundredths
// from the rounded cumulative moments, no delay below 2 hundredths (a change
// that falls inside such a step is merged into the latest picture).
#include <cgif.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <vector>

#include "kinetra/export/export_format.h"
#include "kinetra/output_file.h"
#include "kinetra/report.h"

namespace kinetra {
namespace {

namespace fs = std::filesystem;

constexpr uint64_t kNanosPerHundredth = 10'000'000;
constexpr uint16_t kShortestDelay = 2;  // browsers slow anything shorter down

uint64_t RoundedHundredths(uint64_t nanos) {
  return (nanos + kNanosPerHundredth / 2) / kNanosPerHundredth;
}

class GifEncoder : public PictureEncoder {
 public:
  GifEncoder(const fs::path& output, ExportSize size) : output_(output), size_(size) {
    if (!file_.Open(output)) throw KinetraError(file_.Error());
    scaled_.resize(static_cast<size_t>(size.Width()) * size.Height());
  }
  ~GifEncoder() override {
    if (gif_ != nullptr) cgif_close(gif_);
  }

  void Show(uint64_t nanos, const ShownPicture& picture) override {
    const uint64_t at = RoundedHundredths(nanos);
    if (!pending_) {
      pending_ = Frame{picture, at, 0};
      return;
    }
    if (picture == pending_->Picture) return;
    if (at < pending_->Start + kShortestDelay) {
      pending_->Picture = picture;  // inside the step: the latest picture wins
      return;
    }
    pending_->Delay = at - pending_->Start;
    Hold(*pending_);
    pending_ = Frame{picture, at, 0};
  }

  void Finish(uint64_t nanos) override {
    const uint64_t end = std::max(RoundedHundredths(nanos), pending_ ? pending_->Start : 0);
    if (pending_) {
      Frame last = *pending_;
      last.Delay = end - last.Start;
      if (last.Delay < kShortestDelay && held_) {
        const uint64_t shortBy = kShortestDelay - last.Delay;
        if (held_->Delay >= kShortestDelay + shortBy) {
          // The last picture comes a step early, the one before shortened.
          held_->Delay -= shortBy;
          last.Delay = kShortestDelay;
          Hold(last);
        } else {
          held_->Picture = last.Picture;
          held_->Delay += last.Delay;
        }
      } else {
        Hold(last);
      }
    }
    if (held_) Write(*held_);
    held_.reset();
    if (gif_ == nullptr) throw KinetraError(output_.string(), "cannot write: no picture to write");
    const int result = cgif_close(gif_);
    gif_ = nullptr;
    if (result != CGIF_OK) Fail(result);
    if (!file_.Commit()) throw KinetraError(file_.Error());
  }

  std::string Summary() const override {
    return std::to_string(frames_) + (frames_ == 1 ? " frame, " : " frames, ") +
           std::to_string(totalDelay_ / 100) + "." + std::to_string(totalDelay_ % 100 / 10) +
           std::to_string(totalDelay_ % 10) + " s";
  }

 private:
  struct Frame {
    ShownPicture Picture;
    uint64_t Start = 0;  // hundredths
    uint64_t Delay = 0;
  };

  // Frames are written one behind, so that the last can still take from
  // the one before it.
  void Hold(const Frame& frame) {
    if (held_) Write(*held_);
    held_ = frame;
  }

  static int WriteBytes(void* context, const uint8_t* data, size_t size) {
    static_cast<AtomicOutputFile*>(context)->Write(data, size);
    return static_cast<AtomicOutputFile*>(context)->Error().empty() ? 0 : -1;
  }

  void Fail(int result) {
    if (!file_.Error().empty()) throw KinetraError(file_.Error());
    throw KinetraError(output_.string(), "cannot write: the GIF encoder failed (cgif error " +
                                             std::to_string(result) + ")");
  }

  void Write(Frame& frame) {
    if (gif_ == nullptr) {
      CGIF_Config config{};
      config.attrFlags = CGIF_ATTR_IS_ANIMATED | CGIF_ATTR_NO_GLOBAL_TABLE;
      config.width = static_cast<uint16_t>(size_.Width());
      config.height = static_cast<uint16_t>(size_.Height());
      config.numLoops = CGIF_INFINITE_LOOP;
      config.pWriteFn = WriteBytes;
      config.pContext = &file_;
      gif_ = cgif_newgif(&config);
      if (gif_ == nullptr) Fail(CGIF_ERROR);
    }
    // A delay is 16 bits: a longer picture is written as several frames.
    uint64_t left = frame.Delay;
    ScalePicture(frame.Picture, size_, scaled_.data());
    do {
      const uint64_t delay = left > 65535 ? 65000 : left;
      left -= delay;
      CGIF_FrameConfig config{};
      config.pLocalPalette = frame.Picture.Palette8.data();
      config.numLocalPaletteEntries = 256;
      config.pImageData = scaled_.data();
      config.attrFlags = CGIF_FRAME_ATTR_USE_LOCAL_TABLE;
      // Only what changed is stored: the window round the changes, the
      // unchanged pixels inside it transparent.
      config.genFlags = CGIF_FRAME_GEN_USE_DIFF_WINDOW | CGIF_FRAME_GEN_USE_TRANSPARENCY;
      config.delay = static_cast<uint16_t>(delay);
      const int result = cgif_addframe(gif_, &config);
      if (result != CGIF_OK) Fail(result);
      ++frames_;
    } while (left > 0);
    totalDelay_ += frame.Delay;
  }

  fs::path output_;
  ExportSize size_;
  AtomicOutputFile file_;
  CGIF* gif_ = nullptr;
  std::vector<uint8_t> scaled_;
  std::optional<Frame> pending_;
  std::optional<Frame> held_;
  uint64_t frames_ = 0;
  uint64_t totalDelay_ = 0;
};

std::unique_ptr<PictureEncoder> MakeGifEncoder(const fs::path& output, ExportSize size,
                                               std::optional<FrameRate>) {
  return std::make_unique<GifEncoder>(output, size);
}

}  // namespace

// 640 x 480: a file to share, each screen pixel 2 wide and 2 or 3 high.
extern const ExportFormat kGifExport{".gif", ".gif", "an animated GIF", 2, MakeGifEncoder};

}  // namespace kinetra
