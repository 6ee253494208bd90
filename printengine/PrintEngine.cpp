/*
 * Runs a print job from a layout to the printer, a RIP file or both. Print measures the layout,
 * asks for the job's choices, builds the job and starts five workers: one fetches image bands, one
 * renders them, one begins the printer's job, one hands bands to the channels' halftoning and one
 * writes rows. Bands travel between them in the slots of m_pipeline. The printer's stop flag and
 * m_jobComplete are the shared signals that end the workers. EndPrint then joins them, closes the
 * output, reports what failed and finishes the print record.
 */
#include "printengine/PrintEngine.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <system_error>

#include "color/ColorManager.h"
#include "core/tiles/TiledImage.h"
#include "halftone/InkCalibration.h"
#include "imageio/ImageFile.h"
#include "imageio/RasterImage.h"
#include "layout/LayoutReadView.h"
#include "platform/Context.h"
#include "platform/Errors.h"
#include "platform/Executor.h"
#include "platform/Messages.h"
#include "platform/Profile.h"
#include "platform/Progress.h"
#include "platform/StopSignals.h"
#include "platform/Strings.h"
#include "platform/ZeroedMemory.h"
#include "printengine/LayoutPreview.h"
#include "printengine/RipFile.h"
#include "proddb/ProduceDB.h"

namespace {

// Steps of the progress over a job's rows. Waking the waiting thread for every
// row took a core from the workers thousands of times a job; Esc is still
// seen within a step or a pipeline wait.
constexpr int kProgressSteps = 200;
// How many rows before a block's top its file is asked for, so that its preparation can run while
// earlier bands print.
constexpr int kLookAheadRows = 3000;
constexpr double kInchesPerMetre = 39.37007874015748;
// Ends the fetching worker when the job stops while it waits.
struct FetchStopped {};

// The file-preparation queue as the band renderer sees it.
class FilePrepSource : public IBandImageSource {
public:
    explicit FilePrepSource(CFilePrepQueue& queue) : m_queue(queue) {}
    void Request(const std::string& path) override { m_queue.Request(path); }
    std::unique_ptr<CRasterImage> GetImage(const std::string& path,
                                           const PixelRect& rect) override {
        return m_queue.GetImage(path, rect.left, rect.top, rect.right, rect.bottom);
    }
    void Release(const std::string& path) override { m_queue.Release(path); }

private:
    CFilePrepQueue& m_queue;
};

int Trunc(double v) {
    return orv::WholeDots(v);
}

// The calibration given, else the ink calibration of the context's services.
std::unique_ptr<CCalibration> CalibrationFor(orv::Context& context,
                                             std::unique_ptr<CCalibration> given) {
    if (given) {
        return given;
    }
    if (&context == &orv::Context::Default()) {
        return std::make_unique<CInkCalibration>();
    }
    return std::make_unique<CInkCalibration>(*context.Profile(), context.MessageSink(),
                                             context.ProgramFolder());
}

[[noreturn]] void ThrowText(const char* text) {
    throw orv::ErrorAs<std::runtime_error>::Plain(text);
}

}  // namespace

// Throws when the settings, the density data or the colour profiles cannot be loaded, so an engine
// that exists has its print settings read. No worker runs yet at that point.
CPrintEngine::CPrintEngine(orv::Context& context, std::unique_ptr<CCalibration> calibration)
    : CColorBlockCard(*context.Profile(), CalibrationFor(context, std::move(calibration))),
      m_context(context),
      m_filePrep(context),
      m_diffusion(context, orv::ExecutorOf(context)),
      m_barPattern(context) {
    if (LoadSettings() == 0) {
        // A printer that is not there is why, not its colour data.
        if (const CPrinterBase* printer = Printer(); printer != nullptr && !printer->IsActive()) {
            printer->ThrowNotActive();
        }
        throw ErrorId(kIdsSelectDensityFile);
    }
    LoadPrintSettings();
}

CPrintEngine::~CPrintEngine() {
    // A job still running (only after a failure outside Print) ends here.
    if (CPrinterBase* printer = Printer()) {
        // The stop flag and m_jobComplete both make StopCondition true, which lets the workers
        // leave their loops. They are joined before any member goes, since they use the pipeline,
        // the renderer and the diffusion; the stop check is taken out because it holds this
        // engine's pointer.
        printer->SetStopFlag(1);
    }
    m_jobComplete = true;
    for (std::thread& t : m_threads) {
        if (t.joinable()) {
            t.join();
        }
    }
    m_filePrep.SetStopCheck({});
    m_diffusion.Stop();
}

// Reads the settings from the profile section named after the printer and puts the job state back
// to empty. The limit on total ink changes from percent to a scale where 100 percent is 255, so
// the default 400 becomes 1020.
void CPrintEngine::LoadPrintSettings() {
    CPrinterBase* printer = Printer();
    const auto profile = m_context.Profile();
    const std::string section = printer != nullptr ? printer->Name() : std::string();
    m_adjustInk = profile->GetProfileInt(section, "AdjustInk", 0) != 0;
    // A negative limit is no limit below nothing: it counts as 0.
    m_inkLimit =
        std::max(profile->GetProfileInt(section, "PermitUpperLimitOfTotal", 400), 0) * 255 / 100;
    const auto number = [&](const char* key) {
        return std::atof(profile->GetProfileString(section, key, "100").c_str());
    };
    // Each ratio is the size asked for over the size measured: 1000 over 990 stretches the job by
    // about 1.01. A missing key counts as 100, which gives 1. A zero or unreadable number can make
    // a ratio zero, infinite or not a number, and Print refuses the job then.
    m_horRatio = number("SizeAdjustSoftWidth") / number("SizeAdjustTrueWidth");
    m_verRatio = number("SizeAdjustSoftLength") / number("SizeAdjustTrueLength");
    m_colorFileDir = profile->GetProfileString(section, "ColorFileDir", "");
    Calibration().LoadColorFile(m_colorFileDir);
    if (!CurrentColorManager(m_context).IsReady()) {
        throw ErrorId(kIdsIccLoadError);
    }
    m_job.Clear();
    m_choice = orv::PrintJobChoice{};
    m_nLeft = m_nTop = m_nWidth = m_nHeight = m_nRowLength = m_nBottom = 0;
    m_pipeline.Reset(CBandPipeline::kSlots);
    m_jobComplete = false;
    m_jobBegun = false;
    // FinishJob and EndOutput each do their work once and then return at once until these two
    // flags are false again.
    m_finished = false;
    m_outputEnded = false;
    m_ripOpened = false;
}

