/*
 * Feeds page rows to a driver plug-in through a table of C functions. Construct looks up the
 * library for the model, binds it, and reads resolution and channel count. BeginJob then starts a
 * task, SendChannelLine collects the channels of one row and hands the row over once a later row
 * arrives, and EndJob sends the last row, pads the page and flushes. m_bound says the functions
 * exist, m_active that the plug-in still works, and m_stop that the job was stopped; the waiting
 * loops watch the last two. Open allocates the line buffers and must come before a job.
 */
#include "printers/DriverDllPrinter.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "platform/CLocale.h"
#include "platform/Errors.h"
#include "platform/Paths.h"
#include "platform/Profile.h"
#include "platform/Strings.h"
#include "printers/ClientDllPrinter.h"
#include "printers/PrinterList.h"

namespace {

constexpr int kIdsPrintError = 61450;  // "Print error!"
constexpr std::chrono::milliseconds kBusyPause{100};

// The four functions not tested here (GetColorChannels, GetMode, GetModeSpec, GetBlockPrintGap)
// are optional, so every use of them needs its own null test.
bool RequiredPresent(const XjpFunctionTable& f) {
    return f.GetRes != nullptr && f.DriverSet != nullptr && f.StartTask != nullptr &&
           f.CancelTask != nullptr && f.TaskFlush != nullptr && f.WriteOne != nullptr &&
           f.CanWriteNext != nullptr;
}

// Cuts the result down to whole dots: 600000 mm at 360 dpi is 8503937.007, giving 8503937. Huge
// settings stop at the largest int, because casting a double beyond it is undefined.
int MaxDots(int millimetres, double dpi) {
    const double dots = std::trunc(millimetres / 25.4 * dpi);
    // Written as a negated test so that NaN also ends up as 0, along with a zero resolution or a
    // negative size.
    if (!(dots > 0)) {
        return 0;
    }
    return dots >= std::numeric_limits<int>::max() ? std::numeric_limits<int>::max()
                                                   : static_cast<int>(dots);
}

}  // namespace

void SetDriverLibraryOverride(const XjpFunctionTable* table) {
    orv::Context::Default().SetDriverLibraryOverride(table);
}

// Eight inks, and the size of this table is the upper limit for m_channels everywhere in this
// class. The table is static because the printer keeps a pointer to it, so all printers of this
// class share one.
PrinterInkTable& CDriverDllPrinter::DefaultInkTable() {
    static PrinterInkTable table{
        {"C", "M", "Y", "K", "LC", "LM", "OR", "B"}, {1, 1, 1, 1, 1, 1, 1, 1}, 3};
    return table;
}

std::string CDriverDllPrinter::PluginFileName(std::string_view libraryName) {
    std::string_view base = libraryName;
    // The ending is compared in lower case, so "Abc.DLL" and "Abc" both give "libAbc.so". A bare
    // ".dll" leaves an empty base, which is refused below.
    if (base.size() >= 4) {
        std::string ext(base.substr(base.size() - 4));
        std::transform(ext.begin(), ext.end(), ext.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (ext == ".dll") {
            base.remove_suffix(4);
        }
    }
    // With '.' and '/' excluded, a name such as "../x" cannot lead out of the plug-in folder. The
    // ranges are spelled out so that the locale has no say in them.
    const bool plain = !base.empty() && std::all_of(base.begin(), base.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
               c == '_' || c == '-';
    });
    if (!plain) {
        return {};
    }
    return "lib" + std::string(base) + ".so";
}

CDriverDllPrinter::CDriverDllPrinter(orv::Context& context) : CPortPrinter(context) {
    const auto profile = m_context.Profile();
    // The printer name doubles as the name of the profile section that holds its "Model".
    const std::string printer = profile->GetProfileString("DigitalPrinter", "PrinterName", "");
    Construct(printer, profile->GetProfileString(printer, "Model", ""));
}

CDriverDllPrinter::CDriverDllPrinter(const std::string& printerName, const std::string& model,
                                     orv::Context& context)
    : CPortPrinter(context) {
    Construct(printerName, model);
}

