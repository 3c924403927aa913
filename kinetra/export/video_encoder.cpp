#include "kinetra/export/video_encoder.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "kinetra/export/constant_rate.h"
#include "kinetra/output_file.h"
#include "kinetra/pipeline.h"
#include "kinetra/report.h"

namespace kinetra {

namespace fs = std::filesystem;

// Limited range, as video players expect.
void ToYuv420(const uint8_t* dots, int columns, int rows, const uint8_t* palette8, int width,
              int height, const YuvPlanes& planes) {
  int lumaOf[256], blueOf[256], redOf[256];  // Y, and Cb and Cr less 128, scaled by 4096
  for (int i = 0; i < 256; ++i) {
    const double r = palette8[i * 3] / 255.0, g = palette8[i * 3 + 1] / 255.0,
                 b = palette8[i * 3 + 2] / 255.0;
    const double y = 0.2126 * r + 0.7152 * g + 0.0722 * b;
    lumaOf[i] = static_cast<int>(std::lround(16 + 219 * y));
    blueOf[i] = static_cast<int>(std::lround(4096 * 224 * (b - y) / 1.8556));
    redOf[i] = static_cast<int>(std::lround(4096 * 224 * (r - y) / 1.5748));
  }
  // The dot under the centre of each pixel, as ScaleDots takes it.
  std::vector<int> column(width), row(height);
  for (int x = 0; x < width; ++x) column[x] = DotUnder(x, columns, width);
  for (int y = 0; y < height; ++y) row[y] = DotUnder(y, rows, height);
  // A row of pixels from the same row of dots as the one above is copied
  // rather than converted again.
  for (int y = 0; y < height; ++y) {
    uint8_t* luma = planes.Data[0] + static_cast<ptrdiff_t>(y) * planes.Stride[0];
    if (y > 0 && row[y] == row[y - 1]) {
      std::memcpy(luma, luma - planes.Stride[0], width);
      continue;
    }
    const uint8_t* from = dots + static_cast<size_t>(row[y]) * columns;
    for (int x = 0; x < width; ++x) luma[x] = static_cast<uint8_t>(lumaOf[from[column[x]]]);
  }
  for (int y = 0; y < height / 2; ++y) {
    uint8_t* blue = planes.Data[1] + static_cast<ptrdiff_t>(y) * planes.Stride[1];
    uint8_t* red = planes.Data[2] + static_cast<ptrdiff_t>(y) * planes.Stride[2];
    if (y > 0 && row[2 * y] == row[2 * y - 2] && row[2 * y + 1] == row[2 * y - 1]) {
      std::memcpy(blue, blue - planes.Stride[1], width / 2);
      std::memcpy(red, red - planes.Stride[2], width / 2);
      continue;
    }
    const uint8_t* top = dots + static_cast<size_t>(row[2 * y]) * columns;
    const uint8_t* bottom = dots + static_cast<size_t>(row[2 * y + 1]) * columns;
    for (int x = 0; x < width / 2; ++x) {
      const int left = column[2 * x], right = column[2 * x + 1];
      const uint8_t a = top[left], b = top[right], c = bottom[left], d = bottom[right];
      const int cb = blueOf[a] + blueOf[b] + blueOf[c] + blueOf[d];
      const int cr = redOf[a] + redOf[b] + redOf[c] + redOf[d];
      // The mean of four, rounded: 4 x 4096 parts to a step.
      blue[x] = static_cast<uint8_t>(128 + (cb + (cb >= 0 ? 8192 : -8192)) / 16384);
      red[x] = static_cast<uint8_t>(128 + (cr + (cr >= 0 ? 8192 : -8192)) / 16384);
    }
  }
}

namespace {

// Work on the parts of a video, each lane a thread of its own that takes
// its items in order: a lane's parts are encoded one after the other, the
// lanes side by side. `window` items at most wait at once; Push waits for
// room.
template <typename Item>
class Lanes {
 public:
  using Step = std::function<void(Item&)>;

  Lanes(size_t lanes, size_t window, Step work) : work_(std::move(work)), window_(window) {
    lanes_.resize(lanes);
    for (Lane& lane : lanes_) lane.Thread = std::thread([this, &lane] { Work(lane); });
  }

  // Stops the threads; items still waiting are dropped.
  ~Lanes() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    work_ready_.notify_all();
    room_.notify_all();
    Join();
  }

  Lanes(const Lanes&) = delete;
  Lanes& operator=(const Lanes&) = delete;

