// Whole runs of the player through `kinetra run`: small shows written by the
// library writer into temporary directories, run on the emulated PC, and
// judged by the trace, the final text screen and the PNG frames.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "kinetra/commands/run.h"
#include "kinetra/library/library_writer.h"
#include "kinetra/output_file.h"
#include "kinetra/pictures/png.h"
#include "kinetra/report.h"
#include "kinetra/run_session.h"
#include "platform/host/six_byte_real.h"
#include "show/show.h"
#include "tests/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using kinetra::Bytes;
using kinetra::SlideSpec;

// One trace record: its fields as text (strings unescaped, numbers as
// written).
struct Event {
  std::map<std::string, std::string> Field;
  const std::string& Ev() const { return Field.at("ev"); }
  double T() const { return std::stod(Field.at("t")); }
  long Tick() const { return std::stol(Field.at("tick")); }
  long Int(const std::string& name) const { return std::stol(Field.at(name)); }
  const std::string& Str(const std::string& name) const { return Field.at(name); }
};

// Parses one flat JSON object as the trace writes it.
Event ParseEvent(const std::string& line) {
  Event event;
  size_t i = 0;
  auto expect = [&](char c) {
    if (i >= line.size() || line[i] != c) throw std::runtime_error("bad trace line: " + line);
    ++i;
  };
  auto string = [&]() {
    expect('"');
    std::string text;
    while (i < line.size() && line[i] != '"') {
      if (line[i] == '\\') {
        char e = line.at(i + 1);
        i += 2;
        if (e == 'u') {
          text += static_cast<char>(std::stoi(line.substr(i, 4), nullptr, 16));
          i += 4;
        } else {
          text += e == 'n' ? '\n' : e == 'r' ? '\r' : e == 't' ? '\t' : e;
        }
      } else {
        text += line[i++];
      }
    }
    expect('"');
    return text;
  };
  expect('{');
  while (line.at(i) != '}') {
    std::string key = string();
    expect(':');
    if (line[i] == '"') {
      event.Field[key] = string();
    } else {
      size_t end = line.find_first_of(",}", i);
      event.Field[key] = line.substr(i, end - i);
      i = end;
    }
    if (line[i] == ',') ++i;
  }
  return event;
}

struct Outcome {
  int Code = -1;
  std::string Out, Err;
  std::vector<Event> Trace;
  std::vector<std::string> Screen;

  std::vector<Event> All(const std::string& ev) const {
    std::vector<Event> found;
    for (const Event& e : Trace)
      if (e.Ev() == ev) found.push_back(e);
    return found;
  }
  std::vector<std::string> ConsoleTexts() const {
    std::vector<std::string> texts;
    for (const Event& e : All("console")) texts.push_back(e.Str("text"));
    return texts;
  }
};

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::array<uint8_t, 768> TestPalette(int seed) {
  std::array<uint8_t, 768> p{};
  for (int i = 3; i < 768; ++i) p[i] = static_cast<uint8_t>((i * 7 + seed * 13) % 64);
  return p;
}

Bytes TestPicture(int seed) {
  Bytes picture(PictureSize);
  for (size_t i = 0; i < picture.size(); ++i) {
    picture[i] = static_cast<uint8_t>(1 + (i % 320 * 3 + i / 320 * 5 + seed * 17) % 250);
  }
  return picture;
}

SlideSpec Slide(int seed, double seconds, int16_t entry = 0, int16_t exit = 0) {
  SlideSpec slide;
  slide.Picture = TestPicture(seed);
  slide.Palette = TestPalette(seed);
  slide.DisplayTime = DoubleToSixByteReal(seconds);
  slide.EntryEffect = entry;
  slide.ExitEffect = exit;
  return slide;
}

std::string DacHex(const std::array<uint8_t, 768>& palette) {
  static const char kHex[] = "0123456789abcdef";
  std::string hex;
  for (uint8_t v : palette) {
    hex += kHex[v >> 4];
    hex += kHex[v & 15];
  }
  return hex;
}

