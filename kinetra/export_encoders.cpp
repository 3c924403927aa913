/*
 * Turns a show's timed pictures into an animated GIF, an MP4 or WebM video, or a folder of PNG
 * frames. A caller hands each encoder pictures through Show, in order of time, and then calls
 * Finish once; only Finish commits the output. The GIF path keeps its own delays in hundredths of
 * a second, while video and PNG share a base class that samples the screen at a fixed rate. Both
 * paths write one frame behind, because the end of the show can still change the last one.
 * Pictures stay palette indices through ScalePicture, and the video path alone then converts them
 * with ToYuv420.
 */
#include "kinetra/export_encoders.h"

#include <cgif.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <optional>
#include <system_error>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
}

#include "kinetra/output_file.h"
#include "kinetra/pictures/png.h"
#include "kinetra/report.h"
#include "kinetra/run_command.h"

namespace kinetra {

namespace fs = std::filesystem;

// Case is ignored, so "Show.GIF" is a GIF. A name without an extension means a folder of frames
// even if nothing exists there yet, while "frames.v2" is accepted only when it already is a
// directory. The three known extensions are tested first and win over an existing directory of
// that name.
ExportFormat FormatOf(const fs::path& output) {
  std::string extension = output.extension().string();
  // tolower is undefined for negative values, which a plain char can hold for non-ASCII bytes,
  // hence the detour through unsigned char.
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (extension == ".gif") return ExportFormat::Gif;
  if (extension == ".mp4") return ExportFormat::Mp4;
  if (extension == ".webm") return ExportFormat::WebM;
  // With an error code, is_directory answers false for a path it cannot examine instead of
  // throwing, so the message below is what the user sees.
  std::error_code code;
  if (extension.empty() || fs::is_directory(output, code)) return ExportFormat::Frames;
  throw KinetraError(output.string(),
                     "cannot tell the format from \"" + output.extension().string() +
                         "\": name a .gif, .mp4 or .webm file, or a folder for PNG frames");
}

// The moment is computed from the frame number each time, not by adding up a rounded frame length,
// so rounding never accumulates: at 30/1, frame 1 falls at 33,333,333 ns and frame 3 at exactly
// 100,000,000. The product is taken in 128 bits since it can outgrow 64 before the division.
uint64_t FrameRate::MomentNanos(uint64_t frame) const {
  const unsigned __int128 nanos =
      static_cast<unsigned __int128>(frame) * Denominator * 1'000'000'000u / Numerator;
  return static_cast<uint64_t>(nanos);
}

namespace {

// Scales a `columns` x `rows` picture to `size`: each output pixel shows the
// source pixel under its centre.
void ScaleNearest(const uint8_t* pixels, int columns, int rows, ExportSize size, uint8_t* out) {
  const int width = size.Width();
  const int height = size.Height();
  std::vector<int> sourceColumn(width);
  for (int x = 0; x < width; ++x) {
    // The centre of output pixel x is (2x + 1) / (2 * width) of the way across, kept in whole
    // numbers. From 320 columns to 640, x = 0 and 1 give 0 and x = 2 gives 1600 / 1280 = 1. The
    // result stays below `columns`, because 2x + 1 is less than 2 * width.
    sourceColumn[x] = static_cast<int>((2 * x + 1) * int64_t{columns} / (2 * width));
  }
  // No row has the source -1, so the first output row is always built and never copied from memory
  // before `out`.
  int lastSource = -1;
  for (int y = 0; y < height; ++y) {
    const int source = static_cast<int>((2 * y + 1) * int64_t{rows} / (2 * height));
    uint8_t* line = out + static_cast<size_t>(y) * width;
    if (source == lastSource) {
      std::copy_n(line - width, width, line);
      continue;
    }
    const uint8_t* from = pixels + static_cast<size_t>(source) * columns;
    for (int x = 0; x < width; ++x) line[x] = from[sourceColumn[x]];
    lastSource = source;
  }
}

}  // namespace

// `out` must have room for Width x Height bytes, and receives palette indices, not colours. A text
// screen is first drawn as dots at its own resolution, so both kinds of picture go through the
// same scaling.
void ScalePicture(const ShownPicture& picture, ExportSize size, uint8_t* out) {
  if (!picture.Text) {
    ScaleNearest(picture.Pixels.data(), ScreenColumns, ScreenRows, size, out);
    return;
  }
  std::vector<uint8_t> dots(static_cast<size_t>(kTextScreenWidth) * kTextScreenHeight);
  DrawTextScreen(picture.Screen, dots.data());
  ScaleNearest(dots.data(), kTextScreenWidth, kTextScreenHeight, size, out);
}

// Limited range, as video players expect.
void ToYuv420(const uint8_t* indices, int width, int height, const uint8_t* palette8,
              AVFrame* frame) {
  // Converting the 256 palette entries once makes each pixel a table lookup. Luma is stored as the
  // final byte: black gives 16 and white 16 + 219 = 235. Chroma keeps the factor 4096, so that
  // four pixels can be averaged before the only rounding that matters.
  int lumaOf[256], blueOf[256], redOf[256];  // Y, and Cb and Cr less 128, scaled by 4096
  for (int i = 0; i < 256; ++i) {
    const double r = palette8[i * 3] / 255.0, g = palette8[i * 3 + 1] / 255.0,
                 b = palette8[i * 3 + 2] / 255.0;
    const double y = 0.2126 * r + 0.7152 * g + 0.0722 * b;
    lumaOf[i] = static_cast<int>(std::lround(16 + 219 * y));
    blueOf[i] = static_cast<int>(std::lround(4096 * 224 * (b - y) / 1.8556));
    redOf[i] = static_cast<int>(std::lround(4096 * 224 * (r - y) / 1.5748));
  }
  // A scaled picture repeats each screen row several times: a row like the
  // one above it is copied rather than converted again.
  const auto sameRows = [&](int a, int b, int rows) {
    // The test for a > 0 must come first: the top row has no row above it to compare with.
    return a > 0 && std::memcmp(indices + static_cast<size_t>(a) * width,
                                indices + static_cast<size_t>(b) * width,
                                static_cast<size_t>(rows) * width) == 0;
  };
  for (int y = 0; y < height; ++y) {
    const uint8_t* from = indices + static_cast<size_t>(y) * width;
    uint8_t* luma = frame->data[0] + static_cast<ptrdiff_t>(y) * frame->linesize[0];
    if (sameRows(y, y - 1, 1)) {
      // The line above in the frame was filled earlier in this same call, so it can serve as the
      // source. Steps go by linesize, which may be wider than the picture.
      std::memcpy(luma, luma - frame->linesize[0], width);
      continue;
    }
    for (int x = 0; x < width; ++x) luma[x] = static_cast<uint8_t>(lumaOf[from[x]]);
  }
  // One chroma sample covers a block of 2 x 2 pixels, so the planes are half as wide and half as
  // high. Width and height should be even, or the last column or row has no chroma of its own.
  for (int y = 0; y < height / 2; ++y) {
    const uint8_t* top = indices + static_cast<size_t>(2 * y) * width;
    const uint8_t* bottom = top + width;
    uint8_t* blue = frame->data[1] + static_cast<ptrdiff_t>(y) * frame->linesize[1];
    uint8_t* red = frame->data[2] + static_cast<ptrdiff_t>(y) * frame->linesize[2];
    // A chroma row depends on two picture rows, so both must equal the pair above before the
    // result can be reused.
    if (sameRows(2 * y, 2 * y - 2, 2)) {
      std::memcpy(blue, blue - frame->linesize[1], width / 2);
      std::memcpy(red, red - frame->linesize[2], width / 2);
      continue;
    }
    for (int x = 0; x < width / 2; ++x) {
      const uint8_t a = top[2 * x], b = top[2 * x + 1], c = bottom[2 * x], d = bottom[2 * x + 1];
      // Pure blue has 4096 * 112 = 458752 in the table; four of them make 1835008, which divided
      // by 16384 is 112, so the byte becomes 240. Division truncates towards zero, so the half
      // added for rounding takes the sign of the sum: -12000 becomes -1, where adding 8192 would
      // give 0.
      const int cb = blueOf[a] + blueOf[b] + blueOf[c] + blueOf[d];
      const int cr = redOf[a] + redOf[b] + redOf[c] + redOf[d];
      // The mean of four, rounded: 4 x 4096 parts to a step.
      blue[x] = static_cast<uint8_t>(128 + (cb + (cb >= 0 ? 8192 : -8192)) / 16384);
      red[x] = static_cast<uint8_t>(128 + (cr + (cr >= 0 ? 8192 : -8192)) / 16384);
    }
  }
}

namespace {

// ---- GIF ------------------------------------------------------------------

constexpr uint64_t kNanosPerHundredth = 10'000'000;
constexpr uint16_t kShortestDelay = 2;  // browsers slow anything shorter down

// Rounds a moment, not a duration, so errors do not build up: frames at 0, 33.3, 66.7 and 100 ms
// land on 0, 3, 7 and 10, with delays of 3, 4 and 3.
uint64_t RoundedHundredths(uint64_t nanos) {
  return (nanos + kNanosPerHundredth / 2) / kNanosPerHundredth;
}

// A picture passes through two places before it is written. `pending_` is the one on screen, whose
// end is not known yet; `held_` is the one before it, with its delay set but still open to
// correction by Finish. `gif_` is created with the first frame written.
class GifEncoder : public PictureEncoder {
 public:
  GifEncoder(const fs::path& output, ExportSize size) : output_(output), size_(size) {
    if (!file_.Open(output)) throw KinetraError(file_.Error());
    scaled_.resize(static_cast<size_t>(size.Width()) * size.Height());
  }
  ~GifEncoder() override {
    // Reached with an open GIF only when Finish did not get to close it. cgif may still call
    // WriteBytes here, which works because `file_` is destroyed after this body; without a Commit
    // the output is not put in place.
    if (gif_ != nullptr) cgif_close(gif_);
  }

