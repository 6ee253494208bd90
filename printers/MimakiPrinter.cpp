/*
 * Drives two printer models by building binary headers from a job's settings. BeginJob gathers the
 * profile's settings into a record for PrepareJob, which checks the sizes, writes the job header
 * and fills a row header kept in the object. SendChannelLine patches colour and row into that row
 * header and then ends in ThrowUnsupported; EndJob sends the form feed. The Tx2 class reuses this
 * path with its own ink table, announced length and packing steps.
 */
#include "printers/MimakiPrinter.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "platform/ByteOrder.h"
#include "platform/Errors.h"
#include "platform/Profile.h"
#include "printers/RowPacking.h"

namespace {

constexpr std::array<std::array<BYTE, 2>, 8> kChannelColors{{
    {0xFF, 0xFF},
    {0x00, 0x00},
    {0x00, 0x02},
    {0x00, 0x06},
    {0x00, 0x01},
    {0x00, 0x05},
    {0x00, 0x04},
    {0x00, 0x00},
}};

// Command bytes the Tx2's data must not contain.
constexpr std::initializer_list<std::uint8_t> kTx2Commands = {0x0C, 0x1B, 0x4D};
constexpr orv::ForbiddenCounts kTx2Counts{0x0C, 0x1B, 0x4D};

void Put16(std::span<BYTE> header, std::size_t at, long long v) {
    orv::StoreU16(header, at, static_cast<std::uint32_t>(v), orv::Endian::Little);
}

void Put24(std::span<BYTE> header, std::size_t at, long long v) {
    orv::StoreU24(header, at, static_cast<std::uint32_t>(v), orv::Endian::Little);
}

// Negative values are refused too, because Put16 and Put24 would turn them into large unsigned
// ones.
void RequireFits(long long value, long long max) {
    if (value < 0 || value > max) {
        throw ErrorId(kIdsJobTooLarge);
    }
}

// 1600 mm at 360 dpi is 22677.2, cut to 22677. The clamp comes before the cast because casting a
// double outside int's range is undefined.
int Dots(int millimetres, int dpi) {
    const double d = millimetres / 25.4 * dpi;
    return static_cast<int>(
        std::clamp<double>(d, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

}  // namespace

PrinterInkTable& CMimakiPrinter::DefaultInkTable() {
    // Built at the first call and kept until the program ends, so the pointer given to SetInkTable
    // stays valid. All callers share this one table.
    static PrinterInkTable table{{"B", "K", "C", "LC", "M", "LM", "Y"}, {1, 1, 1, 1, 1, 1, 1}, 1};
    return table;
}

PrinterInkTable& CMimakiTx2Printer::DefaultInkTable() {
    static PrinterInkTable table{
        {"B", "K", "C", "LC", "M", "LM", "Y", "Or"}, {1, 1, 1, 1, 1, 1, 1, 1}, 1};
    return table;
}

// The texts must match the set-up's band entries letter for letter; "Control Panel" and an empty
// text fall through to 255.
BYTE CMimakiPrinter::BandCode(const std::string& band) {
    if (band == "High Speed") {
        return 132;
    }
    if (band == "8 Division & Standard Speed") {
        return 8;
    }
    if (band == "4 Division & Standard Speed") {
        return 4;
    }
    if (band == "2 Division & Standard Speed") {
        return 2;
    }
    return 255;
}

CMimakiPrinter::CMimakiPrinter() {
    SetInkTable(&DefaultInkTable());
    m_channels = 7;
    LoadInkSettings();
    ReadMedia();
}

// Leaves the set-up to the derived constructor, so the seven-ink table and channel count are not
// applied first.
CMimakiPrinter::CMimakiPrinter(Tx2) {}

CMimakiPrinter::~CMimakiPrinter() {
    StopWriter();
}

void CMimakiPrinter::ReadMedia() {
    m_maxWidth = Dots(GetProfileInt(m_printerName, "MediaWidth", 1600), m_horRes);
    m_maxLength = GetProfileInt(m_printerName, "MediaLength", 8388607);
}

void CMimakiPrinter::Close() {
    const BYTE reset[2] = {0x1B, 0x40};
    WriteData(reset, 2);
    CPortPrinter::Close();
}

void CMimakiPrinter::BeginJob(int rows, int width, int topOffset, int leftOffset) {
    PrinterJobRecord record = m_job;
    MakeJobRecord(record, rows, width, topOffset, leftOffset);
    // The set-up stores -1 where the panel decides: a dry time then becomes 0, while direction and
    // overprinting become 255 in their bytes.
    record.modelInt[0] = std::max(GetProfileInt(m_printerName, "ScanDryTime", 0), 0);
    record.modelInt[1] = std::max(GetProfileInt(m_printerName, "FileDryTime", 0), 0);
    record.modelByte[0] = static_cast<BYTE>(GetProfileInt(m_printerName, "BiUniDirection", -1));
    record.modelByte[1] = BandCode(GetProfileString(m_printerName, "Band", ""));
    record.modelByte[3] = static_cast<BYTE>(GetProfileInt(m_printerName, "OverPrinting", 1));
    PrepareJob(record);
}

void CMimakiPrinter::PrepareJob(const PrinterJobRecord& record) {
    // The header fields are 16 and 24 bits wide: a job they cannot hold is
    // refused rather than announced with its sizes cut.
    const long long length = JobLength(record);
    // The checks run before the base call and the first write, so a refused job sends no header
    // and leaves the old ones in place.
    RequireFits(length, 0xFFFFFF);
    RequireFits(static_cast<long long>(record.rows) + record.topOffset, 0xFFFFFF);
    // The job header has 24 bits for the width, but the row header repeats it in 16, so the
    // smaller limit counts.
    RequireFits(record.width, 0xFFFF);
    RequireFits(record.leftOffset, 0xFFFFFF);
    RequireFits(record.horRes, 0xFFFF);
    RequireFits(record.verRes, 0xFFFF);

    CPrinterBase::PrepareJob(record);
    BYTE* h = m_jobHeader.data();
    h[0] = 0x1B;
    h[1] = 0x40;
    h[2] = 'M';
    h[3] = 'D';
    Put16(m_jobHeader, 4, m_job.verRes);
    Put16(m_jobHeader, 6, m_job.horRes);
    h[8] = 'M';
    h[9] = 'S';
    Put24(m_jobHeader, 10, length);
    h[13] = 'M';
    h[14] = 'W';
    Put24(m_jobHeader, 15, m_job.width);
    h[18] = 'M';
    h[19] = 'P';
    h[20] = m_job.modelByte[1];
    h[21] = m_job.modelByte[0];
    h[22] = m_job.modelByte[3];
    h[23] = 0;
    Put16(m_jobHeader, 24, std::max(m_job.modelInt[0], 0));
    Put16(m_jobHeader, 26, std::max(m_job.modelInt[1], 0));
    h[28] = 0;
    WriteData(h, kJobHeaderBytes);

    // Equals 3600 / dpi for 180, 360 and 720; other resolutions also get 5.
    const BYTE density = m_job.verRes == 180 ? 20 : m_job.verRes == 360 ? 10 : 5;
    BYTE* r = m_rowHeader.data();
    const BYTE fixed[] = {'M', 'V', 0, 0, 0, 0, 0x1B, 0x28, 0x72, 0x02, 0x00, 0, 0, 'M', 'H', 0};
    std::copy(std::begin(fixed), std::end(fixed), r);
    Put24(m_rowHeader, 16, m_job.leftOffset);
    r[19] = 0x1B;
    r[20] = 0x2E;
    r[21] = m_job.compression == 2 ? 1 : 0;
    r[22] = density;
    r[23] = density;
    r[24] = 0x01;
    Put16(m_rowHeader, 25, m_job.width);
    m_rowHeaderOffset = kRowHeaderBytes - kShortRowHeaderBytes;
}

void CMimakiPrinter::SendChannelLine(const LineDescriptor& line, const BYTE* /*data*/) {
    // A channel outside the table keeps the colour bytes of the line before.
    if (line.channel < kChannelColors.size()) {
        m_rowHeader[11] = kChannelColors[line.channel][0];
        m_rowHeader[12] = kChannelColors[line.channel][1];
    }
    if (line.row != m_currentRow) {
        Put24(m_rowHeader, 3, static_cast<long long>(line.row) + m_job.topOffset);
        m_rowHeaderOffset = 0;
    } else {
        // On the same row the header starts at byte 27 - 21 = 6, past the MV command and its row
        // number.
        m_rowHeaderOffset = kRowHeaderBytes - kShortRowHeaderBytes;
    }
    // How the rows themselves are sent is not settled for these models.
    ThrowUnsupported();
}

void CMimakiPrinter::EndJob() {
    SendPendingTwinRows();
    const BYTE formFeed = 0x0C;
    WriteData(&formFeed, 1);
    CPrinterBase::EndJob();
}

CMimakiTx2Printer::CMimakiTx2Printer() : CMimakiPrinter(Tx2{}) {
    SetInkTable(&DefaultInkTable());
    m_channels = std::clamp(GetProfileInt(m_printerName, "ColorCount", 8), 1, kMaxColors);
    LoadInkSettings();
    ReadMedia();
}

CMimakiTx2Printer::~CMimakiTx2Printer() {
    // StopWriter runs here while this class's overrides still apply, and once more in the base
    // destructor.
    StopWriter();
}

int CMimakiTx2Printer::PackBitsLine(const BYTE* src, int length) {
    const int n = CPrinterBase::PackBitsLine(src, length);
    orv::LowerBytes(PackedLineBuffer(), static_cast<std::size_t>(n), kTx2Commands);
    return n;
}

int CMimakiTx2Printer::RunLengthPack(int length) {
    // A negative length becomes 0 before the cast to an unsigned type, and a long one is cut to
    // the buffer's capacity.
    const std::size_t n =
        std::min(static_cast<std::size_t>(std::max(length, 0)), PackedLineCapacity());
    return static_cast<int>(
        orv::RunLengthEncodeAvoiding(PackedLineBuffer(), n, RunLengthBuffer(), kTx2Counts));
}
