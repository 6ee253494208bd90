/*
 * Drives a printer through a table of functions taken from a plug-in library or from an override.
 * LockPrinter claims the shared busy flag and reads the dot and resolution settings, Open then
 * marks the task as open, and BeginJob announces its size. SendChannelLine packs channel lines
 * into one collected row and hands it over when a later row arrives; EndJob sends what is left and
 * pads with blanks. Close frees the buffers and calls UnlockPrinter, which waits for or cancels
 * the task before the flag is cleared. The flags m_active (library still working) and m_stop (job
 * stopped) are checked in the loops that wait, so either one ends a handover.
 */
#include "printers/ClientDllPrinter.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>

#include "platform/CLocale.h"
#include "platform/Errors.h"
#include "platform/Messages.h"
#include "platform/Paths.h"
#include "platform/Strings.h"
#include "printers/PrinterSetupHold.h"
#include "printers/RowPacking.h"

namespace {

// One missing function is enough to refuse the library, because the rest of the class calls these
// pointers without testing them.
bool RequiredPresent(const XjmFunctionTable& f) {
    const void* required[] = {
        reinterpret_cast<const void*>(f.RequestConnect),
        reinterpret_cast<const void*>(f.GetPrinterName),
        reinterpret_cast<const void*>(f.GetPrintAreaWidthInMM),
        reinterpret_cast<const void*>(f.GetColorChannels),
        reinterpret_cast<const void*>(f.GetModeCapicity),
        reinterpret_cast<const void*>(f.GetModeText),
        reinterpret_cast<const void*>(f.GetWaveModeCapicity),
        reinterpret_cast<const void*>(f.GetWaveModeText),
        reinterpret_cast<const void*>(f.DisConnect),
        reinterpret_cast<const void*>(f.RequestPrePrint),
        reinterpret_cast<const void*>(f.SetPrintMode),
        reinterpret_cast<const void*>(f.SetWaveMode),
        reinterpret_cast<const void*>(f.SetBiPrinting),
        reinterpret_cast<const void*>(f.SetStartPosition),
        reinterpret_cast<const void*>(f.SetSkipEmpty),
        reinterpret_cast<const void*>(f.GetPrintMode),
        reinterpret_cast<const void*>(f.GetWavePrintMode),
        reinterpret_cast<const void*>(f.GetBiPrinting),
        reinterpret_cast<const void*>(f.GetSkipEmpty),
        reinterpret_cast<const void*>(f.GetModeRes),
        reinterpret_cast<const void*>(f.RequestStartPrint),
        reinterpret_cast<const void*>(f.SetTaskHeight),
        reinterpret_cast<const void*>(f.WriteOneRow),
        reinterpret_cast<const void*>(f.RequestFlushing),
        reinterpret_cast<const void*>(f.RequestCancelTask),
        reinterpret_cast<const void*>(f.CompleteLength),
        reinterpret_cast<const void*>(f.GetTaskStatus),
        reinterpret_cast<const void*>(f.GetLastError),
    };
    return std::all_of(std::begin(required), std::end(required),
                       [](const void* p) { return p != nullptr; });
}

}  // namespace

void SetClientLibraryOverride(const XjmFunctionTable* table) {
    orv::Context::Default().SetClientLibraryOverride(table);
}

// The table is a local static handed out by reference, so all printers of this class share it. Its
// eight names also limit how many channels a job may use.
PrinterInkTable& CClientDllPrinter::DefaultInkTable() {
    static PrinterInkTable table{
        {"C", "M", "Y", "K", "LC", "LM", "OR", "B"}, {1, 1, 1, 1, 1, 1, 1, 1}, 3};
    return table;
}

CClientDllPrinter::CClientDllPrinter(orv::Context& context) : CPortPrinter(context) {
    SetInkTable(&DefaultInkTable());
    m_active = 0;
    m_stop = 0;
    m_abortIncomplete = 1;
    m_printerName = "RARAvododa";
    m_bound = Bind();
    if (!m_bound) {
        ReportRefusedLibrary(m_library);
        return;
    }
    m_active = 1;
    m_compression = 1;
    if (!m_fn.RequestConnect()) {
        ReportMessage(m_context.LoadString(kIdsLoadServer));
    }
    const int channels = m_fn.GetColorChannels();
    if (channels < 1 || channels > kMaxChannels) {
        m_active = 0;  // the library describes a printer this system cannot drive
        return;
    }
    // Reached only after the binding and the channel count have passed; LockPrinter turns jobs
    // away while this is not set.
    m_usable = true;
    m_channels = std::min<int>(channels, static_cast<int>(DefaultInkTable().names.size()));
    LoadInkSettings();
    m_maxWidth = 600000;
    m_maxLength = 8000000;
}

