/*
 * Drives the Mutoh VJ models from static mode tables and profile settings, both read once in the
 * constructor. Open queues an opening command after the port is open. For each job, BeginJob puts
 * the settings into a job record and PrepareJob hands it to the base class, builds the command
 * block from m_job and the members, queues it and then starts the rows. That order matters,
 * because the block holds the raster set-up that the rows rely on. Close queues a final reset
 * while the port can still take it.
 */
#include "printers/MutohVjPrinter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "platform/Errors.h"
#include "platform/Profile.h"

namespace {

using D = VjPrintMode::Direction;

// In this table and the three below, a mode's id equals its index. The constructor relies on this
// when it indexes with the stored id, and BuildBlock sends the id to the printer, so a row must
// not be moved or inserted without keeping the two equal.
constexpr std::array<VjPrintMode, 10> kVj1604{{
    {0, "Quality1(1440x1440_16pass_Uni)", 1440, 1440, 16, D::Uni, false, {1280, 1280, 1280}},
    {1, "Quality2(1440x720_8pass_Uni)", 1440, 720, 8, D::Uni, true, {491, 702, 2550}},
    {2, "Quality3(720x720_8pass_Uni)", 720, 720, 8, D::Uni, true, {491, 702, 2550}},
    {3, "Quality4(720x720_8pass_Bi)", 720, 720, 8, D::Bi, true, {589, 702, 2550}},
    {4, "Graphics1(720x720_8pass_Uni)", 720, 720, 8, D::Uni, true, {491, 702, 2550}},
    {5, "Graphics2(720x720_8pass_Bi)", 720, 720, 8, D::Bi, true, {610, 760, 2550}},
    {6, "Banner1(540x720_6pass_Uni)", 540, 720, 6, D::Uni, true, {955, 1841, 2550}},
    {7, "Banner2(540x720_6pass_Bi)", 540, 720, 6, D::Bi, true, {955, 1841, 2550}},
    {8, "Banner3(720x720_4pass_Uni)", 720, 720, 4, D::Uni, true, {491, 702, 2550}},
    {9, "Banner4(720x720_4pass_Bi)", 720, 720, 4, D::Bi, true, {955, 1841, 2550}},
}};

constexpr std::array<VjPrintMode, 12> kVj1618x4{{
    {0, "Quality1(1440x1440_8pass_Uni)", 1440, 1440, 8, D::Uni, false, {1280, 1280, 1280}},
    {1, "Quality2(1440x720_4pass_Uni)", 1440, 720, 4, D::Uni, true, {467, 1193, 2550}},
    {2, "Quality3(720x720_4pass_Uni)", 720, 720, 4, D::Uni, true, {467, 1193, 2550}},
    {3, "Quality4(720x720_4pass_Bi)", 720, 720, 4, D::Bi, true, {467, 1193, 2550}},
    {4, "Graphics1(720x720_4pass_Uni)", 720, 720, 4, D::Uni, true, {467, 1193, 2550}},
    {5, "Graphics2(720x720_4pass_Bi)", 720, 720, 4, D::Bi, true, {467, 1193, 2550}},
    {6, "Banner1(540x720_3pass_Uni)", 540, 720, 3, D::Uni, true, {920, 920, 2550}},
    {7, "Banner2(540x720_3pass_Bi)", 540, 720, 3, D::Bi, true, {920, 920, 2550}},
    {8, "Banner3(720x720_2pass_Uni)", 720, 720, 2, D::Uni, true, {467, 1193, 2550}},
    {9, "Banner4(720x720_2pass_Bi)", 720, 720, 2, D::Bi, true, {879, 879, 2550}},
    {10, "Quality5(720x720_4pass_Bi)", 720, 720, 4, D::Bi, true, {879, 879, 2550}},
    {11, "Graphics3(720x720_4pass_Bi)", 720, 720, 4, D::Bi, true, {879, 879, 2550}},
}};

// This is the one table that uses D::Free, in modes 0 and 1. Those two can take the separate
// command form in BuildBlock, which tells them apart by id.
constexpr std::array<VjPrintMode, 12> kVj1618x8{{
    {0, "Quality1(1440x1440_16pass)", 1440, 1440, 16, D::Free, false, {1280, 1280, 1280}},
    {1, "Quality2(1440x720_8pass)", 1440, 720, 8, D::Free, true, {857, 1477, 2550}},
    {2, "Quality3(720x720_8pass_Uni)", 720, 720, 8, D::Uni, true, {805, 1420, 2550}},
    {3, "Quality4(720x720_8pass_Bi)", 720, 720, 8, D::Bi, true, {805, 1420, 2550}},
    {4, "Graphics1(720x720_8pass_Uni)", 720, 720, 8, D::Uni, true, {805, 1420, 2550}},
    {5, "Graphics2(720x720_8pass_Bi)", 720, 720, 8, D::Bi, true, {805, 1420, 2550}},
    {6, "Banner1(540x720_6pass_Uni)", 540, 720, 6, D::Uni, true, {1185, 1185, 2550}},
    {7, "Banner2(540x720_6pass_Bi)", 540, 720, 6, D::Bi, true, {1185, 1185, 2550}},
    {8, "Banner3(720x720_4pass_Uni)", 720, 720, 4, D::Uni, true, {805, 1420, 2550}},
    {9, "Banner4(720x720_4pass_Bi)", 720, 720, 4, D::Bi, true, {1185, 1185, 2550}},
    {10, "Quality5(720x720_8pass_Bi)", 720, 720, 8, D::Bi, true, {1185, 1185, 2550}},
    {11, "Graphics3(720x720_8pass_Bi)", 720, 720, 8, D::Bi, true, {1185, 1185, 2550}},
}};

constexpr std::array<VjPrintMode, 14> kVj1628x8{{
    {0, "720x720_16pass_Uni", 720, 720, 16, D::Uni, true, {902, 1450, 2550}},
    {1, "720x720_16pass_Bi", 720, 720, 16, D::Bi, true, {902, 1450, 2550}},
    {2, "720x720_8pass_Uni", 720, 720, 8, D::Uni, true, {902, 1450, 2550}},
    {3, "720x720_8pass_Bi", 720, 720, 8, D::Bi, true, {902, 1450, 2550}},
    {4, "540x720_6pass_Uni", 540, 720, 6, D::Uni, true, {1143, 1944, 2550}},
    {5, "540x720_6pass_Bi", 540, 720, 6, D::Bi, true, {1143, 1944, 2550}},
    {6, "720x720_4pass_Uni", 720, 720, 4, D::Uni, true, {902, 1450, 2550}},
    {7, "720x720_4pass_Bi", 720, 720, 4, D::Bi, true, {902, 1450, 2550}},
    {8, "360x540_3pass_Uni", 360, 540, 3, D::Uni, true, {980, 1611, 2550}},
    {9, "360x540_3pass_Bi", 360, 540, 3, D::Bi, true, {980, 1611, 2550}},
    {10, "360x720_2pass_Uni", 360, 720, 2, D::Uni, true, {1143, 1944, 2550}},
    {11, "360x720_2pass_Bi", 360, 720, 2, D::Bi, true, {1143, 1944, 2550}},
    {12, "360x360_1pass_Uni", 360, 360, 1, D::Uni, true, {980, 1611, 2550}},
    {13, "360x360_1pass_Bi", 360, 360, 1, D::Bi, true, {980, 1611, 2550}},
}};

constexpr char kEsc = 0x1B;

}  // namespace

