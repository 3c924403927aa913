// The configuration start-up and the slide table, on the emulated PC with
// root files written by the library writer.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "display/display.h"
#include "kinetra/library/library_writer.h"
#include "kinetra/output_file.h"
#include "library/library.h"
#include "platform/console.h"
#include "platform/emulated/emulated_pc.h"
#include "platform/runtime.h"
#include "tests/temp_folder.h"

namespace {

namespace fs = std::filesystem;

// Records what the machine reports: console lines, screen clears and mode changes. Tests reset it
// by assigning a fresh Lines to the same object, so the pointer handed to the machine's
// configuration stays valid.
class Lines : public emu::Observer {
 public:
  std::vector<std::string> Written;
  std::vector<Byte> Modes;
  int Clears = 0;
  void ConsoleLine(const emu::Machine&, std::string_view text) override {
    Written.emplace_back(text);
  }
  void ConsoleCleared(const emu::Machine&) override { ++Clears; }
  void ModeSet(const emu::Machine&, Byte mode) override { Modes.push_back(mode); }
};

// Reads a string whose first byte is its length; there is no terminator to search for.
std::string Text(const Byte* lengthPrefixed) {
  return std::string(reinterpret_cast<const char*>(lengthPrefixed + 1), lengthPrefixed[0]);
}

// Gives each slide its own name, picture colour and palette entry, so that a record read from the
// wrong place does not compare equal. The remainder keeps the palette index within the 768
// components.
std::vector<kinetra::SlideSpec> Slides(size_t count) {
  std::vector<kinetra::SlideSpec> slides(count);
  for (size_t i = 0; i < count; ++i) {
    slides[i].Name = "S" + std::to_string(i + 1);
    slides[i].Picture.assign(PictureSize, static_cast<uint8_t>(i));
    slides[i].Palette[i % 768] = 63;
  }
  return slides;
}

class SlideTableTest : public ::testing::Test {
 protected:
  talonix_test::TempFolder Temp{"talonix-table"};
  const fs::path Dir = Temp.Path();
  Lines Watch;

  // BuiltInRootName is a global that outlives the test, so it is set before and restored after
  // each one.
  void SetUp() override { SetRootName("TALONIX    "); }
  void TearDown() override { SetRootName("TALONIX    "); }

  // Pads the name with blanks to the field's 11 characters. The length byte is set independently
  // of the text, which lets a case claim fewer or more characters than the field holds.
  static void SetRootName(const std::string& name, Byte length = 11) {
    BuiltInRootName.Length = length;
    for (size_t i = 0; i < 11; ++i) BuiltInRootName.Name[i] = i < name.size() ? name[i] : ' ';
  }

  void WriteRoot(const kinetra::Bytes& bytes, const std::string& name = "TALONIX.EXE") {
    kinetra::WriteFileAtomically(Dir / name, bytes);
  }

  emu::Config Config() {
    emu::Config config;
    config.Directory = Dir;
    config.Watch = &Watch;
    return config;
  }