// Each bound belongs to the next step up: 999 MB available give a 10 MB band and 1000 MB give 15.
int CPrintEngine::BandBudgetMBFor(std::int64_t availableMB) {
    if (availableMB < 100) {
        return 3;
    }
    if (availableMB < 200) {
        return 4;
    }
    if (availableMB < 500) {
        return 6;
    }
    if (availableMB < 700) {
        return 8;
    }
    if (availableMB < 1000) {
        return 10;
    }
    return 15;
}

// Reads /proc/meminfo three words at a time (key, number, unit), which fits its lines up to
// MemAvailable. When the file or that key cannot be read, the budget is the smallest one, 3 MB.
int CPrintEngine::BandBudgetMB() {
    std::ifstream meminfo("/proc/meminfo");
    std::string key;
    std::int64_t kb = 0;
    std::string unit;
    while (meminfo >> key >> kb >> unit) {
        if (key == "MemAvailable:") {
            return BandBudgetMBFor(kb / 1024);
        }
    }
    return BandBudgetMBFor(0);
}

// The budget is divided by three bytes a dot, whatever the number of channels. 10 MB and a row of
// 20000 dots give 10485760 / 60000 = 174 rows. The result is at least 1, so a very long row still
// prints, and at most 2 to the 24th, so it fits an int.
int CPrintEngine::RowsPerBand(std::size_t budgetBytes, int rowLength) {
    if (rowLength <= 0) {
        return 1;
    }
    const std::size_t rows = budgetBytes / (static_cast<std::size_t>(rowLength) * 3);
    return static_cast<int>(std::clamp<std::size_t>(rows, 1, 1 << 24));
}

// Takes a row counted from the job's top, not from the media's. MarkBandReady asks it which rows
// get check-bar stripes.
bool CPrintEngine::RowHasImage(int row) const {
    for (const orv::JobBlock& b : m_job.blocks) {
        if (b.yDots < row && row < b.yDots + b.heightDots) {
            return true;
        }
    }
    return false;
}

// Builds the two texts that FinishJob stores with the print record: the output settings, and the
// names of at most five of the layout's files, each followed by an underscore.
void CPrintEngine::MakeProfileKey(const CLayoutReadView& layout) {
    CPrinterBase* printer = Printer();
    const auto profile = m_context.Profile();
    std::string resolution;
    if (printer != nullptr) {
        printer->FormatResolution(resolution);
    }
    m_profileKey = "DirectOutput_" + (printer ? printer->Name() : std::string()) + "_" +
                   resolution + "_RGBinputprofile:" +
                   profile->GetProfileString("ICCProfile", "InputRGBProfileName", "default") +
                   "_CMYKinputprofile:" +
                   profile->GetProfileString("ICCProfile", "InputCMYKProfileName", "default") +
                   "_Outputprofile:" +
                   profile->GetProfileString("ICCProfile", "OutputCMYKProfileName", "default") +
                   "_OutputDensityFile:" + m_colorFileDir;
    m_fileList.clear();
    int appended = 0;
    for (const PrintBlock& b : layout.Blocks()) {
        if (appended >= 5) {
            break;
        }
        if (b.m_pszFile && m_fileList.find(*b.m_pszFile) == std::string::npos) {
            m_fileList += *b.m_pszFile + "_";
            ++appended;
        }
    }
}

// Replaces m_job in either mode. The measuring run uses ratio 1, one copy and no copy distance,
// and sets no queue callbacks, so no file is prepared before the user has accepted the job. The
// second run applies the choices in m_choice and queues the files as it builds.
void CPrintEngine::BuildJob(const CLayoutReadView& layout, const CheckBarSettings& bar,
                            bool measureOnly) {
    CPrinterBase* printer = Printer();
    m_job.Clear();
    if (printer == nullptr) {
        return;
    }
    orv::JobGeometryInputs in;
    in.horRes = printer->HorResolution();
    in.verRes = printer->VerResolution();
    in.horRatio = measureOnly ? 1.0 : m_horRatio;
    in.verRatio = measureOnly ? 1.0 : m_verRatio;
    in.copies = measureOnly ? 1 : orv::EffectiveCopies(m_choice);
    in.copyDistance = measureOnly ? 0.0 : orv::EngineCopyDistance(m_choice.copyDistance);
    in.calibration = &Calibration();
    if (!measureOnly) {
        in.queueFile = [this](const std::string& path) { m_filePrep.Add(path); };
        in.queueCombined = [this](const std::string& key,
                                  std::shared_ptr<const orv::CombineInks> recipe) {
            m_filePrep.AddCombined(key, std::move(recipe));
        };
        in.queuePostScriptPage = [this](const std::string& key,
                                        std::shared_ptr<const orv::ps::PsPrintPage> page) {
            m_filePrep.AddPostScriptPage(key, std::move(page));
        };
    }
    // A colour-card page prints the inks its card area lists.
    in.readCardInks = [this](const std::string& path) {
        CImageFile codec(m_context);
        codec.m_bShowProgress = 0;
        codec.ReadXjsInfo(path);
        std::vector<int> ids;
        // The card's ink list is read from index 1: an ink count of 4 takes entries 1 to 4.
        for (int i = 0; i < codec.m_card.InkCount(); ++i) {
            ids.push_back(codec.m_card.inkList[static_cast<std::size_t>(i) + 1]);
        }
        return ids;
    };
    m_job.Build(layout, bar, measureOnly, in);
}

