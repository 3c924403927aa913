// Files named as shows: what is plainly no root file gets one line from
// every command given a file (and exit code 125); a root file of any name,
// attribute and player part is played as `talonix FILE` plays it.
#include "rootfile/root_file_check.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "kinetra/cli.h"
#include "kinetra/input_file.h"
#include "kinetra/library/dos_player.h"
#include "kinetra/library/root_file.h"
#include "kinetra/output_file.h"
#include "tests/root_file_cases.h"
#include "tests/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using kinetra::Bytes;
using talonix_test::RootFileCase;

struct Ran {
  int Code = -1;
  std::string Out, Err;
};

Ran Kinetra(std::vector<std::string> args) {
  args.insert(args.begin(), "kinetra");
  std::vector<const char*> argv;
  for (const std::string& a : args) argv.push_back(a.c_str());
  std::ostringstream out, err;
  Ran ran;
  ran.Code = kinetra::KinetraMain(static_cast<int>(argv.size()), argv.data(), out, err);
  ran.Out = out.str();
  ran.Err = err.str();
  return ran;
}

Bytes ReadBytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

void MakeReadOnly(const fs::path& file) {
  fs::permissions(file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
}

TEST(RootFileCheck, SaysWhatAFileIsNotFromItsStartAlone) {
  for (const RootFileCase& c : talonix_test::RootFileCases()) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(NotARootFile(c.Bytes.data(), c.Bytes.size(), c.Bytes.size()), c.Verdict);
    // Judged by the start of the file and its size: the same verdict.
    const size_t head = std::min(c.Bytes.size(), kRootFileHeadBytes);
    EXPECT_EQ(NotARootFile(c.Bytes.data(), head, c.Bytes.size()), c.Verdict);
  }
  // Fewer bytes than the file's start are taken for the whole file.
  const Bytes show = talonix_test::CaseShow(1);
  EXPECT_EQ(NotARootFile(show.data(), 16500, show.size()),
            "not a TALONIX show (it ends inside its slide table)");
  // Empty pictures are read from nowhere: their offsets do not count.
  Bytes blank = talonix_test::CaseShow(1);
  kinetra::PutWord(blank, LibraryOffset + 1 + offsetof(SlideRecord, BlockSize), 0);
  kinetra::PutLong(blank, LibraryOffset + 1 + offsetof(SlideRecord, BlockOffset), 0);
  EXPECT_EQ(NotARootFile(blank.data(), blank.size(), blank.size()), "");
}

class NamedFiles : public ::testing::Test {
 protected:
  fs::path Write(const std::string& name, const Bytes& bytes) {
    const fs::path file = dir_ / name;
    kinetra::WriteFileAtomically(file, bytes);
    return file;
  }

  talonix_test::TempFolder temp_{"named-files"};
  const fs::path dir_ = temp_.Path();
};

