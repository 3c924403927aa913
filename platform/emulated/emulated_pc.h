// The emulated PC: a deterministic machine on a virtual clock that provides
// every platform operation of the player (platform/*.h). Host-side C++.
//
// Virtual time counts nanoseconds from the start of a run. The clock moves
// only when the program waits: BusyWait costs its iterations at the set
// speed, a blocking key read waits for the next scripted key, and a program
// that only polls (input status port, tick count, keyboard) reads each
// moment once with every kind of poll it makes, then has the clock jump to
// the next moment at which one of those polls could see something new: a
// timer tick or a scripted key, and a retrace edge only while it reads the
// input status port. A change is thus seen at its own moment: a key by the
// first keyboard poll at or after its time, a tick by the first tick poll.
// A poll that follows any other kind of operation reads the machine as it
// is, without moving the clock.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host/text_screen.h"
#include "platform/machine.h"
#include "platform/types.h"

namespace emu {

constexpr uint64_t kNanosPerSecond = 1'000'000'000ULL;
constexpr uint32_t kDefaultSpeed = 1'000'000;  // BusyWait iterations a second
// Memory left for Allocate on a 640 KB machine once DOS, its drivers and the
// player's own code, data and stack are loaded.
constexpr uint32_t kDefaultMemory = 640 * 1024 - 96 * 1024;

// One keystroke of the BIOS queue: character code and scan code.
struct Keystroke {
  Byte Char = 0;
  Byte Scan = 0;
  bool CtrlBreak = false;  // Ctrl-Break: queued as (0, 0), and the break noted
};

struct ScriptedKey {
  uint64_t AtNanos = 0;  // virtual time at which it enters the queue
  Keystroke Key;
};

// The name of the root file that the player forms from the built-in root
// name `rootName`: without its trailing blanks, ".exe" added, cut to 12
// characters ("TALONIX.exe"; "NINECHARS.ex" for a name of 9 characters).
std::string RootFileNameOf(std::string_view rootName);

// Parses a key name: one printable character, or Esc, Enter, Space, Tab,
// Backspace, F1..F12, Up, Down, Left, Right, Home, End, PgUp, PgDn, Ins, Del,
// CtrlC, CtrlBreak (names compared ignoring case). Empty when unknown.
std::optional<Keystroke> ParseKeyName(std::string_view name);

class Machine;

// Sees what the machine does. Every callback may look at the machine
// (time, ticks, memory, DAC). Default: nothing.
class Observer {
 public:
  virtual ~Observer() = default;
  virtual void ModeSet(const Machine&, Byte /*biosMode*/) {}
  // A write through 3C9h completed entry 255.
  virtual void DacLoaded(const Machine&) {}
  virtual void ShowFlagWritten(const Machine&, Byte /*value*/) {}
  virtual void FileOpened(const Machine&, std::string_view /*name*/, Word /*code*/) {}
  // A line of text that ended on the screen (console line, run-time error
  // message, "^C").
  virtual void ConsoleLine(const Machine&, std::string_view /*text*/) {}
  virtual void ConsoleCleared(const Machine&) {}
  // A code handed out by ReadKeyChar.
  virtual void KeyRead(const Machine&, Byte /*code*/) {}
  virtual void PortWritten(const Machine&, Word /*port*/, Byte /*value*/) {}
  virtual void PortReadDone(const Machine&, Word /*port*/, Byte /*value*/) {}
  virtual void BusyWaited(const Machine&, Word /*iterations*/) {}
  // The clock has just moved forward to Now() (by a BusyWait, a poll's jump
  // or a wait for a key). A front end that paces the machine against real
  // time sleeps here until real time catches up, and may queue keys. While
  // the program polls only the keyboard and the tick count, the moves go
  // from tick to tick (about 18.2 a second) and to scripted keys; retrace
  // edges are stops only while it polls the input status port.
  virtual void ClockAdvanced(const Machine&) {}
  // The program ended (exit, error stop or Ctrl-Break) with this code.
  virtual void Exited(const Machine&, int /*code*/) {}
  // Called once per display frame that has ended, when WantsFrames() is
  // true, in frame order, with the video memory and DAC as they stood when
  // the frame ended (Now() is the frame's end). `changed` tells whether
  // either differs from the last frame reported. When the program ends, once
  // more for the frame then in progress, as it stands at the end (Now() is
  // the end), before Exited. A key queued here during a poll's jump ends the
  // jump at this frame's end, where the program's next keyboard poll sees it.
  virtual bool WantsFrames() const { return false; }
  virtual void FrameEnded(const Machine&, uint64_t /*frame*/, bool /*changed*/) {}
};

struct Config {
  std::filesystem::path Directory = ".";  // the current directory of DOS
  // Time of day at start, in hundredths of a second since midnight.
  uint32_t StartHundredths = 12 * 360000;
  std::vector<ScriptedKey> Keys;       // in time order
  std::optional<uint64_t> UntilNanos;  // end the run here (exit 124)
  uint32_t Speed = kDefaultSpeed;
  uint32_t Memory = kDefaultMemory;
  // The built-in root name (11 characters, blank-filled) the player is run
  // with. Empty: leave the player's own field alone.
  std::string RootName;
  // A host file that stands for the root file, the file a user named: DOS
  // answers the name the player forms from its built-in root name (RootName,
  // or the player's own field where that is empty; RootFileNameOf) with this
  // file, whatever its own name and folder, and gives it no read-only
  // attribute. Empty: the root file is looked up in Directory like any other
  // name, as on DOS.
  std::filesystem::path RootFile;
  Observer* Watch = nullptr;
  // A bound on the program's work: once it has made this many platform
  // operations (every call into the machine counts), the next one ends the
  // run as UntilNanos does (exit code 124, timed out). 0: no limit.
  uint64_t MaxOperations = 0;
};

// Thrown through the player when the program ends; caught by Run. Tests that
// call player procedures directly catch it themselves.
struct ProgramEnded {
  int Code;
  bool TimedOut;  // the run reached Config::UntilNanos or Config::MaxOperations
};

constexpr int kTimedOutExitCode = 124;

struct RunResult {
  int ExitCode = 0;
  bool TimedOut = false;
  uint64_t EndNanos = 0;
};

// The machine of the current run. One exists at a time; the platform
// operations act on it.
class Machine {
 public:
  // Virtual time and the BIOS view of it.
  uint64_t Now() const;
  double Seconds() const;  // Now() in seconds
  LongWord Ticks() const;  // the tick count at 0040:006C now
  uint64_t Frame() const;  // the display frame now (frame 0 starts at 0)
  bool InRetrace() const;
  uint64_t Operations() const;  // platform operations the program has made

