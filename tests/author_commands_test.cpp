// kinetra build, info, extract and template: the root file's layout, the
// player copy, extract-and-rebuild, atomic output, malformed root files and
// a built show playing on the emulated PC.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>

#include "kinetra/cli.h"
#include "kinetra/commands/build.h"
#include "kinetra/commands/info.h"
#include "kinetra/input_file.h"
#include "kinetra/library/dos_player.h"
#include "kinetra/library/library_writer.h"
#include "kinetra/library/root_file.h"
#include "kinetra/library/root_name.h"
#include "kinetra/output_file.h"
#include "kinetra/pictures/picture.h"
#include "kinetra/pictures/png.h"
#include "kinetra/report.h"
#include "kinetra/sample/sample_show.h"
#include "kinetra/text.h"
#include "library/library.h"
#include "platform/emulated/emulated_pc.h"
#include "tests/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using kinetra::Bytes;
using kinetra::KinetraError;
using kinetra::Palette6;

Bytes ReadBytes(const fs::path& file) { return kinetra::ReadWholeFile(file); }

// The stream is a temporary that closes at the end of the statement, so the bytes can be read back
// by the very next call.
void WriteBytes(const fs::path& file, const Bytes& bytes) {
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

uint16_t Word16(const Bytes& b, size_t at) { return ReadWord(&b[at]); }
uint32_t Long32(const Bytes& b, size_t at) { return static_cast<uint32_t>(ReadLongInt(&b[at])); }

// Pictures with different block forms: one colour (a short run-length
// block), stripes, and noise whose neighbours all differ (stored).
Bytes Flat(uint8_t index) { return Bytes(PictureSize, index); }
// Gives one colour per 320-pixel row, cycling through 1 to 7: row 0 is 1, row 6 is 7, row 7 is 1
// again. Neighbouring rows differ, so a run ends with its row, and a row of 320 needs at least two
// runs because a count byte stops at 255.
Bytes Stripes() {
  Bytes p(PictureSize);
  for (size_t i = 0; i < p.size(); ++i) p[i] = static_cast<uint8_t>(1 + (i / 320) % 7);
  return p;
}
Bytes Noise() {
  Bytes p(PictureSize);
  // From one pixel to the next the sum grows by 37, or by 38 where i / 5 steps up, and neither is
  // a multiple of 200, so neighbours differ. For example i = 4 gives 149 and i = 5 gives 187.
  for (size_t i = 0; i < p.size(); ++i) p[i] = static_cast<uint8_t>(1 + (i * 37 + i / 5) % 200);
  for (size_t i = 1; i < p.size(); ++i) {
    if (p[i] == p[i - 1]) p[i] = static_cast<uint8_t>(p[i] % 200 + 1);
  }
  return p;
}

// Builds a palette of six-bit values, 0 to 63, that differs with shift; entry 1 with shift 5 is 6,
// 7, 8. Entry 0 stays black because the loop starts at 1. The round-trip test, which wants another
// colour there, has to ask for it with black-entry-0 = false.
Palette6 Ramp(int shift) {
  Palette6 p{};
  for (int i = 1; i < 256; ++i) {
    for (int c = 0; c < 3; ++c) p[i * 3 + c] = static_cast<uint8_t>((i * (c + 1) + shift) % 64);
  }
  return p;
}

// A stand-in for the desktop player: some bytes with the root name field
// in their middle, as the player's data holds it.
Bytes FakePlayer() {
  Bytes player(6000);
  for (size_t i = 0; i < player.size(); ++i) player[i] = static_cast<uint8_t>(i * 13);
  // The field takes 28 bytes: the 16-byte marker at 2000, a length byte at 2016 and eleven name
  // characters from 2017. Tests that patch, copy or compare the name rely on these offsets.
  std::memcpy(&player[2000], BuiltInRootName.Marker, 16);
  // The length is 11 because the name is padded with spaces to the full field, so another name can
  // take its place without moving a byte.
  player[2016] = 11;
  std::memcpy(&player[2017], "TALONIX    ", 11);
  return player;
}

// Gives each test a folder of its own with a usable player file in it. The helpers write pictures
// and manifests there, and a test then goes in either through Build, which lets exceptions
// through, or through Cli, which yields an exit code and the printed text.
class AuthorCommands : public ::testing::Test {
 protected:
  void SetUp() override { WriteBytes(dir_ / "player", FakePlayer()); }

  void Picture(const std::string& name, const Bytes& pixels, const Palette6& palette) {
    WriteBytes(dir_ / name, kinetra::EncodeIndexedPng(pixels, palette));
  }
  // Writes the manifest next to the pictures, which it names by bare file name. A second call with
  // the same name replaces the first text; the loop in FailedBuildLeavesNoFileBehind depends on
  // that, and tests that need two manifests at once pass a name.
  fs::path Manifest(const std::string& text, const std::string& name = "show.toml") {
    std::ofstream(dir_ / name) << text;
    return dir_ / name;
  }
  // Calls the build function directly with the fixture's player, so a failure reaches the test as
  // a KinetraError. Warnings are dropped unless the caller passes a vector for them.
  kinetra::BuildResult Build(const fs::path& manifest, const fs::path& out,
                             std::vector<std::string>* warnings = nullptr) {
    std::vector<std::string> ignored;
    return kinetra::BuildShow(manifest, out, dir_ / "player", false,
                              warnings ? *warnings : ignored);
  }
  // Lists the names directly inside dir, dot files included, so a forgotten temporary shows up in
  // a comparison. Folders inside it are named but not entered.
  static std::vector<std::string> Listing(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) {
      names.push_back(entry.path().filename().string());
    }
    // Directory iteration has no set order, so the names are sorted to compare with fixed lists;
    // capitals come before small letters.
    std::sort(names.begin(), names.end());
    return names;
  }

  // Runs the command line in-process; returns the exit code.
  int Cli(std::vector<std::string> args, std::string* out = nullptr) {
    // The first argument is by custom the program's name, so the tests can leave it out.
    args.insert(args.begin(), "kinetra");
    // These pointers borrow from the strings in args, which must not change again until
    // KinetraMain has returned.
    std::vector<const char*> argv;
    for (const std::string& a : args) argv.push_back(a.c_str());
    std::ostringstream captured, errors;
    const int code =
        kinetra::KinetraMain(static_cast<int>(argv.size()), argv.data(), captured, errors);
    // Output text comes first and error text after it, whatever order they were written in; the
    // JSON test relies on this to find the error line behind the closing brace. The string is
    // assigned, not appended to, so one variable can serve several calls.
    if (out) *out = captured.str() + errors.str();
    return code;
  }

  // Must stay declared before dir_, since members are initialised in the order of declaration and
  // dir_ takes its value from temp_.
  talonix_test::TempFolder temp_{"author-commands"};
  const fs::path dir_ = temp_.Path();
};