CClientDllPrinter::~CClientDllPrinter() {
    StopWriter();
    // DisConnect is among the required functions, so its pointer is known to be set once Bind has
    // succeeded.
    if (m_bound) {
        m_fn.DisConnect();
    }
}

bool CClientDllPrinter::Bind() {
    if (const XjmFunctionTable* table = m_context.ClientLibraryOverride()) {
        // The override is copied into m_fn and must pass the same check as a real library.
        m_fn = *table;
        return RequiredPresent(m_fn);
    }
    // Only our own plug-in folder: never a path taken from a file or setting.
    if (!m_library.Open(XJM_LIBRARY_FILE)) {
        return false;
    }
    m_library.Bind("XJMRequestConnect", m_fn.RequestConnect);
    m_library.Bind("XJMGetPrinterName", m_fn.GetPrinterName);
    m_library.Bind("XJMGetPrintAreaWidthInMM", m_fn.GetPrintAreaWidthInMM);
    m_library.Bind("XJMGetColorChannels", m_fn.GetColorChannels);
    m_library.Bind("XJMGetModeCapicity", m_fn.GetModeCapicity);
    m_library.Bind("XJMGetModeText", m_fn.GetModeText);
    m_library.Bind("XJMGetWaveModeCapicity", m_fn.GetWaveModeCapicity);
    m_library.Bind("XJMGetWaveModeText", m_fn.GetWaveModeText);
    m_library.Bind("XJMDisConnect", m_fn.DisConnect);
    m_library.Bind("XJMRequestPrePrint", m_fn.RequestPrePrint);
    m_library.Bind("XJMSetPrintMode", m_fn.SetPrintMode);
    m_library.Bind("XJMSetWaveMode", m_fn.SetWaveMode);
    m_library.Bind("XJMSetBiPrinting", m_fn.SetBiPrinting);
    m_library.Bind("XJMSetStartPosition", m_fn.SetStartPosition);
    m_library.Bind("XJMSetSkipEmpty", m_fn.SetSkipEmpty);
    m_library.Bind("XJMGetPrintMode", m_fn.GetPrintMode);
    m_library.Bind("XJMGetWavePrintMode", m_fn.GetWavePrintMode);
    m_library.Bind("XJMGetBiPrinting", m_fn.GetBiPrinting);
    m_library.Bind("XJMGetSkipEmpty", m_fn.GetSkipEmpty);
    m_library.Bind("XJMGetModeRes", m_fn.GetModeRes);
    m_library.Bind("XJMRequestStartPrint", m_fn.RequestStartPrint);
    m_library.Bind("XJMSetTaskHeight", m_fn.SetTaskHeight);
    m_library.Bind("XJMWriteOneRow", m_fn.WriteOneRow);
    m_library.Bind("XJMRequestFlushing", m_fn.RequestFlushing);
    m_library.Bind("XJMRequestCancelTask", m_fn.RequestCancelTask);
    m_library.Bind("XJMCompleteLength", m_fn.CompleteLength);
    m_library.Bind("XJMGetTaskStatus", m_fn.GetTaskStatus);
    m_library.Bind("XJMGetLastError", m_fn.GetLastError);
    // The check below does not ask for these last four functions. Code that uses one tests its
    // pointer first and has a fallback.
    m_library.Bind("XJMGetVariableDotCapicity", m_fn.GetVariableDotCapicity);
    m_library.Bind("XJMGetModeVariableTag", m_fn.GetModeVariableTag);
    m_library.Bind("XJMGetDestination", m_fn.GetDestination);
    m_library.Bind("XJMGetLastErrorFile", m_fn.GetLastErrorFile);
    return RequiredPresent(m_fn);
}

std::string CClientDllPrinter::Destination() const {
    if (m_fn.GetDestination == nullptr) {
        return CPortPrinter::Destination();
    }
    char text[512] = {};
    m_fn.GetDestination(text, static_cast<int>(sizeof text));
    // The last byte is set to zero whatever the library wrote, so building the string stops inside
    // the buffer.
    text[sizeof text - 1] = '\0';
    return text;
}

