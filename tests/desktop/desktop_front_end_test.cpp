// The desktop front end: key translation, terminal output, picture geometry,
// colours, and whole runs on SDL's dummy video driver (no display needed).
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "frontends/desktop/arguments.h"
#include "frontends/desktop/break_signal.h"
#include "frontends/desktop/desktop_player.h"
#include "frontends/desktop/draw_path.h"
#include "frontends/desktop/keyboard.h"
#include "frontends/desktop/picture.h"
#include "frontends/desktop/terminal.h"
#include "frontends/desktop/text_picture.h"
#include "frontends/desktop/window.h"
#include "frontends/realtime/pacing.h"
#include "kinetra/library/library_writer.h"
#include "kinetra/output_file.h"
#include "platform/host/code_page_437.h"
#include "platform/host/six_byte_real.h"
#include "platform/host/text_screen.h"
#include "tests/root_file_cases.h"
#include "tests/temp_folder.h"

namespace {

using desk::KeyAction;

struct KeyCase {
  const char* What;
  SDL_Scancode Position;
  Uint16 Mods;
  KeyAction Action;
  int Char;
  int Scan;
  bool CtrlBreak;
};

TEST(DesktopKeyboard, KeysBecomeTheBiosKeystrokesOfAUsKeyboard) {
  const KeyCase cases[] = {
      {"a", SDL_SCANCODE_A, KMOD_NONE, KeyAction::Queue, 'a', 0x1E, false},
      {"Shift+a", SDL_SCANCODE_A, KMOD_LSHIFT, KeyAction::Queue, 'A', 0x1E, false},
      {"Caps a", SDL_SCANCODE_A, KMOD_CAPS, KeyAction::Queue, 'A', 0x1E, false},
      {"Caps Shift+a", SDL_SCANCODE_A, KMOD_CAPS | KMOD_RSHIFT, KeyAction::Queue, 'a', 0x1E, false},
      {"Caps 1 stays a digit", SDL_SCANCODE_1, KMOD_CAPS, KeyAction::Queue, '1', 0x02, false},
      {"Shift+2", SDL_SCANCODE_2, KMOD_LSHIFT, KeyAction::Queue, '@', 0x03, false},
      {"Shift+quote", SDL_SCANCODE_APOSTROPHE, KMOD_LSHIFT, KeyAction::Queue, '"', 0x28, false},
      {"Ctrl+a", SDL_SCANCODE_A, KMOD_LCTRL, KeyAction::Queue, 1, 0x1E, false},
      {"Ctrl+z", SDL_SCANCODE_Z, KMOD_RCTRL, KeyAction::Queue, 26, 0x2C, false},
      {"Ctrl+c is a key", SDL_SCANCODE_C, KMOD_LCTRL, KeyAction::Queue, 3, 0x2E, false},
      {"Ctrl+2", SDL_SCANCODE_2, KMOD_LCTRL, KeyAction::Queue, 0, 0x03, false},
      {"Ctrl+[", SDL_SCANCODE_LEFTBRACKET, KMOD_LCTRL, KeyAction::Queue, 27, 0x1A, false},
      {"Ctrl+1 queues nothing", SDL_SCANCODE_1, KMOD_LCTRL, KeyAction::None, 0, 0, false},
      {"Alt+a", SDL_SCANCODE_A, KMOD_LALT, KeyAction::Queue, 0, 0x1E, false},
      {"Alt+1", SDL_SCANCODE_1, KMOD_LALT, KeyAction::Queue, 0, 0x78, false},
      {"Esc", SDL_SCANCODE_ESCAPE, KMOD_NONE, KeyAction::Queue, 27, 0x01, false},
      {"Enter", SDL_SCANCODE_RETURN, KMOD_NONE, KeyAction::Queue, 13, 0x1C, false},
      {"Ctrl+Enter", SDL_SCANCODE_RETURN, KMOD_LCTRL, KeyAction::Queue, 10, 0x1C, false},
      {"Backspace", SDL_SCANCODE_BACKSPACE, KMOD_NONE, KeyAction::Queue, 8, 0x0E, false},
      {"Shift+Tab", SDL_SCANCODE_TAB, KMOD_LSHIFT, KeyAction::Queue, 0, 0x0F, false},
      {"Space", SDL_SCANCODE_SPACE, KMOD_NONE, KeyAction::Queue, ' ', 0x39, false},
      {"F1", SDL_SCANCODE_F1, KMOD_NONE, KeyAction::Queue, 0, 59, false},
      {"F10", SDL_SCANCODE_F10, KMOD_NONE, KeyAction::Queue, 0, 68, false},
      {"F11", SDL_SCANCODE_F11, KMOD_NONE, KeyAction::Queue, 0, 133, false},
      {"F12", SDL_SCANCODE_F12, KMOD_NONE, KeyAction::Queue, 0, 134, false},
      {"Shift+F1", SDL_SCANCODE_F1, KMOD_LSHIFT, KeyAction::Queue, 0, 84, false},
      {"Home", SDL_SCANCODE_HOME, KMOD_NONE, KeyAction::Queue, 0, 71, false},
      {"Up", SDL_SCANCODE_UP, KMOD_NONE, KeyAction::Queue, 0, 72, false},
      {"PgUp", SDL_SCANCODE_PAGEUP, KMOD_NONE, KeyAction::Queue, 0, 73, false},
      {"Left", SDL_SCANCODE_LEFT, KMOD_NONE, KeyAction::Queue, 0, 75, false},
      {"Right", SDL_SCANCODE_RIGHT, KMOD_NONE, KeyAction::Queue, 0, 77, false},
      {"End", SDL_SCANCODE_END, KMOD_NONE, KeyAction::Queue, 0, 79, false},
      {"Down", SDL_SCANCODE_DOWN, KMOD_NONE, KeyAction::Queue, 0, 80, false},
      {"PgDn", SDL_SCANCODE_PAGEDOWN, KMOD_NONE, KeyAction::Queue, 0, 81, false},
      {"Ins", SDL_SCANCODE_INSERT, KMOD_NONE, KeyAction::Queue, 0, 82, false},
      {"Del", SDL_SCANCODE_DELETE, KMOD_NONE, KeyAction::Queue, 0, 83, false},
      {"Ctrl+Left", SDL_SCANCODE_LEFT, KMOD_LCTRL, KeyAction::Queue, 0, 115, false},
      {"keypad 7 without Num Lock", SDL_SCANCODE_KP_7, KMOD_NONE, KeyAction::Queue, 0, 71, false},
      {"keypad 7 with Num Lock", SDL_SCANCODE_KP_7, KMOD_NUM, KeyAction::Queue, '7', 71, false},
      {"keypad Enter", SDL_SCANCODE_KP_ENTER, KMOD_NONE, KeyAction::Queue, 13, 0x1C, false},
      {"Ctrl+Pause", SDL_SCANCODE_PAUSE, KMOD_LCTRL, KeyAction::Queue, 0, 0, true},
      {"Pause alone", SDL_SCANCODE_PAUSE, KMOD_NONE, KeyAction::None, 0, 0, false},
      {"Shift alone", SDL_SCANCODE_LSHIFT, KMOD_LSHIFT, KeyAction::None, 0, 0, false},
      {"Alt+Enter", SDL_SCANCODE_RETURN, KMOD_RALT, KeyAction::ToggleFullscreen, 0, 0, false},
      {"Alt+keypad Enter", SDL_SCANCODE_KP_ENTER, KMOD_LALT, KeyAction::ToggleFullscreen, 0, 0,
       false},
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(c.What);
    const desk::KeyResult r = desk::TranslateKey(c.Position, c.Mods);
    EXPECT_EQ(r.Action, c.Action);
    if (c.Action != KeyAction::Queue) continue;
    EXPECT_EQ(r.Key.Char, c.Char);
    EXPECT_EQ(r.Key.Scan, c.Scan);
    EXPECT_EQ(r.Key.CtrlBreak, c.CtrlBreak);
  }
}

TEST(DesktopTerminal, AttributesBecomeColourSequences) {
  EXPECT_EQ(desk::AttributeSgr(0x07), "");                 // the terminal's own colours
  EXPECT_EQ(desk::AttributeSgr(0x1F), "\x1b[0;97;44m");    // bright white on blue
  EXPECT_EQ(desk::AttributeSgr(0x4E), "\x1b[0;93;41m");    // yellow on red
  EXPECT_EQ(desk::AttributeSgr(0x17), "\x1b[0;37;44m");    // light grey on blue
  EXPECT_EQ(desk::AttributeSgr(0x86), "\x1b[0;33;40;5m");  // blinking brown on black
  EXPECT_EQ(desk::AttributeSgr(0x00), "\x1b[0;30;40m");
}

TEST(DesktopTerminal, LinesAreResetAtTheirEndAndPlainWithoutATerminal) {
  EXPECT_EQ(desk::ConsoleLineBytes("Hello", 0x07, true), "\rHello\n");
  EXPECT_EQ(desk::ConsoleLineBytes("Hello", 0x17, true), "\r\x1b[0;37;44mHello\x1b[0m\n");
  EXPECT_EQ(desk::ConsoleLineBytes("Hello", 0x17, false), "Hello\n");
  EXPECT_EQ(desk::ConsoleLineBytes("", 0x07, false), "\n");
  EXPECT_EQ(desk::ConsoleClearBytes(0x07, true), "\x1b[2J\x1b[H");
  EXPECT_EQ(desk::ConsoleClearBytes(0x17, true), "\x1b[0;37;44m\x1b[2J\x1b[H\x1b[0m");
  EXPECT_EQ(desk::ConsoleClearBytes(0x17, false), "");
}

TEST(DesktopTerminal, TextIsCodePage437AndCannotControlTheTerminal) {
  // An escape byte in the text (the root file name comes from the library's
  // author) is shown as the PC shows it, an arrow, and never reaches the
  // terminal as a control code.
  const std::string shown = desk::ConsoleLineBytes("A\x1b[2JB\x07", 0x07, true);
  EXPECT_EQ(shown, "\rA\u2190[2JB\u2022\n");
  EXPECT_EQ(Cp437ToUtf8("\x82t\xe9 \xdb\xff"), "\u00e9t\u0398 \u2588\u00a0");
  EXPECT_EQ(Cp437ToUtf8(std::string("\0\x7f", 2)), " \u2302");
}

TEST(DesktopPicture, FourByThreeRectangleCentredWithBars) {
  struct Case {
    int W, H;
    SDL_Rect Expected;
  } cases[] = {
      {1280, 960, {0, 0, 1280, 960}},  {1000, 500, {167, 0, 666, 500}},
      {800, 1000, {0, 200, 800, 600}}, {1920, 1080, {240, 0, 1440, 1080}},
      {321, 241, {0, 0, 321, 240}},    {1, 1, {0, 0, 1, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.W) + "x" + std::to_string(c.H));
    const SDL_Rect r = desk::PictureRect(c.W, c.H);
    EXPECT_EQ(r.x, c.Expected.x);
    EXPECT_EQ(r.y, c.Expected.y);
    EXPECT_EQ(r.w, c.Expected.w);
    EXPECT_EQ(r.h, c.Expected.h);
  }
}

TEST(DesktopPicture, DefaultWindowSizeFitsTheDesktop) {
  int w = 0, h = 0;
  desk::DefaultWindowSize(1920, 1040, w, h);
  EXPECT_EQ(w * 1000 + h, 1280 * 1000 + 960);
  desk::DefaultWindowSize(1366, 740, w, h);
  EXPECT_EQ(w * 1000 + h, 640 * 1000 + 480);
  desk::DefaultWindowSize(1280, 800, w, h);
  EXPECT_EQ(w * 1000 + h, 960 * 1000 + 720);
  desk::DefaultWindowSize(300, 200, w, h);  // nothing fits: the smallest
  EXPECT_EQ(w * 1000 + h, 640 * 1000 + 480);
}

TEST(DesktopPicture, DacComponentsWidenToEightBitsRounded) {
  for (int v = 0; v < 64; ++v) {
    const double exact = v * 255.0 / 63.0;
    EXPECT_LE(std::abs(WidenDacComponent(static_cast<Byte>(v)) - exact), 0.5) << v;
  }
  EXPECT_EQ(WidenDacComponent(0), 0);
  EXPECT_EQ(WidenDacComponent(63), 255);
  EXPECT_EQ(WidenDacComponent(0x40 | 21), 85);  // the DAC keeps 6 bits

  Byte dac[768] = {};
  dac[3 * 5 + 0] = 63;
  dac[3 * 5 + 1] = 32;
  dac[3 * 5 + 2] = 1;
  dac[3 * 200 + 2] = 63;
  std::vector<Byte> video(64000, 5);
  video[319] = 200;
  video[63999] = 0;
  std::vector<Uint32> out(64000);
  desk::ConvertFrame(video.data(), dac, out.data());
  EXPECT_EQ(out[0], 0xFFFF8204u);
  EXPECT_EQ(out[319], 0xFF0000FFu);
  EXPECT_EQ(out[63999], 0xFF000000u);
}

TEST(DesktopPicture, OnlyTheChangedPartIsRedrawn) {
  std::vector<Byte> shown(64000, 0), now(64000, 0);
  Byte shownDac[768] = {}, dac[768] = {};
  auto diff = [&] { return desk::FrameDifference(shown.data(), shownDac, now.data(), dac); };
  EXPECT_TRUE(diff().Empty());
  now[5 * 320 + 7] = 1;  // one pixel
  desk::DirtyRect r = diff();
  EXPECT_EQ((std::vector<int>{r.Left, r.Top, r.Right, r.Bottom}), (std::vector<int>{7, 5, 8, 6}));
  now[199 * 320 + 0] = 3;  // and the last row's first pixel: the box around both
  r = diff();
  EXPECT_EQ((std::vector<int>{r.Left, r.Top, r.Right, r.Bottom}), (std::vector<int>{0, 5, 8, 200}));
  now = shown;
  dac[3 * 255 + 2] = 1;  // any DAC entry may be on any pixel: all of it
  r = diff();
  EXPECT_EQ((std::vector<int>{r.Left, r.Top, r.Right, r.Bottom}),
            (std::vector<int>{0, 0, 320, 200}));
  dac[3 * 255 + 2] = 0x40;  // the DAC keeps 6 bits
  EXPECT_TRUE(diff().Empty());
}

// The cells of the text screen redrawn between two frames: the cursor's blink
// one cell, a moved cursor its old and new cells, a palette change all.
TEST(DesktopPicture, OnlyTheChangedCellsOfTheTextScreenAreRedrawn) {
  TextScreen shown;
  shown.CursorShown = true;
  shown.CursorRow = 4;
  shown.CursorColumn = 7;
  const Byte shownDac[768] = {};
  struct Case {
    const char* What;
    std::function<void(TextScreen&, Byte*)> Change;
    std::vector<int> Cells;  // left, top, right, bottom
  } cases[] = {
      {"nothing", [](TextScreen&, Byte*) {}, {0, 0, 0, 0}},
      {"the cursor blinks off", [](TextScreen& s, Byte*) { s.CursorShown = false; }, {7, 4, 8, 5}},
      {"the cursor moves",
       [](TextScreen& s, Byte*) { s.CursorRow = 6, s.CursorColumn = 2; },
       {2, 4, 8, 7}},
      {"two characters",
       [](TextScreen& s, Byte*) {
         s.Cells[(1 * 80 + 70) * 2] = 'x', s.Cells[(9 * 80 + 3) * 2 + 1] = 0x1F;
       },
       {3, 1, 71, 10}},
      {"the last cell", [](TextScreen& s, Byte*) { s.Cells[4000 - 2] = 'z'; }, {79, 24, 80, 25}},
      {"a DAC entry", [](TextScreen&, Byte* dac) { dac[3 * 7 + 1] = 5; }, {0, 0, 80, 25}},
      {"only the DAC's unused bits",
       [](TextScreen&, Byte* dac) { dac[3 * 7 + 1] = 0x40; },
       {0, 0, 0, 0}},
      {"a palette register",
       [](TextScreen& s, Byte*) { s.PaletteRegisters[3] = 9; },
       {0, 0, 80, 25}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    TextScreen now = shown;
    Byte dac[768] = {};
    c.Change(now, dac);
    const desk::DirtyRect r = desk::TextDifference(shown, shownDac, now, dac);
    EXPECT_EQ((std::vector<int>{r.Left, r.Top, r.Right, r.Bottom}), c.Cells);
  }
}

TEST(DesktopPicture, SoftwareOpenGlIsNotUsedForTheWindow) {
  using desk::DrawPath;
  struct Case {
    const char* What;
    desk::GraphicsHost Host;
    DrawPath Expected;
  } cases[] = {
      {"X11 with a GPU and DRI", {false, false, "x11", true, true}, DrawPath::Renderer},
      {"Xvfb on a machine with a GPU", {false, false, "x11", true, false}, DrawPath::Framebuffer},
      {"X11 without a GPU", {false, false, "x11", false, true}, DrawPath::Framebuffer},
      {"Wayland with a GPU", {false, false, "wayland", true, false}, DrawPath::Renderer},
      {"Wayland without a GPU", {false, false, "wayland", false, false}, DrawPath::Framebuffer},
      {"LIBGL_ALWAYS_SOFTWARE", {false, true, "x11", true, true}, DrawPath::Framebuffer},
      {"SDL_RENDER_DRIVER decides", {true, true, "x11", false, false}, DrawPath::Renderer},
      {"dummy driver", {false, false, "dummy", true, false}, DrawPath::Framebuffer},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    EXPECT_EQ(desk::ChooseDrawPath(c.Host), c.Expected);
  }
}

TEST(DesktopArguments, TheCommandLineIsReadInOrder) {
  using Action = desk::Arguments::Action;
  struct Case {
    std::vector<const char*> Args;
    Action What;
    const char* RootFile;
    bool Fullscreen;
    const char* Problem;  // a part of the refusal
  } cases[] = {
      {{}, Action::Play, "", false, ""},
      {{"SHOW.EXE"}, Action::Play, "SHOW.EXE", false, ""},
      {{"--fullscreen", "../a b/show.exe"}, Action::Play, "../a b/show.exe", true, ""},
      {{"--fullscreen", "--window"}, Action::Play, "", false, ""},
      {{"--window", "x", "--fullscreen"}, Action::Play, "x", true, ""},
      {{"--", "--help"}, Action::Play, "--help", false, ""},
      {{"--", "-"}, Action::Play, "-", false, ""},
      {{"-"}, Action::Play, "-", false, ""},
      {{"--", "a", "b"}, Action::Refuse, "", false, "one root file at a time: 'a' and 'b'"},
      {{"--help"}, Action::Help, "", false, ""},
      {{"-h", "--bogus"}, Action::Help, "", false, ""},
      {{"a", "--version"}, Action::Version, "", false, ""},
      {{"--bogus", "--help"}, Action::Refuse, "", false, "unknown option '--bogus'"},
      {{"-f"}, Action::Refuse, "", false, "unknown option '-f'"},
      {{"--fullscreen=1"}, Action::Refuse, "", false, "unknown option '--fullscreen=1'"},
      {{"a", "b"}, Action::Refuse, "", false, "one root file at a time: 'a' and 'b'"},
      {{""}, Action::Refuse, "", false, "empty"},
  };
  for (const Case& c : cases) {
    std::vector<const char*> argv{"talonix"};
    argv.insert(argv.end(), c.Args.begin(), c.Args.end());
    std::string what;
    for (const char* a : c.Args) what += std::string("[") + a + "]";
    SCOPED_TRACE(what);
    const desk::Arguments a = desk::ParseArguments(static_cast<int>(argv.size()), argv.data());
    EXPECT_EQ(a.What, c.What);
    if (c.What == Action::Refuse) {
      EXPECT_NE(a.Problem.find(c.Problem), std::string::npos) << a.Problem;
      continue;
    }
    if (c.What != Action::Play) continue;
    EXPECT_EQ(a.RootFile.string(), c.RootFile);
    EXPECT_EQ(a.Fullscreen, c.Fullscreen);
  }
}

TEST(DesktopArguments, TheShowIsNamedAfterItsRootFile) {
  EXPECT_EQ(desk::BuiltInName(), "TALONIX");
  EXPECT_EQ(desk::ShowName(""), "TALONIX");
  EXPECT_EQ(desk::ShowName("DEMO.EXE"), "DEMO");
  EXPECT_EQ(desk::ShowName("../shows/My Show.exe"), "My Show");
  EXPECT_EQ(desk::ShowName("/tmp/old.show.exe"), "old.show");
  EXPECT_EQ(desk::ShowName("demo"), "demo");
  EXPECT_NE(desk::UsageText().find("TALONIX.EXE"), std::string::npos);
  EXPECT_EQ(desk::VersionText().rfind("talonix ", 0), 0u);
}

TEST(DesktopArguments, OnlyAReadableRegularFileIsPlayed) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("talonix-args-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  kinetra::WriteFileAtomically(dir / "show.exe", talonix_test::CaseShow(1));
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0644), 0);
  EXPECT_EQ(desk::RootFileProblem(dir / "show.exe"), "");
  const std::string where = "talonix: cannot play '" + dir.string();
  EXPECT_EQ(desk::RootFileProblem(dir / "none.exe"), where + "/none.exe': no such file");
  EXPECT_EQ(desk::RootFileProblem(dir / "show.exe" / "x"), where + "/show.exe/x': no such file");
  EXPECT_EQ(desk::RootFileProblem(dir), where + "': a folder, not a root file");
  // A named pipe is refused at once, not waited on.
  EXPECT_EQ(desk::RootFileProblem(dir / "pipe"), where + "/pipe': not a regular file");
  if (::geteuid() != 0) {
    fs::permissions(dir / "show.exe", fs::perms::none);
    EXPECT_EQ(desk::RootFileProblem(dir / "show.exe"),
              where + "/show.exe': " + std::strerror(EACCES));
  }
  fs::remove_all(dir);
}

