/*
 * Checks the byte block that sets an Epson printer up for a job, the size limits derived from the
 * media settings, and which printer object the factory builds for a configured name. The tests
 * write profile settings, then construct a printer and read back what it made of them; the block
 * test also calls the static SetupBlock through a helper, with no printer object at all. The
 * shared ink table and the program-ending flag outlive a single test, so the tests that change
 * them put them back.
 */
#include "printers/EpsonPrinter.h"

#include <gtest/gtest.h>

#include <limits>

#include "PrinterTestSupport.h"
#include "platform/StopSignals.h"
#include "printers/ClientDllPrinter.h"
#include "printers/PrinterFactory.h"

namespace {

using orv::test::Bytes;
using orv::test::ScopedProfile;

Bytes Block(int hor, int direction = 1, int band = 0) {
    PrinterJobRecord r;
    r.horRes = hor;
    r.modelByte[0] = static_cast<BYTE>(direction);
    r.modelByte[1] = static_cast<BYTE>(band);
    const auto b = CEpsonPrinter::SetupBlock(r);
    return Bytes(b.begin(), b.end());
}

const Bytes kBlock720 = {0x1B, 0x40, 0x1B, 0x28, 0x47, 0x01, 0x00, 0x01, 0x1B, 0x28, 0x55, 0x05,
                         0x00, 0x02, 0x02, 0x02, 0xA0, 0x05, 0x1B, 0x55, 0x01, 0x1B, 0x28, 0x69,
                         0x01, 0x00, 0x00, 0x1B, 0x28, 0x65, 0x02, 0x00, 0x00, 0x00, 0x1B, 0x28,
                         0x43, 0x04, 0x00, 0xE2, 0x20, 0x00, 0x00, 0x1B, 0x28, 0x53, 0x08, 0x00,
                         0x40, 0x17, 0x00, 0x00, 0xE2, 0x20, 0x00, 0x00};

TEST(EpsonPrinter, SetupBlockFollowsTheJobResolutionAndSettings) {
    EXPECT_EQ(Block(720), kBlock720);
    const Bytes b360 = Block(360);
    // Halving the resolution from 720 to 360 doubles these three bytes from 2 to 4 and halves the
    // little-endian numbers checked below, 8418 to 4209 and 5952 to 2976.
    EXPECT_EQ(Bytes(b360.begin() + 13, b360.begin() + 16), (Bytes{4, 4, 4}));
    EXPECT_EQ(Bytes(b360.begin() + 39, b360.begin() + 43), (Bytes{0x71, 0x10, 0, 0}));  // 4209
    EXPECT_EQ(Bytes(b360.begin() + 48, b360.begin() + 52), (Bytes{0xA0, 0x0B, 0, 0}));  // 2976
    EXPECT_EQ(Block(720, 2)[20], 2);
    // A resolution setting far out of range keeps the low 32 bits of the length.
    const Bytes huge = Block(2000000000);
    // The product needs 64 bits: 2000000000 * 4209 / 360 is 23383333333, and dropping five times
    // 2^32 leaves 1908496853, whose four bytes are expected lowest first.
    const auto length = static_cast<std::uint32_t>(std::int64_t{2000000000} * 4209 / 360);
    EXPECT_EQ(
        Bytes(huge.begin() + 39, huge.begin() + 43),
        (Bytes{static_cast<std::uint8_t>(length), static_cast<std::uint8_t>(length >> 8),
               static_cast<std::uint8_t>(length >> 16), static_cast<std::uint8_t>(length >> 24)}));

    ScopedProfile profile;
    WriteProfileInt("Epson_Stylus_Photo_750", "BiUniDirection", 2);
    WriteProfileInt("Epson_Stylus_Photo_750", "Band", 1);
    CEpsonPrinter printer;
    printer.SetOutputMode(0, 1);
    printer.BeginJob(10, 100, 0, 0);
    EXPECT_EQ(printer.JobRecord().modelByte[0], 2);
    EXPECT_EQ(printer.JobRecord().modelByte[1], 1);
    EXPECT_EQ(printer.JobRecord().compression, 0);
    const std::uint16_t row[1] = {1};
    EXPECT_THROW(printer.WriteLine({1, 0, 0, -1}, row), PrinterTextError);
}

TEST(EpsonPrinter, MediaSizeGivesTheLargestJob) {
    ScopedProfile profile;
    WriteProfileString("DigitalPrinter", "PrinterName", "Epson_Stylus_Photo_750");
    WriteProfileInt("Epson_Stylus_Photo_750", "HorResolution", 720);
    CEpsonPrinter printer;
    EXPECT_EQ(printer.ChannelCount(), 6);
    // 210 / 25.4 * 720 is about 5952.76 and 297 / 25.4 * 720 about 8418.90; the cast truncates, so
    // a printer that rounded up would be one dot off.
    EXPECT_EQ(printer.MaxWidth(), static_cast<int>(210 / 25.4 * 720));
    EXPECT_EQ(printer.MaxLength(), static_cast<int>(297 / 25.4 * 720));
    EXPECT_EQ(printer.InkName(4), "LM");

    WriteProfileInt("Epson_Stylus_Photo_750", "MediaWidth", 2000000000);
    // A fresh object is made after the setting changes. The width would come to about 5.7e10 dots,
    // beyond int, so it has to stop at the largest int.
    CEpsonPrinter wide;
    EXPECT_EQ(wide.MaxWidth(), std::numeric_limits<int>::max());
}

TEST(PrinterFactory, KnowsExactlyTwoPrinterNames) {
    ScopedProfile profile;
    SetClientLibraryOverride(nullptr);
    struct Case {
        const char* name;
        bool epson;
        bool client;
    };
    const Case cases[] = {
        {"Epson_Stylus_Photo_750", true, false},
        {"RARAvododa", false, true},
        {"raravododa", false, false},
        {"", false, false},
        {"Mutoh8000", false, false},
    };
    // Matching is exact in case, so raravododa yields neither class. dynamic_cast of a null
    // pointer is null, so both checks also hold for a name that gets no printer.
    for (const Case& c : cases) {
        WriteProfileString("DigitalPrinter", "PrinterName", c.name);
        auto p = CreatePrinterFromRegistry();
        EXPECT_EQ(dynamic_cast<CEpsonPrinter*>(p.get()) != nullptr, c.epson) << c.name;
        EXPECT_EQ(dynamic_cast<CClientDllPrinter*>(p.get()) != nullptr, c.client) << c.name;
    }
}

// While the window ends (a stop signal taken, its main loop over) what
// closes on the way out finds no printer: none is made, so no library is
// loaded again and nothing says again why it was refused.
TEST(PrinterFactory, MakesNoPrinterWhileTheProgramEnds) {
    ScopedProfile profile;
    SetClientLibraryOverride(nullptr);
    for (const char* name : {"Epson_Stylus_Photo_750", "RARAvododa"}) {
        SCOPED_TRACE(name);
        WriteProfileString("DigitalPrinter", "PrinterName", name);
        // EXPECT_EQ lets the test run on after a failure, so the flag is still cleared below and
        // does not leak into later tests.
        orv::SetProgramEnding(true);
        EXPECT_EQ(CreatePrinterFromRegistry(), nullptr);
        // A close the operator refused: the program goes on with its printer.
        orv::SetProgramEnding(false);
        EXPECT_NE(CreatePrinterFromRegistry(), nullptr);
    }
}

TEST(PrinterFactory, ObjectsOfOneModelShareTheirInkNames) {
    ScopedProfile profile;
    WriteProfileString("DigitalPrinter", "PrinterName", "Epson_Stylus_Photo_750");
    WriteProfileString("Epson_Stylus_Photo_750", "InkName0", "Kx");
    auto first = CreatePrinterFromRegistry();
    // With the key gone before the second object is built, its Kx can only come from the table the
    // first one filled.
    AppProfile().DeleteKey("Epson_Stylus_Photo_750", "InkName0");
    auto second = std::make_unique<CEpsonPrinter>();
    EXPECT_EQ(second->InkName(0), "Kx");
    EXPECT_EQ(first->InkName(0), "Kx");
    // Restore the shared table for the other tests of this run.
    CEpsonPrinter::DefaultInkTable().names[0] = "K";
}

}  // namespace
