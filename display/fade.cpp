// Effect 1: fade the current palette to black, copy the picture while the
// screen is dark, and bring the same palette back.
#include "display/display.h"

namespace {

enum : Word {
  DarkeningPasses = 21,
  BrighteningPasses = 20,
};

}  // namespace

// Blocks for its 43 DAC loads, each waiting for two retraces: about 86
// frames, 1.2 seconds. Only the VGA's frame timing ends the waits.
void FadeTransition(const Byte* source, Byte* destination) {
  const Palette& target = CurrentPalette;  // read only; loads leave it alone
  Palette work = target;
  Byte step[sizeof work.Component];
  for (Word k = 0; k < sizeof work.Component; ++k) step[k] = target.Component[k] / 20 + 1;

  for (Word pass = 0; pass < DarkeningPasses; ++pass) {
    for (Word k = 0; k < sizeof work.Component; ++k) {
      Byte& w = work.Component[k];
      w = w > step[k] ? w - step[k] : 0;
    }
    WriteDacRetraceSynced(work);
  }

  for (Word k = 0; k < sizeof work.Component; ++k) work.Component[k] = 0;
  WriteDacRetraceSynced(work);

  for (Word i = 0; i < PictureSize; ++i) destination[i] = source[i];

  // Brightening climbs one more per pass than darkening fell, so that 20
  // passes are always enough.
  for (Word pass = 0; pass < BrighteningPasses; ++pass) {
    for (Word k = 0; k < sizeof work.Component; ++k) {
      Word sum = work.Component[k] + step[k] + 1;
      Byte limit = target.Component[k];
      work.Component[k] = sum > limit ? limit : static_cast<Byte>(sum);
    }
    WriteDacRetraceSynced(work);
  }

  WriteDacRetraceSynced(target);
}
