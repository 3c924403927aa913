// The root file name, the configuration start-up and the slide table.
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

}  // namespace

void CheckResult(Word code, Word site) {
  if (code != 0) RunTimeErrorStop(static_cast<Byte>(code), UnitLibrary, site);
}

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
  AppendText(RootFileName, RootNameRoom, BuiltInRootName.Name, length);
  while (RootFileName[0] > 0 && RootFileName[RootFileName[0]] == ' ') {
    RootFileName[0] = static_cast<Byte>(RootFileName[0] - 1);
  }

  PackedBuffer = Allocate(BufferSize);
  PictureBuffer = Allocate(BufferSize);
  SlideTable = reinterpret_cast<SlideRecord*>(Allocate(SlideTableSize));
  for (Integer n = 1; n <= static_cast<Integer>(MaxSlides); ++n)
    SlideTable[n - 1].Description[0] = 0;

  if (RootFileName[0] >= 3 && RootFileName[1] == 'Z' && RootFileName[2] == 'Z' &&
      RootFileName[3] == 'Z') {
    const TextLine refusal = MakeTextLine("This is NOT a standalone program.  Please run KINETRA.");
    ConsoleWriteLine(refusal.Text);
    ProgramExit(0);
  }
  AppendText(RootFileName, RootNameRoom, ".exe", 4);
}

bool FileExists(const Byte* name) {
  // Works on its own copy of the name, as a value parameter would.
  Byte copy[256];
  for (Word i = 0; i <= name[0]; ++i) copy[i] = name[i];
  FileRecord file;
  const bool found = FileOpen(file, copy, 1) == 0;
  if (found) CheckResult(FileClose(file), SiteExistsClose);
  return found;
}

void LoadSlideTable() {
  const TextLine banner = MakeTextLine("TALONIX slide show player - by the TALONIX project");
  ConsoleWriteLine(banner.Text);

  if (!FileExists(RootFileName)) {
    ConsoleClearScreen();
    TextLine abort = MakeTextLine("Kinetra aborted.  Could not find root file \"");
    AppendText(abort.Text, 255, reinterpret_cast<const char*>(RootFileName + 1), RootFileName[0]);
    AppendText(abort.Text, 255, "\".", 2);
    ConsoleWriteLine(abort.Text);
    ProgramExit(0);
  }

  FileRecord file;
  CheckResult(FileOpen(file, RootFileName, 1), SiteTableOpen);
  CheckResult(FileSeek(file, LibraryOffset), SiteTableSeek);
  Byte count = 0;
  CheckResult(FileReadBlock(file, &count, 1), SiteTableReadCount);
  SlideCount = count;
  for (Integer i = 1; i <= SlideCount; ++i) {
    if (i > static_cast<Integer>(MaxSlides))
      RunTimeErrorStop(ErrorRange, UnitLibrary, SiteTableTooManySlides);
    CheckResult(FileReadBlock(file, reinterpret_cast<Byte*>(&SlideTable[i - 1]), SlideRecordSize),
                SiteTableReadRecord);
  }
  CheckResult(FileClose(file), SiteTableClose);

  if (SlideCount == 0) {
    // A library without slides has no record to show; the show would begin
    // with slide 1, which was never read. Refuse it here.
    const TextLine empty = MakeTextLine("Kinetra aborted.  The root file holds no slides.");
    ConsoleWriteLine(empty.Text);
    ProgramExit(0);
  }
}