// Needs a printer and the job from the full BuildJob run, since the sizes, channels and check bar
// come from m_job.
std::unique_ptr<RipFileHeader> CPrintEngine::MakeRipHeader(const CLayoutReadView& layout) {
    CPrinterBase& printer = *Printer();
    auto header = std::make_unique<RipFileHeader>();
    header->m_strVersion = "003";
    header->m_strPrinterName = printer.Name();
    header->m_strDateTime = CRipFile::CurrentDateTime();
    std::string resolution;
    printer.FormatResolution(resolution);
    // Leaves the resolution text without spaces, as one word.
    std::replace(resolution.begin(), resolution.end(), ' ', '_');
    header->m_strResolution = resolution;
    header->m_nFlag = 1;
    const double h = printer.HorResolution();
    const double v = printer.VerResolution();
    const orv::CheckBarGeometry& bar = m_job.checkBar;
    const int channels = static_cast<int>(m_job.channels.size());
    header->m_dHorRes = h;
    header->m_dVerRes = v;
    header->m_dWidth = m_job.jobWidth;
    header->m_dHeight = m_job.jobHeight;
    header->m_dTop = m_job.originY;
    // With a check bar on the left, the output starts before the images by one bar strip per
    // channel plus the gap. Four channels of 5 mm and a distance of 10 mm move the left edge 30
    // mm; without that bar nothing is taken off.
    header->m_dLeft =
        m_job.originX - (channels * bar.width + bar.distance) * ((bar.sides & 1) ? 1 : 0);
    // The same shift in dots: the left edge moves out by k and the width grows by k, so the right
    // edge stays put. An origin at dot 720, a job of 7200 dots and k = 100 give left 620 and width
    // 7300.
    const int k = bar.leftOffset;
    header->m_nWidthDots = Trunc(m_job.jobWidth * h / 25.4 + k);
    header->m_nRows = Trunc(m_job.jobHeight * v / 25.4);
    header->m_nLeftDots = Trunc(h * m_job.originX / 25.4 - k);
    header->m_nTopRows = Trunc(v * m_job.originY / 25.4);
    header->m_nBitsPerDot = printer.BitsPerDot();
    header->m_nChannels = channels;
    for (int i = 0; i < channels && i < kRipMaxChannels; ++i) {
        header->m_strInkName[static_cast<std::size_t>(i)] =
            Calibration().GetChannelName(m_job.channels[static_cast<std::size_t>(i)].calibration);
    }
    const double budget =
        m_context.Profile()->GetProfileInt("PrintSetting", "HighResolutionView", 0) != 0 ? 10 : 2;
    std::unique_ptr<CTiledImage> page = orv::RenderLayoutPage(layout, 300, budget);
    if (page && page->m_nWidth > 0 && page->m_nHeight > 0) {
        const int w = page->m_nWidth;
        const int rows = page->m_nHeight;
        // The buffer is made with room to spare for GetRect and then cut to width * rows * 3
        // bytes, the least RunGetPiece accepts for a preview. Without a page, the header's preview
        // fields stay as they were created.
        header->m_pPreview.assign(static_cast<std::size_t>(w + 10) * (rows + 10) * 3, 0);
        page->GetRect(0, 0, w, rows, header->m_pPreview.data());
        header->m_pPreview.resize(static_cast<std::size_t>(w) * rows * 3);
        header->m_nPreviewWidth = w;
        header->m_nPreviewHeight = rows;
    }
    return header;
}

// Turns the job's millimetres into dots and rows. Band and output code rely on these values, so it
// runs after the full BuildJob and before StartThreads.
void CPrintEngine::OpenPrinter() {
    CPrinterBase* printer = Printer();
    if (printer == nullptr) {
        ThrowText("no printer");
    }
    m_jobBegun = false;
    const double h = printer->HorResolution();
    const double v = printer->VerResolution();
    m_nLeft = Trunc(m_job.originX * h / 25.4);
    m_nTop = Trunc(m_job.originY * v / 25.4);
    m_nWidth = Trunc(h * m_job.jobWidth / 25.4);
    m_nHeight = Trunc(v * m_job.jobHeight / 25.4);
    // A row starts at the media's left edge, so the margin is part of it: left 720 and width 7200
    // make rows of 7920 dots. m_nBottom is the absolute row just past the last one.
    m_nRowLength = m_nLeft + m_nWidth;
    m_nBottom = m_nTop + m_nHeight;
    // One before the first row, because OutputBlocks raises the counter before it uses it.
    m_outputRow = m_nTop - 1;
    // Rows between two wake-ups of the waiting thread: a job of 10000 rows wakes it every 50, and
    // one of fewer than 200 rows at every row.
    m_progressRows = std::max(1, m_nHeight / kProgressSteps);
    printer->SetOutputMode(m_choice.toRipFile ? 1 : 0, m_choice.toPrinter ? 1 : 0);
}

// Runs on the caller's thread and returns when the job has ended. Nothing is returned when the
// layout has no block or the user declines the dialog. Any exception is kept in raised and passed
// to EndPrint, so a failure at any step meets the same clean-up and report.
PrintOutcome CPrintEngine::Print(const CLayoutReadView& layout, orv::IPrintJobPrompt& prompt) {
    const CheckBarSettings bar = layout.CheckBar();
    CPrinterBase* printer = Printer();
    bool cancelled = false;
    std::exception_ptr raised;
    m_recordBegun = false;
    try {
        if (printer == nullptr) {
            throw ErrorId(kIdsPrinterSetError);
        }
        if (printer->IsActive() == 0) {
            printer->ThrowNotActive();
        }
        m_choice = orv::PrintJobChoice{};
        if (printer->LockPrinter() == 0) {
            ThrowText("Cannot open printer!");
        }
        // Measured first at ratio 1 and for one copy, so the dialog shows the layout's own size.
        BuildJob(layout, bar, true);
        if (m_job.blocks.empty()) {
            printer->Close();
            return PrintOutcome::Nothing;
        }
        // A job that would print no row or no column is refused before the dialog.
        const double h = printer->HorResolution();
        const double v = printer->VerResolution();
        // The ratios are tested before the products, because a number that is not finite has no
        // valid whole-dot value. The height and width are then tried with the ratios applied, as
        // the full build will apply them.
        if (!(std::isfinite(m_horRatio) && m_horRatio > 0 && std::isfinite(m_verRatio) &&
              m_verRatio > 0) ||
            Trunc(v * m_job.jobHeight * m_verRatio / 25.4) <= 0 ||
            Trunc(h * m_job.jobWidth * m_horRatio / 25.4) <= 0) {
            throw ErrorId(kIdsEmptyJob);
        }
        orv::PrintJobInfo info;
        info.jobWidth = m_job.jobWidth;
        info.jobHeight = m_job.jobHeight;
        info.offsetX = m_job.originX;
        info.offsetY = m_job.originY;
        // The dialog gets the real resolution when the printer reports one above zero, else the
        // one the rows are computed with.
        info.horDpi = printer->HorResolutionReal() > 0 ? printer->HorResolutionReal() : h;
        info.verDpi = printer->VerResolutionReal() > 0 ? printer->VerResolutionReal() : v;
        info.resolutionText = printer->ResolutionText();
        info.printerName = printer->Name();
        info.database = Calibration().Database();
        orv::PrintJobChoice choice;
        if (!prompt.AskPrintJob(info, choice)) {
            printer->Close();
            return PrintOutcome::Nothing;
        }
        m_choice = choice;
        m_choice.copies = orv::EffectiveCopies(choice);
        m_choice.copyDistance = orv::EngineCopyDistance(choice.copyDistance);
        // A record is kept only for output to a printer with logging on. m_recordBegun is set
        // last, so a failure while the record is being started does not lead EndPrint to ask for a
        // stop reason.
        if (m_choice.toPrinter && Calibration().IsLoggingOn()) {
            m_stopReason = kStopReasonJobFinished;
            MakeProfileKey(layout);
            Calibration().BeginPrintRecord(m_choice.materialId, m_choice.printNumber,
                                           m_choice.operatorId);
            Calibration().SetPrinterInkParams();
            m_recordBegun = true;
        }
        // Must come before MakeRipHeader and OpenPrinter, which read the sizes with the ratios and
        // choices applied.
        BuildJob(layout, bar, false);
        if (m_job.blocks.empty()) {
            throw ErrorId(kIdsEmptyJob);
        }
        if (m_job.framesDropped) {
            m_context.ShowMessage(m_context.LoadString(orv::kIdsFrameInkNotInJob),
                                  MB_OK | MB_ICONWARNING);
        }
        if (m_choice.toRipFile) {
            auto file = std::make_unique<CRipFile>();
            // The open file passes to the printer, and StartThreads looks at the printer's RIP
            // output to decide on packing, so this comes before it. m_ripOpened is set after the
            // hand-over, and EndOutput closes the RIP output only then.
            if (file->Open(m_choice.ripPath, MakeRipHeader(layout)) == 0) {
                if (const std::exception_ptr cause = file->OpenError()) {
                    std::rethrow_exception(cause);
                }
                throw CFileException(CFileException::invalidFile, 0, m_choice.ripPath);
            }
            printer->StartRipFileOutput(std::move(file));
            m_ripOpened = true;
        }
        OpenPrinter();
        if (m_nHeight <= 0 || m_nWidth <= 0) {
            throw ErrorId(kIdsEmptyJob);
        }
        CProgressWnd progress(m_context, m_nHeight, "Printing...");
        StartThreads();
        m_rowsDone = 0;
        const auto cancel = [&] {
            printer->SetStopFlag(1);
            cancelled = true;
            m_pipeline.WakeAll();
        };
        // Waits for the rendering, halftoning and output workers. The fetching and beginning
        // workers are not watched here; EndOutput joins them.
        while (m_running[static_cast<std::size_t>(Stage::Prepare)] ||
               m_running[static_cast<std::size_t>(Stage::Halftone)] ||
               m_running[static_cast<std::size_t>(Stage::Output)]) {
            m_progressEvent.WaitFor(CBandPipeline::kWait);
            // Gives 0 before the first row: the counter starts one below m_nTop. With m_nTop 100,
            // output row 149 counts as 50 rows.
            m_rowsDone = m_outputRow.load() - m_nTop + 1;
            // A program told to end stops its print as Esc answered Yes
            // does, without a question nobody is there to answer.
            if (orv::StopRequested()) {
                if (!cancelled) {
                    cancel();
                }
                continue;
            }
            if (progress.StepIt(m_rowsDone) == kEscapeKey) {
                {
                    // While this flag is set the output worker stops after its current row, so the
                    // job does not run on to its end behind the question.
                    std::lock_guard lock(m_questionMutex);
                    m_questionOpen = true;
                }
                const int answer = m_context.ShowMessage(
                    m_context.LoadString(kIdsPrintCancelQuestion), MB_YESNO | MB_ICONQUESTION);
                // The stop flag is set before the question is marked closed. The output worker
                // then finds it at the next row instead of writing on.
                if (answer == IDYES) {
                    cancel();
                }
                {
                    std::lock_guard lock(m_questionMutex);
                    m_questionOpen = false;
                }
                m_questionChanged.notify_all();
            }
        }
    } catch (...) {
        raised = std::current_exception();
    }
    // The job ends here once, however it went. An end that fails part way is
    // not run again: its report and its question would come twice.
    try {
        return EndPrint(prompt, cancelled, raised);
    } catch (...) {
        const std::exception_ptr endFailure = std::current_exception();
        // What the end had still to do: the job is recorded, as failed, and
        // the operator hears why the end failed.
        FinishJob(kStopReasonSoftwareFailed);
        Report(endFailure);
        return PrintOutcome::Failed;
    }
}