  void Show(uint64_t nanos, const ShownPicture& picture) override {
    const uint64_t at = RoundedHundredths(nanos);
    if (!pending_) {
      pending_ = Frame{picture, at, 0};
      return;
    }
    // The same picture again simply lasts longer: its delay is worked out when a different one
    // arrives.
    if (picture == pending_->Picture) return;
    // With A at 0 and B at 1, B takes over A's place and keeps the start 0. When C comes at 5, B
    // is held with a delay of 5. Every delay set by Show is thus at least kShortestDelay; only
    // Finish can meet a shorter one.
    if (at < pending_->Start + kShortestDelay) {
      pending_->Picture = picture;  // inside the step: the latest picture wins
      return;
    }
    pending_->Delay = at - pending_->Start;
    Hold(*pending_);
    pending_ = Frame{picture, at, 0};
  }

  void Finish(uint64_t nanos) override {
    // The end is never taken as earlier than the pending start, as the unsigned subtraction below
    // would wrap round.
    const uint64_t end = std::max(RoundedHundredths(nanos), pending_ ? pending_->Start : 0);
    if (pending_) {
      Frame last = *pending_;
      last.Delay = end - last.Start;
      if (last.Delay < kShortestDelay && held_) {
        // Both ways of dealing with a last picture that is too short keep the total time. With 10
        // held and 0 last, shortBy is 2 and they become 8 and 2. With 2 held and 1 last there is
        // nothing to spare, so the last picture replaces the held one and stays for 3.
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
    // Still null when Show was never called, since the first Write creates it.
    if (gif_ == nullptr) throw KinetraError(output_.string(), "cannot write: no picture to write");
    const int result = cgif_close(gif_);
    // Cleared before the result is looked at: Fail throws, and the destructor would otherwise
    // close the same GIF twice.
    gif_ = nullptr;
    if (result != CGIF_OK) Fail(result);
    if (!file_.Commit()) throw KinetraError(file_.Error());
  }

  std::string Summary() const override {
    // The two decimals are written digit by digit to keep a leading zero: 1205 hundredths give
    // "12.05 s".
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

  // cgif calls this with the `pContext` set in Write, which is `file_`. An exception must not pass
  // through the C library, so a failure becomes -1 here and Fail turns it into one later.
  static int WriteBytes(void* context, const uint8_t* data, size_t size) {
    static_cast<AtomicOutputFile*>(context)->Write(data, size);
    return static_cast<AtomicOutputFile*>(context)->Error().empty() ? 0 : -1;
  }

  void Fail(int result) {
    // The file's own error explains more than cgif's number, which may only say that WriteBytes
    // failed.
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
      // Taking 65000 rather than 65535 leaves at least 536 for the next frame, never a delay below
      // kShortestDelay: 65536 becomes 65000 and 536. The loop tests at its end, so a picture with
      // delay 0 is still written once.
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

// ---- Constant frame rate ----------------------------------------------------

// Samples the screen at each frame moment: frame k shows the latest picture
// that appeared at or before k's moment. The last frame shows the screen as
// it is at the end: a closing that takes no time (the show leaves graphics
// mode and ends at once) is still seen.
class ConstantRateEncoder : public PictureEncoder {
 public:
  explicit ConstantRateEncoder(FrameRate rate) : rate_(rate) {}

  void Show(uint64_t nanos, const ShownPicture& picture) override {
    // Frames due before this moment must get the old picture, so they are made before `current_`
    // changes. A frame due exactly at `nanos` gets the new one.
    EncodeUntil(nanos);
    if (started_ && picture == current_) return;
    current_ = picture;
    started_ = true;
    // Stays set until a frame takes the picture. Going from A to B and back between two frames
    // leaves it set too, which costs a needless conversion but does no harm.
    changed_ = true;
  }

  std::string Summary() const override {
    return std::to_string(frames_) + (frames_ == 1 ? " frame" : " frames");
  }

 protected:
  // Frame `frame` shows `picture`; `changed`: it differs from the last.
  virtual void Encode(uint64_t frame, const ShownPicture& picture, bool changed) = 0;

  // Encodes every frame whose moment comes before `nanos`, the last of them
  // showing the screen as it is now.
  void EncodeFrames(uint64_t nanos) {
    EncodeUntil(nanos);
    if (!held_) return;
    // `changed_` still set means that a picture arrived after the held frame's moment, with no
    // later frame to show it, so the held frame takes it. Its own Changed flag must count as well,
    // or its picture might never be converted.
    if (changed_) held_->Picture = current_;
    Encode(held_->Frame, held_->Picture, held_->Changed || changed_);
    held_.reset();
  }

  FrameRate rate_;
  // Both the number of the next frame and the count so far, including the one in `held_`.
  uint64_t frames_ = 0;

 private:
  // Frames go to the encoder one behind: the last may still change.
  struct Held {
    uint64_t Frame = 0;
    ShownPicture Picture;
    bool Changed = false;
  };

  void EncodeUntil(uint64_t nanos) {
    // At 30 frames a second, with A at 0 and B at 50 ms, the second Show makes frames 0 and 1 with
    // A: 0 is encoded and 1 is held. Frame 2, at 66.7 ms, will show B. Nothing is made before the
    // first Show, yet numbering starts at 0, so a first picture that comes late also fills the
    // frames before it.
    while (started_ && rate_.MomentNanos(frames_) < nanos) {
      if (held_) Encode(held_->Frame, held_->Picture, held_->Changed);
      held_ = Held{frames_, current_, changed_};
      changed_ = false;
      ++frames_;
    }
  }

  ShownPicture current_;
  std::optional<Held> held_;
  bool started_ = false;
  bool changed_ = false;
};

// ---- PNG frames ---------------------------------------------------------------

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
    // An unchanged frame writes the bytes in `png_` again under its own name. The first frame is
    // always marked as changed, so `png_` is filled before its first use.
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

// ---- MP4 and WebM -------------------------------------------------------------

std::string AvError(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

// Feeds each sampled frame through scaling, YUV conversion, the codec and the muxer, which writes
// into the temporary of `file_`. The constructor does the whole setup up to the container's
// header; Finish drains the codec and completes the file.
class VideoEncoder : public ConstantRateEncoder {
 public:
  VideoEncoder(const fs::path& output, ExportFormat format, ExportSize size, FrameRate rate)
      : ConstantRateEncoder(rate), output_(output), size_(size) {
    if (!file_.Open(output)) throw KinetraError(file_.Error());
    av_log_set_level(AV_LOG_ERROR);  // FFmpeg's chatter stays out of kinetra's output
    const std::string temporary = file_.Temporary().string();
    // Any format other than Mp4 is treated as WebM, so GIF and PNG frames must go to their own
    // encoders. The container is named outright below, because the temporary's name need not tell
    // it.
    const bool mp4 = format == ExportFormat::Mp4;
    Check(
        avformat_alloc_output_context2(&format_, nullptr, mp4 ? "mp4" : "webm", temporary.c_str()),
        "cannot set up the container");

    const char* name = mp4 ? "libx264" : "libvpx-vp9";
    const AVCodec* codec = avcodec_find_encoder_by_name(name);
    if (codec == nullptr) {
      throw KinetraError(
          output.string(),
          std::string("cannot encode: FFmpeg's libavcodec has no ") + name + " encoder");
    }
    codec_ = avcodec_alloc_context3(codec);
    if (codec_ == nullptr) Check(AVERROR(ENOMEM), "cannot set up the encoder");
    codec_->width = size.Width();
    codec_->height = size.Height();
    codec_->pix_fmt = AV_PIX_FMT_YUV420P;
    // One tick is one frame, which lets Encode use the frame number as the timestamp.
    codec_->time_base =
        AVRational{static_cast<int>(rate.Denominator), static_cast<int>(rate.Numerator)};
    codec_->framerate =
        AVRational{static_cast<int>(rate.Numerator), static_cast<int>(rate.Denominator)};
    codec_->sample_aspect_ratio = AVRational{1, 1};
    // Full-HD-like pictures: BT.709, limited range, as players assume.
    codec_->color_primaries = AVCOL_PRI_BT709;
    codec_->color_trc = AVCOL_TRC_BT709;
    codec_->colorspace = AVCOL_SPC_BT709;
    codec_->color_range = AVCOL_RANGE_MPEG;
    // A key frame at least about every ten seconds, so that seeking stays quick: 30/1 gives 10 *
    // 31 = 310 frames, and 30000/1001 gives 10 * (29 + 1) = 300.
    codec_->gop_size = 10 * static_cast<int>(rate.Numerator / rate.Denominator + 1);
    // Some containers, MP4 among them, keep the codec's headers once in the file rather than in
    // the packets. The flag takes effect only if set before avcodec_open2.
    if (format_->oformat->flags & AVFMT_GLOBALHEADER) {
      codec_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    }
    AVDictionary* options = nullptr;
    if (mp4) {
      // Speed first: "superfast" encodes this show's transitions about twice
      // as fast as "veryfast", in files about twice as large.
      av_dict_set(&options, "preset", "superfast", 0);
      av_dict_set(&options, "crf", "18", 0);
    } else {
      av_dict_set(&options, "deadline", "realtime", 0);
      av_dict_set(&options, "cpu-used", "8", 0);
      av_dict_set(&options, "row-mt", "1", 0);
      av_dict_set(&options, "crf", "30", 0);
      // With a bit rate of zero, crf selects constant quality; with any other, it would only bound
      // the quality within that rate.
      av_dict_set(&options, "b", "0", 0);
    }
    const int opened = avcodec_open2(codec_, codec, &options);
    // Freed before the check, which throws on failure.
    av_dict_free(&options);
    Check(opened, std::string("cannot start the ") + name + " encoder");

    stream_ = avformat_new_stream(format_, nullptr);
    if (stream_ == nullptr) Check(AVERROR(ENOMEM), "cannot set up the container");
    // Only a wish: avformat_write_header may choose another time base, so Drain converts every
    // packet to what the stream really uses.
    stream_->time_base = codec_->time_base;
    stream_->avg_frame_rate = codec_->framerate;
    stream_->r_frame_rate = codec_->framerate;
    stream_->sample_aspect_ratio = codec_->sample_aspect_ratio;
    // Must follow avcodec_open2, which produces the codec headers that are copied here.
    Check(avcodec_parameters_from_context(stream_->codecpar, codec_), "cannot set up the stream");

    // FFmpeg writes the temporary that the atomic writer created; the
    // writer puts it in place once the trailer is written.
    Check(avio_open(&format_->pb, temporary.c_str(), AVIO_FLAG_WRITE), "cannot write");
    AVDictionary* muxing = nullptr;
    // The index at the front, so that a browser starts playing at once.
    if (mp4) av_dict_set(&muxing, "movflags", "+faststart", 0);
    const int header = avformat_write_header(format_, &muxing);
    av_dict_free(&muxing);
    Check(header, "cannot write");

    frame_ = av_frame_alloc();
    packet_ = av_packet_alloc();
    if (frame_ == nullptr || packet_ == nullptr) Check(AVERROR(ENOMEM), "cannot encode");
    // av_frame_get_buffer works out the planes from format, width and height, so these are set
    // first.
    frame_->format = codec_->pix_fmt;
    frame_->width = codec_->width;
    frame_->height = codec_->height;
    frame_->color_primaries = codec_->color_primaries;
    frame_->color_trc = codec_->color_trc;
    frame_->colorspace = codec_->colorspace;
    frame_->color_range = codec_->color_range;
    Check(av_frame_get_buffer(frame_, 0), "cannot encode");

    // Nearest-neighbour scaling is done before; the indexed picture then
    // becomes BT.709 YUV through its palette (ToYuv420).
    scaled_.resize(static_cast<size_t>(size.Width()) * size.Height());
  }

  ~VideoEncoder() override {
    av_frame_free(&frame_);
    av_packet_free(&packet_);
    avcodec_free_context(&codec_);
    if (format_ != nullptr) {
      // Null after a complete Finish, which closes the file itself; otherwise it is closed here,
      // before the context that points to it goes.
      if (format_->pb != nullptr) avio_closep(&format_->pb);
      avformat_free_context(format_);
    }
  }

  void Finish(uint64_t nanos) override {
    EncodeFrames(nanos);
    if (frames_ == 0) throw KinetraError(output_.string(), "cannot write: no frame to write");
    // A null frame tells the codec that no more will come, and Drain then collects everything it
    // held back. Only after that can the trailer be written, then the file closed so that buffered
    // bytes and late errors come out, and last of all committed.
    Check(avcodec_send_frame(codec_, nullptr), "cannot encode");
    Drain();
    Check(av_write_trailer(format_), "cannot write");
    Check(avio_closep(&format_->pb), "cannot write");
    if (!file_.Commit()) throw KinetraError(file_.Error());
  }

 private:
  void Check(int result, const std::string& what) {
    if (result >= 0) return;
    throw KinetraError(output_.string(), what + ": " + AvError(result));
  }

  void Encode(uint64_t frame, const ShownPicture& picture, bool changed) override {
    // An unchanged frame sends the picture already in `frame_` again with a new timestamp, which
    // saves both scaling and conversion.
    if (changed) {
      // The encoder may still hold the last frame: a fresh buffer then.
      Check(av_frame_make_writable(frame_), "cannot encode");
      ScalePicture(picture, size_, scaled_.data());
      ToYuv420(scaled_.data(), size_.Width(), size_.Height(), picture.Palette8.data(), frame_);
    }
    frame_->pts = static_cast<int64_t>(frame);
    Check(avcodec_send_frame(codec_, frame_), "cannot encode");
    Drain();
  }

  // One frame in may give no packet or several, so this reads until the codec asks for more input
  // (EAGAIN) or, after the null frame, has nothing left (EOF).
  void Drain() {
    for (;;) {
      const int result = avcodec_receive_packet(codec_, packet_);
      if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) return;
      Check(result, "cannot encode");
      // At 30 frames a second, frame 1 has the timestamp 1 in the codec's time base and 33 in a
      // stream that counts milliseconds.
      av_packet_rescale_ts(packet_, codec_->time_base, stream_->time_base);
      packet_->stream_index = stream_->index;
      // Takes over the packet's data and leaves `packet_` blank, ready for the next round without
      // an unref.
      Check(av_interleaved_write_frame(format_, packet_), "cannot write");
    }
  }

  fs::path output_;
  ExportSize size_;
  AtomicOutputFile file_;
  AVFormatContext* format_ = nullptr;
  AVCodecContext* codec_ = nullptr;
  // Belongs to `format_` and is freed with it.
  AVStream* stream_ = nullptr;
  AVFrame* frame_ = nullptr;
  AVPacket* packet_ = nullptr;
  std::vector<uint8_t> scaled_;
};

}  // namespace

std::unique_ptr<PictureEncoder> MakeGifEncoder(const fs::path& output, ExportSize size) {
  return std::make_unique<GifEncoder>(output, size);
}

std::unique_ptr<PictureEncoder> MakeVideoEncoder(const fs::path& output, ExportFormat format,
                                                 ExportSize size, FrameRate rate) {
  return std::make_unique<VideoEncoder>(output, format, size, rate);
}

std::unique_ptr<PictureEncoder> MakeFramesEncoder(const fs::path& folder, ExportSize size,
                                                  FrameRate rate) {
  return std::make_unique<FramesEncoder>(folder, size, rate);
}

}  // namespace kinetra
