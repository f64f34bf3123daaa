/*
 * Checks how a week's 168 hours map onto six 32-bit registry numbers. A day and hour give cell
 * day*24+hour. A cell belongs to value number cell/32+1 and sets bit cell%32. EncodeOperationHours
 * and DecodeOperationHours convert between a table of cells and the six numbers. Decoding takes a
 * switch first; when the switch is 0, every hour is allowed whatever the numbers hold.
 */
#include "config/OperationHours.h"

#include <gtest/gtest.h>

#include "config/Stamps.h"

using namespace vardel;

TEST(OperationHoursTest, CellsAndTheirBits) {
  struct Case {
    // Saturday 23:00 traces as 6*24+23 = 167, then 167/32 = 5 so value 6, and 167%32 = 7 for the
    // bit.
    int day, hour, cell, value, bit;
  } cases[] = {
      {1, 9, 33, 2, 1},    // Monday 09:00
      {0, 23, 23, 1, 23},  // Sunday 23:00
      {6, 23, 167, 6, 7},  // Saturday 23:00
      {1, 7, 31, 1, 31},   // Monday 07:00
      {0, 0, 0, 1, 0},
      {5, 8, 128, 5, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(OperationHoursCell(c.day, c.hour), c.cell);
    EXPECT_EQ(OperationHoursValueOfCell(c.cell), c.value);
    EXPECT_EQ(OperationHoursBitOfCell(c.cell), c.bit);
    OperationHoursTable table;
    table.set(static_cast<std::size_t>(c.cell));
    OperationHoursValues values = EncodeOperationHours(table);
    for (int k = 1; k <= 6; ++k) {
      // Only the value that owns the cell has a bit set; the other five stay zero.
      std::uint32_t expected = k == c.value ? (1u << c.bit) : 0u;
      EXPECT_EQ(static_cast<std::uint32_t>(values[static_cast<std::size_t>(k - 1)]), expected) << c.cell << " k" << k;
    }
    EXPECT_EQ(DecodeOperationHours(1, values), table);
  }
  EXPECT_EQ(OperationHoursValueName(1), "OperationHours1");
  EXPECT_EQ(OperationHoursValueName(6), "OperationHours6");
}

TEST(OperationHoursTest, LastCellOfAValueMakesItNegative) {
  OperationHoursTable table;
  // Cell 31 is bit 31 of the first value, which is the sign bit of a signed 32-bit number.
  table.set(31);
  EXPECT_LT(EncodeOperationHours(table)[0], 0);
}

TEST(OperationHoursTest, AllHoursEnabled) {
  OperationHoursTable all;
  all.set();
  OperationHoursValues values = EncodeOperationHours(all);
  // The first five values are full, so each is -1; the sixth holds only 168-160 = 8 cells, so it
  // is 255.
  EXPECT_EQ(values, (OperationHoursValues{-1, -1, -1, -1, -1, 255}));
  EXPECT_TRUE(DecodeOperationHours(1, values).all());
}

TEST(OperationHoursTest, SwitchedOffAllowsEveryHour) {
  EXPECT_TRUE(DecodeOperationHours(0, OperationHoursValues{}).all());
  EXPECT_TRUE(DecodeOperationHours(0, OperationHoursValues{5, 0, 0, 0, 0, 1}).all());
  EXPECT_TRUE(DecodeOperationHours(1, OperationHoursValues{}).none());
}

TEST(OperationHoursTest, HighBitsOfTheSixthValueAreIgnored) {
  // The upper 24 bits of -1 in the sixth value map to no cell, so only its 8 low bits count.
  OperationHoursTable table = DecodeOperationHours(1, OperationHoursValues{0, 0, 0, 0, 0, -1});
  EXPECT_EQ(table.count(), 8u);
  EXPECT_EQ(EncodeOperationHours(table)[5], 255);
}

TEST(OperationHoursTest, CellOfALocalTime) {
  struct Case {
    LocalTime when;
    int cell;
  } cases[] = {
      {MakeLocalTime(2026, 12, 7, 9, 30, 0), 33},    // a Monday
      {MakeLocalTime(2026, 12, 13, 23, 59, 59), 23}, // a Sunday
      {MakeLocalTime(2026, 12, 12, 23, 0, 0), 167},  // a Saturday
      {MakeLocalTime(2008, 3, 7, 9, 5, 0), 129},     // a Friday
  };
  // 2008-03-07 is a Friday, so 5*24+9 = 129; minutes and seconds do not change the cell.
  for (const auto& c : cases) EXPECT_EQ(OperationHoursCellOf(c.when), c.cell) << FormatStamp(c.when);
}