// A file that is plainly no show is refused in one line before a window
// opens; a root file is played whatever its player part, and one whose
// picture the player cannot read is left to the player.
TEST(DesktopArguments, AFileThatIsNoShowIsRefusedByWhatItIsNot) {
  talonix_test::TempFolder temp{"talonix-args"};
  for (const talonix_test::RootFileCase& c : talonix_test::RootFileCases()) {
    SCOPED_TRACE(c.Name);
    const std::filesystem::path file = temp.Path() / c.Name;
    kinetra::WriteFileAtomically(file, c.Bytes);
    EXPECT_EQ(
        desk::RootFileProblem(file),
        c.Verdict.empty() ? "" : "talonix: cannot play '" + file.string() + "': " + c.Verdict);
  }
}

// ---- whole runs on SDL's dummy video driver ----

namespace fs = std::filesystem;

// A show of two slides in a fresh directory, the current directory while the
// run lasts.
class DesktopRun : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    std::vector<kinetra::SlideSpec> slides(2);
    for (size_t i = 0; i < slides.size(); ++i) {
      slides[i].Picture.assign(PictureSize, static_cast<uint8_t>(i + 1));
      slides[i].Palette[3 * (i + 1)] = 63;
      slides[i].DisplayTime = DoubleToSixByteReal(0.25);
    }
    kinetra::WriteFileAtomically(dir_ / "TALONIX.EXE", kinetra::BuildRootFile(slides));
    previous_ = fs::current_path();
    fs::current_path(dir_);
  }
  void TearDown() override { fs::current_path(previous_); }

  talonix_test::TempFolder temp_{"talonix-desktop"};
  const fs::path dir_ = temp_.Path();
  fs::path previous_;
};

