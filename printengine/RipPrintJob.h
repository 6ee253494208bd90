#pragma once
// Printing RIP files from a job list: the job record, the check of a job's
// file against the printer, the rows built from the file's chunks (blank top
// rows, copies with gaps, the left offset, the piece mask), the print thread,
// the end of a job with its production record, and the watcher that starts
// the next waiting job while continuous printing is on. One controller serves
// both the modal dialog and the docked bar; the variant selects the bar's
// differences. Windows reach it through IRipJobHost.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/WinTypes.h"
#include "printengine/RipFile.h"
#include "printers/PrinterBase.h"

class CCalibration;

namespace orv {

class Context;

// String ids of RIP-file printing.
constexpr int kIdsRipJobColumns = 208;  // the job list's columns
constexpr int kIdsRipWaiting = 209;
constexpr int kIdsRipPrinting = 210;
constexpr int kIdsRipCancel = 211;
constexpr int kIdsRipContinuously = 212;
constexpr int kIdsRipStopPrint = 213;
constexpr int kIdsRipInstallPrinter = 20189;  // "Please install printer!"
constexpr int kIdsRipExceptionFallback = 61522;
constexpr int kIdsRipReadError = 64400;  // a chunk could not be read while printing
constexpr int kIdsUnknownException = 64401;
constexpr int kIdsRipOpenError = 64402;  // the job's file no longer opens
constexpr int kIdsNotAvailable = 61300;  // "Not available in this version"

// A garment-piece mask: one bit per dot, set inside the piece.
class IPieceMask {
public:
    struct Box {
        int left = 0;
        int top = 0;
        int right = 0;   // right edge, exclusive
        int bottom = 0;  // bottom edge, exclusive
    };
    virtual ~IPieceMask() = default;
    virtual Box BoundingBox() const = 0;
    // Row `row` of the mask, dots 0 .. width - 1, packed most significant bit
    // first from bit `bitOffset` of out; dots outside the mask get `fill`.
    virtual void GetRowBits(int row, int fill, int width, BYTE* out, int bitOffset) const = 0;
};

// One entry of the job list.
struct RipPrintJob {
    int id = 0;
    std::string file;
    double copies = 1;
    double copyDistance = 0;  // mm
    int status = kIdsRipWaiting;
    std::string printerName;
    std::string resolution;
    std::string sizeText;
    std::string offsetText;
    int currentCopy = 0;
    int percent = 0;
    int previewRow = 0;
    int previewWidth = 0;
    int previewHeight = 0;
    double leftOffset = 0;              // mm
    std::vector<std::uint8_t> preview;  // B, G, R
    std::shared_ptr<const IPieceMask> pieceMask;
    double pieceX = 0;  // mm
    double pieceY = 0;
    int materialId = 0;
    std::string printNumber;
    int operatorId = 0;
    double area = 0;  // m^2 of one copy
    std::string modeText;
    int endCode = 1;
};

// What Add Job hands over.
struct RipJobRequest {
    std::string file;
    double copyDistance = 0;
    double copies = 1;
    double leftOffset = 0;
    int materialId = 0;
    std::string printNumber;
    int operatorId = 0;
    std::shared_ptr<const IPieceMask> pieceMask;
    double pieceX = 0;
    double pieceY = 0;
};

enum class RipJobVariant { Dialog, Bar };

// The printer data of one job: how file rows become output rows.
struct RipJobGeometry {
    int rowsPerCopy = 0;  // Rc
    int contentWidth = 0;
    int copyDistanceRows = 0;  // D
    int leftOffsetDots = 0;    // X
    // The left offset the printer is told: whole bytes of dots up to where
    // the content starts (at most X; a shift rounded down to a byte can put
    // the content a few dots left of X, which the margin must not cut).
    int printerLeftDots = 0;
    int topRows = 0;  // Tr
    int bitsPerDot = 1;
    int channels = 0;
    // Where each chunk's bytes go: the chunk from byte srcSkip, copyLength
    // bytes, to byte dstOffset of the channel's row.
    int srcSkip = 0;
    int dstOffset = 0;
    int copyLength = 0;
    int fileRowBytes = 0;     // R
    int outputWidth = 0;      // W
    int outputRowBytes = 0;   // Ro
    int totalRows = 0;        // T
    int gaps = 0;             // G
    int copiesRoundedUp = 0;  // N
    int period = 0;           // Rc + D
    bool piece = false;
    IPieceMask::Box box;
    int pieceLeft = 0;   // Px
    int pieceTop = 0;    // Py
    int pieceWidth = 0;  // Mw
    int pieceRows = 0;   // Mh
    int jobRows() const { return piece ? pieceRows : totalRows; }
    int jobWidth() const { return piece ? pieceWidth : outputWidth; }
};

// The copies a job may have: 0 to 100000, fractions allowed.
constexpr double kRipMaxCopies = 100000;
constexpr bool RipCopiesAllowed(double copies) {
    return copies >= 0 && copies <= kRipMaxCopies;  // false for NaN
}

// The geometry of the job on a printer of that resolution; 0, or the string
// id of the reason the job cannot print (61493 nothing below the top rows,
// 61203 rows or width beyond what the printer or an int holds; copies outside
// RipCopiesAllowed give 61493 below 0, else 61203).
int ComputeRipJobGeometry(RipJobVariant variant, const RipFileHeader& header, double copies,
                          double copyDistance, double leftOffset, int horRes, int verRes,
                          int maxWidth, int maxLength, const IPieceMask* mask, double pieceX,
                          double pieceY, RipJobGeometry& out);

// "%s%s*%s%s" size and "X:..  Y:.." offset texts of a job in the unit.
std::string RipJobSizeText(const RipFileHeader& header, double unitFactor,
                           const std::string& unitName);
std::string RipJobOffsetText(const RipFileHeader& header, double leftOffset, double unitFactor,
                             const std::string& unitName);
// The list's copy distance ("%7.2f" in the unit, blanks removed, unit name)
// and copies ("%10.2lf", blanks removed).
std::string RipJobDistanceText(double copyDistance, double unitFactor, const std::string& unitName);
std::string RipJobCopiesText(double copies);
// Why a RIP file cannot join the list, naming it: the system's reason when
// it cannot be opened, else that it is damaged or cut short.
std::string RipFileRefusal(const std::filesystem::path& path);

// The clock the controller's sleeps wait on; tests drive a fake one.
class IRipJobClock {
public:
    using TimePoint = std::chrono::steady_clock::time_point;
    virtual ~IRipJobClock() = default;
    virtual TimePoint Now() const = 0;
    // Waits on cv (lock held) until notified or the deadline; may return early.
    virtual void WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                           TimePoint deadline) = 0;
    // The waker the clock calls when its time jumps (a fake clock's).
    virtual void Attach(std::function<void()> wake) { (void)wake; }
    virtual void Detach() {}
};