const char* CMutohVJPrinter::ModelName(Model model) {
    switch (model) {
        case Model::VJ1604:
            return "Mutohvj1604";
        case Model::VJ1618x4:
            return "Mutohvj1618-4";
        case Model::VJ1618x8:
            return "Mutohvj1618-8";
        case Model::VJ1628x8:
            return "Mutohvj1628-8";
    }
    return "";
}

// The spans refer to constant arrays that last as long as the program, so the constructor may keep
// a plain pointer to one of their elements in m_mode.
std::span<const VjPrintMode> CMutohVJPrinter::Modes(Model model) {
    switch (model) {
        case Model::VJ1604:
            return kVj1604;
        case Model::VJ1618x4:
            return kVj1618x4;
        case Model::VJ1618x8:
            return kVj1618x8;
        case Model::VJ1628x8:
            return kVj1628x8;
    }
    return {};
}

// The tables are function-local statics, created on the first call. Every printer object of a
// model gets the same writable table, so a change made through the reference is seen by all of
// them. VJ1628x8 leaves the switch by break and so shares the final return.
PrinterInkTable& CMutohVJPrinter::DefaultInkTable(Model model) {
    static PrinterInkTable vj1604{{"K", "C", "Y", "M"}, {1, 1, 1, 1}, 0};
    static PrinterInkTable vj1618x4{{"K", "C", "Y", "M"}, {1, 1, 1, 1}, 0};
    static PrinterInkTable vj1618x8{
        {"K", "C", "Y", "M", "O", "R", "B", "LM"}, {1, 1, 1, 1, 1, 1, 1, 1}, 0};
    static PrinterInkTable vj1628x8{
        {"K", "C", "Y", "M", "O", "R", "B", "LM"}, {1, 1, 1, 1, 1, 1, 1, 1}, 0};
    switch (model) {
        case Model::VJ1604:
            return vj1604;
        case Model::VJ1618x4:
            return vj1618x4;
        case Model::VJ1618x8:
            return vj1618x8;
        case Model::VJ1628x8:
            break;
    }
    return vj1628x8;
}

