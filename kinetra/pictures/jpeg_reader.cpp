// JPEG files, through libjpeg-turbo: RGB and grey ones, as RGB.
#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <string>

// jpeglib.h wants FILE and size_t declared before it.
#include <jerror.h>
#include <jpeglib.h>

#include "kinetra/pictures/picture_format.h"
#include "kinetra/report.h"

namespace kinetra {
namespace {

// libjpeg reports a fatal error by calling error_exit, which must not
// return: it jumps back to the decoder with the message kept here.
struct JpegErrors {
  jpeg_error_mgr Manager;
  std::jmp_buf Jump;
  char Message[JMSG_LENGTH_MAX];
  bool EndedEarly;  // the data ended before the picture did
};

[[noreturn]] void JpegFail(j_common_ptr info) {
  auto* errors = reinterpret_cast<JpegErrors*>(info->err);
  info->err->format_message(info, errors->Message);
  std::longjmp(errors->Jump, 1);
}

// Warnings about damaged data pass: such a file decodes as well as it can.
// A file that ends early, though, is one whose copying went wrong.
void JpegNote(j_common_ptr info, int level) {
  if (level < 0 && info->err->msg_code == JWRN_JPEG_EOF) {
    reinterpret_cast<JpegErrors*>(info->err)->EndedEarly = true;
  }
}

// A progressive file of thousands of scans would take minutes for nothing.
void JpegLimitScans(j_common_ptr info) {
  auto* decoder = reinterpret_cast<j_decompress_ptr>(info);
  if (decoder->input_scan_number > 500) {
    auto* errors = reinterpret_cast<JpegErrors*>(info->err);
    std::snprintf(errors->Message, sizeof errors->Message, "more than 500 scans");
    std::longjmp(errors->Jump, 1);
  }
}

enum class JpegOutcome { Read, Failed, TooLarge, Cmyk };

// Decodes into `image` as RGB. Nothing with a destructor lives in this
// function, so that the jump back from an error leaves nothing behind but
// libjpeg's own memory, which it frees.
JpegOutcome RunJpeg(const Bytes& contents, RawImage& image, JpegErrors& errors) {
  jpeg_decompress_struct info;
  jpeg_progress_mgr progress;
  info.err = jpeg_std_error(&errors.Manager);
  errors.Manager.error_exit = JpegFail;
  errors.Manager.emit_message = JpegNote;
  progress.progress_monitor = JpegLimitScans;
  if (setjmp(errors.Jump) != 0) {
    jpeg_destroy_decompress(&info);
    return JpegOutcome::Failed;
  }
  jpeg_create_decompress(&info);
  info.progress = &progress;
  info.mem->max_memory_to_use = 1024L << 20;
  jpeg_mem_src(&info, contents.data(), static_cast<unsigned long>(contents.size()));
  jpeg_read_header(&info, TRUE);
  image.Width = static_cast<int>(info.image_width);
  image.Height = static_cast<int>(info.image_height);
  if (image.Width > kMaxPictureSide || image.Height > kMaxPictureSide) {
    jpeg_destroy_decompress(&info);
    return JpegOutcome::TooLarge;
  }
  if (info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK) {
    jpeg_destroy_decompress(&info);
    return JpegOutcome::Cmyk;
  }
  info.out_color_space = JCS_RGB;
  jpeg_start_decompress(&info);
  const size_t rowBytes = static_cast<size_t>(info.output_width) * 3;
  image.Data.resize(rowBytes * info.output_height);
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = image.Data.data() + rowBytes * info.output_scanline;
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return JpegOutcome::Read;
}

RawImage ReadJpeg(const Bytes& contents, const std::string& name) {
  RawImage image;
  JpegErrors errors{};
  switch (RunJpeg(contents, image, errors)) {
    case JpegOutcome::Read:
      if (!errors.EndedEarly) return image;
      std::snprintf(errors.Message, sizeof errors.Message, "the file ends before the picture does");
      break;
    case JpegOutcome::TooLarge:
      CheckSides(name, image.Width, image.Height);
      break;
    case JpegOutcome::Cmyk:
      throw KinetraError(name,
                         "CMYK JPEG file; only RGB and grey JPEG files are read (save it as RGB)");
    case JpegOutcome::Failed:
      break;
  }
  throw KinetraError(name, std::string("not a readable JPEG file (") + errors.Message + ")");
}

bool IsJpeg(const Bytes& contents) {
  static const uint8_t kSignature[3] = {0xFF, 0xD8, 0xFF};
  return contents.size() >= 3 && std::memcmp(contents.data(), kSignature, 3) == 0;
}

// From the frame header (SOFn): the RGB picture, and for a progressive file
// the coefficients of the whole picture, which libjpeg keeps until the last
// scan: 2 bytes a sample of each component at its own sampling.
size_t JpegFootprint(const Bytes& contents) {
  size_t at = 2;
  while (at + 4 <= contents.size()) {
    if (contents[at] != 0xFF) return 0;
    const uint8_t marker = contents[at + 1];
    if (marker == 0xFF) {  // fill byte
      ++at;
      continue;
    }
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {  // no length
      at += 2;
      continue;
    }
    if (marker == 0xDA || marker == 0xD9) return 0;  // a scan or the end before any frame
    const size_t length = static_cast<size_t>(contents[at + 2]) << 8 | contents[at + 3];
    const bool frame =
        marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (!frame) {
      at += 2 + length;
      continue;
    }
    if (at + 10 > contents.size()) return 0;
    const long height = contents[at + 5] << 8 | contents[at + 6];
    const long width = contents[at + 7] << 8 | contents[at + 8];
    const size_t picture = PixelBytes(width, height, 3);
    const bool progressive = (marker & 3) == 2;  // C2, C6, CA, CE
    const size_t components = contents[at + 9];
    if (!progressive || picture == 0 || at + 10 + 3 * components > contents.size()) {
      return picture;
    }
    // Each component's samples against the largest sampling factors.
    unsigned across = 1, down = 1, samples = 0;
    for (size_t c = 0; c < components; ++c) {
      const unsigned factors = contents[at + 11 + 3 * c];
      across = std::max(across, factors >> 4);
      down = std::max(down, factors & 15);
      samples += (factors >> 4) * (factors & 15);
    }
    return picture + picture / 3 * 2 * samples / (across * down);
  }
  return 0;
}

}  // namespace

extern const PictureFormat kJpegFile{"JPEG", IsJpeg, ReadJpeg, JpegFootprint};

}  // namespace kinetra