// Settles how the job ended, in a fixed order: end the output, collect the errors, tell the
// operator, ask for a stop reason, write the record. Failure outranks cancelling, and cancelling
// outranks completion.
PrintOutcome CPrintEngine::EndPrint(orv::IPrintJobPrompt& prompt, bool cancelled,
                                    std::exception_ptr raised) {
    CPrinterBase* printer = Printer();
    // After an exception on the calling thread the workers may still be running. Without the stop
    // flag, EndOutput's joins would wait for them to print the rest of the job.
    if (raised && printer != nullptr) {
        printer->SetStopFlag(1);
    }
    // Ending the printer's job (its last writes) and closing the RIP file can
    // fail as a worker can: how the job ended is known only once its output has.
    EndOutput();
    // One message at most is shown: the caller's exception first, then the first worker error,
    // then the error the printer recorded, then the general text for a printer that is no longer
    // active.
    std::exception_ptr error = raised;
    if (!error) {
        std::lock_guard lock(m_errorMutex);
        error = m_workerError;
    }
    const std::optional<std::string> printerError =
        printer != nullptr ? printer->TakeRecordedError() : std::nullopt;
    const bool printerFailed = printer != nullptr && printer->IsActive() == 0;
    const bool failed = error || printerError || printerFailed;
    // The operator learns what went wrong before being asked why the job stopped.
    if (error) {
        Report(error);
    } else if (printerError) {
        m_context.ShowMessage(*printerError, MB_OK | MB_ICONERROR);
    } else if (printerFailed) {
        m_context.ShowMessage(m_context.LoadString(kIdsPrintError), MB_OK | MB_ICONERROR);
    }
    if (failed) {
        m_stopReason = kStopReasonSoftwareFailed;
    }
    // The reason is asked for only when a record was begun, since the answer is stored there.
    if (m_recordBegun && (cancelled || failed)) {
        m_stopReason = orv::UnfinishedJobStopReason(&prompt, Calibration().Database(), failed);
    }
    FinishJob(m_stopReason);
    if (failed) {
        return PrintOutcome::Failed;
    }
    // A worker that fails also sets m_jobComplete, so the flag means that every row was written
    // only here, after failures have returned. If it is still false, the job stopped early.
    if (cancelled || !m_jobComplete) {
        return PrintOutcome::Cancelled;
    }
    return PrintOutcome::Completed;
}

void CPrintEngine::Report(std::exception_ptr error) {
    m_context.ShowMessage(orv::ErrorText(error), MB_OK | MB_ICONERROR);
}

// Several workers may fail at once. The first error is kept, as later ones may only follow from
// it.
void CPrintEngine::RecordError(std::exception_ptr error) {
    std::lock_guard lock(m_errorMutex);
    if (!m_workerError) {
        m_workerError = error;
    }
}

// ---- Pipeline ------------------------------------------------------------------------------

