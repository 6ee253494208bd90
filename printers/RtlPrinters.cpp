/*
 * Turns halftoned channel rows into a command stream of escape sequences and packed data for two
 * printer families that share one row-transfer scheme. Open queues the opening command, then
 * BeginJob fills a job record from the profile and PrepareJob queues the command block built from
 * it and resets the row state. SendChannelLine packs each line into its channel's slot, and a line
 * for a later row makes TransferRowsUpTo send the rows before it. The end-of-job methods flush the
 * last gathered row, so the slots and m_currentRow are only meaningful between PrepareJob and
 * EndJob. Data bytes and literal counts equal to a command byte are altered or split on the way.
 */
#include "printers/RtlPrinters.h"

#include <algorithm>
#include <cstdio>
#include <limits>

#include "platform/CLocale.h"
#include "platform/Errors.h"
#include "platform/Profile.h"

namespace {

constexpr char kEsc = 0x1B;

// Cuts the fraction off: 1600 mm at 360 dpi is 22677.2, giving 22677. The clamp comes before the
// cast because converting a double outside the int range is undefined.
int Dots(int millimetres, int dpi) {
    const double d = millimetres / 25.4 * dpi;
    return static_cast<int>(
        std::clamp<double>(d, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// Pads with spaces on the left to at least five characters (120 gives "  120"); a longer number is
// not cut.
std::string Padded5(long long v) {
    char text[32];
    std::snprintf(text, sizeof text, "%5lld", v);
    return text;
}

}  // namespace

// ---- shared row transfer ---------------------------------------------------

CRtlRowPrinter::CRtlRowPrinter(LengthText lengths, bool packTimesBits,
                               std::initializer_list<std::uint8_t> lowered,
                               orv::ForbiddenCounts forbidden)
    : m_lengths(lengths),
      m_packTimesBits(packTimesBits),
      m_lowered(lowered),
      m_forbidden(forbidden) {
    // Lowering is a single step: a byte that lands on another listed value is not lowered again.
    for (std::size_t v = 0; v < m_sentByte.size(); ++v) {
        const auto byte = static_cast<std::uint8_t>(v);
        const bool isLowered =
            std::find(m_lowered.begin(), m_lowered.end(), byte) != m_lowered.end();
        m_sentByte[v] = static_cast<std::uint8_t>(isLowered ? byte - 1 : byte);
    }
}

// The derived destructors here have already called StopWriter when this one runs, so a second call
// must be harmless.
CRtlRowPrinter::~CRtlRowPrinter() {
    StopWriter();
}

void CRtlRowPrinter::QueueText(const std::string& text) {
    WriteData(reinterpret_cast<const BYTE*>(text.data()), static_cast<int>(text.size()));
}

void CRtlRowPrinter::QueueOpenCommand(const std::string& text) {
    const BYTE bell = 0x07;
    WriteData(&bell, 1);
    QueueText(text);
}

// Works in place on the packed bytes, before any run coding. Run counts are therefore never
// lowered, which would change a run's length; RunLengthPack splits those runs instead.
int CRtlRowPrinter::PackBitsLine(const BYTE* src, int length) {
    const int n = CPrinterBase::PackBitsLine(src, length);
    BYTE* out = PackedLineBuffer();
    if (m_lowered.empty()) {
        return n;
    }
    if (m_lowered.size() <= 3) {
        // Compares without branches or lookups, which the compiler turns into
        // whole-register steps: a row costs about a copy.
        const BYTE a = m_lowered[0];
        // Shorter lists repeat an entry: one value fills a, b and c, two values leave b and c
        // equal. The comparisons are joined with OR, so a repeated match still subtracts just 1.
        const BYTE b = m_lowered[m_lowered.size() > 1 ? 1 : 0];
        const BYTE c = m_lowered.back();
        for (int i = 0; i < n; ++i) {
            const BYTE v = out[i];
            out[i] = static_cast<BYTE>(v - static_cast<BYTE>((v == a) | (v == b) | (v == c)));
        }
        return n;
    }
    for (int i = 0; i < n; ++i) {
        out[i] = m_sentByte[out[i]];
    }
    return n;
}

// A negative length counts as zero, and one beyond the packed line's capacity is cut to it, so the
// coder does not read past the buffer.
int CRtlRowPrinter::RunLengthPack(int length) {
    const std::size_t n =
        std::min(static_cast<std::size_t>(std::max(length, 0)), PackedLineCapacity());
    return static_cast<int>(
        orv::RunLengthEncodeAvoiding(PackedLineBuffer(), n, RunLengthBuffer(), m_forbidden));
}

// Returns a view into the packing buffers, which the next call overwrites, so callers copy it at
// once. With m_packTimesBits the length is scaled first: 1000 dots at two bits are passed on as
// 2000.
std::span<const BYTE> CRtlRowPrinter::PackRow(const BYTE* data, int dots) {
    const int bytes = m_packTimesBits ? dots * m_bitsPerDot : dots;
    int n = PackBitsLine(data, bytes);
    if (m_job.compression == 2) {
        n = RunLengthPack(n);
        return RunLengthOutput().first(static_cast<std::size_t>(n));
    }
    return PackedLine().first(static_cast<std::size_t>(n));
}

// Must follow the base PrepareJob, since the blank row depends on the job's width and compression.
// With plain lengths m_blank stays empty and a channel without data is sent with length 0;
// otherwise it is sent as a full packed row of zeros.
void CRtlRowPrinter::PrepareRows() {
    const std::size_t width = static_cast<std::size_t>(std::max(m_job.width, 0)) *
                              static_cast<std::size_t>(m_packTimesBits ? m_bitsPerDot : 1);
    m_blank.clear();
    if (m_lengths != LengthText::Plain) {
        const std::vector<BYTE> zeros(width, 0);
        const auto packed =
            PackRow(zeros.data(),
                    static_cast<int>(m_packTimesBits ? m_job.width : static_cast<int>(width)));
        m_blank.assign(packed.begin(), packed.end());
    }
    m_slots.assign(static_cast<std::size_t>(std::max(m_channels, 0)), Slot{});
    for (Slot& s : m_slots) {
        // Clearing a slot keeps its capacity, so reserving here spares allocations while rows are
        // sent.
        s.bytes.reserve(width);
    }
    m_currentRow = 0;
}

// Sends one channel as ESC *b, byte count, letter, data. "V" means more planes of the row follow,
// "W" marks the last and completes the row. Under BlankOnly a filled slot of 120 bytes announces
// "120", while a blank one of that size announces "  120".
void CRtlRowPrinter::SendPlane(const Slot& slot, bool last) {
    const char* end = last ? "W" : "V";
    const std::vector<BYTE>& bytes = slot.filled ? slot.bytes : m_blank;
    std::string command(1, kEsc);
    command += "*b";
    const bool padded =
        m_lengths == LengthText::Padded || (m_lengths == LengthText::BlankOnly && !slot.filled);
    command +=
        padded ? Padded5(static_cast<long long>(bytes.size())) : std::to_string(bytes.size());
    command += end;
    QueueText(command);
    WriteData(bytes.data(), static_cast<int>(bytes.size()));
}

// The bound is exclusive. With row 4 gathered and a line arriving for row 7, row 4 goes out from
// the slots, then rows 5 and 6 go out blank because the slots were emptied.
void CRtlRowPrinter::TransferRowsUpTo(int row) {
    while (m_currentRow < row) {
        for (std::size_t j = 0; j < m_slots.size(); ++j) {
            Slot& slot = m_slots[j];
            SendPlane(slot, j + 1 == m_slots.size());
            slot.filled = false;
            slot.bytes.clear();
        }
        ++m_currentRow;
    }
}

void CRtlRowPrinter::SendChannelLine(const LineDescriptor& line, const BYTE* data) {
    // Rows arrive in order; a line for a row already sent cannot be placed
    // and is dropped rather than sent out of order.
    if (line.row < m_currentRow) {
        return;
    }
    TransferRowsUpTo(line.row);
    if (line.row >= m_job.rows || line.channel >= m_slots.size()) {
        return;
    }
    const auto packed = PackRow(data, line.dots);
    // A second line for the same row and channel replaces the first.
    Slot& slot = m_slots[line.channel];
    slot.bytes.assign(packed.begin(), packed.end());
    slot.filled = true;
}

void CRtlRowPrinter::EndCompleteJob() {
    if (m_realOutput) {
        SendPendingTwinRows();
        // m_currentRow is the row still being gathered, so a job of 100 rows is complete when it
        // stands at 99. Channels missing from that row go out blank. A job that stopped earlier
        // gets neither filler rows nor the closing command.
        if (m_job.rows == m_currentRow + 1) {
            m_incomplete = false;
            TransferRowsUpTo(m_job.rows);
            QueueText(std::string(1, kEsc) + "*rC");
        } else {
            m_incomplete = true;
        }
    }
    CPrinterBase::EndJob();
}

// ---- "Mutoh": the patched template ----------------------------------------

PrinterInkTable& CRtlTemplatePrinter::DefaultInkTable() {
    // One table serves every object of the class, and it is handed out by mutable reference, so a
    // change made through one object is seen by the others.
    static PrinterInkTable table{{"K", "C", "M", "Y", "OR", "B"}, {1, 1, 1, 1, 1, 1}, 0};
    return table;
}

// The escape byte 0x1B is kept out of the row data by lowering it to 0x1A. As a count it would be
// 27, so a literal run of 28 bytes is written as two of 14.
CRtlTemplatePrinter::CRtlTemplatePrinter()
    : CRtlRowPrinter(LengthText::Padded, false, {0x1B}, orv::ForbiddenCounts{27}) {
    SetInkTable(&DefaultInkTable());
    m_channels = 6;
    LoadInkSettings();
    m_maxWidth = Dots(GetProfileInt(m_printerName, "MediaWidth", 1600), m_horRes);
    m_maxLength = GetProfileInt(m_printerName, "MediaLength", 8388607);
}

CRtlTemplatePrinter::~CRtlTemplatePrinter() {
    StopWriter();
}

void CRtlTemplatePrinter::Open(const PrinterOpenInfo& info, int width, int ringSize) {
    CPortPrinter::Open(info, width, ringSize);
    QueueOpenCommand("Mutoh_PM*ID21;");
}

void CRtlTemplatePrinter::Close() {
    QueueText(std::string(1, kEsc) + "E");
    CPortPrinter::Close();
}

// modelByte[0] holds a number while [1] and [2] hold the characters that Template copies into the
// text. Only the exact settings "1" and "normal" select the first alternatives.
void CRtlTemplatePrinter::BeginJob(int rows, int width, int topOffset, int leftOffset) {
    PrinterJobRecord record = m_job;
    MakeJobRecord(record, rows, width, topOffset, leftOffset);
    record.modelByte[0] = static_cast<BYTE>(GetProfileInt(m_printerName, "BiUniDirection", 0));
    record.modelByte[1] = GetProfileString(m_printerName, "Band", "") == "1" ? '1' : '2';
    record.modelByte[2] = GetProfileString(m_printerName, "Dot", "") == "normal" ? '0' : '1';
    PrepareJob(record);
}

std::string CRtlTemplatePrinter::Template(const PrinterJobRecord& record) {
    // Five-digit fields: a size they cannot hold is refused, not cut.
    const long long height = static_cast<long long>(record.rows) + record.topOffset;
    if (record.width < 0 || record.width > 99999 || height < 0 || height > 99999) {
        throw ErrorId(kIdsJobTooLarge);
    }
    std::string t =
        "*TM1;*CM7;*CB1;*SC2,0,0,0,360,0;*PR0;*DC0;*DN1;*IP2;*HM0;*ST1800,30,0;"
        "*LY0,1,0;*FF;";
    const std::string esc(1, kEsc);
    t += esc + "E" + esc + "%0B" + esc + "%0BBP5,1;" + esc + "%0A" + esc + "*rWWWWWS" + esc +
         "*rHHHHHT" + esc + "*b2M" + esc + "*r-6U" + esc + "*r1A";
    const bool fine = record.verRes == 720;
    // These offsets count from the start of t, each escape as one character. Every replacement
    // keeps the length, so the later offsets stay right; inserting text means shifting all offsets
    // behind it. A width of 800 fills 106 to 110 as "  800".
    t.replace(26, 3, fine ? "720" : "360");
    t[35] = fine ? '1' : '0';
    t[40] = static_cast<char>(record.modelByte[2]);
    t[45] = record.modelByte[0] == 0 ? '2' : '1';
    t[50] = static_cast<char>(record.modelByte[1]);
    t.replace(106, 5, Padded5(record.width));
    t.replace(115, 5, Padded5(height));
    t[124] = record.compression == 2 ? '2' : '0';
    return t;
}

void CRtlTemplatePrinter::PrepareJob(const PrinterJobRecord& record) {
    // Built first because Template may throw: a refused job then leaves the base state and the
    // queue as they were.
    const std::string block = Template(record);
    CPrinterBase::PrepareJob(record);
    QueueText(block);
    PrepareRows();
}

void CRtlTemplatePrinter::EndJob() {
    SendPendingTwinRows();
    // Rows that never arrived are sent blank, so the printer gets the full height announced in the
    // template.
    TransferRowsUpTo(m_job.rows);
    QueueText(std::string(1, kEsc) + "*rC");
    CPrinterBase::EndJob();
}

// ---- "Mutoh8000": the built block ------------------------------------------

PrinterInkTable& CRtlModePrinter::DefaultInkTable() {
    static PrinterInkTable table{
        {"K", "C", "B", "OR", "Y", "M", "B", "OR"}, {1, 1, 1, 1, 1, 1, 1, 1}, 0};
    return table;
}

CRtlModePrinter::CRtlModePrinter()
    : CRtlRowPrinter(LengthText::BlankOnly, true, {0x07, 0x1B, 0x2A},
                     orv::ForbiddenCounts{7, 27, 42}) {
    SetInkTable(&DefaultInkTable());
    m_channels = 8;
    LoadInkSettings();
    const int dot = GetProfileInt(m_printerName, "Dot", 1);
    // Dot 2 gives m_variableDot 1 and selector 4, Dot 3 gives 0 and 3. Lower values keep the
    // members' defaults.
    if (dot >= 2) {
        m_bitsPerDot = 2;
        m_variableDot = dot == 2 ? 1 : 0;
        m_secondSelector = 6 - dot;
        if (GetProfileInt(m_printerName, "HorResolution", 360) == 360) {
            m_dotLevels = {860, 1720, 2550};
        } else {
            m_dotLevels = {550, 1173, 2550};
        }
    }
    // Must come after m_bitsPerDot is set. The limit counts bits: 2400 mm at 360 dpi is 34015
    // dots, or 68030 at two bits. The product is taken in long long so it cannot overflow before
    // being capped.
    const long long width =
        static_cast<long long>(Dots(GetProfileInt(m_printerName, "MediaWidth", 2400), m_horRes)) *
        m_bitsPerDot;
    m_maxWidth = static_cast<int>(std::min<long long>(width, std::numeric_limits<int>::max()));
    m_maxLength = GetProfileInt(m_printerName, "MediaLength", 8388607);
}

CRtlModePrinter::~CRtlModePrinter() {
    StopWriter();
}

void CRtlModePrinter::Open(const PrinterOpenInfo& info, int width, int ringSize) {
    CPortPrinter::Open(info, width, ringSize);
    QueueOpenCommand("PtMngCom;*MS128;");
}

void CRtlModePrinter::Close() {
    // After an incomplete job the reset is left out, just as EndCompleteJob left out the closing
    // command.
    if (m_realOutput && !m_incomplete) {
        QueueText(std::string(1, kEsc) + "E");
    }
    CPortPrinter::Close();
}

void CRtlModePrinter::BeginJob(int rows, int width, int topOffset, int leftOffset) {
    PrinterJobRecord record = m_job;
    MakeJobRecord(record, rows, width, topOffset, leftOffset);
    record.modelByte[0] = static_cast<BYTE>(GetProfileInt(m_printerName, "BiUniDirection", 2));
    const std::string band = GetProfileString(m_printerName, "Band", "");
    record.modelByte[1] = band == "1" ? '1' : band == "2" ? '2' : '4';
    record.modelByte[2] = static_cast<BYTE>('0' + GetProfileInt(m_printerName, "Dot", 1));
    const int over = GetProfileInt(m_printerName, "Over_Printings", 1);
    // Values outside 1 to 9 fall back to a single pass.
    record.modelByte[3] = static_cast<BYTE>(over >= 1 && over <= 9 ? over : 1);
    PrepareJob(record);
}

std::string CRtlModePrinter::CommandBlock(const PrinterJobRecord& record, int bitsPerDot) {
    const int h = record.horRes;
    const int v = record.verRes;
    const char* text = nullptr;
    const char* code = nullptr;
    // text goes into *SC and code into *PR. Only this dot mode looks at the horizontal resolution:
    // 360 by 720 gives "360" and "6", 720 by 360 gives "360" and "5". The other modes choose by
    // the vertical one alone.
    if (record.modelByte[2] == '1') {
        if (h == 180) {
            text = "180", code = "0";
        } else if (h == 540) {
            text = "540", code = "8";
        } else if (h == 1080) {
            text = "1080", code = "16";
        } else if (h == 1440) {
            text = "1440", code = "20";
        } else if (h == 360 || h == 720) {
            // Other vertical resolutions have no code: the job is refused
            // instead of announcing an empty resolution.
            if (v == 360) {
                text = "360", code = h == 360 ? "4" : "5";
            } else if (v == 720) {
                text = h == 360 ? "360" : "720", code = h == 360 ? "6" : "12";
            } else {
                throw ErrorId(kIdsResolutionNotSupported);
            }
        } else {
            text = "720", code = "12";
        }
    } else if (v == 360) {
        text = "360", code = "4";
    } else {
        text = "720", code = "12";
    }
    if (record.width < 0) {
        throw ErrorId(kIdsJobTooLarge);
    }
    const std::string esc(1, kEsc);
    std::string b = std::string("*CM7;*CB1;*SC2,0,0,0,") + text + ",0;";
    b += "*ST0,0,0;*LY0,1,0,0,1,0;";
    b += orv::FormatC("*PC%d,0;", record.modelByte[3]);
    b += "*RM8,,0,0;";
    b += orv::FormatC("*DN%d;", record.modelByte[0] == 0 ? 2 : 1);
    b += orv::FormatC("*IP%c,%c;", record.modelByte[1], record.modelByte[2] == '1' ? '1' : '2');
    b += std::string("*PR") + code + ";";
    b += "*DT0;*FF;" + esc + "E" + esc + "%0A" + esc + "*r-8U";
    // Announces the width in bits, 2000 for 1000 two-bit dots, matching the scaled length PackRow
    // uses.
    b += esc + orv::FormatC("*r%lldS", static_cast<long long>(record.width) * bitsPerDot);
    b += esc + "*r1A";
    // Must agree with PackRow, which run codes rows only when compression is 2.
    b += esc + orv::FormatC("*b%dM", record.compression == 2 ? 2 : 0);
    return b;
}

void CRtlModePrinter::PrepareJob(const PrinterJobRecord& record) {
    const std::string block = CommandBlock(record, m_bitsPerDot);
    CPrinterBase::PrepareJob(record);
    QueueText(block);
    PrepareRows();
}

void CRtlModePrinter::EndJob() {
    // Unlike the template printer, a job cut short is not filled up with blank rows.
    EndCompleteJob();
}