std::string CClientDllPrinter::LastErrorText() {
    // A library that writes files says which one failed and why: the printer
    // tells it as every output of the system tells a file it could not write
    // (a file-size limit as such, with the whole path), which the library's
    // short text has no room for.
    if (m_fn.GetLastErrorFile != nullptr) {
        std::array<char, 4096> path{};
        int folder = 0;
        const int error =
            m_fn.GetLastErrorFile(path.data(), static_cast<int>(path.size()), &folder);
        path.back() = '\0';
        // The detailed message needs both a positive error number and a path. Without either, the
        // library's short text below is used.
        if (error > 0 && path.front() != '\0') {
            if (folder != 0) {
                return orv::FormatC(m_context.LoadString(kIdsOutputFolderUnusable).c_str(),
                                    path.data(), orv::ErrnoText(error).c_str());
            }
            return CFileException::FromErrno(error, path.data()).Text();
        }
    }
    char text[XJM_ERROR_TEXT_SIZE] = {};
    m_fn.GetLastError(text);
    text[XJM_ERROR_TEXT_SIZE - 1] = '\0';
    return text;
}

void CClientDllPrinter::ReleasePrinter() {
    std::lock_guard lock(g_printerLock);
    // Only the object that took the printer clears the busy flag, so a repeated call cannot free
    // it under another job. This method takes g_printerLock itself, which is why LockPrinter calls
    // it only after its own locked block has ended.
    if (m_holdsPrinter) {
        g_printerBusy = 0;
        m_holdsPrinter = false;
    }
    m_taskOpen = false;
}

void CClientDllPrinter::Open(const PrinterOpenInfo& info, int width, int ringSize) {
    if (!m_active.load()) {
        return;
    }
    m_printerName = info.printerName;
    m_portName = info.portName;
    m_channels = info.channels;
    m_maxWidth = info.maxWidth;
    m_maxLength = info.maxLength;
    // UnlockPrinter waits for a task to finish only if this is set; a printer locked but never
    // opened has its task cancelled instead.
    m_taskOpen = true;
    AllocBuffers(width, ringSize);
}