CMutohVJPrinter::CMutohVJPrinter(Model model)
    : CRtlRowPrinter(LengthText::Plain, true, {0x07, 0x1B, 0x2A}, orv::ForbiddenCounts{7, 27, 42}),
      m_model(model) {
    const char* section = ModelName(model);
    const bool eightInks = model == Model::VJ1618x8 || model == Model::VJ1628x8;
    SetInkTable(&DefaultInkTable(model));
    m_channels = eightInks ? 8 : 4;
    LoadInkSettings();

    const auto modes = Modes(model);
    const int last = static_cast<int>(modes.size()) - 1;
    // The default is the 720x720 4-pass bidirectional mode for VJ1628x8, and mode 8, "Banner3",
    // for the others. An id outside the table, negative ones included, becomes the last mode:
    // VJ1604 has ids 0 to 9, so a stored 12 or -1 gives 9.
    int id = GetProfileInt(section, "PrinterModeId", model == Model::VJ1628x8 ? 7 : 8);
    if (id < 0 || id > last) {
        id = last;
    }
    m_mode = &modes[static_cast<std::size_t>(id)];
    m_dot = GetProfileInt(section, "Dot", 1);
    m_overPrintings = GetProfileInt(section, "Over_Printings", 1);
    m_waveEffect = GetProfileInt(section, "WaveEffect", 0);
    // VJ1628x8 keeps the three temperatures at 0, and BuildBlock leaves their commands out for it.
    if (model != Model::VJ1628x8) {
        m_fh = GetProfileInt(section, "FHTemperature", 0);
        m_ph = GetProfileInt(section, "PHTemperature", 0);
        m_dh = GetProfileInt(section, "DHTemperature", 0);
    }
    if (eightInks) {
        m_shuffleWidth = GetProfileInt(section, "PrinterShuffleWidth", 0);
    }
    if (model == Model::VJ1618x8) {
        m_printerDirection = GetProfileInt(section, "PrinterDirection", 2);
    }

    m_horRes = m_mode->horRes;
    m_verRes = m_mode->verRes;
    m_dotLevels = {m_mode->levels[0], m_mode->levels[1], m_mode->levels[2]};
    // From dot setting 2 upwards a dot takes two bits. Setting 2 gives a second selector of 4 and
    // sets m_variableDot; setting 3 gives 3 and setting 4 gives 2, both with m_variableDot at 0.
    // Below 2 the inherited values stay.
    if (m_dot >= 2) {
        m_bitsPerDot = 2;
        m_variableDot = m_dot == 2 ? 1 : 0;
        m_secondSelector = 6 - m_dot;
    }
    // The media width is in millimetres, hence the division by 25.4. For example, 1600 mm at 720
    // dpi is 45354.33 dots, cut to 45354. With two bits per dot m_maxWidth becomes 90708, so it
    // counts bits and not dots.
    const double dots =
        GetProfileInt(m_printerName, "MediaWidth", model == Model::VJ1628x8 ? 2600 : 1600) / 25.4 *
        m_horRes;
    // The sum stays in double and is limited twice, before the truncation and again before the
    // cast, because converting a double beyond the range of int is undefined. A negative media
    // width ends as 0.
    const double width =
        std::trunc(std::clamp<double>(dots, 0, std::numeric_limits<int>::max())) * m_bitsPerDot;
    m_maxWidth = static_cast<int>(std::min<double>(width, std::numeric_limits<int>::max()));
    m_maxLength = GetProfileInt(m_printerName, "MediaLength", 8388607);
}

// The writer is stopped while the object is still whole. Once this body ends, the members of this
// class are destroyed and virtual calls no longer reach its overrides.
CMutohVJPrinter::~CMutohVJPrinter() {
    StopWriter();
}

void CMutohVJPrinter::Open(const PrinterOpenInfo& info, int width, int ringSize) {
    CPortPrinter::Open(info, width, ringSize);
    QueueOpenCommand("Mutoh_PM*TM1;");
}

void CMutohVJPrinter::Close() {
    // ESC E is the printer reset. It has to be queued before the base class closes the port, and
    // it is left out after an incomplete job or when there is no real output.
    if (m_realOutput && !m_incomplete) {
        QueueText(std::string(1, kEsc) + "E");
    }
    CPortPrinter::Close();
}

