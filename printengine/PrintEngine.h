#pragma once
// CPrintEngine turns one print layout into printer data: it takes the
// printer, asks the Print Job dialog, builds the job in dots, writes the RIP
// header with its preview, and runs the band pipeline (BandPipeline.h): a
// worker of its own for each stage passes bands along (fetch, prepare,
// halftone, output, and the begin of the printer's job), their parallel work
// on the executor of the engine's context. The calling thread only watches,
// asks the Esc question and reports what a worker recorded once every worker
// has ended.
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "halftone/ErrorDiffusionSet.h"
#include "layout/PrintBlock.h"
#include "platform/AutoResetEvent.h"
#include "platform/CrashReporter.h"
#include "printengine/BandPipeline.h"
#include "printengine/BandRender.h"
#include "printengine/ColorBlockCard.h"
#include "printengine/FilePrepQueue.h"
#include "printengine/HalftoneBuffer.h"
#include "printengine/JobGeometry.h"
#include "printengine/PaperWhite.h"
#include "printengine/PrintJobOptions.h"

class CLayoutReadView;
class CProgressWnd;
class CRipFile;
struct RipFileHeader;
namespace orv {
class Context;
}

// String-table ids the engine raises or shows.
constexpr int kIdsPrintCancelQuestion = 216;  // "Are you cancel printing job?"
constexpr int kIdsPrintError = 217;           // "Print error!Please check your printer! "
constexpr int kIdsSelectDensityFile = 61217;  // "Please select density file!"
constexpr int kIdsIccLoadError = 61447;       // "ICC profile load error!"
constexpr int kIdsPrinterSetError = 61452;    // "Printer set error!"
constexpr int kIdsEmptyJob = 61493;           // a job of no rows or no width
constexpr int kIdsWorkerStartFailed = 64366;  // a pipeline thread could not start

// How a Print call ended.
enum class PrintOutcome {
    Completed,  // every row reached the printer (and the RIP file)
    Nothing,    // no block, or the dialog was cancelled
    Cancelled,  // Esc answered Yes
    Failed,     // an error was reported
};

class CPrintEngine : public CColorBlockCard {
public:
    static constexpr int kMaxChannels = orv::kMaxPrintChannels;

    // The services come from the context; the calibration is the process's
    // ink calibration unless one is given. Throws the printer's own error
    // ("DLL  load error!" with why) when its library could not be used,
    // 61217 when the printer's calibration does not load and 61447 without
    // working colour profiles.
    explicit CPrintEngine(orv::Context& context, std::unique_ptr<CCalibration> calibration = {});
    ~CPrintEngine() override;
    CPrintEngine(const CPrintEngine&) = delete;
    CPrintEngine& operator=(const CPrintEngine&) = delete;

    // Reads the printer section's keys and resets every job field.
    void LoadPrintSettings();
    // The Print command: the dialog is the prompt (headless runs give fixed
    // answers). The check bar prints as the layout holds it when the call
    // begins. Failures are reported through the context's message sink.
    PrintOutcome Print(const CLayoutReadView& layout, orv::IPrintJobPrompt& prompt);

    // Megabytes for one band from the memory the system reports available.
    static int BandBudgetMB();
    static int BandBudgetMBFor(std::int64_t availableMB);
    // Replaces the budget (bytes) for this engine's jobs; 0 restores the system's.
    void SetBandBudgetBytes(std::size_t bytes) { m_bandBudgetBytes = bytes; }

    // Rows per band and band count for a row length and job height.
    static int RowsPerBand(std::size_t budgetBytes, int rowLength);

    // Settings as read.
    bool AdjustInk() const { return m_adjustInk; }
    int InkLimit() const { return m_inkLimit; }
    double HorizontalRatio() const { return m_horRatio; }
    double VerticalRatio() const { return m_verRatio; }
    const orv::CJobGeometry& Job() const { return m_job; }
    // The job's geometry in dots.
    int JobLeft() const { return m_nLeft; }
    int JobTop() const { return m_nTop; }
    int JobWidthDots() const { return m_nWidth; }
    int JobRows() const { return m_nHeight; }
    int RowLength() const { return m_nRowLength; }
    int BandsRendered() const { return m_bandsRendered.load(); }
    // What the Print Job dialog chose for the last job (where it goes).
    const orv::PrintJobChoice& Choice() const { return m_choice; }

    // The colour-settings key and file list of the production record.
    void MakeProfileKey(const CLayoutReadView& layout);
    const std::string& FileList() const { return m_fileList; }
    const std::string& ProfileKey() const { return m_profileKey; }

    // True while the row lies strictly inside some block's rows (job rows).
    bool RowHasImage(int row) const;

protected:
    // Starts one pipeline thread; throws std::system_error when the system
    // refuses it (a test refuses one to see the job end cleanly).
    virtual std::thread StartPipelineThread(std::function<void()> body) {
        return std::thread([body = std::move(body)] {
            orv::InstallCrashStack();
            body();
        });
    }

private:
    using Stage = PipelineStage;