// Returns 1 with the printer held. When it returns 0 or an exception leaves UpdateResolution, this
// object holds no printer.
int CClientDllPrinter::LockPrinter() {
    {
        std::lock_guard lock(g_printerLock);
        // The test and the setting of the flag happen under one lock, so two jobs cannot both find
        // the printer free.
        if (g_printerBusy.load() != 0 || !orv::PrinterSetupHold::AdmitsLocked()) {
            return 0;
        }
        g_printerBusy = 1;
        m_holdsPrinter = true;
        m_taskOpen = false;
    }
    // The library is asked, and messages shown, without holding the lock: the
    // busy flag already keeps every other job away.
    if (!m_usable) {
        ReleasePrinter();
        return 0;
    }
    // A task the library failed ended that job, not the printer: the next
    // job asks the library afresh.
    m_active = 1;
    if (m_fn.RequestPrePrint() != 0) {
        // The text is fetched while the printer is still held, before another job can use the
        // library and change its last error.
        const std::string text = LastErrorText();
        ReleasePrinter();
        ReportMessage(text);
        return 0;
    }

    // Common way out for the refusals below: the busy flag is already cleared when the message is
    // reported.
    auto refuse = [this](const std::string& text) {
        ReleasePrinter();
        ReportMessage(text);
        return 0;
    };
    // Starting values for a library that offers no choice of dot sizes: every code from 1 to 3
    // counts as size index 2, and so do one-bit dots.
    m_variableDot = 0;
    m_secondSelector = 1;
    m_codeSize = {-1, 2, 2, 2};
    m_singleSize = 2;
    if (m_fn.GetVariableDotCapicity != nullptr) {
        int bits = 1;
        int levels[4] = {0, 0, 0, 0};
        int codes[4] = {0, 0, 0, 0};
        const int r = m_fn.GetVariableDotCapicity(&bits, levels, codes);
        if (r != 1 && r != 3) {
            return refuse("Unsupport variable dot gray > 3!");
        }
        if (bits != 1 && bits != 2) {
            return refuse(m_context.LoadString(kIdsBadDotSizes));
        }
        m_bitsPerDot = bits;
        if (r == 3) {
            // Bit s-1 of the tag selects table entry s. The starting value 7 selects all three; a
            // tag of 5 takes entries 1 and 3, which gives the size indexes 0 and 2.
            int tag = 7;
            if (m_fn.GetModeVariableTag != nullptr) {
                m_fn.GetModeVariableTag(m_fn.GetPrintMode(), &tag);
            }
            std::vector<long long> selectedLevels;
            std::vector<std::uint16_t> selectedCodes;
            std::vector<int> sizes;
            for (int s = 1; s <= 3; ++s) {
                if (tag & (1 << (s - 1))) {
                    selectedLevels.push_back(levels[s]);
                    selectedCodes.push_back(static_cast<std::uint16_t>(codes[s] & 0xFFFF));
                    sizes.push_back(s - 1);
                }
            }
            if (sizes.empty()) {
                return refuse(m_context.LoadString(kIdsBadDotSizes));
            }
            // With a single size left, dots are not variable, and one-bit counting credits them to
            // that size.
            if (sizes.size() == 1) {
                m_variableDot = 0;
                m_singleSize = sizes[0];
            } else {
                m_variableDot = 1;
                if (selectedLevels.size() == 2) {
                    // The third entry repeats the second, code included.
                    selectedLevels.push_back(selectedLevels[1]);
                    selectedCodes.push_back(selectedCodes[1]);
                    sizes.push_back(sizes[1]);
                }
                // The last entry serves as the largest and is the divisor below, so zero or less
                // must be refused first.
                const long long largest = selectedLevels[2];
                if (largest <= 0) {
                    return refuse(m_context.LoadString(kIdsBadDotSizes));
                }
                for (auto& level : selectedLevels) {
                    // Scales the levels so that the last becomes 2550, dropping fractions: 10, 20,
                    // 40 turn into 637, 1275, 2550. Two selected levels 20 and 40 were extended to
                    // 20, 40, 40 and become 1275, 2550, 2550.
                    level = level * 2550 / largest;
                }
            }
            m_secondSelector = 1;
            m_dotLevels.assign(selectedLevels.begin(), selectedLevels.end());
            m_dotCodes = selectedCodes;
            m_codeSize = {-1, -1, -1, -1};
            for (std::size_t k = 0; k < sizes.size(); ++k) {
                const int code = selectedCodes[k] & 3;
                // Code 0 means no dot and gets no size. If a code occurs twice the first entry
                // wins, so the repeated third entry changes nothing.
                if (code != 0 && m_codeSize[static_cast<std::size_t>(code)] < 0) {
                    m_codeSize[static_cast<std::size_t>(code)] = sizes[k];
                }
            }
            for (int& size : m_codeSize) {
                if (size < 0) {
                    size = 2;  // a code the table does not name counts as a large dot
                }
            }
        }
    }

    try {
        UpdateResolution();
    } catch (...) {
        // UpdateResolution can throw. Without this release the busy flag would stay set and later
        // jobs would be refused.
        ReleasePrinter();
        throw;
    }
    FormatResolution(m_resolutionText);
    // The whole numbers drop any fraction; BeginJob therefore uses the real values to work out
    // positions.
    m_horRes = static_cast<int>(m_horResReal);
    m_verRes = static_cast<int>(m_verResReal);
    m_compression = 1;
    const int channels = m_fn.GetColorChannels();
    // Asked again for each job, since the count must still fit the ink table's names when printing
    // starts.
    if (channels < 1 || channels > std::min<int>(kMaxChannels, DefaultInkTable().names.size())) {
        return refuse(m_context.LoadString(kIdsBadDotSizes));
    }
    m_channels = channels;
    return 1;
}

