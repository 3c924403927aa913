// DOS file services: INT 21h open (access mode 2), seek, read and close.
#include "platform/files.h"

#include "platform/dos/dos_pc.h"

namespace {

enum : Byte { NameRoom = 79 };

}  // namespace

Word FileOpen(FileRecord& file, const Byte* name, Word recordSize) {
  // DOS takes an ASCIIZ name: the first 79 characters.
  char path[NameRoom + 1];
  // The name's first byte is its length. Capped at 79, it leaves the last of the 80 bytes for the
  // closing zero.
  const Byte length = name[0] < NameRoom ? name[0] : NameRoom;
  for (Byte i = 0; i < length; ++i) path[i] = static_cast<char>(name[i + 1]);
  path[length] = 0;
  DosRegisters r = {0x3D02, 0, 0, 0};
  const Word code = DosResult(CallDos(r, path), r.Ax);
  if (code == 0) {
    file.Handle = r.Ax;
    file.RecordSize = recordSize;
  }
  return code;
}

Word FileSeek(FileRecord& file, LongInt position) {
  const LongWord at = static_cast<LongWord>(position);
  // The position travels in Cx:Dx, so 12345h goes as 1 and 2345h. CallDos gets no data pointer and
  // therefore leaves Dx alone.
  DosRegisters r = {0x4200, file.Handle, static_cast<Word>(at >> 16), static_cast<Word>(at)};
  return DosResult(CallDos(r), r.Ax);
}

Word FileReadBlock(FileRecord& file, Byte* buffer, Word count) {
  if (count == 0) return 0;
  DosRegisters r = {0x3F00, file.Handle, count, 0};
  const Word code = DosResult(CallDos(r, buffer), r.Ax);
  if (code != 0) return code;
  // DOS reports the end of the file as success with fewer bytes in Ax; the bytes that did arrive
  // stay in the buffer.
  return r.Ax < count ? ErrorShortRead : 0;
}

Word FileClose(FileRecord& file) {
  DosRegisters r = {0x3E00, file.Handle, 0, 0};
  return DosResult(CallDos(r), r.Ax);
}