void CMutohVJPrinter::BeginJob(int rows, int width, int topOffset, int leftOffset) {
    // The changes go into a copy, and m_job itself is not written here; the finished record
    // reaches the base class through PrepareJob.
    PrinterJobRecord record = m_job;
    MakeJobRecord(record, rows, width, topOffset, leftOffset);
    // Bytes 1 and 2 hold digit characters, so dot setting 2 is stored as '2' (0x32). Byte 3 holds
    // the plain number 1 to 9, and a setting outside that range is recorded as 1.
    record.modelByte[1] = '1';
    record.modelByte[2] = static_cast<BYTE>('0' + m_dot);
    record.modelByte[3] =
        static_cast<BYTE>(m_overPrintings >= 1 && m_overPrintings <= 9 ? m_overPrintings : 1);
    // Byte 0 comes from a different place for each model. The two four-ink models read the profile
    // again for every job, so a changed setting applies from the next job on. VJ1618x8 uses the
    // value loaded by the constructor, and VJ1628x8 has a fixed character.
    switch (m_model) {
        case Model::VJ1604:
        case Model::VJ1618x4:
            record.modelByte[0] =
                static_cast<BYTE>(GetProfileInt(m_printerName, "BiUniDirection", 2));
            break;
        case Model::VJ1618x8:
            record.modelByte[0] = static_cast<BYTE>(m_printerDirection);
            break;
        case Model::VJ1628x8:
            record.modelByte[0] = '1';
            break;
    }
    PrepareJob(record);
}

// Builds the semicolon-ended commands first and the RTL escape sequences after them. For VJ1618x4
// in mode 8 with dot setting 2 and the other settings at their defaults, the first part is
// "*ID250;*PQ8;*IP,2;*DH0;*PH0;*FH0;*SW0;*PC1,0;*EF0;*FF;".
std::string CMutohVJPrinter::BuildBlock() const {
    const bool vj1604 = m_model == Model::VJ1604;
    // All three conditions must hold: the model, a mode marked Free and direction setting 2. Any
    // other direction setting sends even a Free mode by its number through *PQ.
    const bool freeBlock =
        m_model == Model::VJ1618x8 && m_mode->direction == D::Free && m_printerDirection == 2;
    const int bits = m_bitsPerDot;
    // Adds only the closing semicolon. Inner commas belong to the name or the value: "*SC2,0,0,0,"
    // with "720,0" gives "*SC2,0,0,0,720,0;".
    auto command = [](const char* name, const std::string& value) {
        return std::string(name) + value + ";";
    };
    std::string b;
    if (freeBlock) {
        b += command("*ID", "200");
        b += command("*PR", m_mode->id == 0 ? "20" : "13");
        b += command("*DN", std::to_string(m_printerDirection));
        b += command("*SC2,0,0,0,", std::to_string(m_job.verRes) + ",0");
    } else {
        b += command("*ID", m_model == Model::VJ1628x8 ? "280" : "250");
        b += command("*PQ", std::to_string(m_mode->id));
    }
    // VJ1604 takes its own spelling of three commands: "*IP0,2;" where the others get "*IP,2;",
    // "*SW,0;" instead of "*SW0;", and "*FF0;" instead of "*FF;".
    b += command(vj1604 ? "*IP0," : "*IP,", std::to_string(bits));
    if (m_model != Model::VJ1628x8) {
        b += command("*DH", std::to_string(m_dh));
        b += command("*PH", std::to_string(m_ph));
        b += command("*FH", std::to_string(m_fh));
    }
    const bool eightInks = m_model == Model::VJ1618x8 || m_model == Model::VJ1628x8;
    b += command(vj1604 ? "*SW," : "*SW", std::to_string(eightInks ? m_shuffleWidth : 0));
    b += command("*PC", std::to_string(m_overPrintings) + ",0");
    b += command("*EF", std::to_string(m_waveEffect));
    b += vj1604 ? "*FF0;" : "*FF;";
    const std::string esc(1, kEsc);
    // The reset comes before the raster settings, since it would undo any sent earlier.
    b += esc + "E" + esc + "%0A";
    // The raster width is sent in bits per plane row, so 45354 dots of two bits become 90708. The
    // product is formed in 64 bits because it can exceed an int.
    b += esc + "*r" + std::to_string(static_cast<long long>(m_job.width) * bits) + "S";
    b += esc + (eightInks ? "*r-8U" : "*r-4U");
    b += esc + "*r1A";
    // Method 2 is the TIFF PackBits coding and 0 is uncompressed; any other compression value in
    // the job is sent as 0.
    b += esc + "*b" + (m_job.compression == 2 ? "2" : "0") + "M";
    return b;
}

void CMutohVJPrinter::PrepareJob(const PrinterJobRecord& record) {
    // A negative width is refused before the base class takes the record, so nothing has been
    // queued for the job at that point.
    if (record.width < 0) {
        throw ErrorId(kIdsJobTooLarge);
    }
    CPrinterBase::PrepareJob(record);
    m_block = BuildBlock();
    QueueText(m_block);
    PrepareRows();
}

// No closing command is queued per job: the final reset waits for Close, and the next job's block
// carries a reset of its own.
void CMutohVJPrinter::EndJob() {
    EndCompleteJob();
}