TEST_F(AuthorCommands, BuildWritesTheLibraryLayoutAndANamedPlayer) {
  Picture("flat.png", Flat(3), Ramp(0));
  Picture("noise.png", Noise(), Ramp(5));
  Picture("stripes.png", Stripes(), Ramp(9));
  // The slides cover different ways of filling a record: the first sets nearly everything, the
  // second leaves out its name and gives the exit effect as a number, and the third has little
  // more than its picture and the direct flag.
  const fs::path manifest = Manifest(
      "name = \"demo\"\n"
      "[[slide]]\npicture = \"flat.png\"\nname = \"FLAT\"\ndescription = \"All one colour\"\n"
      "time = 3\nentry = \"box-in\"\nexit = \"sweep-up\"\noptions = \"XF\"\n"
      "[[slide]]\npicture = \"noise.png\"\ntime = 0.25\nentry = \"cut\"\nexit = 42\n"
      "[[slide]]\npicture = \"stripes.png\"\ndirect = true\n");
  const kinetra::BuildResult result = Build(manifest, dir_ / "out");
  // The manifest says "demo" in small letters; the name is upper-cased for both files.
  EXPECT_EQ(result.RootFile, dir_ / "out" / "DEMO.exe");
  ASSERT_TRUE(result.Player);
  EXPECT_EQ(*result.Player, dir_ / "out" / "DEMO");
  EXPECT_EQ(Listing(dir_ / "out"), (std::vector<std::string>{"DEMO", "DEMO.exe"}));

  const Bytes root = ReadBytes(result.RootFile);
  // The player part: the DOS player with the show's name, then zeros.
  const Bytes dosPlayer = kinetra::DosPlayerPart("DEMO");
  // Has to hold before the comparison below, which reads that many bytes of root.
  ASSERT_LE(dosPlayer.size(), LibraryOffset);
  EXPECT_TRUE(std::equal(dosPlayer.begin(), dosPlayer.end(), root.begin()));
  for (size_t i = dosPlayer.size(); i < LibraryOffset; ++i) ASSERT_EQ(root[i], 0) << i;
  EXPECT_EQ(kinetra::InspectPlayerPart(root).RootName, "DEMO");
  // The count byte stands right at LibraryOffset, with the slide records directly after it.
  ASSERT_EQ(root[LibraryOffset], 3);
  const Bytes pictures[3] = {Flat(3), Noise(), Stripes()};
  const Palette6 palettes[3] = {Ramp(0), Ramp(5), Ramp(9)};
  // The first picture block follows the count byte and three records. With 835-byte records that
  // is 1 + 2505 = 2506 bytes past LibraryOffset.
  size_t expectedOffset = LibraryOffset + 1 + 3 * SlideRecordSize;
  for (int n = 0; n < 3; ++n) {
    SCOPED_TRACE(n + 1);
    // Within a record, the block's file offset is at 36, its size at 42 and the palette at 48. The
    // palette's 768 bytes end at 816, where the entry effect begins.
    const size_t r = LibraryOffset + 1 + n * SlideRecordSize;
    const uint32_t offset = Long32(root, r + 36);
    const uint16_t size = Word16(root, r + 42);
    EXPECT_EQ(offset, expectedOffset);  // in slide order, no gaps
    expectedOffset += size;
    EXPECT_EQ(Word16(root, r + 40), 19);
    EXPECT_EQ(std::memcmp(&root[r + 48], palettes[n].data(), 768), 0);
    // The player's own decoder gives back the picture.
    std::vector<Byte> decoded(BufferSize, 0xEE);
    DecodePicture(&root[offset], size, decoded.data());
    EXPECT_EQ(std::memcmp(decoded.data(), pictures[n].data(), PictureSize), 0);
    // The buffer was filled with 0xEE beforehand, so this byte shows that the decoder stopped at
    // the picture's end.
    EXPECT_EQ(decoded[PictureSize], 0xEE);
  }
  EXPECT_EQ(expectedOffset, root.size());  // the last block ends the file

  // Slide 1's record field by field.
  const size_t r1 = LibraryOffset + 1;
  // Texts are stored with a length byte in front. The literal is split because a hex escape takes
  // every hex digit that follows: written in one piece, "\x04F" would swallow the F of FLAT, and
  // the A of the description likewise.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&root[r1]), 5),
            "\x04"
            "FLAT");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&root[r1 + 10]), 15),
            "\x0E"
            "All one colour");
  // The effect names end up as numbers in the record: "box-in" is 6 and "sweep-up" is 4.
  EXPECT_EQ(Word16(root, r1 + 816), 6);
  EXPECT_EQ(Word16(root, r1 + 818), 4);
  EXPECT_EQ(root[r1 + 820], 0);
  // Three seconds as a six-byte real. The exponent byte 0x82 is one above 0x81, the exponent of
  // 1.0, so the scale is 2; 0x40 in the last byte adds a half to the implied leading 1. That makes
  // 1.5 x 2 = 3.
  EXPECT_EQ(Bytes(&root[r1 + 821], &root[r1 + 827]), (Bytes{0x82, 0, 0, 0, 0, 0x40}));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&root[r1 + 829]), 3),
            "\x02"
            "XF");
  // The flat picture is the short run-length form, the noise stored.
  EXPECT_EQ(Word16(root, r1 + 42), 2 * 251 + 4);
  const size_t r2 = r1 + SlideRecordSize;
  // With no two neighbours alike, a pair per pixel would double the size, so the block is stored
  // plainly.
  EXPECT_EQ(Word16(root, r2 + 42), StoredBlockSize);
  // An effect given as a number goes into the record unchanged.
  EXPECT_EQ(Word16(root, r2 + 818), 42);
  // The manifest gave this slide no name, so it comes from the picture's file name, upper-cased
  // and without its extension.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&root[r2]), 6),
            "\x05"
            "NOISE");
  EXPECT_EQ(root[r2 + SlideRecordSize + 820], 1);  // slide 3's direct change

  // The player: the same bytes but for the name, and executable.
  const Bytes player = ReadBytes(*result.Player);
  Bytes expected = FakePlayer();
  // DEMO is padded with seven spaces to fill the eleven characters. The length byte before it
  // stays 11, so it needs no change in the expected bytes.
  std::memcpy(&expected[2017], "DEMO       ", 11);
  EXPECT_EQ(player, expected);
  struct stat info {};
  ASSERT_EQ(stat(result.Player->c_str(), &info), 0);
  EXPECT_TRUE(info.st_mode & S_IXUSR);
}