void CPrintEngine::StartThreads() {
    CPrinterBase& printer = *Printer();
    // Both stop signals are cleared before a worker starts. One left over from earlier would make
    // StopCondition true and end the workers at once.
    m_jobComplete = false;
    printer.SetStopFlag(0);
    const int channels = static_cast<int>(m_job.channels.size());
    if (channels < 1 || channels > kMaxChannels) {
        throw ErrorId(orv::kIdsTooManyJobChannels);
    }
    // A budget set in m_bandBudgetBytes wins; zero means it is chosen from the available memory.
    const std::size_t budget = m_bandBudgetBytes != 0
                                   ? m_bandBudgetBytes
                                   : static_cast<std::size_t>(BandBudgetMB()) * 1048576;
    // A short job gets a band no taller than itself, so its slots take no more memory than its
    // rows need.
    m_nRowsPerBand = std::min(RowsPerBand(budget, m_nRowLength), std::max(m_nHeight, 1));
    // Each channel has one row more than the band. 174 rows of 20000 dots make 175 * 20000 =
    // 3500000 values of two bytes. PrepareBlocks gives the renderer the same height, and ClearBand
    // clears that extra row too.
    const std::size_t values =
        (static_cast<std::size_t>(m_nRowsPerBand) + 1) * static_cast<std::size_t>(m_nRowLength);
    orv::Executor& executor = orv::ExecutorOf(m_context);
    // One worker has nothing to overlap a band's stages with but the waits of
    // a printer's device. A job that only writes a RIP file keeps one band in
    // flight: its stages then run one after another instead of taking turns
    // on the one core, and a second slot's pages are never found and zeroed.
    // A job that feeds a printer keeps two, so the next band is prepared while
    // the device takes the rows.
    m_pipeline.Reset(executor.WorkerCount() > 1 ? CBandPipeline::kSlots
                     : m_choice.toPrinter       ? 2
                                                : 1);
    for (int i = 0; i < m_pipeline.SlotsInUse(); ++i) {
        BandSlot& s = m_pipeline.Slot(i);
        // One block for all channels, every page of it written by the
        // workers that render into it.
        const std::size_t all = values * static_cast<std::size_t>(channels);
        s.values = orv::MakeZeroedInLargePages<std::uint16_t>(all);
        // The channels lie one after another in the block, so channel c starts at values * c.
        for (int c = 0; c < channels; ++c) {
            s.pointers[static_cast<std::size_t>(c)] =
                s.values.get() + values * static_cast<std::size_t>(c);
        }
    }
    // A RIP file's rows are packed by the executor's workers once their band
    // is halftoned, so the output thread only hands them on. Without a
    // printer the values are not read again, and each row's packed form
    // takes the row's own place.
    m_ripRowBytes = 0;
    // A nonzero m_ripRowBytes is the sign by which OutputBlocks packs a band and passes the packed
    // rows along. The separate buffer is made only when the printer also needs the unpacked
    // values; an empty one makes RipRow point into the values themselves.
    if (printer.RipFileOutput() != 0 && printer.BitsPerDot() >= 1 && printer.BitsPerDot() <= 2) {
        m_ripRowBytes = printer.RipRowBytes(m_nRowLength);
        if (printer.RealOutput() != 0) {
            for (int i = 0; i < m_pipeline.SlotsInUse(); ++i) {
                m_pipeline.Slot(i).rip.resize(m_ripRowBytes *
                                              static_cast<std::size_t>(m_nRowsPerBand) *
                                              static_cast<std::size_t>(channels));
            }
        }
    }
    // Built before the threads start, because the fetching and rendering workers both call it.
    // EndOutput drops it once they are joined.
    m_renderer =
        std::make_unique<CBandRenderer>(Calibration(), &CurrentColorManager(m_context), executor);
    BandRenderSettings settings;
    settings.jobLeft = m_nLeft;
    settings.jobTop = m_nTop;
    settings.jobHeight = m_nHeight;
    settings.adjustInk = m_adjustInk;
    settings.inkLimit = m_inkLimit;
    m_renderer->BeginJob(m_job, settings);
    m_progressEvent.Reset();
    // A page still rendering when the job stops is not waited for.
    m_filePrep.SetStopCheck([this] { return StopCondition(); });
    for (Stage stage :
         {Stage::Halftone, Stage::Output, Stage::Prepare, Stage::Fetch, Stage::Begin}) {
        const auto w = static_cast<std::size_t>(stage);
        // Set before the thread exists, since RunStage clears it at its end. Set afterwards, it
        // could overwrite the mark of a worker that had already finished, and Print would wait for
        // it without end.
        m_running[w] = true;
        try {
            m_threads[w] = StartPipelineThread([this, stage] { RunStage(stage); });
        } catch (const std::system_error&) {
            m_running[w] = false;
            // Workers already started see these flags and leave. The exception takes Print to
            // EndPrint, where they are joined.
            printer.SetStopFlag(1);
            m_jobComplete = true;
            throw ErrorId(kIdsWorkerStartFailed);
        }
    }
}

// Also true once the job is complete, so the stages ahead of the output stop waiting for more
// work. The printer is used untested, so it must exist while workers run.
bool CPrintEngine::StopCondition() const {
    const CPrinterBase* printer = Printer();
    return printer->GetStopFlag() != 0 || printer->IsActive() == 0 || m_jobComplete.load();
}

void CPrintEngine::RunStage(Stage stage) {
    try {
        switch (stage) {
            case Stage::Fetch:
                FetchBlocks();
                break;
            case Stage::Prepare:
                PrepareBlocks();
                break;
            case Stage::Halftone:
                HalftoneBlocks();
                break;
            case Stage::Output:
                OutputBlocks();
                break;
            case Stage::Begin:
                BeginPrinterJob();
                break;
        }
    } catch (...) {
        // The error is stored before the flags go up and before the worker is marked as ended, so
        // that Print, once it sees the end, finds the cause. The wake-ups after it reach Print and
        // the other stages, which may be waiting on this one.
        RecordError(std::current_exception());
        Printer()->SetStopFlag(1);
        m_jobComplete = true;
    }
    m_running[static_cast<std::size_t>(stage)] = false;
    m_progressEvent.Set();
    m_pipeline.WakeAll();
}

