// The toolbox's own parts: argument parsing, trace text, PNG frames, atomic
// output files and the command line's refusals.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "kinetra/cli.h"
#include "kinetra/output_file.h"
#include "kinetra/pictures/png.h"
#include "kinetra/report.h"
#include "kinetra/run_session.h"
#include "kinetra/text.h"
#include "library/library.h"
#include "platform/host/code_page_437.h"
#include "tests/temp_folder.h"

namespace {

namespace fs = std::filesystem;

// These tests check the toolbox in-process: some call its parsing, text, PNG and file functions
// directly, the others run the whole command line through KinetraMain with string streams in place
// of the terminal. Parsing and writing functions hand back their problem as text, so an empty
// string means success throughout. The file tests share a fixture, and since gtest builds a new
// one for each test, each starts in an empty temporary folder of its own. Tests that need a show
// first run the sample subcommand, which writes TALONIX.EXE there, and only then run or read it.
int Kinetra(std::vector<const char*> args, std::string* err = nullptr) {
  args.insert(args.begin(), "kinetra");
  std::ostringstream out, errors;
  int code = kinetra::KinetraMain(static_cast<int>(args.size()), args.data(), out, errors);
  if (err != nullptr) *err = errors.str();
  return code;
}

class KinetraFiles : public ::testing::Test {
 protected:
  talonix_test::TempFolder temp_{"kinetra-cli"};
  // Members are initialised in the order they are declared, so temp_ has to stay above this line,
  // which already calls it.
  const fs::path dir_ = temp_.Path();
};

TEST(KinetraArguments, ClockTimes) {
  struct Case {
    const char* text;
    bool ok;
    // An hour is 60 * 60 * 100 = 360000 hundredths, so 01:02:03 gives 360000 + 12000 + 300 =
    // 372300. The largest time of day is 8639999, one below 24 * 360000.
    uint32_t hundredths;
  } cases[] = {
      {"12:00:00.00", true, 12 * 360000},
      {"00:00:00.00", true, 0},
      {"23:59:59.99", true, 8639999},
      {"01:02:03", true, 372300},
      {"24:00:00.00", false, 0},
      {"12:60:00.00", false, 0},
      {"12:00:60.00", false, 0},
      {"1:00:00.00", false, 0},
      {"12:00:00.5", false, 0},
      {"12-00-00.00", false, 0},
      {"", false, 0},
      {"ab:cd:ef.gh", false, 0},
  };
  for (const Case& c : cases) {
    // 7 is none of the expected values, so a parser that reports success without storing a result
    // fails here, even for midnight, whose result is 0.
    uint32_t value = 7;
    std::string problem = kinetra::ParseClock(c.text, value);
    EXPECT_EQ(problem.empty(), c.ok) << c.text << ": " << problem;
    if (c.ok) {
      EXPECT_EQ(value, c.hundredths) << c.text;
    }
  }
}

TEST(KinetraArguments, SecondsAndKeys) {
  struct Case {
    const char* text;
    bool ok;
    // Digits may be missing on one side of the point, as in ".25" and "10.", but a sign, an
    // exponent, a leading blank or a second point is refused.
    uint64_t nanos;
  } seconds[] = {{"0", true, 0},
                 {"2.5", true, 2'500'000'000},
                 {".25", true, 250'000'000},
                 {"10.", true, 10'000'000'000},
                 {"-1", false, 0},
                 {"1e3", false, 0},
                 {"", false, 0},
                 {"1.2.3", false, 0},
                 {" 1", false, 0},
                 {"nan", false, 0}};
  for (const Case& c : seconds) {
    uint64_t value = 0;
    std::string problem = kinetra::ParseSeconds(c.text, value);
    EXPECT_EQ(problem.empty(), c.ok) << c.text << ": " << problem;
    if (c.ok) {
      EXPECT_EQ(value, c.nanos) << c.text;
    }
  }

  emu::ScriptedKey key;
  // ASSERT rather than EXPECT, because the fields checked next mean nothing when the parse failed.
  ASSERT_EQ(kinetra::ParseKeyAt("1.5=a", key), "");
  EXPECT_EQ(key.AtNanos, 1'500'000'000u);
  EXPECT_EQ(key.Key.Char, 'a');
  // The key itself may be '=': only the first one separates.
  ASSERT_EQ(kinetra::ParseKeyAt("3==", key), "");
  EXPECT_EQ(key.Key.Char, '=');
  EXPECT_EQ(key.AtNanos, 3'000'000'000u);
  // The same object still holds '=' from the call before, so the Char of 0 below shows that a key
  // without a character clears the old one. Such a key is told by its scan code, 59 for F1.
  ASSERT_EQ(kinetra::ParseKeyAt("0=F1", key), "");
  EXPECT_EQ(key.Key.Char, 0);
  EXPECT_EQ(key.Key.Scan, 59);
  // In turn: no separator, no key, no time, a key name that does not exist, and a time that is not
  // a number.
  for (const char* bad : {"a", "1=", "=a", "1=NoSuchKey", "x=a"}) {
    EXPECT_NE(kinetra::ParseKeyAt(bad, key), "") << bad;
  }
}

TEST(KinetraArguments, RootNameAndRunLimit) {
  std::string field;
  // The name is filled with blanks to 11 characters: TALONIX has seven and gets four. ELEVENCHARS
  // is exactly full and gets none, and one character more is an error, not a cut-off name.
  EXPECT_EQ(kinetra::BlankFilledName("TALONIX", field), "");
  EXPECT_EQ(field, "TALONIX    ");
  EXPECT_EQ(kinetra::BlankFilledName("ELEVENCHARS", field), "");
  EXPECT_EQ(field, "ELEVENCHARS");
  EXPECT_NE(kinetra::BlankFilledName("TWELVECHARSX", field).find("at most 11"), std::string::npos);

  kinetra::RunOptions options;
  EXPECT_EQ(kinetra::RunLimitNanos(options), 600 * emu::kNanosPerSecond);
  // The later key is added first on purpose. The default limit counts 600 seconds from the latest
  // key, 600 + 5 = 605; counting from the key added last would give 602.
  for (uint64_t seconds : {5, 2}) {
    emu::ScriptedKey key;
    key.AtNanos = seconds * emu::kNanosPerSecond;
    options.Keys.push_back(key);
  }
  EXPECT_EQ(kinetra::RunLimitNanos(options), 605 * emu::kNanosPerSecond);
  // An explicit end replaces the computed limit altogether, even though it falls before the key at
  // 5 seconds.
  options.UntilNanos = 3 * emu::kNanosPerSecond;
  EXPECT_EQ(kinetra::RunLimitNanos(options), 3 * emu::kNanosPerSecond);
}

TEST(KinetraText, TraceStringsAndTimes) {
  EXPECT_EQ(kinetra::JsonString("Kinetra aborted.  Could not find root file \"X.exe\"."),
            "\"Kinetra aborted.  Could not find root file \\\"X.exe\\\".\"");
  // Return and line feed take JSON's short escapes, other control codes the four-digit form. 127
  // is escaped too, although JSON would allow it as it is.
  EXPECT_EQ(kinetra::JsonString(std::string("a\\b\x01\x7f\r\n", 7)),
            "\"a\\\\b\\u0001\\u007f\\r\\n\"");
  // Bytes above 127 are the PC's code page 437 characters, as UTF-8; the
  // host's text (a path) is UTF-8 already.
  EXPECT_EQ(kinetra::JsonString("\x82\xE1\xDB"), "\"\xC3\xA9\xC3\x9F\xE2\x96\x88\"");
  EXPECT_EQ(kinetra::JsonString("/caf\xC3\xA9\n", kinetra::TextOf::Host), "\"/caf\xC3\xA9\\n\"");
  // The explicit length keeps the NUL from ending the text. It comes out as a blank and code 3 as
  // the heart: codes below 32 become the characters the PC draws, not control codes.
  EXPECT_EQ(Cp437ToUtf8(std::string("A\0\x03", 3)), "A \xE2\x99\xA5");

  EXPECT_EQ(kinetra::FormatSeconds(0), "0");
  EXPECT_EQ(kinetra::FormatSeconds(3'000'000'000), "3");
  EXPECT_EQ(kinetra::FormatSeconds(12'500'000'000), "12.5");
  // 123000 of 1000000000 nanoseconds is 0.000123; zeros at the end of the fraction are dropped,
  // and the point with them when nothing is left.
  EXPECT_EQ(kinetra::FormatSeconds(123'000), "0.000123");
  // Six digits is a minimum, so names sort by frame number up to 999999; a larger number widens
  // the name instead of losing digits.
  EXPECT_EQ(kinetra::FrameFileName(123), "frame-000123.png");
  EXPECT_EQ(kinetra::FrameFileName(1234567), "frame-1234567.png");
}

// What reaches the terminal from a manifest or a file name cannot act on
// it: control codes and bytes that are not UTF-8 show as escapes.
TEST(KinetraText, TerminalTextEscapesWhatWouldActOnTheTerminal) {
  const struct {
    // std::string with an explicit length lets a text hold a NUL. The literal before "2J" is split
    // because a hex escape takes every hex digit that follows, and the 2 would become part of it.
    std::string text, shown;
  } cases[] = {
      {"plain \xC3\xA9t\xC3\xA9\tok", "plain \xC3\xA9t\xC3\xA9\tok"},  // UTF-8 and tabs stay
      {"\x1b[31mred", "\\x1b[31mred"},
      {std::string("a\0b\x07", 4), "a\\x00b\\x07"},
      {"\x7f", "\\x7f"},
      {"caf\xE9.png", "caf\\xe9.png"},  // a lone Latin-1 byte
      {"\xC2\x9B"
       "2J",
       "\\u009b2J"},                                               // C1's CSI, as UTF-8
      {"\xC0\xAF \xED\xA0\x80", "\\xc0\\xaf \\xed\\xa0\\x80"},     // overlong, surrogate
      {"\xF0\x9F\x98\x80\xE2\x82", "\xF0\x9F\x98\x80\\xe2\\x82"},  // a cut-off sequence
  };
  for (const auto& c : cases) EXPECT_EQ(kinetra::TerminalText(c.text), c.shown) << c.shown;
  // In JSON, a host's byte that is not UTF-8 is U+FFFD, so the JSON stays UTF-8.
  EXPECT_EQ(kinetra::JsonString("caf\xE9\xC3\xA9", kinetra::TextOf::Host),
            "\"caf\\ufffd\xC3\xA9\"");
}

TEST_F(KinetraFiles, MessagesShowControlBytesEscaped) {
  const fs::path manifest = dir_ / "show.toml";
  // The manifest itself holds only printable characters: the escapes are TOML's, and reading the
  // name turns them into ESC and BEL, which the error message then has to escape again.
  std::ofstream(manifest) << "name = \"\\u001b[31mRED\\u0007\"\n[[slide]]\npicture = \"x.png\"\n";
  std::string err;
  EXPECT_EQ(Kinetra({"build", manifest.c_str(), "-o", dir_.c_str()}, &err),
            kinetra::kToolFailureExitCode);
  EXPECT_NE(err.find("\\x1b[31mRED\\x07"), std::string::npos) << err;
  // This holds whether char is signed or not: a byte above 127 is either negative, and fails the
  // first bound, or too large for the second.
  for (char c : err) EXPECT_TRUE(c == '\n' || (c >= 0x20 && c < 0x7f)) << static_cast<int>(c);
}

TEST(KinetraPng, IndexedFrameRoundTripsWithWidenedPalette) {
  std::vector<uint8_t> pixels(320 * 200);
  // Values climb by four or five and wrap at 256, so neighbouring pixels differ and a shifted row
  // would show.
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 31 / 7);
  uint8_t dac[768];
  // DAC components have six bits, 0 to 63; the PNG's palette holds eight, hence the widened values
  // below.
  for (int i = 0; i < 768; ++i) dac[i] = static_cast<uint8_t>(i % 64);
  std::string error;
  std::vector<uint8_t> png = kinetra::EncodeIndexedPng(pixels.data(), 320, 200, dac, &error);
  ASSERT_FALSE(png.empty()) << error;
  kinetra::IndexedImage image;
  ASSERT_TRUE(kinetra::DecodeIndexedPng(png, image, &error)) << error;
  EXPECT_EQ(image.Width, 320u);
  EXPECT_EQ(image.Height, 200u);
  EXPECT_TRUE(image.Pixels == pixels);
  EXPECT_EQ(image.Palette8[0], 0);
  // Adding 31 before dividing by 63 rounds to the nearest: 8191 / 63 gives 130, where 8160 / 63
  // would be cut to 129.
  EXPECT_EQ(image.Palette8[32], 130);  // (32 * 255 + 31) / 63
  EXPECT_EQ(image.Palette8[63], 255);
  EXPECT_EQ(image.Palette8[64 + 1], 4);  // component 1: (255 + 31) / 63

  std::vector<uint8_t> notPng = {1, 2, 3};
  EXPECT_FALSE(kinetra::DecodeIndexedPng(notPng, image, &error));
}

TEST_F(KinetraFiles, OutputFilesAppearWholeOrNotAtAll) {
  kinetra::AtomicOutputFile file;
  ASSERT_TRUE(file.Open(dir_ / "out.txt"));
  file.Write("partial");
  EXPECT_FALSE(fs::exists(dir_ / "out.txt"));
  file.Discard();
  // An empty folder shows more than a missing target would: the discarded file left nothing under
  // another name either.
  EXPECT_TRUE(fs::is_empty(dir_));

  EXPECT_EQ(kinetra::WriteWholeFile(dir_ / "out.txt", "whole\n"), "");
  std::ifstream in(dir_ / "out.txt");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "whole\n");

  std::string error = kinetra::WriteWholeFile(dir_ / "missing" / "out.txt", "x");
  // rfind from position 0 can match only at the very start, so the message has to begin with the
  // target's path.
  EXPECT_EQ(error.rfind((dir_ / "missing" / "out.txt").string() + ": ", 0), 0u) << error;
}

// Files finished on other threads (frames) wait under hidden names, which a
// set of output files takes over beside a file it keeps open without one:
// all reach their targets at the commit, flushed to the disk then, or, when
// one of them fails, none does and no hidden name is left.
TEST_F(KinetraFiles, FilesFinishedOnOtherThreadsJoinTheOthers) {
  const auto hidden = [](const fs::path& folder) {
    size_t count = 0;
    for (const auto& entry : fs::directory_iterator(folder)) {
      count += entry.path().filename().string().front() == '.';
    }
    return count;
  };
  for (const bool fails : {false, true}) {
    SCOPED_TRACE(fails ? "one file fails" : "all written");
    const fs::path out = dir_ / (fails ? "failing" : "written");
    fs::create_directories(out);
    // The vector gets its full size here and never grows, so the references the threads take stay
    // valid; each thread touches only its own element.
    std::vector<kinetra::AtomicOutputFile> finished(8);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < finished.size(); ++i) {
      // The index is captured by value, since the loop changes it while threads are still
      // starting.
      threads.emplace_back([&, i] {
        kinetra::AtomicOutputFile& file = finished[i];
        if (!file.Open(out / ("frame" + std::to_string(i)))) return;
        file.Write(std::to_string(i));
        file.Finish(false);
      });
    }
    // The joins also order the threads' writes before the reads below, so the files need no lock.
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(hidden(out), finished.size());
    {
      // The inner block destroys the set before the folder is checked, so those checks see what is
      // left once its cleaning up is over.
      kinetra::OutputFiles files;
      files.SyncAtCommit();
      ASSERT_TRUE(files.Add(out / "first", "open", 4));
      for (kinetra::AtomicOutputFile& file : finished) {
        EXPECT_TRUE(file.Error().empty()) << file.Error();
        EXPECT_FALSE(file.Synced());
        ASSERT_TRUE(files.Add(file)) << files.Error();
      }
      kinetra::AtomicOutputFile never;  // opened by no one: refused
      if (fails) {
        // One refused file spoils the whole set: the commit below then fails although the other
        // nine were accepted.
        EXPECT_FALSE(files.Add(never));
      }
      EXPECT_EQ(files.Commit(), !fails) << files.Error();
    }
    EXPECT_EQ(hidden(out), 0u);
    for (size_t i = 0; i < finished.size(); ++i) {
      const fs::path target = out / ("frame" + std::to_string(i));
      if (fails) {
        EXPECT_FALSE(fs::exists(target));
      } else {
        std::ifstream in(target);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), std::to_string(i));
      }
    }
    EXPECT_EQ(fs::exists(out / "first"), !fails);
  }
}

TEST_F(KinetraFiles, CommandLineRefusesBadArgumentsBeforeRunning) {
  // The cases keep bare pointers into these strings, so the strings must outlive the loop.
  std::string dir = dir_.string();
  std::string trace = (dir_ / "no" / "trace.jsonl").string();
  std::string absent = (dir_ / "absent").string();
  std::string notADirectory = (dir_ / "file").string();
  std::ofstream(notADirectory) << "x";
  // Each message is only a part of the expected error text. A misspelt word gets a guess, while
  // --zzzzzz is near no option and gets only the pointer to the help. The path cases carry --until
  // 1, which keeps the run short should the refusal not come.
  struct Case {
    std::vector<const char*> args;
    const char* message;
  } cases[] = {
      {{"run", dir.c_str(), "--name", "TWELVECHARSX"}, "--name"},
      {{"run", dir.c_str(), "--clock", "25:00:00.00"}, "--clock"},
      {{"run", dir.c_str(), "--key", "1=Nope"}, "--key"},
      {{"run", dir.c_str(), "--until", "soon"}, "--until"},
      {{"run", dir.c_str(), "--speed", "0"}, "speed"},
      {{"run", absent.c_str(), "--until", "1"}, "no such folder or root file"},
      {{"run", dir.c_str(), "--trace", trace.c_str(), "--until", "1"}, trace.c_str()},
      {{"run", dir.c_str(), "--frames", notADirectory.c_str(), "--until", "1"},
       notADirectory.c_str()},
      {{"frobnicate"}, "subcommand"},
      {{"biuld", "show.toml"}, "did you mean \"build\"?"},
      {{"run", "--speeed", "3"}, "did you mean \"--speed\"? see `kinetra run --help`"},
      {{"export", "a.exe", "--sacle=2", "b.gif"}, "did you mean \"--scale\"?"},
      {{"--verison"}, "did you mean \"--version\"?"},
      {{"build", "--zzzzzz", "show.toml"}, "--zzzzzz; see `kinetra build --help`"},
      {{}, "subcommand"},
  };
  for (const Case& c : cases) {
    std::string err;
    EXPECT_EQ(Kinetra(c.args, &err), kinetra::kToolFailureExitCode) << c.message;
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
  }
  // The refused --trace path lies in this folder, so a refusal must not create it on the way.
  EXPECT_FALSE(fs::exists(dir_ / "no"));
  for (const char* command :
       {"run", "build", "info", "extract", "template", "sample", "export", "web", "upgrade"}) {
    EXPECT_EQ(Kinetra({command, "--help"}), 0) << command;
  }
  // Called directly because the Kinetra helper drops standard output, where the version appears.
  const char* version[] = {"kinetra", "--version"};
  std::ostringstream out, errors;
  EXPECT_EQ(kinetra::KinetraMain(2, version, out, errors), 0) << errors.str();
  EXPECT_EQ(out.str().rfind("kinetra ", 0), 0u) << out.str();
}

// A run that cannot write all of its outputs leaves none of them, and no
// folder it made for its frames.
TEST_F(KinetraFiles, FailedRunLeavesNoFrames) {
  ASSERT_EQ(Kinetra({"sample", dir_.string().c_str()}), 0);
  // Two levels are missing here, and the failed run has to remove both again, not just the inner
  // one.
  const std::string frames = (dir_ / "new" / "frames").string();
  const std::string trace = (dir_ / "trace.jsonl").string();
  // This folder does not exist, and that alone makes the run fail: the second run below differs
  // only in its screen path.
  const std::string screen = (dir_ / "absent" / "screen.txt").string();
  std::string err;
  EXPECT_EQ(Kinetra({"run", dir_.string().c_str(), "--until", "3", "--frames", frames.c_str(),
                     "--trace", trace.c_str(), "--screen", screen.c_str()},
                    &err),
            kinetra::kToolFailureExitCode);
  EXPECT_NE(err.find("kinetra: error: " + screen + ": cannot write"), std::string::npos) << err;
  EXPECT_FALSE(fs::exists(dir_ / "new"));
  EXPECT_FALSE(fs::exists(trace));
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(dir_)) left.push_back(entry.path().filename());
  // Listing the whole folder also catches temporaries under names the checks above do not ask for.
  EXPECT_EQ(left, std::vector<std::string>{"TALONIX.EXE"});

  // The same run with a screen it can write leaves all of them.
  const std::string written = (dir_ / "screen.txt").string();
  // 124 is the exit code of a run stopped by its time limit; the outputs are kept all the same.
  EXPECT_EQ(Kinetra({"run", dir_.string().c_str(), "--until", "3", "--frames", frames.c_str(),
                     "--trace", trace.c_str(), "--screen", written.c_str()}),
            124);
  EXPECT_FALSE(fs::is_empty(frames));
  EXPECT_TRUE(fs::exists(trace));
  EXPECT_TRUE(fs::exists(written));
}

TEST(KinetraText, NearestWordsForMistypedKeys) {
  const std::vector<std::string_view> keys = {"time", "entry", "exit", "description", "name"};
  const struct {
    const char* word;
    const char* nearest;  // "" for no guess
  } cases[] = {
      {"tiem", "time"},     // two letters swapped
      {"tim", "time"},      // one left out
      {"entryy", "entry"},  // one too many
      {"exot", "exit"},     // one wrong
      {"descripton", "description"},
      {"time", ""},    // a key itself is no mistake
      {"colour", ""},  // near nothing
      {"xy", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(kinetra::NearestWord(c.word, keys), c.nearest) << c.word;
  }
  EXPECT_EQ(kinetra::EditDistance("kitten", "sitting"), 3u);
  EXPECT_EQ(kinetra::EditDistance("", "abc"), 3u);
  // Swapping two neighbours counts as one edit here, where plain Levenshtein distance would give
  // 2.
  EXPECT_EQ(kinetra::EditDistance("ab", "ba"), 1u);
}

// A run whose root file is not there names the root files that are, by
// the names to give --name; small .exe files and names too long for a
// root name are not root files.
TEST_F(KinetraFiles, MissingRootFileNamesTheRootFilesFound) {
  const fs::path shows = dir_ / "shows";
  const fs::path empty = dir_ / "empty";
  ASSERT_EQ(Kinetra({"sample", shows.string().c_str()}), 0);
  fs::create_directories(empty);
  // The renaming takes away the default name TALONIX, so a run without --name finds no root file,
  // while a valid one stays under another name.
  fs::rename(shows / "TALONIX.EXE", shows / "Garden.EXE");
  fs::copy_file(shows / "Garden.EXE", shows / "AUTUMN.exe");
  fs::copy_file(shows / "Garden.EXE", shows / "TWELVECHARSX.exe");
  std::ofstream(shows / "setup.exe") << "a small program";
  // A folder whose name ends in .exe must not be listed either.
  fs::create_directories(shows / "folder.exe");

  const std::string dir = shows.string();
  const std::string nothing = empty.string();
  const struct {
    std::vector<const char*> args;
    std::string expected;  // empty: no note
  } cases[] = {
      {{"run", dir.c_str(), "--until", "1"},
       "kinetra: note: the player looked for its root file TALONIX.exe in " + dir +
           "; root files found there: AUTUMN.exe, Garden.EXE. Run one by its name: `kinetra "
           "run " +
           dir + " --name AUTUMN`\n"},
      {{"run", nothing.c_str(), "--until", "1"},
       "there is no root file (NAME.exe) there: run the folder that holds the show, or build "
       "one there with `kinetra build`"},
      {{"run", dir.c_str(), "--name", "garden", "--until", "1"}, ""},
  };
  for (const auto& c : cases) {
    std::string err;
    const int code = Kinetra(c.args, &err);
    if (c.expected.empty()) {
      // The name "garden" finds Garden.EXE, so letter case does not matter.
      EXPECT_EQ(code, 124);  // the show ran until the time limit
      EXPECT_EQ(err.find("root file"), std::string::npos) << err;
    } else {
      // A missing root file ends the player normally, so the exit code does not tell of it and
      // only the note on the error stream does.
      EXPECT_EQ(code, 0);  // the player's own end
      EXPECT_NE(err.find(c.expected), std::string::npos) << err;
    }
  }
}

TEST_F(KinetraFiles, SampleShowIsALibraryOfSixSlides) {
  ASSERT_EQ(Kinetra({"sample", dir_.string().c_str()}), 0);
  std::ifstream in(dir_ / "TALONIX.EXE", std::ios::binary);
  std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), {});
  // Guards the indexing below: one count byte, then six records back to back.
  ASSERT_GT(file.size(), LibraryOffset + 1 + 6 * SlideRecordSize);
  EXPECT_EQ(file[LibraryOffset], 6);
  // Every slide comes on with an effect of its own, and the last picture
  // block ends the file.
  std::set<Integer> effects;
  for (int slide = 0; slide < 6; ++slide) {
    const uint8_t* record = &file[LibraryOffset + 1 + slide * SlideRecordSize];
    effects.insert(ReadInteger(record + 816));
    if (slide == 5) {
      // The last record's block start plus its length must equal the file size, so no bytes follow
      // the block.
      EXPECT_EQ(ReadLongInt(record + 36) + ReadWord(record + 42), file.size());
    }
  }
  EXPECT_EQ(effects.size(), 6u);
}

}  // namespace