void CClientDllPrinter::UnlockPrinter() {
    // A printer that never took the printer must not cancel or release the
    // task of the job that holds it.
    if (!m_holdsPrinter) {
        m_taskOpen = false;
        return;
    }
    if (!m_bound) {
        ReleasePrinter();
        return;
    }
    // No output was announced or no task was opened, so there is nothing to wait for and the task
    // is cancelled at once.
    if (!m_realOutput || !m_taskOpen) {
        m_fn.RequestCancelTask();
    } else if (m_stop.load()) {
        if (!m_fn.RequestCancelTask() && m_active.load()) {
            ReportMessage(LastErrorText());
            Wait(std::chrono::milliseconds(500));
        }
    } else {
        // Polls until the library reports the task as finished. A stop during the wait asks for a
        // cancel but stays in the loop, so the printer is released only after the status changes
        // or m_active is cleared.
        while (!m_fn.GetTaskStatus()) {
            if (!m_active.load()) {
                // After a library failure the task will not finish by itself.
                m_fn.RequestCancelTask();
                break;
            }
            if (m_stop.load()) {
                if (!m_fn.RequestCancelTask()) {
                    ReportMessage(LastErrorText());
                    Wait(std::chrono::milliseconds(500));
                }
            } else {
                Wait(std::chrono::milliseconds(1000));
            }
        }
    }
    ReleasePrinter();
}

int CClientDllPrinter::UpdateResolution() {
    if (!m_bound || m_fn.GetModeRes == nullptr) {
        ThrowNotActive();
    }
    double h = 0;
    double v = 0;
    m_fn.GetModeRes(&h, &v);
    // Values that are not finite, not positive or from a million up become 0, which BeginJob takes
    // as unknown. The upper limit also keeps the later conversion to int in range.
    m_horResReal = std::isfinite(h) && h > 0 && h < 1e6 ? h : 0;
    m_verResReal = std::isfinite(v) && v > 0 && v < 1e6 ? v : 0;
    return 0;
}

void CClientDllPrinter::FormatResolution(std::string& out) {
    // The connection is asked for again, so a printer lost since construction gives the fixed text
    // instead of a mode name.
    if (m_bound && m_fn.RequestConnect()) {
        char text[XJM_MODE_TEXT_SIZE] = {};
        m_fn.GetModeText(m_fn.GetPrintMode(), text);
        text[XJM_MODE_TEXT_SIZE - 1] = '\0';
        out = text;
    } else {
        out = "Printer unloaded!";
    }
}

void CClientDllPrinter::BeginJob(int rows, int width, int topOffset, int leftOffset) {
    if (!m_active.load()) {
        ThrowNotActive();
    }
    // Rows and width include the offsets. An offset beyond them would make the net size negative
    // and, once converted to an unsigned type, a huge buffer length.
    if (topOffset < 0 || leftOffset < 0 || rows < topOffset || width < leftOffset) {
        throw ErrorId(kIdsRowTooLong);
    }
    PrinterJobRecord record;
    MakeJobRecord(record, rows, width, topOffset, leftOffset);
    record.rawLine = 0;
    record.modelByte[2] = '1';
    record.modelByte[3] = 1;
    if (m_realOutput) {
        m_fn.SetTaskHeight(rows - topOffset);
        m_taskRows = rows;
        m_fn.RequestStartPrint(width - leftOffset);
    } else {
        m_taskRows = rows;
    }
    // Rounds up to whole bytes: 1003 dots of 2 bits are 2006 bits, which need 251 bytes.
    m_rowBytes =
        (static_cast<std::size_t>(width - leftOffset) * static_cast<std::size_t>(m_bitsPerDot) +
         7) /
        8;
    m_collect.assign(static_cast<std::size_t>(m_channels),
                     std::vector<unsigned char>(m_rowBytes + 10, 0));
    m_blank.assign(m_rowBytes + 10, 0);
    m_collectRows.clear();
    m_blankRows.clear();
    // These pointers lead into m_collect and m_blank, so neither may be resized during the job.
    // All channels share the single blank row, which must stay zero.
    for (auto& row : m_collect) {
        m_collectRows.push_back(row.data());
        m_blankRows.push_back(m_blank.data());
    }
    m_stop = 0;
    PrepareJob(record);
    if (m_realOutput) {
        // Turns dots into whole millimetres, dropping the fraction: 300 dots at 600 per inch are
        // 12.7 mm and give 12. An unknown resolution gives 0.
        const int x = m_horResReal > 0 ? static_cast<int>(leftOffset / m_horResReal * 25.4) : 0;
        const int y = m_verResReal > 0 ? static_cast<int>(topOffset / m_verResReal * 25.4) : 0;
        m_fn.SetStartPosition(x, y);
    }
    // Collecting starts at the first row below the top offset; SendChannelLine drops lines above
    // it.
    m_currentRow = topOffset;
}