void CPrintEngine::PrepareBlocks() {
    CPrinterBase& printer = *Printer();
    const int channels = static_cast<int>(m_job.channels.size());
    // Rounded up, so a last short band counts: 10000 rows in bands of 174 make 58 bands.
    const int bands = (m_nHeight + m_nRowsPerBand - 1) / m_nRowsPerBand;
    std::array<const ToneTable*, kMaxChannels> tones{};
    for (int c = 0; c < channels; ++c) {
        tones[static_cast<std::size_t>(c)] = &Calibration().GetSplitTable(
            m_job.channels[static_cast<std::size_t>(c)].calibration)[0];
    }
    const orv::CheckBarGeometry& bar = m_job.checkBar;
    // The engines are set up while the first band is read and rendered:
    // only the diffusion needs them.
    m_diffusion.StartInBackground(
        m_nRowLength - bar.rightBarWidth, channels, printer.BitsPerDot(), printer.VariableDot(),
        printer.SecondSelector(), printer.DotCodes(), printer.DotLevels(),
        std::span<const ToneTable* const>(tones.data(), static_cast<std::size_t>(channels)));
    // The pattern has to be filled before the first MarkBandReady, which copies its rows.
    if (bar.sides != 0 && bar.widthDots > 0) {
        m_barPattern.Fill(bar.widthDots, bar.level);
    }
    const auto stopped = [this] { return StopCondition(); };
    for (int b = 0; b < bands; ++b) {
        if (StopCondition()) {
            return;
        }
        // Bands are taken in the order FetchBlocks pushed them, so b matches the band fetched. An
        // empty result ends this worker.
        std::optional<FetchedBand> fetched = m_pipeline.TakeFetched(stopped);
        if (!fetched) {
            return;
        }
        // Waits until OutputBlocks has written and freed a slot if none is free. This is what
        // bounds the number of bands held in memory.
        int slot = m_pipeline.Claim(SlotState::Free);
        while (slot < 0) {
            if (StopCondition()) {
                return;
            }
            m_pipeline.Wait(Stage::Prepare);
            slot = m_pipeline.Claim(SlotState::Free);
        }
        // Job rows, both inclusive. With 10000 rows in bands of 174, the last band runs from 9918
        // to 9999 and has 82 rows.
        const int first = b * m_nRowsPerBand;
        const int last = std::min((b + 1) * m_nRowsPerBand, m_nHeight) - 1;
        const int count = last - first + 1;
        BandSlot& s = m_pipeline.Slot(slot);
        BandTarget target;
        target.channelRows =
            std::span<std::uint16_t* const>(s.pointers.data(), static_cast<std::size_t>(channels));
        target.rowLength = m_nRowLength;
        target.rows = m_nRowsPerBand + 1;
        m_renderer->RenderFetched(m_job, *fetched, target);
        fetched.reset();
        // Counted only after the band is rendered and its fetched data dropped, because
        // FetchBlocks' settle step waits on this count before it lets files go.
        m_pipeline.CountFetchedRendered();
        // Collected for the band before it is handed on: the halftoning channels read these
        // rectangles together and must not find them changing.
        s.paper.Collect(m_job, m_nLeft, m_nTop, first, last);
        s.hasContent = target.hasContent;
        s.firstColumn = target.firstContentColumn;
        s.lastColumn = target.lastContentColumn;
        // The first band may not reach the halftoning before the diffusion is ready. A stop is
        // checked first so that a cancelled job does not wait for the set-up.
        if (b == 0) {
            if (printer.GetStopFlag() != 0) {
                return;
            }
            m_diffusion.WaitStarted();
        }
        MarkBandReady(slot, count, b, first);
        if (++m_bandsRendered == 1) {
            m_pipeline.Wake(Stage::Begin);
        }
    }
}

void CPrintEngine::BeginPrinterJob() {
    // The printer's job begins once the first band is handed on, on this
    // worker of its own: its start (its buffers are made then, and a device
    // may take its time) holds up neither the first band's diffusion nor the
    // rendering of the bands after it. The output worker waits for the begin.
    while (m_bandsRendered.load() == 0) {
        if (StopCondition()) {
            return;
        }
        m_pipeline.Wait(Stage::Begin);
    }
    CPrinterBase& printer = *Printer();
    if (StopCondition()) {
        return;
    }
    const orv::CheckBarGeometry& bar = m_job.checkBar;
    printer.Reopen();
    printer.SetCopies(m_choice.copies, m_job.copyPitch);
    // The start column, check bar included, is cut down to a multiple of 8: left 823 with an
    // offset of 100 gives 723 and so 720.
    printer.BeginJob(m_nBottom, m_nRowLength, m_nTop, (m_nLeft - bar.leftOffset) / 8 * 8);
    // Set only after BeginJob has returned. OutputBlocks writes no line before it, and EndOutput
    // calls EndJob only when it is set.
    m_jobBegun = true;
    m_pipeline.Wake(Stage::Output);
}

void CPrintEngine::FetchBlocks() {
    const int bands = (m_nHeight + m_nRowsPerBand - 1) / m_nRowsPerBand;
    FilePrepSource images(m_filePrep);
    const auto stopped = [this] { return StopCondition(); };
    try {
        for (int b = 0; b < bands; ++b) {
            if (!m_pipeline.WaitForFetchRoom(stopped) || StopCondition()) {
                return;
            }
            const int first = b * m_nRowsPerBand;
            const int last = std::min((b + 1) * m_nRowsPerBand, m_nHeight) - 1;
            for (const orv::JobBlock& block : m_job.blocks) {
                // A block at row 5000 is first asked for when a band starts at row 2000 or later;
                // with bands of 174 rows that is band 12, at row 2088. Bands after it ask again
                // until they start below the block's top.
                if (block.yDots - kLookAheadRows <= first && first <= block.yDots) {
                    images.Request(block.path);
                }
            }
            // A file is released, and a block's first rows read, only once
            // every band before is rendered: either may free or take a
            // colour-profile slot that a band still being rendered reads.
            const auto settle = [this, b, &stopped] {
                if (!m_pipeline.WaitForFetchedRendered(b, stopped)) {
                    throw FetchStopped{};
                }
            };
            m_pipeline.PushFetched(m_renderer->FetchBand(m_job, images, first, last, settle));
        }
    } catch (const FetchStopped&) {
    } catch (...) {
        // A page whose rendering the stop ended is no failure of its own.
        if (!StopCondition()) {
            throw;
        }
    }
}

// Adds the check-bar stripes to a rendered band and passes it to the halftoning. firstRow counts
// from the job's top, while the slot's rows count from the band's.
void CPrintEngine::MarkBandReady(int slot, int count, int band, int firstRow) {
    BandSlot& s = m_pipeline.Slot(slot);
    const orv::CheckBarGeometry& bar = m_job.checkBar;
    const int channels = static_cast<int>(m_job.channels.size());
    const std::size_t stride = static_cast<std::size_t>(m_nRowLength);
    auto stripes = [&](int start) {
        // A bar that does not fit wholly inside the row is left out, since its copies would run
        // into the next row or past the buffer.
        if (start < 0 || start + channels * bar.widthDots > m_nRowLength) {
            return;
        }
        for (int r = 0; r < count; ++r) {
            if (!RowHasImage(firstRow + r)) {
                continue;
            }
            // Each channel's stripe goes into that channel's own plane, side by side: with 4
            // channels of 50 dots they begin at start, start + 50, start + 100 and start + 150.
            for (int c = 0; c < channels; ++c) {
                const std::uint16_t* pattern = m_barPattern.NextRows();
                std::copy_n(pattern, bar.widthDots,
                            s.pointers[static_cast<std::size_t>(c)] +
                                static_cast<std::size_t>(r) * stride +
                                static_cast<std::size_t>(start + c * bar.widthDots));
            }
        }
    };
    if (bar.sides != 0 && bar.widthDots > 0) {
        if (bar.sides & 1) {
            stripes(std::max(0, m_nLeft - bar.leftOffset));
        }
        // This bar lies past the width HalftoneChannel works on, so the diffusion leaves its
        // pattern as copied here.
        if (bar.sides & 2) {
            stripes(m_nRowLength - bar.rightBarWidth);
        }
    }
    // Comes last: once the slot is marked, the halftoning may claim it, and the stripes must be in
    // place by then.
    m_pipeline.MarkRendered(slot, count, band);
    m_progressEvent.Set();
}

