/*
 * Keeps a queue of RIP files and prints them one at a time. AddJob stores what the list shows;
 * StartNextJob picks a job, has PrintJob check the file and set up the printer, and starts a
 * thread whose PrintLoop builds and sends the rows until EndJob closes the job. A second thread,
 * WatchLoop, starts waiting jobs by itself in continuous mode. m_mutex guards the queue and the
 * flags and is released before the host is called; where g_printerLock is needed too, it is taken
 * first. Geometry, open file and row buffers are filled before the print thread starts and belong
 * to it while m_printRunning is set.
 */
#include "printengine/RipPrintJob.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
#include <new>

#include "halftone/Calibration.h"
#include "platform/CLocale.h"
#include "platform/Context.h"
#include "platform/Errors.h"
#include "platform/LockedFiles.h"
#include "platform/Messages.h"
#include "platform/Paths.h"
#include "platform/StopSignals.h"
#include "platform/Strings.h"
#include "printengine/PrintEndNotice.h"
#include "printengine/PrintJobOptions.h"

namespace orv {

namespace {

// Slack behind each row's dots; PrepareRow limits its copies so that they end inside it.
constexpr int kSpareBytes = 100;
// SelectNextJob searches below this number, so a job with this id or a higher one is not picked by
// itself.
constexpr int kMaxQueuedId = 10000;

std::string TrimLeft(std::string s) {
    // For a string of blanks only, the search returns npos and the whole string is erased.
    s.erase(0, s.find_first_not_of(' '));
    return s;
}

std::string Formatted(double value) {
    return TrimLeft(FormatC("%10.2f", value));
}

bool SameNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

bool FitsInt(double v) {
    // NaN fails both comparisons and so counts as not fitting.
    return v >= 0 && v <= static_cast<double>(INT_MAX);
}

// The raw-line form hands a printer bits-per-dot bytes for every eight dots;
// rows are spaced so that whole block stays inside the row.
int RowStride(int widthDots, int bitsPerDot) {
    // 1441 dots at two bits give 2 * 181 + 100 = 462 bytes, although the packed dots themselves
    // need only 361.
    return bitsPerDot * ((widthDots + 7) / 8) + kSpareBytes;
}

}  // namespace

// Works out sizes, margins and copy positions for one job without touching the printer. Returns 0
// and fills out, or returns a message number and leaves out as it was: 61493 where nothing would
// be printed, 61203 where a size goes past a limit.
int ComputeRipJobGeometry(RipJobVariant variant, const RipFileHeader& header, double copies,
                          double copyDistance, double leftOffset, int horRes, int verRes,
                          int maxWidth, int maxLength, const IPieceMask* mask, double pieceX,
                          double pieceY, RipJobGeometry& out) {
    // Copies become whole counts below; a count no int holds (or NaN) must
    // never reach those conversions.
    if (!RipCopiesAllowed(copies)) {
        // NaN is not below zero, so it gets the same answer as a count that is too large.
        return copies < 0 ? 61493 : 61203;
    }
    RipJobGeometry g;
    // Widths and margins are multiplied in 64 bits, as the header's values may be anything up to
    // the 32-bit limit.
    const long long b = header.m_nBitsPerDot;
    const long long left = header.m_nLeftDots;
    g.bitsPerDot = static_cast<int>(b);
    g.channels = header.m_nChannels;
    g.rowsPerCopy = header.m_nRows;
    g.contentWidth = header.m_nWidthDots;
    g.topRows = header.m_nTopRows;
    // A negative distance or offset would make a period of no rows.
    const double distanceRows = std::max(copyDistance, 0.0) / 25.4 * verRes;
    const double offsetDots = std::max(leftOffset, 0.0) / 25.4 * horRes;
    if (!FitsInt(distanceRows) || !FitsInt(offsetDots)) {
        return 61203;
    }
    g.copyDistanceRows = static_cast<int>(distanceRows);
    g.leftOffsetDots = static_cast<int>(offsetDots);
    const long long x = g.leftOffsetDots;
    const long long fileRowBytes = ((left + header.m_nWidthDots) * b + 7) / 8;
    long long width = 0;
    if (variant == RipJobVariant::Dialog) {
        // This variant moves the whole file row, margin included, by whole bytes towards the
        // wanted offset. At one bit per dot, a margin of 16, an offset of 40 and 100 dots of
        // content, the shift is 3 bytes, the width 16 + 24 + 100 = 140, and 15 bytes are copied to
        // byte 3.
        const long long shift = ((x - left) * b) / 8;
        width = left + (shift / b) * 8 + header.m_nWidthDots;
        if (shift >= 0) {
            g.srcSkip = 0;
            g.dstOffset = static_cast<int>(shift);
            g.copyLength = static_cast<int>(fileRowBytes);
        } else {
            // The wanted offset is left of the file's margin, so bytes are dropped from the front
            // of the row. Margin 40 and offset 16 give a shift of -3: 3 of the 18 file bytes are
            // skipped and 15 copied.
            g.srcSkip = static_cast<int>(-shift);
            g.dstOffset = 0;
            g.copyLength = static_cast<int>(std::max(fileRowBytes + shift, 0LL));
        }
    } else {
        // This variant cuts the file's own margin off first, then places the rest at the offset.
        // At one bit per dot a margin of 20 skips 2 bytes and leaves 4 dots; with an offset of 40
        // and 100 dots of content the width is 144 and the copy starts at byte 5.
        const long long skip = (left * b) / 8;
        width = left - (skip / b) * 8 + x + header.m_nWidthDots;
        g.srcSkip = static_cast<int>(skip);
        g.dstOffset = static_cast<int>((x * b) / 8);
        g.copyLength = static_cast<int>(std::max(fileRowBytes - skip, 0LL));
    }
    g.fileRowBytes = static_cast<int>(fileRowBytes);
    // The first dot of content in the output row: the file's margin moved by
    // the whole bytes copied or skipped.
    const long long contentStart = left + (static_cast<long long>(g.dstOffset) - g.srcSkip) * 8 / b;
    // Takes the smaller of the wanted offset and the real start, then rounds down to a multiple of
    // 8. With margin 16 and offset 43 at one bit per dot, the shift is 3 bytes, the content starts
    // at dot 40, and 40 is used.
    g.printerLeftDots = static_cast<int>((std::min(x, contentStart) / 8) * 8);
    const int wholeCopies = static_cast<int>(copies);
    // A part copy needs a gap before it as well: 3 copies have 2 gaps, and 2.5 copies also have 2.
    // The small tolerance keeps rounding noise from counting as a part copy.
    g.gaps = wholeCopies - 1 + (copies - wholeCopies > 0.00001 ? 1 : 0);
    // 2.5 becomes 3, while 3 stays 3.
    g.copiesRoundedUp = static_cast<int>(copies + 0.9999);
    g.period = g.rowsPerCopy + g.copyDistanceRows;
    // With 1000 rows, 2.5 copies, gaps of 283 rows and 50 top rows, the total is 2500 + 566 + 50 =
    // 3116.
    const double total = static_cast<double>(g.rowsPerCopy) * copies +
                         static_cast<double>(g.gaps) * g.copyDistanceRows + g.topRows;
    // Written as a negation so that a total that is NaN is refused too.
    if (width <= 0 || g.rowsPerCopy <= 0 || !(total > g.topRows)) {
        return 61493;
    }
    // A maximum of 0 or less means that the printer sets no limit. Keeping the width below INT_MAX
    // / 8 leaves room for the bit counts that are kept in int.
    if (!FitsInt(total) || width > INT_MAX / 8 || (maxWidth > 0 && width > maxWidth) ||
        (maxLength > 0 && total > maxLength) || g.period <= 0) {
        return 61203;
    }
    g.totalRows = static_cast<int>(total);
    // A tiny part copy can vanish when the total is cut to whole rows, so the test is repeated on
    // the integer.
    if (g.totalRows <= g.topRows) {
        return 61493;
    }
    g.outputWidth = static_cast<int>(width);
    g.outputRowBytes = static_cast<int>((b * width + 7) / 8);
    if (mask) {
        g.piece = true;
        g.box = mask->BoundingBox();
        g.pieceLeft = static_cast<int>(horRes * std::max(pieceX, 0.0) / 25.4);
        g.pieceTop = static_cast<int>(verRes * std::max(pieceY, 0.0) / 25.4);
        const int W = g.outputWidth;
        const int T = g.totalRows;
        // If the mask's box fits into what remains to the right of the piece, the width is the
        // left offset plus the box; otherwise it is whatever remains, at least 1. A width of 1000,
        // piece at 200, offset 40 and box of 300 leave 760, so the piece is 340 wide.
        if (W - g.pieceLeft - g.leftOffsetDots > g.box.right) {
            g.pieceWidth = g.leftOffsetDots + g.box.right;
        } else {
            g.pieceWidth = W - g.pieceLeft > 0 ? W - g.pieceLeft : 1;
        }
        // The same choice for the length, with the top rows in place of the left offset and at
        // least 2 rows.
        if (T - g.pieceTop - g.topRows > g.box.bottom) {
            g.pieceRows = g.box.bottom + g.topRows;
        } else {
            g.pieceRows = T - g.pieceTop > 0 ? T - g.pieceTop : 2;
        }
    }
    out = g;
    return 0;
}

std::string RipJobSizeText(const RipFileHeader& header, double unitFactor,
                           const std::string& unitName) {
    // The factor is the number of millimetres in a unit: 254 mm with a factor of 25.4 is shown as
    // 10.00.
    return Formatted(header.m_dWidth / unitFactor) + unitName + "*" +
           Formatted(header.m_dHeight / unitFactor) + unitName;
}

std::string RipJobOffsetText(const RipFileHeader& header, double leftOffset, double unitFactor,
                             const std::string& unitName) {
    // X comes from the job's own offset, but Y from the top margin stored in the file.
    return "X:" + Formatted(leftOffset / unitFactor) + unitName + "  " +
           "Y:" + Formatted(header.m_dTop / unitFactor) + unitName;
}

std::string RipJobDistanceText(double copyDistance, double unitFactor,
                               const std::string& unitName) {
    return TrimLeft(FormatC("%7.2f", copyDistance / unitFactor)) + unitName;
}

std::string RipJobCopiesText(double copies) {
    std::string s = FormatC("%10.2lf", copies);
    s.erase(std::remove(s.begin(), s.end(), ' '), s.end());
    return s;
}

CRipPrintController::CRipPrintController(RipJobVariant variant, CCalibration& calibration,
                                         Context& context, IRipJobClock& clock)
    : m_variant(variant), m_calibration(calibration), m_context(context), m_clock(clock) {
    m_unitName = context.LoadString(61466);
    // The clock keeps a callback that points to this object, so the destructor must detach it.
    m_clock.Attach([this] { Wake(); });
}

// The order matters: the threads are told to end before they are joined, and the clock is detached
// last because both threads wait through it.
CRipPrintController::~CRipPrintController() {
    RequestClose();
    FinishClose();
    m_clock.Detach();
}

void CRipPrintController::SetHost(IRipJobHost* host) {
    std::lock_guard lock(m_mutex);
    m_host = host;
}

void CRipPrintController::SetUnit(int unit, std::string unitName) {
    std::lock_guard lock(m_mutex);
    m_unit = unit;
    m_unitName = std::move(unitName);
}

// Millimetres per display unit: 1 for unit 1, 25.4 for unit 3, and 10 for others. It takes no lock
// itself; AddJob calls it while holding m_mutex.
double CRipPrintController::UnitFactor() const {
    return m_unit == 1 ? 1.0 : m_unit == 3 ? 25.4 : 10.0;
}

CPrinterBase* CRipPrintController::Printer() const {
    return m_calibration.Printer();
}

// Takes no lock. The caller must hold m_mutex, and use the pointer only while holding it, since
// another thread could remove the job afterwards.
RipPrintJob* CRipPrintController::Find(int id) {
    for (auto& job : m_jobs) {
        if (job.id == id) {
            return &job;
        }
    }
    return nullptr;
}

const RipPrintJob* CRipPrintController::Find(int id) const {
    return const_cast<CRipPrintController*>(this)->Find(id);
}

// The pointer is copied under the lock and the host called outside it, so the host may call back
// into the controller. The callers pass mode 0 for changed state, 1 for a move, 2 for a removal
// and 3 for a new job.
void CRipPrintController::Notify(int id, int mode) {
    IRipJobHost* host = nullptr;
    {
        std::lock_guard lock(m_mutex);
        host = m_host;
    }
    if (host) {
        host->JobListChanged(id, mode);
    }
}

// Opens the file once more just to tell two causes apart: if that fails, its error is the reason,
// and if it works, the content is blamed.
std::string RipFileRefusal(const std::filesystem::path& path) {
    constexpr int kStrRipFileNotAdded = 66804;
    constexpr int kStrRipFileDamaged = 66805;
    std::string cause;
    CFileException error(CFileException::none, 0, path.string());
    // O_NONBLOCK keeps the open from hanging when the path names a pipe without a writer.
    const int fd = OpenNamedFile(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC, 0, &error);
    if (fd < 0) {
        cause = error.Id() == kStrHeldByDatabase ? error.Reason()
                                                 : ErrnoText(static_cast<int>(error.m_lOsError));
    } else {
        ::close(fd);
        cause = ::LoadString(kStrRipFileDamaged);
    }
    return FormatC(::LoadString(kStrRipFileNotAdded).c_str(), path.c_str(), cause.c_str());
}

// The file is open only while its header is copied and is closed on return; PrintJob opens it
// again. Returns the new id, or 0 with the reason in whyNot if the caller passed one.
int CRipPrintController::AddJob(const RipJobRequest& request, std::string* whyNot) {
    CRipFile file;
    if (request.file.empty() || !file.Open(request.file) || !file.GetHeader()) {
        if (whyNot != nullptr) {
            *whyNot = RipFileRefusal(request.file);
        }
        return 0;
    }
    const RipFileHeader& h = *file.GetHeader();
    RipPrintJob job;
    job.file = request.file;
    job.copies = request.copies;
    job.copyDistance = request.copyDistance;
    job.leftOffset = request.leftOffset;
    job.printerName = h.m_strPrinterName;
    job.resolution = h.m_strResolution;
    job.previewWidth = h.m_nPreviewWidth;
    job.previewHeight = h.m_nPreviewHeight;
    job.preview = h.m_pPreview;
    if (m_variant == RipJobVariant::Dialog) {
        // Square millimetres to square metres: 1000 by 2000 mm gives 2.0.
        job.area = h.m_dWidth * h.m_dHeight / 1000000.0;
        job.modeText = h.m_strPrinterName + "_" + h.m_strResolution;
        job.materialId = request.materialId;
        job.printNumber = request.printNumber;
        job.operatorId = request.operatorId;
        job.pieceMask = request.pieceMask;
        job.pieceX = request.pieceX;
        job.pieceY = request.pieceY;
    }
    int id = 0;
    {
        std::lock_guard lock(m_mutex);
        // These texts are made under the lock because SetUnit may change the factor and the name
        // together.
        job.sizeText = RipJobSizeText(h, UnitFactor(), m_unitName);
        job.offsetText = RipJobOffsetText(h, request.leftOffset, UnitFactor(), m_unitName);
        for (const auto& j : m_jobs) {
            // The new id is one above the highest in use, or 1 for an empty queue. As low ids
            // print first, the job goes to the end of the order, though it stands at the front of
            // the list.
            id = std::max(id, j.id);
        }
        job.id = ++id;
        m_jobs.push_front(std::move(job));
    }
    Notify(id, 3);
    return id;
}

// Returns copies, so the caller can read them without the lock while the queue goes on changing.
std::vector<RipPrintJob> CRipPrintController::Jobs() const {
    std::lock_guard lock(m_mutex);
    return {m_jobs.begin(), m_jobs.end()};
}

std::optional<RipPrintJob> CRipPrintController::FindJob(int id) const {
    std::lock_guard lock(m_mutex);
    const RipPrintJob* job = Find(id);
    return job ? std::optional<RipPrintJob>(*job) : std::nullopt;
}

int CRipPrintController::GetJobStatus(int id) const {
    std::lock_guard lock(m_mutex);
    const RipPrintJob* job = Find(id);
    return job ? job->status : 0;
}

int CRipPrintController::CurrentJobId() const {
    std::lock_guard lock(m_mutex);
    return m_currentId;
}

bool CRipPrintController::RemoveJob(int id) {
    // The bar's watcher chooses jobs under the printer lock; removing one
    // under it too keeps the two from choosing and freeing the same job.
    std::unique_lock printerLock(g_printerLock, std::defer_lock);
    if (m_variant == RipJobVariant::Bar) {
        printerLock.lock();
    }
    {
        std::lock_guard lock(m_mutex);
        auto it = std::find_if(m_jobs.begin(), m_jobs.end(),
                               [id](const RipPrintJob& j) { return j.id == id; });
        // A printing job stays in the queue; EndJob resets its status before removing it.
        if (it == m_jobs.end() || it->status == kIdsRipPrinting) {
            return false;
        }
        // Dropping the choice lets SelectNextJob pick another job.
        if (m_currentId == id) {
            m_currentId = 0;
        }
        m_jobs.erase(it);
    }
    if (printerLock.owns_lock()) {
        // Released before the host is told, so that no lock is held during its callback.
        printerLock.unlock();
    }
    Notify(id, 2);
    return true;
}

void CRipPrintController::SetJobStatus(int id, int status) {
    {
        std::lock_guard lock(m_mutex);
        RipPrintJob* job = Find(id);
        if (!job) {
            return;
        }
        job->status = status;
    }
    Notify(id, 0);
}

// The ids are the print order, so moving up means trading numbers with the job one below: job 3
// becomes 2 and the old 2 becomes 3. If no job has the lower number, this one simply takes it. Job
// 1 is first already.
void CRipPrintController::MoveJobUp(int id) {
    {
        std::lock_guard lock(m_mutex);
        RipPrintJob* job = Find(id);
        if (!job || id == 1) {
            return;
        }
        if (RipPrintJob* above = Find(id - 1)) {
            above->id = id;
        }
        job->id = id - 1;
        // The chosen job must stay the same job, so its stored number follows the trade in either
        // direction.
        if (m_currentId == id) {
            m_currentId = id - 1;
        } else if (m_currentId == id - 1) {
            m_currentId = id;
        }
    }
    Notify(id - 1, 1);
}

// An unknown id gives the default state. Printing depends on whether any print runs, the other
// entries on this job's own status.
RipJobMenuState CRipPrintController::MenuFor(int id) const {
    std::lock_guard lock(m_mutex);
    RipJobMenuState m;
    const RipPrintJob* job = Find(id);
    if (!job) {
        return m;
    }
    m.shown = true;
    m.printEnabled = !m_printRunning;
    m.deleteEnabled = job->status != kIdsRipPrinting;
    m.upgradeEnabled = job->status != kIdsRipPrinting;
    m.cancelEnabled = job->status == kIdsRipWaiting;
    m.continueEnabled = job->status == kIdsRipCancel;
    return m;
}

// A choice that is still in the queue stands, whatever its status. Otherwise the waiting job with
// the lowest id is taken: of jobs 2, 4 and 7 with 2 cancelled, that is 4. Without one, m_currentId
// ends up 0.
void CRipPrintController::SelectNextJob() {
    std::lock_guard lock(m_mutex);
    if (m_currentId != 0 && Find(m_currentId)) {
        return;
    }
    m_currentId = 0;
    int best = kMaxQueuedId;
    for (const auto& job : m_jobs) {
        if (job.status == kIdsRipWaiting && job.id < best) {
            best = job.id;
        }
    }
    if (best < kMaxQueuedId) {
        m_currentId = best;
    }
}

// Throws the stored exception again so that the handlers can sort it by type. bad_alloc has to be
// caught before std::exception, its base class.
std::string CRipPrintController::ExceptionText(std::exception_ptr error) const {
    try {
        std::rethrow_exception(error);
    } catch (const Error& e) {
        return e.Text();
    } catch (const std::bad_alloc&) {
        return m_context.LoadString(kErrOutOfMemory);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return m_context.LoadString(kIdsUnknownException);
    }
}

// Returns 1 only when a print thread was started. Preparing happens on the calling thread, so that
// refusals are known before a thread exists.
int CRipPrintController::StartNextJob() {
    {
        std::lock_guard lock(m_mutex);
        // The watcher and the window may both start jobs; one at a time, and
        // never while a print thread runs.
        if (m_starting || m_printRunning || m_closing) {
            return 0;
        }
        m_starting = true;
    }
    // Clears m_starting on each way out of the function, exceptions included; a mark left behind
    // would block all later starts.
    struct StartingMark {
        CRipPrintController& c;
        ~StartingMark() {
            std::lock_guard lock(c.m_mutex);
            c.m_starting = false;
        }
    } mark{*this};
    if (CurrentJobId() == 0) {
        SelectNextJob();
    }
    if (m_variant == RipJobVariant::Bar && CurrentJobId() == 0) {
        std::lock_guard lock(m_mutex);
        // Tells the watcher that no pause between jobs is due, so a job added later does not wait
        // for it.
        m_gap = true;
        return 0;
    }
    if (!Printer()) {
        return 0;
    }
    int ready = 0;
    // PrintJob can throw after it has locked the printer and marked the job as printing.
    // EndFailedStart undoes both.
    try {
        ready = PrintJob();
    } catch (...) {
        EndFailedStart(ExceptionText(std::current_exception()));
        return 0;
    }
    if (ready != 1) {
        return 0;
    }
    // The last print thread has finished its work but may not have been joined yet, and assigning
    // to a joinable std::thread would terminate the program.
    if (m_printThread.joinable()) {
        m_printThread.join();
    }
    Printer()->SetStopFlag(0);
    {
        std::lock_guard lock(m_mutex);
        // Set before the thread exists. Set afterwards, it could overwrite the false that a very
        // short job leaves in EndJob.
        m_printRunning = true;
    }
    try {
        m_printThread = std::thread([this] { PrintLoop(); });
    } catch (const std::system_error&) {
        {
            std::lock_guard lock(m_mutex);
            m_printRunning = false;
        }
        // The printer is already set up and locked, so the job is ended as a failed one to release
        // it.
        EndJob(2, true);
        return 0;
    }
    return 1;
}

void CRipPrintController::EndFailedStart(const std::string& message) {
    // A job whose file fails a check ends once, as cancelled: left Waiting it
    // would block the queue, retried every time the watcher looks.
    m_context.ShowMessage(message, MB_OK | MB_ICONWARNING);
    int id = 0;
    bool recorded = false;
    RipPrintJob job;
    {
        std::lock_guard lock(m_mutex);
        // The id is kept for the notice, because m_currentId is cleared here so that the next
        // start picks another job.
        id = m_currentId;
        if (RipPrintJob* j = Find(id)) {
            j->status = kIdsRipCancel;
            j->endCode = 2;
            job = *j;
        }
        m_currentId = 0;
        recorded = m_recordBegun;
        m_recordBegun = false;
        m_gap = false;
    }
    // A record that was begun must also be closed; as nothing was printed, it is closed with an
    // area of 0.
    if (recorded) {
        (void)m_calibration.EndPrintRecord(
            0, job.file, job.modeText,
            UnfinishedJobStopReason(m_context.PrintJobPrompt(), m_calibration.Database(), true));
    }
    m_ripFile.CloseRead();
    m_output.clear();
    if (CPrinterBase* printer = Printer()) {
        printer->UnlockPrinter();
    }
    if (id != 0) {
        Notify(id, 0);
    }
}

// Returns 1 with the printer locked, the job begun and the buffers ready for PrintLoop, or 0 if
// there is no job or no usable printer. A file that does not suit the printer is reported by an
// exception.
int CRipPrintController::PrintJob() {
    RipPrintJob job;
    {
        std::lock_guard lock(m_mutex);
        RipPrintJob* current = Find(m_currentId);
        if (!current) {
            // Lets the watcher leave out its 20-second pause when it next looks.
            m_noJobFound = true;
            m_gap = true;
            return 0;
        }
        m_noJobFound = false;
        m_question = false;
        // Works on a copy, so the checks below need no lock and are not disturbed by changes to
        // the queue.
        job = *current;
    }
    if (m_variant == RipJobVariant::Dialog) {
        m_calibration.LoadSettings();
    }
    CPrinterBase* printer = Printer();
    if (!printer || (m_variant == RipJobVariant::Bar && !printer->IsActive())) {
        return 0;
    }
    if (printer->LockPrinter() == 0 || !printer->IsActive()) {
        printer->UnlockPrinter();
        return 0;
    }
    printer->SetStopFlag(0);
    {
        std::lock_guard lock(m_mutex);
        m_completed = false;
        m_recordBegun = false;
        if (RipPrintJob* current = Find(job.id)) {
            current->status = kIdsRipPrinting;
        }
    }
    Notify(job.id, 0);

    // The file is read afresh, since it may have changed after it was queued; the checks below use
    // the header as it is now.
    if (!m_ripFile.Open(job.file) || !m_ripFile.GetHeader()) {
        throw Error(kIdsRipOpenError, {ErrorArg(job.file)});
    }
    const RipFileHeader& h = *m_ripFile.GetHeader();
    // Rows go to the printer as they stand in the file, with no conversion of the bits per dot.
    if (h.m_nBitsPerDot != printer->BitsPerDot()) {
        throw PrinterTextError(m_variant == RipJobVariant::Dialog
                                   ? "Printer Mode is not match the file!"
                                   : "Printer Mode is not match with the file!");
    }
    if (h.m_nChannels > printer->ChannelCount()) {
        throw PrinterTextError("Channel number of file is not match printer's");
    }
    // CRipFile reads other versions too; this variant accepts only 003.
    if (m_variant == RipJobVariant::Dialog && !SameNoCase(h.m_strVersion, "003")) {
        throw PrinterTextError("Unsupport this file ");
    }
    // The file's channels are matched by ink name, not by position, so their order may differ from
    // the printer's. One unknown ink refuses the whole job.
    m_channelMap.assign(static_cast<std::size_t>(h.m_nChannels), -1);
    for (int i = 0; i < h.m_nChannels; ++i) {
        const int channel = m_calibration.FindChannel(h.m_strInkName[static_cast<std::size_t>(i)]);
        if (channel < 0) {
            throw ErrorId(215);
        }
        m_channelMap[static_cast<std::size_t>(i)] = channel;
    }
    const IPieceMask* mask = m_variant == RipJobVariant::Dialog ? job.pieceMask.get() : nullptr;
    const int refused = ComputeRipJobGeometry(
        m_variant, h, job.copies, job.copyDistance, job.leftOffset, printer->HorResolution(),
        printer->VerResolution(), printer->MaxWidth(), printer->MaxLength(), mask, job.pieceX,
        job.pieceY, m_geometry);
    if (refused != 0) {
        throw ErrorId(refused);
    }
    const RipJobGeometry& g = m_geometry;
    m_pieceMask = g.piece ? job.pieceMask : nullptr;
    // One buffer holds a row of all channels, one stride apart. For 144 dots at one bit the stride
    // is 118 bytes, so channel 2 starts at byte 236.
    m_output.assign(static_cast<std::size_t>(RowStride(g.outputWidth, g.bitsPerDot)) *
                        static_cast<std::size_t>(std::max(g.channels, 1)),
                    0);
    if (g.piece) {
        const int b = g.bitsPerDot;
        // One bit per dot as the mask delivers it; the second buffer has b bits per dot to match
        // the rows.
        m_maskRow.assign(static_cast<std::size_t>((g.box.right + 7) / 8 + kSpareBytes), 0);
        m_expandedMask.assign(static_cast<std::size_t>(b) * m_maskRow.size() + kSpareBytes, 0);
        m_pieceOutput.assign(static_cast<std::size_t>(RowStride(g.pieceWidth, b)) *
                                 static_cast<std::size_t>(std::max(g.channels, 1)),
                             0);
    }

    printer->SetOutputMode(0, 1);
    printer->Reopen();
    printer->SetCopies(g.copiesRoundedUp, g.period);
    printer->BeginJob(g.jobRows(), g.jobWidth(), g.topRows,
                      g.piece ? (g.leftOffsetDots / 8) * 8 : g.printerLeftDots);
    printer->SetRawLineMode(1);
    if (m_variant == RipJobVariant::Dialog && m_calibration.IsLoggingOn()) {
        m_calibration.BeginPrintRecord(job.materialId, job.printNumber, job.operatorId);
        m_calibration.SetPrinterInkParams();
        std::lock_guard lock(m_mutex);
        // Remembers that a record is open, so that whichever ending comes closes it exactly when
        // there is one.
        m_recordBegun = true;
    }
    m_line = LineDescriptor{};
    // Counted in groups of eight dots: 144 dots give 18.
    m_line.dots = (g.jobWidth() + 7) / 8;
    // One before the first row, because PrintLoop adds 1 before it uses the number.
    m_line.row = g.topRows - 1;
    IRipJobHost* host = nullptr;
    {
        std::lock_guard lock(m_mutex);
        host = m_host;
    }
    if (host) {
        host->PrintingChanged(true);
    }
    return 1;
}

void CRipPrintController::UpdateProgress(int copy, int percent, int previewRow) {
    IRipJobHost* host = nullptr;
    int id = 0;
    {
        std::lock_guard lock(m_mutex);
        RipPrintJob* job = Find(m_currentId);
        if (!job) {
            return;
        }
        // PrepareRow calls this for each content row, but the shown values change less often; the
        // host hears only of real changes.
        if (job->currentCopy == copy && job->percent == percent && job->previewRow == previewRow) {
            return;
        }
        job->currentCopy = copy;
        job->percent = percent;
        job->previewRow = previewRow;
        host = m_host;
        id = job->id;
    }
    if (host) {
        host->ProgressChanged(id, copy, percent, previewRow);
    }
}

// Fills buffer with one row of all channels. Returns 1 for a row to print, which may be blank, and
// 0 behind the end of the job; an unreadable chunk throws.
int CRipPrintController::PrepareRow(int row, BYTE* buffer) {
    const RipJobGeometry& g = m_geometry;
    // For a piece, rows count from the piece's top edge inside the full job.
    const int m = g.piece ? g.pieceTop + row : row;
    const std::size_t stride = static_cast<std::size_t>(RowStride(g.outputWidth, g.bitsPerDot));
    // Cleared first, so top rows, gaps and the left margin come out blank without further work.
    std::memset(buffer, 0, stride * static_cast<std::size_t>(std::max(g.channels, 1)));
    if (m > g.totalRows - 1) {
        return 0;
    }
    if (m < g.topRows) {
        return 1;
    }
    // Finds the place inside one copy plus its gap. With 50 top rows, 1000 rows a copy and a
    // period of 1283, row 1400 gives 1350 % 1283 = 67, which is row 67 of the second copy. Row
    // 1100 gives 1050, which lies in the gap and stays blank.
    const int k = (m - g.topRows) % g.period;
    if (k >= g.rowsPerCopy) {
        return 1;
    }
    const RipFileHeader& h = *m_ripFile.GetHeader();
    const long long jobRows = g.jobRows() > 0 ? g.jobRows() : 1;
    UpdateProgress(
        (m - g.topRows) / g.period + 1, static_cast<int>(m * 100LL / jobRows),
        static_cast<int>(static_cast<long long>(h.m_nPreviewHeight) * k / g.rowsPerCopy));
    // Copies never overrun the row's spare bytes, whatever the header says.
    const std::size_t room =
        stride - static_cast<std::size_t>(std::min<int>(g.dstOffset, static_cast<int>(stride)));
    const std::size_t length = std::min(static_cast<std::size_t>(g.copyLength), room);
    for (int c = 0; c < g.channels; ++c) {
        const std::uint8_t* chunk = m_ripFile.ReadChunk(k, c);
        if (!chunk) {
            throw ErrorId(kIdsRipReadError);
        }
        // A decoded chunk has fileRowBytes bytes, so no more than what follows the skipped ones
        // may be read from it.
        const std::size_t available =
            static_cast<std::size_t>(std::max(g.fileRowBytes - g.srcSkip, 0));
        std::memcpy(
            buffer + stride * static_cast<std::size_t>(c) + static_cast<std::size_t>(g.dstOffset),
            chunk + g.srcSkip, std::min(length, available));
    }
    return 1;
}

// Body of the print thread. Each way out ends in EndJob: code 1 after the last row, 2 after an
// error, and 3 after a stop or when the printer is no longer active.
void CRipPrintController::PrintLoop() {
    CPrinterBase* printer = Printer();
    const RipJobGeometry& g = m_geometry;
    const int b = g.bitsPerDot;
    const std::size_t stride = static_cast<std::size_t>(RowStride(g.outputWidth, b));
    const std::size_t pieceStride = static_cast<std::size_t>(RowStride(g.pieceWidth, b));
    try {
        // The top rows are not sent: m_line.row already starts behind them, so only the remaining
        // rows are counted.
        const int rows = g.jobRows() - g.topRows;
        for (int a = 0; a < rows; ++a) {
            // A program told to end stops its print as a cancel does.
            if (StopRequested()) {
                printer->SetStopFlag(1);
            }
            if (printer->GetStopFlag() != 0 || printer->IsActive() == 0) {
                EndJob(3, true);
                return;
            }
            m_line.row += 1;
            if (PrepareRow(m_line.row, m_output.data()) == 0) {
                EndJob(2, true);
                return;
            }
            const BYTE* source = m_output.data();
            std::size_t sourceStride = stride;
            if (g.piece) {
                // The mask covers the job from its left offset on; at two bits
                // per dot every mask bit stands for both bits of its dot.
                std::fill(m_maskRow.begin(), m_maskRow.end(), 0);
                std::fill(m_pieceOutput.begin(), m_pieceOutput.end(), 0);
                // Rows above the mask's box go out blank.
                if (a >= g.box.top) {
                    m_pieceMask->GetRowBits(a, 0, g.box.right, m_maskRow.data(), 0);
                    const std::size_t maskBytes = m_maskRow.size();
                    std::fill(m_expandedMask.begin(), m_expandedMask.end(), 0);
                    for (std::size_t d = 0; d < maskBytes * 8; ++d) {
                        if ((m_maskRow[d / 8] >> (7 - d % 8)) & 1) {
                            // Widens each mask bit to b bits. At two bits per dot, dot 5 sets bits
                            // 10 and 11, which are 0x20 and 0x10 of byte 1.
                            const std::size_t bit = d * static_cast<std::size_t>(b);
                            for (int k = 0; k < b; ++k) {
                                const std::size_t at = bit + static_cast<std::size_t>(k);
                                m_expandedMask[at / 8] |= static_cast<BYTE>(0x80 >> (at % 8));
                            }
                        }
                    }
                    // Three byte positions are lined up here: i in the piece, p + i in the full
                    // row, and i - maskStart in the mask. At one bit per dot, with offset 40,
                    // piece width 340 and piece left 200, i runs from 5 to 41; byte 5 takes mask
                    // byte 0 and row byte 30.
                    const int from = (b * g.leftOffsetDots) / 8;
                    const int to = (b * g.pieceWidth) / 8;
                    const int maskStart = (g.leftOffsetDots / 8) * b;
                    const int p = (g.pieceLeft * b) / 8;
                    const int rowBytes = g.outputRowBytes;
                    for (int t = 0; t < g.channels; ++t) {
                        BYTE* dst =
                            m_pieceOutput.data() + pieceStride * static_cast<std::size_t>(t);
                        const BYTE* row = m_output.data() + stride * static_cast<std::size_t>(t);
                        for (int i = from; i < to; ++i) {
                            const int maskIndex = i - maskStart;
                            // Bytes outside the row or the mask stay blank instead of being read.
                            if (p + i < 0 || p + i >= rowBytes || maskIndex < 0 ||
                                static_cast<std::size_t>(maskIndex) >= m_expandedMask.size()) {
                                continue;
                            }
                            // Only dots that are set in the mask survive.
                            dst[i] = static_cast<BYTE>(
                                m_expandedMask[static_cast<std::size_t>(maskIndex)] & row[p + i]);
                        }
                    }
                }
                source = m_pieceOutput.data();
                sourceStride = pieceStride;
            }
            for (int j = 0; j < g.channels; ++j) {
                // Checked for each channel, so that a stop does not wait for the rest of a row
                // with many channels.
                if (printer->GetStopFlag() != 0 || printer->IsActive() == 0) {
                    break;
                }
                const int channel = m_channelMap[static_cast<std::size_t>(j)];
                m_line.channel = static_cast<BYTE>(channel);
                m_line.partner = m_calibration.GetTwin(channel);
                printer->WriteLine(m_line, source + sourceStride * static_cast<std::size_t>(j));
            }
            if (printer->IsActive() == 0) {
                m_context.ShowMessage(m_context.LoadString(217), MB_OK | MB_ICONWARNING);
            }
            std::unique_lock lock(m_mutex);
            // While a question is open, the job pauses between two rows. It looks again at least
            // every half second, so a stop flag set without a wake is noticed too.
            while (m_question && printer->GetStopFlag() == 0) {
                m_clock.WaitUntil(lock, m_wake, m_clock.Now() + std::chrono::milliseconds(500));
            }
        }
        {
            std::lock_guard lock(m_mutex);
            // True only if the last row of the job was reached; EndJob treats anything else as
            // unfinished.
            m_completed = m_line.row >= g.jobRows() - 1;
        }
        EndJob(1, true);
    } catch (...) {
        m_context.ShowMessage(ExceptionText(std::current_exception()), MB_OK | MB_ICONERROR);
        EndJob(2, true);
    }
}

// Ends the printer's part first, then the record, the queue entry and the buffers, and tells the
// host last. The order is fixed by what each step still needs: the printer can turn a finished job
// into a failed one, and the progress reset needs m_currentId.
void CRipPrintController::EndJob(int code, bool closePrinter) {
    CPrinterBase* printer = Printer();
    RipPrintJob job;
    bool completed = false;
    bool recorded = false;
    {
        std::lock_guard lock(m_mutex);
        if (RipPrintJob* current = Find(m_currentId)) {
            current->endCode = code;
            job = *current;
        }
        completed = m_completed;
        recorded = m_recordBegun;
        m_recordBegun = false;
    }
    // The printer must know that the job is broken off before its own EndJob runs below.
    if (!completed && printer) {
        printer->SetStopFlag(1);
    }
    // The printer's job ends before the record: its last rows, handed over
    // or flushed there, can still fail the job.
    bool failed = code == 2;
    if (closePrinter && printer) {
        const bool wasActive = printer->IsActive() != 0;
        std::string why;
        try {
            printer->EndJob();
        } catch (...) {
            why = ExceptionText(std::current_exception());
        }
        printer->Close();
        // The first cause found is shown: the exception, then an error the printer recorded, then
        // the general text if the printer became inactive during the ending.
        if (why.empty()) {
            why = printer->TakeRecordedError().value_or(std::string());
        }
        if (why.empty() && wasActive && printer->IsActive() == 0) {
            why = m_context.LoadString(217);
        }
        if (!why.empty()) {
            // Said before the operator is asked why the job stopped.
            m_context.ShowMessage(why, MB_OK | MB_ICONERROR);
            failed = true;
        }
    }
    if (printer && printer->IsActive() == 0) {
        failed = true;
    }
    // A late failure takes back the completed mark, so the job stays in the queue and is recorded
    // as unfinished.
    if (failed) {
        completed = false;
    }
    int endCode = code;
    if (m_variant == RipJobVariant::Dialog) {
        if (!completed && m_calibration.IsLoggingOn()) {
            endCode = UnfinishedJobStopReason(m_context.PrintJobPrompt(), m_calibration.Database(),
                                              failed);
        }
        if (recorded) {
            // The progress of the last row is below 100 (row x 100 / rows): a
            // finished job has printed all of its area.
            const int percent = completed ? 100 : job.percent;
            // An area of 2.0 with 3 copies stopped at 50 percent is recorded as 3.0.
            const int failure = m_calibration.EndPrintRecord(
                job.area * job.copies * percent / 100.0, job.file, job.modeText, endCode);
            if (failure != 0) {
                m_context.PostMessage(m_context.LoadString(failure), MB_OK | MB_ICONWARNING);
            }
        }
    }
    // What the window says once the gauge is gone: the RIP file and the
    // printer it went to, or that it did not print.
    PrintEnd told;
    told.outcome = completed ? PrintOutcome::Completed
                             : (failed ? PrintOutcome::Failed : PrintOutcome::Cancelled);
    told.job = job.file;
    if (completed) {
        told.ripPath = job.file;
        if (printer) {
            told.printer = printer->Name();
            told.destination = printer->Destination();
        }
    }
    // Must come before m_currentId is cleared, because UpdateProgress looks the job up by it.
    UpdateProgress(0, 0, 0);
    IRipJobHost* host = nullptr;
    {
        std::lock_guard lock(m_mutex);
        host = m_host;
        m_gap = false;
        if (RipPrintJob* current = Find(job.id)) {
            // RemoveJob refuses a job marked as printing, so the status is reset even for one that
            // is about to be removed. An unfinished job becomes available again.
            current->status = kIdsRipWaiting;
            current->endCode = completed ? endCode : 1;
        }
    }
    // Called without m_mutex, since RemoveJob and Notify lock it themselves and std::mutex cannot
    // be taken twice by one thread.
    if (completed) {
        RemoveJob(job.id);
    } else {
        Notify(job.id, 0);
    }
    m_ripFile.CloseRead();
    bool ended = false;
    {
        std::lock_guard lock(m_mutex);
        // All of this happens under one lock, because once m_printRunning is false, StartNextJob
        // can begin to fill the same members for the next job.
        m_currentId = 0;
        m_output.clear();
        m_maskRow.clear();
        m_expandedMask.clear();
        m_pieceOutput.clear();
        m_pieceMask.reset();
        m_printRunning = false;
        // The host is told that the threads have ended by whichever finishes last: this one, the
        // watcher or RequestClose.
        ended = m_closing && !m_watcherAlive;
    }
    if (printer) {
        printer->UnlockPrinter();
    }
    Wake();
    // Told last, so that a window re-enabling its buttons finds no job running.
    if (host) {
        // The id is 0 if no job was current, and then there is no result to report.
        if (job.id != 0) {
            host->JobEnded(PrintEndLines(told));
        }
        host->PrintingChanged(false);
    }
    if (ended && host) {
        host->ThreadsEnded();
    }
}

// Makes the given job the current one, so that StartNextJob takes it ahead of lower ids. The Bar
// variant may replace an earlier choice while nothing prints; the other refuses if a job is
// already chosen.
void CRipPrintController::PrintJobNow(int id) {
    if (m_variant == RipJobVariant::Bar) {
        {
            std::lock_guard printerLock(g_printerLock);
            if (g_printerBusy.load() != 0) {
                return;
            }
        }
        {
            std::lock_guard lock(m_mutex);
            RipPrintJob* job = Find(id);
            if (!job || m_printRunning) {
                return;
            }
            // Puts a cancelled job back among the waiting ones.
            job->status = kIdsRipWaiting;
            m_currentId = id;
        }
        if (Printer() && Printer()->IsActive() == 0) {
            m_calibration.LoadSettings();
        }
    } else {
        std::lock_guard lock(m_mutex);
        RipPrintJob* job = Find(id);
        if (!job || m_currentId != 0) {
            return;
        }
        job->status = kIdsRipWaiting;
        m_currentId = id;
    }
    Notify(id, 0);
    if (StartNextJob() != 0) {
        return;
    }
    // The job stays as it was on a printer that is not there (its library
    // refused, say): the operator who asked for it hears why, once, rather
    // than the watcher saying so every time it looks.
    if (CPrinterBase* printer = Printer(); printer != nullptr && printer->IsActive() == 0) {
        try {
            // Thrown only to get the reason as an exception, which is turned into text right
            // below.
            printer->ThrowNotActive();
        } catch (...) {
            m_context.ShowMessage(ExceptionText(std::current_exception()), MB_OK | MB_ICONERROR);
        }
    }
}

void CRipPrintController::CancelCurrent(const std::function<bool()>& ask) {
    {
        std::lock_guard lock(m_mutex);
        if (m_variant == RipJobVariant::Bar &&
            std::none_of(m_jobs.begin(), m_jobs.end(),
                         [](const RipPrintJob& j) { return j.status == kIdsRipPrinting; })) {
            return;
        }
        // Pauses PrintLoop between rows while the operator decides. The lock is not held during
        // ask, which may take long.
        m_question = true;
    }
    const bool yes = ask();
    if (yes) {
        if (CPrinterBase* printer = Printer()) {
            // The stop flag is set before the pause is lifted, so the print thread finds it at
            // once and sends no further row.
            printer->SetStopFlag(1);
        }
    }
    {
        std::lock_guard lock(m_mutex);
        if (yes && m_variant == RipJobVariant::Bar) {
            // Otherwise the watcher would go on to the next job after a cancel.
            m_continuous = false;
        }
        m_question = false;
    }
    Wake();
}

void CRipPrintController::SetContinuous(bool on) {
    {
        std::lock_guard lock(m_mutex);
        m_continuous = on;
    }
    Wake();
}

bool CRipPrintController::Continuous() const {
    std::lock_guard lock(m_mutex);
    return m_continuous;
}

bool CRipPrintController::PrintThreadRunning() const {
    std::lock_guard lock(m_mutex);
    return m_printRunning;
}

bool CRipPrintController::PieceMode() const {
    std::lock_guard lock(m_mutex);
    return m_pieceMode;
}

void CRipPrintController::SetPieceMode(bool on) {
    std::lock_guard lock(m_mutex);
    m_pieceMode = on;
}

void CRipPrintController::SetPieceTemplate(const RipJobRequest& request) {
    std::lock_guard lock(m_mutex);
    m_pieceTemplate = request;
}

std::optional<RipJobRequest> CRipPrintController::PieceTemplate() const {
    std::lock_guard lock(m_mutex);
    return m_pieceTemplate;
}

void CRipPrintController::PieceCommand(int key, std::shared_ptr<const IPieceMask> mask,
                                       double pieceX, double pieceY) {
    switch (key) {
        case 20: {
            // Works on a copy of the template, so the same template can serve for further pieces.
            std::optional<RipJobRequest> request = PieceTemplate();
            if (mask && request) {
                request->pieceMask = std::move(mask);
                request->pieceX = pieceX;
                request->pieceY = pieceY;
                AddJob(*request);
            }
            break;
        }
        case 21:
        case 22: {
            {
                std::lock_guard lock(m_mutex);
                // 22 holds the print between rows and 21 lets it go on.
                m_question = key == 22;
            }
            Wake();
            break;
        }
        case 23:
            if (CPrinterBase* printer = Printer()) {
                printer->SetStopFlag(1);
            }
            Wake();
            break;
        case 24:
            // In continuous mode starting jobs is left to the watcher.
            if (!Continuous()) {
                SelectNextJob();
                StartNextJob();
            }
            break;
        case 25: {
            bool select = false;
            {
                std::lock_guard lock(m_mutex);
                // Picks a job to remove when none is current. In continuous mode this is done only
                // after a completed print, otherwise only while nothing prints. RemoveJob still
                // refuses a job that is printing.
                select = m_continuous ? m_completed : !m_printRunning;
            }
            if (select) {
                SelectNextJob();
            }
            if (const int id = CurrentJobId(); id != 0) {
                RemoveJob(id);
            }
            break;
        }
        default:
            break;
    }
}

// Notifying under the lock means that a thread cannot miss the wake between testing its condition
// and starting to wait.
void CRipPrintController::Wake() {
    std::lock_guard lock(m_mutex);
    m_wake.notify_all();
}

// The caller holds the lock. A wake does not shorten the pause, as the loop goes on until the
// deadline unless the watcher is told to end; the result is then false.
bool CRipPrintController::Sleep(std::unique_lock<std::mutex>& lock,
                                std::chrono::milliseconds span) {
    const auto deadline = m_clock.Now() + span;
    while (m_watcherRun && m_clock.Now() < deadline) {
        m_clock.WaitUntil(lock, m_wake, deadline);
    }
    return m_watcherRun;
}

void CRipPrintController::StartWatcher() {
    std::lock_guard lock(m_mutex);
    if (m_watcherAlive || m_closing) {
        return;
    }
    m_watcherRun = true;
    // Set before the thread starts, so a second call makes no second watcher and ThreadsGone does
    // not answer too early.
    m_watcherAlive = true;
    m_watcher = std::thread([this] { WatchLoop(); });
}

// Looks about once a second for a job to start, and holds m_mutex except while sleeping or
// starting one. Both variants keep a pause of 20 seconds between jobs, and differ in how they know
// that it is not needed.
void CRipPrintController::WatchLoop() {
    using namespace std::chrono_literals;
    std::unique_lock lock(m_mutex);
    while (m_watcherRun) {
        if (m_variant == RipJobVariant::Dialog) {
            if (!m_printRunning && m_continuous) {
                // No pause when the last look found the queue without a job.
                if (!m_noJobFound && !Sleep(lock, 20s)) {
                    break;
                }
                // Asked again because the mode may have been switched off during the pause.
                if (m_continuous) {
                    lock.unlock();
                    StartNextJob();
                    lock.lock();
                }
            }
        } else {
            // EndJob clears m_gap, which makes the pause due once; after it the flag stays set
            // until another job ends.
            if (!m_gap) {
                if (!Sleep(lock, 20s)) {
                    break;
                }
                m_gap = true;
            }
            if (m_continuous) {
                // m_mutex is given up first, because RemoveJob takes g_printerLock before m_mutex;
                // the opposite order here could deadlock.
                lock.unlock();
                bool start = false;
                {
                    std::lock_guard printerLock(g_printerLock);
                    SelectNextJob();
                    std::lock_guard inner(m_mutex);
                    start = !m_printRunning && g_printerBusy.load() == 0 && m_currentId != 0;
                    if (m_currentId == 0) {
                        m_gap = true;
                    }
                }
                // Started only after both locks are released, since StartNextJob takes m_mutex
                // itself.
                if (start) {
                    StartNextJob();
                }
                lock.lock();
            }
        }
        if (!Sleep(lock, 1s)) {
            break;
        }
    }
    m_watcherAlive = false;
    const bool ended = m_closing && !m_printRunning;
    IRipJobHost* host = m_host;
    lock.unlock();
    if (ended && host) {
        host->ThreadsEnded();
    }
}

// Asks both threads to end and returns without waiting for them. The host's ThreadsEnded follows
// from here if none is running, otherwise from the last one to finish.
void CRipPrintController::RequestClose() {
    bool ended = false;
    IRipJobHost* host = nullptr;
    {
        std::lock_guard lock(m_mutex);
        m_continuous = false;
        m_watcherRun = false;
        m_closing = true;
        if (m_printRunning) {
            if (CPrinterBase* printer = Printer()) {
                printer->SetStopFlag(1);
            }
        }
        ended = !m_printRunning && !m_watcherAlive;
        host = m_host;
        m_wake.notify_all();
    }
    if (ended && host) {
        host->ThreadsEnded();
    }
}

bool CRipPrintController::ThreadsGone() const {
    std::lock_guard lock(m_mutex);
    return !m_printRunning && !m_watcherAlive;
}

// Waits for both threads. Call it after RequestClose, without m_mutex held and not from either
// thread: they need the lock to finish, and a thread cannot join itself.
void CRipPrintController::FinishClose() {
    if (m_watcher.joinable()) {
        m_watcher.join();
    }
    if (m_printThread.joinable()) {
        m_printThread.join();
    }
}

}  // namespace orv