class SteadyRipJobClock : public IRipJobClock {
public:
    TimePoint Now() const override { return std::chrono::steady_clock::now(); }
    void WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                   TimePoint deadline) override {
        cv.wait_until(lock, deadline);
    }
};

// What the window of the job list is told. Calls come from any thread and
// without the controller's lock; the window moves them to its own thread.
class IRipJobHost {
public:
    virtual ~IRipJobHost() = default;
    // mode 0 the job's row changed, 1 all rows, 2 the job left, 3 it joined.
    virtual void JobListChanged(int jobId, int mode) = 0;
    virtual void ProgressChanged(int jobId, int copy, int percent, int previewRow) = 0;
    // A job started (Setup and Exit off, Cancel Current on) or ended.
    virtual void PrintingChanged(bool printing) = 0;
    // The print and watcher threads have both ended after RequestClose.
    virtual void ThreadsEnded() {}
    // A job ended: where it went, or that it did not print (one line each).
    virtual void JobEnded(const std::vector<std::string>& lines) { (void)lines; }
};

// The right-button menu's items for a job.
struct RipJobMenuState {
    bool shown = false;
    bool deleteEnabled = false;
    bool cancelEnabled = false;
    bool continueEnabled = false;
    bool upgradeEnabled = false;
    bool printEnabled = false;
};

class CRipPrintController {
public:
    CRipPrintController(RipJobVariant variant, CCalibration& calibration, Context& context,
                        IRipJobClock& clock);
    ~CRipPrintController();
    CRipPrintController(const CRipPrintController&) = delete;
    CRipPrintController& operator=(const CRipPrintController&) = delete;

    RipJobVariant Variant() const { return m_variant; }
    void SetHost(IRipJobHost* host);
    // The application's unit (1 mm, 3 inch, else cm) and its name.
    void SetUnit(int unit, std::string unitName);
    double UnitFactor() const;
    const std::string& UnitName() const { return m_unitName; }

