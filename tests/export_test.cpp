// `kinetra export`: small shows written by the library writer, exported to
// GIF, MP4, WebM and PNG frames, and the files read back: the GIF by
// giflib against the frames of `kinetra run --frames`, the videos by
// libavformat.
#include <gif_lib.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "kinetra/commands/export.h"
#include "kinetra/commands/run.h"
#include "kinetra/export/video_encoder.h"
#include "kinetra/export/video_module.h"
#include "kinetra/library/library_writer.h"
#include "kinetra/library/root_file.h"
#include "kinetra/output_file.h"
#include "kinetra/pictures/png.h"
#include "kinetra/progress.h"
#include "kinetra/report.h"
#include "kinetra/run_session.h"
#include "platform/host/six_byte_real.h"
#include "platform/host/text_screen.h"

namespace {

namespace fs = std::filesystem;
using kinetra::Bytes;
using kinetra::SlideSpec;

SlideSpec Slide(int seed, double seconds, int16_t entry, int16_t exit, bool direct = false) {
  SlideSpec slide;
  for (size_t i = 0; i < slide.Picture.size(); ++i) {
    slide.Picture[i] = static_cast<uint8_t>(1 + (i % 320 / 8 * 3 + i / 320 / 10 * 7 + seed) % 250);
  }
  for (int i = 3; i < 768; ++i) slide.Palette[i] = static_cast<uint8_t>((i * 7 + seed * 13) % 64);
  slide.DisplayTime = DoubleToSixByteReal(seconds);
  slide.EntryEffect = entry;
  slide.ExitEffect = exit;
  slide.DirectChange = direct ? 1 : 0;
  return slide;
}

// Three slides: a fade (a palette a step), a wipe in, a direct change by
// random rows, a cut.
std::vector<SlideSpec> SmallShow() {
  return {Slide(1, 0.5, 0, 1), Slide(2, 0.4, 3, 8, true), Slide(3, 0.3, 0, 0)};
}

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

kinetra::FrameRate Fps(const char* text) {
  kinetra::FrameRate rate;
  EXPECT_EQ(kinetra::ParseFrameRate(text, rate), "");
  return rate;
}

// A picture as the viewer sees it: a colour a pixel.
using Rgb = std::vector<uint8_t>;

class Export : public ::testing::Test {
 public:
  void SetUp() override {
    kinetra::UseVideoModule(KINETRA_VIDEO_MODULE);
    char pattern[] = "/tmp/kinetra-export-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    show_ = dir_ / "SHOW.EXE";
    kinetra::WriteFileAtomically(show_, kinetra::BuildRootFile(SmallShow()));
  }
  void TearDown() override { fs::remove_all(dir_); }

  void Export1(const fs::path& output, kinetra::ExportOptions options = {}) {
    options.Show = show_;
    options.Output = output;
    std::ostringstream out, err, progress;
    kinetra::Reporter reporter(out, err);
    kinetra::ExecuteExport(options, reporter, progress);
  }

  // Exports the root file NAME.EXE in the folder, a show of `slides`
  // slides, to a GIF with the default settings and compares it with the
  // frames of `kinetra run`.
  void ExpectGifOfRun(const std::string& name, size_t slides);

