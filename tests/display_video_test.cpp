/*
 * Checks palette loads and reads, mode switches and display start-up through what the emulated PC
 * observes. Each test boots a machine with a PortLog attached, puts known values into the display
 * globals or the DAC, makes the call, and compares globals, machine state and log. The globals are
 * assigned again after each boot where a test depends on them. Port accesses carry time, frame and
 * interrupt state, which lets the DAC tests check timing as well as content; the log's event
 * numbers serve to check order.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "display/display.h"
#include "platform/runtime.h"
#include "tests/display_test_support.h"
#include "tests/emulated_boot.h"

using namespace display_test;

namespace {

using talonix_test::BootWatched;

// Spins on the status port until the retrace bit matches. Nothing else runs in the loop, so it
// relies on the reads themselves moving emulated time forward.
void PollUntilRetrace(bool inRetrace) {
  while (((PortRead(InputStatusPort) & VerticalRetraceBit) != 0) != inRetrace) {
  }
}

}  // namespace

// How one load looks at the ports, started just after a retrace ended and
// started inside a retrace (which must be let pass).
TEST(DisplayDacLoad, WritesIndexOnceAnd768BytesInTwoRetraces) {
  struct Case {
    const char* name;
    bool startInRetrace;
    bool interruptsOffBefore;
  };
  for (const Case c :
       {Case{"after a retrace", false, false}, Case{"inside a retrace", true, true}}) {
    SCOPED_TRACE(c.name);
    PortLog log;
    emu::Machine& m = BootWatched(log);
    PollUntilRetrace(true);
    // The first poll stops just inside a retrace; the second runs on to its end, which leaves
    // almost a whole frame before the next one.
    if (!c.startInRetrace) PollUntilRetrace(false);
    if (c.interruptsOffBefore) DisableInterrupts();
    const uint64_t startFrame = m.Frame();
    const uint64_t start = m.Now();
    // Drops the polling reads above, so that access 0 is the first one made by the load.
    log.Accesses.clear();

    const Palette p = RampPalette(5, 3);
    WriteDacRetraceSynced(p);
    const uint64_t end = m.Now();

    // Index write first, then data; reads only of the status port.
    std::vector<Byte> data;
    // Position of each data byte in the access log, used below to find the status reads between
    // bytes.
    std::vector<size_t> dataAt;
    int indexWrites = 0;
    for (size_t i = 0; i < log.Accesses.size(); ++i) {
      const PortAccess& a = log.Accesses[i];
      EXPECT_FALSE(a.InterruptsEnabled) << "access " << i;
      if (a.Write && a.Port == DacWriteIndexPort) {
        ++indexWrites;
        EXPECT_EQ(a.Value, 0);
        EXPECT_EQ(i, 0u);
      } else if (a.Write && a.Port == DacDataPort) {
        data.push_back(a.Value);
        dataAt.push_back(i);
      } else {
        EXPECT_FALSE(a.Write) << "write to port " << a.Port;
        EXPECT_EQ(a.Port, InputStatusPort);
      }
    }
    EXPECT_EQ(indexWrites, 1);
    // Has to stop the test on a mismatch: equality also proves there are 768 data bytes, which the
    // fixed dataAt indexes below need.
    ASSERT_EQ(data, Components(p));
    // Holds in the second case too, where interrupts were off before the call: the load turns them
    // on rather than restoring the earlier state.
    EXPECT_TRUE(m.InterruptsEnabled());
    EXPECT_EQ(Components(m.Dac()), Components(p));

    // Status reads only before entry 0 and between entry 128 and entry 129,
    // each wait "clear, then set": set reads, clear reads, one set read.
    auto checkWait = [&](size_t from, size_t to) {
      // These assertions leave only the lambda, so the checks after the call still run.
      ASSERT_LT(from, to);
      ASSERT_GE(to - from, 2u) << "a wait needs a clear and a set read";
      // With reads set, set, clear, clear, set in positions 1 to 5 and to = 6, the first loop
      // stops at 3 and the second at 5, which is to - 1. A further read after the set one would
      // leave the second loop short of to - 1.
      size_t i = from;
      while (i < to && (log.Accesses[i].Value & VerticalRetraceBit)) ++i;
      ASSERT_LT(i, to - 1) << "no clear read";
      while (i < to && !(log.Accesses[i].Value & VerticalRetraceBit)) ++i;
      EXPECT_EQ(i, to - 1) << "the wait goes on after bit 3 is set";
    };
    checkWait(1, dataAt[0]);
    // Entries 0 to 128 make 129 * 3 = 387 bytes, so byte 386 ends the first half and byte 387
    // starts the second.
    checkWait(dataAt[386] + 1, dataAt[387]);
    // Apart from that one gap the data writes are adjacent in the log, with no status read between
    // them.
    for (size_t j = 1; j < 768; ++j) {
      if (j != 387) {
        EXPECT_EQ(dataAt[j], dataAt[j - 1] + 1) << "data byte " << j;
      }
    }

    // Each half goes in at the start of a retrace of its own frame.
    const PortAccess& first = log.Accesses[dataAt[0]];
    const PortAccess& second = log.Accesses[dataAt[387]];
    EXPECT_TRUE(first.InRetrace);
    EXPECT_TRUE(second.InRetrace);
    EXPECT_EQ(second.Frame, first.Frame + 1);
    // A retrace already under way may be partly over, so the first half must wait for a later
    // frame.
    if (c.startInRetrace) {
      EXPECT_GT(first.Frame, startFrame);
    }
    // One frame, measured between the starts of the halves. The wait before the first half may add
    // up to one more, hence the upper limit of two.
    const uint64_t period = second.Nanos - first.Nanos;
    EXPECT_GE(end - start, period);
    EXPECT_LE(end - start, 2 * period);
  }
}

TEST(DisplayDacLoad, ReadPaletteGivesTheLoadBackWithoutWaiting) {
  PortLog log;
  emu::Machine& m = BootWatched(log);
  const Palette p = RampPalette(11, 60);
  WriteDacRetraceSynced(p);
  log.Accesses.clear();
  const uint64_t before = m.Now();

  Palette read{};
  ReadPalette(read);

  EXPECT_EQ(Components(read), Components(p));
  EXPECT_EQ(m.Now(), before);
  // One index write and 256 * 3 = 768 data reads.
  ASSERT_EQ(log.Accesses.size(), 769u);
  EXPECT_TRUE(log.Accesses[0].Write);
  EXPECT_EQ(log.Accesses[0].Port, DacReadIndexPort);
  EXPECT_EQ(log.Accesses[0].Value, 0);
  for (size_t i = 1; i < log.Accesses.size(); ++i) {
    EXPECT_FALSE(log.Accesses[i].Write);
    EXPECT_EQ(log.Accesses[i].Port, DacDataPort);
    // Unlike the load, reading leaves interrupts on.
    EXPECT_TRUE(log.Accesses[i].InterruptsEnabled);
  }
}

TEST(DisplayPalette, SetPaletteOfCurrentPaletteReloadsIt) {
  PortLog log;
  emu::Machine& m = BootWatched(log);
  const Palette p = RampPalette(3, 1);
  SetPalette(p);
  EXPECT_EQ(Components(CurrentPalette), Components(p));
  EXPECT_EQ(Components(m.Dac()), Components(p));

  // Blanks the DAC behind the display code's back. CurrentPalette still holds p, so a SetPalette
  // that skipped an unchanged palette would leave the screen black. The argument is also the very
  // global that SetPalette updates, and its content must survive that.
  const Palette zero{};
  m.SetDac(zero.Component);
  SetPalette(CurrentPalette);
  EXPECT_EQ(log.DacLoads.size(), 2u);
  EXPECT_EQ(Components(CurrentPalette), Components(p));
  EXPECT_EQ(Components(m.Dac()), Components(p));
}

TEST(DisplayVideoMode, SwitchesByTheModeTable) {
  struct Case {
    Byte index;
    Byte biosMode;
    bool pointerSet;
    FarPointer pointer;
  };
  // Matches neither pointer in the table, so a pointer that was left alone can be told from one
  // that was set.
  const FarPointer unset{0x1234, 0x5678};
  const Case cases[] = {
      {0, 0x04, false, {}}, {1, 0x0D, false, {}},          {2, 0x10, false, {}},
      {3, 0x12, false, {}}, {4, 0x13, true, kVideoMemory}, {5, 0x03, true, kTextMemory},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "index " << int(c.index));
    PortLog log;
    emu::Machine& m = BootWatched(log);
    const Palette saved = RampPalette(7, 2);
    const Palette current = RampPalette(1, 40);
    // Saved and current palettes differ (component 0 is 2 against 40), which shows whether the
    // switch restored the saved one.
    SavedPalette = saved;
    CurrentPalette = current;
    m.SetDac(current.Component);
    ScreenPointer = unset;
    VideoModeIndex = ModeIndexText;

    SetVideoMode(c.index);

    EXPECT_EQ(log.ModesSet, std::vector<Byte>{c.biosMode});
    EXPECT_EQ(m.BiosMode(), c.biosMode);
    EXPECT_EQ(VideoModeIndex, c.index);
    EXPECT_TRUE(SameFarPointer(ScreenPointer, c.pointerSet ? c.pointer : unset));
    if (c.index == 5) {
      // The text palette comes back, then the console is cleared.
      EXPECT_EQ(log.DacLoads.size(), 1u);
      EXPECT_EQ(Components(m.Dac()), Components(saved));
      EXPECT_EQ(Components(CurrentPalette), Components(saved));
      EXPECT_EQ(log.Clears, 1);
      // Both positions start at -1, so this also fails if neither event took place.
      EXPECT_GT(log.LastClearEvent, log.LastDacLoadEvent);
    } else {
      EXPECT_TRUE(log.DacLoads.empty());
      EXPECT_EQ(Components(CurrentPalette), Components(current));
      EXPECT_EQ(log.Clears, 0);
    }
  }
}

TEST(DisplayVideoMode, TextModeTwiceGivesTheSameState) {
  PortLog log;
  emu::Machine& m = BootWatched(log);
  SavedPalette = RampPalette(9, 5);
  SetVideoMode(ModeIndexGraphics);
  // Moves the current palette away from the saved one, so the first round has something to
  // restore.
  SetPalette(RampPalette(2, 0));
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    SetVideoMode(ModeIndexText);
    EXPECT_EQ(VideoModeIndex, 5);
    EXPECT_TRUE(SameFarPointer(ScreenPointer, kTextMemory));
    EXPECT_EQ(m.BiosMode(), 0x03);
    EXPECT_EQ(Components(m.Dac()), Components(SavedPalette));
    EXPECT_EQ(Components(CurrentPalette), Components(SavedPalette));
    // The second switch starts in text mode already and must still clear the console again.
    EXPECT_EQ(log.Clears, round + 1);
  }
}

TEST(DisplayVideoMode, IndexOutOfRangeStopsWith201AndChangesNothing) {
  // The table ends at index 5, so 6 is the first value outside it and 255 the largest a Byte can
  // hold.
  for (int index : {6, 7, 100, 255}) {
    SCOPED_TRACE(index);
    PortLog log;
    emu::Machine& m = BootWatched(log);
    const Palette current = RampPalette(4, 4);
    CurrentPalette = current;
    const FarPointer before{0x4321, 0x0010};
    ScreenPointer = before;
    VideoModeIndex = ModeIndexGraphics;
    const Byte biosMode = m.BiosMode();

    // The optional stays empty if SetVideoMode returns normally, so a value means the program was
    // ended.
    std::optional<int> code = emu::CatchEnd([&] { SetVideoMode(static_cast<Byte>(index)); });

    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(*code, 201);
    ASSERT_FALSE(log.Lines.empty());
    // rfind with position 0 tests for a prefix; the offset after the colon is left open.
    EXPECT_EQ(log.Lines.back().rfind("Runtime error 201 at 3000:", 0), 0u) << log.Lines.back();
    EXPECT_TRUE(log.ModesSet.empty());
    EXPECT_EQ(m.BiosMode(), biosMode);
    EXPECT_EQ(VideoModeIndex, 4);
    EXPECT_TRUE(SameFarPointer(ScreenPointer, before));
    EXPECT_TRUE(log.DacLoads.empty());
    EXPECT_EQ(Components(CurrentPalette), Components(current));
  }
}

TEST(DisplayStatusByte, StartUpSetsItAndTheFlagsWriteOnlyThatByte) {
  PortLog log;
  emu::Machine& m = BootWatched(log);
  const Palette found = RampPalette(13, 8);
  m.SetDac(found.Component);
  const Byte* area = m.Memory(FarPointer{0x0040, 0x00F0});
  // Copy of the 15 bytes after 0040:00F0, taken before any flag write so that the last check can
  // show they kept their values.
  const std::vector<Byte> rest(area + 1, area + 16);
  VideoModeIndex = ModeIndexGraphics;

  InitDisplay();

  EXPECT_EQ(VideoModeIndex, 5);  // the console left the screen in text mode
  EXPECT_EQ(m.ShowFlag(), 1);
  EXPECT_EQ(Components(SavedPalette), Components(found));
  EXPECT_TRUE(log.DacLoads.empty()) << "start-up only reads the DAC";
  // The palette is read before the flag is published.
  ASSERT_FALSE(log.Accesses.empty());
  EXPECT_EQ(log.Accesses.front().Port, DacReadIndexPort);
  // Events are numbered from 0, so Events - 1 is the latest one: the flag write came after every
  // logged port access of the palette read.
  EXPECT_EQ(log.FirstShowFlagEvent, log.Events - 1);

  ClearShowFlag();
  EXPECT_EQ(m.ShowFlag(), 0);
  SetShowFlag();
  EXPECT_EQ(m.ShowFlag(), 1);
  // Exactly three writes: one by InitDisplay, then the clear and the set.
  EXPECT_EQ(log.ShowFlags, (std::vector<Byte>{1, 0, 1}));
  EXPECT_EQ(std::vector<Byte>(area + 1, area + 16), rest);
}