  // Rethrows the first failure of a lane.
  void Push(size_t lane, Item item) {
    std::unique_lock<std::mutex> lock(mutex_);
    room_.wait(lock, [&] { return failure_ || waiting_ < window_; });
    if (failure_) std::rethrow_exception(failure_);
    lanes_[lane].Items.push_back(std::move(item));
    ++waiting_;
    lock.unlock();
    work_ready_.notify_all();
  }

  // Waits until every item has been worked on and stops the threads.
  // Rethrows the first failure of a lane.
  void Close() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      closing_ = true;
    }
    work_ready_.notify_all();
    Join();
    if (failure_) std::rethrow_exception(failure_);
  }

 private:
  struct Lane {
    std::deque<Item> Items;
    std::thread Thread;
  };

  void Join() {
    for (Lane& lane : lanes_) {
      if (lane.Thread.joinable()) lane.Thread.join();
    }
  }

  void Work(Lane& lane) {
    for (;;) {
      Item item;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        work_ready_.wait(lock,
                         [&] { return stopping_ || failure_ || closing_ || !lane.Items.empty(); });
        if (stopping_ || failure_ || lane.Items.empty()) return;
        item = std::move(lane.Items.front());
        lane.Items.pop_front();
      }
      try {
        work_(item);
      } catch (...) {
        {
          std::lock_guard<std::mutex> lock(mutex_);
          if (!failure_) failure_ = std::current_exception();
        }
        work_ready_.notify_all();
        room_.notify_all();
        return;
      }
      {
        std::lock_guard<std::mutex> lock(mutex_);
        --waiting_;
      }
      room_.notify_one();
    }
  }

  Step work_;
  size_t window_;
  std::vector<Lane> lanes_;
  std::mutex mutex_;
  std::condition_variable work_ready_;  // an item waits, or the lanes end
  std::condition_variable room_;        // an item has been worked on
  size_t waiting_ = 0;
  bool closing_ = false, stopping_ = false;
  std::exception_ptr failure_;
};

// The video file: written by the module into the atomic writer's
// temporary, which the writer puts in place once the container's index is
// written. With one encoder, pictures are scaled and converted to YUV on
// several threads and encoded in order on one of their own; with several,
// each part's pictures are converted and encoded on its encoder's thread,
// the parts side by side. Either way while the show goes on.
class VideoFile {
 public:
  VideoFile(const fs::path& output, ExportSize size, VideoSettings settings)
      : output_(output), size_(size) {
    if (!file_.Open(output)) throw KinetraError(file_.Error());
    settings.Path = file_.Temporary().string();
    settings.Width = size.Width();
    settings.Height = size.Height();
    stream_ = OpenVideoStream(output, settings);
    if (settings.Encoders > 1) {
      encoders_ = settings.Encoders;
      // A picture that stood still this long, in the time base's ticks.
      partPause_ = int64_t{kPartPauseMillis} * settings.TimeBase.Denominator /
                   (int64_t{1000} * settings.TimeBase.Numerator);
      lanes_ =
          std::make_unique<Lanes<PartFrame>>(static_cast<size_t>(settings.Encoders), kPartWindow,
                                             [this](PartFrame& frame) { EncodePart(frame); });
      return;
    }
    const unsigned threads = PipelineThreads();
    pipeline_ = std::make_unique<Pipeline<Item>>(
        threads, 2 * threads, [this](Item& item) { Convert(item); },
        [this](Item& item) { Encode(item); });
  }

  const fs::path& Output() const { return output_; }

  // Encodes `picture` from `timestamp` for `duration`; `changed`: it
  // differs from the last one written.
  void Write(const ShownPicture& picture, bool changed, int64_t timestamp, int64_t duration) {
    if (lanes_) {
      if (changed) {
        if (partFrames_ >= kPartFrames && still_ >= partPause_) {
          ++part_;
          partFrames_ = 0;
        }
        still_ = 0;
      }
      still_ += duration;
      ++partFrames_;
      PartFrame item;
      item.Part = part_;
      if (changed) item.Picture = std::make_unique<ShownPicture>(picture);
      item.Timestamp = timestamp;
      item.Duration = duration;
      item.Encoder = static_cast<int>(part_ % encoders_);
      lanes_->Push(static_cast<size_t>(item.Encoder), std::move(item));
      return;
    }
    pipeline_->Push([&](Item& item) {
      if (changed) item.Picture = picture;
      item.Changed = changed;
      item.Timestamp = timestamp;
      item.Duration = duration;
    });
  }