  fs::path dir_, show_;
};

// ---- GIF --------------------------------------------------------------------

struct GifFrame {
  uint64_t Start = 0, Delay = 0;  // hundredths
  Rgb Canvas;                     // the whole picture once this frame is drawn
  std::vector<uint8_t> ColourMap;
};

std::vector<GifFrame> DecodeGif(const fs::path& file, int& width, int& height) {
  int error = 0;
  GifFileType* gif = DGifOpenFileName(file.c_str(), &error);
  EXPECT_NE(gif, nullptr) << GifErrorString(error);
  std::vector<GifFrame> frames;
  if (gif == nullptr) return frames;
  EXPECT_EQ(DGifSlurp(gif), GIF_OK) << GifErrorString(gif->Error);
  width = gif->SWidth;
  height = gif->SHeight;
  Rgb canvas(static_cast<size_t>(width) * height * 3, 0);
  uint64_t start = 0;
  for (int i = 0; i < gif->ImageCount; ++i) {
    const SavedImage& image = gif->SavedImages[i];
    GraphicsControlBlock control{};
    control.TransparentColor = NO_TRANSPARENT_COLOR;
    DGifSavedExtensionToGCB(gif, i, &control);
    EXPECT_LE(control.DisposalMode, DISPOSE_DO_NOT) << "frame " << i;
    const ColorMapObject* map = image.ImageDesc.ColorMap;
    EXPECT_NE(map, nullptr) << "frame " << i << " has no palette of its own";
    if (map == nullptr) break;
    GifFrame frame;
    for (int c = 0; c < map->ColorCount; ++c) {
      frame.ColourMap.insert(frame.ColourMap.end(),
                             {map->Colors[c].Red, map->Colors[c].Green, map->Colors[c].Blue});
    }
    const GifImageDesc& d = image.ImageDesc;
    for (int y = 0; y < d.Height; ++y) {
      for (int x = 0; x < d.Width; ++x) {
        const int index = image.RasterBits[y * d.Width + x];
        if (index == control.TransparentColor) continue;
        uint8_t* at = &canvas[((d.Top + y) * static_cast<size_t>(width) + d.Left + x) * 3];
        at[0] = map->Colors[index].Red;
        at[1] = map->Colors[index].Green;
        at[2] = map->Colors[index].Blue;
      }
    }
    frame.Start = start;
    frame.Delay = control.DelayTime;
    start += frame.Delay;
    frame.Canvas = canvas;
    frames.push_back(std::move(frame));
  }
  DGifCloseFile(gif, &error);
  return frames;
}

// A display frame of `kinetra run --frames`: its moment, in hundredths
// rounded, and its picture.
struct RunFrame {
  uint64_t Hundredths = 0;
  kinetra::IndexedImage Image;
};

// Two slides of 256 colours each, joined by a direct change by random rows:
// the rows that change have more colours than a frame's palette with a
// transparent entry can hold.
std::vector<SlideSpec> ColourfulShow() {
  std::vector<SlideSpec> slides = {Slide(4, 0.3, 0, 8, true), Slide(5, 0.3, 3, 0)};
  for (int s = 0; s < 2; ++s) {
    for (size_t i = 0; i < slides[s].Picture.size(); ++i) {
      slides[s].Picture[i] = static_cast<uint8_t>((i % 320) * (s + 1) + i / 320);
    }
    for (int i = 0; i < 256; ++i) {  // 256 colours, each its own
      slides[s].Palette[i * 3] = static_cast<uint8_t>(s == 0 ? i & 63 : 63 - (i & 63));
      slides[s].Palette[i * 3 + 1] = static_cast<uint8_t>((i >> 6) * 16 + 5 * s);
      slides[s].Palette[i * 3 + 2] = static_cast<uint8_t>((i * (s + 2)) & 63);
    }
  }
  return slides;
}

TEST_F(Export, GifFramesAreTheRunsFramesAndLastOneCycle) {
  kinetra::WriteFileAtomically(dir_ / "COLOURS.EXE", kinetra::BuildRootFile(ColourfulShow()));
  for (const auto& [name, slides] : {std::pair<std::string, size_t>{"SHOW", 3}, {"COLOURS", 2}}) {
    SCOPED_TRACE(name);
    ExpectGifOfRun(name, slides);
  }
}

void Export::ExpectGifOfRun(const std::string& name, size_t slides) {
  // The reference: the same show's changed frames and trace from `run`.
  kinetra::RunOptions run;
  run.Directory = dir_;
  run.Name = name;
  run.UntilNanos = 8 * emu::kNanosPerSecond;
  run.FramesDir = dir_ / (name + "-frames");
  run.TracePath = dir_ / (name + ".jsonl");
  run.EchoConsole = false;
  std::ostringstream out, err;
  kinetra::Reporter reporter(out, err);
  ASSERT_EQ(kinetra::ExecuteRun(run, reporter), emu::kTimedOutExitCode);
  std::vector<RunFrame> reference;
  for (const auto& entry : fs::directory_iterator(run.FramesDir)) {
    const long frame = std::stol(entry.path().filename().string().substr(6, 6));
    RunFrame f;
    f.Hundredths = ((frame + 1) * VgaFrameNanos + 5'000'000) / 10'000'000;
    const std::string png = ReadText(entry.path());
    ASSERT_TRUE(kinetra::DecodeIndexedPng(Bytes(png.begin(), png.end()), f.Image));
    reference.push_back(std::move(f));
  }
  std::sort(reference.begin(), reference.end(),
            [](const RunFrame& a, const RunFrame& b) { return a.Hundredths < b.Hundredths; });

  // One cycle: from the first start of slide 1's time (the first show flag
  // written after the mode set) to the next.
  std::vector<double> starts;
  bool graphics = false;
  std::istringstream trace(ReadText(run.TracePath));
  for (std::string line; std::getline(trace, line);) {
    if (line.find("\"ev\":\"mode\",\"bios\":19") != std::string::npos) graphics = true;
    if (graphics && line.find("\"ev\":\"flag\"") != std::string::npos) {
      starts.push_back(std::stod(line.substr(5)));
    }
  }
  ASSERT_GT(starts.size(), slides);
  const uint64_t cycle = std::llround((starts[slides] - starts[0]) * 100);

  kinetra::ExportOptions options;
  options.Show = dir_ / (name + ".EXE");
  options.Output = dir_ / (name + ".gif");
  std::ostringstream progress;
  kinetra::ExecuteExport(options, reporter, progress);
  int width = 0, height = 0;
  const std::vector<GifFrame> frames = DecodeGif(options.Output, width, height);
  // By default 640 x 480, a size to share.
  ASSERT_EQ(width, 640);
  ASSERT_EQ(height, 480);
  ASSERT_GT(frames.size(), 20u);
  EXPECT_EQ(frames.back().Start + frames.back().Delay, cycle);
  // Loops forever: the NETSCAPE2.0 block with a count of 0.
  const std::string bytes = ReadText(options.Output);
  EXPECT_NE(bytes.find(std::string("NETSCAPE2.0\x03\x01\x00\x00", 15)), std::string::npos);

  for (size_t k = 0; k < frames.size(); ++k) {
    SCOPED_TRACE("GIF frame " + std::to_string(k));
    const GifFrame& frame = frames[k];
    EXPECT_GE(frame.Delay, 2u);
    // The latest picture of the run before the next GIF frame begins.
    const uint64_t next = frame.Start + frame.Delay;
    const RunFrame* expected = nullptr;
    for (const RunFrame& r : reference) {
      if (r.Hundredths < next) expected = &r;
    }
    ASSERT_NE(expected, nullptr);
    ASSERT_GE(expected->Hundredths + 2, frame.Start) << "a picture shown too late";
    // Every screen pixel is 2 wide and 2 or 3 high (the one under the
    // centre of each of the GIF's pixels) and has its colour exactly, drawn
    // by this frame or, transparent here, by the frames before.
    const auto& palette = expected->Image.Palette8;
    size_t wrong = 0;
    for (int y = 0; y < 480; ++y) {
      for (int x = 0; x < 640; ++x) {
        const uint8_t index = expected->Image.Pixels[(2 * y + 1) * 200 / 960 * 320 + x / 2];
        const uint8_t* at = &frame.Canvas[(static_cast<size_t>(y) * 640 + x) * 3];
        if (!std::equal(at, at + 3, &palette[index * 3])) ++wrong;
      }
    }
    ASSERT_EQ(wrong, 0u);
  }
}

// ---- MP4 and WebM -------------------------------------------------------------

struct VideoFacts {
  AVCodecID Codec = AV_CODEC_ID_NONE;
  int Width = 0, Height = 0, PixelFormat = -1;
  AVRational TimeBase{0, 1};
  std::vector<int64_t> Timestamps;  // of the frames, in the time base, in order
  int64_t Micros = 0;               // the container's length
  int64_t TrackLength = 0;          // the video track's, in the time base, where it has one
};

// The video file opened and its streams found, or null (a failure).
AVFormatContext* OpenVideo(const fs::path& file) {
  AVFormatContext* format = nullptr;
  EXPECT_EQ(avformat_open_input(&format, file.c_str(), nullptr, nullptr), 0);
  if (format != nullptr) {
    EXPECT_GE(avformat_find_stream_info(format, nullptr), 0);
  }
  return format;
}

VideoFacts ReadVideo(const fs::path& file) {
  VideoFacts facts;
  AVFormatContext* format = OpenVideo(file);
  if (format == nullptr) return facts;
  const AVStream* stream = format->streams[0];
  facts.Codec = stream->codecpar->codec_id;
  facts.Width = stream->codecpar->width;
  facts.Height = stream->codecpar->height;
  facts.PixelFormat = stream->codecpar->format;
  facts.TimeBase = stream->time_base;
  facts.Micros = format->duration;
  facts.TrackLength = stream->duration;
  AVPacket* packet = av_packet_alloc();
  while (av_read_frame(format, packet) >= 0) {
    facts.Timestamps.push_back(packet->pts);
    av_packet_unref(packet);
  }
  std::sort(facts.Timestamps.begin(), facts.Timestamps.end());
  av_packet_free(&packet);
  avformat_close_input(&format);
  return facts;
}

// `nanos` in ticks of `base`, rounded to the nearest.
int64_t InTimeBase(uint64_t nanos, AVRational base) {
  return av_rescale_q(static_cast<int64_t>(nanos), AVRational{1, 1'000'000'000}, base);
}

// By default a video has one frame a change of the screen, at the change's
// moment on the virtual clock: MP4 to the microsecond, WebM to the
// millisecond (its container's unit); the last frame lasts until the end,
// and a change in the last VGA frame still shows, for that frame.
TEST_F(Export, VideosHaveOneFrameAChangeAtItsMoment) {
  const uint64_t length = 2'500'000'000;  // slide 1's fade, the wipe to slide 2, the rows
  kinetra::RunOptions run;
  run.Directory = dir_;
  run.Name = "SHOW";
  run.UntilNanos = length;
  run.FramesDir = dir_ / "frames";
  run.EchoConsole = false;
  std::ostringstream out, err;
  kinetra::Reporter reporter(out, err);
  ASSERT_EQ(kinetra::ExecuteRun(run, reporter), emu::kTimedOutExitCode);
  // The changes: the blank screen at 0, then each changed display frame at
  // its end (the run writes those that end in mode 13h, here every one from
  // the first), the frame in progress at the end of the run at the end.
  std::vector<uint64_t> changes;
  for (const auto& entry : fs::directory_iterator(dir_ / "frames")) {
    const uint64_t frame = std::stoull(entry.path().filename().string().substr(6, 6));
    changes.push_back(std::min((frame + 1) * VgaFrameNanos, length));
  }
  std::sort(changes.begin(), changes.end());
  ASSERT_GT(changes.size(), 40u);
  // The frame in progress at the end changed too, less than a VGA frame
  // after the one before: its picture shows from there on.
  ASSERT_EQ(changes.back(), length) << "no change at the end";
  ASSERT_GT(changes[changes.size() - 2], length - VgaFrameNanos) << "no change before the end";
  changes.pop_back();
  changes.insert(changes.begin(), 0);

  const struct {
    const char* name;
    AVCodecID codec;
    AVRational timeBase;
  } cases[] = {{"vfr.mp4", AV_CODEC_ID_H264, {1, 1'000'000}},
               {"vfr.webm", AV_CODEC_ID_VP9, {1, 1000}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    kinetra::ExportOptions options;
    options.Scale = 1;
    options.SecondsNanos = length;
    Export1(dir_ / c.name, options);
    const VideoFacts facts = ReadVideo(dir_ / c.name);
    EXPECT_EQ(facts.Codec, c.codec);
    ASSERT_EQ(facts.TimeBase.num, c.timeBase.num);
    ASSERT_EQ(facts.TimeBase.den, c.timeBase.den);
    std::vector<int64_t> expected;
    for (uint64_t nanos : changes) expected.push_back(InTimeBase(nanos, c.timeBase));
    EXPECT_EQ(facts.Timestamps, expected);
    EXPECT_EQ(facts.Micros, static_cast<int64_t>(length / 1000));
    if (facts.TrackLength != AV_NOPTS_VALUE) {
      EXPECT_EQ(facts.TrackLength, InTimeBase(length, c.timeBase));
    }
  }
}

// With --fps, a constant rate: each frame the screen at its moment.
TEST_F(Export, VideosAtAFrameRateHaveTheirFramesSizeAndLength) {
  struct Case {
    const char* name;
    int scale;
    const char* fps;
    double seconds;
    AVCodecID codec;
  };
  const Case cases[] = {
      {"clip.mp4", 1, "70.086", 2.5, AV_CODEC_ID_H264},
      {"clip.webm", 2, "30", 1.2, AV_CODEC_ID_VP9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    kinetra::ExportOptions options;
    options.Scale = c.scale;
    options.Rate = Fps(c.fps);
    options.SecondsNanos = static_cast<uint64_t>(c.seconds * 1e9);
    Export1(dir_ / c.name, options);
    const double fps = std::stod(c.fps);
    const VideoFacts facts = ReadVideo(dir_ / c.name);
    EXPECT_EQ(facts.Codec, c.codec);
    EXPECT_EQ(facts.Width, 320 * c.scale);
    EXPECT_EQ(facts.Height, 240 * c.scale);
    EXPECT_EQ(facts.PixelFormat, AV_PIX_FMT_YUV420P);
    EXPECT_EQ(facts.Timestamps.size(), static_cast<size_t>(std::ceil(c.seconds * fps)));
    EXPECT_NEAR(static_cast<double>(facts.Micros) / 1e6, c.seconds, 1 / fps + 0.001);
  }
  // The MP4's index comes first, for playing while it loads.
  const std::string mp4 = ReadText(dir_ / "clip.mp4");
  EXPECT_LT(mp4.find("moov"), mp4.find("mdat"));
}

// A video's packets as they are stored, and its frames decoded.
struct StoredVideo {
  std::vector<int64_t> Timestamps;  // in the order stored
  std::vector<bool> Keys;           // each packet a key frame or not
  size_t Decoded = 0;               // frames the decoder gave
  bool DecodeFailed = false;
};

StoredVideo DecodeVideo(const fs::path& file) {
  StoredVideo video;
  AVFormatContext* format = OpenVideo(file);
  if (format == nullptr) return video;
  const AVCodecParameters* parameters = format->streams[0]->codecpar;
  const AVCodec* codec = avcodec_find_decoder(parameters->codec_id);
  AVCodecContext* decoder = avcodec_alloc_context3(codec);
  avcodec_parameters_to_context(decoder, parameters);
  decoder->err_recognition = AV_EF_EXPLODE;
  EXPECT_EQ(avcodec_open2(decoder, codec, nullptr), 0);
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  const auto receive = [&] {
    while (avcodec_receive_frame(decoder, frame) >= 0) {
      if (frame->decode_error_flags != 0) video.DecodeFailed = true;
      ++video.Decoded;
    }
  };
  while (av_read_frame(format, packet) >= 0) {
    video.Timestamps.push_back(packet->pts);
    video.Keys.push_back((packet->flags & AV_PKT_FLAG_KEY) != 0);
    if (avcodec_send_packet(decoder, packet) < 0) video.DecodeFailed = true;
    av_packet_unref(packet);
    receive();
  }
  avcodec_send_packet(decoder, nullptr);
  receive();
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&decoder);
  avformat_close_input(&format);
  return video;
}

// A WebM is encoded in parts side by side, each from a key frame at the
// first change after a picture that stood still, and written in order.
// Slides that stand for a second, each faded out: the packets come in the
// order of their timestamps and each one decodes; the key frames are where
// the parts begin and nowhere else, with one frame a change and at a frame
// rate; the same show gives the same file.
TEST_F(Export, WebMPartsBeginWithKeyFramesAndComeInOrder) {
  show_ = dir_ / "PAUSES.EXE";
  std::vector<SlideSpec> slides;
  for (int seed = 1; seed <= 6; ++seed) slides.push_back(Slide(seed, 1.0, 0, 1));
  kinetra::WriteFileAtomically(show_, kinetra::BuildRootFile(slides));
  kinetra::ExportOptions options;
  options.Scale = 1;
  options.SecondsNanos = 10 * emu::kNanosPerSecond;
  const auto decode = [&](const char* name) {
    SCOPED_TRACE(name);
    Export1(dir_ / name, options);
    const StoredVideo video = DecodeVideo(dir_ / name);
    EXPECT_GT(video.Timestamps.size(), 40u);
    EXPECT_FALSE(video.DecodeFailed);
    EXPECT_EQ(video.Decoded, video.Timestamps.size());
    EXPECT_TRUE(std::is_sorted(video.Timestamps.begin(), video.Timestamps.end()));
    EXPECT_EQ(std::adjacent_find(video.Timestamps.begin(), video.Timestamps.end()),
              video.Timestamps.end());
    Export1(dir_ / "again.webm", options);
    EXPECT_TRUE(ReadText(dir_ / name) == ReadText(dir_ / "again.webm")) << "not the same bytes";
    return video;
  };

  // One frame a change, in milliseconds: a part begins at the first frame,
  // and at each change that follows a picture that stood still long
  // enough, once the part has its frames.
  const StoredVideo changes = decode("parts.webm");
  ASSERT_FALSE(changes.Timestamps.empty());
  std::vector<bool> expected(changes.Timestamps.size(), false);
  std::vector<int64_t> afterPauses;  // the moments of the changes after a pause
  expected[0] = true;
  int64_t frames = 1;
  for (size_t i = 1; i < expected.size(); ++i, ++frames) {
    if (changes.Timestamps[i] - changes.Timestamps[i - 1] < kinetra::kPartPauseMillis) continue;
    afterPauses.push_back(changes.Timestamps[i]);
    if (frames >= kinetra::kPartFrames) {
      expected[i] = true;
      frames = 0;
    }
  }
  EXPECT_EQ(changes.Keys, expected);
  EXPECT_GE(std::count(expected.begin(), expected.end(), true), 4) << "too few parts";

  // At 20 frames a second a still picture is twenty frames, as many as a
  // part needs: a key frame at the first frame that shows each change
  // after a pause, and at the first frame.
  options.Rate = Fps("20");
  const StoredVideo sampled = decode("parts-fps.webm");
  ASSERT_FALSE(sampled.Keys.empty());
  EXPECT_TRUE(sampled.Keys[0]);
  std::vector<int64_t> keyMoments;  // milliseconds, as the container keeps them
  for (size_t i = 1; i < sampled.Keys.size(); ++i) {
    if (sampled.Keys[i]) keyMoments.push_back(sampled.Timestamps[i]);
  }
  ASSERT_EQ(keyMoments.size(), afterPauses.size());
  for (size_t k = 0; k < keyMoments.size(); ++k) {
    EXPECT_GE(keyMoments[k], afterPauses[k] - 1) << "key frame " << k;
    EXPECT_LT(keyMoments[k], afterPauses[k] + 50) << "key frame " << k;
  }
}

TEST_F(Export, FramesLastOneCycleOrUntilTheShowEndsAfterAKey) {
  const uint64_t cycle = kinetra::ShowCycleNanos(show_, emu::kDefaultSpeed);
  const uint64_t tenth = emu::kNanosPerSecond / 10;
  struct Case {
    const char* folder;
    std::optional<uint64_t> keyAt;
    uint64_t fewest, most;  // frames at 10 a second
  };
  const Case cases[] = {
      {"cycle", std::nullopt, (cycle + tenth - 1) / tenth, (cycle + tenth - 1) / tenth},
      // A key while slide 1 is up ends the show at once: text mode, the
      // closing, the exit.
      {"key", emu::kNanosPerSecond / 5, 2, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    kinetra::ExportOptions options;
    options.Scale = 1;
    options.Rate = Fps("10");
    options.KeyAtNanos = c.keyAt;
    Export1(dir_ / c.folder, options);
    size_t count = 0;
    for (const auto& entry : fs::directory_iterator(dir_ / c.folder)) {
      EXPECT_EQ(entry.path().extension(), ".png");
      ++count;
    }
    EXPECT_GE(count, c.fewest);
    EXPECT_LE(count, c.most);
    kinetra::IndexedImage last;
    const std::string png = ReadText(dir_ / c.folder / kinetra::FrameFileName(count - 1));
    ASSERT_TRUE(kinetra::DecodeIndexedPng(Bytes(png.begin(), png.end()), last));
    EXPECT_EQ(last.Width, 320u);
    EXPECT_EQ(last.Height, 240u);
    // A slide, or after the key the closing notice (see below): not black.
    const bool black = std::all_of(last.Pixels.begin(), last.Pixels.end(),
                                   [&](uint8_t i) { return last.Palette8[i * 3] == 0; });
    EXPECT_FALSE(black);
  }
}

// The colour of a dot of the text screen in a 1600 x 1200 frame: the pixel
// under the dot's centre.
const uint8_t* TextDot(const kinetra::IndexedImage& image, int x, int y) {
  const int column = (2 * x + 1) * 1600 / (2 * kTextScreenWidth);
  const int row = (2 * y + 1) * 1200 / (2 * kTextScreenHeight);
  return &image.Palette8[image.Pixels[static_cast<size_t>(row) * 1600 + column] * 3];
}

TEST_F(Export, AKeyEndsOnTheClosingNoticeInThePCsFont) {
  kinetra::ExportOptions options;
  options.Rate = Fps("10");
  options.KeyAtNanos = emu::kNanosPerSecond / 5;
  Export1(dir_ / "key", options);
  size_t count = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir_ / "key")) ++count;
  ASSERT_GT(count, 0u);
  kinetra::IndexedImage last;
  const std::string png = ReadText(dir_ / "key" / kinetra::FrameFileName(count - 1));
  ASSERT_TRUE(kinetra::DecodeIndexedPng(Bytes(png.begin(), png.end()), last));
  ASSERT_EQ(last.Width, 1600u);
  ASSERT_EQ(last.Height, 1200u);
  // The notice's first line from the top-left cell, light grey (DAC entry
  // 7: 42, 42, 42) on black, every cell 9 dots wide, its 9th column blank.
  const std::string line = "TALONIX slide show player (C) 2026 the TALONIX project";
  const uint8_t grey[3] = {170, 170, 170}, black[3] = {0, 0, 0};
  size_t wrong = 0;
  for (size_t cell = 0; cell < line.size(); ++cell) {
    const uint8_t* glyph = FontGlyph(static_cast<uint8_t>(line[cell]));
    for (int y = 0; y < kTextCellHeight; ++y) {
      for (int x = 0; x < kTextCellWidth; ++x) {
        const bool lit = x < 8 && (glyph[y] & (0x80 >> x));
        const uint8_t* want = lit ? grey : black;
        const uint8_t* got = TextDot(last, static_cast<int>(cell) * kTextCellWidth + x, y);
        if (!std::equal(want, want + 3, got)) ++wrong;
      }
    }
  }
  EXPECT_EQ(wrong, 0u);
  // A blank row (text row 10) is black to the last pixel.
  for (size_t y = 10 * 48; y < 11 * 48; ++y) {
    for (size_t x = 0; x < 1600; ++x) {
      const uint8_t* at = &last.Palette8[last.Pixels[y * 1600 + x] * 3];
      ASSERT_TRUE(std::equal(at, at + 3, black)) << x << ", " << y;
    }
  }
}

// Pictures are prepared on several threads and written in order: the same
// export gives the same bytes every time, whatever thread was quickest.
TEST_F(Export, TheSameExportGivesTheSameBytes) {
  const auto contents = [](const fs::path& output) {
    std::map<std::string, std::string> files;  // by name within a folder
    if (fs::is_directory(output)) {
      for (const auto& entry : fs::directory_iterator(output)) {
        files[entry.path().filename().string()] = ReadText(entry.path());
      }
    } else {
      files[""] = ReadText(output);
    }
    return files;
  };
  fs::create_directories(dir_ / "first");
  fs::create_directories(dir_ / "second");
  for (const char* name : {"same.gif", "same", "same.mp4", "same.webm"}) {
    SCOPED_TRACE(name);
    kinetra::ExportOptions options;
    options.Scale = 1;
    options.SecondsNanos = 2 * emu::kNanosPerSecond;
    Export1(dir_ / "first" / name, options);
    Export1(dir_ / "second" / name, options);
    const auto first = contents(dir_ / "first" / name);
    ASSERT_GT(first.size(), 0u);
    ASSERT_GT(first.begin()->second.size(), 0u);
    EXPECT_TRUE(first == contents(dir_ / "second" / name));
  }
}

// ---- Failures ---------------------------------------------------------------------

TEST_F(Export, AFailedExportLeavesNothing) {
  // Slide 2's picture is cut off: the player stops with a run-time error
  // while slide 1 is up.
  Bytes file = kinetra::BuildRootFile(SmallShow());
  file.resize(kinetra::InspectRootFile(file).Slides.at(1).BlockOffset + 10);
  kinetra::WriteFileAtomically(dir_ / "CUT.EXE", file);
  struct Case {
    std::string arguments;
    std::string message;  // part of the error line
  };
  const std::vector<Case> cases = {
      {"CUT.EXE out.gif", "exit code"},
      {"CUT.EXE out.mp4 --seconds 3", "exit code"},
      {"CUT.EXE out/frames --seconds 3", "exit code"},
      {"SHOW.EXE out.avi", "cannot tell the format"},
      {"MISSING.EXE out.gif", "MISSING.EXE: cannot open it"},
      {"SHOW.EXE out.gif --scale 0", "--scale"},
      {"SHOW.EXE out.webm --fps 0", "--fps"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    const std::string command = "cd " + dir_.string() + " && " + KINETRA_PATH + " export " +
                                c.arguments + " --quiet >out.txt 2>err.txt";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), kinetra::kToolFailureExitCode);
    const std::string err = ReadText(dir_ / "err.txt");
    EXPECT_NE(err.find("kinetra: error: "), std::string::npos) << err;
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(dir_)) {
      const std::string name = entry.path().filename().string();
      if (name != "SHOW.EXE" && name != "CUT.EXE" && name != "out.txt" && name != "err.txt") {
        left.push_back(name);
      }
    }
    EXPECT_TRUE(left.empty()) << left.front();
  }
}

// kinetra opens its video module, and FFmpeg's libraries with it, only to
// write a video. Without them a video export names what is missing and the
// Debian packages to install, in one line, ends with 125 and leaves
// nothing; every other export works.
TEST_F(Export, AVideoWithoutFfmpegSaysWhatToInstall) {
  // kinetra alone in a bin/ of its own: no module beside it nor in
  // ../lib/talonix/.
  fs::create_directories(dir_ / "alone" / "bin");
  fs::copy_file(KINETRA_PATH, dir_ / "alone" / "bin" / "kinetra");
  // A libavcodec that does not load, found first.
  fs::create_directories(dir_ / "broken");
  std::ofstream(dir_ / "broken" / ("libavcodec.so." + std::to_string(LIBAVCODEC_VERSION_MAJOR)))
      << "not a library";
  const std::string packages = "apt install libavcodec" + std::to_string(LIBAVCODEC_VERSION_MAJOR) +
                               " libavformat" + std::to_string(LIBAVFORMAT_VERSION_MAJOR);
  struct Case {
    std::string kinetra, environment;
    std::string message;  // part of the error line
  };
  const Case cases[] = {
      {(dir_ / "alone" / "bin" / "kinetra").string(), "", "kinetra-video.so is missing"},
      {KINETRA_PATH, "LD_LIBRARY_PATH=" + (dir_ / "broken").string(), "without FFmpeg's libraries"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kinetra + " " + c.environment);
    for (const char* video : {"out.mp4", "out.webm"}) {
      const std::string command = "cd " + dir_.string() + " && " + c.environment + " " + c.kinetra +
                                  " export SHOW.EXE " + video + " --quiet >out.txt 2>err.txt";
      const int status = std::system(command.c_str());
      ASSERT_TRUE(WIFEXITED(status));
      EXPECT_EQ(WEXITSTATUS(status), kinetra::kToolFailureExitCode);
      const std::string err = ReadText(dir_ / "err.txt");
      EXPECT_EQ(err.rfind(std::string("kinetra: error: ") + video + ": ", 0), 0u) << err;
      EXPECT_NE(err.find(c.message), std::string::npos) << err;
      EXPECT_NE(err.find(packages), std::string::npos) << err;
      EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
      EXPECT_FALSE(fs::exists(dir_ / video));
    }
    const std::string gif = "cd " + dir_.string() + " && " + c.environment + " " + c.kinetra +
                            " export SHOW.EXE out.gif --quiet >out.txt 2>err.txt";
    EXPECT_EQ(std::system(gif.c_str()), 0) << ReadText(dir_ / "err.txt");
    EXPECT_TRUE(fs::exists(dir_ / "out.gif"));
    fs::remove(dir_ / "out.gif");
  }
}

// ---- Pieces -------------------------------------------------------------------------

TEST(ExportPieces, ScalingIsNearestAndFourToThree) {
  kinetra::ShownPicture picture;
  // Column 0 tells the rows apart.
  for (size_t i = 0; i < picture.Pixels.size(); ++i) {
    picture.Pixels[i] = static_cast<uint8_t>(i % 320 == 0 ? i / 320 : i % 320);
  }
  for (int scale : {1, 2, 5}) {
    SCOPED_TRACE(scale);
    const kinetra::ExportSize size{scale};
    std::vector<uint8_t> out(static_cast<size_t>(size.Width()) * size.Height());
    kinetra::ScalePicture(picture, size, out.data());
    // Every screen row appears once or twice in a row, in order, and
    // 200 rows fill 240 * scale.
    std::map<int, int> rows;
    for (int y = 0; y < size.Height(); ++y) {
      int source = -1;
      for (int r = 0; r < 200 && source < 0; ++r) {
        bool same = true;
        for (int x = 0; x < size.Width() && same; ++x) {
          same =
              out[static_cast<size_t>(y) * size.Width() + x] == picture.Pixels[r * 320 + x / scale];
        }
        if (same) source = r;
      }
      ASSERT_GE(source, 0) << "row " << y;
      ++rows[source];
    }
    ASSERT_EQ(rows.size(), 200u);
    for (const auto& [row, copies] : rows) {
      EXPECT_TRUE(copies == scale * 6 / 5 || copies == scale * 6 / 5 + 1) << row;
    }
  }
}

// A frame's YUV planes, filled by ToYuv420.
struct Yuv {
  Yuv(int width, int height)
      : Width(width), Height(height), Bytes(static_cast<size_t>(width) * height * 3 / 2) {
    Planes.Data[0] = Bytes.data();
    Planes.Data[1] = Bytes.data() + static_cast<size_t>(width) * height;
    Planes.Data[2] = Planes.Data[1] + static_cast<size_t>(width) * height / 4;
    Planes.Stride[0] = width;
    Planes.Stride[1] = Planes.Stride[2] = width / 2;
  }
  int Width, Height;
  std::vector<uint8_t> Bytes;
  kinetra::YuvPlanes Planes;
};

// The standard's values of BT.709 in limited range: white 235/128/128,
// black 16/128/128, red 63/102/240, green 173/42/26, blue 32/240/118; chroma
// is the mean of each 2 x 2 block. Scaled, the picture is ScaleDots's.
TEST(ExportPieces, VideoColoursAreBt709LimitedRange) {
  std::vector<uint8_t> palette(768, 0);
  const uint8_t colours[5][3] = {{255, 255, 255}, {0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
  for (int i = 0; i < 5; ++i) std::copy(colours[i], colours[i] + 3, &palette[i * 3]);
  // 2 x 2 blocks of white, black, red, green, blue, then a block of white
  // and black, in rows 0..1; rows 2..3 repeat them.
  const int width = 12, height = 4;
  const uint8_t row[width] = {0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 0, 1};
  std::vector<uint8_t> indices;
  for (int y = 0; y < height; ++y) indices.insert(indices.end(), row, row + width);
  AVFrame* frame = av_frame_alloc();
  frame->format = AV_PIX_FMT_YUV420P;
  frame->width = width;
  frame->height = height;
  ASSERT_EQ(av_frame_get_buffer(frame, 0), 0);
  kinetra::YuvPlanes planes;
  for (int i = 0; i < 3; ++i) {
    planes.Data[i] = frame->data[i];
    planes.Stride[i] = frame->linesize[i];
  }
  kinetra::ToYuv420(indices.data(), width, height, palette.data(), width, height, planes);
  const int luma[width] = {235, 235, 16, 16, 63, 63, 173, 173, 32, 32, 235, 16};
  const int blue[width / 2] = {128, 128, 102, 42, 240, 128};
  const int red[width / 2] = {128, 128, 240, 26, 118, 128};
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      EXPECT_EQ(frame->data[0][y * frame->linesize[0] + x], luma[x]) << x << "," << y;
    }
  }
  for (int y = 0; y < height / 2; ++y) {
    for (int x = 0; x < width / 2; ++x) {
      EXPECT_EQ(frame->data[1][y * frame->linesize[1] + x], blue[x]) << x << "," << y;
      EXPECT_EQ(frame->data[2][y * frame->linesize[2] + x], red[x]) << x << "," << y;
    }
  }
  av_frame_free(&frame);

  // Mode 13h's dots and the text screen's, scaled while converted, as the
  // conversion of the picture that ScaleDots makes.
  for (int i = 5; i < 256; ++i) palette[i * 3] = static_cast<uint8_t>(i);
  for (const auto& [columns, rows] : {std::pair{320, 200}, {720, 400}}) {
    std::vector<uint8_t> dots(static_cast<size_t>(columns) * rows);
    for (size_t i = 0; i < dots.size(); ++i) dots[i] = static_cast<uint8_t>(i * 7 + i / columns);
    for (int scale : {1, 2, 5}) {
      SCOPED_TRACE(std::to_string(columns) + " dots at scale " + std::to_string(scale));
      const kinetra::ExportSize size{scale};
      std::vector<uint8_t> scaled(static_cast<size_t>(size.Width()) * size.Height());
      kinetra::ScaleDots(dots.data(), columns, rows, size, scaled.data());
      Yuv expected(size.Width(), size.Height()), got(size.Width(), size.Height());
      kinetra::ToYuv420(scaled.data(), size.Width(), size.Height(), palette.data(), size.Width(),
                        size.Height(), expected.Planes);
      kinetra::ToYuv420(dots.data(), columns, rows, palette.data(), size.Width(), size.Height(),
                        got.Planes);
      EXPECT_TRUE(got.Bytes == expected.Bytes);
    }
  }
}

TEST(ExportPieces, FrameRates) {
  kinetra::FrameRate rate;
  EXPECT_EQ(rate.MomentNanos(3), 3 * VgaFrameNanos);  // the default: each a VGA frame
  const struct {
    const char* text;
    uint64_t numerator, denominator;
  } good[] = {{"30", 30, 1}, {"29.97", 2997, 100}, {"0.5", 1, 2}};
  for (const auto& g : good) {
    ASSERT_EQ(kinetra::ParseFrameRate(g.text, rate), "") << g.text;
    EXPECT_EQ(rate.Numerator, g.numerator) << g.text;
    EXPECT_EQ(rate.Denominator, g.denominator) << g.text;
  }
  EXPECT_EQ(rate.MomentNanos(3), 6 * emu::kNanosPerSecond);
  for (const char* bad : {"0", "-5", "abc", "5000"}) {
    EXPECT_NE(kinetra::ParseFrameRate(bad, rate), "") << bad;
  }
}

TEST(ExportPieces, ProgressLinesOffTheTerminal) {
  std::ostringstream lines, none;
  {
    kinetra::Progress progress(lines, kinetra::ProgressStyle::Lines, "work");
    kinetra::Progress quiet(none, kinetra::ProgressStyle::Off, "work");
    for (int i = 0; i <= 100; ++i) {
      progress.Update(i, 100);
      quiet.Update(i, 100);
    }
    progress.Finish();
  }
  std::istringstream in(lines.str());
  std::vector<std::string> got;
  for (std::string line; std::getline(in, line);) got.push_back(line);
  ASSERT_EQ(got.size(), 10u);  // each tenth, and the end
  EXPECT_EQ(got.front().rfind("work:  10%", 0), 0u) << got.front();
  EXPECT_EQ(got.back().rfind("work: 100%  100 of 100", 0), 0u) << got.back();
  EXPECT_EQ(none.str(), "");
  EXPECT_EQ(kinetra::ProgressStyleFor(lines, false), kinetra::ProgressStyle::Lines);
  EXPECT_EQ(kinetra::ProgressStyleFor(lines, true), kinetra::ProgressStyle::Off);
}

}  // namespace
