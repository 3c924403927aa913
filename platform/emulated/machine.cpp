// The emulated PC: its clock, the machine state seen by tools and tests,
// and the runs.
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/emulated/machine_state.h"
#include "platform/program.h"

namespace emu {

namespace {

std::unique_ptr<MachineState> current;
MachineState* currentState = nullptr;

// The tick count and the tick moments, exactly, in 64-bit integers. The
// timer ticks 1193182 / 65536 times a second. Nanoseconds times the timer's
// input clock pass 64 bits after about four hours of virtual time, so each
// product is taken in two parts: whole seconds, and what is left of one.

// Nanoseconds x PIT input clock per (65536 x 10^9), rounded down: the ticks
// since start.
uint64_t TicksSinceStart(uint64_t nanos) {
  const uint64_t pitCycles = nanos / kNanosPerSecond * TimerInputHz +
                             nanos % kNanosPerSecond * TimerInputHz / kNanosPerSecond;
  return pitCycles / TimerPeriodsPerTick;
}

// The moment the n-th tick after start happens: n x 65536 x 10^9 / PIT
// input clock, rounded up.
uint64_t TickMoment(uint64_t n) {
  const uint64_t pitCycles = n * TimerPeriodsPerTick;
  return pitCycles / TimerInputHz * kNanosPerSecond +
         (pitCycles % TimerInputHz * kNanosPerSecond + TimerInputHz - 1) / TimerInputHz;
}

const MachineState& Of(const Machine& machine) { return static_cast<const MachineState&>(machine); }
MachineState& Of(Machine& machine) { return static_cast<MachineState&>(machine); }

// The last machine's memory, kept for the next one on the same thread. A
// megabyte mapped afresh for every run costs more than a short run itself
// under a memory checker (a fuzzer boots a machine per input); a kept one is
// cleared as a new one would be.
thread_local std::unique_ptr<Byte[], FreeRam> spareRam;

std::unique_ptr<Byte[], FreeRam> PowerOnRam() {
  if (!spareRam) {
    auto* ram = static_cast<Byte*>(std::calloc(kAddressSpace, 1));
    if (ram == nullptr) throw std::bad_alloc();
    return std::unique_ptr<Byte[], FreeRam>(ram);
  }
  std::unique_ptr<Byte[], FreeRam> ram = std::move(spareRam);
  std::memset(ram.get(), 0, kAddressSpace);
  return ram;
}

}  // namespace

MachineState::MachineState(const Config& config) : Setup(config), Ram(PowerOnRam()) {
  RamBase = Ram.get();
  if (Setup.MaxOperations != 0) OpsLimit = Setup.MaxOperations;
  std::stable_sort(
      Setup.Keys.begin(), Setup.Keys.end(),
      [](const ScriptedKey& a, const ScriptedKey& b) { return a.AtNanos < b.AtNanos; });
  const uint64_t hundredths = Setup.StartHundredths % (24ULL * 360000);
  StartTicks = static_cast<LongWord>(hundredths * TimerInputHz /
                                     (uint64_t{TimerPeriodsPerTick} * 100) % TicksPerDay);

  const uint32_t heapSize = std::min<uint32_t>(Setup.Memory, kConventionalEnd - kLowestHeap);
  HeapNext = (kConventionalEnd - heapSize) & ~uint32_t{0xF};
  HeapEnd = HeapNext + heapSize;

  // Power-on state: text mode 03h, its palette, a blank screen.
  Mode = BiosModeText;
  *At(kVideoModeAddress) = Mode;
  ClearText(0x07);
  LoadTextDac();
  UpdateTicks();
  NextKeyNanos = 0;
  DeliverKeysUntil(0);

  // The name the player will look for, by the built-in root name it runs
  // with: Setup.RootName, or else its own field as it was loaded.
  if (!Setup.RootFile.empty()) {
    std::string_view name = Setup.RootName;
    if (name.empty()) {
      name = std::string_view(BuiltInRootName.Name, std::min<size_t>(BuiltInRootName.Length,
                                                                     sizeof BuiltInRootName.Name));
    }
    RootFileDosName = RootFileNameOf(name);
  }
}

MachineState::~MachineState() {
  for (OpenFile& file : Files) {
    if (file.Fd >= 0) ::close(file.Fd);
  }
  spareRam = std::move(Ram);
}

uint64_t MachineState::NextEventAfter(uint64_t nanos, bool retrace) const {
  uint64_t next = nanos == NowNanos ? NextTickNanos : TickMoment(TicksSinceStart(nanos) + 1);
  if (retrace) {
    const uint64_t frameStart = nanos / VgaFrameNanos * VgaFrameNanos;
    const uint64_t retraceEnd = frameStart + VgaRetraceNanos;
    next = std::min(next, nanos < retraceEnd ? retraceEnd : frameStart + VgaFrameNanos);
  }
  next = std::min(next, NextKeyNanos);
  if (Setup.UntilNanos && *Setup.UntilNanos > nanos) next = std::min(next, *Setup.UntilNanos);
  return std::max(next, nanos + 1);
}

void MachineState::AdvanceTo(uint64_t nanos, bool untilTyped) {
  if (nanos <= NowNanos) return;
  bool passesEnd = Setup.UntilNanos && nanos > *Setup.UntilNanos;
  uint64_t target = passesEnd ? std::max(NowNanos, *Setup.UntilNanos) : nanos;
  if (target > NowNanos) {
    const uint64_t reached = ReportFramesUntil(target, untilTyped);
    if (reached < target) {
      target = reached;
      passesEnd = false;
    }
    NowNanos = target;
    SeenNow = 0;
    DeliverKeysUntil(target);
    if (target >= NextTickNanos) UpdateTicks();
    if (Observer* watch = Watch()) watch->ClockAdvanced(*this);
  }
  if (passesEnd) End(kTimedOutExitCode, true);
}

// Every kind of poll in the loop has read this moment: on to the next one
// at which a poll of those kinds could read something new. Retrace edges
// count only while the loop reads the input status port; a loop over the
// keyboard and the tick count goes from tick to tick (and key).
void MachineState::Jump() {
  AdvanceTo(NextEventAfter(NowNanos, (PolledKinds & PollRetrace) != 0), Watch() != nullptr);
}

bool MachineState::DisplayChanged() {
  // Video memory (graphics window and text cells), the DAC and the mode.
  const struct {
    const Byte* Data;
    size_t Size;
  } parts[] = {{At(kGraphicsMemory), PictureSize},
               {At(kTextMemory), kTextBytes},
               {DacData.data(), kDacBytes},
               {&Mode, 1}};
  if (!Frames.Taken) Frames.Snapshot.resize(PictureSize + kTextBytes + kDacBytes + 1);
  bool changed = !Frames.Taken;
  size_t offset = 0;
  for (const auto& part : parts) {
    if (std::memcmp(Frames.Snapshot.data() + offset, part.Data, part.Size) != 0) {
      std::memcpy(Frames.Snapshot.data() + offset, part.Data, part.Size);
      changed = true;
    }
    offset += part.Size;
  }
  Frames.Taken = true;
  return changed;
}

uint64_t MachineState::ReportFramesUntil(uint64_t nanos, bool untilTyped) {
  if (nanos < Frames.NextEnd) return nanos;
  const uint64_t ended = nanos / VgaFrameNanos;  // frames 0..ended-1 are over
  Frames.NextEnd = (ended + 1) * VgaFrameNanos;
  Observer* watch = Watch();
  if (watch == nullptr || !watch->WantsFrames()) {
    Frames.Reported = ended;
    return nanos;
  }
  // The display as it stands now is its state at every frame end up to
  // `nanos`: nothing changes it while the clock moves.
  bool changed = DisplayChanged();
  const uint64_t now = NowNanos;
  const uint64_t typed = KeysTyped;
  for (uint64_t frame = Frames.Reported; frame < ended; ++frame) {
    NowNanos = (frame + 1) * VgaFrameNanos;
    Frames.Reported = frame + 1;
    watch->FrameEnded(*this, frame, changed);
    changed = false;
    if (untilTyped && KeysTyped != typed) {
      Frames.NextEnd = (frame + 2) * VgaFrameNanos;
      nanos = NowNanos;
      break;
    }
  }
  NowNanos = now;
  return nanos;
}

void MachineState::ReportLastFrame() {
  Observer* watch = Watch();
  const uint64_t frame = NowNanos / VgaFrameNanos;
  if (watch == nullptr || !watch->WantsFrames() || frame < Frames.Reported) return;
  const bool changed = DisplayChanged();
  Frames.Reported = frame + 1;
  watch->FrameEnded(*this, frame, changed);
}

void MachineState::DeliverKeysUntil(uint64_t nanos) {
  if (nanos < NextKeyNanos) return;
  while (NextScripted < Setup.Keys.size() && Setup.Keys[NextScripted].AtNanos <= nanos) {
    Type(Setup.Keys[NextScripted].Key);
    ++NextScripted;
  }
  NextKeyNanos = NextScripted < Setup.Keys.size() ? Setup.Keys[NextScripted].AtNanos : UINT64_MAX;
}

// The timer interrupt's work: the count at 0040:006C, set back to 0 at the
// BIOS midnight.
void MachineState::UpdateTicks() {
  const uint64_t counted = TicksSinceStart(NowNanos);
  CurrentTicks = static_cast<LongWord>((StartTicks + counted) % TicksPerDay);
  NextTickNanos = TickMoment(counted + 1);
  for (int i = 0; i < 4; ++i) {
    *At(kTickCountAddress + i) = static_cast<Byte>(CurrentTicks >> (8 * i));
  }
}

void MachineState::End(int code, bool timedOut) {
  for (OpenFile& file : Files) {
    if (file.Fd >= 0) ::close(file.Fd);
    file = OpenFile{};
  }
  ReportLastFrame();
  if (Observer* watch = Watch()) watch->Exited(*this, code);
  throw ProgramEnded{code, timedOut};
}

void MachineState::Type(const Keystroke& key) {
  ++KeysTyped;
  SeenNow &= ~PollKeyboard;
  if (Queue.size() < kKeyQueueRoom) {
    Keystroke stored = key;
    if (key.CtrlBreak) stored.Char = stored.Scan = 0;
    Queue.push_back(stored);
  }
  if (key.CtrlBreak && CheckBreak) BreakNoted = true;
}

MachineState& State() {
  if (currentState == nullptr) {
    current = std::make_unique<MachineState>(Config{});
    currentState = current.get();
  }
  return *currentState;
}

// ---- emu::Machine ----

uint64_t Machine::Now() const { return Of(*this).NowNanos; }
double Machine::Seconds() const {
  return static_cast<double>(Now()) / static_cast<double>(kNanosPerSecond);
}
LongWord Machine::Ticks() const { return Of(*this).TickCount(); }
uint64_t Machine::Frame() const { return Now() / VgaFrameNanos; }
bool Machine::InRetrace() const { return Now() % VgaFrameNanos < VgaRetraceNanos; }
uint64_t Machine::Operations() const { return Of(*this).OpsMade; }

const Byte* Machine::Memory(FarPointer where) const {
  return Of(*this).At(uint32_t{where.Segment} * 16 + where.Offset);
}
const Byte* Machine::VideoMemory() const { return Of(*this).At(kGraphicsMemory); }
const Byte* Machine::Dac() const { return Of(*this).DacData.data(); }
const Byte* Machine::TextCells() const { return Of(*this).At(kTextMemory); }
const Byte* Machine::PaletteRegisters() const {
  // As the BIOS sets them for mode 03h (the DAC's entries 0..63 are the EGA
  // colours, video_bios.cpp): colours 0..5 and 7 show the EGA colour of the
  // same number, brown (6) the dark yellow 14h, the bright colours 8..15
  // the entries 38h..3Fh.
  static constexpr Byte kRegisters[16] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07,
                                          0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F};
  return kRegisters;
}
Byte Machine::BiosMode() const { return Of(*this).Mode; }
Byte Machine::ShowFlag() const { return *Of(*this).At(kShowFlagAddress); }
bool Machine::InterruptsEnabled() const { return Of(*this).Interrupts; }