// Records what the program says and reads, and at the start of each slide's
// turn runs the next of `Actions` (the window is open then).
class Recorder : public desk::DesktopPlayer {
 public:
  std::vector<std::string> Lines;
  std::vector<int> KeysRead;
  std::vector<std::function<void(Recorder&)>> Actions;
  std::vector<bool> Fullscreen;  // the window's state at each turn
  std::function<void(Recorder&)> OnPresent;

  void ConsoleLine(const emu::Machine&, std::string_view text) override {
    Lines.emplace_back(text);
  }
  void KeyRead(const emu::Machine&, Byte code) override { KeysRead.push_back(code); }
  void ShowFlagWritten(const emu::Machine& m, Byte) override {
    if (m.BiosMode() != 0x13) return;
    Fullscreen.push_back(Window() && (SDL_GetWindowFlags(Window()) & SDL_WINDOW_FULLSCREEN) != 0);
    if (turn_ < Actions.size()) Actions[turn_++](*this);
  }

 protected:
  void Presented(const emu::Machine&, uint64_t) override {
    if (OnPresent) OnPresent(*this);
  }

 private:
  size_t turn_ = 0;
};

void PushKey(SDL_Scancode position, Uint16 mods) {
  SDL_Event e{};
  e.type = SDL_KEYDOWN;
  e.key.keysym.scancode = position;
  e.key.keysym.mod = mods;
  SDL_PushEvent(&e);
}

