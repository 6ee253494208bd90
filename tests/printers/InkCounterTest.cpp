/*
 * Checks that dot counts carry at 100,000,000, that a channel's ink can be taken once, and that id
 * -1 yields no ink.
 */
#include "printers/InkCounter.h"

#include <gtest/gtest.h>

namespace {

TEST(InkCounter, CarriesCountsAndTurnsThemIntoInk) {
    CInkCounter counter;
    const int ids[3] = {11, 12, -1};
    const double volumes[3] = {0, 0, 4.0};
    counter.Reset(ids, 3, volumes);
    EXPECT_EQ(counter.InkId(3), -1);

    const int nearly[3] = {0, 99999999, 0};
    const int two[3] = {0, 2, 0};
    counter.AddDots(0, nearly);
    // 99,999,999 + 2 passes 100,000,000 by one, so the carry and the remaining count both read 1.
    counter.AddDots(0, two);
    EXPECT_EQ(counter.Carried(0, 1), 1);
    EXPECT_EQ(counter.Count(0, 1), 1);

    const int large[3] = {0, 0, 250000000};
    counter.AddDots(1, large);
    int id = 0;
    // 250,000,000 dots at volume 4.0 make 1e9, which reads as 1.0.
    EXPECT_DOUBLE_EQ(counter.TakeChannelInk(1, id), 1.0);
    EXPECT_EQ(id, 12);
    EXPECT_DOUBLE_EQ(counter.TakeChannelInk(1, id), 0.0);  // taken once

    counter.AddDots(2, large);
    EXPECT_DOUBLE_EQ(counter.TakeChannelInk(2, id), 0.0);
    EXPECT_EQ(id, -1);
    EXPECT_EQ(counter.Carried(2, 2), 2);  // a channel out of use keeps its counts
}

}  // namespace
