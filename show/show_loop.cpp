// The show: every slide in turn, without end, until a key is pressed.
#include "display/display.h"
#include "platform/console.h"
#include "platform/machine.h"
#include "show/show.h"

namespace {

Integer Following(Integer n) { return n + 1 > SlideCount ? 1 : static_cast<Integer>(n + 1); }

}  // namespace

void RunShow() {
  // A library without slides is refused when the table is read; should one
  // get here all the same, there is no record that was read to show.
  if (SlideCount < 1) return;
  Integer currentSlide = 0;
  Integer nextSlide;

  LoadPicture(1);
  SetVideoMode(ModeIndexGraphics);
  SetPalette(SlideEntry(1).SlidePalette);
  ShowPicture(PictureBuffer, FarAddress(ScreenPointer), ReadInteger(SlideEntry(1).EntryEffect));

  for (;;) {
    StartSlideClock();
    currentSlide = Following(currentSlide);
    nextSlide = Following(currentSlide);
    const SlideRecord& current = SlideEntry(currentSlide);
    if (OptionsShowFlag(current) != 0) {
      SetShowFlag();
    } else {
      ClearShowFlag();
    }
    // The next picture is read while the current one is up and its time
    // already runs.
    LoadPicture(nextSlide);

    // Keyboard first, clock second, back to back. Blocks for the slide's
    // time: the loop polls without ever sleeping, and only a waiting key or
    // the tick count reaching the slide's time ends it, so the machine's
    // clock and keyboard must move while it spins.
    for (;;) {
      if (KeyWaiting()) {
        SetVideoMode(ModeIndexText);
        // Takes out only keys already queued: never waits.
        while (KeyWaiting()) {
          Integer key;
          Integer extendedCode;
          ReadKeyCode(key, extendedCode, true);
        }
        return;
      }
      if (!SixByteRealLess(ElapsedSeconds(), current.DisplayTime)) break;
    }

    if (current.DirectChange != 0) {
      ShowPicture(PictureBuffer, FarAddress(ScreenPointer), ReadInteger(current.ExitEffect));
    } else {
      // Out through the all-zero frame, in with the next slide's palette.
      for (LongWord i = 0; i < PictureSize; ++i) PackedBuffer[i] = 0;
      ShowPicture(PackedBuffer, FarAddress(ScreenPointer), ReadInteger(current.ExitEffect));
      const SlideRecord& next = SlideEntry(nextSlide);
      SetPalette(next.SlidePalette);
      ShowPicture(PictureBuffer, FarAddress(ScreenPointer), ReadInteger(next.EntryEffect));
    }
  }
}