emu::RunResult RunPlayer(Recorder& player, double seconds, const desk::Arguments& arguments = {}) {
  std::string error;
  EXPECT_TRUE(player.Open(error)) << error;
  emu::Config config = player.MakeConfig(arguments);
  config.UntilNanos = static_cast<uint64_t>(seconds * 1e9);
  const emu::RunResult result = emu::Run(config);
  player.Close();
  return result;
}

TEST_F(DesktopRun, WindowKeysReachTheProgramButAltEnterTogglesFullscreen) {
  Recorder player;
  player.Actions = {
      [](Recorder&) { PushKey(SDL_SCANCODE_RETURN, KMOD_LALT); },
      [](Recorder&) { PushKey(SDL_SCANCODE_F1, KMOD_NONE); },
  };
  const emu::RunResult result = RunPlayer(player, 5);
  EXPECT_EQ(result.ExitCode, 0);
  // Alt+Enter switched the window to fullscreen.
  EXPECT_EQ(player.Fullscreen, (std::vector<bool>{false, true}));
  // The show's drain reads the F1 keystroke as 0 and its scan code; Alt+Enter
  // queued nothing.
  EXPECT_EQ(player.KeysRead, (std::vector<int>{0, 59}));
  ASSERT_GE(player.Lines.size(), 5u);
  EXPECT_EQ(player.Lines.back(), "");
}