  // Machine state.
  const Byte* Memory(FarPointer where) const;  // 1 MB address space
  const Byte* VideoMemory() const;             // A000:0000, 64000 bytes
  const Byte* Dac() const;                     // 768 components 0..63
  const Byte* TextCells() const;               // B800:0000, 80 x 25 character-attribute pairs
  // The attribute controller's 16 palette registers: the DAC entry (0..63)
  // that each of the text screen's 16 colours shows. The BIOS's values for
  // mode 03h; nothing changes them.
  const Byte* PaletteRegisters() const;
  Byte BiosMode() const;
  Byte ShowFlag() const;
  bool InterruptsEnabled() const;
  // The 80x25 text screen: 25 lines, trailing blanks removed.
  std::vector<std::string> ScreenLines() const;
  Byte ScreenAttribute(int row, int column) const;
  Byte TextAttribute() const;  // the console's attribute in force
  int CursorRow() const;
  int CursorColumn() const;
  // The text screen for the renderer (platform/host/text_screen.h): the
  // cells, the palette registers and the cursor at the console's position,
  // shown in text mode (the BIOS's cursor of mode 03h, which the player
  // never hides; a front end blinks it with CursorOnInFrame).
  TextScreen TextDisplay() const;
  size_t KeysQueued() const;  // keystrokes in the BIOS queue

  // Changes for tests.
  void SetDac(const Byte* components768);
  void QueueKey(Keystroke key);             // as if typed now
  void SetScreenAttribute(Byte attribute);  // fill the whole screen's attributes
  // From now on RandomBelow(n) returns these values in turn, each taken
  // modulo n (0 when n is 0), then goes back to the generator.
  void ScriptRandom(std::vector<Word> draws);
};

// Builds a fresh machine from `config` (the previous one is dropped) and
// makes it current. Returns it.
Machine& Boot(const Config& config);
Machine& Current();

// Boots a machine and runs the player on it from its entry point until the
// program ends or the run times out.
RunResult Run(const Config& config);

// Runs `body` on the current machine and returns the exit code if the
// program ended inside it, or nothing if `body` returned.
std::optional<int> CatchEnd(const std::function<void()>& body);

}  // namespace emu
