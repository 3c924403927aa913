// Whole keystrokes through ReadKeyCode on the emulated keyboard.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/emulated/emulated_pc.h"
#include "platform/runtime.h"
#include "show/show.h"
#include "tests/emulated_boot.h"

namespace {

TEST(ReadKeyCode, DeliversCharacterOrEscapeAndScanCode) {
  // A keystroke with a non-zero character gives that character and extended 0, even 224 with scan
  // code 0x35. With character 0 it gives 27 and the scan code, so F1 yields 27 and 59. The Esc key
  // yields 27 and 0, and only the extended code tells the two apart.
  struct Case {
    emu::Keystroke key;
    bool makeUpper;
    Integer code;
    Integer extended;
  } cases[] = {
      {*emu::ParseKeyName("a"), true, 'A', 0},  {*emu::ParseKeyName("a"), false, 'a', 0},
      {*emu::ParseKeyName("z"), true, 'Z', 0},  {*emu::ParseKeyName("{"), true, '{', 0},
      {*emu::ParseKeyName("1"), true, '1', 0},  {emu::Keystroke{224, 0x35}, true, 224, 0},
      {*emu::ParseKeyName("F1"), true, 27, 59}, {*emu::ParseKeyName("F1"), false, 27, 59},
      {*emu::ParseKeyName("Esc"), true, 27, 0}, {*emu::ParseKeyName("Up"), true, 27, 72},
      {emu::Keystroke{0, 'a'}, true, 27, 'a'},  // the scan code is never upper-cased
  };
  for (const Case& c : cases) {
    emu::Machine& machine = emu::Boot(emu::Config{});
    // No case expects -1, so an output the read leaves unset fails the comparison.
    Integer key = -1;
    Integer extended = -1;
    // CatchEnd yields an empty optional when the lambda runs to its end and an exit code when the
    // program ends inside it.
    ASSERT_FALSE(emu::CatchEnd([&] {
      RunTimeStart();
      ConsoleStart();
      machine.QueueKey(c.key);
      ReadKeyCode(key, extended, c.makeUpper);
    }));
    EXPECT_EQ(key, c.code) << int(c.key.Char) << "/" << int(c.key.Scan);
    EXPECT_EQ(extended, c.extended) << int(c.key.Char) << "/" << int(c.key.Scan);
    bool waiting = true;
    ASSERT_FALSE(emu::CatchEnd([&] { waiting = KeyWaiting(); }));
    EXPECT_FALSE(waiting) << "both codes of the keystroke were taken";
  }
}

TEST(ReadKeyCode, WaitsForTheNextKeystroke) {
  emu::Config config;
  // The key arrives two emulated seconds in, so the clock check at the end fails if the read
  // returns without waiting.
  config.Keys.push_back({2 * emu::kNanosPerSecond, *emu::ParseKeyName("q")});
  emu::Machine& machine = emu::Boot(config);
  Integer key = 0;
  Integer extended = -1;
  ASSERT_FALSE(emu::CatchEnd([&] {
    RunTimeStart();
    ConsoleStart();
    ReadKeyCode(key, extended, true);
  }));
  EXPECT_EQ(key, 'Q');
  EXPECT_EQ(extended, 0);
  EXPECT_GE(machine.Now(), 2 * emu::kNanosPerSecond);
}

TEST(ReadKeyCode, CtrlBreakEndsTheProgramInsideTheRead) {
  class Lines : public emu::Observer {
   public:
    std::vector<std::string> Written;
    void ConsoleLine(const emu::Machine&, std::string_view text) override {
      Written.emplace_back(text);
    }
  } watch;
  emu::Machine& machine = talonix_test::BootWatched(watch);
  // Set only after the read, so it stays false when the program's end leaves the lambda from
  // inside ReadKeyCode.
  bool returned = false;
  const std::optional<int> end = emu::CatchEnd([&] {
    RunTimeStart();
    ConsoleStart();
    machine.QueueKey(*emu::ParseKeyName("CtrlBreak"));
    Integer key;
    Integer extended;
    ReadKeyCode(key, extended, true);
    returned = true;
  });
  // An empty optional differs from 255, so this also fails if the program did not end.
  EXPECT_EQ(end, 255);
  EXPECT_FALSE(returned);
  EXPECT_EQ(watch.Written, std::vector<std::string>{"^C"});
}

}  // namespace
