/*
 * Gives a process its own folder, puts exact input bytes on disk, and encodes small pictures in
 * memory. ScratchFolder makes the folder on its first call; WriteBytes writes a zero prefix plus
 * data to whatever path its caller names. RampPalette and Pattern supply colours and indices,
 * which the Make functions turn into complete files: GIF and BMP byte by byte, PNG through
 * libspng, JPEG through libjpeg. A file that cannot be written or a PNG that cannot be encoded
 * aborts the process, so callers have no error to check.
 */
#include "fuzz/fuzz_support.h"

#include <fcntl.h>
#include <spng.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <system_error>

// jpeglib.h wants FILE and size_t declared before it.
#include <jpeglib.h>

#include "library/library.h"

namespace fuzz {

namespace {

// Ties the folder's life to the object: made in the constructor, removed with its contents in the
// destructor. An abort runs no destructors, so a crashed process leaves its folder behind.
struct Scratch {
  std::filesystem::path Folder;
  Scratch() {
    // Every input is written to a file here: memory rather than a disk
    // where the machine has it.
    const char* base = std::getenv("TMPDIR");
    std::error_code ignored;
    const char* fallback = std::filesystem::is_directory("/dev/shm", ignored) ? "/dev/shm" : "/tmp";
    // An empty TMPDIR counts as unset. mkdtemp overwrites the six X's in place, so the string must
    // be mutable and holds the real name only afterwards.
    std::string pattern = std::string(base && *base ? base : fallback) + "/talonix-fuzz-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
      std::perror("mkdtemp");
      std::abort();
    }
    Folder = pattern;
  }
  ~Scratch() {
    std::error_code ignored;
    // The error_code overload reports failure without throwing filesystem_error, which would end
    // the process if it left a destructor.
    std::filesystem::remove_all(Folder, ignored);
  }
};

}  // namespace

// The function-local static is built on the first call and destroyed at normal exit, so the
// reference must not be used by code that runs after static destruction.
const std::filesystem::path& ScratchFolder() {
  static Scratch scratch;
  return scratch.Folder;
}

// O_TRUNC drops the old contents before ftruncate extends the file, so the prefix reads as zeros
// without being written. With size 0 the file is just that prefix.
void WriteBytes(const std::filesystem::path& file, const uint8_t* data, size_t size, size_t zeros) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  // A file of `zeros` bytes has them all zero; the data follows.
  if (fd < 0 || ::ftruncate(fd, static_cast<off_t>(zeros)) != 0) {
    std::perror(file.c_str());
    std::abort();
  }
  size_t done = 0;
  while (done < size) {
    // ftruncate leaves the file position at 0, so each write names its own offset. A short write
    // continues where it stopped: with zeros = 16000 and 10 bytes done, the next one starts at
    // 16010.
    const ssize_t wrote = ::pwrite(fd, data + done, size - done, static_cast<off_t>(zeros + done));
    if (wrote <= 0) {
      std::perror(file.c_str());
      std::abort();
    }
    done += static_cast<size_t>(wrote);
  }
  ::close(fd);
}

std::string KeyChoice(uint8_t selector) {
  // Only remainders 1, 2 and 3 pick a special key, so 3 of every 16 selector values do: 17 gives
  // F1, while 0 and 4 give x.
  switch (selector % 16) {
    case 1:
      return "F1";
    case 2:
      return "CtrlC";
    case 3:
      return "CtrlBreak";
    default:
      return "x";
  }
}

kinetra::Bytes RootFileOfShowInput(const uint8_t* data, size_t size) {
  kinetra::Bytes root(LibraryOffset, 0);
  // The size test keeps the start of the range from passing its end: an input of two bytes or
  // fewer yields the zero prefix alone.
  if (size > kShowHeaderSize) root.insert(root.end(), data + kShowHeaderSize, data + size);
  return root;
}