    // The list. AddJob gives the new id, 0 when the file cannot be opened
    // or read (the message that says which file and why goes to whyNot).
    int AddJob(const RipJobRequest& request, std::string* whyNot = nullptr);
    std::vector<RipPrintJob> Jobs() const;  // newest first, previews included
    std::optional<RipPrintJob> FindJob(int id) const;
    int GetJobStatus(int id) const;  // 0 for no such job
    // Mode 2: false while the job is Printing.
    bool RemoveJob(int id);
    void SetJobStatus(int id, int status);
    void MoveJobUp(int id);
    RipJobMenuState MenuFor(int id) const;
    int CurrentJobId() const;  // 0 for none

    // Jobs.
    void SelectNextJob();
    int StartNextJob();
    // Menu Print: makes the job current (Waiting) and starts it; on a printer
    // that is not there, says why and leaves the job waiting.
    void PrintJobNow(int id);
    // Cancel Current: pauses the print thread while `ask` (the question) runs.
    void CancelCurrent(const std::function<bool()>& ask);
    void SetContinuous(bool on);
    bool Continuous() const;
    bool PrintThreadRunning() const;
    bool PieceMode() const;
    void SetPieceMode(bool on);
    // The cut-piece protocol: keys 20 to 25. Key 20 takes the mask and offsets.
    void PieceCommand(int key, std::shared_ptr<const IPieceMask> mask = nullptr, double pieceX = 0,
                      double pieceY = 0);
    // The values Browse keeps for the next piece job.
    void SetPieceTemplate(const RipJobRequest& request);
    std::optional<RipJobRequest> PieceTemplate() const;

    // The watcher runs from StartWatcher until RequestClose.
    void StartWatcher();
    // Continuous off, watcher told to stop, a running print stopped; the host
    // hears ThreadsEnded once both threads are gone.
    void RequestClose();
    bool ThreadsGone() const;
    // Joins both threads (after ThreadsGone, it does not block).
    void FinishClose();

    // The steps of a job, public for the tests that drive one by hand.
    int PrintJob();
    int PrepareRow(int row, BYTE* buffer);
    void PrintLoop();
    void EndJob(int code, bool closePrinter);
    const RipJobGeometry& Geometry() const { return m_geometry; }
    std::size_t OutputBufferSize() const { return m_output.size(); }
    CPrinterBase* Printer() const;

private:
    RipPrintJob* Find(int id);
    const RipPrintJob* Find(int id) const;
    void Notify(int id, int mode);
    void UpdateProgress(int copy, int percent, int previewRow);
    void EndFailedStart(const std::string& message);
    std::string ExceptionText(std::exception_ptr error) const;
    void WatchLoop();
    // Waits on the clock until the deadline passes or stop is asked; false when stopped.
    bool Sleep(std::unique_lock<std::mutex>& lock, std::chrono::milliseconds span);
    void Wake();
    void ThreadEnded();

    const RipJobVariant m_variant;
    CCalibration& m_calibration;
    Context& m_context;
    IRipJobClock& m_clock;
    IRipJobHost* m_host = nullptr;
    int m_unit = 2;
    std::string m_unitName = "cm";

    // Guards the list, the current job, the flags and the thread records;
    // never held across a question, a message or a printer call that waits.
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::list<RipPrintJob> m_jobs;  // newest first
    int m_currentId = 0;
    bool m_continuous = false;
    bool m_watcherRun = false;
    bool m_watcherAlive = false;
    bool m_noJobFound = true;  // the dialog's
    bool m_gap = true;         // the bar's
    bool m_question = false;
    bool m_pieceMode = true;
    bool m_printRunning = false;
    bool m_starting = false;
    bool m_closing = false;
    bool m_completed = false;
    std::optional<RipJobRequest> m_pieceTemplate;
    std::thread m_printThread;
    std::thread m_watcher;

    // The running job's data: written before its print thread starts and
    // read only by that thread until EndJob.
    RipJobGeometry m_geometry;
    std::vector<int> m_channelMap;
    std::vector<BYTE> m_output;
    std::vector<BYTE> m_maskRow;
    std::vector<BYTE> m_expandedMask;
    std::vector<BYTE> m_pieceOutput;
    LineDescriptor m_line;
    bool m_recordBegun = false;
    std::shared_ptr<const IPieceMask> m_pieceMask;
    CRipFile m_ripFile;
};

}  // namespace orv
