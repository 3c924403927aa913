// The emulated PC's text screen, console layer, keyboard and run-time error
// stop.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/emulated/emulated_pc.h"
#include "platform/machine.h"
#include "platform/runtime.h"

namespace {

// A length-prefixed copy of `text`.
std::vector<Byte> Line(const std::string& text) {
  // The count is one byte, so a text of 256 characters would wrap to a length of 0; the longest
  // line used here has 81.
  std::vector<Byte> line{static_cast<Byte>(text.size())};
  line.insert(line.end(), text.begin(), text.end());
  return line;
}

// The temporary vector lives until the end of the full expression, so the pointer stays valid for
// the whole call.
void WriteLine(const std::string& text) { ConsoleWriteLine(Line(text).data()); }

// Records what the machine reports. The config holds a bare pointer to it, so a log is declared
// before the boot and has to outlive the run.
class ConsoleLog : public emu::Observer {
 public:
  std::vector<std::string> Lines;
  std::vector<Byte> KeysRead;
  // Empty until the program ends, which keeps "still running" apart from an exit with code 0.
  std::optional<int> ExitCode;
  int Clears = 0;
  void ConsoleLine(const emu::Machine&, std::string_view text) override {
    // The view is copied, as the log is read after the callback has returned.
    Lines.emplace_back(text);
  }
  void ConsoleCleared(const emu::Machine&) override { ++Clears; }
  void KeyRead(const emu::Machine&, Byte code) override { KeysRead.push_back(code); }
  void Exited(const emu::Machine&, int code) override { ExitCode = code; }
};

emu::Machine& BootWith(ConsoleLog* log = nullptr, std::vector<emu::ScriptedKey> keys = {}) {
  emu::Config config;
  config.Watch = log;
  config.Keys = std::move(keys);
  // A key read with nothing to come waits in virtual time; the limit ends such a run after 60
  // virtual seconds instead of letting it hang.
  config.UntilNanos = 60 * emu::kNanosPerSecond;
  return emu::Boot(config);
}

// An unknown name makes value() throw, so a misspelt key fails the test instead of queueing
// something else.
emu::Keystroke Key(const char* name) { return emu::ParseKeyName(name).value(); }

}  // namespace

TEST(EmulatedConsole, StartsInTextModeWithABlankScreen) {
  emu::Machine& m = BootWith();
  EXPECT_EQ(m.BiosMode(), 0x03);
  // Rows come back without their trailing blanks, so a blank screen is 25 empty strings.
  EXPECT_EQ(m.ScreenLines(), std::vector<std::string>(25));
  EXPECT_EQ(m.ScreenAttribute(0, 0), 0x07);
  EXPECT_EQ(m.ScreenAttribute(24, 79), 0x07);
  EXPECT_EQ(m.CursorRow(), 0);
  EXPECT_EQ(m.CursorColumn(), 0);
  EXPECT_TRUE(m.InterruptsEnabled());
}

TEST(EmulatedConsole, ConsoleStartTakesTheAttributeUnderTheCursor) {
  emu::Machine& m = BootWith();
  BiosSetVideoMode(0x13);
  ConsoleStart();  // not a text mode: back to 03h
  EXPECT_EQ(m.BiosMode(), 0x03);
  m.SetScreenAttribute(0x9E);  // blinking yellow on blue
  ConsoleStart();
  // The blink bit 80h is dropped from the attribute found: 0x9E becomes 0x1E.
  EXPECT_EQ(m.TextAttribute(), 0x1E);
}

TEST(EmulatedConsole, WriteLineWrapsScrollsAndUsesTheAttributeInForce) {
  ConsoleLog log;
  emu::Machine& m = BootWith(&log);
  m.SetScreenAttribute(0x1F);
  ConsoleStart();
  WriteLine("first");
  EXPECT_EQ(m.ScreenLines()[0], "first");
  EXPECT_EQ(m.ScreenAttribute(0, 0), 0x1F);
  EXPECT_EQ(m.CursorRow(), 1);
  EXPECT_EQ(m.CursorColumn(), 0);

  WriteLine("");  // only a line end
  EXPECT_EQ(m.CursorRow(), 2);
  EXPECT_EQ(m.ScreenLines()[1], "");

  // 81 characters: the last one continues on the next line.
  const std::string wide = std::string(80, 'w') + "x";
  WriteLine(wide);
  EXPECT_EQ(m.ScreenLines()[2], std::string(80, 'w'));
  EXPECT_EQ(m.ScreenLines()[3], "x");
  EXPECT_EQ(m.CursorRow(), 4);
  // The observer gets the line as it was passed, not split at column 80 as on the screen.
  EXPECT_EQ(log.Lines, (std::vector<std::string>{"first", "", wide}));

  // Fill to the bottom; every further line scrolls the screen up by one,
  // the new bottom line blank in the attribute in force.
  ConsoleSetTextColour(4);
  for (int i = 4; i < 25; ++i) WriteLine("line " + std::to_string(i));
  EXPECT_EQ(m.ScreenLines()[0], "");  // "first" scrolled away
  EXPECT_EQ(m.ScreenLines()[23], "line 24");
  EXPECT_EQ(m.ScreenLines()[24], "");
  EXPECT_EQ(m.CursorRow(), 24);
  EXPECT_EQ(m.ScreenAttribute(23, 0), 0x14);
  EXPECT_EQ(m.ScreenAttribute(24, 79), 0x14);
  EXPECT_EQ(m.ScreenAttribute(1, 0), 0x1F);  // "w" line, moved up
}