TEST_F(AuthorCommands, ExtractThenBuildGivesTheSameRootFile) {
  Palette6 redZero = Ramp(2);
  // Gives entry 0 a red part, which is what black-entry-0 = false on the second slide has to
  // preserve.
  redZero[0] = 40;  // kept as it is on request
  Picture("a.png", Noise(), Ramp(1));
  Picture("b.png", Stripes(), redZero);
  Picture("c.png", Flat(9), Ramp(1));
  // The values are chosen to be hard to carry through text. 0.1 and a third have no exact binary
  // form, so extract must write decimals that convert back to the same six bytes. The numbers -1,
  // 32767 and 7 go beyond named effects and a plain true, the description needs escapes, and the
  // empty name must not turn into one taken from the file.
  const fs::path manifest = Manifest(
      "name = \"ROUND\"\n"
      "[[slide]]\npicture = \"a.png\"\ntime = 0.1\nentry = \"interleave-13\"\nexit = -1\n"
      "options = \"F\"\ndescription = \"Quote \\\" and \\\\ slash\"\ndirect = true\n"
      "[[slide]]\npicture = \"b.png\"\ntime = 0.3333333333333333\nblack-entry-0 = false\n"
      "entry = 32767\nexit = \"random-rows\"\n"
      "[[slide]]\npicture = \"c.png\"\ntime = -1e-3\nname = \"\"\ndirect = 7\n");
  std::vector<std::string> warnings;
  const kinetra::BuildResult first = Build(manifest, dir_ / "first", &warnings);
  ASSERT_EQ(Cli({"extract", first.RootFile.string(), (dir_ / "extracted").string()}), 0);
  // Extract writes the manifest and one numbered picture per slide, but no player.
  EXPECT_EQ(Listing(dir_ / "extracted"),
            (std::vector<std::string>{"show.toml", "slide01.png", "slide02.png", "slide03.png"}));
  // The extracted pictures are called slide01.png and so on, so the slide names can come out the
  // same only if the extracted manifest states them.
  const kinetra::BuildResult second = Build(dir_ / "extracted" / "show.toml", dir_ / "second");
  EXPECT_EQ(second.RootFile.filename(), "ROUND.exe");
  // Comparing inside EXPECT_TRUE keeps a failure from printing two whole files.
  EXPECT_TRUE(ReadBytes(first.RootFile) == ReadBytes(second.RootFile));
}

// A folder that holds an earlier extract is replaced only with --force, and
// then as a whole: pictures of the earlier show that the new one has no
// slide for go, files of the user stay, and a failed extract removes
// nothing.
TEST_F(AuthorCommands, ExtractReplacesAnEarlierShowOnlyWhenForced) {
  Picture("a.png", Noise(), Ramp(1));
  Picture("b.png", Stripes(), Ramp(2));
  Picture("c.png", Flat(9), Ramp(3));
  // Three slides here against one below, so that a forced extract has two pictures left over,
  // slide02.png and slide03.png.
  const fs::path three = Build(Manifest("name = \"THREE\"\n[[slide]]\npicture = \"a.png\"\n"
                                        "[[slide]]\npicture = \"b.png\"\n"
                                        "[[slide]]\npicture = \"c.png\"\n"),
                               dir_ / "three")
                             .RootFile;
  const fs::path one =
      Build(Manifest("name = \"ONE\"\n[[slide]]\npicture = \"b.png\"\n", "one.toml"), dir_ / "one")
          .RootFile;
  const fs::path out = dir_ / "out";
  ASSERT_EQ(Cli({"extract", three.string(), out.string()}), 0);
  // Names close to those extract uses, yet not among them: slide100.png has three digits,
  // slide7.png one, and slide71.png lies past the 70 slides a library can hold. Removal that
  // matched too loosely would take one of them.
  const std::vector<std::string> users = {"mine.png", "slide100.png", "slide7.png", "slide71.png"};
  for (const std::string& name : users) std::ofstream(out / name) << "the user's";
  const std::vector<std::string> before = Listing(out);
  const Bytes manifestBefore = ReadBytes(out / "show.toml");

  // Refused: a manifest there, or only an extracted picture.
  std::string output;
  EXPECT_EQ(Cli({"extract", one.string(), out.string()}, &output), kinetra::kToolFailureExitCode);
  EXPECT_NE(output.find("kinetra: error: " + (out / "show.toml").string() + ": already there"),
            std::string::npos)
      << output;
  EXPECT_NE(output.find("--force"), std::string::npos) << output;
  // A refusal must change nothing, so both the list of names and the manifest's bytes are
  // compared.
  EXPECT_EQ(Listing(out), before);
  EXPECT_TRUE(ReadBytes(out / "show.toml") == manifestBefore);
  const fs::path picturesOnly = dir_ / "pictures-only";
  fs::create_directories(picturesOnly);
  // The show to be extracted has one slide and would not write slide02.png itself. The picture
  // still counts as part of an earlier show and is enough for a refusal.
  fs::copy_file(out / "slide02.png", picturesOnly / "slide02.png");
  EXPECT_EQ(Cli({"extract", one.string(), picturesOnly.string()}, &output),
            kinetra::kToolFailureExitCode);
  EXPECT_NE(output.find("slide02.png: already there"), std::string::npos) << output;
  EXPECT_EQ(Listing(picturesOnly), std::vector<std::string>{"slide02.png"});

  // A forced extract that fails leaves the earlier show whole.
  Bytes broken = ReadBytes(one);
  // Keeps the count byte and nine bytes of the first record, so the file fails as soon as its
  // table is read.
  broken.resize(LibraryOffset + 10);
  WriteBytes(dir_ / "BROKEN.exe", broken);
  EXPECT_EQ(Cli({"extract", "--force", (dir_ / "BROKEN.exe").string(), out.string()}),
            kinetra::kToolFailureExitCode);
  EXPECT_EQ(Listing(out), before);

  ASSERT_EQ(Cli({"extract", "--force", one.string(), out.string()}, &output), 0) << output;
  // What should remain is the one-slide show and the user's four files; slide02.png and
  // slide03.png of the earlier show are gone.
  std::vector<std::string> after = {"show.toml", "slide01.png"};
  after.insert(after.end(), users.begin(), users.end());
  std::sort(after.begin(), after.end());
  EXPECT_EQ(Listing(out), after);
  for (const std::string& name : users) {
    std::ifstream in(out / name);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "the user's") << name;
  }
  // The folder must also work as a show: building from it gives back the root file it was
  // extracted from.
  EXPECT_TRUE(ReadBytes(Build(out / "show.toml", dir_ / "again").RootFile) == ReadBytes(one));
}

