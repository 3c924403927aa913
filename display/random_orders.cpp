// The shuffled row and column orders of the random dissolves, built once at
// start-up from one random sequence: the row draws first, then the columns.
#include "display/display.h"
#include "platform/runtime.h"

Word RowOrder[ScreenRows];
Word ColumnOrder[ScreenColumns];

namespace {

// A fixed number of random exchanges, twice the length of the order.
void Shuffle(Word* order, Word length) {
  for (Word i = 0; i < length; ++i) order[i] = i;
  for (Word n = 0; n < 2 * length; ++n) {
    Word a = RandomBelow(length);
    Word b = RandomBelow(length);
    Word t = order[a];
    order[a] = order[b];
    order[b] = t;
  }
}

}  // namespace

void BuildRandomOrders() {
  RandomSeedFromClock();
  Shuffle(RowOrder, ScreenRows);
  Shuffle(ColumnOrder, ScreenColumns);
}
