#include "printers/PrinterBase.h"

#include <gtest/gtest.h>

#include "PrinterTestSupport.h"
#include "platform/Errors.h"

namespace {

using orv::test::Bytes;
using orv::test::RecordingPrinter;
using orv::test::RecordingSink;
using orv::test::ScopedProfile;
using orv::test::Values;

class PrinterBaseTest : public ::testing::Test {
protected:
    ScopedProfile profile;
    RecordingPrinter printer;

    void Job(int width, int bits = 1) {
        printer.SetBits(bits);
        printer.AllocBuffers(width, 0);
        printer.BeginJob(100, width, 0, 0);
    }
    void Row(int row, int channel, int partner, const std::vector<std::uint16_t>& v) {
        LineDescriptor line{static_cast<int>(v.size()), row, static_cast<BYTE>(channel), partner};
        printer.WriteLine(line, v.data());
    }
};

TEST_F(PrinterBaseTest, RowsReachTheModelAndTheRipFileAsPacked) {
    Job(16);
    auto sink = std::make_unique<RecordingSink>();
    RecordingSink* rip = sink.get();
    printer.StartRipFileOutput(std::move(sink));
    Row(0, 2, -1, Values({0x0100, 3, 0, 0, 0, 0, 0, 0, 0x0200}));
    ASSERT_EQ(printer.sent.size(), 1u);
    // One byte per dot: the low byte of each value.
    EXPECT_EQ(printer.sent[0].data, (Bytes{0, 3, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(printer.sent[0].line.channel, 2);
    ASSERT_EQ(rip->chunks.size(), 1u);
    EXPECT_EQ(rip->chunks[0], (Bytes{0x40, 0x00}));

    // Raw rows are taken and stored unchanged.
    printer.SetRawLineMode(1);
    const Bytes packed = {0xA5, 0x0F};
    printer.WriteLine({2, 1, 0, -1}, packed.data());
    EXPECT_EQ(printer.sent.back().data, packed);
    EXPECT_EQ(rip->chunks.back(), packed);

    // Without real output only the RIP file gets the row.
    printer.SetOutputMode(1, 0);
    printer.WriteLine({2, 2, 0, -1}, packed.data());
    EXPECT_EQ(printer.sent.size(), 2u);
    EXPECT_EQ(rip->chunks.size(), 3u);
}

TEST_F(PrinterBaseTest, TwoBitRowsKeepTheirValues) {
    Job(8, 2);
    auto sink = std::make_unique<RecordingSink>();
    RecordingSink* rip = sink.get();
    printer.StartRipFileOutput(std::move(sink));
    Row(0, 0, -1, Values({0x0100, 0x0001, 0x0101, 0}));
    EXPECT_EQ(printer.sent[0].data, (Bytes{0, 1, 1, 0, 1, 1, 0, 0}));
    // Each dot's two bytes become its two bits: codes 01, 10, 11, 00.
    EXPECT_EQ(rip->chunks[0], (Bytes{0x6C}));
}

// The diffusion workers pack a RIP file's rows ahead; a row packed ahead must
// be the row the printer would have packed, and the model still gets the values.
TEST_F(PrinterBaseTest, RowsPackedAheadAreTheRipCopyOfTheirValues) {
    // Low bytes, high bytes, both and neither, over more than one packed byte
    // and a part byte at the end.
    const auto values = Values({0x0100, 0x0001, 0x0101, 0, 0x0200, 0x0002, 0x00FF, 0xFF00, 0x0003,
                                0, 0x0100, 0x0001, 0x0101});
    const int dots = static_cast<int>(values.size());
    for (const int bits : {1, 2}) {
        SCOPED_TRACE(bits);
        Job(dots, bits);
        auto sink = std::make_unique<RecordingSink>();
        RecordingSink* rip = sink.get();
        printer.StartRipFileOutput(std::move(sink));
        Row(0, 0, -1, values);
        Bytes ahead(printer.RipRowBytes(dots));
        ASSERT_EQ(ahead.size(), static_cast<std::size_t>((dots * bits + 7) / 8));
        EXPECT_EQ(printer.PackRipValues(values.data(), dots, ahead.data()), ahead.size());
        ASSERT_EQ(rip->chunks.size(), 1u);
        EXPECT_EQ(ahead, rip->chunks[0]);

        const auto sent = printer.sent.size();
        printer.WriteLine({dots, 1, 0, -1}, values.data(), ahead);
        ASSERT_EQ(rip->chunks.size(), 2u);
        EXPECT_EQ(rip->chunks[1], ahead);
        ASSERT_EQ(printer.sent.size(), sent + 1);
        EXPECT_EQ(printer.sent.back().data, printer.sent[sent - 1].data);

        // A packed row of another length does not belong to the row.
        const Bytes shorter(ahead.begin(), ahead.end() - 1);
        try {
            printer.WriteLine({dots, 2, 0, -1}, values.data(), shorter);
            FAIL() << "no refusal";
        } catch (const ErrorId& e) {
            EXPECT_EQ(e.id(), kIdsRowTooLong);
        }
        printer.EndJob();
    }
}

TEST_F(PrinterBaseTest, RowsLongerThanTheJobAreRefused) {
    Job(8);
    const auto nine = Values({1, 1, 1, 1, 1, 1, 1, 1, 1});
    try {
        Row(0, 0, -1, nine);
        FAIL() << "no refusal";
    } catch (const ErrorId& e) {
        EXPECT_EQ(e.id(), kIdsRowTooLong);
    }
    printer.SetRawLineMode(1);
    const Bytes two = {1, 2};
    EXPECT_THROW(printer.WriteLine({2, 0, 0, -1}, two.data()), ErrorId);
    EXPECT_NO_THROW(printer.WriteLine({1, 0, 0, -1}, two.data()));
    EXPECT_EQ(printer.sent.size(), 1u);
}

TEST_F(PrinterBaseTest, TwinnedInkPairsRowsIntoOnePrinterRow) {
    Job(4);
    printer.SetTwinFlags(0, 1);
    // With a partner: row 10 is kept, row 11 goes out on the channel and row 10
    // on the partner, both as printer row 5.
    Row(10, 1, 3, Values({1, 0, 0, 0}));
    EXPECT_TRUE(printer.sent.empty());
    Row(11, 1, 3, Values({0, 2, 0, 0}));
    ASSERT_EQ(printer.sent.size(), 2u);
    EXPECT_EQ(printer.sent[0].line.channel, 1);
    EXPECT_EQ(printer.sent[0].line.row, 5);
    EXPECT_EQ(printer.sent[0].data, (Bytes{0, 2, 0, 0}));
    EXPECT_EQ(printer.sent[1].line.channel, 3);
    EXPECT_EQ(printer.sent[1].line.partner, 1);
    EXPECT_EQ(printer.sent[1].line.row, 5);
    EXPECT_EQ(printer.sent[1].data, (Bytes{1, 0, 0, 0}));

    // Without a partner row 11 sends row 10's data on the channel itself.
    printer.sent.clear();
    Row(10, 2, -1, Values({7, 0, 0, 0}));
    Row(11, 2, -1, Values({0, 0, 9, 0}));
    ASSERT_EQ(printer.sent.size(), 1u);
    EXPECT_EQ(printer.sent[0].line.row, 5);
    EXPECT_EQ(printer.sent[0].data, (Bytes{7, 0, 0, 0}));

    // A job ending on an even row still prints it, with an empty odd row.
    printer.sent.clear();
    Row(12, 1, 3, Values({0, 0, 0, 4}));
    Row(12, 2, -1, Values({5, 0, 0, 0}));
    EXPECT_TRUE(printer.sent.empty());
    printer.EndJob();
    ASSERT_EQ(printer.sent.size(), 3u);
    EXPECT_EQ(printer.sent[0].line.channel, 1);
    EXPECT_EQ(printer.sent[0].data, (Bytes{0, 0, 0, 0}));
    EXPECT_EQ(printer.sent[1].line.channel, 3);
    EXPECT_EQ(printer.sent[1].data, (Bytes{0, 0, 0, 4}));
    EXPECT_EQ(printer.sent[2].line.channel, 2);
    EXPECT_EQ(printer.sent[2].line.row, 6);
    EXPECT_EQ(printer.sent[2].data, (Bytes{5, 0, 0, 0}));
    printer.EndJob();
    EXPECT_EQ(printer.sent.size(), 3u);
}

TEST_F(PrinterBaseTest, AllChannelsTwinnedHalvesAnEvenPassCount) {
    printer.SetTwinFlags(1, 0);
    PrinterJobRecord record;
    record.width = 8;
    record.modelByte[3] = 1;
    printer.PrepareJob(record);
    EXPECT_EQ(printer.JobRecord().modelByte[3], 1);
    EXPECT_EQ(printer.HalvedPass(), 0);
    record.modelByte[3] = 4;
    printer.PrepareJob(record);
    EXPECT_EQ(printer.JobRecord().modelByte[3], 2);
    EXPECT_EQ(printer.HalvedPass(), 1);
}

TEST_F(PrinterBaseTest, TwoHeadModelsSplitRowsInPairsOfDots) {
    printer.SetName("mutoh8000");
    Job(10);
    // Phase 0: dots 0,1 to the first head, 2,3 to the second; the leftover two
    // dots stay with the first head.
    Row(0, 0, 1, Values({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    ASSERT_EQ(printer.sent.size(), 2u);
    EXPECT_EQ(printer.sent[0].data, (Bytes{1, 2, 0, 0, 5, 6, 0, 0, 9, 10}));
    EXPECT_EQ(printer.sent[1].line.channel, 1);
    EXPECT_EQ(printer.sent[1].data, (Bytes{0, 0, 3, 4, 0, 0, 7, 8, 0, 0}));
    // Phase 2 swaps the pairs between the heads.
    Row(2, 0, 1, Values({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    EXPECT_EQ(printer.sent[2].data, (Bytes{3, 4, 0, 0, 7, 8, 0, 0, 9, 10}));
    EXPECT_EQ(printer.sent[3].data, (Bytes{0, 0, 1, 2, 0, 0, 5, 6, 0, 0}));
    // Packed rows split by bit masks.
    printer.SetRawLineMode(1);
    const Bytes packed = {0xFF};
    printer.WriteLine({1, 3, 0, 1}, packed.data());
    EXPECT_EQ(printer.sent[4].data, (Bytes{0x33}));
    EXPECT_EQ(printer.sent[5].data, (Bytes{0xCC}));
}

TEST_F(PrinterBaseTest, ResolutionTextAndThePrinterLock) {
    printer.SetResolution(720, 360);
    std::string text;
    printer.FormatResolution(text);
    EXPECT_EQ(text, "720*360");
    printer.SetResolution(90, 90);
    printer.FormatResolution(text);
    EXPECT_EQ(text, " 90* 90");

    RecordingPrinter second;
    ASSERT_EQ(printer.LockPrinter(), 1);
    EXPECT_EQ(printer.ResolutionText(), " 90* 90");
    EXPECT_EQ(second.LockPrinter(), 0);
    second.UnlockPrinter();
    EXPECT_EQ(g_printerBusy.load(), 1);
    printer.Close();
    EXPECT_EQ(g_printerBusy.load(), 0);

    // A printer dropped without Close (a failed job) does not keep the printer.
    {
        RecordingPrinter dropped;
        ASSERT_EQ(dropped.LockPrinter(), 1);
    }
    EXPECT_EQ(g_printerBusy.load(), 0);
    EXPECT_EQ(second.LockPrinter(), 1);
    second.Close();
}

TEST_F(PrinterBaseTest, ReadsItsSettingsFromThePrintersSection) {
    WriteProfileString("DigitalPrinter", "PrinterName", "Model");
    WriteProfileString("Model", "PrinterPortName", "NIC");
    WriteProfileInt("Model", "HorResolution", 720);
    WriteProfileInt("Model", "Compression", 0);
    RecordingPrinter p;
    EXPECT_EQ(p.Name(), "Model");
    EXPECT_EQ(p.PortName(), "NIC");
    EXPECT_EQ(p.HorResolution(), 720);
    EXPECT_EQ(p.VerResolution(), 720);
    EXPECT_EQ(p.Compression(), 1);
    EXPECT_EQ(printer.Compression(), 2);
}

}  // namespace
