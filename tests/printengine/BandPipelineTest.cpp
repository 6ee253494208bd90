#include "printengine/BandPipeline.h"

#include <gtest/gtest.h>

#include <vector>

#include "imageio/RasterImage.h"

namespace {

// Each stage takes, of the slots in its state, the one of the lowest band,
// so bands leave every state in the order they came; slots out of use are
// never handed out.
TEST(BandPipelineTest, BandsLeaveEachStateInTheOrderTheyCame) {
    CBandPipeline pipeline;
    pipeline.Reset(3);
    EXPECT_EQ(pipeline.Claim(SlotState::Free), 0);
    EXPECT_EQ(pipeline.Claim(SlotState::Free), 1);
    EXPECT_EQ(pipeline.Claim(SlotState::Free), 2);
    EXPECT_EQ(pipeline.Claim(SlotState::Free), -1);
    pipeline.MarkRendered(0, 10, 2);
    pipeline.MarkRendered(2, 10, 0);
    pipeline.MarkRendered(1, 10, 1);
    EXPECT_EQ(pipeline.Claim(SlotState::Rendered), 2);
    EXPECT_EQ(pipeline.Claim(SlotState::Rendered), 1);
    EXPECT_EQ(pipeline.Claim(SlotState::Rendered), 0);
    EXPECT_EQ(pipeline.Claim(SlotState::Rendered), -1);
    EXPECT_EQ(pipeline.Slot(2).rows, 10);

    pipeline.Reset(1);
    EXPECT_EQ(pipeline.Slot(2).state, SlotState::Free);
    EXPECT_EQ(pipeline.Claim(SlotState::Free), 0);
    EXPECT_EQ(pipeline.Claim(SlotState::Free), -1);
    pipeline.MarkRendered(0, 4, 0);
    pipeline.Free(0);
    EXPECT_EQ(pipeline.Slot(0).state, SlotState::Free);
    EXPECT_EQ(pipeline.Slot(0).firstColumn, BandSlot::kEmptyColumn);
    EXPECT_EQ(pipeline.Claim(SlotState::Free), 0);
}

// A band is halftoned when its last channel is done with it; a chain that
// finds its next band not open yet goes idle and is started again when the
// band opens, while a chain still running takes the band up itself.
TEST(BandPipelineTest, ABandIsHalftonedOnceEveryChannelIsDone) {
    CBandPipeline pipeline;
    pipeline.Reset(2);
    std::vector<int> started;
    const auto start = [&started](int channel) { started.push_back(channel); };

    const int first = pipeline.Claim(SlotState::Free);
    pipeline.MarkRendered(first, 5, 0);
    ASSERT_EQ(pipeline.Claim(SlotState::Rendered), first);
    pipeline.OpenToChannels(first, 3, start);
    EXPECT_EQ(started, (std::vector<int>{0, 1, 2}));
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(pipeline.NextBandOf(c, false), first);
    }
    EXPECT_FALSE(pipeline.ChannelDone(0, first));
    EXPECT_EQ(pipeline.NextBandOf(0, false), -1);  // band 1 is not open: idle
    EXPECT_FALSE(pipeline.ChannelDone(1, first));
    EXPECT_EQ(pipeline.Claim(SlotState::Halftoned), -1);
    EXPECT_TRUE(pipeline.ChannelDone(2, first));
    EXPECT_EQ(pipeline.Slot(first).state, SlotState::Halftoned);

    const int second = pipeline.Claim(SlotState::Free);
    ASSERT_NE(second, first);
    pipeline.MarkRendered(second, 5, 1);
    ASSERT_EQ(pipeline.Claim(SlotState::Rendered), second);
    started.clear();
    pipeline.OpenToChannels(second, 3, start);
    EXPECT_EQ(started, (std::vector<int>{0}));
    EXPECT_EQ(pipeline.NextBandOf(1, false), second);
    EXPECT_EQ(pipeline.NextBandOf(2, true), -1);  // the job stops
    EXPECT_EQ(pipeline.Claim(SlotState::Halftoned), first);
}

// Fetch runs a band ahead of Prepare and no further; a stop ends its waits.
TEST(BandPipelineTest, TheFetchQueueHoldsOneBandAhead) {
    CBandPipeline pipeline;
    pipeline.Reset(3);
    const auto running = [] { return false; };
    const auto stopped = [] { return true; };
    EXPECT_TRUE(pipeline.WaitForFetchRoom(running));
    FetchedBand band;
    band.first = 40;
    pipeline.PushFetched(std::move(band));
    EXPECT_FALSE(pipeline.WaitForFetchRoom(stopped));
    const auto taken = pipeline.TakeFetched(running);
    ASSERT_TRUE(taken.has_value());
    EXPECT_EQ(taken->first, 40);
    EXPECT_FALSE(pipeline.TakeFetched(stopped).has_value());
    EXPECT_FALSE(pipeline.WaitForFetchedRendered(1, stopped));
    pipeline.CountFetchedRendered();
    EXPECT_TRUE(pipeline.WaitForFetchedRendered(1, running));
}

}  // namespace