TEST(EmulatedConsole, ClearScreenAndTextColour) {
  ConsoleLog log;
  emu::Machine& m = BootWith(&log);
  m.SetScreenAttribute(0x1E);  // yellow on blue
  ConsoleStart();
  struct Case {
    Byte colour;
    Byte attribute;
  };
  // On a blue background: 7 is light grey on blue; 16 and above blink.
  for (const Case c : {Case{7, 0x17}, Case{0, 0x10}, Case{15, 0x1F}, Case{16, 0x90}, Case{23, 0x97},
                       Case{200, 0x98}, Case{7, 0x17}}) {
    SCOPED_TRACE(int{c.colour});
    ConsoleSetTextColour(c.colour);
    EXPECT_EQ(m.TextAttribute(), c.attribute);
  }
  WriteLine("text");
  ConsoleClearScreen();
  EXPECT_EQ(log.Clears, 1);
  EXPECT_EQ(m.ScreenLines()[0], "");
  EXPECT_EQ(m.ScreenAttribute(0, 0), 0x17);
  EXPECT_EQ(m.ScreenAttribute(24, 79), 0x17);
  EXPECT_EQ(m.CursorRow(), 0);
  EXPECT_EQ(m.CursorColumn(), 0);
}

TEST(EmulatedConsole, ErrorStopWritesItsLineAndExitsWithTheCode) {
  struct Case {
    Byte code;
    Word unit;
    Word site;
    const char* line;
  };
  // The code is printed as three decimal digits, unit and site as four upper-case hex digits each,
  // with leading zeros.
  for (const Case c : {Case{2, UnitLibrary, 0x30, "Runtime error 002 at 2000:0030."},
                       Case{100, UnitPlatform, 0xBEEF, "Runtime error 100 at 4000:BEEF."},
                       Case{255, 0xA0B0, 0, "Runtime error 255 at A0B0:0000."}}) {
    SCOPED_TRACE(c.line);
    ConsoleLog log;
    emu::Machine& m = BootWith(&log);
    ConsoleStart();
    WriteLine("before");
    // The stop does not return to its caller; CatchEnd runs the lambda until the program ends and
    // hands back the exit code.
    EXPECT_EQ(emu::CatchEnd([&] { RunTimeErrorStop(c.code, c.unit, c.site); }), c.code);
    EXPECT_EQ(log.ExitCode, c.code);
    EXPECT_EQ(m.ScreenLines()[1], c.line);
    EXPECT_EQ(m.CursorRow(), 2);
    EXPECT_EQ(log.Lines.back(), c.line);
  }

  // In the graphics mode nothing is drawn, and the mode stays on.
  ConsoleLog log;
  emu::Machine& m = BootWith(&log);
  BiosSetVideoMode(0x13);
  EXPECT_EQ(emu::CatchEnd([] { RunTimeErrorStop(201, UnitDisplay, 1); }), 201);
  EXPECT_EQ(m.BiosMode(), 0x13);
  // The observer still receives the line, the only trace of the error when the screen shows
  // graphics.
  EXPECT_EQ(log.Lines, std::vector<std::string>{"Runtime error 201 at 3000:0001."});
  EXPECT_EQ(emu::CatchEnd([] { ProgramExit(7); }), 7);
}

TEST(EmulatedKeyboard, KeyNamesGiveThePcCodes) {
  struct Case {
    const char* name;
    Byte character;
    Byte scan;
  };
  // Single characters keep their case, so "a" and "A" share scan code 30 but differ in character,
  // while longer names match in either case. Extended keys such as F1 carry character 0.
  for (const Case c :
       {Case{"a", 'a', 30}, Case{"A", 'A', 30}, Case{"1", '1', 2}, Case{"?", '?', 53},
        Case{"Esc", 27, 1}, Case{"enter", 13, 28}, Case{"SPACE", ' ', 57}, Case{"Tab", 9, 15},
        Case{"Backspace", 8, 14}, Case{"F1", 0, 59}, Case{"f10", 0, 68}, Case{"F11", 0, 133},
        Case{"F12", 0, 134}, Case{"Up", 0, 72}, Case{"PgDn", 0, 81}, Case{"Del", 0, 83},
        Case{"CtrlC", 3, 46}}) {
    SCOPED_TRACE(c.name);
    const std::optional<emu::Keystroke> key = emu::ParseKeyName(c.name);
    // ASSERT leaves the test here, before the empty optional would be dereferenced below.
    ASSERT_TRUE(key.has_value());
    EXPECT_EQ(key->Char, c.character);
    EXPECT_EQ(key->Scan, c.scan);
    EXPECT_FALSE(key->CtrlBreak);
  }
  EXPECT_TRUE(Key("CtrlBreak").CtrlBreak);
  for (const char* bad : {"", "F13", "Escape", "ab", "\x01"}) {
    EXPECT_FALSE(emu::ParseKeyName(bad).has_value()) << bad;
  }
}

