// The slide library: its layout inside the root file, the slide record, the
// root file name, the slide table and the picture blocks.
#pragma once

#include "platform/program.h"
#include "platform/types.h"
#include "platform/vga.h"

enum : LongWord {
  LibraryOffset = 16000,
  SlideRecordSize = 835,
  MaxSlides = 70,
  StoredBlockSize = PictureSize + 2,  // a stored picture: two header bytes, then its pixels
  BufferSize = 65000,
  SlideTableSize = MaxSlides * SlideRecordSize,  // 58450
};

// 256 entries of red, green, blue, each 0..63, in DAC load order.
struct Palette {
  Byte Component[768];
};

// The 835-byte slide record, byte for byte as in the file. Numbers are
// little-endian; read them with the helpers below.
struct SlideRecord {
  Byte Name[10];         // length-prefixed, room for 9
  Byte Description[26];  // length-prefixed, room for 25
  Byte BlockOffset[4];   // signed, from the start of the root file
  Byte VideoModeNumber[2];
  Byte BlockSize[2];  // unsigned
  Byte Unused44[4];
  Palette SlidePalette;
  Byte EntryEffect[2];  // signed
  Byte ExitEffect[2];   // signed
  Byte DirectChange;    // nonzero: direct change
  SixByteReal DisplayTime;
  Byte Unused827[2];
  Byte Options[6];  // length-prefixed, room for 5
};
// Every field at its file offset, in every build (the DOS player's too);
// records lie back to back in the table and in the file.
static_assert(offsetof(SlideRecord, Name) == 0, "Name at 0");
static_assert(offsetof(SlideRecord, Description) == 10, "Description at 10");
static_assert(offsetof(SlideRecord, BlockOffset) == 36, "BlockOffset at 36");
static_assert(offsetof(SlideRecord, VideoModeNumber) == 40, "VideoModeNumber at 40");
static_assert(offsetof(SlideRecord, BlockSize) == 42, "BlockSize at 42");
static_assert(offsetof(SlideRecord, Unused44) == 44, "Unused44 at 44");
static_assert(offsetof(SlideRecord, SlidePalette) == 48, "SlidePalette at 48");
static_assert(offsetof(SlideRecord, EntryEffect) == 816, "EntryEffect at 816");
static_assert(offsetof(SlideRecord, ExitEffect) == 818, "ExitEffect at 818");
static_assert(offsetof(SlideRecord, DirectChange) == 820, "DirectChange at 820");
static_assert(offsetof(SlideRecord, DisplayTime) == 821, "DisplayTime at 821");
static_assert(offsetof(SlideRecord, Unused827) == 827, "Unused827 at 827");
static_assert(offsetof(SlideRecord, Options) == 829, "Options at 829");
static_assert(sizeof(SlideRecord) == SlideRecordSize, "slide record is 835 bytes");
static_assert(alignof(SlideRecord) == 1, "records lie back to back");

// Little-endian field readers.
Word ReadWord(const Byte* at);
Integer ReadInteger(const Byte* at);
LongInt ReadLongInt(const Byte* at);

// Six-byte real arithmetic as the run-time library does it.
SixByteReal SixByteRealFromLongInt(LongInt value);  // exact
// a / b, the quotient truncated toward zero to 40 significant bits.
// b must not be zero.
SixByteReal SixByteRealDivide(SixByteReal a, SixByteReal b);
SixByteReal SixByteRealAbs(SixByteReal value);       // clears the sign bit
bool SixByteRealLess(SixByteReal a, SixByteReal b);  // exact a < b

// A length-prefixed text of up to 255 characters, as the console takes it.
struct TextLine {
  Byte Text[256];
};
// The characters of `text` (zero-terminated) as a TextLine, cut to 255.
TextLine MakeTextLine(const char* text);
// Appends `count` characters to the length-prefixed `text` with room for
// `room` characters; what does not fit is dropped.
void AppendText(Byte* text, Byte room, const char* characters, Byte count);

// The status byte value of a record's Options: 1 when the capital letter F
// stands among its letters (at most the field's 5), else 0.
Byte OptionsShowFlag(const SlideRecord& record);

extern Byte RootFileName[13];  // length-prefixed, room for 12
extern Integer SlideCount;
extern SlideRecord* SlideTable;  // entries 1..70 at SlideTable[n - 1]
extern Byte* PackedBuffer;       // ByteBuffer: position p is PackedBuffer[p - 1]
extern Byte* PictureBuffer;

// Stops the program with `code` (a file operation's result) unless it is 0;
// `site` names the test within the library unit.
void CheckResult(Word code, Word site);

// The table entry of slide n, 1..70; outside that range a run-time error 201.
SlideRecord& SlideEntry(Integer n);

void InitConfig();
bool FileExists(const Byte* name);  // length-prefixed, up to 255 characters
void LoadSlideTable();

void LoadPicture(Integer n);
void DecodePicture(const Byte* source, Word size, Byte* destination);
// Decodes a block of `size` bytes, stored (0, 1, then the bytes) or
// run-length pairs (count, value; an odd last byte belongs to no pair), into
// the first `room` bytes of `destination`; what lies past them is counted
// but not written. Returns how many bytes the block stands for.
LongWord DecodeBlock(const Byte* source, Word size, Byte* destination, LongWord room);