kinetra::Bytes MakePng(uint32_t width, uint32_t height, uint8_t colourType, uint8_t bitDepth,
                       const kinetra::Bytes& samples, const kinetra::Bytes& palette) {
  // The context is freed on each return path. A null context makes `ok` false below, and the &&
  // chains then skip the remaining libspng calls.
  std::unique_ptr<spng_ctx, void (*)(spng_ctx*)> ctx(spng_ctx_new(SPNG_CTX_ENCODER), spng_ctx_free);
  spng_ihdr ihdr{};
  ihdr.width = width;
  ihdr.height = height;
  ihdr.bit_depth = bitDepth;
  ihdr.color_type = colourType;
  bool ok = ctx && spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1) == 0 &&
            spng_set_ihdr(ctx.get(), &ihdr) == 0;
  if (ok && !palette.empty()) {
    spng_plte plte{};
    // Three bytes make an entry, and a remainder is dropped. spng_plte has room for 256 entries,
    // so the palette may hold at most 768 bytes.
    plte.n_entries = static_cast<uint32_t>(palette.size() / 3);
    for (uint32_t i = 0; i < plte.n_entries; ++i) {
      plte.entries[i].red = palette[i * 3];
      plte.entries[i].green = palette[i * 3 + 1];
      plte.entries[i].blue = palette[i * 3 + 2];
    }
    ok = spng_set_plte(ctx.get(), &plte) == 0;
  }
  ok = ok && spng_encode_image(ctx.get(), samples.data(), samples.size(), SPNG_FMT_PNG,
                               SPNG_ENCODE_FINALIZE) == 0;
  size_t size = 0;
  int error = 0;
  void* buffer = ok ? spng_get_png_buffer(ctx.get(), &size, &error) : nullptr;
  if (buffer == nullptr) {
    std::fprintf(stderr, "MakePng: cannot encode a %ux%u picture of type %u, depth %u\n", width,
                 height, colourType, bitDepth);
    std::abort();
  }
  // spng_get_png_buffer hands the malloc'd buffer over to the caller, so it is copied and then
  // released with free, not by the context.
  kinetra::Bytes png(static_cast<uint8_t*>(buffer), static_cast<uint8_t*>(buffer) + size);
  std::free(buffer);
  return png;
}

kinetra::Bytes MakeGif(uint16_t width, uint16_t height, const kinetra::Bytes& palette,
                       const kinetra::Bytes& pixels, bool interlaced) {
  kinetra::Bytes gif = {'G', 'I', 'F', '8', '7', 'a'};
  // GIF words are little-endian: 320 is stored as 0x40, 0x01.
  const auto word = [&](unsigned v) {
    gif.push_back(static_cast<uint8_t>(v));
    gif.push_back(static_cast<uint8_t>(v >> 8));
  };
  word(width);
  word(height);
  gif.push_back(0xF7);  // global colour table of 256 entries
  gif.push_back(0);     // background
  gif.push_back(0);     // aspect
  // The header promises 256 entries, so a shorter palette is filled up with black: 16 colours give
  // 48 bytes and 720 zeros.
  for (size_t i = 0; i < 768; ++i) gif.push_back(i < palette.size() ? palette[i] : 0);
  gif.push_back(',');
  word(0);
  word(0);
  word(width);
  word(height);
  gif.push_back(interlaced ? 0x40 : 0);
  gif.push_back(8);  // minimum code size

  // Codes of 9 bits, least significant bit first; 256 clears, 257 ends.
  kinetra::Bytes codes;
  uint32_t bits = 0;
  int held = 0;
  const auto put = [&](unsigned code) {
    // At most 7 bits wait here between calls, so 16 are held at the peak. From empty, 256 emits
    // 0x00 and keeps one bit, 1; a following 5 makes 5 << 1 | 1 = 11, emits 0x0B and keeps two
    // bits.
    bits |= code << held;
    held += 9;
    while (held >= 8) {
      codes.push_back(static_cast<uint8_t>(bits));
      bits >>= 8;
      held -= 8;
    }
  };
  // Rows in file order: the four passes of an interlaced image.
  std::vector<uint32_t> rows;
  if (interlaced) {
    for (uint32_t start : {0u, 4u, 2u, 1u}) {
      // The passes take every 8th row from 0, every 8th from 4, every 4th from 2 and every 2nd
      // from 1. For 20 rows that is 3 + 2 + 5 + 10, each row once.
      const uint32_t step = start == 0 ? 8 : start == 4 ? 8 : start == 2 ? 4 : 2;
      for (uint32_t y = start; y < height; y += step) rows.push_back(y);
    }
  } else {
    for (uint32_t y = 0; y < height; ++y) rows.push_back(y);
  }
  // Starting at the limit makes the first pixel send a clear code. A decoder adds 253 entries for
  // 254 literals, 258 to 510, so the clear comes before the table reaches 512 and codes widen to
  // 10 bits.
  int sinceClear = 254;
  for (uint32_t y : rows) {
    for (uint32_t x = 0; x < width; ++x) {
      if (sinceClear == 254) {
        put(256);
        sinceClear = 0;
      }
      put(pixels[size_t{y} * width + x]);
      ++sinceClear;
    }
  }
  put(257);
  if (held > 0) codes.push_back(static_cast<uint8_t>(bits));
  // Image data travels in sub-blocks of a length byte and up to 255 bytes: 600 bytes go out as
  // 255, 255 and 90. The zero length written after the loop ends them.
  for (size_t at = 0; at < codes.size(); at += 255) {
    const size_t n = std::min<size_t>(255, codes.size() - at);
    gif.push_back(static_cast<uint8_t>(n));
    gif.insert(gif.end(), codes.begin() + at, codes.begin() + at + n);
  }
  gif.push_back(0);
  gif.push_back(';');
  return gif;
}

