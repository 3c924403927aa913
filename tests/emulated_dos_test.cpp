// The emulated PC's DOS files, memory, random source, video modes and DAC.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "library/library.h"
#include "platform/common/random.h"
#include "platform/emulated/emulated_pc.h"
#include "platform/files.h"
#include "platform/machine.h"
#include "platform/runtime.h"
#include "tests/emulated_boot.h"
#include "tests/temp_folder.h"

namespace fs = std::filesystem;

namespace {

// Builds a length-prefixed string: one count byte, then the characters, with no terminator. "abc"
// becomes 3, 'a', 'b', 'c'. The count is a single byte, so text must stay within 255 characters; a
// zero byte inside the text is counted like any other.
std::vector<Byte> Name(const std::string& text) {
  std::vector<Byte> name{static_cast<Byte>(text.size())};
  name.insert(name.end(), text.begin(), text.end());
  return name;
}

// Keeps the name and result code of each open reported by the machine, failed ones included, in
// the order they came.
class FileLog : public emu::Observer {
 public:
  std::vector<std::pair<std::string, Word>> Opens;
  void FileOpened(const emu::Machine&, std::string_view name, Word code) override {
    Opens.emplace_back(std::string(name), code);
  }
};

class EmulatedDosFiles : public testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir_ / "Sub");
    Write("TALONIX.EXE", "0123456789");
    Write("Sub/inner.dat", "abc");
    Write("locked.dat", "x");
    fs::permissions(dir_ / "locked.dat", fs::perms::owner_read | fs::perms::group_read);
    // Nothing ever writes to it: an open that waited for a writer would hang.
    ::mkfifo((dir_ / "pipe").c_str(), 0644);
    emu::Config config;
    config.Directory = dir_;
    // The machine gets a bare pointer to log_, so log_ has to outlive its use. TearDown boots a
    // fresh configuration before the fixture's members are destroyed.
    config.Watch = &log_;
    emu::Boot(config);
  }
  void TearDown() override {
    emu::Boot(emu::Config{});  // closes what the machine had open
  }
  void Write(const std::string& name, const std::string& text) {
    std::ofstream(dir_ / name, std::ios::binary) << text;
  }
  Word Open(FileRecord& file, const std::string& name) {
    // The record size of 1 makes block counts and seek positions plain bytes. The name's buffer is
    // a temporary that lives only until the call returns.
    return FileOpen(file, Name(name).data(), 1);
  }

  // Must stay above dir_: members are initialised in order of declaration, and dir_ takes its path
  // from here.
  talonix_test::TempFolder temp_{"emu-files"};
  const fs::path dir_ = temp_.Path();
  FileLog log_;
};

}  // namespace

TEST_F(EmulatedDosFiles, OpenLooksNamesUpAsDosDoes) {
  struct Case {
    std::string name;
    Word code;
  };
  auto repeat = [](const std::string& text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
  };
  // The codes are DOS's: 2 file not found, 3 path not found, 5 access denied. A missing last part
  // gives 2, a missing or non-folder part before it gives 3. Climbing above the root with ".."
  // stays at the root, and a zero byte ends the name. In the last case 34 x 2 + 11 = 79
  // characters, so "junk" falls just past the limit.
  for (const Case& c :
       {Case{"TALONIX.exe", 0}, Case{"talonix.EXE", 0}, Case{"C:TALONIX.EXE", 0},
        Case{"sub\\INNER.DAT", 0}, Case{"\\Sub\\..\\..\\talonix.exe", 0}, Case{"missing.exe", 2},
        Case{"", 2}, Case{"nodir\\inner.dat", 3}, Case{"TALONIX.EXE\\x", 3},
        Case{std::string("talonix.exe\0.bak", 16), 0}, Case{"sub", 5}, Case{"locked.dat", 5},
        // A named pipe or a host device is no file to DOS.
        Case{"PIPE", 5},
        // Only the first 79 characters count.
        Case{repeat(".\\", 34) + "TALONIX.EXE" + "junk", 0}}) {
    SCOPED_TRACE(c.name);
    FileRecord file{};
    EXPECT_EQ(Open(file, c.name), c.code);
    if (c.code == 0) {
      EXPECT_EQ(file.RecordSize, 1);
      EXPECT_EQ(FileClose(file), 0);
    }
    // The observer gets the name as the program passed it, with the text after the zero byte or
    // past character 79 still there.
    EXPECT_EQ(log_.Opens.back(), std::make_pair(c.name, c.code));
  }
}