// Opens rendered bands to the channels and diffuses nothing itself. The loop has no band count; it
// ends through StopCondition, which the output worker makes true by setting m_jobComplete after
// the last row.
void CPrintEngine::HalftoneBlocks() {
    const int channels = static_cast<int>(m_job.channels.size());
    // Waits for the channels still diffusing when the job stops or ends.
    orv::TaskGroup tasks(orv::ExecutorOf(m_context));
    for (;;) {
        if (StopCondition()) {
            return;
        }
        int slot = m_pipeline.Claim(SlotState::Rendered);
        while (slot < 0) {
            if (StopCondition()) {
                return;
            }
            m_pipeline.Wait(Stage::Halftone);
            slot = m_pipeline.Claim(SlotState::Rendered);
        }
        // The band is open to every channel. A channel still on the band
        // before takes it up when it is done; an idle one is started here,
        // ahead of the row tasks of the next band: the chains pace the job,
        // and a chain queued behind a band's worth of rows would wait for them.
        m_pipeline.OpenToChannels(slot, channels, [this, &tasks](int c) {
            tasks.RunFirst([this, c] { HalftoneChannel(c); });
        });
    }
}

// Takes one channel through its bands one at a time, so the error carried from a band's last rows
// is there for the next. When no band is waiting the chain ends, and OpenToChannels starts it
// again.
void CPrintEngine::HalftoneChannel(int channel) {
    const auto c = static_cast<std::size_t>(channel);
    const int width = m_nRowLength - m_job.checkBar.rightBarWidth;
    try {
        for (;;) {
            const int slot = m_pipeline.NextBandOf(channel, StopCondition());
            if (slot < 0) {
                return;
            }
            BandSlot& s = m_pipeline.Slot(slot);
            if (s.hasContent) {
                // Limits the work to the columns with content and keeps 0 <= start <= end <=
                // width. A last column of 7999 with a width of 7900 gives end 7900; content wholly
                // past the width gives an empty range.
                const int end = std::clamp(s.lastColumn + 1, 0, width);
                const int start = std::clamp(s.firstColumn, 0, end);
                m_diffusion.ProcessChannel(
                    channel, s.pointers[c], end, m_nRowLength, s.rows, start,
                    [this, &s, c, start, end](int row) {
                        s.paper.Clear(row,
                                      s.pointers[c] + static_cast<std::size_t>(row) *
                                                          static_cast<std::size_t>(m_nRowLength),
                                      start, end);
                    });
            }
            if (m_pipeline.ChannelDone(channel, slot)) {
                m_progressEvent.Set();
            }
        }
    } catch (...) {
        // This runs as an executor task, outside RunStage, so it has to record its error and raise
        // the stop signals itself. An exception may not leave it unrecorded, or the job would wait
        // for this channel.
        RecordError(std::current_exception());
        Printer()->SetStopFlag(1);
        m_jobComplete = true;
        m_pipeline.ChannelStopped(channel);
        m_progressEvent.Set();
        m_pipeline.WakeAll();
    }
}

// In the separate buffer a channel's rows lie together. With 174 rows a band, channel 2, row 5 is
// packed row 2 * 174 + 5 = 353. An empty buffer gives the place of the row's own values.
BYTE* CPrintEngine::RipRow(BandSlot& s, int channel, int row) const {
    if (s.rip.empty()) {
        return reinterpret_cast<BYTE*>(s.pointers[static_cast<std::size_t>(channel)] +
                                       static_cast<std::size_t>(row) *
                                           static_cast<std::size_t>(m_nRowLength));
    }
    return s.rip.data() +
           (static_cast<std::size_t>(channel) * static_cast<std::size_t>(m_nRowsPerBand) +
            static_cast<std::size_t>(row)) *
               m_ripRowBytes;
}

// Splits a band's rows among the workers for every channel. 16 workers and 6 channels give 3 runs
// a channel, and 174 rows split into 0 to 58, 58 to 116 and 116 to 174, the upper ends exclusive.
void CPrintEngine::ForRowRuns(int rows,
                              const std::function<void(int channel, int from, int to)>& work) {
    const int channels = static_cast<int>(m_job.channels.size());
    orv::Executor& executor = orv::ExecutorOf(m_context);
    const int workers = static_cast<int>(executor.WorkerCount());
    const int runs = std::clamp((workers + channels - 1) / channels, 1, std::max(rows, 1));
    orv::TaskGroup tasks(executor);
    for (int c = 0; c < channels; ++c) {
        for (int k = 0; k < runs; ++k) {
            const int from = rows * k / runs;
            const int to = rows * (k + 1) / runs;
            tasks.Run([&work, c, from, to] { work(c, from, to); });
        }
    }
    // The tasks refer to the caller's work function, so they must all end before this returns.
    tasks.Wait();
}

void CPrintEngine::PackBand(BandSlot& s) {
    ForRowRuns(s.rows, [this, &s](int channel, int from, int to) {
        for (int r = from; r < to; ++r) {
            PackRipRow(s, channel, r);
        }
    });
}

// Puts a written band back to zero, the state a new slot starts in, so nothing of it shows through
// in the next band rendered there.
void CPrintEngine::ClearBand(BandSlot& s) {
    const std::size_t stride = static_cast<std::size_t>(m_nRowLength);
    ForRowRuns(s.rows + 1, [&s, stride](int channel, int from, int to) {
        std::fill_n(
            s.pointers[static_cast<std::size_t>(channel)] + static_cast<std::size_t>(from) * stride,
            static_cast<std::size_t>(to - from) * stride, std::uint16_t{0});
    });
}

void CPrintEngine::PackRipRow(BandSlot& s, int channel, int row) const {
    const std::uint16_t* values =
        s.pointers[static_cast<std::size_t>(channel)] +
        static_cast<std::size_t>(row) * static_cast<std::size_t>(m_nRowLength);
    BYTE* to = RipRow(s, channel, row);
    if (!s.rip.empty()) {
        Printer()->PackRipValues(values, m_nRowLength, to);
        return;
    }
    // A row packed into its own place goes through the worker's buffer: the
    // packing reads the values it would overwrite.
    thread_local std::vector<BYTE> own;
    own.resize(m_ripRowBytes);
    Printer()->PackRipValues(values, m_nRowLength, own.data());
    std::memcpy(to, own.data(), m_ripRowBytes);
}

