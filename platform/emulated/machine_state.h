// The inside of the emulated PC: the state behind emu::Machine and the
// helpers that the platform operations share.
#pragma once

#include <array>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/emulated/emulated_pc.h"
#include "platform/vga.h"

namespace emu {

// Linear addresses in the 1 MB address space.
constexpr uint32_t kAddressSpace = 0x100000;

// The address space is taken from the system zeroed (calloc), so that the
// pages the program never touches cost nothing.
struct FreeRam {
  void operator()(Byte* ram) const { std::free(ram); }
};
constexpr uint32_t kBiosDataArea = 0x400;
constexpr uint32_t kTickCountAddress = 0x46C;
constexpr uint32_t kShowFlagAddress = 0x4F0;
constexpr uint32_t kVideoModeAddress = 0x449;
constexpr uint32_t kCursorAddress = 0x450;
constexpr uint32_t kGraphicsMemory = uint32_t{GraphicsMemorySegment} * 16;
constexpr uint32_t kGraphicsWindow = 0x10000;
constexpr uint32_t kTextMemory = uint32_t{TextMemorySegment} * 16;
constexpr uint32_t kConventionalEnd = 0xA0000;
constexpr uint32_t kLowestHeap = 0x1000;  // below: vectors, BIOS data, DOS

constexpr int kTextRows = TextRows;
constexpr int kTextColumns = TextColumns;
constexpr size_t kTextBytes = kTextRows * kTextColumns * 2;
constexpr size_t kDacBytes = 768;
constexpr size_t kKeyQueueRoom = 15;  // the BIOS buffer holds 15 keystrokes
constexpr size_t kMaxOpenFiles = 15;
constexpr Word kFirstHandle = 5;  // 0..4 are the standard DOS handles

// The kinds of poll: each reads its own part of the machine, which changes
// at its own moments (a key entering the queue, a timer tick, a retrace
// edge).
enum PollKind : uint8_t {
  PollKeyboard = 1,  // KeyWaiting
  PollTicks = 2,     // BiosTickCount
  PollRetrace = 4,   // the input status port 3DAh
};

struct OpenFile {
  int Fd = -1;
  uint32_t Position = 0;
};

class MachineState : public Machine {
 public:
  explicit MachineState(const Config& config);
  ~MachineState();

  Config Setup;
  uint64_t NowNanos = 0;
  LongWord StartTicks = 0;
  // The kinds of poll that have read the machine as it stands now, and the
  // kinds polled since the last operation of any other sort.
  uint8_t SeenNow = 0;
  uint8_t PolledKinds = 0;
  // Platform operations the program has made, and how many it may make.
  uint64_t OpsMade = 0;
  uint64_t OpsLimit = UINT64_MAX;

  std::unique_ptr<Byte[], FreeRam> Ram;  // the 1 MB address space
  Byte* RamBase = nullptr;
  std::array<Byte, kDacBytes> DacData{};
  Byte DacWriteIndex = 0;
  Byte DacReadIndex = 0;
  Byte DacWriteComponent = 0;
  Byte DacReadComponent = 0;
  bool DacReading = false;  // the index written last was the read index
  Byte Mode = BiosModeText;
  bool Interrupts = true;

  // The console.
  Byte Attribute = 0x07;
  int Row = 0;
  int Column = 0;
  bool CheckBreak = true;
  bool BreakNoted = false;

  // The keyboard.
  std::deque<Keystroke> Queue;
  size_t NextScripted = 0;
  uint64_t NextKeyNanos = UINT64_MAX;  // when the next scripted key comes
  bool ScanPending = false;
  Byte PendingScan = 0;
  uint64_t KeysTyped = 0;  // keystrokes that ever reached Type

  // The heap for Allocate: linear addresses.
  uint32_t HeapNext = 0;
  uint32_t HeapEnd = 0;

  std::array<OpenFile, kMaxOpenFiles> Files{};
  // The DOS name that Setup.RootFile answers to, when it is given.
  std::string RootFileDosName;

  uint32_t RandomSeed = 0;
  std::deque<Word> ScriptedDraws;

  uint64_t BusyRemainder = 0;  // nanosecond fraction carried, in 1/Speed units

  // The tick count now, and the moment it next changes.
  LongWord CurrentTicks = 0;
  uint64_t NextTickNanos = 0;

  // Frame reporting to the observer: the frames below Reported have been
  // reported and the next one ends at NextEnd; Snapshot holds what the
  // screen showed at the last report (video memory, text cells, DAC, mode)
  // once Taken.
  struct FrameReports {
    uint64_t Reported = 0;
    uint64_t NextEnd = VgaFrameNanos;
    bool Taken = false;
    std::vector<Byte> Snapshot;
  } Frames;

  Observer* Watch() const { return Setup.Watch; }
  Byte* At(uint32_t linear) { return RamBase + (linear & (kAddressSpace - 1)); }
  const Byte* At(uint32_t linear) const { return RamBase + (linear & (kAddressSpace - 1)); }

  // The clock.
  LongWord TickCount() const { return CurrentTicks; }
  // The next moment after `nanos` at which anything changes: a tick, a
  // scripted key, a retrace edge (when `retrace`) or the end of the run.
  uint64_t NextEventAfter(uint64_t nanos, bool retrace = true) const;
  // Moves the clock forward to `nanos` (ends the run when that passes
  // UntilNanos), reporting frames and delivering scripted keys on the way.
  // `untilTyped`: stops early at the end of a frame during whose report an
  // observer typed a key, so that the key is seen at that moment.
  void AdvanceTo(uint64_t nanos, bool untilTyped = false);
  // Counts a call into the machine; the run ends once the budget is spent.
  void Count() {
    if (OpsMade >= OpsLimit) [[unlikely]]
      End(kTimedOutExitCode, true);
    ++OpsMade;
  }
  // A platform operation that is not a poll: it may change what any poll
  // reads, so the next polls read the machine as it is.
  void Operation() {
    Count();
    SeenNow = 0;
    PolledKinds = 0;
  }
  // A poll of one kind. When that kind has already read the machine as it
  // stands now, every poll of the loop has seen this moment, and the clock
  // first moves on to the next moment at which a poll could see a change.
  void Poll(PollKind kind) {
    Count();
    PolledKinds |= kind;
    if ((SeenNow & kind) != 0) Jump();
    SeenNow |= kind;
  }

  // Program end: reports and throws ProgramEnded.
  [[noreturn]] void End(int code, bool timedOut = false);

  // Keyboard.
  void Type(const Keystroke& key);
  // Console output as the BIOS and the console layer put it on the screen.
  void PutChar(Byte c, Byte attribute, bool keepAttribute);
  void LineFeed(Byte attribute);
  void WriteText(std::string_view text, Byte attribute, bool keepAttribute);
  void NewLine(Byte attribute);
  void ClearText(Byte attribute);
  bool InTextMode() const;
  void ActOnBreak();

  void LoadGraphicsDac();
  void LoadTextDac();

 private:
  void Jump();
  // Reports the frames that end up to `nanos`; returns the moment reached,
  // earlier than `nanos` when `untilTyped` and an observer typed a key.
  uint64_t ReportFramesUntil(uint64_t nanos, bool untilTyped);
  // At the program's end: the frame then in progress, as it stands.
  void ReportLastFrame();
  // Compares the display with the last frame reported; keeps the new state.
  bool DisplayChanged();
  void DeliverKeysUntil(uint64_t nanos);
  void UpdateTicks();
};

MachineState& State();

}  // namespace emu