class KinetraRun : public ::testing::Test {
 public:
  void SetUp() override { fs::create_directory(show_); }

  void WriteShow(const std::vector<SlideSpec>& slides, const std::string& name = "TALONIX.EXE") {
    kinetra::WriteFileAtomically(show_ / name, kinetra::BuildRootFile(slides));
  }

  kinetra::RunOptions Options(double until) {
    kinetra::RunOptions options;
    options.Directory = show_;
    options.UntilNanos = static_cast<uint64_t>(until * 1e9);
    options.TracePath = dir_ / "trace.jsonl";
    options.ScreenPath = dir_ / "screen.txt";
    return options;
  }

  void AddKey(kinetra::RunOptions& options, const std::string& spec) {
    emu::ScriptedKey key;
    ASSERT_EQ(kinetra::ParseKeyAt(spec, key), "");
    options.Keys.push_back(key);
  }

  Outcome Run(const kinetra::RunOptions& options) {
    Outcome outcome;
    std::ostringstream out, err;
    kinetra::Reporter reporter(out, err);
    outcome.Code = kinetra::ExecuteRun(options, reporter);
    outcome.Out = out.str();
    outcome.Err = err.str();
    Collect(outcome);
    return outcome;
  }

  // Runs the kinetra binary itself with `arguments`.
  Outcome RunBinary(const std::string& arguments) {
    Outcome outcome;
    std::string command = std::string(KINETRA_PATH) + " run " + show_.string() + " --trace " +
                          (dir_ / "trace.jsonl").string() + " --screen " +
                          (dir_ / "screen.txt").string() + " " + arguments + " >" +
                          (dir_ / "out.txt").string() + " 2>" + (dir_ / "err.txt").string();
    int status = std::system(command.c_str());
    outcome.Code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    outcome.Out = ReadText(dir_ / "out.txt");
    outcome.Err = ReadText(dir_ / "err.txt");
    Collect(outcome);
    return outcome;
  }

  // The last frame written to `frames`.
  kinetra::IndexedImage LastFrame(const fs::path& frames) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(frames)) files.push_back(entry.path());
    kinetra::IndexedImage image;
    if (files.empty()) {
      ADD_FAILURE() << "no frames in " << frames;
      return image;
    }
    std::sort(files.begin(), files.end());
    std::string png = ReadText(files.back());
    std::string error;
    EXPECT_TRUE(kinetra::DecodeIndexedPng(Bytes(png.begin(), png.end()), image, &error)) << error;
    return image;
  }

  // The frame files in `frames` by number.
  std::map<long, fs::path> FrameFiles(const fs::path& frames) {
    std::map<long, fs::path> files;
    for (const auto& entry : fs::directory_iterator(frames)) {
      files[std::stol(entry.path().filename().string().substr(6, 6))] = entry.path();
    }
    return files;
  }

  kinetra::IndexedImage ReadFrame(const fs::path& file) {
    std::string png = ReadText(file);
    kinetra::IndexedImage image;
    std::string error;
    EXPECT_TRUE(kinetra::DecodeIndexedPng(Bytes(png.begin(), png.end()), image, &error)) << error;
    return image;
  }

  talonix_test::TempFolder temp_{"kinetra-run"};
  const fs::path dir_ = temp_.Path();
  const fs::path show_ = dir_ / "show";

 private:
  void Collect(Outcome& outcome) {
    for (const std::string& line : Lines(ReadText(dir_ / "trace.jsonl"))) {
      outcome.Trace.push_back(ParseEvent(line));
    }
    outcome.Screen = Lines(ReadText(dir_ / "screen.txt"));
  }
};

const std::regex kRuntimeError("Runtime error (\\d\\d\\d) at [0-9A-F]{4}:[0-9A-F]{4}\\.");

