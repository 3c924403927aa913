#include "kinetra/export/ffmpeg_encoder.h"

#include <cmath>
#include <cstring>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
}

#include "kinetra/export/constant_rate.h"
#include "kinetra/output_file.h"
#include "kinetra/report.h"

namespace kinetra {

namespace fs = std::filesystem;

// Limited range, as video players expect.
void ToYuv420(const uint8_t* indices, int width, int height, const uint8_t* palette8,
              AVFrame* frame) {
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
    return a > 0 && std::memcmp(indices + static_cast<size_t>(a) * width,
                                indices + static_cast<size_t>(b) * width,
                                static_cast<size_t>(rows) * width) == 0;
  };
  for (int y = 0; y < height; ++y) {
    const uint8_t* from = indices + static_cast<size_t>(y) * width;
    uint8_t* luma = frame->data[0] + static_cast<ptrdiff_t>(y) * frame->linesize[0];
    if (sameRows(y, y - 1, 1)) {
      std::memcpy(luma, luma - frame->linesize[0], width);
      continue;
    }
    for (int x = 0; x < width; ++x) luma[x] = static_cast<uint8_t>(lumaOf[from[x]]);
  }
  for (int y = 0; y < height / 2; ++y) {
    const uint8_t* top = indices + static_cast<size_t>(2 * y) * width;
    const uint8_t* bottom = top + width;
    uint8_t* blue = frame->data[1] + static_cast<ptrdiff_t>(y) * frame->linesize[1];
    uint8_t* red = frame->data[2] + static_cast<ptrdiff_t>(y) * frame->linesize[2];
    if (sameRows(2 * y, 2 * y - 2, 2)) {
      std::memcpy(blue, blue - frame->linesize[1], width / 2);
      std::memcpy(red, red - frame->linesize[2], width / 2);
      continue;
    }
    for (int x = 0; x < width / 2; ++x) {
      const uint8_t a = top[2 * x], b = top[2 * x + 1], c = bottom[2 * x], d = bottom[2 * x + 1];
      const int cb = blueOf[a] + blueOf[b] + blueOf[c] + blueOf[d];
      const int cr = redOf[a] + redOf[b] + redOf[c] + redOf[d];
      // The mean of four, rounded: 4 x 4096 parts to a step.
      blue[x] = static_cast<uint8_t>(128 + (cb + (cb >= 0 ? 8192 : -8192)) / 16384);
      red[x] = static_cast<uint8_t>(128 + (cr + (cr >= 0 ? 8192 : -8192)) / 16384);
    }
  }
}