void CDriverDllPrinter::Construct(const std::string& printerName, const std::string& model) {
    SetInkTable(&DefaultInkTable());
    m_active = 0;
    m_stop = 0;
    m_abortIncomplete = 1;
    const auto profile = m_context.Profile();
    // The profile section is always the current printer's, whatever package is shown.
    m_printerName = profile->GetProfileString("DigitalPrinter", "PrinterName", "");

    CPrinterList list;
    // The package and model come from the arguments, while the media size further down is read
    // from the current printer's section.
    list.LoadPackageInfo(printerName);
    m_bound = Bind(list.GetDllName(model));
    if (!m_bound) {
        ReportRefusedLibrary(m_library);
    }

    const int tableSize = static_cast<int>(DefaultInkTable().names.size());
    int channels = list.GetChannelCount(model);
    if (m_bound) {
        m_active = 1;
        double h = 0;
        double v = 0;
        m_fn.GetRes(&h, &v);
        // A plug-in's answer is taken only if finite, positive and below 1e6; otherwise the
        // resolution is 0, and MaxDots then gives 0 as well. The limit also keeps the cast to int
        // in range: 720.5 is kept as the real value and becomes 720 in m_horRes.
        m_horResReal = std::isfinite(h) && h > 0 && h < 1e6 ? h : 0;
        m_verResReal = std::isfinite(v) && v > 0 && v < 1e6 ? v : 0;
        m_horRes = static_cast<int>(m_horResReal);
        m_verRes = static_cast<int>(m_verResReal);
        m_compression = 1;
        if (m_fn.GetColorChannels != nullptr) {
            channels = m_fn.GetColorChannels();
            // A count of 0 or 9 leaves the printer bound but inactive. m_usable then stays false,
            // so LockPrinter will not wake it for a later job.
            if (channels < 1 || channels > tableSize) {
                m_active = 0;  // a printer this system has no channels for
            }
        }
        m_usable = m_active.load() != 0;
    }
    // Applies to the package's count as well as the plug-in's, so there is at least one channel
    // and never more than the ink table names.
    m_channels = std::clamp(channels, 1, tableSize);
    LoadInkSettings();
    m_maxWidth = MaxDots(profile->GetProfileInt(m_printerName, "MediaWidth", 600000), m_horRes);
    m_maxLength = MaxDots(profile->GetProfileInt(m_printerName, "MediaLength", 8000000), m_verRes);
}

CDriverDllPrinter::~CDriverDllPrinter() {
    // Must happen here, while the plug-in library and the row buffers still exist: members of this
    // class are destroyed before the base class part.
    StopWriter();
}

bool CDriverDllPrinter::Bind(const std::string& libraryName) {
    // The name comes from a file a package wrote: only a plain word names a
    // plug-in, and only our own plug-in folder is searched.
    const std::string file = PluginFileName(libraryName);
    if (file.empty()) {
        return false;
    }
    if (const XjpFunctionTable* table = m_context.DriverLibraryOverride()) {
        // The table is copied, so changing the override later does not affect a printer already
        // made.
        m_fn = *table;
        return RequiredPresent(m_fn);
    }
    if (!m_library.Open(file)) {
        return false;
    }
    m_library.Bind("XJPGetColorChannels", m_fn.GetColorChannels);
    m_library.Bind("XJPGetMode", m_fn.GetMode);
    m_library.Bind("XJPGetModeSpec", m_fn.GetModeSpec);
    m_library.Bind("XJPGetRes", m_fn.GetRes);
    m_library.Bind("XJPDriverSet", m_fn.DriverSet);
    m_library.Bind("XJPStartTask", m_fn.StartTask);
    m_library.Bind("XJPCancelTask", m_fn.CancelTask);
    m_library.Bind("XJPTaskFlush", m_fn.TaskFlush);
    m_library.Bind("XJPWriteOne", m_fn.WriteOne);
    m_library.Bind("XJPCanWriteNext", m_fn.CanWriteNext);
    m_library.Bind("XJPGetBlockPrintGap", m_fn.GetBlockPrintGap);
    return RequiredPresent(m_fn);
}