std::vector<std::string> Machine::ScreenLines() const {
  std::vector<std::string> lines;
  const Byte* cells = Of(*this).At(kTextMemory);
  for (int row = 0; row < kTextRows; ++row) {
    std::string line;
    for (int column = 0; column < kTextColumns; ++column) {
      line.push_back(static_cast<char>(cells[(row * kTextColumns + column) * 2]));
    }
    line.erase(line.find_last_not_of(' ') + 1);
    lines.push_back(std::move(line));
  }
  return lines;
}

Byte Machine::ScreenAttribute(int row, int column) const {
  if (row < 0 || row >= kTextRows || column < 0 || column >= kTextColumns) return 0;
  return *Of(*this).At(kTextMemory + (row * kTextColumns + column) * 2 + 1);
}
Byte Machine::TextAttribute() const { return Of(*this).Attribute; }
int Machine::CursorRow() const { return Of(*this).Row; }
int Machine::CursorColumn() const { return Of(*this).Column; }
TextScreen Machine::TextDisplay() const {
  TextScreen screen;
  std::copy_n(TextCells(), screen.Cells.size(), screen.Cells.begin());
  std::copy_n(PaletteRegisters(), screen.PaletteRegisters.size(), screen.PaletteRegisters.begin());
  screen.CursorShown = BiosModeIsText(BiosMode());
  screen.CursorRow = CursorRow();
  screen.CursorColumn = CursorColumn();
  return screen;
}
size_t Machine::KeysQueued() const { return Of(*this).Queue.size(); }