// Also when the tests run as root, who may write anyway: a file without the
// owner's write bit is read-only to DOS.
TEST_F(EmulatedDosFiles, ReadOnlyFileIsRefusedWhateverTheProcessMayDo) {
  FileRecord file{};
  EXPECT_EQ(Open(file, "LOCKED.DAT"), 5);
  EXPECT_EQ(::access((dir_ / "locked.dat").c_str(), W_OK) == 0, ::geteuid() == 0);
}

TEST_F(EmulatedDosFiles, TooManyOpenFiles) {
  // DOS gives a program 20 handles by default and takes five for the standard devices, which
  // leaves 15. The next open gets code 4, too many open files.
  std::vector<FileRecord> files(15);
  for (FileRecord& file : files) ASSERT_EQ(Open(file, "talonix.exe"), 0);
  FileRecord extra{};
  EXPECT_EQ(Open(extra, "talonix.exe"), 4);
  // Closing one from the middle is enough: its slot is free for the next open.
  EXPECT_EQ(FileClose(files[3]), 0);
  EXPECT_EQ(Open(extra, "talonix.exe"), 0);
}

TEST_F(EmulatedDosFiles, ReadsSeeksAndShortReads) {
  FileRecord file{};
  ASSERT_EQ(Open(file, "talonix.exe"), 0);
  Byte buffer[16] = {};
  EXPECT_EQ(FileReadBlock(file, buffer, 4), 0);
  EXPECT_EQ(std::string(buffer, buffer + 4), "0123");
  EXPECT_EQ(FileReadBlock(file, buffer, 0), 0);
  // Two of the ten bytes are left from here, so the read of 5 below comes up short.
  EXPECT_EQ(FileSeek(file, 8), 0);
  // Fewer bytes than asked: 100, with what there was read and the position
  // moved past it.
  std::fill(std::begin(buffer), std::end(buffer), Byte{'#'});
  EXPECT_EQ(FileReadBlock(file, buffer, 5), ErrorShortRead);
  // The '#' in third place shows that a short read leaves the rest of the buffer untouched.
  EXPECT_EQ(std::string(buffer, buffer + 3), "89#");
  EXPECT_EQ(FileReadBlock(file, buffer, 1), ErrorShortRead);
  EXPECT_EQ(FileSeek(file, 1'000'000), 0);  // past the end is accepted
  EXPECT_EQ(FileReadBlock(file, buffer, 1), ErrorShortRead);
  // Asking for nothing is never short, even past the end.
  EXPECT_EQ(FileReadBlock(file, buffer, 0), 0);
  EXPECT_EQ(FileSeek(file, 2), 0);
  // 2 + 8 = 10: a read that ends exactly at the end of the file is a full one.
  EXPECT_EQ(FileReadBlock(file, buffer, 8), 0);
  EXPECT_EQ(std::string(buffer, buffer + 8), "23456789");
  EXPECT_EQ(FileClose(file), 0);
  // The handle is gone.
  EXPECT_NE(FileReadBlock(file, buffer, 1), 0);
  EXPECT_NE(FileClose(file), 0);
}

TEST_F(EmulatedDosFiles, TheHostFileIsNeverWritten) {
  FileRecord file{};
  ASSERT_EQ(Open(file, "talonix.exe"), 0);
  const auto before = fs::last_write_time(dir_ / "TALONIX.EXE");
  Byte buffer[10];
  EXPECT_EQ(FileReadBlock(file, buffer, 10), 0);
  EXPECT_EQ(FileClose(file), 0);
  EXPECT_EQ(fs::last_write_time(dir_ / "TALONIX.EXE"), before);
  EXPECT_EQ(fs::file_size(dir_ / "TALONIX.EXE"), 10u);
}