    void BuildJob(const CLayoutReadView& layout, const CheckBarSettings& bar, bool measureOnly);
    // The end of every Print that took the printer, however it went: ends
    // the output, says what failed (`raised`, a worker's failure, the
    // printer's), asks why a logged job did not finish, records the job and
    // gives the outcome. A job that failed anywhere is recorded as failed.
    PrintOutcome EndPrint(orv::IPrintJobPrompt& prompt, bool cancelled, std::exception_ptr raised);
    void OpenPrinter();
    void StartThreads();
    // Waits for the workers, ends the printer's job and closes the RIP file
    // (once); what fails there is recorded as a worker's failure is.
    void EndOutput();
    // Ends the output and records the job with the stop reason (once).
    void FinishJob(int stopReason);
    void StopThreads();
    // Reads the bands' source rectangles in order, a band ahead of the
    // preparation worker.
    void FetchBlocks();
    void PrepareBlocks();
    // Reopens the printer and begins its job once the first band is rendered.
    void BeginPrinterJob();
    void HalftoneBlocks();
    // Diffuses one channel's bands in order, as long as the next one is open
    // (a task of the executor). Each channel goes on to the next band as soon
    // as it is done with one, so no channel waits for the slowest of a band.
    void HalftoneChannel(int channel);
    void OutputBlocks();
    void RunStage(Stage stage);
    void MarkBandReady(int slot, int count, int band, int firstRow);
    bool StopCondition() const;
    void RecordError(std::exception_ptr error);
    void Report(std::exception_ptr error);
    void WaitForQuestion();
    // Packs every row of a halftoned band into its RIP form, channels and
    // runs of rows as tasks of the executor, on the output worker's turn:
    // the diffusion chains, which pace the job, go on to the next band.
    void PackBand(BandSlot& s);
    // Zeroes a band's rows and the row after them for the band that takes
    // the slot next, channels and runs of rows as tasks of the executor: the
    // slot goes back sooner to the preparation worker, which waits for it.
    void ClearBand(BandSlot& s);
    // Runs work(channel, from, to) over rows 0 .. rows - 1 of every channel
    // in a few runs each, as tasks of the executor, so that every worker
    // takes a share; returns when all are done.
    void ForRowRuns(int rows, const std::function<void(int channel, int from, int to)>& work);
    // Packs a row of one channel into its RIP form.
    void PackRipRow(BandSlot& s, int channel, int row) const;
    // Where row `row` of a channel keeps its RIP form: the slot's own buffer
    // or, when no printer reads the values, the start of the row itself.
    BYTE* RipRow(BandSlot& s, int channel, int row) const;
    std::unique_ptr<RipFileHeader> MakeRipHeader(const CLayoutReadView& layout);

    orv::Context& m_context;
    CFilePrepQueue m_filePrep;
    CErrorDiffusionSet m_diffusion;
    CHalftoneBuffer m_barPattern;
    std::string m_fileList;
    std::string m_profileKey;

    // Settings.
    bool m_adjustInk = false;
    int m_inkLimit = 1020;
    double m_horRatio = 1.0;
    double m_verRatio = 1.0;
    std::string m_colorFileDir;
    std::size_t m_bandBudgetBytes = 0;

    // The job.
    orv::CJobGeometry m_job;
    orv::PrintJobChoice m_choice;
    int m_nLeft = 0;
    int m_nTop = 0;
    int m_nWidth = 0;
    int m_nHeight = 0;
    int m_nRowLength = 0;
    int m_nBottom = 0;
    int m_nRowsPerBand = 1;
    int m_stopReason = 0;
    bool m_recordBegun = false;  // the production record of this job is open
    double m_printedArea = 0;
    std::atomic<int> m_rowsDone{0};
    std::atomic<int> m_bandsRendered{0};
    bool m_ripOpened = false;  // the printer holds a RIP file of this job

    // The pipeline.
    std::unique_ptr<CBandRenderer> m_renderer;
    CBandPipeline m_pipeline;
    // Bytes of one row's RIP form; 0 when the RIP copy is packed on output.
    std::size_t m_ripRowBytes = 0;
    orv::AutoResetEvent m_progressEvent;
    std::array<std::thread, kPipelineStages> m_threads;
    std::array<std::atomic<bool>, kPipelineStages> m_running{};
    std::atomic<bool> m_jobComplete{false};
    std::atomic<bool> m_jobBegun{false};
    std::atomic<int> m_outputRow{0};
    // Rows output between two wake-ups of the progress.
    int m_progressRows = 1;
    bool m_finished = false;
    bool m_outputEnded = false;
    // The Esc question: the output worker waits while it is open.
    std::mutex m_questionMutex;
    std::condition_variable m_questionChanged;
    bool m_questionOpen = false;
    // The first failure of a worker, reported by Print after the join.
    std::mutex m_errorMutex;
    std::exception_ptr m_workerError;
};