// Only the output worker waits here. The condition is tested again at each wake-up, so a wake-up
// without cause does not let it go on.
void CPrintEngine::WaitForQuestion() {
    std::unique_lock lock(m_questionMutex);
    m_questionChanged.wait(lock, [this] { return !m_questionOpen; });
}

// Writes the bands row by row, all channels of a row before the next row. It is the worker that
// marks a job complete in the normal course.
void CPrintEngine::OutputBlocks() {
    CPrinterBase& printer = *Printer();
    const int channels = static_cast<int>(m_job.channels.size());
    const std::size_t stride = static_cast<std::size_t>(m_nRowLength);
    // Leaves m_jobComplete out, unlike StopCondition: a worker that sets that flag on failure
    // raises the stop flag as well, which is seen here.
    auto stopped = [&] { return printer.GetStopFlag() != 0 || printer.IsActive() == 0; };
    for (;;) {
        int slot = m_pipeline.Claim(SlotState::Halftoned);
        while (slot < 0) {
            if (stopped()) {
                return;
            }
            m_pipeline.Wait(Stage::Output);
            slot = m_pipeline.Claim(SlotState::Halftoned);
        }
        BandSlot& s = m_pipeline.Slot(slot);
        // Packed before the wait for the printer's start, so that time is used.
        if (m_ripRowBytes != 0) {
            PackBand(s);
        }
        while (!m_jobBegun) {
            if (stopped()) {
                return;
            }
            m_pipeline.Wait(Stage::Output);
        }
        for (int r = 0; r < s.rows; ++r) {
            if (stopped()) {
                return;
            }
            // Absolute rows, counted from the media's top. The counter goes up before the row's
            // lines are written, so the progress already includes the row in hand.
            const int row = ++m_outputRow;
            for (int c = 0; c < channels && !stopped(); ++c) {
                const int calibration = m_job.channels[static_cast<std::size_t>(c)].calibration;
                LineDescriptor line;
                line.dots = m_nRowLength;
                line.row = row;
                line.channel = static_cast<BYTE>(calibration);
                line.partner = Calibration().GetTwin(calibration);
                const std::uint16_t* values =
                    s.pointers[static_cast<std::size_t>(c)] + static_cast<std::size_t>(r) * stride;
                if (m_ripRowBytes != 0) {
                    printer.WriteLine(line, values,
                                      std::span<const BYTE>(RipRow(s, c, r), m_ripRowBytes));
                } else {
                    printer.WriteLine(line, values);
                }
            }
            // Wakes Print at each progress step and at the last row. With 10000 rows the steps
            // come every 50.
            if ((row - m_nTop + 1) % m_progressRows == 0 || row >= m_nBottom - 1) {
                m_progressEvent.Set();
            }
            WaitForQuestion();
        }
        // The last band's slot is neither cleared nor freed, as no band follows; EndOutput resets
        // the pipeline.
        if (m_outputRow.load() >= m_nBottom - 1) {
            m_jobComplete = true;
            return;
        }
        // Cleared before it is freed, because PrepareBlocks may claim the slot the moment it is
        // free.
        ClearBand(s);
        m_pipeline.Free(slot);
    }
}

// Joins nothing: FinishJob calls it after EndOutput, which has joined the threads. It only resets
// the progress event and the pipeline.
void CPrintEngine::StopThreads() {
    m_progressEvent.Reset();
    m_pipeline.Reset(m_pipeline.SlotsInUse());
}

void CPrintEngine::EndOutput() {
    if (m_outputEnded) {
        return;
    }
    // Set before the work, so a second call, from FinishJob or after a failure part way, does not
    // join or close again.
    m_outputEnded = true;
    CPrinterBase* printer = Printer();
    // The joins come first, because everything released below is used by the workers until they
    // end.
    for (std::thread& t : m_threads) {
        if (t.joinable()) {
            t.join();
        }
    }
    m_filePrep.SetStopCheck({});
    // A job that did not reach its last row may have the printer stop before EndJob is called, if
    // the printer asks for that.
    if (!m_jobComplete && printer != nullptr && printer->AbortIncomplete() != 0) {
        printer->SetStopFlag(1);
    }
    m_diffusion.Stop();
    m_renderer.reset();
    // The slots' buffers and the bands read go.
    m_pipeline.Reset(m_pipeline.SlotsInUse());
    // The pages of bands read, kept for the next band, go back to the
    // system: a window that printed a job does not hold on to its bands.
    orv::ReleaseRecycledMappings();
    if (printer != nullptr && printer->HoldsPrinter()) {
        // Ending the job writes the RIP file's tail; its failure is the job's.
        try {
            // EndJob goes before the RIP output is closed, as it still writes to that file. Its
            // error is only recorded, so the printer is closed and unlocked in any case, and
            // EndPrint finds the error afterwards.
            if (m_jobBegun) {
                printer->EndJob();
            }
        } catch (...) {
            RecordError(std::current_exception());
        }
        printer->Close();
        printer->UnlockPrinter();
    }
    // The RIP file is kept only when every row reached it; an earlier file of
    // the same name stays otherwise.
    if (m_ripOpened && printer != nullptr) {
        try {
            printer->CloseRipFileOutput();
        } catch (...) {
            RecordError(std::current_exception());
        }
    }
    m_ripOpened = false;
    m_jobBegun = false;
}

// Runs once per job: a later call, such as Print's after a failed end, leaves the first record as
// it is. The record needs m_job's results and the row count, so the job is cleared last.
void CPrintEngine::FinishJob(int stopReason) {
    if (m_finished) {
        return;
    }
    m_finished = true;
    // The record comes after the output's end, which may still fail the job.
    EndOutput();
    m_stopReason = stopReason;
    CPrinterBase* printer = Printer();
    if (m_choice.toPrinter && printer != nullptr) {
        const double v = printer->VerResolution();
        const double h = printer->HorResolution();
        // Square metres of the rows counted so far, so a stopped job records only what it reached.
        // At 720 dpi, 10000 rows are 0.353 m and 7200 dots are 0.254 m, which make about 0.09.
        m_printedArea =
            (m_rowsDone.load() / (v * kInchesPerMetre)) * (m_nWidth / (h * kInchesPerMetre));
        const int failure =
            Calibration().EndPrintRecord(m_printedArea, m_fileList, m_profileKey, stopReason);
        if (failure != 0) {
            m_context.ShowMessage(m_context.LoadString(failure), MB_OK | MB_ICONERROR);
        }
    }
    StopThreads();
    m_job.Clear();
}