// A root file given by its path plays from its own folder whatever its name,
// case and permissions, while the current directory's file of the built-in
// name (here no show at all) is never read; the window bears the show's name.
TEST_F(DesktopRun, AGivenRootFilePlaysFromAnyFolder) {
  const fs::path elsewhere = dir_ / "shows" / "Old Show.Exe";
  fs::create_directories(elsewhere.parent_path());
  fs::rename(dir_ / "TALONIX.EXE", elsewhere);
  fs::permissions(elsewhere, fs::perms::owner_read | fs::perms::group_read);
  kinetra::WriteFileAtomically(dir_ / "TALONIX.EXE", kinetra::Bytes{0});
  struct Opened : Recorder {
    std::vector<std::string> Names;
    void FileOpened(const emu::Machine&, std::string_view name, Word code) override {
      Names.push_back(std::string(name) + "=" + std::to_string(code));
    }
  } player;
  std::vector<std::string> titles;
  player.Actions = {[&titles](Recorder& r) {
                      titles.emplace_back(SDL_GetWindowTitle(r.Window()));
                      PushKey(SDL_SCANCODE_RETURN, KMOD_LALT);
                    },
                    [](Recorder&) { PushKey(SDL_SCANCODE_F1, KMOD_NONE); }};
  desk::Arguments arguments;
  arguments.RootFile = fs::path("shows") / "Old Show.Exe";
  arguments.Fullscreen = true;
  const emu::RunResult result = RunPlayer(player, 5, arguments);
  EXPECT_EQ(result.ExitCode, 0);
  EXPECT_EQ(titles, (std::vector<std::string>{"Old Show"}));
  // Opened fullscreen; Alt+Enter made it a window.
  EXPECT_EQ(player.Fullscreen, (std::vector<bool>{true, false}));
  EXPECT_EQ(player.KeysRead, (std::vector<int>{0, 59}));
  // The player opened its root file under its built-in name: the file given.
  ASSERT_FALSE(player.Names.empty());
  for (const std::string& name : player.Names) EXPECT_EQ(name, "TALONIX.exe=0");
  ASSERT_GE(player.Lines.size(), 5u);
  EXPECT_EQ(player.Lines.back(), "");
}