TEST_F(AuthorCommands, FailedBuildLeavesNoFileBehind) {
  Picture("a.png", Flat(1), Ramp(0));
  // The failures lie at different points: a picture that cannot be read, a player that cannot be
  // given its name, and a player path that cannot be replaced by a file.
  const struct {
    const char* what;
    std::string manifest;
    bool badPlayer;
    bool folderInTheWay;
  } cases[] = {
      {"missing picture",
       "name = \"S\"\n[[slide]]\npicture = \"a.png\"\n[[slide]]\npicture = \"no.png\"\n", false,
       false},
      {"player without a name field", "name = \"S\"\n[[slide]]\npicture = \"a.png\"\n", true,
       false},
      {"a folder where the player goes", "name = \"S\"\n[[slide]]\npicture = \"a.png\"\n", false,
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path out = dir_ / "out";
    // Starts each case from an empty folder; the S folder of one case would otherwise spoil the
    // next.
    fs::remove_all(out);
    fs::create_directories(out);
    if (c.folderInTheWay) fs::create_directories(out / "S");
    // Written anew for each case so that the bad player does not carry over into the third. It is
    // 3000 bytes of 7 and holds no marker to find.
    WriteBytes(dir_ / "player", c.badPlayer ? Bytes(3000, 7) : FakePlayer());
    EXPECT_THROW(Build(Manifest(c.manifest), out), KinetraError);
    // Just the folder put there by the test may remain. No S.exe may stay behind when the player
    // fails, nor a temporary, which Listing would show as well.
    EXPECT_EQ(Listing(out),
              c.folderInTheWay ? std::vector<std::string>{"S"} : std::vector<std::string>{});
  }
}

TEST_F(AuthorCommands, CommandLineReportsErrorsWithTheToolFailureExitCode) {
  Picture("a.png", Flat(1), Ramp(0));
  // A mistake in the manifest and a missing picture: both told at once.
  const fs::path manifest = Manifest(
      "name = \"S\"\n[[slide]]\npicture = \"a.png\"\nentry = \"spin\"\n[[slide]]\npicture = "
      "\"gone.png\"\n");
  std::string output;
  EXPECT_EQ(Cli({"build", manifest.string(), "-o", (dir_ / "out").string(), "--player",
                 (dir_ / "player").string()},
                &output),
            kinetra::kToolFailureExitCode);
  EXPECT_NE(output.find("kinetra: error: " + manifest.string() + ":4: slide 1: entry effect"),
            std::string::npos)
      << output;
  EXPECT_NE(output.find("kinetra: error: " + manifest.string() +
                        ":5: " + (dir_ / "gone.png").string() + ": cannot open it"),
            std::string::npos)
      << output;
  EXPECT_FALSE(fs::exists(dir_ / "out" / "S.exe"));

  // A missing player is told with the manifest's mistakes.
  EXPECT_EQ(Cli({"build", manifest.string(), "--player", (dir_ / "nothing").string()}, &output),
            kinetra::kToolFailureExitCode);
  EXPECT_NE(output.find("slide 1: entry effect"), std::string::npos) << output;
  EXPECT_NE(output.find("nothing: no such player file"), std::string::npos) << output;
  // The template command reads the player as well and must tell of a missing one in the same
  // words.
  EXPECT_EQ(Cli({"template", "-o", (dir_ / "t").string(), "--player", (dir_ / "nothing").string()},
                &output),
            kinetra::kToolFailureExitCode);
  EXPECT_NE(output.find("nothing: no such player file"), std::string::npos) << output;
}

TEST_F(AuthorCommands, TemplateIsAnUnbuiltPlayer) {
  // The folder "sub" does not exist yet, so the command has to create it.
  ASSERT_EQ(Cli({"template", "-o", (dir_ / "sub" / "TEMPLATE").string(), "--player",
                 (dir_ / "player").string()}),
            0);
  const Bytes copy = ReadBytes(dir_ / "sub" / "TEMPLATE");
  const size_t at = kinetra::FindRootNameField(copy, "TEMPLATE");
  // The field position is that of the marker, so the name starts 17 bytes on, after the 16 marker
  // bytes and the length byte.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&copy[at + 17]), 3), "ZZZ");
  EXPECT_EQ(copy.size(), FakePlayer().size());
}

// Without --player the command writes the DOS player part by itself.
TEST_F(AuthorCommands, DefaultTemplateIsTheDosPlayerPartNamedZzz) {
  ASSERT_EQ(Cli({"template", "-o", (dir_ / "ZZZ.EXE").string()}), 0);
  const Bytes part = ReadBytes(dir_ / "ZZZ.EXE");
  // The part ends exactly where a library's count byte would stand, so it holds no slides.
  ASSERT_EQ(part.size(), LibraryOffset);
  const kinetra::PlayerPartInfo info = kinetra::InspectPlayerPart(part);
  EXPECT_EQ(info.What, kinetra::PlayerPartInfo::Kind::TalonixDos);
  EXPECT_EQ(info.RootName, "ZZZTEMPLATE");
  EXPECT_EQ(info.Size, kinetra::DosPlayerImage().size());
  // From the end of the player image to the end of the part there must be zeros.
  for (size_t i = info.Size; i < part.size(); ++i) ASSERT_EQ(part[i], 0) << i;
}

// What kinetra info says of the first 16000 bytes.
TEST_F(AuthorCommands, PlayerPartIsToldApart) {
  const Bytes dos = kinetra::DosPlayerPart("SHOW");
  // The altered parts are made from a good one, each off in a single way, to show that the mark
  // and the length in the header are checked separately.
  Bytes elsewhere = dos;
  elsewhere[28] = 'X';                        // an MZ program without the player's mark
  Bytes cut(dos.begin(), dos.begin() + 100);  // the header promises more
  const struct {
    const char* Name;
    Bytes File;
    std::string Description;
  } cases[] = {
      {"zeros", Bytes(LibraryOffset + 1), "player part empty"},
      {"dos player", dos,
       "TALONIX for DOS, " + std::to_string(kinetra::DosPlayerImage().size()) +
           " bytes, root name SHOW"},
      {"other MZ program", elsewhere, "another program"},
      {"cut player", cut, "another program"},
      {"desktop player", FakePlayer(), "another program"},
  };
  // Goes through both steps, inspecting the bytes and putting the result into words, so a wrong
  // verdict in either one fails the case.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(kinetra::DescribePlayerPart(kinetra::InspectPlayerPart(c.File)), c.Description);
  }
  EXPECT_EQ(kinetra::InspectPlayerPart(dos).Size, kinetra::DosPlayerImage().size());
  // The image fits the player part with room to spare.
  EXPECT_LE(kinetra::DosPlayerImage().size(), 16000u);
}