// Fills the shared packed line buffer and returns the bytes used, leaving out the left offset. A
// raw line is copied as it is, and cut at the buffer's capacity. Otherwise the source holds one
// byte per dot in one-bit mode and two bytes per dot in two-bit mode, and a line too long for the
// buffer throws.
int CClientDllPrinter::PackBitsLine(const BYTE* src, int length) {
    const std::size_t n = static_cast<std::size_t>(std::max(length, 0));
    const std::size_t left = static_cast<std::size_t>(std::max(m_job.leftOffset, 0));
    BYTE* out = PackedLineBuffer();
    const std::size_t capacity = PackedLineCapacity();
    if (m_job.rawLine) {
        const std::size_t skip = left * static_cast<std::size_t>(m_bitsPerDot) / 8;
        const std::size_t bytes = std::min(n > skip ? n - skip : 0, capacity);
        // Limiting the skip to n keeps the source pointer within the line when the offset is
        // longer than the data.
        std::memcpy(out, src + std::min(skip, n), bytes);
        return static_cast<int>(bytes);
    }
    if (m_bitsPerDot == 1) {
        const std::size_t dots = n > left ? n - left : 0;
        if ((dots + 7) / 8 > capacity) {
            throw ErrorId(kIdsRowTooLong);
        }
        return static_cast<int>(orv::PackNonZeroBits(src + std::min(left, n), dots, out));
    }
    if (m_bitsPerDot == 2) {
        return PackTwoBitCodes(src, n, left);
    }
    throw PrinterTextError("bit per pixel should little than 3!");
}

int CClientDllPrinter::PackTwoBitCodes(const BYTE* src, std::size_t n, std::size_t left) {
    BYTE* out = PackedLineBuffer();
    const std::size_t skip = std::min(2 * left, n);
    // Two source bytes make one dot and four dots fill one output byte, so 10 bytes give 5 dots in
    // 2 bytes. An odd last byte is ignored.
    const std::size_t dots = (n - skip) / 2;
    const std::size_t bytes = (dots + 3) / 4;
    if (bytes > PackedLineCapacity()) {
        throw ErrorId(kIdsRowTooLong);
    }
    return static_cast<int>(orv::PackDotBytesTwoBits(src + skip, dots, out));
}

int CClientDllPrinter::PackRipLine(const BYTE* src, int length) {
    if (m_job.rawLine || m_bitsPerDot != 2) {
        return CPrinterBase::PackRipLine(src, length);
    }
    // The offset passed is 0, so the whole line is packed, unlike in PackBitsLine.
    return PackTwoBitCodes(src, static_cast<std::size_t>(std::max(length, 0)), 0);
}

std::size_t CClientDllPrinter::PackRipValues(const std::uint16_t* values, int dots,
                                             BYTE* out) const {
    if (m_bitsPerDot != 2) {
        return CPrinterBase::PackRipValues(values, dots, out);
    }
    // A negative count is raised to 0 first, as the conversion to an unsigned type would turn it
    // into a huge one.
    return orv::PackDotValuesTwoBits(values, static_cast<std::size_t>(std::max(dots, 0)), out);
}

void CClientDllPrinter::CountPackedDots(const BYTE* packed, std::size_t bytes,
                                        int counts[3]) const {
    counts[0] = counts[1] = counts[2] = 0;
    if (m_bitsPerDot == 1) {
        long long dots = 0;
        for (std::size_t i = 0; i < bytes; ++i) {
            dots += std::popcount(static_cast<unsigned>(packed[i]));
        }
        // One-bit dots carry no size of their own, so all set bits go to the size LockPrinter
        // chose.
        counts[m_singleSize] = static_cast<int>(dots);
        return;
    }
    for (std::size_t i = 0; i < bytes; ++i) {
        const unsigned b = packed[i];
        for (int shift = 6; shift >= 0; shift -= 2) {
            // Reads four codes from the high bits down. The byte 0x6C holds 1, 2, 3 and 0, which
            // counts as three dots, each under the size its code maps to.
            const unsigned code = (b >> shift) & 3u;
            if (code != 0) {
                ++counts[m_codeSize[code]];
            }
        }
    }
}

