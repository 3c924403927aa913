// kinetra's video module (kinetra-video.so, video_module.h): a video file
// through FFmpeg's libraries, the one place that calls them. kinetra hands
// it YUV 4:2:0 pictures with their timestamps and durations; the module
// encodes them with the settings' encoder and writes them into the
// settings' container. Built as a module of its own, never into kinetra.
#include <algorithm>
#include <map>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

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
    for (Lane& lane : lanes_) {
      av_frame_free(&lane.Frame);
      av_packet_free(&lane.Packet);
      avcodec_free_context(&lane.Codec);
    }
    for (auto& [number, part] : parts_) {
      for (AVPacket*& packet : part.Packets) av_packet_free(&packet);
    }
    av_packet_free(&held_);
    if (format_ != nullptr) {
      if (format_->pb != nullptr) avio_closep(&format_->pb);
      avformat_free_context(format_);
    }
  }

  bool Open(const VideoSettings& settings) {
    av_log_set_level(AV_LOG_ERROR);  // FFmpeg's chatter stays out of kinetra's output
    settings_ = settings;
    lanes_ = std::vector<Lane>(static_cast<size_t>(std::max(settings.Encoders, 1)));
    held_ = av_packet_alloc();
    if (held_ == nullptr) return Check(AVERROR(ENOMEM), "cannot encode");
    // The first encoder gives the stream its parameters; the others, with
    // the same settings, start when their first part comes, each on the
    // thread that encodes it (FFmpeg starts libvpx's encoders one at a
    // time, about 0.3 s each at 1600 x 1200).
    return Check(avformat_alloc_output_context2(&format_, nullptr, settings.Container.c_str(),
                                                settings.Path.c_str()),
                 "cannot set up the container") &&
           OpenLane(lanes_[0]) && OpenStream(settings) &&
           Check(avio_open(&format_->pb, settings.Path.c_str(), AVIO_FLAG_WRITE), "cannot write") &&
           WriteHeader(settings);
  }

  bool Encode(int encoder, int64_t part, const YuvPlanes* picture, int64_t timestamp,
              int64_t duration) override {
    if (encoder < 0 || static_cast<size_t>(encoder) >= lanes_.size()) {
      return LaneFail("cannot encode: no encoder " + std::to_string(encoder));
    }
    Lane& lane = lanes_[static_cast<size_t>(encoder)];
    if (lane.Codec == nullptr && !OpenLane(lane)) return false;
    const bool first = lane.Part != part;
    if (first && lane.Part >= 0) {
      // Its encoder has given every packet of the part before: it holds
      // no picture back (checked below).
      std::lock_guard<std::mutex> lock(mutex_);
      parts_[lane.Part].Complete = true;
      if (!WriteReady()) return false;
    }
    lane.Part = part;
    // The encoder may still hold the picture before: a fresh buffer then,
    // with that picture copied in.
    AVFrame* frame = lane.Frame;
    if (!LaneCheck(av_frame_make_writable(frame), "cannot encode")) return false;
    if (picture != nullptr) {
      for (int plane = 0; plane < 3; ++plane) {
        const int width = plane == 0 ? frame->width : frame->width / 2;
        const int height = plane == 0 ? frame->height : frame->height / 2;
        av_image_copy_plane(frame->data[plane], frame->linesize[plane], picture->Data[plane],
                            picture->Stride[plane], width, height);
      }
    }
    frame->pts = timestamp;
    // Each part from a key frame: it is decoded without the parts before,
    // which another encoder made. (The first part's is the encoder's own.)
    frame->pict_type = first && part > 0 ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
    lane.Durations[timestamp] = duration;
    if (!LaneCheck(avcodec_send_frame(lane.Codec, frame), "cannot encode") || !Drain(lane)) {
      return false;
    }
    if (lanes_.size() > 1 && !lane.Durations.empty()) {
      return LaneFail("cannot encode in parts: the " + settings_.Encoder +
                      " encoder holds frames back");
    }
    return true;
  }

  bool Finish() override {
    for (Lane& lane : lanes_) {
      if (lane.Codec == nullptr) continue;
      if (!LaneCheck(avcodec_send_frame(lane.Codec, nullptr), "cannot encode") || !Drain(lane)) {
        return false;
      }
      if (lane.Part >= 0) parts_[lane.Part].Complete = true;
    }
    if (!WriteReady()) return false;
    if (!parts_.empty()) {
      error_ = "cannot encode: a part of the video is missing";
      return false;
    }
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

  std::string Error() const override {
    std::lock_guard<std::mutex> lock(mutex_);
    return error_;
  }

 private:
  // One encoder and what it works on; used by one thread at a time.
  struct Lane {
    AVCodecContext* Codec = nullptr;
    AVFrame* Frame = nullptr;
    AVPacket* Packet = nullptr;
    int64_t Part = -1;                     // the part it encodes, -1 before the first
    std::map<int64_t, int64_t> Durations;  // of the pictures it holds, by timestamp
  };

  // The packets of a part not yet written, in order.
  struct Part {
    std::vector<AVPacket*> Packets;
    bool Complete = false;  // its encoder has moved on or finished
  };

  static AVDictionary* Dictionary(const VideoOptions& options) {
    AVDictionary* dictionary = nullptr;
    for (const auto& [key, value] : options)
      av_dict_set(&dictionary, key.c_str(), value.c_str(), 0);
    return dictionary;
  }

  // With mutex_ held, or on the one thread before any other: the first
  // error is kept. False.
  bool Fail(std::string error) {
    if (error_.empty()) error_ = std::move(error);
    return false;
  }
  bool Check(int result, const std::string& what) {
    return result >= 0 || Fail(what + ": " + AvError(result));
  }

  // From a lane's thread.
  bool LaneFail(std::string error) {
    std::lock_guard<std::mutex> lock(mutex_);
    return Fail(std::move(error));
  }
  bool LaneCheck(int result, const std::string& what) {
    return result >= 0 || LaneFail(what + ": " + AvError(result));
  }

  bool OpenLane(Lane& lane) {
    const VideoSettings& settings = settings_;
    const AVCodec* codec = avcodec_find_encoder_by_name(settings.Encoder.c_str());
    if (codec == nullptr) {
      return LaneFail("cannot encode: FFmpeg's libavcodec has no " + settings.Encoder + " encoder");
    }
    AVCodecContext* context = lane.Codec = avcodec_alloc_context3(codec);
    if (context == nullptr) return LaneCheck(AVERROR(ENOMEM), "cannot set up the encoder");
    context->width = settings.Width;
    context->height = settings.Height;
    context->pix_fmt = AV_PIX_FMT_YUV420P;
    context->time_base = Rational(settings.TimeBase);
    context->framerate = Rational(settings.FrameRate);
    context->sample_aspect_ratio = AVRational{1, 1};
    // Full-HD-like pictures: BT.709, limited range, as players assume.
    context->color_primaries = AVCOL_PRI_BT709;
    context->color_trc = AVCOL_TRC_BT709;
    context->colorspace = AVCOL_SPC_BT709;
    context->color_range = AVCOL_RANGE_MPEG;
    context->gop_size = settings.KeyFrameInterval;
    if (format_->oformat->flags & AVFMT_GLOBALHEADER) {
      context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    }
    AVDictionary* options = Dictionary(settings.EncoderOptions);
    const int opened = avcodec_open2(context, codec, &options);
    av_dict_free(&options);
    if (!LaneCheck(opened, "cannot start the " + settings.Encoder + " encoder")) return false;
    lane.Frame = av_frame_alloc();
    lane.Packet = av_packet_alloc();
    if (lane.Frame == nullptr || lane.Packet == nullptr) {
      return LaneCheck(AVERROR(ENOMEM), "cannot encode");
    }
    AVFrame* frame = lane.Frame;
    frame->format = context->pix_fmt;
    frame->width = context->width;
    frame->height = context->height;
    frame->color_primaries = context->color_primaries;
    frame->color_trc = context->color_trc;
    frame->colorspace = context->colorspace;
    frame->color_range = context->color_range;
    return LaneCheck(av_frame_get_buffer(frame, 0), "cannot encode");
  }

  bool OpenStream(const VideoSettings& settings) {
    const AVCodecContext* codec = lanes_[0].Codec;
    stream_ = avformat_new_stream(format_, nullptr);
    if (stream_ == nullptr) return Check(AVERROR(ENOMEM), "cannot set up the container");
    stream_->time_base = codec->time_base;
    if (settings.ConstantRate) {
      stream_->avg_frame_rate = codec->framerate;
      stream_->r_frame_rate = codec->framerate;
    }
    stream_->sample_aspect_ratio = codec->sample_aspect_ratio;
    return Check(avcodec_parameters_from_context(stream_->codecpar, codec),
                 "cannot set up the stream");
  }

  bool WriteHeader(const VideoSettings& settings) {
    AVDictionary* muxing = Dictionary(settings.ContainerOptions);
    const int header = avformat_write_header(format_, &muxing);
    av_dict_free(&muxing);
    return Check(header, "cannot write");
  }

  // Takes every packet the lane's encoder has ready, each lasting as long
  // as its picture does, into its part, and writes what is ready.
  bool Drain(Lane& lane) {
    std::vector<AVPacket*> packets;
    bool good = true;
    for (;;) {
      const int result = avcodec_receive_packet(lane.Codec, lane.Packet);
      if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) break;
      if (!LaneCheck(result, "cannot encode")) {
        good = false;
        break;
      }
      const auto duration = lane.Durations.find(lane.Packet->pts);
      if (duration != lane.Durations.end()) {
        lane.Packet->duration = duration->second;
        lane.Durations.erase(duration);
      }
      AVPacket* packet = av_packet_alloc();
      if (packet == nullptr) {
        good = LaneCheck(AVERROR(ENOMEM), "cannot encode");
        break;
      }
      av_packet_move_ref(packet, lane.Packet);
      packets.push_back(packet);
    }
    std::lock_guard<std::mutex> lock(mutex_);
    if (lane.Part < 0) return good;  // never used: nothing to give
    std::vector<AVPacket*>& kept = parts_[lane.Part].Packets;
    kept.insert(kept.end(), packets.begin(), packets.end());
    return good && WriteReady();
  }

  // With mutex_ held: writes the packets of the first parts not yet
  // written, in order, as far as they are there.
  bool WriteReady() {
    for (;;) {
      const auto part = parts_.find(next_);
      if (part == parts_.end()) return true;
      for (AVPacket*& packet : part->second.Packets) {
        const bool written = Queue(packet);
        av_packet_free(&packet);
        if (!written) return false;
      }
      part->second.Packets.clear();
      if (!part->second.Complete) return true;
      parts_.erase(part);
      ++next_;
    }
  }

  // Writes the packets one behind: the last may still be given more time.
  bool Queue(AVPacket* packet) {
    end_ = std::max(end_, packet->pts + packet->duration);
    if (held_->data != nullptr && !Write(held_)) return false;
    av_packet_move_ref(held_, packet);
    return true;
  }

  // Writes `packet` into the container, and empties it.
  bool Write(AVPacket* packet) {
    av_packet_rescale_ts(packet, lanes_[0].Codec->time_base, stream_->time_base);
    packet->stream_index = stream_->index;
    return Check(av_interleaved_write_frame(format_, packet), "cannot write");
  }

  VideoSettings settings_;
  std::vector<Lane> lanes_;  // the encoders, one at least
  AVFormatContext* format_ = nullptr;
  AVStream* stream_ = nullptr;

  // The parts and the container, shared by the lanes' threads.
  mutable std::mutex mutex_;
  std::map<int64_t, Part> parts_;  // with packets not yet written, by number
  int64_t next_ = 0;               // the first part not completely written
  AVPacket* held_ = nullptr;       // the packet not yet written; none when its data is null
  int64_t end_ = 0;                // the end of the last picture shown, in the time base
  std::string error_;
};

}  // namespace
}  // namespace kinetra

extern "C" __attribute__((visibility("default"))) kinetra::VideoStream* kinetra_video_open_2(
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

static_assert(std::string_view(KINETRA_VIDEO_ENTRY) == "kinetra_video_open_2");
static_assert(std::is_same_v<decltype(&kinetra_video_open_2), kinetra::OpenVideoFunction>);