// Every command given a file says in one line what a wrong file is not,
// ends with 125 and writes nothing.
TEST_F(NamedFiles, EveryCommandRefusesAFileThatIsNoShowInOneLine) {
  for (const RootFileCase& c : talonix_test::RootFileCases()) {
    if (c.Verdict.empty()) continue;
    SCOPED_TRACE(c.Name);
    const fs::path file = Write(c.Name, c.Bytes);
    const fs::path out = dir_ / "out";
    const std::string f = file.string(), o = out.string();
    const std::vector<std::vector<std::string>> commands = {
        {"info", f},
        {"info", f, "--json"},
        {"run", f, "--until", "5"},
        {"export", f, o + ".gif", "--quiet"},
        {"export", f, o + ".gif", "--seconds", "1", "--quiet"},
        {"web", f, o + ".html"},
        {"extract", f, o},
        {"upgrade", f, o + ".exe"},
    };
    for (const std::vector<std::string>& command : commands) {
      SCOPED_TRACE(command.front());
      const Ran ran = Kinetra(command);
      EXPECT_EQ(ran.Code, 125);
      if (command.back() == "--json") {
        // A program reading the JSON gets the error as JSON too.
        EXPECT_NE(ran.Out.find("\"valid\": false"), std::string::npos) << ran.Out;
        EXPECT_NE(ran.Out.find(c.Verdict), std::string::npos) << ran.Out;
      } else {
        EXPECT_EQ(ran.Out, "");
      }
      EXPECT_EQ(ran.Err, "kinetra: error: " + f + ": " + c.Verdict + "\n");
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
    fs::remove(file);
  }
}

// A file too large to be read whole is judged by its start: a video says
// what it is not, not merely that it is large.
TEST_F(NamedFiles, ALargeFileIsJudgedByItsStart) {
  Bytes start = {0, 0, 0, 24, 'f', 't', 'y', 'p', 'i', 's', 'o', 'm'};
  for (int i = 0; i < 80000; ++i) start.push_back(static_cast<uint8_t>(i * 7 + 1));
  const fs::path video = Write("holiday.mp4", start);
  fs::resize_file(video, 80u << 20);  // sparse: nothing is written
  const Ran ran = Kinetra({"info", video.string()});
  EXPECT_EQ(ran.Code, 125);
  EXPECT_EQ(ran.Err, "kinetra: error: " + video.string() +
                         ": not a TALONIX show (an MP4 or QuickTime video?)\n");
}

// A root file named is a root file whatever its player part: `kinetra run
// FILE` plays it, and where the player meets a fault it says so itself.
TEST_F(NamedFiles, RunPlaysEveryRootFileAsThePlayerMeetsIt) {
  for (const RootFileCase& c : talonix_test::RootFileCases()) {
    if (!c.Verdict.empty()) continue;
    SCOPED_TRACE(c.Name);
    const fs::path file = Write(c.Name, c.Bytes);
    const Ran ran = Kinetra({"run", file.string(), "--until", "5"});
    if (c.PlayerSays.empty()) {
      EXPECT_EQ(ran.Code, 124) << ran.Err;
      EXPECT_EQ(ran.Err,
                "kinetra: note: stopped at 5 s of virtual time (--until); exit code 124\n");
    } else {
      EXPECT_EQ(ran.Code, c.ExitCode) << ran.Err;
      EXPECT_NE(ran.Out.find(c.PlayerSays), std::string::npos) << ran.Out;
    }
  }
}

// Files copied from a CD are read-only, and names are what people give
// them: a named root file plays under any name and attribute, also with
// names of 9 to 11 characters, which the player's own root file name
// (8.3 and ".exe" cut at 12) could not reach.
TEST_F(NamedFiles, AnyNameAndAttributePlays) {
  const Bytes show = talonix_test::CaseShow(2);
  for (const char* name : {"NINECHARS.exe", "ELEVENCHARS.EXE", "My Old Show.bin", "show"}) {
    SCOPED_TRACE(name);
    const fs::path file = Write(name, show);
    MakeReadOnly(file);
    const fs::path gif = dir_ / "out.gif";
    const Ran exported =
        Kinetra({"export", file.string(), gif.string(), "--seconds", "3", "--scale", "1"});
    EXPECT_EQ(exported.Code, 0) << exported.Err;
    EXPECT_TRUE(fs::exists(gif));
    fs::remove(gif);
    const Ran ran = Kinetra({"run", file.string(), "--key", "3=Space"});
    EXPECT_EQ(ran.Code, 0) << ran.Err;
    EXPECT_EQ(ran.Out.find("Could not find root file"), std::string::npos) << ran.Out;
    EXPECT_NE(ran.Out.find("TALONIX slide show player (C)"), std::string::npos) << ran.Out;
    EXPECT_EQ(Kinetra({"info", file.string()}).Code, 0);
  }
}

// `kinetra run DIR` imitates DOS, which refuses a read-only root file to
// the player's open for reading and writing: the player's abort line, and a
// note that names the attribute and what plays the file.
TEST_F(NamedFiles, ReadOnlyRootFileInAFolderIsRefusedAsOnDosWithTheCause) {
  const fs::path file = Write("TALONIX.EXE", talonix_test::CaseShow(1));
  MakeReadOnly(file);
  const Ran ran = Kinetra({"run", dir_.string(), "--until", "5"});
  EXPECT_EQ(ran.Code, 0);
  EXPECT_NE(ran.Out.find("Kinetra aborted.  Could not find root file \"TALONIX.exe\"."),
            std::string::npos)
      << ran.Out;
  EXPECT_NE(ran.Err.find("kinetra: note: " + file.string() + " has the read-only attribute"),
            std::string::npos)
      << ran.Err;
  EXPECT_NE(ran.Err.find("`kinetra run " + file.string() + "`"), std::string::npos) << ran.Err;
  EXPECT_EQ(ran.Err.find("--name"), std::string::npos) << ran.Err;
  EXPECT_EQ(std::count(ran.Err.begin(), ran.Err.end(), '\n'), 1) << ran.Err;
}

// An old show gets TALONIX for DOS in its player part, named after the
// copy, and keeps its library byte for byte.
TEST_F(NamedFiles, UpgradeGivesAnOldShowTheDosPlayer) {
  for (const RootFileCase& c : talonix_test::RootFileCases()) {
    if (c.Name != "OLDSHOW.EXE" && c.Name != "ZEROS.EXE") continue;
    SCOPED_TRACE(c.Name);
    const fs::path old = Write(c.Name, c.Bytes);
    MakeReadOnly(old);
    const fs::path copy = dir_ / "new" / "Garden.exe";
    const Ran ran = Kinetra({"upgrade", old.string(), copy.string()});
    ASSERT_EQ(ran.Code, 0) << ran.Err;
    EXPECT_EQ(ran.Out, "Wrote " + copy.string() +
                           ": TALONIX for DOS, root name GARDEN, and the library of " +
                           old.string() + " byte for byte (2 slides; its player part " +
                           (c.Name == "ZEROS.EXE" ? "was empty" : "held another program") + ")\n");
    const Bytes upgraded = ReadBytes(copy);
    ASSERT_EQ(upgraded.size(), c.Bytes.size());
    EXPECT_TRUE(std::equal(upgraded.begin() + LibraryOffset, upgraded.end(),
                           c.Bytes.begin() + LibraryOffset));
    Bytes player = kinetra::DosPlayerPart("GARDEN");
    player.resize(LibraryOffset, 0);
    EXPECT_TRUE(std::equal(player.begin(), player.end(), upgraded.begin()));
    const Ran info = Kinetra({"info", copy.string()});
    EXPECT_EQ(info.Code, 0);
    EXPECT_NE(info.Out.find("\nplayer: TALONIX for DOS, " +
                            std::to_string(kinetra::DosPlayerImage().size()) +
                            " bytes, root name GARDEN\n"),
              std::string::npos)
        << info.Out;
    // The copy is there: replaced only when asked.
    const Ran again = Kinetra({"upgrade", old.string(), copy.string()});
    EXPECT_EQ(again.Code, 125);
    EXPECT_EQ(again.Err, "kinetra: error: " + copy.string() +
                             ": already there; nothing written. Name another file, or add "
                             "--force to replace it\n");
    EXPECT_EQ(Kinetra({"upgrade", old.string(), copy.string(), "--force"}).Code, 0);
    fs::remove_all(dir_ / "new");
  }
}

TEST_F(NamedFiles, UpgradeRefusesACopyNameThePlayerCannotLookFor) {
  const fs::path old = Write("OLD.EXE", talonix_test::CaseShow(1));
  const struct {
    const char* Copy;
    const char* Says;
  } cases[] = {
      {"NEW.bin", "a root file is named NAME.exe"},
      {"NINECHARS.exe", "must have 1 to 8 characters"},
      {"a b.exe", "which DOS does not take in a file name"},
      {"ZZZ.exe", "begins with \"ZZZ\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Copy);
    const fs::path copy = dir_ / c.Copy;
    const Ran ran = Kinetra({"upgrade", old.string(), copy.string()});
    EXPECT_EQ(ran.Code, 125);
    EXPECT_EQ(ran.Err.rfind("kinetra: error: " + copy.string() + ": ", 0), 0u) << ran.Err;
    EXPECT_NE(ran.Err.find(c.Says), std::string::npos) << ran.Err;
    EXPECT_FALSE(fs::exists(copy));
  }
  // In place, when asked: the show is read whole before the copy replaces it.
  const fs::path same = Write("SAME.EXE", talonix_test::CaseShow(1));
  ASSERT_EQ(Kinetra({"upgrade", same.string(), same.string(), "--force"}).Code, 0);
  EXPECT_EQ(kinetra::InspectPlayerPart(ReadBytes(same)).RootName, "SAME");
}

}  // namespace
