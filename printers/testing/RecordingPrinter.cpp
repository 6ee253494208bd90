/*
 * Acts as a printer that keeps its output in memory: each channel line is packed and stored as a
 * row instead of being sent. BeginJob, SendChannelLine and EndJob fill the rows and job counts
 * under m_mutex, and the getters read them under the same lock, so another thread can look while a
 * job runs. Two derived printers alter that flow, one failing at a chosen row or at the job's end,
 * the other waiting mid-job for the stop flag. The scoped classes register factories that make
 * such printers by name.
 */
#include "printers/testing/RecordingPrinter.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <utility>

#include "platform/CLocale.h"
#include "platform/Profile.h"

CRecordingPrinter::CRecordingPrinter(orv::Context& context) : CPrinterBase(context) {
    m_printerName = kName;
    const auto profile = m_context.Profile();
    m_channels = std::clamp(profile->GetProfileInt(kName, "Channels", 4), 1, kMaxChannels);
    // Any value but 2 becomes 1, so a profile that says 3 gets one bit per dot.
    m_bitsPerDot = profile->GetProfileInt(kName, "BitsPerDot", 1) == 2 ? 2 : 1;
    m_variableDot = profile->GetProfileInt(kName, "VariableDot", 0) != 0 ? 1 : 0;
    for (int i = 0; i < 3; ++i) {
        m_dotLevels[static_cast<std::size_t>(i)] =
            profile->GetProfileInt(kName, orv::FormatC("DotLevel%d", i), 1280);
    }
    m_maxWidth = profile->GetProfileInt(kName, "MaxWidth", 600000);
    m_maxLength = profile->GetProfileInt(kName, "MaxLength", 8000000);
    m_horRes = profile->GetProfileInt(kName, "HorResolution", 360);
    // The horizontal value is the default: a profile with only HorResolution=720 gives 720 by 720.
    m_verRes = profile->GetProfileInt(kName, "VerResolution", m_horRes);
    m_table.names = {"C", "M", "Y", "K", "LC", "LM", "LK", "OR", "B", "R"};
    m_table.used.assign(m_table.names.size(), 1);
    // An index into the names above, where 3 is "K".
    m_table.textInk = 3;
    SetInkTable(&m_table);
    LoadInkSettings();
    m_realOutput = 1;
}

CRecordingPrinter::~CRecordingPrinter() {
    // Runs while m_rows and m_mutex still exist; they are gone by the time the base destructor
    // runs.
    StopWriter();
}

void CRecordingPrinter::BeginJob(int rows, int width, int topOffset, int leftOffset) {
    PrinterJobRecord record;
    MakeJobRecord(record, rows, width, topOffset, leftOffset);
    PrepareJob(record);
    std::lock_guard lock(m_mutex);
    // Counted only once PrepareJob has returned.
    ++m_begun;
}

void CRecordingPrinter::SendChannelLine(const LineDescriptor& line, const BYTE* data) {
    // The length is in bits: 1440 dots at 2 bits make 2880.
    const int length = line.dots * m_bitsPerDot;
    const int packed = CPrinterBase::PackBitsLine(data, length);
    const auto out = PackedLine();
    Row r;
    r.row = line.row;
    r.channel = line.channel;
    r.partner = line.partner;
    // PackBitsLine's answer says how much of PackedLine belongs to this line. The bytes are copied
    // before the lock is taken, which then covers only the append.
    r.bytes.assign(out.begin(), out.begin() + packed);
    std::lock_guard lock(m_mutex);
    m_rows.push_back(std::move(r));
}

// Raw bytes are dropped, so the rows hold channel lines alone.
void CRecordingPrinter::WriteRaw(const BYTE*, int) {}

void CRecordingPrinter::EndJob() {
    // The base finishes first, so whoever sees the count rise knows that its EndJob has returned.
    CPrinterBase::EndJob();
    std::lock_guard lock(m_mutex);
    ++m_ended;
}