namespace {

std::string AvError(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

class VideoEncoder : public ConstantRateEncoder {
 public:
  VideoEncoder(const fs::path& output, ExportSize size, FrameRate rate, const VideoCodec& codec)
      : ConstantRateEncoder(rate), output_(output), size_(size) {
    if (!file_.Open(output)) throw KinetraError(file_.Error());
    av_log_set_level(AV_LOG_ERROR);  // FFmpeg's chatter stays out of kinetra's output
    const std::string temporary = file_.Temporary().string();
    Check(avformat_alloc_output_context2(&format_, nullptr, codec.Container, temporary.c_str()),
          "cannot set up the container");
    OpenEncoder(codec, rate);
    OpenStream();
    // FFmpeg writes the temporary that the atomic writer created; the
    // writer puts it in place once the trailer is written.
    Check(avio_open(&format_->pb, temporary.c_str(), AVIO_FLAG_WRITE), "cannot write");
    AVDictionary* muxing = Dictionary(codec.ContainerOptions);
    const int header = avformat_write_header(format_, &muxing);
    av_dict_free(&muxing);
    Check(header, "cannot write");
    AllocateFrame();
    // Nearest-neighbour scaling is done before; the indexed picture then
    // becomes BT.709 YUV through its palette (ToYuv420).
    scaled_.resize(static_cast<size_t>(size.Width()) * size.Height());
  }

  ~VideoEncoder() override {
    av_frame_free(&frame_);
    av_packet_free(&packet_);
    avcodec_free_context(&codec_);
    if (format_ != nullptr) {
      if (format_->pb != nullptr) avio_closep(&format_->pb);
      avformat_free_context(format_);
    }
  }

  void Finish(uint64_t nanos) override {
    EncodeFrames(nanos);
    if (frames_ == 0) throw KinetraError(output_.string(), "cannot write: no frame to write");
    Check(avcodec_send_frame(codec_, nullptr), "cannot encode");
    Drain();
    Check(av_write_trailer(format_), "cannot write");
    Check(avio_closep(&format_->pb), "cannot write");
    if (!file_.Commit()) throw KinetraError(file_.Error());
  }

 private:
  static AVDictionary* Dictionary(const AvOptions& options) {
    AVDictionary* dictionary = nullptr;
    for (const auto& [key, value] : options) av_dict_set(&dictionary, key, value, 0);
    return dictionary;
  }

  void OpenEncoder(const VideoCodec& settings, FrameRate rate) {
    const AVCodec* codec = avcodec_find_encoder_by_name(settings.Encoder);
    if (codec == nullptr) {
      throw KinetraError(output_.string(),
                         std::string("cannot encode: FFmpeg's libavcodec has no ") +
                             settings.Encoder + " encoder");
    }
    codec_ = avcodec_alloc_context3(codec);
    if (codec_ == nullptr) Check(AVERROR(ENOMEM), "cannot set up the encoder");
    codec_->width = size_.Width();
    codec_->height = size_.Height();
    codec_->pix_fmt = AV_PIX_FMT_YUV420P;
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
    codec_->gop_size = 10 * static_cast<int>(rate.Numerator / rate.Denominator + 1);
    if (format_->oformat->flags & AVFMT_GLOBALHEADER) {
      codec_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    }
    AVDictionary* options = Dictionary(settings.EncoderOptions);
    const int opened = avcodec_open2(codec_, codec, &options);
    av_dict_free(&options);
    Check(opened, std::string("cannot start the ") + settings.Encoder + " encoder");
  }

  void OpenStream() {
    stream_ = avformat_new_stream(format_, nullptr);
    if (stream_ == nullptr) Check(AVERROR(ENOMEM), "cannot set up the container");
    stream_->time_base = codec_->time_base;
    stream_->avg_frame_rate = codec_->framerate;
    stream_->r_frame_rate = codec_->framerate;
    stream_->sample_aspect_ratio = codec_->sample_aspect_ratio;
    Check(avcodec_parameters_from_context(stream_->codecpar, codec_), "cannot set up the stream");
  }

  void AllocateFrame() {
    frame_ = av_frame_alloc();
    packet_ = av_packet_alloc();
    if (frame_ == nullptr || packet_ == nullptr) Check(AVERROR(ENOMEM), "cannot encode");
    frame_->format = codec_->pix_fmt;
    frame_->width = codec_->width;
    frame_->height = codec_->height;
    frame_->color_primaries = codec_->color_primaries;
    frame_->color_trc = codec_->color_trc;
    frame_->colorspace = codec_->colorspace;
    frame_->color_range = codec_->color_range;
    Check(av_frame_get_buffer(frame_, 0), "cannot encode");
  }

  void Check(int result, const std::string& what) {
    if (result >= 0) return;
    throw KinetraError(output_.string(), what + ": " + AvError(result));
  }

  void Encode(uint64_t frame, const ShownPicture& picture, bool changed) override {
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

  void Drain() {
    for (;;) {
      const int result = avcodec_receive_packet(codec_, packet_);
      if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) return;
      Check(result, "cannot encode");
      av_packet_rescale_ts(packet_, codec_->time_base, stream_->time_base);
      packet_->stream_index = stream_->index;
      Check(av_interleaved_write_frame(format_, packet_), "cannot write");
    }
  }

  fs::path output_;
  ExportSize size_;
  AtomicOutputFile file_;
  AVFormatContext* format_ = nullptr;
  AVCodecContext* codec_ = nullptr;
  AVStream* stream_ = nullptr;
  AVFrame* frame_ = nullptr;
  AVPacket* packet_ = nullptr;
  std::vector<uint8_t> scaled_;
};

}  // namespace

std::unique_ptr<PictureEncoder> MakeVideoEncoder(const fs::path& output, ExportSize size,
                                                 FrameRate rate, const VideoCodec& codec) {
  return std::make_unique<VideoEncoder>(output, size, rate, codec);
}

}  // namespace kinetra