TEST(EmulatedKeyboard, ReadKeyCharWaitsForScriptedKeysAndSplitsExtendedOnes) {
  ConsoleLog log;
  emu::Machine& m = BootWith(
      &log, {{2 * emu::kNanosPerSecond, Key("F1")}, {3 * emu::kNanosPerSecond, Key("CtrlC")}});
  EXPECT_FALSE(KeyWaiting());
  EXPECT_EQ(ReadKeyChar(), 0);  // waits until the key comes
  EXPECT_EQ(m.Now(), 2 * emu::kNanosPerSecond);
  EXPECT_TRUE(KeyWaiting());  // the scan code is pending
  // The first read took the whole keystroke out of the queue; its scan code is held apart, yet
  // KeyWaiting still counts it.
  EXPECT_EQ(m.KeysQueued(), 0u);
  EXPECT_EQ(ReadKeyChar(), 59);
  EXPECT_EQ(m.Now(), 2 * emu::kNanosPerSecond) << "the scan code comes without waiting";
  EXPECT_FALSE(KeyWaiting());
  // Nothing is queued at 2 s, so this read waits for the key scripted at 3 s.
  EXPECT_EQ(ReadKeyChar(), 3);  // Ctrl-C typed as a key is an ordinary key
  EXPECT_EQ(log.KeysRead, (std::vector<Byte>{0, 59, 3}));
  EXPECT_FALSE(log.ExitCode.has_value());
}

TEST(EmulatedKeyboard, QueueHoldsFifteenKeystrokes) {
  emu::Machine& m = BootWith();
  // Queues 'a' to 'q'; the last two, 'p' and 'q', find the queue full and are dropped, while the
  // older keys stay in order.
  for (int i = 0; i < 17; ++i) m.QueueKey(emu::Keystroke{static_cast<Byte>('a' + i), 0, false});
  EXPECT_EQ(m.KeysQueued(), 15u);
  for (int i = 0; i < 15; ++i) EXPECT_EQ(ReadKeyChar(), 'a' + i);
  EXPECT_FALSE(KeyWaiting());
}

TEST(EmulatedKeyboard, CtrlBreakActsInReadKeyChar) {
  ConsoleLog log;
  emu::Machine& m = BootWith(&log);
  ConsoleStart();
  m.QueueKey(Key("CtrlBreak"));
  m.QueueKey(Key("x"));
  // Neither the poll nor the screen operations act on the break.
  EXPECT_TRUE(KeyWaiting());
  ConsoleClearScreen();
  ConsoleSetTextColour(7);
  EXPECT_EQ(m.KeysQueued(), 2u);
  // The break ends the program with 255 and empties the queue, so the "x" behind it is lost and no
  // key is reported as read.
  EXPECT_EQ(emu::CatchEnd([] { ReadKeyChar(); }), 255);
  EXPECT_EQ(log.ExitCode, 255);
  EXPECT_EQ(m.KeysQueued(), 0u);
  EXPECT_TRUE(log.KeysRead.empty());
  EXPECT_EQ(m.ScreenLines()[0], "^C");
  EXPECT_EQ(m.CursorRow(), 1);
}

TEST(EmulatedKeyboard, CtrlBreakActsInWriteLineAfterItsText) {
  ConsoleLog log;
  emu::Machine& m = BootWith(&log, {{emu::kNanosPerSecond, Key("CtrlBreak")}});
  ConsoleStart();
  // Each poll moves the virtual clock on, so the loop ends once the break arrives at one second; a
  // queued break counts as a waiting key.
  while (!KeyWaiting()) {
  }
  // The text and its line end come out first; only then does the break print "^C" on the next row
  // and end the run.
  EXPECT_EQ(emu::CatchEnd([] { WriteLine("still written"); }), 255);
  EXPECT_EQ(m.ScreenLines()[0], "still written");
  EXPECT_EQ(m.ScreenLines()[1], "^C");
  EXPECT_EQ(log.Lines, (std::vector<std::string>{"still written", "^C"}));
  EXPECT_EQ(m.KeysQueued(), 0u);
}

TEST(EmulatedKeyboard, UpperCaseOnlyChangesAsciiLetters) {
  const std::string lower = "abcdefghijklmnopqrstuvwxyz";
  const std::string upper = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  for (int c = 0; c < 256; ++c) {
    // find looks at the 26 letters only, not at the terminator, so code 0 and the codes from 128
    // up give npos and are expected back unchanged.
    const size_t letter = lower.find(static_cast<char>(c));
    const Byte expected =
        letter == std::string::npos ? static_cast<Byte>(c) : static_cast<Byte>(upper[letter]);
    EXPECT_EQ(UpperCase(static_cast<Byte>(c)), expected) << c;
  }
}