void CDriverDllPrinter::DriverSet() {
    if (m_bound && m_active.load()) {
        m_fn.DriverSet();
    }
}

void CDriverDllPrinter::Open(const PrinterOpenInfo& info, int width, int ringSize) {
    // An inactive printer gets no line buffers; BeginJob refuses it too.
    if (!m_active.load()) {
        return;
    }
    m_printerName = info.printerName;
    m_portName = info.portName;
    m_channels = std::clamp(info.channels, 1, static_cast<int>(DefaultInkTable().names.size()));
    m_maxWidth = info.maxWidth;
    m_maxLength = info.maxLength;
    AllocBuffers(width, ringSize);
}

int CDriverDllPrinter::LockPrinter() {
    const int held = CPortPrinter::LockPrinter();
    // A task the plug-in failed ended that job, not the printer: the next
    // job starts a task afresh.
    if (held != 0 && m_usable) {
        m_active = 1;
    }
    return held;
}

int CDriverDllPrinter::UpdateResolution() {
    if (!m_bound) {
        ThrowNotActive();
    }
    double h = 0;
    double v = 0;
    // Refreshes only the two real values, under the same limits as in Construct.
    m_fn.GetRes(&h, &v);
    m_horResReal = std::isfinite(h) && h > 0 && h < 1e6 ? h : 0;
    m_verResReal = std::isfinite(v) && v > 0 && v < 1e6 ? v : 0;
    return 0;
}

void CDriverDllPrinter::FormatResolution(std::string& out) {
    if (m_bound && m_fn.GetMode != nullptr && m_fn.GetModeSpec != nullptr) {
        char text[XJP_MODE_SPEC_SIZE] = {};
        m_fn.GetModeSpec(m_fn.GetMode(), text);
        // The plug-in writes into a buffer of fixed size, so the last byte is forced to zero in
        // case it filled the whole of it.
        text[XJP_MODE_SPEC_SIZE - 1] = '\0';
        out = text;
    } else {
        out = orv::FormatC("%d*%d", m_horRes, m_verRes);
    }
}

void CDriverDllPrinter::BeginJob(int rows, int width, int topOffset, int leftOffset) {
    if (!m_active.load() || !m_bound) {
        ThrowNotActive();
    }
    // Checked before StartTask, so a job with bad sizes never opens a task in the plug-in.
    if (rows < 0 || width < 0 || topOffset < 0 || leftOffset < 0) {
        throw ErrorId(kIdsRowTooLong);
    }
    PrinterJobRecord record;
    MakeJobRecord(record, rows, width, topOffset, leftOffset);
    record.rawLine = 0;
    record.modelByte[2] = '1';
    record.modelByte[3] = 1;
    m_currentRow = 0;
    m_blocksDone = 0;
    m_iBlockDistance = 0;
    if (m_realOutput) {
        // The plug-in must be told the full height, gaps included: 300 rows in 3 copies with a gap
        // of 20 make 300 + 2 * 20 = 340. The sum is kept in 64 bits so that it can be compared
        // with the int limit before the cast.
        std::int64_t taskHeight = rows;
        if (m_copies >= 1 && m_fn.GetBlockPrintGap != nullptr) {
            int gap = 0;
            m_fn.GetBlockPrintGap(m_iBlockHeight, &gap);
            // Gaps only separate blocks of a known height; a negative gap is none.
            m_iBlockDistance = m_iBlockHeight > 0 ? std::max(gap, 0) : 0;
            taskHeight += static_cast<std::int64_t>(m_copies - 1) * m_iBlockDistance;
        }
        if (taskHeight > std::numeric_limits<int>::max()) {
            throw ErrorId(kIdsJobTooLarge);
        }
        // If the task does not start, the printer goes inactive: SendChannelLine then ignores its
        // lines and EndJob cancels.
        m_active = m_fn.StartTask(width, static_cast<int>(taskHeight)) != 0 ? 1 : 0;
    }
    // Rounds up to whole bytes: 101 dots of 1 bit need (101 + 7) / 8 = 13 bytes.
    m_rowBytes = (static_cast<std::size_t>(width) * static_cast<std::size_t>(m_bitsPerDot) + 7) / 8;
    m_collect.assign(static_cast<std::size_t>(m_channels),
                     std::vector<unsigned char>(m_rowBytes, 0));
    m_blank.assign(m_rowBytes, 0);
    m_collectRows.clear();
    m_blankRows.clear();
    // The plug-in gets one pointer per channel. These pointers stay valid only while the vectors
    // in m_collect keep their storage, so rows are later overwritten in place, never resized. All
    // blank pointers share the single m_blank.
    for (auto& row : m_collect) {
        m_collectRows.push_back(row.data());
        m_blankRows.push_back(m_blank.data());
    }
    m_taskRows = rows;
    m_stop = 0;
    PrepareJob(record);
}