namespace {

// A BMP's file header and 40-byte information header; `height` negative for
// rows from the top. The colour table, masks and rows follow.
kinetra::Bytes BmpHeaders(int32_t width, int32_t height, uint16_t bits, uint32_t compression,
                          uint32_t stride, uint32_t dataOffset, uint32_t colours) {
  kinetra::Bytes bmp;
  const auto le = [&](uint32_t v, int n) {
    for (int i = 0; i < n; ++i) bmp.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  // The sizes need the row count without its sign, while the height field below keeps the sign as
  // two's complement: -21 is stored as EB FF FF FF.
  const uint32_t rows = static_cast<uint32_t>(height < 0 ? -height : height);
  bmp.push_back('B');
  bmp.push_back('M');
  // The file size is fixed before the rows exist, so the caller must append exactly the bytes up
  // to dataOffset and then stride * rows more.
  le(dataOffset + stride * rows, 4);
  le(0, 4);
  le(dataOffset, 4);
  le(40, 4);
  le(static_cast<uint32_t>(width), 4);
  le(static_cast<uint32_t>(height), 4);
  le(1, 2);  // planes
  le(bits, 2);
  le(compression, 4);
  le(stride * rows, 4);
  le(2835, 4);  // 72 dots an inch
  le(2835, 4);
  le(colours, 4);
  le(0, 4);
  return bmp;
}

}  // namespace

kinetra::Bytes MakeBmp(int32_t width, int32_t height, const kinetra::Bytes& palette,
                       const kinetra::Bytes& pixels, bool topDown) {
  const uint32_t colours = static_cast<uint32_t>(palette.size() / 3);
  // BMP rows are padded to a multiple of 4 bytes: a width of 33 gives a stride of 36.
  const uint32_t stride = (static_cast<uint32_t>(width) + 3) & ~3u;
  const uint32_t dataOffset = 14 + 40 + 4 * colours;
  kinetra::Bytes bmp =
      BmpHeaders(width, topDown ? -height : height, 8, 0, stride, dataOffset, colours);
  for (uint32_t i = 0; i < colours; ++i) {
    // Colour table entries are stored blue, green, red and a zero byte, the reverse of the
    // palette's order.
    bmp.push_back(palette[i * 3 + 2]);
    bmp.push_back(palette[i * 3 + 1]);
    bmp.push_back(palette[i * 3]);
    bmp.push_back(0);
  }
  for (int32_t row = 0; row < height; ++row) {
    // `pixels` runs from the top, so a bottom-up file starts with its last row: with 21 rows, row
    // 0 of the file is y = 20.
    const int32_t y = topDown ? row : height - 1 - row;
    for (uint32_t x = 0; x < stride; ++x) {
      bmp.push_back(x < static_cast<uint32_t>(width) ? pixels[size_t(y) * width + x] : 0);
    }
  }
  return bmp;
}

kinetra::Bytes MakeTrueColourBmp(int32_t width, int32_t height, const kinetra::Bytes& rgb, int bits,
                                 bool bitfields) {
  const uint32_t stride = (static_cast<uint32_t>(width) * bits / 8 + 3) & ~3u;
  const uint32_t dataOffset = 14 + 40 + (bitfields ? 12 : 0);
  kinetra::Bytes bmp = BmpHeaders(width, height, static_cast<uint16_t>(bits), bitfields ? 3 : 0,
                                  stride, dataOffset, 0);
  if (bitfields) {
    // The masks are for 32-bit pixels read as little-endian words, matching the blue, green, red,
    // zero bytes written below.
    for (uint32_t mask : {0x00FF0000u, 0x0000FF00u, 0x000000FFu}) {
      for (int i = 0; i < 4; ++i) bmp.push_back(static_cast<uint8_t>(mask >> (8 * i)));
    }
  }
  for (int32_t row = 0; row < height; ++row) {
    const int32_t y = height - 1 - row;
    uint32_t written = 0;
    for (int32_t x = 0; x < width; ++x) {
      const uint8_t* from = &rgb[(static_cast<size_t>(y) * width + x) * 3];
      bmp.insert(bmp.end(), {from[2], from[1], from[0]});
      if (bits == 32) bmp.push_back(0);
      written += bits / 8;
    }
    for (; written < stride; ++written) bmp.push_back(0);
  }
  return bmp;
}

kinetra::Bytes MakeJpeg(uint32_t width, uint32_t height, const kinetra::Bytes& samples,
                        int components, bool progressive) {
  jpeg_compress_struct info{};
  jpeg_error_mgr errors{};
  // The error manager must be set before jpeg_create_compress, which may already report through
  // it. The standard one prints a message and exits the process on a fatal error.
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  unsigned char* buffer = nullptr;
  unsigned long length = 0;
  jpeg_mem_dest(&info, &buffer, &length);
  info.image_width = width;
  info.image_height = height;
  info.input_components = components;
  info.in_color_space = components == 3 ? JCS_RGB : JCS_GRAYSCALE;
  // The defaults depend on in_color_space and overwrite other settings, so the image fields come
  // before this call and quality and progression after it.
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 80, TRUE);
  if (progressive) jpeg_simple_progression(&info);
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    JSAMPROW row = const_cast<uint8_t*>(samples.data()) +
                   static_cast<size_t>(info.next_scanline) * width * components;
    jpeg_write_scanlines(&info, &row, 1);
  }
  // Finishing flushes the last bytes and updates `buffer` and `length`; before it neither can be
  // relied on. The buffer is malloc'd by the library and stays the caller's to free.
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  kinetra::Bytes out(buffer, buffer + length);
  std::free(buffer);
  return out;
}