TEST_F(KinetraRun, EndsEarlyWithoutAShow) {
  struct Case {
    const char* what;
    std::function<void(KinetraRun&)> setup;
    std::string name;
    int code;
    std::string line;  // a regex that a line of the final screen matches
  };
  const std::string abort = "Kinetra aborted\\.  Could not find root file \"TALONIX\\.exe\"\\.";
  const std::vector<Case> cases = {
      {"unbuilt template", [](KinetraRun& t) { t.WriteShow({Slide(1, 1)}, "ZZZSHOW.EXE"); },
       "ZZZSHOW", 0, "This is NOT a standalone program\\.  Please run KINETRA\\."},
      {"missing root file", [](KinetraRun&) {}, "TALONIX", 0, abort},
      {"read-only root file",
       [](KinetraRun& t) {
         t.WriteShow({Slide(1, 1)});
         fs::permissions(t.show_ / "TALONIX.EXE",
                         fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
       },
       "TALONIX", 0, abort},
      {"file shorter than the count byte",
       [](KinetraRun& t) { kinetra::WriteFileAtomically(t.show_ / "TALONIX.EXE", Bytes(16000)); },
       "TALONIX", 100, "Runtime error 100 at [0-9A-F]{4}:[0-9A-F]{4}\\."},
      {"count byte 71", [](KinetraRun& t) { t.WriteShow(std::vector<SlideSpec>(71, Slide(1, 1))); },
       "TALONIX", 201, "Runtime error 201 at [0-9A-F]{4}:[0-9A-F]{4}\\."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(show_);
    fs::create_directory(show_);
    c.setup(*this);
    kinetra::RunOptions options = Options(60);
    options.Name = c.name;
    Outcome run = Run(options);
    EXPECT_EQ(run.Code, c.code) << run.Err;
    ASSERT_EQ(run.Screen.size(), 25u);
    const std::regex line(c.line);
    EXPECT_TRUE(std::any_of(run.Screen.begin(), run.Screen.end(), [&](const std::string& l) {
      return std::regex_match(l, line);
    })) << run.Out;
    // No show began: the display never left text mode.
    EXPECT_TRUE(run.All("dac").empty());
    ASSERT_FALSE(run.Trace.empty());
    EXPECT_EQ(run.Trace.back().Ev(), "exit");
    EXPECT_EQ(run.Trace.back().Int("code"), c.code);
    if (c.code == 0 && c.name != "ZZZSHOW") {
      // The banner was wiped: the abort line stands alone on the screen.
      EXPECT_TRUE(std::regex_match(run.Screen[0], line)) << run.Screen[0];
      for (size_t row = 1; row < run.Screen.size(); ++row) EXPECT_EQ(run.Screen[row], "");
      EXPECT_GE(run.All("console").size(), 2u);
      EXPECT_EQ(run.All("clear").size(), 1u);
    }
    if (c.name == "ZZZSHOW") {
      // Refused before the display start-up: the status byte is untouched.
      EXPECT_TRUE(run.All("flag").empty());
      EXPECT_EQ(run.ConsoleTexts().size(), 1u);
    }
    if (c.code != 0) {
      std::smatch match;
      EXPECT_TRUE(std::regex_search(run.Out, match, kRuntimeError)) << run.Out;
    }
  }
}

TEST_F(KinetraRun, KeyEndsGoodShowWithClosingNotice) {
  for (const char* file : {"TALONIX.EXE", "talonix.EXE"}) {
    SCOPED_TRACE(file);
    fs::remove_all(show_);
    fs::create_directory(show_);
    WriteShow({Slide(1, 1), Slide(2, 1)}, file);
    kinetra::RunOptions options = Options(60);
    AddKey(options, "1.5=a");
    Outcome run = Run(options);
    EXPECT_EQ(run.Code, 0) << run.Err;
    // The banner comes first, before the root file is looked for.
    std::vector<std::string> console = run.ConsoleTexts();
    ASSERT_GE(console.size(), 6u);
    EXPECT_FALSE(console[0].empty());
    // The closing notice at the top of a cleared screen.
    ASSERT_EQ(run.Screen.size(), 25u);
    EXPECT_FALSE(run.Screen[0].empty());
    EXPECT_NE(run.Screen[0][0], ' ');
    for (int row = 1; row <= 3; ++row) {
      EXPECT_TRUE(std::regex_match(run.Screen[row], std::regex(" {25}[^ ].*"))) << run.Screen[row];
    }
    for (size_t row = 4; row < run.Screen.size(); ++row) EXPECT_EQ(run.Screen[row], "");
    std::vector<Event> keys = run.All("key");
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0].Int("code"), 'a');
    EXPECT_EQ(run.Trace.back().Ev(), "exit");
    EXPECT_EQ(run.Trace.back().Int("code"), 0);
    // The console lines are echoed on standard output as well.
    EXPECT_NE(run.Out.find(console[0]), std::string::npos);
  }
}

