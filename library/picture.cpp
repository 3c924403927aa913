// Picture blocks: reading a slide's block from the root file and decoding
// it, stored or run-length, into PictureBuffer.
#include "library/library.h"
#include "platform/files.h"
#include "platform/runtime.h"

namespace {

// Locations of the failed tests within the library unit.
enum : Word {
  SiteLoadOpen = 0x0140,
  SiteLoadSeek = 0x0148,
  SiteLoadBlockTooLarge = 0x0150,
  SiteLoadRead = 0x0158,
  SiteLoadClose = 0x0160,
  SiteDecodeTooLarge = 0x0180,
  SiteDecodeOverflow = 0x0188,
};

}  // namespace

LongWord DecodeBlock(const Byte* source, Word size, Byte* destination, LongWord room) {
  if (size >= 2 && source[0] == 0 && source[1] == 1) {
    // Stored: the bytes after the 0, 1 are the picture itself.
    for (Word i = 2; i < size; ++i) {
      if (i - 2u < room) destination[i - 2] = source[i];
    }
    return size - 2u;
  }
  // Run-length pairs (count, value); an odd last byte belongs to no pair.
  LongWord position = 0;
  const Word pairs = size / 2;
  for (Word j = 0; j < pairs; ++j) {
    Byte count = source[2 * j];
    const Byte value = source[2 * j + 1];
    while (count != 0) {
      if (position < room) destination[position] = value;
      ++position;
      --count;
    }
  }
  return position;
}

void DecodePicture(const Byte* source, Word size, Byte* destination) {
  // Both buffers hold BufferSize bytes; nothing may be read behind them.
  if (size > BufferSize) RunTimeErrorStop(ErrorRange, UnitLibrary, SiteDecodeTooLarge);
  if (DecodeBlock(source, size, destination, BufferSize) > BufferSize) {
    RunTimeErrorStop(ErrorRange, UnitLibrary, SiteDecodeOverflow);
  }
}

void LoadPicture(Integer n) {
  FileRecord file;
  CheckResult(FileOpen(file, RootFileName, 1), SiteLoadOpen);
  const SlideRecord& record = SlideEntry(n);
  CheckResult(FileSeek(file, ReadLongInt(record.BlockOffset)), SiteLoadSeek);
  const Word size = ReadWord(record.BlockSize);
  // A block larger than PackedBuffer is refused before anything is read.
  if (size > BufferSize) RunTimeErrorStop(ErrorRange, UnitLibrary, SiteLoadBlockTooLarge);
  CheckResult(FileReadBlock(file, PackedBuffer, size), SiteLoadRead);
  DecodePicture(PackedBuffer, size, PictureBuffer);
  CheckResult(FileClose(file), SiteLoadClose);
}