  void Finish() {
    if (lanes_) lanes_->Close();
    if (pipeline_) pipeline_->Close();
    if (!stream_->Finish()) Fail();
    lanes_.reset();
    pipeline_.reset();
    stream_.reset();
    if (!file_.Commit()) throw KinetraError(file_.Error());
  }

 private:
  struct Item {
    ShownPicture Picture;
    bool Changed = false;
    int64_t Timestamp = 0, Duration = 0;
    std::vector<uint8_t> Dots;  // a text screen drawn
    std::vector<uint8_t> Yuv;   // the picture's three planes, one after the other
    YuvPlanes Planes;
  };

  // A frame of a part: its picture only where it changed.
  struct PartFrame {
    int64_t Part = 0;
    int Encoder = 0;
    std::unique_ptr<ShownPicture> Picture;
    int64_t Timestamp = 0, Duration = 0;
  };

  // Pictures waiting for their encoder at most (69 KB each): enough for
  // every encoder to have parts to work on while the first is still busy.
  static constexpr size_t kPartWindow = 1024;

  void Convert(Item& item) const {
    if (!item.Changed) return;
    const ScreenDots dots = DotsOf(item.Picture, item.Dots);
    ToYuv(dots, item.Picture, item.Yuv, item.Planes);
  }

  void ToYuv(const ScreenDots& dots, const ShownPicture& picture, std::vector<uint8_t>& yuv,
             YuvPlanes& planes) const {
    const int width = size_.Width(), height = size_.Height();
    const size_t pixels = static_cast<size_t>(width) * height;
    yuv.resize(pixels + pixels / 2);
    planes.Data[0] = yuv.data();
    planes.Data[1] = yuv.data() + pixels;
    planes.Data[2] = yuv.data() + pixels + pixels / 4;
    planes.Stride[0] = width;
    planes.Stride[1] = planes.Stride[2] = width / 2;
    ToYuv420(dots.Pixels, dots.Columns, dots.Rows, picture.Palette8.data(), width, height, planes);
  }

  void Encode(const Item& item) {
    if (!stream_->Encode(0, 0, item.Changed ? &item.Planes : nullptr, item.Timestamp,
                         item.Duration)) {
      Fail();
    }
  }

  // On the part's lane, which keeps its buffers from one picture to the next.
  void EncodePart(const PartFrame& frame) {
    thread_local std::vector<uint8_t> dots, yuv;
    YuvPlanes planes;
    if (frame.Picture) ToYuv(DotsOf(*frame.Picture, dots), *frame.Picture, yuv, planes);
    if (!stream_->Encode(frame.Encoder, frame.Part, frame.Picture ? &planes : nullptr,
                         frame.Timestamp, frame.Duration)) {
      Fail();
    }
  }

  [[noreturn]] void Fail() { throw KinetraError(output_.string(), stream_->Error()); }

  fs::path output_;
  ExportSize size_;
  AtomicOutputFile file_;
  std::unique_ptr<VideoStream> stream_;
  // End before the stream does: their threads use it.
  std::unique_ptr<Pipeline<Item>> pipeline_;
  std::unique_ptr<Lanes<PartFrame>> lanes_;
  // The parts: the current one, its frames, how long its last picture has
  // stood still, and how long makes a pause.
  int64_t encoders_ = 1, part_ = 0, partFrames_ = 0, still_ = 0, partPause_ = 0;
};

// How many of the container's ticks a key frame may lie apart at most: ten
// seconds of frames at the frame rate.
int KeyFrameInterval(FrameRate rate) {
  return 10 * static_cast<int>(rate.Numerator / rate.Denominator + 1);
}

// The settings at `rate` with `timeBase` as the container's unit: key
// frames ten seconds of frames apart at most.
VideoSettings SettingsOf(const VideoCodec& codec, FrameRate rate, Fraction timeBase,
                         bool constantRate) {
  VideoSettings settings;
  settings.Container = codec.Container;
  settings.Encoder = codec.Encoder;
  settings.EncoderOptions = codec.EncoderOptions;
  settings.ContainerOptions = codec.ContainerOptions;
  settings.TimeBase = timeBase;
  settings.FrameRate =
      Fraction{static_cast<int>(rate.Numerator), static_cast<int>(rate.Denominator)};
  settings.ConstantRate = constantRate;
  settings.KeyFrameInterval = KeyFrameInterval(rate);
  settings.Encoders = codec.Encoders;
  return settings;
}