int CDriverDllPrinter::CountLineInk(const LineDescriptor& line, const BYTE* data) {
    const std::size_t n = static_cast<std::size_t>(std::max(line.dots, 0));
    long long dots = 0;
    // A raw line is counted bit by bit, so a byte 0xA1 adds 3. Otherwise each byte is one dot
    // whatever its size, so 0, 2, 3 adds 2.
    if (m_job.rawLine) {
        for (std::size_t i = 0; i < n; ++i) {
            dots += std::popcount(static_cast<unsigned>(data[i]));
        }
    } else {
        for (std::size_t i = 0; i < n; ++i) {
            dots += data[i] != 0 ? 1 : 0;
        }
    }
    return static_cast<int>(std::min<long long>(dots, std::numeric_limits<int>::max()));
}

bool CDriverDllPrinter::HandOver(const std::vector<const unsigned char*>& rows) {
    while (m_active.load() && !m_stop.load()) {
        // 1 means ready and -1 means failed; any other answer means busy, and the question is
        // repeated after a pause. Both flags are tested again each time round, so a stop ends the
        // wait. Callers tell a stop from a failure by looking at m_active.
        const int answer = m_fn.CanWriteNext();
        if (answer == 1) {
            if (m_fn.WriteOne(rows.data()) == 1) {
                return true;
            }
            m_active = 0;
            return false;
        }
        if (answer == -1) {
            m_active = 0;
            return false;
        }
        Wait(kBusyPause);
    }
    return false;
}

void CDriverDllPrinter::BlockGap() {
    // Gaps go between copies only, so 3 copies get 2 gaps and a single copy none.
    if (m_blocksDone >= m_copies - 1 || m_fn.GetBlockPrintGap == nullptr) {
        return;
    }
    // Gap rows do not advance m_currentRow, which counts only the rows of the job itself.
    for (int i = 0; i < m_iBlockDistance; ++i) {
        // A row the plug-in neither takes nor refuses counts as done: the gap
        // is blank paper, and a plug-in may feed it by itself.
        bool done = false;
        while (!done && m_active.load() && !m_stop.load()) {
            const int answer = m_fn.CanWriteNext();
            if (answer == 0) {
                Wait(kBusyPause);
            } else if (answer == -1) {
                m_active = 0;
            } else if (answer == 1) {
                if (m_fn.WriteOne(m_blankRows.data()) == 1) {
                    done = true;
                } else {
                    m_active = 0;
                }
            } else {
                done = true;
            }
        }
        if (!done) {
            return;
        }
    }
    // Reached only when the whole gap is done; a stop or failure returns earlier and leaves the
    // count alone.
    ++m_blocksDone;
}

void CDriverDllPrinter::CopyPacked(int channel, int packedLength) {
    int length = packedLength;
    const BYTE* bytes = PackedLine().data();
    if (m_compression == 2) {
        length = RunLengthPack(packedLength);
        bytes = RunLengthOutput().data();
    }
    // Limited to the row size, since run-length packing can make a line longer than its input. If
    // the line is shorter, the rest of the collected row keeps its zeros.
    const std::size_t n = std::min(static_cast<std::size_t>(std::max(length, 0)), m_rowBytes);
    std::memcpy(m_collect[static_cast<std::size_t>(channel)].data(), bytes, n);
}

