// Helpers shared by the display tests: pictures and palettes that make every
// write visible, and an observer that logs what the emulated PC sees.
#pragma once

#include <cstdint>
#include <vector>

#include "display/display.h"
#include "library/library.h"
#include "platform/emulated/emulated_pc.h"
#include "platform/machine.h"

namespace display_test {

constexpr FarPointer kVideoMemory{0xA000, 0x0000};
constexpr FarPointer kTextMemory{0xB800, 0x0000};

inline Byte* Screen() { return FarAddress(kVideoMemory); }

// A picture with no zero byte and no long runs.
inline std::vector<Byte> PatternPicture() {
  std::vector<Byte> p(PictureSize);
  for (uint32_t i = 0; i < PictureSize; ++i) p[i] = static_cast<Byte>((i * 7 + i / 320) % 255 + 1);
  return p;
}

// A palette whose component k is (k * step + offset) mod 64.
inline Palette RampPalette(int step = 1, int offset = 0) {
  Palette p{};
  for (int k = 0; k < 768; ++k) p.Component[k] = static_cast<Byte>((k * step + offset) % 64);
  return p;
}

inline std::vector<Byte> Components(const Byte* at) { return std::vector<Byte>(at, at + 768); }
inline std::vector<Byte> Components(const Palette& p) { return Components(p.Component); }

inline bool SameFarPointer(FarPointer a, FarPointer b) {
  return a.Segment == b.Segment && a.Offset == b.Offset;
}

// One port access, as the machine saw it.
struct PortAccess {
  bool Write;
  Word Port;
  Byte Value;
  bool InterruptsEnabled;
  uint64_t Nanos;
  uint64_t Frame;
  bool InRetrace;
};

class PortLog : public emu::Observer {
 public:
  std::vector<PortAccess> Accesses;
  std::vector<Byte> ModesSet;
  std::vector<std::vector<Byte>> DacLoads;
  std::vector<Byte> ShowFlags;
  std::vector<std::string> Lines;
  int Clears = 0;
  // Positions in a common sequence of the kinds of event, for ordering.
  int Events = 0;
  int LastClearEvent = -1;
  int LastDacLoadEvent = -1;
  int FirstShowFlagEvent = -1;

  void PortWritten(const emu::Machine& m, Word port, Byte value) override {
    Add(m, true, port, value);
  }
  void PortReadDone(const emu::Machine& m, Word port, Byte value) override {
    Add(m, false, port, value);
  }
  void ModeSet(const emu::Machine&, Byte mode) override {
    ++Events;
    ModesSet.push_back(mode);
  }
  void DacLoaded(const emu::Machine& m) override {
    LastDacLoadEvent = Events++;
    DacLoads.push_back(Components(m.Dac()));
  }
  void ShowFlagWritten(const emu::Machine&, Byte value) override {
    if (FirstShowFlagEvent < 0) FirstShowFlagEvent = Events;
    ++Events;
    ShowFlags.push_back(value);
  }
  void ConsoleCleared(const emu::Machine&) override {
    LastClearEvent = Events++;
    ++Clears;
  }
  void ConsoleLine(const emu::Machine&, std::string_view text) override {
    Lines.emplace_back(text);
  }

 private:
  void Add(const emu::Machine& m, bool write, Word port, Byte value) {
    ++Events;
    Accesses.push_back(
        {write, port, value, m.InterruptsEnabled(), m.Now(), m.Frame(), m.InRetrace()});
  }
};

}  // namespace display_test