// Each slide's wait ends on the tick its display time gives, and its
// Options letters set the status byte: a capital F among them sets it.
TEST_F(KinetraRun, SlidesChangeAtTheTickTheirDisplayTimeGives) {
  struct Turn {
    SixByteReal time;
    long ticks;  // from the turn's start to the next turn's
    const char* options;
    bool direct;
  };
  const auto seconds = DoubleToSixByteReal;
  // The elapsed time the clock reads 20 ticks into a turn, to the last bit:
  // the wait must end at that tick, not one later.
  const SixByteReal twentyTicks = SixByteRealDivide(SixByteRealFromLongInt(20), TicksPerSecond);
  const Turn turns[] = {
      {seconds(0.25), 5, "F", false},
      {seconds(1), 19, "f", false},
      {seconds(2), 37, "XF", false},
      {seconds(5), 92, "", false},
      {seconds(10), 183, "F", false},
      // A time of 0 ends the wait at its first poll: with a direct cut the
      // next turn starts within the tick this one started.
      {seconds(0), 0, "", true},
      {twentyTicks, 20, "F", false},
  };
  const int count = static_cast<int>(std::size(turns));
  std::vector<SlideSpec> slides;
  for (int i = 0; i < count; ++i) {
    slides.push_back(Slide(i, 1));
    slides.back().DisplayTime = turns[i].time;
    slides.back().Options = turns[i].options;
    slides.back().DirectChange = turns[i].direct ? 1 : 0;
  }
  WriteShow(slides);
  Outcome run = Run(Options(21));
  EXPECT_EQ(run.Code, 124);
  // Flag writes: 1 from the display start-up, then one at each turn's start,
  // the moment the slide clock starts.
  std::vector<Event> flags = run.All("flag");
  ASSERT_GE(flags.size(), count + 2u);
  EXPECT_EQ(flags[0].Int("value"), 1);
  for (int i = 0; i < count; ++i) {
    SCOPED_TRACE("slide " + std::to_string(i + 1));
    EXPECT_EQ(flags[i + 1].Int("value"), std::strchr(turns[i].options, 'F') ? 1 : 0);
    EXPECT_EQ(flags[i + 2].Tick() - flags[i + 1].Tick(), turns[i].ticks);
  }
  // With cuts, each change through the all-zero frame loads the next
  // palette within the tick at which the wait ended; a direct change loads
  // none.
  std::vector<Event> dacs = run.All("dac");
  size_t dac = 1;  // dacs[0] is slide 1's palette at the start
  for (int i = 0; i < count; ++i) {
    if (turns[i].direct) continue;
    SCOPED_TRACE("change after slide " + std::to_string(i + 1));
    ASSERT_LT(dac, dacs.size());
    EXPECT_EQ(dacs[dac].Tick(), flags[i + 2].Tick());
    EXPECT_EQ(dacs[dac].Str("rgb"), DacHex(TestPalette((i + 1) % count)));
    ++dac;
  }
}