void CDriverDllPrinter::SendChannelLine(const LineDescriptor& line, const BYTE* data) {
    if (!m_active.load() || m_stop.load()) {
        return;
    }
    // Rows outside the task, behind the row being collected, or of a channel
    // the job does not have would upset the count of rows the plug-in expects.
    if (line.row < m_currentRow || line.row >= m_taskRows || line.channel >= m_collect.size()) {
        return;
    }
    // Counted after the range check, so lines that are dropped add no ink.
    const int n = CountLineInk(line, data);
    const int dots[3] = {0, 0, n};
    m_inkCounter.AddDots(line.channel, dots);

    // Packed before any row is handed over. The result must survive in PackedLine until the
    // CopyPacked at the end, which works because HandOver and BlockGap send from other buffers.
    const int length = PackBitsLine(data, m_job.rawLine ? line.dots : line.dots * m_bitsPerDot);
    // Another channel of the row being collected: it is only stored, as the plug-in takes all
    // channels of a row at once.
    if (line.row == m_currentRow) {
        CopyPacked(line.channel, length);
        return;
    }
    const bool blocks = m_iBlockHeight > 0;
    if (!HandOver(m_collectRows)) {
        // HandOver also returns false for a stopped job, which is no error and gets no message.
        if (!m_active.load()) {
            ReportMessage(m_context.LoadString(kIdsPrintError));
        }
        return;
    }
    if (m_currentRow != 0 && blocks && (m_currentRow + 1) % m_iBlockHeight == 0) {
        BlockGap();
    }
    // Fills skipped rows. If row 3 was collected and a line for row 6 arrives, row 3 has just gone
    // out and rows 4 and 5 go out blank here. Copies can end within blank rows, so the gap test is
    // repeated.
    while (m_currentRow + 1 < line.row) {
        if (!HandOver(m_blankRows)) {
            if (!m_active.load()) {
                ReportMessage(m_context.LoadString(kIdsPrintError));
            }
            return;
        }
        ++m_currentRow;
        if (blocks && (m_currentRow + 1) % m_iBlockHeight == 0) {
            BlockGap();
        }
    }
    // Without this, a channel that sends nothing for the new row would print its previous row
    // again.
    for (auto& row : m_collect) {
        std::fill(row.begin(), row.end(), 0);
    }
    CopyPacked(line.channel, length);
    m_currentRow = line.row;
}

void CDriverDllPrinter::EndJob() {
    m_job.rows = 0;
    if (!m_realOutput || !m_bound) {
        CPrinterBase::EndJob();
        return;
    }
    // A stopped task is cancelled without sending the rows still held back.
    if (m_stop.load()) {
        m_fn.CancelTask();
        CPrinterBase::EndJob();
        return;
    }
    SendPendingTwinRows();
    // The last row is still in m_collect, because only a later row would have pushed it out. With
    // 10 rows and the last line at row 7, this sends row 7 and then blank rows 8 and 9. A job of 0
    // rows sends nothing.
    if (m_currentRow < m_taskRows && HandOver(m_collectRows)) {
        ++m_currentRow;
        while (m_currentRow < m_taskRows && HandOver(m_blankRows)) {
            ++m_currentRow;
        }
    }
    if (!m_active.load() || m_stop.load()) {
        m_fn.CancelTask();
        CPrinterBase::EndJob();
        return;
    }
    for (;;) {
        // 1 means the plug-in has finished and -1 that it failed; anything else is asked again
        // after a pause. The stop flag is read after each pause, so a stop is still obeyed while
        // flushing.
        const int answer = m_fn.TaskFlush();
        if (answer == 1) {
            break;
        }
        if (answer == -1) {
            m_active = 0;
            m_fn.CancelTask();
            break;
        }
        Wait(kBusyPause);
        if (m_stop.load()) {
            m_fn.CancelTask();
            break;
        }
    }
    CPrinterBase::EndJob();
}

void CDriverDllPrinter::Close() {
    // The pointer lists are emptied together with the rows they point into, so none is left
    // dangling.
    m_collect = {};
    m_blank = {};
    m_collectRows = {};
    m_blankRows = {};
    FreeBuffers();
    CPrinterBase::UnlockPrinter();
}