TEST_F(AuthorCommands, PlayerWithTwoNameFieldsIsRefused) {
  Bytes player = FakePlayer();
  // Copies the whole field, 16 + 1 + 11 = 28 bytes, to a second place. With two fields there is no
  // telling which holds the name, so the search must throw instead of taking the first.
  std::memcpy(&player[4000], &player[2000], 28);
  EXPECT_THROW(kinetra::FindRootNameField(player, "p"), KinetraError);
}

// A root file built in memory, then spoiled in one place each.
TEST_F(AuthorCommands, InfoSaysWhatIsWrongWithAMalformedFile) {
  kinetra::SlideSpec slide;
  slide.Picture = Stripes();
  // Two slides, so that a fault can be placed in the second record or in the second block while
  // the first stays sound.
  const Bytes good = kinetra::BuildRootFile({slide, slide});
  const size_t r1 = LibraryOffset + 1;
  // Works on a copy of the good file, so the cases do not affect one another.
  const auto spoil = [&](auto change) {
    Bytes b = good;
    change(b);
    return b;
  };
  // Writes the low byte first, as the record's words are stored: 65001 is 0xFDE9 and becomes E9
  // FD.
  const auto put16 = [](Bytes& b, size_t at, uint16_t v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
  };
  // The cases go through the file from front to back: the count byte, the table, where a block
  // lies, its size, and last what it decodes to. Each message is a piece of text to be found in
  // the report.
  const struct {
    const char* what;
    Bytes file;
    const char* message;
  } cases[] = {
      {"too short", Bytes(16000, 0), "ends before the count byte"},
      {"empty library", spoil([](Bytes& b) {
         // Cuts everything after the count byte, so the file is consistent in itself and just has
         // no slides.
         b.resize(LibraryOffset + 1);
         b[LibraryOffset] = 0;
       }),
       "holds no slides"},
      {"count above 70", spoil([](Bytes& b) { b[LibraryOffset] = 71; }), "run-time error 201"},
      {"table cut short", spoil([](Bytes& b) { b.resize(LibraryOffset + 1 + 835 + 100); }),
       "ends inside record 2"},
      {"block past the end", spoil([](Bytes& b) { b.resize(b.size() - 1); }),
       "runs past the end of the file"},
      {"negative block offset", spoil([&](Bytes& b) { b[r1 + 39] = 0x80; }),
       "runs past the end of the file"},
      {"block above the buffer", spoil([&](Bytes& b) { put16(b, r1 + 42, 65001); }),
       "65000-byte buffer"},
      {"run-length stands for too much", spoil([&](Bytes& b) {
         // Every count byte of the block becomes 255, those of the two closing pairs included. The
         // striped picture needs at least 400 pairs, two for each of its 200 rows, so the block
         // now stands for 102000 bytes or more, though its size in the file is unchanged.
         const uint32_t at = Long32(b, r1 + 36);
         b[at + Word16(b, r1 + 42) - 4] = 255;  // a closing pair now stands for 255 bytes
         b[at + Word16(b, r1 + 42) - 2] = 255;
         for (size_t i = 0; i + 1 < Word16(b, r1 + 42) - 4u; i += 2) b[at + i] = 255;
       }),
       "more than 65000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const kinetra::RootFileInfo info = kinetra::InspectRootFile(c.file, true);
    EXPECT_TRUE(info.HasErrors());
    const std::string text = kinetra::FormatInfoText("x.exe", info);
    // The report is printed when the text is missing, since the case name alone would not show
    // what was said instead.
    EXPECT_NE(text.find(c.message), std::string::npos) << text;
  }

  // The unspoiled file is checked too; without this, an inspection that found fault with
  // everything would pass the cases above.
  const kinetra::RootFileInfo info = kinetra::InspectRootFile(good);
  EXPECT_FALSE(info.HasErrors());
  EXPECT_TRUE(info.Problems.empty());
  ASSERT_EQ(info.Slides.size(), 2u);
  // The block decodes to exactly one picture, whatever its packed size is.
  EXPECT_EQ(info.Slides[1].StandsFor, PictureSize);
}

TEST_F(AuthorCommands, InfoCommandPrintsTheTableAndJson) {
  kinetra::SlideSpec slide;
  slide.Picture = Stripes();
  slide.Name = "STRIPES";
  slide.Description = "Seven \"colours\"";
  slide.EntryEffect = 9;
  slide.Options = "F";
  WriteBytes(dir_ / "GOOD.exe", kinetra::BuildRootFile({slide}));
  Bytes bad = kinetra::BuildRootFile({slide});
  // The last block ends the file, so taking ten bytes away leaves this slide's block running past
  // the end.
  bad.resize(bad.size() - 10);
  WriteBytes(dir_ / "BAD.exe", bad);

  std::string out;
  EXPECT_EQ(Cli({"info", (dir_ / "GOOD.exe").string()}, &out), 0);
  EXPECT_NE(out.find("1 slide"), std::string::npos) << out;
  EXPECT_NE(out.find("STRIPES"), std::string::npos) << out;
  // The slide was given effect number 9, and info looks up its name for both the table and the
  // JSON.
  EXPECT_NE(out.find("random-rows-and-columns"), std::string::npos) << out;
  EXPECT_NE(out.find("No problems found."), std::string::npos) << out;

  EXPECT_EQ(Cli({"info", "--json", (dir_ / "GOOD.exe").string()}, &out), 0);
  EXPECT_NE(out.find("\"valid\": true"), std::string::npos) << out;
  // The quotation marks in the description have to be escaped to keep the JSON well formed.
  EXPECT_NE(out.find("\"description\": \"Seven \\\"colours\\\"\""), std::string::npos) << out;
  EXPECT_NE(out.find("\"entry_name\": \"random-rows-and-columns\""), std::string::npos) << out;
  // The flag comes from the slide's options, which were set to "F".
  EXPECT_NE(out.find("\"show_flag\": 1"), std::string::npos) << out;

  // Slide texts are the PC's: byte 0x82 is code page 437's e acute, in the
  // table (as '?') and in JSON (as the character).
  slide.Name = "CAF\x82";
  // Byte 0xE9 tells the code pages apart: it is a capital theta in code page 437, but an e acute
  // in Latin-1. The JSON must therefore hold CE 98, the theta in UTF-8.
  slide.Description = "\x82t\xE9";
  WriteBytes(dir_ / "PC.exe", kinetra::BuildRootFile({slide}));
  EXPECT_EQ(Cli({"info", "--json", (dir_ / "PC.exe").string()}, &out), 0);
  EXPECT_NE(out.find("\"name\": \"CAF\xC3\xA9\""), std::string::npos) << out;
  EXPECT_NE(out.find("\"description\": \"\xC3\xA9t\xCE\x98\""), std::string::npos) << out;
  EXPECT_EQ(Cli({"info", (dir_ / "PC.exe").string()}, &out), 0);
  // One PC byte gives one question mark. Had the name been turned into UTF-8 first, its last
  // letter would be two bytes.
  EXPECT_NE(out.find("CAF? "), std::string::npos) << out;

  // A malformed file still gets its full JSON report; the fault shows in "valid" and in the exit
  // code.
  EXPECT_EQ(Cli({"info", "--json", (dir_ / "BAD.exe").string()}, &out),
            kinetra::kToolFailureExitCode);
  EXPECT_NE(out.find("\"valid\": false"), std::string::npos) << out;
  EXPECT_NE(out.find("\"severity\": \"error\""), std::string::npos) << out;

  // Extract checks the file before it writes, so not even a manifest is left.
  EXPECT_EQ(Cli({"extract", (dir_ / "BAD.exe").string(), (dir_ / "x").string()}, &out),
            kinetra::kToolFailureExitCode);
  EXPECT_NE(out.find("malformed; nothing extracted"), std::string::npos) << out;
  EXPECT_FALSE(fs::exists(dir_ / "x" / "show.toml"));

  EXPECT_EQ(Cli({"info", (dir_ / "missing.exe").string()}, &out), kinetra::kToolFailureExitCode);
  EXPECT_NE(out.find("missing.exe: cannot open"), std::string::npos) << out;
  // With --json, a file info cannot read is a JSON object on the output
  // stream too, and the error line stays.
  for (const fs::path& unreadable : {dir_ / "missing.exe", dir_}) {
    EXPECT_EQ(Cli({"info", "--json", unreadable.string()}, &out), kinetra::kToolFailureExitCode);
    // Searching backwards from position 0 can match at the start alone, so this tests that the
    // output begins with the JSON object and has nothing before it.
    EXPECT_EQ(out.rfind("{\n  \"file\": " + kinetra::JsonString(unreadable.string()) +
                            ",\n  \"valid\": false,\n  \"error\": \"" + unreadable.string() + ": ",
                        0),
              0u)
        << out;
    // Cli puts the error text after the output, so the error line directly follows the object's
    // closing brace.
    EXPECT_NE(out.find("}\nkinetra: error: " + unreadable.string() + ": "), std::string::npos)
        << out;
  }
}

// The library kinetra writes is the one the player reads: the emulated PC
// runs the player on a built show and shows slide 1 with its palette.
TEST_F(AuthorCommands, BuiltShowPlaysOnTheEmulatedPc) {
  Picture("one.png", Stripes(), Ramp(3));
  Picture("two.png", Noise(), Ramp(4));
  // Slide 1 stays for 30 seconds, while the machine runs for 5, so it must still be up at the end.
  const fs::path manifest = Manifest(
      "name = \"PLAY\"\n"
      "[[slide]]\npicture = \"one.png\"\nentry = \"cut\"\nexit = \"cut\"\ntime = 30\n"
      "[[slide]]\npicture = \"two.png\"\n");
  std::vector<std::string> warnings;
  // Passes true and an empty player path, where Build passes false and the fixture's player: the
  // emulated PC runs the player itself and needs just the root file.
  kinetra::BuildShow(manifest, dir_ / "show", "", true, warnings);

  emu::Config config;
  config.Directory = dir_ / "show";
  config.RootName = "PLAY";
  config.UntilNanos = 5 * emu::kNanosPerSecond;
  const emu::RunResult result = emu::Run(config);
  // RunShow goes round without end until a key is pressed, and none is pressed here, so running
  // into the time limit is the proper outcome.
  EXPECT_TRUE(result.TimedOut);
  const emu::Machine& machine = emu::Current();
  EXPECT_EQ(machine.BiosMode(), 0x13);
  // By now the player has loaded slide 2 into its picture buffer, as it does that while slide 1 is
  // up. Comparing video memory proves what is on the screen and not what was read last.
  EXPECT_EQ(std::memcmp(machine.VideoMemory(), Stripes().data(), PictureSize), 0);
  EXPECT_EQ(std::memcmp(machine.Dac(), Ramp(3).data(), 768), 0);
}

// Another user who may write to the output folder plants symbolic links,
// pointing at a file of the user's, under names a temporary could take if
// it were predictable (".F.kinetra-PID" and "F.tmp-PID-N", N counting the
// process's writes). No writer may write through them, make that file
// executable, or rename a link into place.
TEST_F(AuthorCommands, PlantedLinksAreNeverWrittenThrough) {
  Picture("a.png", Flat(1), Ramp(0));
  const fs::path manifest = Manifest("name = \"T\"\n[[slide]]\npicture = \"a.png\"\n");
  Build(manifest, dir_ / "built");
  const fs::path victim = dir_ / "victim";
  std::ofstream(victim) << "precious";
  // Without execute permission to begin with, a change made through a link to the player's name
  // would show.
  fs::permissions(victim, fs::perms::owner_read | fs::perms::owner_write);
  // Cli runs the commands inside the test process, so this is the very process number the writers
  // would see.
  const std::string pid = std::to_string(::getpid());
  const auto plant = [&](const fs::path& folder, const std::vector<std::string>& names) {
    fs::create_directories(folder);
    for (const std::string& name : names) {
      // The count of writes goes on through the whole process, and its value at this point depends
      // on what ran before, so a range of 64 numbers is covered.
      for (int n = 0; n < 64; ++n) {
        const std::string tail = ".tmp-" + pid + "-" + std::to_string(n);
        fs::create_symlink(victim, folder / (name + tail));
        fs::create_symlink(victim, folder / ("." + name + ".kinetra-" + pid + tail));
      }
    }
  };
  // Built before any links are planted, so the extract case has a sound root file to read.
  const std::string root = (dir_ / "built" / "T.exe").string();
  // Each way of writing a file has a case, with the final names it produces, since the planted
  // names are made from those.
  const struct {
    const char* what;
    std::vector<std::string> outputs;
    std::function<void(const fs::path&)> write;
  } cases[] = {
      {"build",
       {"T.exe", "T"},
       [&](const fs::path& out) {
         EXPECT_EQ(Cli({"build", manifest.string(), "-o", out.string(), "--player",
                        (dir_ / "player").string()}),
                   0);
       }},
      {"extract",
       {"slide01.png", "show.toml"},
       [&](const fs::path& out) {
         EXPECT_EQ(Cli({"extract", root, out.string()}), 0);
       }},
      {"template",
       {"TEMPLATE"},
       [&](const fs::path& out) {
         EXPECT_EQ(Cli({"template", "-o", (out / "TEMPLATE").string()}), 0);
       }},
      {"sample",
       {"TALONIX.EXE"},
       [&](const fs::path& out) { EXPECT_NO_THROW(kinetra::WriteSampleShow(out)); }},
      {"library writer",
       {"W.EXE"},
       [&](const fs::path& out) { kinetra::WriteFileAtomically(out / "W.EXE", Bytes(100, 1)); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path out = dir_ / (std::string("out-") + c.what);
    // The links must be there before the command starts; the commands then have to succeed around
    // them.
    plant(out, c.outputs);
    c.write(out);
    std::ifstream in(victim);
    EXPECT_TRUE(std::string(std::istreambuf_iterator<char>(in), {}) == "precious")
        << "written through a link";
    // The build makes its player executable, so this catches a permission change that went through
    // a link even if the contents were left alone.
    EXPECT_EQ(fs::status(victim).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    for (const std::string& name : c.outputs) {
      // symlink_status looks at the name itself. Plain status would follow a link to the victim,
      // find a regular file there and miss a link that had been renamed into place.
      EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(out / name))) << name;
    }
  }
}

// Named pipes block open() until something writes to them, and a device
// never ends: each is refused by name at once, wherever a file is read.
TEST_F(AuthorCommands, FilesThatAreNotRegularAreRefusedWithoutWaiting) {
  // Nothing ever opens this pipe for writing, so a command that simply opened it to read would
  // hang the test.
  const std::string pipe = (dir_ / "pipe").string();
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
  Picture("a.png", Flat(1), Ramp(0));
  const std::string good = Manifest("name = \"G\"\n[[slide]]\npicture = \"a.png\"\n").string();
  // The manifest is a regular file here and the pipe is the picture it names, so the check has to
  // be made for pictures as well.
  const std::string toPipe = Manifest("name = \"P\"\n[[slide]]\npicture = \"pipe\"\n", "p.toml");
  const std::string toDevice =
      Manifest("name = \"D\"\n[[slide]]\npicture = \"/dev/null\"\n", "d.toml");
  const std::string out = (dir_ / "out").string();
  const std::string player = (dir_ / "player").string();
  const struct {
    const char* what;
    std::vector<std::string> args;
    std::string file;
    const char* kind;
  } cases[] = {
      {"info", {"info", pipe}, pipe, "a named pipe"},
      {"extract", {"extract", pipe, out}, pipe, "a named pipe"},
      {"manifest", {"build", pipe, "-o", out, "--player", player}, pipe, "a named pipe"},
      {"picture", {"build", toPipe, "-o", out, "--player", player}, pipe, "a named pipe"},
      {"device picture",
       {"build", toDevice, "-o", out, "--player", player},
       "/dev/null",
       "a device"},
      {"player", {"build", good, "-o", out, "--player", pipe}, pipe, "a named pipe"},
      {"template player", {"template", "-o", out + "/T", "--player", pipe}, pipe, "a named pipe"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string output;
    EXPECT_EQ(Cli(c.args, &output), kinetra::kToolFailureExitCode);
    EXPECT_NE(output.find(c.file + ": not a regular file (" + c.kind + ")"), std::string::npos)
        << output;
    // The refusal comes before an output folder is made. The cases share this path, so each also
    // starts without it.
    EXPECT_FALSE(fs::exists(out));
  }
}

// A pair is replaced whole: when a rename fails half-way, the files already
// replaced are put back, whether or not there were files before.
TEST_F(AuthorCommands, PairIsReplacedAllOrNothing) {
  for (const bool showThere : {true, false}) {
    SCOPED_TRACE(showThere ? "replacing a show" : "a new show");
    const fs::path out = dir_ / (showThere ? "old" : "new");
    fs::create_directories(out);
    if (showThere) {
      WriteBytes(out / "T.exe", Bytes{1, 2, 3});
      WriteBytes(out / "T", Bytes{4, 5});
    }
    {
      // Kept in a block of its own so that the object is gone, with any temporaries it still held,
      // before the folder is listed.
      kinetra::OutputFiles files;
      const Bytes root(20000, 7), player(5000, 8);
      // Both files are added successfully before the name is taken, so the failure falls in Commit
      // and not in the preparation.
      ASSERT_TRUE(files.Add(out / "T.exe", root.data(), root.size()));
      ASSERT_TRUE(files.Add(out / "T", player.data(), player.size(), true));
      // The player's name is taken meanwhile by a folder, which no rename of
      // a file replaces.
      fs::remove(out / "T");
      // The folder is given something inside it, so it cannot be replaced as an empty one might
      // be.
      fs::create_directories(out / "T" / "inside");
      EXPECT_FALSE(files.Commit());
      // The message must start with the file that could not be replaced, not with a temporary's
      // name.
      EXPECT_EQ(files.Error().rfind((out / "T").string() + ": cannot write: ", 0), 0u)
          << files.Error();
    }
    if (showThere) {
      // The old root file has its three bytes back. The old player is not compared because the
      // test itself removed it to make room for the folder.
      EXPECT_EQ(ReadBytes(out / "T.exe"), (Bytes{1, 2, 3}));
    } else {
      EXPECT_FALSE(fs::exists(out / "T.exe"));
    }
    EXPECT_EQ(Listing(out),
              showThere ? (std::vector<std::string>{"T", "T.exe"}) : std::vector<std::string>{"T"});
  }
}

// Resets the file size limit and SIGXFSZ when it goes.
class FileSizeLimit {
 public:
  // Lowers the limit on how large a file this process may write. It applies to the whole process,
  // so an object of this class should live no longer than the command under test.
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &old_);
    // By default this signal ends the process. Ignored, it lets the write fail with EFBIG, which
    // the command can then report.
    oldSignal_ = std::signal(SIGXFSZ, SIG_IGN);
    // Starts from the old values and lowers the soft limit alone. A lowered hard limit could not
    // be raised again without privilege, and the destructor has to restore it.
    rlimit limit = old_;
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &old_);
    // Put back after the limit, so that no write can meet the low limit with the signal's default
    // action in force.
    std::signal(SIGXFSZ, oldSignal_);
  }

 private:
  rlimit old_{};
  void (*oldSignal_)(int) = nullptr;
};