// Slide 1 comes on at the second retrace (28.5 ms), its turn starts within
// tick 0 and its 0.25 s end on tick 5, 0.2746 s after the start: the cut to
// picture 2 happens there, inside frame 19 (0.2711 to 0.2854 s), and the
// next turn starts at that very moment.
TEST_F(KinetraRun, DirectCutOnTickFiveComesOnInFrameNineteen) {
  const uint64_t tick5 = (5ULL * 65536 * 1'000'000'000 + 1193182 - 1) / 1193182;
  std::vector<SlideSpec> slides = {Slide(1, 0.25), Slide(2, 10)};
  slides[0].DirectChange = 1;
  WriteShow(slides);
  struct Case {
    const char* what;
    double until;
  };
  for (const Case c : {Case{"frame 19 ends before the run", 1.0},
                       Case{"the run ends inside frame 19: its last frame", 0.28}}) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir_ / "frames");
    kinetra::RunOptions options = Options(c.until);
    options.FramesDir = dir_ / "frames";
    Outcome run = Run(options);
    EXPECT_EQ(run.Code, 124);
    std::vector<Event> flags = run.All("flag");
    ASSERT_GE(flags.size(), 3u);
    EXPECT_EQ(flags[2].Tick() - flags[1].Tick(), 5);
    EXPECT_EQ(flags[2].Str("t"), kinetra::FormatSeconds(tick5));

    std::map<long, fs::path> files = FrameFiles(dir_ / "frames");
    ASSERT_EQ(files.count(19), 1u) << "no frame 19";
    EXPECT_TRUE(ReadFrame(files[19]).Pixels == TestPicture(2));
    auto before = files.find(19);
    ASSERT_NE(before, files.begin());
    --before;
    EXPECT_LE(before->first, 18);
    EXPECT_TRUE(ReadFrame(before->second).Pixels == TestPicture(1)) << "frame " << before->first;
    EXPECT_EQ(files.rbegin()->first, 19) << "nothing changed after frame 19";
  }
}

