// Shared pieces of the fuzz harnesses and the seed maker: a scratch folder
// for the process and the input layout of the show harness.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "kinetra/library/library_writer.h"

namespace fuzz {

// A fresh folder under $TMPDIR (or /tmp) for this process, removed when the
// process ends normally. Harnesses write their files here.
const std::filesystem::path& ScratchFolder();

// Writes `size` zero bytes, then `data`, to `file`, replacing it. Aborts
// when it cannot: a harness that cannot write its input has nothing to test.
void WriteBytes(const std::filesystem::path& file, const uint8_t* data, size_t size,
                size_t zeros = 0);

// The show harness's input: two bytes that script a key, then the library
// (count byte, records, blocks) that follows the 16000-byte player part.
//   byte 0: when the key comes, in quarters of a virtual second; 0: no key
//   byte 1: which key: KeyChoice(byte 1)
constexpr size_t kShowHeaderSize = 2;
constexpr uint64_t kKeyStepNanos = 250'000'000;
// 'x' for most values, F1 (an extended key), Ctrl-C (the character 3) or
// Ctrl-Break for a few.
std::string KeyChoice(uint8_t selector);

// The root file of a show harness input: 16000 zero bytes, then the library.
kinetra::Bytes RootFileOfShowInput(const uint8_t* data, size_t size);

// Small picture files written here, for seeds and for the pictures that the
// manifest harness's shows name.
// A PNG of any colour type and depth; `samples` holds the rows as libspng
// takes them (SPNG_FMT_PNG), `palette` 8-bit RGB triples for indexed ones.
kinetra::Bytes MakePng(uint32_t width, uint32_t height, uint8_t colourType, uint8_t bitDepth,
                       const kinetra::Bytes& samples, const kinetra::Bytes& palette = {});
// A GIF87a with one image covering the screen: 8-bit codes, LZW with a clear
// code before every 254 literals, so the code width stays 9 bits.
kinetra::Bytes MakeGif(uint16_t width, uint16_t height, const kinetra::Bytes& palette,
                       const kinetra::Bytes& pixels, bool interlaced = false);
// An uncompressed 8-bit BMP (bottom-up unless `topDown`).
kinetra::Bytes MakeBmp(int32_t width, int32_t height, const kinetra::Bytes& palette,
                       const kinetra::Bytes& pixels, bool topDown = false);
// A true-colour BMP of 24 bits, or of 32 with the plain masks of whole bytes.
kinetra::Bytes MakeTrueColourBmp(int32_t width, int32_t height, const kinetra::Bytes& rgb, int bits,
                                 bool bitfields = false);
// A baseline (or progressive) JPEG of RGB bytes, or grey ones when
// `components` is 1, written with libjpeg.
kinetra::Bytes MakeJpeg(uint32_t width, uint32_t height, const kinetra::Bytes& samples,
                        int components, bool progressive = false);
// `count` palette entries of 8-bit RGB, a ramp through the colours.
kinetra::Bytes RampPalette(int count);
// width x height indices in 0..colours-1, a diagonal pattern.
kinetra::Bytes Pattern(uint32_t width, uint32_t height, int colours);

}  // namespace fuzz