TEST(EmulatedMemory, AllocateHandsOutSeparateBlocksUntilTheHeapIsGone) {
  emu::Config config;
  config.Memory = 65000 + 65000 + 58450;  // exactly what the player asks for
  emu::Machine& m = emu::Boot(config);
  Byte* a = Allocate(65000);
  Byte* b = Allocate(65000);
  Byte* c = Allocate(58450);
  const Byte* base = m.Memory(FarPointer{0, 0});
  for (Byte* block : {a, b, c}) {
    EXPECT_GE(block, base + 0x600);
    // 58450 is the length of c alone. The longer a and b are bounded as well, because the order
    // checks below put each of them wholly before the next block.
    EXPECT_LE(block + 58450, base + 0xA0000) << "conventional memory only";
  }
  EXPECT_GE(b, a + 65000);
  EXPECT_GE(c, b + 65000);
  // The three blocks used up the heap to the last byte, so one byte more ends the program with
  // run-time error 203, heap overflow.
  EXPECT_EQ(emu::CatchEnd([] { Allocate(1); }), 203);
  EXPECT_EQ(m.ScreenLines()[0], "Runtime error 203 at 4000:0010.");

  emu::Boot(emu::Config{});
  // Eight blocks take 520000 bytes and fit the default heap; a ninth would make 585000 and does
  // not. CatchEnd gives no value when the program did not end.
  EXPECT_EQ(emu::CatchEnd([] {
              for (int i = 0; i < 8; ++i) Allocate(65000);
            }),
            std::nullopt);
  EXPECT_EQ(emu::CatchEnd([] { Allocate(65000); }), 203);
}

TEST(EmulatedMemory, FarAddressesMapTheMegabyte) {
  emu::Machine& m = emu::Boot(emu::Config{});
  FarAddress(FarPointer{0xA000, 0x0010})[0] = 0x5A;
  EXPECT_EQ(m.VideoMemory()[16], 0x5A);
  // An address is segment x 16 + offset, so both pointers mean linear 0xA0010, byte 16 of video
  // memory.
  EXPECT_EQ(FarAddress(FarPointer{0xA001, 0x0000}), FarAddress(FarPointer{0xA000, 0x0010}));
  EXPECT_EQ(m.Memory(FarPointer{0xB800, 0})[0], ' ');
  EXPECT_EQ(m.Memory(FarPointer{0xB800, 1})[0], 0x07);
  WriteShowFlagByte(1);
  EXPECT_EQ(m.ShowFlag(), 1);
  EXPECT_EQ(m.Memory(FarPointer{0x0040, 0x00F0})[0], 1);
  EXPECT_EQ(m.Memory(FarPointer{0x0040, 0x00F1})[0], 0);
}

TEST(EmulatedRandom, GeneratorAndSeed) {
  // seed := seed x 134775813 + 1; draw = (seed x n) >> 32.
  uint32_t seed = 0;
  EXPECT_EQ(RandomDraw(seed, 1000), 0);  // seed 1
  EXPECT_EQ(seed, 1u);
  // 134775814 x 1000 / 2^32 is 31.38, and the shift drops the fraction.
  EXPECT_EQ(RandomDraw(seed, 1000), 31);  // seed 134775814
  EXPECT_EQ(seed, 134775814u);
  EXPECT_EQ(RandomDraw(seed, 0), 0);

  // The timer ticks about 18.2065 times a second, so 786521 ticks are 43199.98 seconds: just short
  // of noon, and cut down, not rounded up.
  const DosTimeOfDay noon = DosTimeFromTicks(786521);
  EXPECT_EQ(noon.Hours, 11);
  EXPECT_EQ(noon.Minutes, 59);
  EXPECT_EQ(noon.Seconds, 59);
  // One byte for each part, hours highest: 12, 34, 56, 78 are 0C, 22, 38, 4E in hexadecimal.
  EXPECT_EQ(RandomSeedFromTime(DosTimeOfDay{12, 34, 56, 78}), 0x0C22384Eu);

  // Two machines started at the same time of day draw the same values.
  std::vector<Word> first, second;
  for (std::vector<Word>* draws : {&first, &second}) {
    emu::Config config;
    // 360000 hundredths make an hour, so this is 9:00:12.34.
    config.StartHundredths = 9 * 360000 + 1234;
    emu::Boot(config);
    RandomSeedFromClock();
    for (int i = 0; i < 20; ++i) draws->push_back(RandomBelow(320));
  }
  EXPECT_EQ(first, second);
  for (Word w : first) EXPECT_LT(w, 320);

  emu::Machine& m = emu::Boot(emu::Config{});
  EXPECT_EQ(RandomBelow(0), 0);
  EXPECT_EQ(RandomBelow(1), 0);
  // Scripted values replace the draws in order and are still brought below the limit: 17 with a
  // limit of 10 gives 7. A limit of 0 gives 0.
  m.ScriptRandom({5, 17, 3});
  EXPECT_EQ(RandomBelow(10), 5);
  EXPECT_EQ(RandomBelow(10), 7);
  EXPECT_EQ(RandomBelow(0), 0);
}