// Without a root file the player looks in the current directory, as on DOS:
// a read-only root file there is refused as DOS refuses it.
TEST_F(DesktopRun, WithoutARootFileTheCurrentDirectoryIsSearchedAsOnDos) {
  fs::permissions(dir_ / "TALONIX.EXE", fs::perms::owner_read);
  Recorder player;
  const emu::RunResult result = RunPlayer(player, 5);
  EXPECT_EQ(result.ExitCode, 0);
  ASSERT_FALSE(player.Lines.empty());
  EXPECT_EQ(player.Lines.back(), "Kinetra aborted.  Could not find root file \"TALONIX.exe\".");
}

TEST_F(DesktopRun, ClosingTheWindowEndsTheShowAsAKeyDoes) {
  Recorder player;
  player.Actions = {[](Recorder&) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = SDL_WINDOWEVENT_CLOSE;
    SDL_PushEvent(&e);
  }};
  const emu::RunResult result = RunPlayer(player, 5);
  EXPECT_EQ(result.ExitCode, 0);
  EXPECT_FALSE(result.TimedOut);
  EXPECT_EQ(player.KeysRead, (std::vector<int>{27}));
  ASSERT_GE(player.Lines.size(), 5u);
  EXPECT_EQ(player.Lines.back(), "");
}