// One frame a change: each picture from its moment on the virtual clock
// (rounded to the container's tick) until the next picture's, the last one
// until the end.
class VariableRateVideo : public PictureEncoder {
 public:
  VariableRateVideo(const fs::path& output, ExportSize size, const VideoCodec& codec)
      : ticks_(codec.TicksPerSecond), file_(output, size, Settings(codec)) {}

  void Show(uint64_t nanos, const ShownPicture& picture) override {
    const int64_t at = Ticks(nanos);
    if (pending_) {
      if (picture == pending_->Picture) return;
      if (at <= pending_->Start) {
        pending_->Picture = picture;  // within one tick: the latest picture wins
        return;
      }
      if (held_) Send(*held_, pending_->Start);
      held_ = std::move(pending_);
    }
    pending_ = Frame{picture, at};
  }

  void Finish(uint64_t nanos) override {
    if (!pending_) throw KinetraError(file_.Output().string(), "cannot write: no frame to write");
    int64_t end = Ticks(nanos);
    // A picture that appears in the last VGA frame (a show that leaves
    // graphics mode and ends at once, the frame in progress at the end) is
    // still seen: it comes one VGA frame before the end, the picture before
    // it shortened by as much, or, where that one is no longer, in its
    // place.
    const int64_t shortest = Ticks(VgaFrameNanos);
    if (held_ && end - pending_->Start < shortest) {
      if (end - shortest > held_->Start) {
        pending_->Start = end - shortest;
      } else {
        held_->Picture = pending_->Picture;
        pending_ = std::move(held_);
        held_.reset();
      }
    }
    end = std::max(end, pending_->Start + 1);
    if (held_) Send(*held_, pending_->Start);
    Send(*pending_, end);
    file_.Finish();
  }

  std::string Summary() const override { return FrameCount(frames_); }

 private:
  struct Frame {
    ShownPicture Picture;
    int64_t Start = 0;  // in ticks
  };

  // The VGA's frame rate as the nominal one.
  static VideoSettings Settings(const VideoCodec& codec) {
    return SettingsOf(codec, FrameRate{}, Fraction{1, codec.TicksPerSecond}, false);
  }

  // `nanos` in ticks, rounded to the nearest.
  int64_t Ticks(uint64_t nanos) const {
    const unsigned __int128 scaled = static_cast<unsigned __int128>(nanos) * ticks_;
    return static_cast<int64_t>((scaled + 500'000'000) / 1'000'000'000);
  }

  void Send(const Frame& frame, int64_t until) {
    file_.Write(frame.Picture, true, frame.Start, until - frame.Start);
    ++frames_;
  }

  int64_t ticks_;
  VideoFile file_;
  // Frames go to the encoder two behind: the last may still change, and
  // the one before may still give it time at the end.
  std::optional<Frame> held_;
  std::optional<Frame> pending_;
  uint64_t frames_ = 0;
};

// A constant frame rate, each frame the screen at its moment.
class ConstantRateVideo : public ConstantRateEncoder {
 public:
  ConstantRateVideo(const fs::path& output, ExportSize size, FrameRate rate,
                    const VideoCodec& codec)
      : ConstantRateEncoder(rate), file_(output, size, Settings(codec, rate)) {}

  void Finish(uint64_t nanos) override {
    EncodeFrames(nanos);
    if (frames_ == 0)
      throw KinetraError(file_.Output().string(), "cannot write: no frame to write");
    file_.Finish();
  }

 private:
  // One tick a frame.
  static VideoSettings Settings(const VideoCodec& codec, FrameRate rate) {
    return SettingsOf(
        codec, rate, Fraction{static_cast<int>(rate.Denominator), static_cast<int>(rate.Numerator)},
        true);
  }

  void Encode(uint64_t frame, const ShownPicture& picture, bool changed) override {
    file_.Write(picture, changed, static_cast<int64_t>(frame), 1);
  }

  VideoFile file_;
};

}  // namespace

std::unique_ptr<PictureEncoder> MakeVideoEncoder(const fs::path& output, ExportSize size,
                                                 std::optional<FrameRate> rate,
                                                 const VideoCodec& codec) {
  if (rate) return std::make_unique<ConstantRateVideo>(output, size, *rate, codec);
  return std::make_unique<VariableRateVideo>(output, size, codec);
}

}  // namespace kinetra