namespace {

class VgaLog : public emu::Observer {
 public:
  std::vector<Byte> Modes;
  int DacLoads = 0;
  void ModeSet(const emu::Machine&, Byte mode) override { Modes.push_back(mode); }
  void DacLoaded(const emu::Machine&) override { ++DacLoads; }
};

// The DAC is a flat array of red, green and blue bytes, three an entry, so entry 20 is bytes 60 to
// 62. Components run from 0 to 63.
std::vector<Byte> Entry(const emu::Machine& m, int index) {
  return {m.Dac()[index * 3], m.Dac()[index * 3 + 1], m.Dac()[index * 3 + 2]};
}

}  // namespace

TEST(EmulatedVga, ModeSetsClearMemoryAndLoadTheBiosPalettes) {
  VgaLog log;
  emu::Machine& m = talonix_test::BootWatched(log);
  // Text mode at power-on: the 64 EGA colours, the rest black.
  EXPECT_EQ(Entry(m, 1), (std::vector<Byte>{0, 0, 42}));
  // EGA colour bits 0 to 2 add 42 to blue, green and red, bits 3 to 5 add 21. 20 = 16 + 4 is
  // therefore red 42 and green 21.
  EXPECT_EQ(Entry(m, 20), (std::vector<Byte>{42, 21, 0}));  // brown
  EXPECT_EQ(Entry(m, 56), (std::vector<Byte>{21, 21, 21}));
  EXPECT_EQ(Entry(m, 63), (std::vector<Byte>{63, 63, 63}));
  EXPECT_EQ(Entry(m, 64), (std::vector<Byte>{0, 0, 0}));

  // The last byte of the 64 KB window, beyond the 64000 pixels mode 13h shows, so the check below
  // covers the clearing of the unseen part too.
  FarAddress(FarPointer{0xA000, 0})[65535] = 1;
  BiosSetVideoMode(0x13);
  EXPECT_EQ(m.BiosMode(), 0x13);
  EXPECT_EQ(m.VideoMemory()[65535], 0);
  struct Case {
    int index;
    std::vector<Byte> rgb;
  };
  // Entries 0 to 15 are the text colours, 16 to 31 greys, then come runs of 24 hues: three
  // saturations at each of three intensities. So 56 starts the second saturation, 104 (32 + 72)
  // the second intensity, and 32 + 216 = 248 the black rest.
  for (const Case& c :
       {Case{6, {42, 21, 0}}, Case{15, {63, 63, 63}}, Case{16, {0, 0, 0}}, Case{23, {24, 24, 24}},
        Case{31, {63, 63, 63}}, Case{32, {0, 0, 63}}, Case{36, {63, 0, 63}}, Case{40, {63, 0, 0}},
        Case{55, {0, 16, 63}}, Case{56, {31, 31, 63}}, Case{104, {0, 0, 28}},
        Case{247, {11, 12, 16}}, Case{248, {0, 0, 0}}, Case{255, {0, 0, 0}}}) {
    SCOPED_TRACE(c.index);
    EXPECT_EQ(Entry(m, c.index), c.rgb);
  }

  BiosSetVideoMode(0x12);  // recorded only
  EXPECT_EQ(m.BiosMode(), 0x12);
  EXPECT_EQ(Entry(m, 32), (std::vector<Byte>{0, 0, 63}));
  BiosSetVideoMode(0x03);
  EXPECT_EQ(Entry(m, 32), (std::vector<Byte>{21, 0, 0}));
  EXPECT_EQ(m.ScreenAttribute(12, 40), 0x07);
  // The text mode at power-on is not reported, only the three sets made here.
  EXPECT_EQ(log.Modes, (std::vector<Byte>{0x13, 0x12, 0x03}));
  EXPECT_EQ(log.DacLoads, 0) << "the BIOS's own loads are not port writes";
}