TEST_F(DesktopRun, InterruptSignalIsCtrlBreak) {
  Recorder player;
  desk::InstallBreakSignal();
  player.Actions = {[](Recorder&) { raise(SIGINT); }};
  const emu::RunResult result = RunPlayer(player, 5);
  signal(SIGINT, SIG_DFL);
  EXPECT_EQ(result.ExitCode, 255);
  ASSERT_FALSE(player.Lines.empty());
  EXPECT_EQ(player.Lines.back(), "^C");
}

// The window's framebuffer at each turn: the slide's colour must fill the 4:3
// picture and the bars stay black, also after a resize to another shape.
TEST_F(DesktopRun, TheFramebufferShowsEachSlideScaledWithBars) {
  Recorder player;
  std::vector<std::string> seen;
  auto look = [&seen](Recorder& r) {
    SDL_Surface* s = SDL_GetWindowSurface(r.Window());
    ASSERT_NE(s, nullptr);
    const SDL_Rect pic = desk::PictureRect(s->w, s->h);
    auto at = [s](int x, int y) {
      return *reinterpret_cast<const Uint32*>(static_cast<const Uint8*>(s->pixels) + y * s->pitch +
                                              x * 4) &
             0xFFFFFFu;
    };
    char text[96];
    std::snprintf(text, sizeof text, "%dx%d centre %06X corner %06X bar %06X", s->w, s->h,
                  at(pic.x + pic.w / 2, pic.y + pic.h / 2),
                  at(pic.x + pic.w - 1, pic.y + pic.h - 1),
                  pic.x > 0   ? at(pic.x - 1, pic.y)
                  : pic.y > 0 ? at(pic.x, pic.y - 1)
                              : 0u);
    // Every distinct picture shown (the show also passes through black).
    if (std::find(seen.begin(), seen.end(), text) == seen.end()) seen.emplace_back(text);
  };
  player.OnPresent = look;
  player.Actions = {
      [](Recorder&) {},
      [](Recorder& r) { SDL_SetWindowSize(r.Window(), 1000, 500); },
  };
  const emu::RunResult result = RunPlayer(player, 1.5);
  EXPECT_TRUE(result.TimedOut);
  if (player.DrawPathName() != "framebuffer" && seen.empty()) GTEST_SKIP();
  // Both slides are red (index 1 and index 2, each with its own palette); the
  // second look sees slide 2 drawn whole in the resized window.
  auto shown = [&seen](const char* what) {
    return std::find(seen.begin(), seen.end(), what) != seen.end();
  };
  EXPECT_TRUE(shown("960x720 centre FF0000 corner FF0000 bar 000000" /* no bars */))
      << ::testing::PrintToString(seen);
  EXPECT_TRUE(shown("1000x500 centre FF0000 corner FF0000 bar 000000"))
      << ::testing::PrintToString(seen);
}

