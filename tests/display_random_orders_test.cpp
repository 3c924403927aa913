#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <vector>

#include "display/display.h"
#include "platform/emulated/emulated_pc.h"

namespace {

std::vector<Word> Order(const Word* order, size_t n) { return std::vector<Word>(order, order + n); }

std::vector<Word> Identity(size_t n) {
  std::vector<Word> v(n);
  std::iota(v.begin(), v.end(), Word{0});
  return v;
}

}  // namespace

TEST(DisplayRandomOrders, AreFreshPermutationsOfRowsAndColumns) {
  emu::Boot(emu::Config{});
  BuildRandomOrders();
  std::vector<Word> rows = Order(RowOrder, 200);
  std::vector<Word> columns = Order(ColumnOrder, 320);
  EXPECT_NE(rows, Identity(200));
  EXPECT_NE(columns, Identity(320));
  std::sort(rows.begin(), rows.end());
  std::sort(columns.begin(), columns.end());
  EXPECT_EQ(rows, Identity(200));
  EXPECT_EQ(columns, Identity(320));
}

// The first 800 draws exchange rows (pairs drawn below 200), the next 1280
// exchange columns (below 320); a draw is taken modulo the bound.
TEST(DisplayRandomOrders, RowsTakeTheFirst800DrawsAndColumnsTheNext1280) {
  emu::Boot(emu::Config{});
  std::vector<Word> draws;
  // Rows: exchange 0 and 199, then entries 199 and 1; 250 is 50 below 200.
  for (Word d : {0, 199, 199, 1, 3, 250}) draws.push_back(d);
  while (draws.size() < 800) draws.push_back(7);
  // Columns: exchange 10 and 319, then 319 and 11; 330 is 10 below 320.
  for (Word d : {10, 319, 319, 11, 330, 300}) draws.push_back(d);
  while (draws.size() < 800 + 1280) draws.push_back(5);
  // Draws past the 2080th would break the identities below.
  for (Word d : {1, 2, 3, 4}) draws.push_back(d);
  emu::Current().ScriptRandom(draws);

  BuildRandomOrders();

  std::vector<Word> rows = Identity(200);
  rows[0] = 199;
  rows[199] = 1;
  rows[1] = 0;
  std::swap(rows[3], rows[50]);
  EXPECT_EQ(Order(RowOrder, 200), rows);

  std::vector<Word> columns = Identity(320);
  columns[10] = 319;
  columns[319] = 11;
  columns[11] = 10;
  std::swap(columns[10], columns[300]);
  EXPECT_EQ(Order(ColumnOrder, 320), columns);
}

TEST(DisplayRandomOrders, RepeatedDrawsLeaveBothIdentities) {
  emu::Boot(emu::Config{});
  emu::Current().ScriptRandom(std::vector<Word>(800 + 1280, 42));
  BuildRandomOrders();
  EXPECT_EQ(Order(RowOrder, 200), Identity(200));
  EXPECT_EQ(Order(ColumnOrder, 320), Identity(320));
}
