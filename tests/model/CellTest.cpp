#include <gtest/gtest.h>

#include "model/Cell.h"

namespace {

TEST(CellTest, StartsAtZeroAndNotWhite)
{
    const Cell cell;
    EXPECT_EQ(cell.State(), Extended(0.0));
    EXPECT_FALSE(cell.IsWhite());
}

TEST(CellTest, StateKeepsAllSixtyFourMantissaBits)
{
    Cell cell;
    // 1 + 2^-63 exists only in an extended real; a double would round it to 1.
    const Extended extended = Extended(1.0) + Extended(0x1p-63);
    cell.SetState(extended);
    EXPECT_EQ(cell.State(), extended);
    EXPECT_NE(static_cast<Extended>(static_cast<double>(extended)), extended);
    // Far beyond a double's range.
    const Extended huge = -Scaled(Extended(1.0), 13000);
    cell.SetState(huge);
    EXPECT_EQ(cell.State(), huge);
}

}  // namespace
