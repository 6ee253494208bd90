/*
 * Drives an inkjet by writing ESC/P2 commands to a port. BeginJob fills a job record from the
 * profile and passes it to PrepareJob, which turns it into a fixed block of 56 bytes through
 * SetupBlock and writes it. EndJob closes the page with a form feed, and Close resets the printer
 * before the port is given up. Rows of single channels are refused.
 */
#include "printers/EpsonPrinter.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "platform/ByteOrder.h"
#include "platform/Profile.h"

namespace {

constexpr const char* kModelSection = "Epson_Stylus_Photo_750";

}  // namespace

PrinterInkTable& CEpsonPrinter::DefaultInkTable() {
    // The six names match the m_channels set in the constructor. The table is static because the
    // printer keeps a pointer to it.
    static PrinterInkTable table{{"K", "M", "C", "Y", "LM", "LC"}, {1, 1, 1, 1, 1, 1}, 0};
    return table;
}

CEpsonPrinter::CEpsonPrinter(orv::Context& context) : CPortPrinter(context) {
    SetInkTable(&DefaultInkTable());
    m_channels = 6;
    LoadInkSettings();
    const auto profile = m_context.Profile();
    const int mediaWidth = profile->GetProfileInt(m_printerName, "MediaWidth", 210);
    const int mediaLength = profile->GetProfileInt(m_printerName, "MediaLength", 297);
    // Settings far out of range must not overflow the conversion.
    auto dots = [](int millimetres, int dpi) {
        // The cast drops the fraction: 210 mm at 720 dpi is 5952.76, giving 5952.
        const double d = millimetres / 25.4 * dpi;
        return static_cast<int>(std::clamp<double>(d, std::numeric_limits<int>::min(),
                                                   std::numeric_limits<int>::max()));
    };
    m_maxWidth = dots(mediaWidth, m_horRes);
    m_maxLength = dots(mediaLength, m_verRes);
}

CEpsonPrinter::~CEpsonPrinter() {
    StopWriter();
}

std::array<BYTE, CEpsonPrinter::kSetupBytes> CEpsonPrinter::SetupBlock(
    const PrinterJobRecord& record) {
    // The values set below are addressed by their index in this block, so adding or removing a
    // byte here shifts every index after it. Multi-byte numbers are little-endian: 0xA0, 0x05 is
    // 1440.
    std::array<BYTE, kSetupBytes> b{
        0x1B, 0x40,                                      // ESC @
        0x1B, 0x28, 0x47, 0x01, 0x00, 0x01,              // ESC ( G: graphics mode
        0x1B, 0x28, 0x55, 0x05, 0x00,                    // ESC ( U: units
        0,    0,    0,    0xA0, 0x05,                    // page, vertical, horizontal; base 1440
        0x1B, 0x55, 0,                                   // ESC U: direction
        0x1B, 0x28, 0x69, 0x01, 0x00, 0,                 // ESC ( i: MicroWeave
        0x1B, 0x28, 0x65, 0x02, 0x00, 0x00, 0x00,        // ESC ( e: dot size 0
        0x1B, 0x28, 0x43, 0x04, 0x00, 0,    0,    0, 0,  // ESC ( C: page length
        0x1B, 0x28, 0x53, 0x08, 0x00,                    // ESC ( S: paper dimensions
        0,    0,    0,    0,    0,    0,    0,    0};
    const int hor = record.horRes;
    // The unit is a fraction of 1440, so 720 dpi gives 2 and 360 dpi gives 4. A resolution of 0
    // must not reach the division.
    const BYTE unit = hor > 0 ? static_cast<BYTE>(1440 / hor) : 0;
    b[13] = unit;
    b[14] = unit;
    b[15] = unit;
    b[20] = record.modelByte[0];
    b[26] = record.modelByte[1];
    // In 64 bits: the resolution is a setting and may be any int.
    const auto length = static_cast<std::uint32_t>(std::int64_t{hor} * 4209 / 360);
    // At 720 dpi the length is 720 * 4209 / 360 = 8418 and the width below is 5952. The same
    // length goes into the page length and the paper dimensions, so the two must be changed
    // together.
    orv::StoreU32(b, 39, length, orv::Endian::Little);
    orv::StoreU32(b, 48, static_cast<std::uint32_t>(std::int64_t{hor} * 2976 / 360),
                  orv::Endian::Little);
    orv::StoreU32(b, 52, length, orv::Endian::Little);
    return b;
}

void CEpsonPrinter::BeginJob(int rows, int width, int topOffset, int leftOffset) {
    // Starts as a copy of m_job, so whatever MakeJobRecord does not set keeps its present value.
    PrinterJobRecord record = m_job;
    MakeJobRecord(record, rows, width, topOffset, leftOffset);
    const auto profile = m_context.Profile();
    // These two settings become bytes 20 and 26 of the set-up block; only their low eight bits
    // survive the cast.
    record.modelByte[0] =
        static_cast<BYTE>(profile->GetProfileInt(kModelSection, "BiUniDirection", 1));
    record.modelByte[1] = static_cast<BYTE>(profile->GetProfileInt(kModelSection, "Band", 0));
    record.modelByte[3] = 1;
    record.rawLine = 0;
    record.compression = 0;
    PrepareJob(record);
}

void CEpsonPrinter::PrepareJob(const PrinterJobRecord& record) {
    const auto block = SetupBlock(record);
    // Calls CPrinterBase directly, passing over CPortPrinter, so that the block below is the
    // set-up this model sends.
    CPrinterBase::PrepareJob(record);
    WriteData(block.data(), kSetupBytes);
}

void CEpsonPrinter::SendChannelLine(const LineDescriptor&, const BYTE*) {
    // Throws rather than dropping the row, so a caller does not take it for printed.
    ThrowUnsupported();
}

void CEpsonPrinter::EndJob() {
    // Must come before the form feed, or the rows still held back would land on the next page.
    SendPendingTwinRows();
    const BYTE formFeed = 0x0C;
    WriteData(&formFeed, 1);
    CPrinterBase::EndJob();
}

void CEpsonPrinter::Close() {
    const BYTE reset[2] = {0x1B, 0x40};
    // Has to be sent before the base class closes the port.
    WriteData(reset, 2);
    CPortPrinter::Close();
}
