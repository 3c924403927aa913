// DOS file services. Every operation returns a result code: 0 for success,
// else a DOS error code (2 not found, 3 path not found, 4 too many open files,
// 5 access denied, ...), 100 for a read that finds fewer bytes than asked, or
// 150..162 for a disk hardware error. Callers test the code at once.
#pragma once

#include "platform/types.h"

struct FileRecord {
  Word Handle;
  Word RecordSize;
};

// Opens an existing file for reading and writing (access mode 2) at
// position 0. `name` is a length-prefixed string; only its first 79
// characters count. A read-only file is refused with 5.
Word FileOpen(FileRecord& file, const Byte* name, Word recordSize);

// Sets the position in bytes from the start. Past the end is accepted.
Word FileSeek(FileRecord& file, LongInt position);

// Reads `count` bytes into `buffer`; 100 when the file holds fewer.
// A count of 0 succeeds and reads nothing.
Word FileReadBlock(FileRecord& file, Byte* buffer, Word count);

Word FileClose(FileRecord& file);
