// The board table is the machine's wiring: each row's window answers with
// that row's model, and no interrupt source is driven by two models except
// the one the chip shares (UERR01, both UARTs).
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "machine/board.h"
#include "machine/board_table.h"

namespace {

using sim::board_table::kRows;

TEST(BoardTable, EveryWindowAnswersWithItsRowsModel) {
  sim::BoardConfig config;
  config.log = [](const std::string&) {};
  sim::Board board(std::move(config));
  for (const sim::BoardRow& row : kRows) {
    sim::MmioDevice* model = board.peripherals().device(row.model);
    SCOPED_TRACE(row.name);
    if (row.size == 0) {
      EXPECT_EQ(model, nullptr);
      continue;
    }
    ASSERT_NE(model, nullptr);
    EXPECT_STREQ(model->name(), row.name);
    EXPECT_EQ(board.device_at(row.base), model);
    EXPECT_EQ(board.device_at(row.base + row.size - 1), model);
  }
}

TEST(BoardTable, EachInterruptSourceHasOneModel) {
  std::map<int, std::string> owner;
  for (const sim::BoardRow& row : kRows)
    for (int i = 0; i < row.irq.count; ++i) {
      int source = row.irq.source[i];
      ASSERT_GE(source, 0);
      ASSERT_LT(source, sim::kIntSources);
      auto [it, fresh] = owner.emplace(source, row.name);
      if (!fresh && source != sim::irq_source::kUerr01)
        ADD_FAILURE() << "source " << source << " wired to " << it->second << " and " << row.name;
    }
}

}  // namespace