std::vector<CRecordingPrinter::Row> CRecordingPrinter::Rows() const {
    std::lock_guard lock(m_mutex);
    // A copy made under the lock, which the caller can walk while more lines arrive. RowCount
    // avoids that cost.
    return m_rows;
}

std::size_t CRecordingPrinter::RowCount() const {
    std::lock_guard lock(m_mutex);
    return m_rows.size();
}

int CRecordingPrinter::JobsBegun() const {
    std::lock_guard lock(m_mutex);
    return m_begun;
}

int CRecordingPrinter::JobsEnded() const {
    std::lock_guard lock(m_mutex);
    return m_ended;
}

CFailingPortPrinter::CFailingPortPrinter(orv::Context& context, int failingRow)
    : CRecordingPrinter(context), m_failingRow(failingRow) {}

void CFailingPortPrinter::SendChannelLine(const LineDescriptor& line, const BYTE* data) {
    // With a failing row of 5, lines of rows 0 to 4 are recorded and those from 5 on are not; each
    // of them fails anew. With kAtEnd every line is recorded.
    if (m_failingRow != kAtEnd && line.row >= m_failingRow) {
        Fail();
        return;
    }
    CRecordingPrinter::SendChannelLine(line, data);
}

void CFailingPortPrinter::EndJob() {
    // The end is recorded before the failure, so JobsEnded counts this job too.
    CRecordingPrinter::EndJob();
    if (m_failingRow == kAtEnd) {
        Fail();
    }
}

void CFailingPortPrinter::Fail() {
    RecordError(kError);
    m_active = 0;
}

CHeldPrinter::CHeldPrinter(orv::Context& context, std::shared_ptr<Hold> hold)
    : CRecordingPrinter(context), m_hold(std::move(hold)) {}

void CHeldPrinter::BeginJob(int rows, int width, int topOffset, int leftOffset) {
    CRecordingPrinter::BeginJob(rows, width, topOffset, leftOffset);
    // Minus one means no line seen yet, so each job counts its rows from its own first line.
    m_firstRow = -1;
}

void CHeldPrinter::SendChannelLine(const LineDescriptor& line, const BYTE* data) {
    if (m_firstRow < 0) {
        m_firstRow = line.row;
    }
    // Counts from the job's first row: if that is 40 and the hold allows 3, rows 40 to 42 pass and
    // the first line of row 43 waits. Only the stop flag ends the wait, and as it is then set, the
    // row's other channels do not wait again. The held line is still recorded.
    if (line.row - m_firstRow == m_hold->rows && GetStopFlag() == 0) {
        // Raised before the wait, so that another thread can see through Holding when to set the
        // stop flag.
        m_hold->holding = true;
        // Setting the stop flag signals nothing: it is looked at again and
        // again, as the print loop itself looks at it between rows.
        while (GetStopFlag() == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        m_hold->holding = false;
    }
    CRecordingPrinter::SendChannelLine(line, data);
}

ScopedRecordingPrinter::ScopedRecordingPrinter()
    : ScopedRecordingPrinter(orv::Context::Default()) {}

ScopedRecordingPrinter::ScopedRecordingPrinter(orv::Context& context)
    : m_registration(context, CRecordingPrinter::kName,
                     [&context] { return std::make_unique<CRecordingPrinter>(context); }) {}

ScopedHeldPrinter::ScopedHeldPrinter(int rowsBefore)
    : m_hold(std::make_shared<CHeldPrinter::Hold>(rowsBefore)),
      m_registration(CHeldPrinter::kName, [hold = m_hold] {
          // The factory holds its own share of the Hold, as does each printer it makes, so Holding
          // reports on the same object the printer changes, and neither side depends on the other
          // living longer.
          return std::make_unique<CHeldPrinter>(orv::Context::Default(), hold);
      }) {}

bool ScopedHeldPrinter::Holding() const {
    return m_hold->holding;
}