// A key that enters the queue while the show waits is seen by the next
// keyboard poll at that very moment: text mode is set then. The key's codes
// are read once the text palette is back, which takes the starts of the next
// two retraces.
TEST_F(KinetraRun, KeyEndsTheShowAtTheMomentItArrives) {
  constexpr uint64_t kFrame = 14'268'123;
  WriteShow({Slide(1, 10), Slide(2, 10)});
  for (const char* at : {"0.3", "0.7", "1.3"}) {
    SCOPED_TRACE(at);
    kinetra::RunOptions options = Options(5);
    AddKey(options, std::string(at) + "=a");
    Outcome run = Run(options);
    EXPECT_EQ(run.Code, 0) << run.Err;
    uint64_t nanos = 0;
    ASSERT_EQ(kinetra::ParseSeconds(at, nanos), "");
    std::vector<Event> modes = run.All("mode");
    ASSERT_GE(modes.size(), 2u);
    EXPECT_EQ(modes[1].Int("bios"), 3);
    EXPECT_EQ(modes[1].Str("t"), at);
    EXPECT_EQ(modes[1].Tick() - run.Trace.front().Tick(),
              static_cast<long>(nanos * 1193182 / (65536 * 1'000'000'000ULL)));
    std::vector<Event> keys = run.All("key");
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0].Str("t"), kinetra::FormatSeconds((nanos / kFrame + 2) * kFrame));
  }
}

// The fade's own loads (which are black, how each component moves) are the
// display's unit tests; a whole run shows where they fall in the show.
TEST_F(KinetraRun, FadeMakesFortyThreePaletteLoads) {
  WriteShow({Slide(3, 10, 1, 0)});
  kinetra::RunOptions options = Options(4);
  options.FramesDir = dir_ / "frames";
  Outcome run = Run(options);
  EXPECT_EQ(run.Code, 124);
  // Between the switch to mode 13h and the first turn: the slide palette,
  // then the fade's 43 loads.
  std::vector<std::string> loads;
  bool graphics = false;
  for (const Event& e : run.Trace) {
    if (e.Ev() == "mode") graphics = e.Int("bios") == 0x13;
    if (e.Ev() == "flag" && graphics) break;
    if (e.Ev() == "dac" && graphics) loads.push_back(e.Str("rgb"));
  }
  ASSERT_EQ(loads.size(), 44u);
  const std::string palette = DacHex(TestPalette(3));
  EXPECT_EQ(loads[0], palette);
  EXPECT_NE(loads[1], palette);
  EXPECT_EQ(loads[43], palette);
}

// The slide record's entry effect reaches the display, and the frames show
// what it left. Each effect's steps and end, and the numbers that draw
// nothing, are the display's unit tests; here one of each kind: a cut, the
// fade, a stepped effect on the random orders the start-up built, and
// numbers below and above the effects.
TEST_F(KinetraRun, EntryEffectOfEachKindLeavesItsPictureOnScreen) {
  const std::array<uint8_t, 768> palette = TestPalette(5);
  for (int effect : {-1, 0, 1, 9, 12}) {
    SCOPED_TRACE("effect " + std::to_string(effect));
    fs::remove_all(dir_ / "frames");
    WriteShow({Slide(5, 10, static_cast<int16_t>(effect), 0)});
    kinetra::RunOptions options = Options(4);
    options.FramesDir = dir_ / "frames";
    Outcome run = Run(options);
    EXPECT_EQ(run.Code, 124);
    kinetra::IndexedImage frame = LastFrame(dir_ / "frames");
    ASSERT_EQ(frame.Width, 320u);
    ASSERT_EQ(frame.Height, 200u);
    // Numbers outside 0..11 draw nothing: the screen stays as the mode
    // switch cleared it.
    Bytes expected = effect >= 0 && effect <= 11 ? TestPicture(5) : Bytes(PictureSize, 0);
    EXPECT_TRUE(frame.Pixels == expected);
    for (int i = 0; i < 768; ++i) {
      ASSERT_EQ(frame.Palette8[i], (palette[i] * 255 + 31) / 63) << "component " << i;
    }
  }
}

TEST_F(KinetraRun, OneSlideShowCyclesOnItself) {
  WriteShow({Slide(7, 0.25)});
  Outcome run = Run(Options(3));
  EXPECT_EQ(run.Code, 124);
  std::vector<Event> flags = run.All("flag");
  ASSERT_GE(flags.size(), 8u);
  for (size_t i = 2; i < flags.size(); ++i) EXPECT_EQ(flags[i].Tick() - flags[i - 1].Tick(), 5);
  // Every turn reads slide 1 again and every change reloads its palette.
  long opensAfterFirstTurn = 0;
  int flagsSeen = 0;
  for (const Event& e : run.Trace) {
    if (e.Ev() == "flag") ++flagsSeen;
    if (flagsSeen >= 2 && e.Ev() == "open") {
      EXPECT_EQ(e.Int("code"), 0);
      ++opensAfterFirstTurn;
    }
  }
  EXPECT_EQ(opensAfterFirstTurn, static_cast<long>(flags.size()) - 1);
  for (const Event& dac : run.All("dac")) EXPECT_EQ(dac.Str("rgb"), DacHex(TestPalette(7)));
}

TEST_F(KinetraRun, DirectChangeKeepsThePalette) {
  // 1 -> 2 through the blank frame, 2 -> 3 directly, 3 -> 4 through the
  // blank frame: slide 3 shows with slide 2's palette, its own never loads.
  std::vector<SlideSpec> slides = {Slide(1, 1), Slide(2, 1), Slide(3, 1), Slide(4, 1)};
  slides[1].DirectChange = 1;
  WriteShow(slides);
  kinetra::RunOptions options = Options(3.8);
  options.FramesDir = dir_ / "frames";
  Outcome run = Run(options);
  EXPECT_EQ(run.Code, 124);
  std::vector<std::string> loads;
  for (const Event& e : run.All("dac")) loads.push_back(e.Str("rgb"));
  std::vector<std::string> expected = {DacHex(TestPalette(1)), DacHex(TestPalette(2)),
                                       DacHex(TestPalette(4))};
  EXPECT_EQ(loads, expected);

  // The last frame before slide 4's blank frame shows picture 3 in palette 2.
  std::vector<Event> flags = run.All("flag");
  ASSERT_GE(flags.size(), 5u);
  double slide3Ends = run.All("dac").back().T() - 0.05;
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(dir_ / "frames")) {
    long frame = std::stol(entry.path().filename().string().substr(6, 6));
    if ((frame + 1) / 70.086 < slide3Ends && (frame + 1) / 70.086 > flags[3].T()) {
      files.push_back(entry.path());
    }
  }
  ASSERT_FALSE(files.empty());
  std::sort(files.begin(), files.end());
  std::string png = ReadText(files.back());
  kinetra::IndexedImage frame;
  ASSERT_TRUE(kinetra::DecodeIndexedPng(Bytes(png.begin(), png.end()), frame));
  EXPECT_TRUE(frame.Pixels == TestPicture(3));
  EXPECT_EQ(frame.Palette8[3 * 100], (TestPalette(2)[3 * 100] * 255 + 31) / 63);
}