kinetra::Bytes RampPalette(int count) {
  kinetra::Bytes palette;
  for (int i = 0; i < count; ++i) {
    // Red climbs while blue falls, and green jumps by 97 modulo 256: entry 5 of 16 is (85, 229,
    // 170). The max keeps a count of 1 from dividing by zero.
    palette.push_back(static_cast<uint8_t>(i * 255 / std::max(count - 1, 1)));
    palette.push_back(static_cast<uint8_t>((i * 97) & 0xFF));
    palette.push_back(static_cast<uint8_t>(255 - i * 255 / std::max(count - 1, 1)));
  }
  return palette;
}

kinetra::Bytes Pattern(uint32_t width, uint32_t height, int colours) {
  kinetra::Bytes pixels(size_t{width} * height);
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      // Cells of 8x5 pixels share an index, which grows by one per cell to the right or down.
      // `colours` must be 1 to 256; at 320x200 the largest index is 39 + 39 = 78.
      pixels[size_t{y} * width + x] = static_cast<uint8_t>((x / 8 + y / 5) % colours);
    }
  }
  return pixels;
}

}  // namespace fuzz

// A quarantine of 16 MB instead of 256: freed memory comes back while it is
// still mapped and in the cache, where a fresh page costs a fault; a run
// frees far less than that, so a use after free within a run is still seen.
extern "C" const char* __asan_default_options() { return "quarantine_size_mb=16"; }
