// The library writer: builds root files in the layout the player reads.
#include "kinetra/library/library_writer.h"

#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace kinetra {

// Low byte first, whatever the machine's own order: 0x1234 is stored as 34 12. `out` must already
// reach past the field, as nothing is appended.
void PutWord(Bytes& out, size_t at, uint16_t value) {
  out[at] = static_cast<uint8_t>(value & 0xFF);
  out[at + 1] = static_cast<uint8_t>(value >> 8);
}

void PutLong(Bytes& out, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

namespace {

// A length-prefixed string field of `room` characters; the bytes behind the
// text stay zero.
void PutText(Bytes& out, size_t at, const std::string& text, size_t limit, const char* field) {
  // Too long a text is refused rather than cut, as it would run into the next field of the record.
  // "SUN" is stored as the byte 3 and then its three letters.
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

// Writes pairs of count and value: 600 equal bytes become 255, 255 and 90 of them, six bytes in
// all. A picture without repeats doubles in size, which is why EncodeBlock compares.
Bytes EncodeRunLength(const Bytes& picture) {
  CheckPicture(picture);
  Bytes out;
  out.reserve(1024);
  size_t i = 0;
  while (i < picture.size()) {
    const uint8_t value = picture[i];
    // A run starts at 1, so a count is never 0. That keeps the closing zeros apart from any pair,
    // and the first byte apart from the 0 that begins a stored block.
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
  // Bounds each block by StoredBlockSize, which matters because the record's BlockSize has only 16
  // bits. At equal size the packed form is kept.
  if (packed.size() <= StoredBlockSize) return packed;
  return EncodeStored(picture);
}

// Lays out the player part, zeros up to LibraryOffset, the count byte, one record per slide and
// then the blocks without gaps. No slides give a file that ends at the count byte.
Bytes BuildRootFile(const std::vector<SlideSpec>& slides, const Bytes& player) {
  if (slides.size() > 255) {
    throw std::invalid_argument("at most 255 slides fit the count byte, not " +
                                std::to_string(slides.size()));
  }
  if (player.size() > LibraryOffset) {
    throw std::invalid_argument("the player part holds " + std::to_string(player.size()) +
                                " bytes, more than " + std::to_string(LibraryOffset));
  }
  std::vector<Bytes> blocks;
  blocks.reserve(slides.size());
  // Encoded before anything is laid out, since the total size and each block's offset depend on
  // the packed sizes.
  for (const SlideSpec& slide : slides) blocks.push_back(EncodeBlock(slide.Picture));

  const size_t tableEnd = LibraryOffset + 1 + SlideRecordSize * slides.size();
  size_t total = tableEnd;
  for (const Bytes& block : blocks) total += block.size();
  // Keeps every offset within a signed 32-bit number.
  if (total > 0x7FFFFFFF) throw std::invalid_argument("the root file would exceed 2 GB");

  // Zeros everywhere at first: PutText and the gap behind a short player rely on it.
  Bytes out(total, 0);
  if (!player.empty()) std::memcpy(out.data(), player.data(), player.size());
  out[LibraryOffset] = static_cast<uint8_t>(slides.size());
  size_t blockAt = tableEnd;
  for (size_t i = 0; i < slides.size(); ++i) {
    const SlideSpec& slide = slides[i];
    const size_t r = LibraryOffset + 1 + SlideRecordSize * i;
    PutText(out, r + offsetof(SlideRecord, Name), slide.Name, 8, "Name");
    PutText(out, r + offsetof(SlideRecord, Description), slide.Description, 25, "Description");
    // Counted from the start of the file, not of the table: the first block lies at `tableEnd`,
    // the second at `tableEnd` plus the first one's size.
    PutLong(out, r + offsetof(SlideRecord, BlockOffset), static_cast<uint32_t>(blockAt));
    PutWord(out, r + offsetof(SlideRecord, VideoModeNumber), 19);
    PutWord(out, r + offsetof(SlideRecord, BlockSize), static_cast<uint16_t>(blocks[i].size()));
    std::memcpy(out.data() + r + offsetof(SlideRecord, SlidePalette), slide.Palette.data(), 768);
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

}  // namespace kinetra
