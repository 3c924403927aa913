// The library writer: builds root files in the layout the player reads.
#include "kinetra/library_writer.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string_view>

#include "kinetra/output_file.h"
#include "kinetra/report.h"

namespace kinetra {

// Low byte first: 0x1234 is stored as 34 12. The bytes must exist already, since `out` is indexed
// and not grown.
void PutWord(Bytes& out, size_t at, uint16_t value) {
  out[at] = static_cast<uint8_t>(value & 0xFF);
  out[at + 1] = static_cast<uint8_t>(value >> 8);
}

// 16001 (0x3E81) is stored as 81 3E 00 00. As with PutWord, `out` must already reach to at + 3.
void PutLong(Bytes& out, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

namespace {

// A length-prefixed string field of `room` characters; the bytes behind the
// text stay zero.
void PutText(Bytes& out, size_t at, const std::string& text, size_t limit, const char* field) {
  // Checked before the copy, which has no bound of its own: a longer text would run over the
  // fields that follow it in the record.
  if (text.size() > limit) {
    throw std::invalid_argument(std::string(field) + " is longer than " + std::to_string(limit) +
                                " characters: \"" + text + "\"");
  }
  out[at] = static_cast<uint8_t>(text.size());
  std::memcpy(out.data() + at + 1, text.data(), text.size());
}

void CheckPicture(const Bytes& picture) {
  if (picture.size() != PictureSize) {
    throw std::invalid_argument("a picture must hold " + std::to_string(PictureSize) +
                                " bytes, not " + std::to_string(picture.size()));
  }
}

}  // namespace

// Rounds to the nearest six-byte real, ties to even: the 53-bit mantissa of
// the double loses its 13 lowest bits, and a carry out of the 40 bits moves
// the exponent up. Values below the smallest normal six-byte real (2^-128)
// become 0, since the format has no denormals; values at or above 2^127
// after rounding, infinities and NaN throw.
SixByteReal DoubleToSixByteReal(double value) {
  // Tested first, because the mantissa of an infinity or NaN could not be turned into an integer
  // below.
  if (!std::isfinite(value)) throw std::range_error("not a finite number");
  SixByteReal out{};
  // Minus zero leaves here as well, so it is stored as six zero bytes without a sign.
  if (value == 0) return out;
  const bool negative = std::signbit(value);
  int exponent = 0;
  // For 5.0 the fraction is 0.625 and the exponent 3. The 40-bit mantissa becomes 0xA000000000 and
  // the biased exponent 131, and the bytes come out as 83 00 00 00 00 20.
  const double fraction = std::frexp(std::fabs(value), &exponent);      // [0.5, 1)
  uint64_t mantissa = static_cast<uint64_t>(std::ldexp(fraction, 53));  // [2^52, 2^53)
  const uint64_t dropped = mantissa & 0x1FFF;
  mantissa >>= 13;  // 40 bits, top bit set
  // 0x1000 is exactly half of the 13 dropped bits; in that case only an odd mantissa goes up.
  if (dropped > 0x1000 || (dropped == 0x1000 && (mantissa & 1))) ++mantissa;
  int biased = exponent + 128;  // value = 1.f * 2^(exponent - 1), bias 129
  // Happens when all 40 bits were set and rounding added one. Halving loses nothing, as the low
  // bits are then 0.
  if (mantissa == (uint64_t{1} << 40)) {
    mantissa >>= 1;
    ++biased;
  }
  // The range is checked after the carry, so a value just under a limit is judged by what it
  // rounds to.
  if (biased < 1) return out;
  if (biased > 255) throw std::range_error("too large for a six-byte real");
  // The top mantissa bit is set for every value that gets here, so it is left out and its place,
  // bit 39, holds the sign. For -5.0 the last byte is A0 instead of 20.
  uint64_t field = mantissa & ((uint64_t{1} << 39) - 1);
  if (negative) field |= uint64_t{1} << 39;
  out.Bytes[0] = static_cast<uint8_t>(biased);
  for (int i = 0; i < 5; ++i) out.Bytes[1 + i] = static_cast<uint8_t>(field >> (8 * i));
  return out;
}

// A picture of one colour takes 251 pairs and the four closing bytes, 506 in all. One without two
// equal neighbours takes 128004, which is why EncodeBlock compares the sizes.
Bytes EncodeRunLength(const Bytes& picture) {
  CheckPicture(picture);
  Bytes out;
  out.reserve(1024);
  size_t i = 0;
  while (i < picture.size()) {
    const uint8_t value = picture[i];
    // Starts at 1, so no pair has a count of 0. A block in this form therefore cannot begin with
    // the 0, 1 that marks the stored form.
    size_t run = 1;
    while (run < 255 && i + run < picture.size() && picture[i + run] == value) ++run;
    out.push_back(static_cast<uint8_t>(run));
    out.push_back(value);
    i += run;
  }
  out.insert(out.end(), {0, 0, 0, 0});
  return out;
}

Bytes EncodeStored(const Bytes& picture) {
  CheckPicture(picture);
  Bytes out;
  out.reserve(StoredBlockSize);
  out.push_back(0);
  out.push_back(1);
  out.insert(out.end(), picture.begin(), picture.end());
  return out;
}

Bytes EncodeBlock(const Bytes& picture) {
  Bytes packed = EncodeRunLength(picture);
  // This caps a block at StoredBlockSize, 64002 bytes, so its size fits the 16-bit BlockSize field
  // that BuildRootFile writes.
  if (packed.size() <= StoredBlockSize) return packed;
  return EncodeStored(picture);
}

Bytes BuildRootFile(const std::vector<SlideSpec>& slides, const Bytes& player) {
  if (slides.size() > 255) {
    throw std::invalid_argument("at most 255 slides fit the count byte, not " +
                                std::to_string(slides.size()));
  }
  if (player.size() > LibraryOffset) {
    throw std::invalid_argument("the player part holds " + std::to_string(player.size()) +
                                " bytes, more than " + std::to_string(LibraryOffset));
  }
  // All pictures are encoded before anything is laid out, because the block sizes decide the
  // file's length and every offset.
  std::vector<Bytes> blocks;
  blocks.reserve(slides.size());
  for (const SlideSpec& slide : slides) blocks.push_back(EncodeBlock(slide.Picture));

  const size_t tableEnd = LibraryOffset + 1 + SlideRecordSize * slides.size();
  size_t total = tableEnd;
  for (const Bytes& block : blocks) total += block.size();
  // Keeps every block offset within a signed 32-bit number, which is how InspectRootFile reads it
  // back.
  if (total > 0x7FFFFFFF) throw std::invalid_argument("the root file would exceed 2 GB");

  // The zeros serve as the padding behind a short player and behind short texts, so neither is
  // filled in separately.
  Bytes out(total, 0);
  if (!player.empty()) std::memcpy(out.data(), player.data(), player.size());
  out[LibraryOffset] = static_cast<uint8_t>(slides.size());
  // Moves on by each block's size: the first block starts right behind the slide table, the second
  // where the first ends.
  size_t blockAt = tableEnd;
  for (size_t i = 0; i < slides.size(); ++i) {
    const SlideSpec& slide = slides[i];
    const size_t r = LibraryOffset + 1 + SlideRecordSize * i;
    PutText(out, r + offsetof(SlideRecord, Name), slide.Name, 8, "Name");
    PutText(out, r + offsetof(SlideRecord, Description), slide.Description, 25, "Description");
    PutLong(out, r + offsetof(SlideRecord, BlockOffset), static_cast<uint32_t>(blockAt));
    PutWord(out, r + offsetof(SlideRecord, VideoModeNumber), 19);
    PutWord(out, r + offsetof(SlideRecord, BlockSize), static_cast<uint16_t>(blocks[i].size()));
    std::memcpy(out.data() + r + offsetof(SlideRecord, SlidePalette), slide.Palette.data(), 768);
    // The cast keeps the bit pattern, so a negative effect such as -1 is stored as FF FF.
    PutWord(out, r + offsetof(SlideRecord, EntryEffect), static_cast<uint16_t>(slide.EntryEffect));
    PutWord(out, r + offsetof(SlideRecord, ExitEffect), static_cast<uint16_t>(slide.ExitEffect));
    out[r + offsetof(SlideRecord, DirectChange)] = slide.DirectChange;
    std::memcpy(out.data() + r + offsetof(SlideRecord, DisplayTime), slide.DisplayTime.Bytes, 6);
    PutText(out, r + offsetof(SlideRecord, Options), slide.Options, 5, "Options");
    std::memcpy(out.data() + blockAt, blocks[i].data(), blocks[i].size());
    blockAt += blocks[i].size();
  }
  return out;
}

void WriteFileAtomically(const std::filesystem::path& path, const Bytes& bytes) {
  const std::string error = WriteWholeFile(
      path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  // An empty error text means success; anything else becomes an exception carrying that text.
  if (!error.empty()) throw KinetraError(error);
}

}  // namespace kinetra
