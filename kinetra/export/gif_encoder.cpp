// Animated GIF through cgif: one frame a change, delays in whole hundredths
// from the rounded cumulative moments, no delay below 2 hundredths (a change
// that falls inside such a step is merged into the latest picture). Frames
// are compared with the one before and mapped to their palette on several
// threads, and compressed into the GIF in order.
#include <cgif.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <iterator>
#include <memory>
#include <optional>
#include <vector>

#include "kinetra/export/export_format.h"
#include "kinetra/output_file.h"
#include "kinetra/pipeline.h"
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
    const unsigned threads = PipelineThreads();
    pipeline_ = std::make_unique<Pipeline<Item>>(
        threads, 2 * threads, [this](Item& item) { Prepare(item); },
        [this](Item& item) { Add(item); });
  }
  ~GifEncoder() override {
    pipeline_.reset();  // its threads use the GIF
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
    pipeline_->Close();
    const int result = cgif_close(gif_);
    gif_ = nullptr;
    if (result != CGIF_OK) Fail(result);
    if (!file_.Commit()) throw KinetraError(file_.Error());
  }

  std::string Summary() const override {
    return FrameCount(frames_) + ", " + std::to_string(totalDelay_ / 100) + "." +
           std::to_string(totalDelay_ % 100 / 10) + std::to_string(totalDelay_ % 10) + " s";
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

  // One frame of the GIF: its picture and the picture before it, then, once
  // prepared, what the GIF stores.
  struct Item {
    ShownPicture Picture, Before;
    bool First = false;
    uint16_t Delay = 0;
    std::vector<uint8_t> Dots, BeforeDots;  // text screens drawn
    std::vector<uint8_t> Mapped;            // at the screen's resolution
    std::vector<uint8_t> Pixels;            // scaled
    std::array<uint8_t, 768> Palette{};
    uint16_t Entries = 256;
    bool Transparent = false;
    uint8_t TransparentIndex = 0;
  };

  void Write(const Frame& frame) {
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
    do {
      const uint64_t delay = left > 65535 ? 65000 : left;
      left -= delay;
      pipeline_->Push([&](Item& item) {
        item.First = frames_ == 0;
        item.Before = last_;
        item.Picture = frame.Picture;
        item.Delay = static_cast<uint16_t>(delay);
      });
      last_ = frame.Picture;
      ++frames_;
    } while (left > 0);
    totalDelay_ += frame.Delay;
  }

  // On any thread: only what changed is stored. The pixels that keep their
  // colour are transparent, and the frame's palette holds the colours of
  // the others, so that the GIF's compression sees long runs and few
  // colours; where those are more than 255, the frame has the whole
  // palette and no transparency. cgif stores the window round the changes.
  void Prepare(Item& item) const {
    const ScreenDots now = DotsOf(item.Picture, item.Dots);
    const ScreenDots before = DotsOf(item.Before, item.BeforeDots);
    const size_t count = static_cast<size_t>(now.Columns) * now.Rows;
    const uint8_t* palette = item.Picture.Palette8.data();
    item.Mapped.resize(count);
    item.Transparent = false;
    if (!item.First && now.Columns == before.Columns && now.Rows == before.Rows) {
      item.Transparent = MapChanges(item, now.Pixels, before.Pixels, count);
    }
    if (!item.Transparent) {
      std::copy_n(now.Pixels, count, item.Mapped.begin());
      std::copy_n(palette, 768, item.Palette.begin());
      item.Entries = 256;
    }
    item.Pixels.resize(static_cast<size_t>(size_.Width()) * size_.Height());
    ScaleDots(item.Mapped.data(), now.Columns, now.Rows, size_, item.Pixels.data());
  }

  // The changed dots in a palette of their colours, the others transparent.
  // False when the changed dots have more than 255 colours, or every dot
  // changed.
  static bool MapChanges(Item& item, const uint8_t* now, const uint8_t* before, size_t count) {
    uint32_t colourNow[256], colourBefore[256];
    for (int i = 0; i < 256; ++i) {
      const uint8_t* a = &item.Picture.Palette8[i * 3];
      const uint8_t* b = &item.Before.Palette8[i * 3];
      colourNow[i] = uint32_t{a[0]} << 16 | a[1] << 8 | a[2];
      colourBefore[i] = uint32_t{b[0]} << 16 | b[1] << 8 | b[2];
    }
    constexpr uint8_t kUnchanged = 255;  // until the number of colours is known
    int16_t indexOf[256];
    std::fill(std::begin(indexOf), std::end(indexOf), -1);
    int colours = 0;
    bool unchanged = false;
    for (size_t i = 0; i < count; ++i) {
      const uint8_t entry = now[i];
      if (colourNow[entry] == colourBefore[before[i]]) {
        item.Mapped[i] = kUnchanged;
        unchanged = true;
        continue;
      }
      if (indexOf[entry] < 0) {
        // Entries of the same colour share an index.
        for (int e = 0; e < 256 && indexOf[entry] < 0; ++e) {
          if (indexOf[e] >= 0 && colourNow[e] == colourNow[entry]) indexOf[entry] = indexOf[e];
        }
        if (indexOf[entry] < 0) {
          if (colours == 255) return false;
          const uint8_t* rgb = &item.Picture.Palette8[entry * 3];
          std::copy_n(rgb, 3, &item.Palette[colours * 3]);
          indexOf[entry] = static_cast<int16_t>(colours++);
        }
      }
      item.Mapped[i] = static_cast<uint8_t>(indexOf[entry]);
    }
    if (!unchanged) return false;
    item.TransparentIndex = static_cast<uint8_t>(colours);
    if (colours != kUnchanged)
      std::replace(item.Mapped.begin(), item.Mapped.end(), kUnchanged, item.TransparentIndex);
    std::fill(item.Palette.begin() + colours * 3, item.Palette.end(), 0);
    // At least two entries: GIF's smallest colour table.
    item.Entries = static_cast<uint16_t>(std::max(colours + 1, 2));
    return true;
  }

  // In order: the frame into the GIF.
  void Add(Item& item) {
    CGIF_FrameConfig config{};
    config.pLocalPalette = item.Palette.data();
    config.numLocalPaletteEntries = item.Entries;
    config.pImageData = item.Pixels.data();
    config.attrFlags = CGIF_FRAME_ATTR_USE_LOCAL_TABLE;
    if (item.Transparent) {
      config.attrFlags |= CGIF_FRAME_ATTR_HAS_SET_TRANS;
      config.transIndex = item.TransparentIndex;
    }
    config.genFlags = CGIF_FRAME_GEN_USE_DIFF_WINDOW | CGIF_FRAME_GEN_USE_TRANSPARENCY;
    config.delay = item.Delay;
    const int result = cgif_addframe(gif_, &config);
    if (result != CGIF_OK) Fail(result);
  }

  fs::path output_;
  ExportSize size_;
  AtomicOutputFile file_;
  CGIF* gif_ = nullptr;
  std::optional<Frame> pending_;
  std::optional<Frame> held_;
  ShownPicture last_;  // the picture of the last frame written
  uint64_t frames_ = 0;
  uint64_t totalDelay_ = 0;
  // Ends before the GIF does: its threads write it.
  std::unique_ptr<Pipeline<Item>> pipeline_;
};

std::unique_ptr<PictureEncoder> MakeGifEncoder(const fs::path& output, ExportSize size,
                                               std::optional<FrameRate>) {
  return std::make_unique<GifEncoder>(output, size);
}

}  // namespace

// 640 x 480: a file to share, each screen pixel 2 wide and 2 or 3 high.
extern const ExportFormat kGifExport{".gif", ".gif", "an animated GIF", 2, MakeGifEncoder};

}  // namespace kinetra