void Machine::SetDac(const Byte* components768) {
  for (size_t i = 0; i < kDacBytes; ++i) Of(*this).DacData[i] = components768[i] & 0x3F;
}
void Machine::QueueKey(Keystroke key) { Of(*this).Type(key); }
void Machine::SetScreenAttribute(Byte attribute) {
  Byte* cells = Of(*this).At(kTextMemory);
  for (size_t i = 1; i < kTextBytes; i += 2) cells[i] = attribute;
}
void Machine::ScriptRandom(std::vector<Word> draws) {
  Of(*this).ScriptedDraws.assign(draws.begin(), draws.end());
}

// ---- runs ----

std::string RootFileNameOf(std::string_view rootName) {
  while (!rootName.empty() && rootName.back() == ' ') rootName.remove_suffix(1);
  std::string name = std::string(rootName) + ".exe";
  if (name.size() > 12) name.resize(12);
  return name;
}

Machine& Boot(const Config& config) {
  currentState = nullptr;
  current.reset();
  current = std::make_unique<MachineState>(config);
  currentState = current.get();
  return *current;
}

Machine& Current() { return State(); }

RunResult Run(const Config& config) {
  MachineState& machine = static_cast<MachineState&>(Boot(config));
  if (!config.RootName.empty()) {
    BuiltInRootName.Length = sizeof BuiltInRootName.Name;
    for (size_t i = 0; i < sizeof BuiltInRootName.Name; ++i) {
      BuiltInRootName.Name[i] = i < config.RootName.size() ? config.RootName[i] : ' ';
    }
  }
  RunResult result;
  try {
    PlayerMain();
  } catch (const ProgramEnded& end) {
    result.ExitCode = end.Code;
    result.TimedOut = end.TimedOut;
  }
  result.EndNanos = machine.NowNanos;
  return result;
}

std::optional<int> CatchEnd(const std::function<void()>& body) {
  try {
    body();
  } catch (const ProgramEnded& end) {
    return end.Code;
  }
  return std::nullopt;
}

}  // namespace emu