  // Boots a machine and runs the start-up up to the configuration.
  void StartUp() {
    // Stops short of LoadSlideTable, so that a test can run that step itself and look at how it
    // ends.
    emu::Boot(Config());
    ASSERT_FALSE(emu::CatchEnd([] {
      RunTimeStart();
      ConsoleStart();
      InitConfig();
    }));
  }
};

TEST_F(SlideTableTest, InitConfigTrimsBlanksOnlyAtTheEndAndAddsExe) {
  // The result holds at most 12 characters: "ABCDEFGHIJK" plus ".exe" would be 15 and is cut
  // behind the dot. Blanks at the front or in the middle stay. With length 4, "SHOWABCDEFG" counts
  // as "SHOW", and with length 0 just the ending is left.
  struct Case {
    const char* builtIn;
    const char* rootFileName;
    Byte length = 11;  // the field's length byte
  } cases[] = {
      {"TALONIX    ", "TALONIX.exe"},
      {"ABCDEFGHIJK", "ABCDEFGHIJK."},  // cut at 12
      {"A B  C     ", "A B  C.exe"},
      {"zzzSHOW    ", "zzzSHOW.exe"},
      {"ZZSHOW     ", "ZZSHOW.exe"},
      {" ZZZ       ", " ZZZ.exe"},
      {"           ", ".exe"},
      {"SHOWABCDEFG", "SHOW.exe", 4},  // the length byte counts
      {"TALONIX    ", ".exe", 0},
      // A length byte beyond the field's 11 characters counts 11: nothing
      // behind the field is read.
      {"TALONIX    ", "TALONIX.exe", 12},
      {"TALONIX    ", "TALONIX.exe", 200},
      {"ABCDEFGHIJK", "ABCDEFGHIJK.", 255},
  };
  for (const Case& c : cases) {
    SetRootName(c.builtIn, c.length);
    StartUp();
    EXPECT_EQ(Text(RootFileName), c.rootFileName) << c.builtIn << " length " << int{c.length};
  }
  // InitConfig has to leave all 70 descriptions empty before any table is read.
  for (Integer n = 1; n <= 70; ++n) EXPECT_EQ(SlideEntry(n).Description[0], 0) << n;
  EXPECT_TRUE(Watch.Written.empty());
}

TEST_F(SlideTableTest, TooLittleMemoryForTheBuffersStopsWith203) {
  WriteRoot(kinetra::BuildRootFile(Slides(1)));
  emu::Config config = Config();
  // Of the 131000 bytes the two buffers take 130000. The 1000 left would hold one record of 835
  // bytes, far from a table of 70.
  config.Memory = 2 * 65000 + 1000;  // the two buffers fit, the table does not
  EXPECT_EQ(emu::Run(config).ExitCode, 203);
  ASSERT_FALSE(Watch.Written.empty());
  EXPECT_EQ(Watch.Written.back().substr(0, 21), "Runtime error 203 at ");
}

TEST_F(SlideTableTest, TemplateIsRefusedBeforeTheDisplayIsTouched) {
  // The names share the first three letters ZZZ, followed by blanks, by more letters, or by blanks
  // and a word. In each case the program ends with exit code 0 and one line of text, not with a
  // runtime error.
  for (const char* name : {"ZZZ        ", "ZZZZZZZZZZZ", "ZZZ  SHOW  "}) {
    Watch = Lines{};
    WriteRoot(kinetra::BuildRootFile(Slides(1)), std::string(name).substr(0, 3) + ".exe");
    emu::Config config = Config();
    config.RootName = name;
    const emu::RunResult result = emu::Run(config);
    EXPECT_EQ(result.ExitCode, 0) << name;
    EXPECT_EQ(Watch.Written,
              std::vector<std::string>{"This is NOT a standalone program.  Please run KINETRA."})
        << name;
    EXPECT_EQ(Watch.Clears, 0) << name;
    EXPECT_TRUE(Watch.Modes.empty()) << name;
  }
}

TEST_F(SlideTableTest, MissingOrReadOnlyRootFileGivesTheAbortLineAlone) {
  const std::string abort = "Kinetra aborted.  Could not find root file \"TALONIX.exe\".";
  // The missing file has to come first, because the second pass leaves a root file in the folder.
  for (bool readOnly : {false, true}) {
    Watch = Lines{};
    if (readOnly) {
      WriteRoot(kinetra::BuildRootFile(Slides(1)));
      // The file exists now, but it cannot be opened for writing, and that must end exactly like a
      // missing file. It is stored as TALONIX.EXE while the message shows the name as InitConfig
      // built it, with a small ".exe".
      fs::permissions(Dir / "TALONIX.EXE", fs::perms::owner_read | fs::perms::group_read);
    }
    const emu::RunResult result = emu::Run(Config());
    EXPECT_EQ(result.ExitCode, 0);
    ASSERT_EQ(Watch.Written.size(), 2u) << "banner, then the abort line";
    EXPECT_NE(Watch.Written[0].find("TALONIX"), std::string::npos);
    EXPECT_EQ(Watch.Written[1], abort);
    // The observer keeps the banner as a line that was once written, while the screen shows what
    // is left at the end: the abort line in the top row and nothing below.
    std::vector<std::string> screen = emu::Current().ScreenLines();
    EXPECT_EQ(screen[0], abort) << "the banner was wiped";
    for (size_t row = 1; row < screen.size(); ++row) EXPECT_EQ(screen[row], "") << row;
    EXPECT_EQ(emu::Current().ShowFlag(), 1);
    EXPECT_TRUE(Watch.Modes.empty());
  }
}

TEST_F(SlideTableTest, ReadsUpTo70RecordsAndStopsWith201Beyond) {
  const std::vector<kinetra::SlideSpec> slides = Slides(71);
  // 70 is the last count that fits the table and 71 the first that does not.
  for (size_t count : {70u, 71u}) {
    const kinetra::Bytes file = kinetra::BuildRootFile(
        std::vector<kinetra::SlideSpec>(slides.begin(), slides.begin() + count));
    WriteRoot(file);
    StartUp();
    const std::optional<int> end = emu::CatchEnd([] { LoadSlideTable(); });
    if (count == 70) {
      EXPECT_FALSE(end);
    } else {
      EXPECT_EQ(end, 201);
      EXPECT_EQ(Watch.Written.back().substr(0, 21), "Runtime error 201 at ");
    }
    // Holds for both counts: SlideCount has the file's number even when record 71 stopped the
    // reading.
    EXPECT_EQ(SlideCount, static_cast<Integer>(count));
    // Records 1 to 70 hold the file's bytes, the description included.
    for (Integer n : {1, 2, 70}) {
      // The + 1 skips the count byte, and record n follows (n - 1) * 835 bytes later. Whole
      // records are compared, so the description that InitConfig had emptied must have been filled
      // again.
      EXPECT_EQ(std::memcmp(&SlideEntry(n), file.data() + LibraryOffset + 1 + (n - 1) * 835, 835),
                0)
          << count << " slides, record " << n;
    }
  }
}

TEST_F(SlideTableTest, ShortRootFileIsAShortRead) {
  const kinetra::Bytes whole = kinetra::BuildRootFile(Slides(2));
  // Cuts the file at three places: nothing at all, before the count byte, and 100 bytes into the
  // second record. Each must give a short read, code 100, before a video mode is set.
  for (size_t size : {size_t{0}, size_t{16000}, size_t{16001 + 835 + 100}}) {
    Watch = Lines{};
    WriteRoot(kinetra::Bytes(whole.begin(), whole.begin() + size));
    EXPECT_EQ(emu::Run(Config()).ExitCode, 100) << size;
    ASSERT_FALSE(Watch.Written.empty());
    const std::string& last = Watch.Written.back();
    EXPECT_EQ(last.substr(0, 21), "Runtime error 100 at ") << size;
    // 21 characters up to "at " and 10 for an address with its full stop, as in "2000:0180.".
    EXPECT_EQ(last.size(), 31u) << last;
    EXPECT_TRUE(Watch.Modes.empty());
  }
}

TEST_F(SlideTableTest, LibraryWithoutSlidesIsRefused) {
  // This root file is well formed and has a count of 0, so the refusal is an orderly end with exit
  // code 0. The two lines are the banner and the message.
  WriteRoot(kinetra::BuildRootFile({}));
  EXPECT_EQ(emu::Run(Config()).ExitCode, 0);
  ASSERT_EQ(Watch.Written.size(), 2u);
  EXPECT_EQ(Watch.Written[1], "Kinetra aborted.  The root file holds no slides.");
  EXPECT_TRUE(Watch.Modes.empty()) << "the show never began";
}

TEST_F(SlideTableTest, FileExistsTakesTheOpenResultInsteadOfStopping) {
  WriteRoot(kinetra::Bytes{1, 2, 3}, "THERE.DAT");
  StartUp();
  // The names carry their length in the first byte: 9 for THERE.DAT, 7 for the other two. The last
  // one names a folder that does not exist, which is a different failure from a file missing in an
  // existing folder.
  const Byte there[] = {9, 'T', 'H', 'E', 'R', 'E', '.', 'D', 'A', 'T'};
  const Byte missing[] = {7, 'N', 'O', '.', 'F', 'I', 'L', 'E'};
  const Byte directory[] = {7, 'N', 'O', '\\', 'F', 'I', 'L', 'E'};
  bool found[3] = {};
  // All three calls run in one go, so the test also shows that a failed open does not end the
  // program at the next call.
  EXPECT_FALSE(emu::CatchEnd([&] {
    found[0] = FileExists(there);
    found[1] = FileExists(missing);
    found[2] = FileExists(directory);
  }));
  EXPECT_TRUE(found[0]);
  EXPECT_FALSE(found[1]);
  EXPECT_FALSE(found[2]);
}

}  // namespace
