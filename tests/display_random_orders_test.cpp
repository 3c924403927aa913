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
// exchange columns (below 320); a draw is taken modulo the bound. Each axis
// gets its first draws, then one value over and over (an entry exchanged with
// itself), and the orders must be the identity with the listed exchanges
// made in turn.
TEST(DisplayRandomOrders, RowsTakeTheFirst800DrawsAndColumnsTheNext1280) {
  struct Axis {
    std::vector<Word> first;
    Word rest;
    std::vector<std::pair<Word, Word>> exchanges;
  };
  const struct {
    const char* what;
    Axis rows, columns;
  } cases[] = {
      // Rows: exchange 0 and 199, then entries 199 and 1; 250 is 50 below
      // 200. Columns: exchange 10 and 319, then 319 and 11; 330 is 10 below
      // 320.
      {"pairs of draws",
       {{0, 199, 199, 1, 3, 250}, 7, {{0, 199}, {199, 1}, {3, 50}}},
       {{10, 319, 319, 11, 330, 300}, 5, {{10, 319}, {319, 11}, {10, 300}}}},
      {"one value repeated", {{}, 42, {}}, {{}, 42, {}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    emu::Boot(emu::Config{});
    std::vector<Word> draws = c.rows.first;
    draws.resize(800, c.rows.rest);
    draws.insert(draws.end(), c.columns.first.begin(), c.columns.first.end());
    draws.resize(800 + 1280, c.columns.rest);
    // Draws past the 2080th would break the identities below.
    for (Word d : {1, 2, 3, 4}) draws.push_back(d);
    emu::Current().ScriptRandom(draws);

    BuildRandomOrders();

    const auto expected = [](size_t bound, const Axis& axis) {
      std::vector<Word> order = Identity(bound);
      for (const auto& [a, b] : axis.exchanges) std::swap(order[a], order[b]);
      return order;
    };
    EXPECT_EQ(Order(RowOrder, 200), expected(200, c.rows));
    EXPECT_EQ(Order(ColumnOrder, 320), expected(320, c.columns));
  }
}