int CClientDllPrinter::CountLineInk(const LineDescriptor& line, const BYTE* data) {
    // Packs the line just as sending does, so the count matches what would be printed. This
    // overwrites the packed line buffer, and the limit m_rowBytes comes from BeginJob.
    const int packed = PackBitsLine(data, m_bitsPerDot * std::max(line.dots, 0));
    int counts[3];
    CountPackedDots(PackedLineBuffer(),
                    std::min<std::size_t>(static_cast<std::size_t>(packed), m_rowBytes), counts);
    return counts[0] + counts[1] + counts[2];
}

bool CClientDllPrinter::HandOver(const std::vector<const unsigned char*>& rows) {
    while (m_active.load() && !m_stop.load()) {
        // 0 means the row was accepted and -1 that the task failed; any other result means try the
        // same row again after a pause. False therefore covers a failure, a stop and an inactive
        // printer alike.
        const int r = m_fn.WriteOneRow(rows.data());
        if (r == 0) {
            return true;
        }
        if (r == -1) {
            Fail();
            return false;
        }
        Wait(std::chrono::milliseconds(100));
    }
    return false;
}

void CClientDllPrinter::SendChannelLine(const LineDescriptor& line, const BYTE* data) {
    // Rows must arrive in rising order, while channels within a row may come in any order. A line
    // for a row before m_currentRow is dropped because that row has already gone to the library,
    // and one at or past m_taskRows would exceed the announced height.
    if (!m_active.load() || m_stop.load() || line.row < m_job.topOffset || line.row >= m_taskRows ||
        line.row < m_currentRow || line.channel >= m_collect.size()) {
        return;
    }
    const int packedLength = PackBitsLine(data, m_bitsPerDot * std::max(line.dots, 0));
    const std::size_t bytes =
        std::min<std::size_t>(static_cast<std::size_t>(packedLength), m_rowBytes);
    int counts[3];
    CountPackedDots(PackedLineBuffer(), bytes, counts);
    m_inkCounter.AddDots(line.channel, counts);

    // A line for a later row closes the collected one. With row 10 collected and a line for row
    // 14, row 10 goes out, then three blanks for 11 to 13, and collecting goes on at 14.
    if (line.row != m_currentRow) {
        if (!HandOver(m_collectRows)) {
            return;
        }
        while (m_currentRow + 1 < line.row) {
            if (!HandOver(m_blankRows)) {
                return;
            }
            ++m_currentRow;
        }
        for (auto& row : m_collect) {
            // Cleared so that a channel with no line in the new row, or a shorter one, does not
            // repeat dots of the row before.
            std::fill(row.begin(), row.end(), 0);
        }
        m_currentRow = line.row;
    }
    // The line is only stored here; it reaches the library with a later row or in EndJob.
    std::memcpy(m_collect[line.channel].data(), PackedLineBuffer(), bytes);
}

void CClientDllPrinter::EndJob() {
    if (!m_realOutput || !m_bound) {
        CPrinterBase::EndJob();
        return;
    }
    if (m_stop.load()) {
        if (!m_fn.RequestCancelTask()) {
            Wait(std::chrono::milliseconds(500));
        }
        CPrinterBase::EndJob();
        return;
    }
    SendPendingTwinRows();
    // The library gets exactly the announced rows: the one being collected,
    // then blanks up to the end of the task.
    if (m_currentRow < m_taskRows && HandOver(m_collectRows)) {
        // With 100 rows announced and row 96 collected, this adds blanks for 97, 98 and 99.
        while (m_currentRow + 1 < m_taskRows && HandOver(m_blankRows)) {
            ++m_currentRow;
        }
    }
    // Rows refused here, or a task the library could not keep, fail the job
    // as a row refused in the middle does.
    if (m_active.load() && !m_stop.load()) {
        if (m_fn.RequestFlushing() == 0) {
            Fail();
        }
    } else {
        m_fn.RequestCancelTask();
    }
    CPrinterBase::EndJob();
}

void CClientDllPrinter::Fail() {
    // Clearing m_active ends the handover loops and makes later lines return early. LockPrinter
    // sets it again for the next job.
    RecordError(LastErrorText());
    m_active = 0;
}

void CClientDllPrinter::Close() {
    m_collect = {};
    m_blank = {};
    m_collectRows = {};
    m_blankRows = {};
    FreeBuffers();
    // Comes last because it can wait long for the task to finish, and the row memory is already
    // given back by then.
    UnlockPrinter();
}
