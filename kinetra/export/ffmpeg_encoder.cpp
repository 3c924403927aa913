// kinetra's video module (kinetra-video.so, video_module.h): a video file
// through FFmpeg's libraries, the one place that calls them. kinetra hands
// it YUV 4:2:0 pictures with their timestamps and durations; the module
// encodes them with the settings' encoder and writes them into the
// settings' container. Built as a module of its own, never into kinetra.
#include <algorithm>
#include <map>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
}

#include "kinetra/export/video_module.h"

namespace kinetra {
namespace {

std::string AvError(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

AVRational Rational(Fraction f) { return AVRational{f.Numerator, f.Denominator}; }

class FfmpegStream : public VideoStream {
 public:
  ~FfmpegStream() override {
    av_frame_free(&frame_);
    av_packet_free(&packet_);
    av_packet_free(&held_);
    avcodec_free_context(&codec_);
    if (format_ != nullptr) {
      if (format_->pb != nullptr) avio_closep(&format_->pb);
      avformat_free_context(format_);
    }
  }

  bool Open(const VideoSettings& settings) {
    av_log_set_level(AV_LOG_ERROR);  // FFmpeg's chatter stays out of kinetra's output
    return Check(avformat_alloc_output_context2(&format_, nullptr, settings.Container.c_str(),
                                                settings.Path.c_str()),
                 "cannot set up the container") &&
           OpenEncoder(settings) && OpenStream(settings) &&
           Check(avio_open(&format_->pb, settings.Path.c_str(), AVIO_FLAG_WRITE), "cannot write") &&
           WriteHeader(settings) && AllocateFrame();
  }

  bool Encode(const YuvPlanes* picture, int64_t timestamp, int64_t duration) override {
    // The encoder may still hold the picture before: a fresh buffer then,
    // with that picture copied in.
    if (!Check(av_frame_make_writable(frame_), "cannot encode")) return false;
    if (picture != nullptr) {
      for (int plane = 0; plane < 3; ++plane) {
        const int width = plane == 0 ? frame_->width : frame_->width / 2;
        const int height = plane == 0 ? frame_->height : frame_->height / 2;
        av_image_copy_plane(frame_->data[plane], frame_->linesize[plane], picture->Data[plane],
                            picture->Stride[plane], width, height);
      }
    }
    frame_->pts = timestamp;
    durations_[timestamp] = duration;
    return Check(avcodec_send_frame(codec_, frame_), "cannot encode") && Drain();
  }

  bool Finish() override {
    if (!Check(avcodec_send_frame(codec_, nullptr), "cannot encode") || !Drain()) return false;
    // The last packet in decoding order lasts until the last picture ends:
    // with pictures reordered (H.264's B-frames) it is not the last one
    // shown, and a container that takes the length of its track from the
    // packets' decoding times (MP4) then has the show's length there too.
    if (held_->data != nullptr) {
      held_->duration = std::max(held_->duration, end_ - held_->pts);
      if (!Write(held_)) return false;
    }
    return Check(av_write_trailer(format_), "cannot write") &&
           Check(avio_closep(&format_->pb), "cannot write");
  }

  std::string Error() const override { return error_; }

 private:
  static AVDictionary* Dictionary(const VideoOptions& options) {
    AVDictionary* dictionary = nullptr;
    for (const auto& [key, value] : options)
      av_dict_set(&dictionary, key.c_str(), value.c_str(), 0);
    return dictionary;
  }

  bool Check(int result, const std::string& what) {
    if (result >= 0) return true;
    if (error_.empty()) error_ = what + ": " + AvError(result);
    return false;
  }

  bool OpenEncoder(const VideoSettings& settings) {
    const AVCodec* codec = avcodec_find_encoder_by_name(settings.Encoder.c_str());
    if (codec == nullptr) {
      error_ = "cannot encode: FFmpeg's libavcodec has no " + settings.Encoder + " encoder";
      return false;
    }
    codec_ = avcodec_alloc_context3(codec);
    if (codec_ == nullptr) return Check(AVERROR(ENOMEM), "cannot set up the encoder");
    codec_->width = settings.Width;
    codec_->height = settings.Height;
    codec_->pix_fmt = AV_PIX_FMT_YUV420P;
    codec_->time_base = Rational(settings.TimeBase);
    codec_->framerate = Rational(settings.FrameRate);
    codec_->sample_aspect_ratio = AVRational{1, 1};
    // Full-HD-like pictures: BT.709, limited range, as players assume.
    codec_->color_primaries = AVCOL_PRI_BT709;
    codec_->color_trc = AVCOL_TRC_BT709;
    codec_->colorspace = AVCOL_SPC_BT709;
    codec_->color_range = AVCOL_RANGE_MPEG;
    codec_->gop_size = settings.KeyFrameInterval;
    if (format_->oformat->flags & AVFMT_GLOBALHEADER) {
      codec_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    }
    AVDictionary* options = Dictionary(settings.EncoderOptions);
    const int opened = avcodec_open2(codec_, codec, &options);
    av_dict_free(&options);
    return Check(opened, "cannot start the " + settings.Encoder + " encoder");
  }

  bool OpenStream(const VideoSettings& settings) {
    stream_ = avformat_new_stream(format_, nullptr);
    if (stream_ == nullptr) return Check(AVERROR(ENOMEM), "cannot set up the container");
    stream_->time_base = codec_->time_base;
    if (settings.ConstantRate) {
      stream_->avg_frame_rate = codec_->framerate;
      stream_->r_frame_rate = codec_->framerate;
    }
    stream_->sample_aspect_ratio = codec_->sample_aspect_ratio;
    return Check(avcodec_parameters_from_context(stream_->codecpar, codec_),
                 "cannot set up the stream");
  }

  bool WriteHeader(const VideoSettings& settings) {
    AVDictionary* muxing = Dictionary(settings.ContainerOptions);
    const int header = avformat_write_header(format_, &muxing);
    av_dict_free(&muxing);
    return Check(header, "cannot write");
  }

  bool AllocateFrame() {
    frame_ = av_frame_alloc();
    packet_ = av_packet_alloc();
    held_ = av_packet_alloc();
    if (frame_ == nullptr || packet_ == nullptr || held_ == nullptr) {
      return Check(AVERROR(ENOMEM), "cannot encode");
    }
    frame_->format = codec_->pix_fmt;
    frame_->width = codec_->width;
    frame_->height = codec_->height;
    frame_->color_primaries = codec_->color_primaries;
    frame_->color_trc = codec_->color_trc;
    frame_->colorspace = codec_->colorspace;
    frame_->color_range = codec_->color_range;
    return Check(av_frame_get_buffer(frame_, 0), "cannot encode");
  }

  // Writes every packet the encoder has ready, each lasting as long as its
  // picture does, one behind: the last may still be given more time.
  bool Drain() {
    for (;;) {
      const int result = avcodec_receive_packet(codec_, packet_);
      if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) return true;
      if (!Check(result, "cannot encode")) return false;
      const auto duration = durations_.find(packet_->pts);
      if (duration != durations_.end()) {
        packet_->duration = duration->second;
        durations_.erase(duration);
      }
      end_ = std::max(end_, packet_->pts + packet_->duration);
      if (held_->data != nullptr && !Write(held_)) return false;
      std::swap(held_, packet_);
    }
  }

  // Writes `packet` into the container, and empties it.
  bool Write(AVPacket* packet) {
    av_packet_rescale_ts(packet, codec_->time_base, stream_->time_base);
    packet->stream_index = stream_->index;
    return Check(av_interleaved_write_frame(format_, packet), "cannot write");
  }

  AVFormatContext* format_ = nullptr;
  AVCodecContext* codec_ = nullptr;
  AVStream* stream_ = nullptr;
  AVFrame* frame_ = nullptr;
  AVPacket* packet_ = nullptr;
  AVPacket* held_ = nullptr;              // the packet not yet written; none when its data is null
  int64_t end_ = 0;                       // the end of the last picture shown, in the time base
  std::map<int64_t, int64_t> durations_;  // of the pictures the encoder holds, by timestamp
  std::string error_;
};

}  // namespace
}  // namespace kinetra

extern "C" __attribute__((visibility("default"))) kinetra::VideoStream* kinetra_video_open_1(
    const kinetra::VideoSettings& settings, std::string& error) {
  auto stream = new (std::nothrow) kinetra::FfmpegStream;
  if (stream == nullptr) {
    error = "cannot encode: out of memory";
    return nullptr;
  }
  if (!stream->Open(settings)) {
    error = stream->Error();
    delete stream;
    return nullptr;
  }
  return stream;
}

static_assert(std::string_view(KINETRA_VIDEO_ENTRY) == "kinetra_video_open_1");
static_assert(std::is_same_v<decltype(&kinetra_video_open_1), kinetra::OpenVideoFunction>);