TEST_F(KinetraRun, KeyDuringFirstEntryEffectEndsShowAtFirstPollAndIsDrained) {
  struct Case {
    const char* key;
    std::vector<long> codes;  // as ReadKeyChar hands them out
  };
  for (const Case& c : {Case{"x", {'x'}}, Case{"F1", {0, 59}}, Case{"Esc", {27}}}) {
    SCOPED_TRACE(c.key);
    // Slide 1 comes on with a 1.6-second wipe; the key arrives during it.
    WriteShow({Slide(1, 5, 3, 0), Slide(2, 5)});
    kinetra::RunOptions options = Options(60);
    AddKey(options, std::string("0.5=") + c.key);
    Outcome run = Run(options);
    EXPECT_EQ(run.Code, 0) << run.Err;
    // After the first turn began: slide 2 is read, then text mode comes back
    // well before slide 1's five seconds, then the key is drained whole.
    std::vector<std::string> order;
    double textModeAt = 0;
    auto graphics = std::find_if(run.Trace.begin(), run.Trace.end(), [](const Event& e) {
      return e.Ev() == "mode" && e.Int("bios") == 0x13;
    });
    ASSERT_NE(graphics, run.Trace.end());
    for (auto e = graphics + 1; e != run.Trace.end(); ++e) {
      if (e->Ev() == "mode" && textModeAt == 0) textModeAt = e->T();
      if (e->Ev() == "flag" || e->Ev() == "open" || e->Ev() == "mode" || e->Ev() == "key") {
        order.push_back(e->Ev());
      }
    }
    ASSERT_GE(order.size(), 4u);
    EXPECT_EQ(order[0], "flag");
    EXPECT_EQ(order[1], "open");
    EXPECT_EQ(order[2], "mode");
    EXPECT_GT(textModeAt, 1.6);
    EXPECT_LT(textModeAt, 2.0);
    std::vector<long> codes;
    for (const Event& e : run.All("key")) codes.push_back(e.Int("code"));
    EXPECT_EQ(codes, c.codes);
    ASSERT_EQ(run.Screen.size(), 25u);
    EXPECT_FALSE(run.Screen[0].empty());
  }
}

TEST_F(KinetraRun, BinaryStopsAtUntilAndOnCtrlBreak) {
  WriteShow({Slide(1, 2), Slide(2, 2)});
  Outcome timed = RunBinary("--until 1.5");
  EXPECT_EQ(timed.Code, 124);
  EXPECT_NE(timed.Err.find("1.5 s"), std::string::npos) << timed.Err;
  ASSERT_FALSE(timed.Trace.empty());
  EXPECT_EQ(timed.Trace.back().Ev(), "exit");
  EXPECT_EQ(timed.Trace.back().Int("code"), 124);
  EXPECT_EQ(timed.Trace.back().Str("timeout"), "true");
  EXPECT_NEAR(timed.Trace.back().T(), 1.5, 1e-9);

  Outcome broken = RunBinary("--key 1=CtrlBreak");
  EXPECT_EQ(broken.Code, 255) << broken.Err;
  std::vector<std::string> console = broken.ConsoleTexts();
  ASSERT_FALSE(console.empty());
  EXPECT_EQ(console.back(), "^C");
  EXPECT_NE(std::find(broken.Screen.begin(), broken.Screen.end(), "^C"), broken.Screen.end());
  EXPECT_NE(broken.Out.find("^C"), std::string::npos);
}

}  // namespace
