// The Mimaki models' command streams, byte for byte from their command tables.
#include <gtest/gtest.h>

#include "ModelStreamSupport.h"
#include "platform/Errors.h"
#include "printers/MimakiPrinter.h"

namespace {

using orv::test::Append;
using orv::test::Bytes;
using orv::test::BytesOf;
using orv::test::PrintFileRun;
using orv::test::ScopedProfile;

// Values that can be found again in the job header: 720 returns as 0xD0 0x02, "High Speed" as
// 0x84, over-printing as 3 and the file drying time as 5. Changing one here means changing
// JobHeader too.
void MimakiSettings(const char* name) {
    WriteProfileInt(name, "HorResolution", 720);
    WriteProfileInt(name, "ScanDryTime", -1);
    WriteProfileInt(name, "FileDryTime", 5);
    WriteProfileString(name, "Band", "High Speed");
    WriteProfileInt(name, "OverPrinting", 3);
}

// Rows 100, width 800, top offset 10, left offset 16; lines for row 0 and 3.
template <class Printer>
Bytes RunMimakiJob(const char* name, Bytes& shortHeader, Bytes& longHeader) {
    PrintFileRun run(name);
    MimakiSettings(name);
    Printer printer;
    return run.Run<Printer>(printer, [&](Printer& p) {
        p.BeginJob(100, 800, 10, 16);
        const std::vector<std::uint16_t> row(800, 1);
        try {
            // The line is refused with an exception, but its header has been built by then, so
            // LastRowHeader can still be read afterwards. The job stays open, and a second line
            // and EndJob follow.
            p.WriteLine({800, 0, 2, -1}, row.data());
            ADD_FAILURE() << "line accepted";
        } catch (const PrinterTextError& e) {
            EXPECT_STREQ(e.what(), "unsupport Printer");
        }
        // The bytes are copied out before the next line is written, because LastRowHeader speaks
        // for the latest line alone.
        const auto h = p.LastRowHeader();
        shortHeader.assign(h.begin(), h.end());
        EXPECT_THROW(p.WriteLine({800, 3, 0, -1}, row.data()), PrinterTextError);
        const auto l = p.LastRowHeader();
        longHeader.assign(l.begin(), l.end());
        p.EndJob();
    });
}

// Multi-byte values go low byte first: 0xD0 0x02 is 0x02D0 = 720, and 0x20 0x03 is 0x0320 = 800.
// Only the low byte of the length varies, so this helper serves lengths up to 255.
Bytes JobHeader(int lengthLow) {
    return BytesOf({0x1B, 0x40, 'M',       'D',  0xD0, 0x02, 0xD0, 0x02,  // 720 x 720 dpi
                    'M',  'S',  lengthLow, 0,    0,                       // length
                    'M',  'W',  0x20,      0x03, 0x00,                    // 800 dots
                    'M',  'P',  0x84,      0xFF, 3,    0,  // band, panel, over-printing
                    0,    0,    5,         0,    0});      // drying times
}

TEST(MimakiPrinter, JobThroughThePrintFile) {
    struct Case {
        bool tx2;
        // The job has 100 rows and a top offset of 10: the plain model announces 100, the Tx2
        // model 100 + 10 = 110.
        int length;  // rows, or rows plus the top offset
    };
    for (const Case c : {Case{false, 100}, Case{true, 110}}) {
        ScopedProfile profile;
        Bytes shortHeader;
        Bytes longHeader;
        const Bytes file =
            c.tx2 ? RunMimakiJob<CMimakiTx2Printer>("MiMaki_Tx2_1600", shortHeader, longHeader)
                  : RunMimakiJob<CMimakiPrinter>("MiMaki_Tx_1600S", shortHeader, longHeader);
        Bytes expected = JobHeader(c.length);
        Append(expected, BytesOf({0x0C, 0x1B, 0x40}));
        EXPECT_EQ(file, expected) << "tx2 " << c.tx2 << ": header, form feed, reset; no row";

        // Row 0 is the current row after the job's start: the short header.
        EXPECT_EQ(shortHeader,
                  BytesOf({0x1B, 0x28, 0x72, 0x02, 0x00, 0x00, 0x02,        // channel 2
                           'M',  'H',  0,    16,   0,    0,    0x1B, 0x2E,  // left offset
                           1,    5,    5,    1,    0x20, 0x03}));           // run-length, densities
        // Row 3 is not the current row, so a vertical move of six bytes comes first, with 10 + 3 =
        // 13 as its position. Channel 0 is expected as FF FF, where channel 2 above gave 00 02.
        EXPECT_EQ(longHeader,
                  BytesOf({'M', 'V', 0,  13, 0, 0,    0x1B, 0x28, 0x72, 0x02, 0x00, 0xFF, 0xFF, 'M',
                           'H', 0,   16, 0,  0, 0x1B, 0x2E, 1,    5,    5,    1,    0x20, 0x03}));
    }
}

TEST(MimakiPrinter, DensityFollowsTheVerticalResolution) {
    // The first three follow 3600 / dpi: 20, 10 and 5. The last shows that this is no plain
    // division: 540 is expected to give 5, where 3600 / 540 would give 6.
    for (const auto& [dpi, density] : {std::pair{180, 20}, {360, 10}, {720, 5}, {540, 5}}) {
        ScopedProfile profile;
        WriteProfileString("DigitalPrinter", "PrinterName", "MiMaki_Tx_1600S");
        WriteProfileInt("MiMaki_Tx_1600S", "HorResolution", dpi);
        CMimakiPrinter printer;
        printer.SetOutputMode(0, 0);
        printer.Reopen();
        printer.BeginJob(10, 64, 0, 0);
        const std::vector<BYTE> row(64, 1);
        // Row 0 needs no vertical move, so this refused line leaves the short header of 7 + 8 + 6
        // = 21 bytes. The fixed places 16 and 17 below depend on that, since the long form shifts
        // them by six.
        EXPECT_THROW(printer.SendChannelLine({64, 0, 0, -1}, row.data()), PrinterTextError);
        const auto h = printer.LastRowHeader();
        ASSERT_EQ(h.size(), 21u);
        EXPECT_EQ(h[16], density) << dpi;
        EXPECT_EQ(h[17], density) << dpi;
        printer.Close();
    }
}

TEST(MimakiPrinter, BandTextsGiveTheirCodes) {
    // 132 is 0x84, the band byte in the job header above. The codes have to fit that single byte,
    // and 255 is the largest that does.
    EXPECT_EQ(CMimakiPrinter::BandCode("High Speed"), 132);
    EXPECT_EQ(CMimakiPrinter::BandCode("8 Division & Standard Speed"), 8);
    EXPECT_EQ(CMimakiPrinter::BandCode("4 Division & Standard Speed"), 4);
    EXPECT_EQ(CMimakiPrinter::BandCode("2 Division & Standard Speed"), 2);
    EXPECT_EQ(CMimakiPrinter::BandCode("Control Panel"), 255);
    EXPECT_EQ(CMimakiPrinter::BandCode(""), 255);
}

// BeginJob must refuse a value that would lose its high bytes in a command. The length has three
// bytes, a row's width and the resolution two each.
TEST(MimakiPrinter, JobsTheCommandsCannotHoldAreRefused) {
    struct Case {
        bool tx2;
        int rows, width, top, left;
    };
    // 0x1000000 rows need a fourth byte. 0xFFFFFF rows would just fit, but the Tx2 model adds the
    // top offset of 1 and reaches 0x1000000. Width 0x10000 is one above the largest two-byte
    // value, and a negative row count is refused as well.
    for (const Case c : {Case{false, 0x1000000, 100, 0, 0}, Case{true, 0xFFFFFF, 100, 1, 0},
                         Case{false, 100, 0x10000, 0, 0}, Case{false, -1, 100, 0, 0}}) {
        ScopedProfile profile;
        WriteProfileString("DigitalPrinter", "PrinterName", "MiMaki_Tx2_1600");
        std::unique_ptr<CMimakiPrinter> printer;
        if (c.tx2) {
            printer = std::make_unique<CMimakiTx2Printer>();
        } else {
            printer = std::make_unique<CMimakiPrinter>();
        }
        printer->SetOutputMode(0, 0);
        printer->Reopen();
        try {
            printer->BeginJob(c.rows, c.width, c.top, c.left);
            ADD_FAILURE() << "accepted " << c.rows << " x " << c.width;
        } catch (const ErrorId& e) {
            EXPECT_EQ(e.id(), kIdsJobTooLarge);
        }
        printer->Close();
    }
    ScopedProfile profile;
    WriteProfileString("DigitalPrinter", "PrinterName", "MiMaki_Tx_1600S");
    // One above the two-byte limit of 0xFFFF, so the job's size of 10 by 10 plays no part in the
    // refusal.
    WriteProfileInt("MiMaki_Tx_1600S", "HorResolution", 0x10000);
    CMimakiPrinter printer;
    printer.SetOutputMode(0, 0);
    printer.Reopen();
    EXPECT_THROW(printer.BeginJob(10, 10, 0, 0), ErrorId);
    printer.Close();
}

TEST(MimakiPrinter, Tx2ColourCountStaysWithinItsTable) {
    // The setting is clamped to 1 through 8, the size of the Tx2 ink table: 12 becomes 8, 0 and -3
    // become 1, and 5 stays. Without the setting the count is 8, as checked below.
    for (const auto& [setting, channels] : {std::pair{12, 8}, {0, 1}, {-3, 1}, {5, 5}}) {
        ScopedProfile profile;
        WriteProfileString("DigitalPrinter", "PrinterName", "MiMaki_Tx2_1600");
        WriteProfileInt("MiMaki_Tx2_1600", "ColorCount", setting);
        CMimakiTx2Printer printer;
        EXPECT_EQ(printer.ChannelCount(), channels) << setting;
    }
    ScopedProfile profile;
    WriteProfileString("DigitalPrinter", "PrinterName", "MiMaki_Tx2_1600");
    CMimakiTx2Printer printer;
    EXPECT_EQ(printer.ChannelCount(), 8);
    EXPECT_EQ(printer.InkName(7), "Or");
    EXPECT_EQ(printer.TextColorInk(), 1);
}

// 0x0C, 0x1B and 'M' begin commands in this stream, so neither packed dots nor run counts may take
// those values.
TEST(MimakiPrinter, Tx2DataNeverCarriesItsCommandBytes) {
    ScopedProfile profile;
    WriteProfileString("DigitalPrinter", "PrinterName", "MiMaki_Tx2_1600");
    CMimakiTx2Printer printer;
    printer.SetOutputMode(0, 0);
    printer.Reopen();
    printer.BeginJob(10, 2048, 0, 0);

    // Dots 0 0 0 1 1 0 1 1 pack to 0x1B.
    const BYTE dots[16] = {0, 0, 0, 1, 1, 0, 1, 1, 0, 0, 0, 0, 1, 1, 0, 0};
    ASSERT_EQ(printer.PackBitsLine(dots, 16), 2);
    // The first dot is the highest bit. A forbidden byte is lowered by one, which costs its last
    // dot: 0x1B becomes 0x1A.
    EXPECT_EQ(printer.PackedLine()[0], 0x1A);
    EXPECT_EQ(printer.PackedLine()[1], 0x0B) << "0x0C lowered too";

    // Literal runs of 13, 28 and 78 bytes become two runs each.
    printer.SetRawLineMode(1);
    // A count byte holds the run's length less one, so 13, 28 and 78 would give 0x0C, 0x1B and
    // 0x4D ('M'). Split in half, 13 becomes 6 + 7 with counts 5 and 6. A run of 12 gives 11 and
    // stays whole.
    for (const auto& [len, first] : {std::pair{13, 6}, {28, 14}, {78, 39}, {12, 12}}) {
        std::vector<BYTE> distinct(static_cast<std::size_t>(len));
        for (int i = 0; i < len; ++i) {
            // Neighbouring bytes differ, so no repeat run can form, and the values 0x80 to 0xCD
            // keep clear of the command bytes.
            distinct[static_cast<std::size_t>(i)] = static_cast<BYTE>(0x80 + i);
        }
        const int packed = printer.PackBitsLine(distinct.data(), len);
        const int n = printer.RunLengthPack(packed);
        const auto out = printer.RunLengthOutput().first(static_cast<std::size_t>(n));
        if (first == len) {
            ASSERT_EQ(n, len + 1);
            EXPECT_EQ(out[0], len - 1);
            continue;
        }
        // Two count bytes on top of the data. The second count follows the first run at first + 1,
        // and its data starts at first + 2: for 13 bytes, places 7 and 8.
        ASSERT_EQ(n, len + 2) << len;
        EXPECT_EQ(out[0], first - 1) << len;
        EXPECT_EQ(out[static_cast<std::size_t>(first) + 1], len - first - 1) << len;
        EXPECT_EQ(out[1], 0x80);
        EXPECT_EQ(out[static_cast<std::size_t>(first) + 2], 0x80 + first);
    }
    printer.Close();
}

}  // namespace
