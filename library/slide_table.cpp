// The root file name, the configuration start-up and the slide table.
#include "display/display.h"
#include "library/library.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/runtime.h"

// The one copy of the marker in the player's image: a tool finds these 16
// bytes in a copy of the player's file and fills in the 11 characters behind
// the length byte. Not const, so that the name is read from memory at run
// time and never folded into the code.
BuiltInRootNameField BuiltInRootName = {
    {'T', 'A', 'L', 'O', 'N', 'I', 'X', '-', 'R', 'O', 'O', 'T', 'N', 'A', 'M', 'E'},
    11,
    {'T', 'A', 'L', 'O', 'N', 'I', 'X', ' ', ' ', ' ', ' '}};

Byte RootFileName[13];
Integer SlideCount;
SlideRecord* SlideTable;
Byte* PackedBuffer;
Byte* PictureBuffer;

namespace {

// Locations of the failed tests within the library unit.
enum : Word {
  SiteSlideNumber = 0x0010,
  SiteExistsClose = 0x0020,
  SiteTableOpen = 0x0030,
  SiteTableSeek = 0x0038,
  SiteTableReadCount = 0x0040,
  SiteTableTooManySlides = 0x0048,
  SiteTableReadRecord = 0x0050,
  SiteTableClose = 0x0058,
};

enum : Byte { RootNameRoom = 12 };

void Check(Word code, Word site) {
  if (code != 0) RunTimeErrorStop(static_cast<Byte>(code), UnitLibrary, site);
}

// Appends `count` characters to the length-prefixed `text` of room `room`,
// keeping only what fits.
void Append(Byte* text, Byte room, const char* characters, Byte count) {
  for (Byte i = 0; i < count && text[0] < room; ++i) {
    text[0] = static_cast<Byte>(text[0] + 1);
    text[text[0]] = static_cast<Byte>(characters[i]);
  }
}

// A length-prefixed copy of a text constant for the console.
struct Line {
  Byte Text[256];
};

Line MakeLine(const char* text) {
  Line line;
  line.Text[0] = 0;
  while (text[line.Text[0]] != 0 && line.Text[0] < 255) {
    line.Text[line.Text[0] + 1] = static_cast<Byte>(text[line.Text[0]]);
    line.Text[0] = static_cast<Byte>(line.Text[0] + 1);
  }
  return line;
}

}  // namespace

SlideRecord& SlideEntry(Integer n) {
  if (n < 1 || n > static_cast<Integer>(MaxSlides))
    RunTimeErrorStop(ErrorRange, UnitLibrary, SiteSlideNumber);
  return SlideTable[n - 1];
}

void InitConfig() {
  // The field has room for 11 characters; a larger length byte counts 11.
  RootFileName[0] = 0;
  Byte length = BuiltInRootName.Length;
  if (length > sizeof BuiltInRootName.Name) length = sizeof BuiltInRootName.Name;
  Append(RootFileName, RootNameRoom, BuiltInRootName.Name, length);
  while (RootFileName[0] > 0 && RootFileName[RootFileName[0]] == ' ') {
    RootFileName[0] = static_cast<Byte>(RootFileName[0] - 1);
  }

  PackedBuffer = Allocate(BufferSize);
  PictureBuffer = Allocate(BufferSize);
  SlideTable = reinterpret_cast<SlideRecord*>(Allocate(SlideTableSize));
  VideoModeIndex = 5;
  for (Integer n = 1; n <= static_cast<Integer>(MaxSlides); ++n)
    SlideTable[n - 1].Description[0] = 0;

  if (RootFileName[0] >= 3 && RootFileName[1] == 'Z' && RootFileName[2] == 'Z' &&
      RootFileName[3] == 'Z') {
    const Line refusal = MakeLine("This is NOT a standalone program.  Please run KINETRA.");
    ConsoleWriteLine(refusal.Text);
    ProgramExit(0);
  }
  Append(RootFileName, RootNameRoom, ".exe", 4);
}

bool FileExists(const Byte* name) {
  // Works on its own copy of the name, as a value parameter would.
  Byte copy[256];
  for (Word i = 0; i <= name[0]; ++i) copy[i] = name[i];
  FileRecord file;
  const bool found = FileOpen(file, copy, 1) == 0;
  if (found) Check(FileClose(file), SiteExistsClose);
  return found;
}

void LoadSlideTable() {
  const Line banner = MakeLine("TALONIX slide show player - by the TALONIX project");
  ConsoleWriteLine(banner.Text);

  if (!FileExists(RootFileName)) {
    ConsoleClearScreen();
    Line abort = MakeLine("Kinetra aborted.  Could not find root file \"");
    Append(abort.Text, 255, reinterpret_cast<const char*>(RootFileName + 1), RootFileName[0]);
    Append(abort.Text, 255, "\".", 2);
    ConsoleWriteLine(abort.Text);
    ProgramExit(0);
  }

  FileRecord file;
  Check(FileOpen(file, RootFileName, 1), SiteTableOpen);
  Check(FileSeek(file, LibraryOffset), SiteTableSeek);
  Byte count = 0;
  Check(FileReadBlock(file, &count, 1), SiteTableReadCount);
  SlideCount = count;
  for (Integer i = 1; i <= SlideCount; ++i) {
    if (i > static_cast<Integer>(MaxSlides))
      RunTimeErrorStop(ErrorRange, UnitLibrary, SiteTableTooManySlides);
    Check(FileReadBlock(file, reinterpret_cast<Byte*>(&SlideTable[i - 1]), SlideRecordSize),
          SiteTableReadRecord);
  }
  Check(FileClose(file), SiteTableClose);

  if (SlideCount == 0) {
    // A library without slides has no record to show; the show would begin
    // with slide 1, which was never read. Refuse it here.
    const Line empty = MakeLine("Kinetra aborted.  The root file holds no slides.");
    ConsoleWriteLine(empty.Text);
    ProgramExit(0);
  }
}