// A write that the system refuses part-way (here: the file size limit, as
// a full disk would) is reported for the file the user asked for, with the
// system's reason; no temporary is named, and a folder the command created
// is gone again.
TEST_F(AuthorCommands, FailedWriteNamesTheFileAndTheReason) {
  Bytes random(PictureSize);  // its PNG is far above the limit
  // A fixed seed makes the same picture on every run. The arithmetic wraps at 32 bits, and the top
  // byte is used because the low bits of such a generator repeat after a short cycle.
  uint32_t seed = 1;
  for (uint8_t& pixel : random)
    pixel = static_cast<uint8_t>((seed = seed * 1103515245 + 12345) >> 24);
  Picture("random.png", random, Ramp(0));
  const fs::path manifest = Manifest("name = \"S\"\n[[slide]]\npicture = \"random.png\"\n");
  // The picture and this root file are written before the limit is set, as both are larger than it
  // allows.
  const std::string root = Build(manifest, dir_ / "built").RootFile.string();
  // Two levels that do not exist yet, so the cleaning up has to remove more than the innermost
  // folder.
  const fs::path out = dir_ / "new" / "deeper";
  const struct {
    const char* what;
    std::vector<std::string> args;
    fs::path file;
  } cases[] = {
      {"build",
       {"build", manifest.string(), "-o", out.string(), "--player", (dir_ / "player").string()},
       out / "S.exe"},
      {"extract", {"extract", root, out.string()}, out / "slide01.png"},
      {"template", {"template", "-o", (out / "T.EXE").string()}, out / "T.EXE"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string output;
    {
      // The limit ends with this block, before the checks, so a test report written to a file is
      // not cut short by it.
      FileSizeLimit limit(4096);
      EXPECT_EQ(Cli(c.args, &output), kinetra::kToolFailureExitCode);
    }
    EXPECT_NE(output.find("kinetra: error: " + c.file.string() +
                          ": cannot write: " + std::strerror(EFBIG)),
              std::string::npos)
        << output;
    EXPECT_EQ(output.find(".kinetra"), std::string::npos) << output;
    // Also readies the next case, which again has to find neither level there.
    EXPECT_FALSE(fs::exists(dir_ / "new"));
  }
}

TEST_F(AuthorCommands, FolderWithoutWritePermissionIsNamedWithTheReason) {
  // Permission bits do not hold root back, so the write would succeed and there would be no error
  // to look for.
  if (::geteuid() == 0) GTEST_SKIP() << "root may write to any folder";
  Picture("a.png", Flat(1), Ramp(0));
  const fs::path manifest = Manifest("name = \"S\"\n[[slide]]\npicture = \"a.png\"\n");
  const fs::path out = dir_ / "locked";
  fs::create_directories(out);
  // The folder can be listed and entered, but no file can be created in it.
  fs::permissions(out, fs::perms::owner_read | fs::perms::owner_exec);
  std::string output;
  EXPECT_EQ(Cli({"build", manifest.string(), "-o", out.string(), "--root-only"}, &output),
            kinetra::kToolFailureExitCode);
  // Given back before the text is checked, so that the temporary folder can be cleared away even
  // when a check fails.
  fs::permissions(out, fs::perms::owner_all);
  EXPECT_NE(output.find("kinetra: error: " + (out / "S.exe").string() +
                        ": cannot write: " + std::strerror(EACCES)),
            std::string::npos)
      << output;
}

}  // namespace