TEST(EmulatedVga, DacPortsStepThroughTheEntries) {
  VgaLog log;
  emu::Machine& m = talonix_test::BootWatched(log);
  PortWrite(DacWriteIndexPort, 254);
  // Three bytes fill an entry: 1, 2, 3 go to 254, the next three to 255, and 7 is the red of entry
  // 0. 0xC4 keeps 4, 0xFF keeps 63 and 66 keeps 2.
  for (Byte v : {1, 2, 3, 0xC4, 0xFF, 66, 7}) PortWrite(DacDataPort, v);
  EXPECT_EQ(Entry(m, 254), (std::vector<Byte>{1, 2, 3}));
  EXPECT_EQ(Entry(m, 255), (std::vector<Byte>{4, 63, 2}));  // low 6 bits kept
  EXPECT_EQ(log.DacLoads, 1);                               // entry 255 completed
  EXPECT_EQ(m.Dac()[0], 7);                                 // the index wrapped to 0
  // The index moves on only after a third component; entry 0 has just one so far.
  EXPECT_EQ(PortRead(DacWriteIndexPort), 0);

  // A new index restarts the component count; reading has its own index.
  PortWrite(DacDataPort, 9);
  PortWrite(DacWriteIndexPort, 10);
  PortWrite(DacDataPort, 11);
  EXPECT_EQ(m.Dac()[30], 11);
  PortWrite(DacReadIndexPort, 254);
  std::vector<Byte> read;
  for (int i = 0; i < 7; ++i) read.push_back(PortRead(DacDataPort));
  EXPECT_EQ(read, (std::vector<Byte>{1, 2, 3, 4, 63, 2, 7}));
  // Setting either index restarts the count of components.
  PortWrite(DacDataPort, 12);
  // Setting the read index left the write index at 10 but restarted its component count, and the
  // seven reads did not advance it. So 12 replaces the red of entry 10, and 13 goes to its green.
  EXPECT_EQ(m.Dac()[30], 12);
  PortWrite(DacDataPort, 13);
  EXPECT_EQ(m.Dac()[31], 13);
}

// A host's screen and the picture files see each 6-bit component widened to
// 8 bits, rounded to nearest; the two bits the DAC drops count for nothing.
TEST(EmulatedVga, DacComponentsWidenToEightBitsRoundedToNearest) {
  struct Case {
    Byte component;
    Byte widened;
  } cases[] = {
      // 31 and 32 stand for 125.48 and 129.52: one rounds down, one up.
      {0, 0}, {1, 4}, {31, 125}, {32, 130}, {62, 251}, {63, 255}, {0x40 | 21, 85}, {0xFF, 255},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(int{WidenDacComponent(c.component)}, int{c.widened}) << int{c.component};
  }
}

TEST(EmulatedRun, RunWritesTheRootNameAndReturnsTheExitCode) {
  // The run overwrites this global, so it is put back at the end for the tests that follow. The
  // checks between are EXPECTs, which let a failing test still reach that line.
  const BuiltInRootNameField saved = BuiltInRootName;
  const talonix_test::TempFolder dir("emu-run");
  emu::Config config;
  config.Directory = dir.Path();
  config.RootName = "SHOW";
  config.UntilNanos = 10 * emu::kNanosPerSecond;
  const emu::RunResult result = emu::Run(config);
  // The name is padded with spaces to 11 characters, and the length counts the padding.
  EXPECT_EQ(std::string(BuiltInRootName.Name, 11), "SHOW       ");
  EXPECT_EQ(BuiltInRootName.Length, 11);
  EXPECT_FALSE(result.TimedOut);
  EXPECT_EQ(result.ExitCode, 0);  // no root file: a message and exit code 0
  EXPECT_EQ(result.EndNanos, emu::Current().Now());
  BuiltInRootName = saved;
}