// The window's framebuffer against the renderer's drawing of `screen`
// through `dac`, nearest neighbour at 4:3 as the window scales: the number
// of window pixels that differ.
long TextScreenDifference(SDL_Window* window, const TextScreen& screen, const Byte* dac) {
  std::vector<uint8_t> dots(static_cast<size_t>(kTextScreenWidth) * kTextScreenHeight);
  DrawTextScreen(screen, dots.data());
  std::vector<Uint32> pixels(dots.size());
  desk::ConvertPart(dots.data(), kTextScreenWidth, dac, pixels.data(),
                    desk::DirtyRect{0, 0, kTextScreenWidth, kTextScreenHeight});
  SDL_Surface* s = SDL_GetWindowSurface(window);
  const SDL_Rect pic = desk::PictureRect(s->w, s->h);
  long wrong = 0;
  for (int y = 0; y < pic.h; ++y) {
    const Uint32* row = reinterpret_cast<const Uint32*>(static_cast<const Uint8*>(s->pixels) +
                                                        (pic.y + y) * s->pitch) +
                        pic.x;
    const int dy = y * kTextScreenHeight / pic.h;
    for (int x = 0; x < pic.w; ++x) {
      const Uint32 dot =
          pixels[static_cast<size_t>(dy) * kTextScreenWidth + x * kTextScreenWidth / pic.w];
      wrong += (row[x] & 0xFFFFFFu) != (dot & 0xFFFFFFu);
    }
  }
  return wrong;
}

// Where no terminal shows the console, the window keeps the closing notice
// after the end, drawn as the emulated PC's text screen is drawn by the
// renderer, until a key; the exit code is the program's.
TEST_F(DesktopRun, WithoutATerminalTheWindowKeepsTheClosingNoticeUntilAKey) {
  struct Keeper : Recorder {
    TextScreen Screen;
    Byte Dac[768] = {};
    void Exited(const emu::Machine& m, int code) override {
      Recorder::Exited(m, code);
      Screen = m.TextDisplay();
      std::memcpy(Dac, m.Dac(), sizeof Dac);
    }
  } player;
  player.Actions = {[](Recorder&) { PushKey(SDL_SCANCODE_SPACE, KMOD_NONE); }};
  player.KeepLastScreen(true);
  std::string error;
  ASSERT_TRUE(player.Open(error)) << error;
  emu::Config config = player.MakeConfig();
  config.UntilNanos = 5'000'000'000;
  const emu::RunResult result = emu::Run(config);
  EXPECT_EQ(result.ExitCode, 0);
  EXPECT_FALSE(result.TimedOut);
  ASSERT_NE(player.Window(), nullptr);  // kept open
  ASSERT_GE(player.Lines.size(), 5u);
  EXPECT_EQ(player.Screen.Cells[0], player.Lines[player.Lines.size() - 5][0]);
  // A key ends the wait.
  PushKey(SDL_SCANCODE_RETURN, KMOD_NONE);
  player.HoldLastScreen();
  if (player.DrawPathName() == "framebuffer") {
    TextScreen off = player.Screen;
    off.CursorShown = false;
    const long on = TextScreenDifference(player.Window(), player.Screen, player.Dac);
    EXPECT_TRUE(on == 0 || TextScreenDifference(player.Window(), off, player.Dac) == 0) << on;
  }
  player.Close();
}

// A SIGINT asks the process to end: no screen is kept after it, and the
// program's code for Ctrl-Break stands.
TEST_F(DesktopRun, AfterASignalTheWindowIsNotKept) {
  Recorder player;
  desk::InstallBreakSignal();
  player.KeepLastScreen(true);
  player.Actions = {[](Recorder&) { raise(SIGINT); }};
  std::string error;
  ASSERT_TRUE(player.Open(error)) << error;
  emu::Config config = player.MakeConfig();
  config.UntilNanos = 5'000'000'000;
  const emu::RunResult result = emu::Run(config);
  signal(SIGINT, SIG_DFL);
  EXPECT_EQ(result.ExitCode, 255);
  EXPECT_EQ(player.Window(), nullptr);  // closed at the end, as with a terminal
  player.HoldLastScreen();              // returns at once
  player.Close();
}

TEST_F(DesktopRun, TheShowDoesNotRunAheadOfRealTime) {
  Recorder player;
  const auto start = std::chrono::steady_clock::now();
  const emu::RunResult result = RunPlayer(player, 0.6);
  const double real =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_TRUE(result.TimedOut);
  // Real time catches up with the machine at each tick and changed frame;
  // after the last of them the machine may lead by what is not worth a
  // sleep, so the run's end may come that much early.
  EXPECT_GE(real, 0.6 - static_cast<double>(realtime::kUsefulLead) / 1e9);
}

}  // namespace
