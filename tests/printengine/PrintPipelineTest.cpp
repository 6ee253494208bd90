// The print engine end to end: layouts of ImageMagick pictures saved as a
// job, printed through the recording printer and the identity calibration,
// to a RIP file and the printer; cancelling, failing images, empty layouts.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <concepts>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "color/ColorManager.h"
#include "halftone/IdentityCalibration.h"
#include "halftone/InkCalibration.h"
#include "halftone/InkDefine.h"
#include "layout/LayoutHost.h"
#include "layout/LayoutModel.h"
#include "layout/LayoutStrings.h"
#include "platform/CLocale.h"
#include "platform/Context.h"
#include "platform/Errors.h"
#include "platform/Executor.h"
#include "platform/Profile.h"
#include "platform/StopSignals.h"
#include "platform/Strings.h"
#include "printengine/PrintEngine.h"
#include "printengine/PrintJobFile.h"
#include "printengine/RipFile.h"
#include "printers/ClientDllPrinter.h"
#include "printers/FakeClientLibrary.h"
#include "printers/PrinterBase.h"
#include "printers/testing/RecordingPrinter.h"
#include "proddb/ProduceDB.h"
#include "support/CancelAtStepProgress.h"
#include "support/Capture.h"
#include "support/DamagedTiff.h"
#include "support/DatabaseCalibration.h"
#include "support/RecordingMessageSink.h"
#include "support/StopSignalsInstalled.h"
#include "support/TempDir.h"
#include "system/RipReading.h"

using orv::test::TempDir;

namespace {

namespace fs = std::filesystem;

// The pixels ImageMagick reads back from a file, as RGB bytes.
std::vector<std::uint8_t> ReadRgb(const std::string& path, int& w, int& h) {
    std::vector<std::uint8_t> out;
    FILE* p = popen(("convert '" + path + "' -depth 8 ppm:-").c_str(), "r");
    if (p == nullptr) {
        return out;
    }
    int maxval = 0;
    if (std::fscanf(p, "P6 %d %d %d", &w, &h, &maxval) == 3) {
        std::fgetc(p);
        out.resize(static_cast<std::size_t>(w) * h * 3);
        if (std::fread(out.data(), 1, out.size(), p) != out.size()) {
            out.clear();
        }
    }
    pclose(p);
    return out;
}

// Services of one print: its own profile naming the recording printer, the
// colour engine, a recording sink and a progress double installed in the
// default context (the calibration makes its printer there).
struct PrintServices {
    orv::Context& context = orv::Context::Default();
    std::shared_ptr<CProfile> previous = context.Profile();
    std::shared_ptr<CProfile> profile = std::make_shared<CProfile>();
    orv::RecordingMessageSink sink;
    orv::CancelAtStepProgress progress;
    std::unique_ptr<ScopedRecordingPrinter> registration;

    explicit PrintServices(int dpi = 144) {
        if (!g_colorManager.IsReady()) {
            g_colorManager.LoadSettings();
        }
        auto inks = std::make_shared<CInkDefine>();
        EXPECT_EQ(inks->Load(std::filesystem::path(ORV_PROGRAM_DIR) / "InkDefine.dat"), 1);
        SetProcessInkDefine(inks);
        profile->WriteProfileString("DigitalPrinter", "PrinterName", CRecordingPrinter::kName);
        profile->WriteProfileInt(CRecordingPrinter::kName, "HorResolution", dpi);
        profile->WriteProfileInt(CRecordingPrinter::kName, "VerResolution", dpi);
        context.SetProfile(profile);
        context.SetMessageSink(&sink);
        context.SetProgressFactory(&progress);
        registration = std::make_unique<ScopedRecordingPrinter>(context);
    }
    ~PrintServices() {
        registration.reset();
        SetProcessInkDefine(nullptr);
        context.SetProgressFactory(nullptr);
        context.SetMessageSink(nullptr);
        context.SetProfile(previous);
    }
    orv::PrintJobFileOptions Options() const {
        orv::PrintJobFileOptions o;
        o.makeCalibration = [] { return std::make_unique<CIdentityCalibration>(); };
        return o;
    }
};

// A 24-bit TIFF, an 8-bit PCX and a BMP laid out and saved as a job.
struct SampleJob {
    TempDir dir;
    std::vector<std::string> images;
    std::string job;

    explicit SampleJob(const std::string& size = "200x150") {
        const char* makes[] = {"gradient:red-blue -type TrueColor a.tif",
                               "plasma:fractal -seed 7 -colors 200 -type Palette b.pcx",
                               "gradient:yellow-black c.bmp"};
        for (const char* m : makes) {
            const std::string recipe(m);
            const std::string name = recipe.substr(recipe.rfind(' ') + 1);
            images.push_back((dir / name).string());
            const std::string command =
                "convert -size " + size + " " + recipe.substr(0, recipe.rfind(' ')) +
                " -density 100 -units PixelsPerInch '" + images.back() + "'";
            EXPECT_EQ(std::system(command.c_str()), 0) << command;
        }
        CNullLayoutHost host;
        CProfile profile;
        CLayoutModel layout(&host, nullptr, &profile);
        for (const std::string& f : images) {
            layout.Files().AddImageFile(f);
        }
        EXPECT_EQ(layout.m_pBlocks.size(), 3U);
        job = (dir / "sample.pjf").string();
        EXPECT_TRUE(layout.Files().WriteJobFile(job));
    }
};

// Opens the job and prints it with an engine the test keeps, so the
// printer's rows can be read afterwards.
struct EnginePrint {
    CNullLayoutHost host;
    CLayoutModel layout;
    std::unique_ptr<CPrintEngine> engine;
    PrintOutcome outcome = PrintOutcome::Failed;

    EnginePrint(PrintServices& services, const std::string& job,
                const orv::PrintJobFileOptions& options)
        : layout(&host, nullptr, services.profile.get()) {
        layout.Files().OpenJobFile(job, false);
        engine = std::make_unique<CPrintEngine>(services.context,
                                                std::make_unique<CIdentityCalibration>());
        engine->SetBandBudgetBytes(options.bandBudgetBytes);
        orv::FixedPrintJobPrompt prompt(options);
        outcome = engine->Print(layout.ReadView(), prompt);
    }
    CRecordingPrinter& Printer() { return dynamic_cast<CRecordingPrinter&>(*engine->Printer()); }
};

// An opened job and an engine printing to a printer of the test's own, in
// bands of a few rows; a document's pages open as orvane-print opens them.
// The engine's start makes the printer of the settings: the test's printer
// takes its place afterwards.
template <typename Printer>
struct EngineOnPrinter {
    CWindowlessLayoutHost host;
    CLayoutModel layout;
    std::unique_ptr<CPrintEngine> engine;
    Printer* printer = nullptr;

    template <typename... Args>
    EngineOnPrinter(PrintServices& services, const std::string& job, Args&&... args)
        : EngineOnPrinter(services, job, std::make_unique<CIdentityCalibration>(),
                          std::forward<Args>(args)...) {}
    // Through the calibration given, which may log the job.
    template <std::derived_from<CIdentityCalibration> Calibration, typename... Args>
    EngineOnPrinter(PrintServices& services, const std::string& job,
                    std::unique_ptr<Calibration> calibration, Args&&... args)
        : layout(&host, nullptr, services.profile.get()) {
        layout.Files().OpenJobFile(job, false);
        CIdentityCalibration& identity = *calibration;
        engine = std::make_unique<CPrintEngine>(services.context, std::move(calibration));
        auto own = std::make_unique<Printer>(services.context, std::forward<Args>(args)...);
        printer = own.get();
        identity.SetPrinter(std::move(own));
        engine->SetBandBudgetBytes(3000);
    }
    PrintOutcome Print(const orv::PrintJobFileOptions& options) {
        orv::FixedPrintJobPrompt prompt(options);
        return Print(prompt);
    }
    PrintOutcome Print(orv::IPrintJobPrompt& prompt) {
        return engine->Print(layout.ReadView(), prompt);
    }
};

}  // namespace

TEST(PrintPipelineTest, RipFileCarriesThePrintersGeometryAndThePicturesInk) {
    PrintServices services;
    SampleJob sample;
    const std::string rip = (sample.dir / "out.rip").string();
    auto options = services.Options();
    options.toPrinter = false;
    options.ripPath = rip;
    ASSERT_EQ(orv::PrintJobFile(services.context, sample.job, options), PrintOutcome::Completed);
    EXPECT_EQ(g_printerBusy.load(), 0);
    CRipFile file;
    ASSERT_EQ(file.Open(rip), 1);
    const RipFileHeader& h = *file.GetHeader();
    EXPECT_EQ(h.m_strPrinterName, CRecordingPrinter::kName);
    EXPECT_EQ(h.m_nChannels, 4);
    EXPECT_EQ(h.m_strInkName[0], "C");
    EXPECT_EQ(h.m_strInkName[3], "K");
    EXPECT_EQ(h.m_nRows, static_cast<int>(h.m_dHeight * 144 / 25.4));
    EXPECT_EQ(h.m_nWidthDots, static_cast<int>(h.m_dWidth * 144 / 25.4));
    EXPECT_EQ(h.m_nLeftDots, static_cast<int>(144 * h.m_dLeft / 25.4));
    EXPECT_EQ(h.m_nTopRows, static_cast<int>(144 * h.m_dTop / 25.4));
    EXPECT_GT(h.m_nPreviewWidth, 0);

    // Ink of the pictures through the colour engine and the identity curve
    // (amount 10 v of 2550: a dot with probability v / 255), against the dots.
    std::array<double, 4> expected{};
    for (const std::string& image : sample.images) {
        int w = 0;
        int hgt = 0;
        const auto rgb = ReadRgb(image, w, hgt);
        ASSERT_FALSE(rgb.empty()) << image;
        std::vector<std::uint8_t> cmyk(static_cast<std::size_t>(w) * hgt * 4);
        ASSERT_EQ(g_colorManager.TransformRow(rgb.data(), kFormatRgb8, cmyk.data(), kFormatCmyk8,
                                              static_cast<unsigned>(w * hgt), -1),
                  1);
        // Each picture spans its size at 100 dpi, printed at 144 dpi.
        const double dotsPerPixel = (144.0 / 100) * (144.0 / 100);
        for (std::size_t i = 0; i < cmyk.size(); ++i) {
            expected[i % 4] += cmyk[i] / 255.0 * dotsPerPixel;
        }
    }
    std::array<double, 4> dots{};
    for (int r = 0; r < h.m_nRows; ++r) {
        for (int c = 0; c < 4; ++c) {
            const std::uint8_t* row = file.ReadChunk(r, c);
            ASSERT_NE(row, nullptr);
            for (std::int64_t b = 0; b < h.RowBytes(); ++b) {
                dots[static_cast<std::size_t>(c)] += __builtin_popcount(row[b]);
            }
        }
    }
    for (std::size_t c = 0; c < 4; ++c) {
        EXPECT_NEAR(dots[c], expected[c], 0.02 * expected[c] + 50) << "channel " << c;
    }
}

// Printer and RIP file at once: what the printer received is what the RIP
// file holds, row by row, channel by channel; again with bands of a few rows.
TEST(PrintPipelineTest, PrinterRowsEqualTheRipFileChunksWhateverTheBandSize) {
    for (const std::size_t budget : {std::size_t{0}, std::size_t{2000}}) {
        SCOPED_TRACE(budget);
        PrintServices services;
        SampleJob sample("90x60");
        const std::string rip = (sample.dir / "both.rip").string();
        auto options = services.Options();
        options.ripPath = rip;
        options.bandBudgetBytes = budget;
        EnginePrint print(services, sample.job, options);
        ASSERT_EQ(print.outcome, PrintOutcome::Completed);
        if (budget != 0) {
            EXPECT_GT(print.engine->BandsRendered(), 10);
        }
        const auto rows = print.Printer().Rows();
        CRipFile file;
        ASSERT_EQ(file.Open(rip), 1);
        const RipFileHeader& h = *file.GetHeader();
        ASSERT_EQ(rows.size(), static_cast<std::size_t>(h.m_nRows) * 4);
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const int r = static_cast<int>(i / 4);
            const int c = static_cast<int>(i % 4);
            EXPECT_EQ(rows[i].row, h.m_nTopRows + r);
            EXPECT_EQ(rows[i].channel, c);
            const std::uint8_t* chunk = file.ReadChunk(r, c);
            ASSERT_NE(chunk, nullptr);
            ASSERT_EQ(rows[i].bytes.size(), static_cast<std::size_t>(h.RowBytes()));
            ASSERT_TRUE(std::equal(rows[i].bytes.begin(), rows[i].bytes.end(), chunk))
                << "row " << r << " channel " << c;
        }
        EXPECT_EQ(print.Printer().JobsBegun(), 1);
        EXPECT_EQ(print.Printer().JobsEnded(), 1);
        EXPECT_EQ(g_printerBusy.load(), 0);

        // Without the printer each row is packed into its own place: the file
        // holds the same rows.
        const std::string alone = (sample.dir / "alone.rip").string();
        options.toPrinter = false;
        options.ripPath = alone;
        EnginePrint ripOnly(services, sample.job, options);
        ASSERT_EQ(ripOnly.outcome, PrintOutcome::Completed);
        CRipFile other;
        ASSERT_EQ(other.Open(alone), 1);
        ASSERT_EQ(other.GetHeader()->m_nRows, h.m_nRows);
        for (int r = 0; r < h.m_nRows; ++r) {
            for (int c = 0; c < 4; ++c) {
                const std::uint8_t* chunk = other.ReadChunk(r, c);
                ASSERT_NE(chunk, nullptr);
                const auto& printed =
                    rows[static_cast<std::size_t>(r) * 4 + static_cast<std::size_t>(c)].bytes;
                ASSERT_TRUE(std::equal(printed.begin(), printed.end(), chunk))
                    << "row " << r << " channel " << c;
            }
        }
    }
}

namespace {

// Holds the output worker at a row until the cancel question has been asked,
// so the question comes in the middle of the job whatever the machine's speed.
struct CancelGate {
    std::mutex mutex;
    std::condition_variable changed;
    bool asked = false;
    int rows = 0;  // rows let through before the gate closes
};

class GatedPrinter : public CRecordingPrinter {
public:
    GatedPrinter(orv::Context& context, CancelGate& gate)
        : CRecordingPrinter(context), m_gate(gate) {}
    void SendChannelLine(const LineDescriptor& line, const BYTE* data) override {
        if (m_calls++ == 4 * m_gate.rows) {
            std::unique_lock lock(m_gate.mutex);
            m_gate.changed.wait(lock, [this] { return m_gate.asked; });
        }
        CRecordingPrinter::SendChannelLine(line, data);
    }

private:
    CancelGate& m_gate;
    int m_calls = 0;
};

// Answers the question Yes and lets the gated row go.
class AnsweringSink : public orv::RecordingMessageSink {
public:
    explicit AnsweringSink(CancelGate& gate) : m_gate(gate) { QueueAnswer(IDYES); }
    int Show(std::string_view text, std::string_view caption, unsigned type) override {
        const int answer = orv::RecordingMessageSink::Show(text, caption, type);
        {
            std::lock_guard lock(m_gate.mutex);
            m_gate.asked = true;
        }
        m_gate.changed.notify_all();
        return answer;
    }

private:
    CancelGate& m_gate;
};

// A job that stopped left the older RIP file of its name whole, none of its
// own temporary files beside it, and the printer free.
void ExpectOlderRipFileKept(const std::string& rip, const fs::path& folder) {
    std::ifstream in(rip, std::ios::binary);
    const std::string content((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(content, "an older job");
    EXPECT_EQ(g_printerBusy.load(), 0);
    for (const auto& entry : fs::directory_iterator(folder)) {
        EXPECT_EQ(entry.path().filename().string().find(fs::path(rip).filename().string() + "."),
                  std::string::npos)
            << entry.path();
    }
}

// Esc once the rows done pass the given count.
class EscAfterRows : public IProgressFactory {
public:
    explicit EscAfterRows(int rows) : m_rows(rows) {}
    std::unique_ptr<IProgressIndicator> Create(int, std::string_view) override {
        struct Indicator : IProgressIndicator {
            int rows;
            bool sent = false;
            explicit Indicator(int r) : rows(r) {}
            int Step(int position) override {
                if (!sent && position > rows) {
                    sent = true;
                    return kEscapeKey;
                }
                return 0;
            }
        };
        return std::make_unique<Indicator>(m_rows);
    }

private:
    int m_rows;
};

}  // namespace

// Esc answered Yes halfway: the output worker stops at its next row, the RIP
// file is not written (an older one stays whole) and the printer is free.
TEST(PrintPipelineTest, CancelAtHalfKeepsTheOlderRipFile) {
    PrintServices services;
    SampleJob sample("120x90");
    const std::string rip = (sample.dir / "kept.rip").string();
    {
        std::ofstream old(rip, std::ios::binary);
        old << "an older job";
    }
    CancelGate gate;
    EngineOnPrinter<GatedPrinter> job(services, sample.job, gate);
    AnsweringSink sink(gate);
    services.context.SetMessageSink(&sink);
    // The job is 120 x 90 pixels at 100 dpi on 144 dpi: 129 rows.
    const int half = 64;
    gate.rows = half;
    EscAfterRows progress(half);
    services.context.SetProgressFactory(&progress);
    auto options = services.Options();
    options.ripPath = rip;
    const PrintOutcome outcome = job.Print(options);
    services.context.SetMessageSink(&services.sink);
    services.context.SetProgressFactory(&services.progress);
    EXPECT_EQ(outcome, PrintOutcome::Cancelled);
    const auto messages = sink.Messages();
    ASSERT_EQ(messages.size(), 1U);
    EXPECT_EQ(messages[0].type & MB_TYPEMASK, MB_YESNO);
    const auto rows = dynamic_cast<CRecordingPrinter&>(*job.engine->Printer()).Rows();
    ASSERT_FALSE(rows.empty());
    EXPECT_LE(rows.back().row - rows.front().row, half);
    EXPECT_LT(rows.size(), static_cast<std::size_t>(job.engine->JobRows()) * 4);
    ExpectOlderRipFileKept(rip, sample.dir.path());
}

namespace {

// Sends this process a real SIGTERM as the given row reaches the printer and
// holds that row until the print has been stopped, so the signal comes in
// the middle of the job whatever the machine's speed.
class SignalAtRowPrinter : public CRecordingPrinter {
public:
    SignalAtRowPrinter(orv::Context& context, int row) : CRecordingPrinter(context), m_row(row) {}
    void SendChannelLine(const LineDescriptor& line, const BYTE* data) override {
        if (m_calls++ == 4 * m_row) {
            ::kill(::getpid(), SIGTERM);
            // The bound only keeps a print that never stops from hanging the test.
            const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (GetStopFlag() == 0 && std::chrono::steady_clock::now() < giveUp) {
                std::this_thread::yield();
            }
        }
        CRecordingPrinter::SendChannelLine(line, data);
    }

private:
    int m_row;
    int m_calls = 0;
};

}  // namespace

// The program is told to end (the session closes) halfway through a window's
// print: the print stops as Esc answered Yes does, with no question asked;
// the RIP file is not written and the printer is free.
TEST(PrintPipelineTest, ASignalToEndTheProgramStopsThePrintAsACancel) {
    orv::test::StopSignalsInstalled handlers;
    PrintServices services;
    SampleJob sample("120x90");
    const std::string rip = (sample.dir / "kept.rip").string();
    std::ofstream(rip, std::ios::binary) << "an older job";
    // The job is 129 rows: the signal comes at the 64th.
    EngineOnPrinter<SignalAtRowPrinter> job(services, sample.job, 64);
    auto options = services.Options();
    options.ripPath = rip;
    EXPECT_EQ(job.Print(options), PrintOutcome::Cancelled);
    EXPECT_TRUE(orv::StopRequested());
    EXPECT_EQ(services.sink.Messages().size(), 0U);
    const auto rows = job.printer->Rows();
    ASSERT_FALSE(rows.empty());
    EXPECT_LT(rows.size(), static_cast<std::size_t>(job.engine->JobRows()) * 4);
    ExpectOlderRipFileKept(rip, sample.dir.path());
}

namespace {

// The Print Job dialog answered by the options; the Stop Reason dialog by
// the reason given.
class StopReasonPrompt : public orv::FixedPrintJobPrompt {
public:
    StopReasonPrompt(const orv::PrintJobFileOptions& options, int reason)
        : orv::FixedPrintJobPrompt(options), m_reason(reason) {}
    int AskStopReason(CAdoConnection* /*connection*/) override {
        ++asked;
        return m_reason;
    }
    int asked = 0;

private:
    int m_reason;
};

}  // namespace

// With production logging on, a print stopped halfway records why: the
// reason the operator chose after Esc answered Yes, or none (NULL, not a
// reason of the list) when the program was told to end and nobody is there
// to be asked.
TEST(PrintPipelineTest, ALoggedPrintThatStopsRecordsTheReasonChosenOrNoneForASignal) {
    PrintServices services;
    SampleJob sample("120x90");
    const fs::path folder = sample.dir / "program";
    fs::create_directories(folder);
    CProduceDB db(*services.profile, &services.sink, folder);
    ASSERT_TRUE(db.CreateDatabase());
    // Reason 3, after the two the database is made with.
    ASSERT_TRUE(
        db.m_connection.Execute("INSERT INTO StopReason (Reason) VALUES (?)", {"Head strike"}));
    const auto options = services.Options();
    // The job is 129 rows: each print stops at the 64th.
    const int half = 64;
    {
        SCOPED_TRACE("Esc answered Yes");
        CancelGate gate;
        gate.rows = half;
        EngineOnPrinter<GatedPrinter> job(
            services, sample.job, std::make_unique<orv::test::DatabaseCalibration>(db), gate);
        AnsweringSink sink(gate);
        services.context.SetMessageSink(&sink);
        EscAfterRows progress(half);
        services.context.SetProgressFactory(&progress);
        StopReasonPrompt prompt(options, 3);
        EXPECT_EQ(job.Print(prompt), PrintOutcome::Cancelled);
        services.context.SetMessageSink(&services.sink);
        services.context.SetProgressFactory(&services.progress);
        EXPECT_EQ(prompt.asked, 1);
    }
    {
        SCOPED_TRACE("SIGTERM");
        orv::test::StopSignalsInstalled handlers;
        EngineOnPrinter<SignalAtRowPrinter> job(
            services, sample.job, std::make_unique<orv::test::DatabaseCalibration>(db), half);
        StopReasonPrompt prompt(options, 3);
        EXPECT_EQ(job.Print(prompt), PrintOutcome::Cancelled);
        EXPECT_EQ(prompt.asked, 0);
    }
    EXPECT_EQ(services.sink.Messages().size(), 0U);
    EXPECT_EQ(orv::test::Capture("sqlite3 -batch -nullvalue NULL '" +
                                 (folder / CProduceDB::kFileName).string() +
                                 "' 'SELECT StopReasonID FROM PrintRecord ORDER BY PrintID' 2>&1"),
              "3\nNULL\n");
}

namespace {

// Spoils what a job needs as the printer's job begins, then begins it.
class SpoilingAtBeginPrinter : public CRecordingPrinter {
public:
    SpoilingAtBeginPrinter(orv::Context& context, std::function<void()> spoil)
        : CRecordingPrinter(context), m_spoil(std::move(spoil)) {}
    void BeginJob(int rows, int width, int topOffset, int leftOffset) override {
        if (m_spoil) {
            m_spoil();
        }
        CRecordingPrinter::BeginJob(rows, width, topOffset, leftOffset);
    }

private:
    std::function<void()> m_spoil;
};

// A TIFF of strips of four rows and an EPS drawing laid out and saved as a job.
struct PictureAndDrawingJob {
    TempDir dir;
    fs::path picture = dir / "photo.tif";
    fs::path drawing = dir / "drawing.eps";
    fs::path job = dir / "job.pjf";

    PictureAndDrawingJob() {
        EXPECT_EQ(std::system(("convert -size 120x90 gradient:red-blue -type TrueColor -compress "
                               "lzw -define tiff:rows-per-strip=4 -density 100 -units "
                               "PixelsPerInch '" +
                               picture.string() + "'")
                                  .c_str()),
                  0);
        std::ofstream(drawing) << "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 72 36\n"
                                  "0 0.5 0 setrgbcolor 4 4 60 28 rectfill\n";
        CWindowlessLayoutHost host;
        CProfile profile;
        CLayoutModel layout(&host, nullptr, &profile);
        layout.Files().AddImageFile(picture.string());
        layout.Files().AddImageFile(drawing.string());
        EXPECT_EQ(layout.m_pBlocks.size(), 2U);
        EXPECT_TRUE(layout.Files().WriteJobFile(job.string()));
    }
};

}  // namespace

// With production logging on, a print that one of its stages fails is never
// recorded as finished: the job is spoiled once the layout has read it (a
// picture damaged or removed, a drawing that reads another file) or as the
// printer's job begins (the RIP file's folder removed), or the printer fails
// as the job ends (a port's last write, a client library that refuses the
// task's last row, both handed over after the last row was output, or one
// that refuses to print the task's rows when they are flushed). The Stop
// Reason question is asked as after a cancel; without an answer the record
// says the job failed (reason 2), with one it keeps the operator's reason.
TEST(PrintPipelineTest, ALoggedPrintThatAStageFailsIsRecordedAsFailed) {
    PrintServices services;
    TempDir program;
    CProduceDB db(*services.profile, &services.sink, program.path());
    ASSERT_TRUE(db.CreateDatabase());
    // Reason 3, after the two the database is made with.
    ASSERT_TRUE(
        db.m_connection.Execute("INSERT INTO StopReason (Reason) VALUES (?)", {"Head strike"}));
    using Spoil = std::function<void(const PictureAndDrawingJob&)>;
    const Spoil nothing;
    // Where the dots go: a printer that spoils the job as its job begins, and
    // a RIP file; a port whose last write fails; a client library that
    // refuses the task's last row, or the flush of its rows.
    enum class Output {
        SpoilingPrinterAndRipFile,
        PortFailingAtEnd,
        LibraryRefusingLastRow,
        LibraryRefusingFlush
    };
    const struct {
        const char* name;
        Output output;
        Spoil afterOpen;
        Spoil atBegin;
        int answer;
        const char* stored;
    } cases[] = {
        {"a drawing that reads another file", Output::SpoilingPrinterAndRipFile,
         [](const PictureAndDrawingJob& j) {
             std::ofstream(j.drawing) << "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 72 36\n"
                                         "(/etc/passwd) (r) file 100 string readstring pop pop\n";
         },
         nothing, -1, "2\n"},
        {"a strip of the picture damaged", Output::SpoilingPrinterAndRipFile,
         [](const PictureAndDrawingJob& j) {
             ASSERT_TRUE(
                 orv::test::DamageStrip(j.picture, 10, orv::test::StripDamage::Overwritten));
         },
         nothing, -1, "2\n"},
        {"the picture removed", Output::SpoilingPrinterAndRipFile,
         [](const PictureAndDrawingJob& j) { fs::remove(j.picture); }, nothing, -1, "2\n"},
        {"the RIP file's folder removed", Output::SpoilingPrinterAndRipFile, nothing,
         [](const PictureAndDrawingJob& j) { fs::remove_all(j.dir / "out"); }, -1, "2\n"},
        {"the picture removed, a reason chosen", Output::SpoilingPrinterAndRipFile,
         [](const PictureAndDrawingJob& j) { fs::remove(j.picture); }, nothing, 3, "3\n"},
        {"the port's last write failing", Output::PortFailingAtEnd, nothing, nothing, -1, "2\n"},
        {"the library refusing the last row", Output::LibraryRefusingLastRow, nothing, nothing, -1,
         "2\n"},
        {"the library refusing the last row, a reason chosen", Output::LibraryRefusingLastRow,
         nothing, nothing, 3, "3\n"},
        {"the library refusing the flush", Output::LibraryRefusingFlush, nothing, nothing, -1,
         "2\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        services.sink.Clear();
        PictureAndDrawingJob sample;
        fs::create_directories(sample.dir / "out");
        auto options = services.Options();
        if (c.output == Output::SpoilingPrinterAndRipFile) {
            options.ripPath = (sample.dir / "out" / "job.rip").string();
        }
        StopReasonPrompt prompt(options, c.answer);
        const auto print = [&](auto& job) {
            if (c.afterOpen) {
                c.afterOpen(sample);
            }
            return job.Print(prompt);
        };
        PrintOutcome outcome = PrintOutcome::Completed;
        if (c.output == Output::SpoilingPrinterAndRipFile) {
            std::function<void()> atBegin;
            if (c.atBegin) {
                atBegin = [&] { c.atBegin(sample); };
            }
            EngineOnPrinter<SpoilingAtBeginPrinter> job(
                services, sample.job.string(), std::make_unique<orv::test::DatabaseCalibration>(db),
                atBegin);
            outcome = print(job);
        } else if (c.output == Output::PortFailingAtEnd) {
            EngineOnPrinter<CFailingPortPrinter> job(
                services, sample.job.string(), std::make_unique<orv::test::DatabaseCalibration>(db),
                CFailingPortPrinter::kAtEnd);
            outcome = print(job);
        } else {
            orv::test::FakeClientLibrary library;
            library.channels = 4;
            const bool lastRow = c.output == Output::LibraryRefusingLastRow;
            library.refuseLastRow = lastRow;
            library.flushAnswer = lastRow ? 1 : 0;
            const orv::test::ScopedFakeLibrary installed(library);
            EngineOnPrinter<CClientDllPrinter> job(
                services, sample.job.string(),
                std::make_unique<orv::test::DatabaseCalibration>(db));
            outcome = print(job);
            EXPECT_EQ(static_cast<int>(library.rows.size()),
                      library.taskHeight - (lastRow ? 1 : 0));
            EXPECT_EQ(library.flushes, lastRow ? 0 : 1);
        }
        EXPECT_EQ(outcome, PrintOutcome::Failed);
        EXPECT_EQ(prompt.asked, 1);
        EXPECT_EQ(services.sink.Messages().size(), 1U);
        if (!options.ripPath.empty()) {
            EXPECT_FALSE(fs::exists(options.ripPath));
        }
        EXPECT_EQ(g_printerBusy.load(), 0);
        EXPECT_EQ(
            orv::test::Capture("sqlite3 -batch '" + (program / CProduceDB::kFileName).string() +
                               "' 'SELECT StopReasonID FROM PrintRecord "
                               "ORDER BY PrintID DESC LIMIT 1' 2>&1"),
            c.stored);
    }
}

namespace {

// The Stop Reason question whose dialog fails whenever it is asked (its list
// of reasons cannot be read, say).
class FailingStopReasonPrompt : public orv::FixedPrintJobPrompt {
public:
    using orv::FixedPrintJobPrompt::FixedPrintJobPrompt;
    int AskStopReason(CAdoConnection* /*connection*/) override {
        ++asked;
        throw orv::ErrorAs<std::runtime_error>::Plain(kFailure);
    }
    static constexpr const char* kFailure = "the stop reasons cannot be read";
    int asked = 0;
};

}  // namespace

// With production logging on, a print whose end fails part way (the Stop
// Reason question cannot be asked) after a failure or a cancel ends once:
// the failure is said once, the question asked once and the job recorded
// once, as failed; what kept the question from being asked is said last.
TEST(PrintPipelineTest, ALoggedPrintWhoseEndFailsEndsOnce) {
    PrintServices services;
    TempDir program;
    CProduceDB db(*services.profile, &services.sink, program.path());
    ASSERT_TRUE(db.CreateDatabase());
    const auto options = services.Options();
    {
        SCOPED_TRACE("the picture removed");
        PictureAndDrawingJob sample;
        EngineOnPrinter<CRecordingPrinter> job(
            services, sample.job.string(), std::make_unique<orv::test::DatabaseCalibration>(db));
        fs::remove(sample.picture);
        FailingStopReasonPrompt prompt(options);
        EXPECT_EQ(job.Print(prompt), PrintOutcome::Failed);
        EXPECT_EQ(prompt.asked, 1);
        const auto said = services.sink.Messages();
        ASSERT_EQ(said.size(), 2U);
        EXPECT_NE(said[0].text.find(sample.picture.string()), std::string::npos) << said[0].text;
        EXPECT_EQ(said[1].text, FailingStopReasonPrompt::kFailure);
    }
    {
        SCOPED_TRACE("Esc answered Yes");
        SampleJob sample("120x90");
        // The job is 129 rows: Esc comes at the 64th.
        CancelGate gate;
        gate.rows = 64;
        EngineOnPrinter<GatedPrinter> job(
            services, sample.job, std::make_unique<orv::test::DatabaseCalibration>(db), gate);
        AnsweringSink sink(gate);
        services.context.SetMessageSink(&sink);
        EscAfterRows progress(gate.rows);
        services.context.SetProgressFactory(&progress);
        FailingStopReasonPrompt prompt(options);
        EXPECT_EQ(job.Print(prompt), PrintOutcome::Failed);
        services.context.SetMessageSink(&services.sink);
        services.context.SetProgressFactory(&services.progress);
        EXPECT_EQ(prompt.asked, 1);
        const auto said = sink.Messages();
        ASSERT_EQ(said.size(), 2U);
        EXPECT_EQ(said[0].type & MB_TYPEMASK, MB_YESNO);
        EXPECT_EQ(said[1].text, FailingStopReasonPrompt::kFailure);
    }
    EXPECT_EQ(g_printerBusy.load(), 0);
    EXPECT_EQ(orv::test::Capture("sqlite3 -batch '" + (program / CProduceDB::kFileName).string() +
                                 "' 'SELECT count(*), group_concat(StopReasonID) "
                                 "FROM PrintRecord' 2>&1"),
              "2|2,2\n");
}

namespace {

// Watches a job's start: whether a row of the first band was diffused (the
// diffusion packs each row into its RIP form) and the second band rendered
// while the printer's job began, and whether a row reached the printer before.
class BeginWatchingPrinter : public CRecordingPrinter {
public:
    using CRecordingPrinter::CRecordingPrinter;
    void Watch(const CPrintEngine& engine) { m_engine = &engine; }
    void BeginJob(int rows, int width, int topOffset, int leftOffset) override {
        {
            std::unique_lock lock(m_watch);
            // The bounds only end a wait for what does not come.
            m_packedBeforeBegin =
                m_packed.wait_for(lock, std::chrono::seconds(60), [this] { return m_packs > 0; });
            // A rendered band steps the progress, which wakes this wait.
            m_packed.wait_for(lock, std::chrono::seconds(60),
                              [this] { return m_engine->BandsRendered() >= 2; });
            m_renderedBeforeBegin = m_engine->BandsRendered();
        }
        m_rowsBeforeBegin = RowCount();
        CRecordingPrinter::BeginJob(rows, width, topOffset, leftOffset);
    }
    std::size_t PackRipValues(const std::uint16_t* values, int dots, BYTE* out) const override {
        {
            std::lock_guard lock(m_watch);
            ++m_packs;
        }
        m_packed.notify_all();
        return CRecordingPrinter::PackRipValues(values, dots, out);
    }
    // Wakes the begin to look at the engine again.
    void Poke() const {
        { std::lock_guard lock(m_watch); }
        m_packed.notify_all();
    }
    bool PackedBeforeBegin() const { return m_packedBeforeBegin; }
    int RenderedBeforeBegin() const { return m_renderedBeforeBegin; }
    std::size_t RowsBeforeBegin() const { return m_rowsBeforeBegin; }

private:
    mutable std::mutex m_watch;
    mutable std::condition_variable m_packed;
    mutable int m_packs = 0;
    const CPrintEngine* m_engine = nullptr;
    bool m_packedBeforeBegin = false;
    int m_renderedBeforeBegin = 0;
    std::size_t m_rowsBeforeBegin = 0;
};

// Pokes the printer at every step of the job's progress.
class PokingProgress : public IProgressFactory {
public:
    explicit PokingProgress(const BeginWatchingPrinter& printer) : m_printer(printer) {}
    std::unique_ptr<IProgressIndicator> Create(int, std::string_view) override {
        struct Indicator : IProgressIndicator {
            const BeginWatchingPrinter& printer;
            explicit Indicator(const BeginWatchingPrinter& p) : printer(p) {}
            int Step(int) override {
                printer.Poke();
                return 0;
            }
        };
        return std::make_unique<Indicator>(m_printer);
    }

private:
    const BeginWatchingPrinter& m_printer;
};

}  // namespace

// The first band is handed to the diffusion before the printer's job begins,
// and the bands after it are rendered while it begins, so the printer's start
// does not hold the job up; its rows still reach the printer only after the
// begin.
TEST(PrintPipelineTest, TheFirstBandIsDiffusedWhileThePrintersJobBegins) {
    PrintServices services;
    SampleJob sample("120x90");
    EngineOnPrinter<BeginWatchingPrinter> job(services, sample.job);
    BeginWatchingPrinter& printer = *job.printer;
    printer.Watch(*job.engine);
    PokingProgress progress(printer);
    services.context.SetProgressFactory(&progress);
    auto options = services.Options();
    options.ripPath = (sample.dir / "begin.rip").string();
    const PrintOutcome outcome = job.Print(options);
    services.context.SetProgressFactory(&services.progress);
    EXPECT_EQ(outcome, PrintOutcome::Completed);
    EXPECT_TRUE(printer.PackedBeforeBegin());
    EXPECT_GE(printer.RenderedBeforeBegin(), 2);
    EXPECT_EQ(printer.RowsBeforeBegin(), 0U);
    EXPECT_EQ(printer.JobsBegun(), 1);
    EXPECT_GT(printer.RowCount(), 0U);
}

// A picture that cannot be prepared fails on the preparation worker; the
// one message comes on the printing thread once every worker has ended.
TEST(PrintPipelineTest, CorruptTiffIsReportedOnceOnTheCallingThread) {
    PrintServices services;
    SampleJob sample("90x60");
    CNullLayoutHost host;
    CLayoutModel layout(&host, nullptr, services.profile.get());
    layout.Files().OpenJobFile(sample.job, false);
    fs::resize_file(sample.images[0], 300);
    CPrintEngine engine(services.context, std::make_unique<CIdentityCalibration>());
    auto options = services.Options();
    options.toPrinter = false;
    options.ripPath = (sample.dir / "never.rip").string();
    orv::FixedPrintJobPrompt prompt(options);
    EXPECT_EQ(engine.Print(layout.ReadView(), prompt), PrintOutcome::Failed);
    const auto messages = services.sink.Messages();
    ASSERT_EQ(messages.size(), 1U);
    EXPECT_EQ(messages[0].thread, std::this_thread::get_id());
    EXPECT_FALSE(fs::exists(options.ripPath));
    EXPECT_EQ(g_printerBusy.load(), 0);
}

class CountingPrompt : public orv::IPrintJobPrompt {
public:
    bool AskPrintJob(const orv::PrintJobInfo&, orv::PrintJobChoice&) override {
        ++asked;
        return true;
    }
    int asked = 0;
};

TEST(PrintPipelineTest, EmptyLayoutTakesAndReleasesThePrinterWithoutAsking) {
    PrintServices services;
    CNullLayoutHost host;
    CLayoutModel layout(&host, nullptr, services.profile.get());
    CPrintEngine engine(services.context, std::make_unique<CIdentityCalibration>());
    CountingPrompt prompt;
    EXPECT_EQ(engine.Print(layout.ReadView(), prompt), PrintOutcome::Nothing);
    EXPECT_EQ(prompt.asked, 0);
    EXPECT_EQ(g_printerBusy.load(), 0);
    EXPECT_TRUE(services.sink.Messages().empty());
    EXPECT_FALSE(engine.Printer()->HoldsPrinter());
}

TEST(PrintPipelineTest, SavedJobWithNoBlockPrintsNothingAndSaysSo) {
    PrintServices services;
    TempDir dir;
    const std::string job = (dir / "empty.pjf").string();
    {
        CNullLayoutHost host;
        CLayoutModel layout(&host, nullptr, services.profile.get());
        ASSERT_TRUE(layout.Files().WriteJobFile(job));
    }
    auto options = services.Options();
    options.toPrinter = false;
    options.ripPath = (dir / "none.rip").string();
    EXPECT_EQ(orv::PrintJobFile(services.context, job, options), PrintOutcome::Nothing);
    EXPECT_FALSE(fs::exists(options.ripPath));
    const auto messages = services.sink.Messages();
    ASSERT_EQ(messages.size(), 1U);
    EXPECT_EQ(messages[0].text, LoadString(kIdsEmptyJob));
    EXPECT_EQ(g_printerBusy.load(), 0);
}

TEST(PrintPipelineTest, MissingImageEndsTheHeadlessPrintBeforeAnyOutput) {
    PrintServices services;
    SampleJob sample("60x40");
    fs::remove(sample.images[2]);
    auto options = services.Options();
    options.toPrinter = false;
    options.ripPath = (sample.dir / "none.rip").string();
    EXPECT_EQ(orv::PrintJobFile(services.context, sample.job, options), PrintOutcome::Failed);
    EXPECT_FALSE(fs::exists(options.ripPath));
    EXPECT_EQ(services.sink.Messages().size(), 1U);
    EXPECT_EQ(g_printerBusy.load(), 0);
}

// The operator is told which job did not open and which of its pictures to
// re-save or replace.
TEST(PrintPipelineTest, DamagedPictureEndsTheHeadlessPrintNamingJobAndPicture) {
    PrintServices services;
    SampleJob sample("60x40");
    const std::string& picture = sample.images[0];
    ASSERT_EQ(std::system(("convert '" + picture +
                           "' -compress lzw -define tiff:rows-per-strip=4 '" + picture + "'")
                              .c_str()),
              0);
    ASSERT_TRUE(orv::test::DamageStrip(picture, 3, orv::test::StripDamage::Overwritten));
    auto options = services.Options();
    options.toPrinter = false;
    options.ripPath = (sample.dir / "none.rip").string();
    EXPECT_EQ(orv::PrintJobFile(services.context, sample.job, options), PrintOutcome::Failed);
    EXPECT_FALSE(fs::exists(options.ripPath));
    const auto messages = services.sink.Messages();
    ASSERT_EQ(messages.size(), 1U);
    const std::string pictureText = orv::FormatC(LoadString(kStrPictureUnreadable).c_str(),
                                                 picture.c_str(), LoadString(57368).c_str());
    EXPECT_EQ(messages[0].text.rfind(sample.job, 0), 0U) << messages[0].text;
    EXPECT_NE(messages[0].text.find(pictureText), std::string::npos) << messages[0].text;
    EXPECT_EQ(g_printerBusy.load(), 0);
}

// The shell's "/pt": the job prints on the printer named, whatever the
// settings name; the settings keep their printer. A name no printer answers
// to ends the job before any output.
TEST(PrintPipelineTest, NamedPrinterPrintsTheJobAndTheSettingsKeepTheirs) {
    PrintServices services;
    SampleJob sample("60x40");
    struct Case {
        std::string configured, named;
        bool prints;
    };
    const Case cases[] = {{"NoSuchPrinter", CRecordingPrinter::kName, true},
                          {CRecordingPrinter::kName, "NoSuchPrinter", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.named);
        services.sink.Clear();
        services.profile->WriteProfileString("DigitalPrinter", "PrinterName", c.configured);
        auto options = services.Options();
        options.toPrinter = false;
        options.ripPath = (sample.dir / (c.named + ".rip")).string();
        options.printer = c.named;
        EXPECT_EQ(orv::PrintJobFile(services.context, sample.job, options),
                  c.prints ? PrintOutcome::Completed : PrintOutcome::Failed);
        EXPECT_EQ(services.context.Profile(), services.profile);
        EXPECT_EQ(services.profile->GetProfileString("DigitalPrinter", "PrinterName"),
                  c.configured);
        EXPECT_EQ(g_printerBusy.load(), 0);
        if (c.prints) {
            CRipFile file;
            ASSERT_EQ(file.Open(options.ripPath), 1);
            EXPECT_EQ(file.GetHeader()->m_strPrinterName, CRecordingPrinter::kName);
            EXPECT_TRUE(services.sink.Messages().empty());
        } else {
            EXPECT_FALSE(fs::exists(options.ripPath));
            EXPECT_EQ(services.sink.Messages().size(), 1U);
        }
    }
}

namespace {

// Refuses the second pipeline thread it is asked for.
class RefusingEngine : public CPrintEngine {
public:
    using CPrintEngine::CPrintEngine;

protected:
    std::thread StartPipelineThread(std::function<void()> body) override {
        if (++m_started == 2) {
            throw std::system_error(
                std::make_error_code(std::errc::resource_unavailable_try_again));
        }
        return CPrintEngine::StartPipelineThread(std::move(body));
    }

private:
    int m_started = 0;
};

}  // namespace

TEST(PrintPipelineTest, RefusedThreadEndsTheJobCleanly) {
    PrintServices services;
    SampleJob sample("60x40");
    CNullLayoutHost host;
    CLayoutModel layout(&host, nullptr, services.profile.get());
    layout.Files().OpenJobFile(sample.job, false);
    RefusingEngine engine(services.context, std::make_unique<CIdentityCalibration>());
    auto options = services.Options();
    options.ripPath = (sample.dir / "never.rip").string();
    orv::FixedPrintJobPrompt prompt(options);
    EXPECT_EQ(engine.Print(layout.ReadView(), prompt), PrintOutcome::Failed);
    const auto messages = services.sink.Messages();
    ASSERT_EQ(messages.size(), 1U);
    EXPECT_EQ(messages[0].text, LoadString(kIdsWorkerStartFailed));
    EXPECT_FALSE(fs::exists(options.ripPath));
    EXPECT_EQ(g_printerBusy.load(), 0);
    EXPECT_FALSE(engine.Printer()->HoldsPrinter());
}

namespace {

// A printer whose job cannot begin, as a device that went away does.
class RefusingBeginPrinter : public CRecordingPrinter {
public:
    using CRecordingPrinter::CRecordingPrinter;
    void BeginJob(int, int, int, int) override { throw ErrorId(kErrFileBadData); }
};

}  // namespace

// The begin runs on a worker of its own: its failure still ends the job with
// its one message on the printing thread, no row printed and the printer let go.
TEST(PrintPipelineTest, APrinterWhoseJobCannotBeginEndsTheJobWithItsMessage) {
    PrintServices services;
    SampleJob sample("120x90");
    EngineOnPrinter<RefusingBeginPrinter> job(services, sample.job);
    auto options = services.Options();
    options.ripPath = (sample.dir / "never.rip").string();
    EXPECT_EQ(job.Print(options), PrintOutcome::Failed);
    const auto messages = services.sink.Messages();
    ASSERT_EQ(messages.size(), 1U);
    EXPECT_EQ(messages[0].text, LoadString(kErrFileBadData));
    EXPECT_EQ(job.printer->RowCount(), 0U);
    EXPECT_EQ(g_printerBusy.load(), 0);
    EXPECT_FALSE(job.engine->Printer()->HoldsPrinter());
}

// The crop does not fit the picture, whose data is sound: the picture is
// not named as unreadable, however it is read.
TEST(PrintPipelineTest, CropOutsideThePreparedImageEndsTheJobAsBadData) {
    const struct {
        const char* name;
        const char* size;
        const char* picture;
    } cases[] = {
        {"held in memory", "60x40", "a.tif"},
        {"TIFF read in place", "1500x1400", "a.tif"},
        {"BMP read in place", "1500x1400", "c.bmp"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PrintServices services;
        SampleJob sample(c.size);
        CNullLayoutHost host;
        CLayoutModel layout(&host, nullptr, services.profile.get());
        layout.Files().OpenJobFile(sample.job, false);
        for (const auto& block : layout.m_pBlocks) {
            if (block->m_pszFile && fs::path(*block->m_pszFile).filename() == c.picture) {
                block->m_rcCrop.right += 500;
            }
        }
        CPrintEngine engine(services.context, std::make_unique<CIdentityCalibration>());
        auto options = services.Options();
        options.ripPath = (sample.dir / "never.rip").string();
        orv::FixedPrintJobPrompt prompt(options);
        EXPECT_EQ(engine.Print(layout.ReadView(), prompt), PrintOutcome::Failed);
        const auto messages = services.sink.Messages();
        ASSERT_EQ(messages.size(), 1U);
        EXPECT_EQ(messages[0].text, LoadString(kErrFileBadData));
        EXPECT_FALSE(fs::exists(options.ripPath));
        EXPECT_EQ(g_printerBusy.load(), 0);
    }
}

TEST(PrintEngineSettingsTest, PrinterSectionSetsInkLimitAndSizeRatios) {
    struct Case {
        const char* limit;
        const char* softWidth;
        const char* trueWidth;
        int inkLimit;
        double horizontal;
    };
    const Case cases[] = {{"400", "100", "100", 1020, 1.0},
                          {"250", "101", "100", 637, 1.01},
                          {"-20", "50", "200", 0, 0.25}};
    for (const Case& c : cases) {
        PrintServices services;
        services.profile->WriteProfileString(CRecordingPrinter::kName, "PermitUpperLimitOfTotal",
                                             c.limit);
        services.profile->WriteProfileString(CRecordingPrinter::kName, "SizeAdjustSoftWidth",
                                             c.softWidth);
        services.profile->WriteProfileString(CRecordingPrinter::kName, "SizeAdjustTrueWidth",
                                             c.trueWidth);
        services.profile->WriteProfileString(CRecordingPrinter::kName, "AdjustInk", "1");
        CPrintEngine engine(services.context, std::make_unique<CIdentityCalibration>());
        EXPECT_EQ(engine.InkLimit(), c.inkLimit) << c.limit;
        EXPECT_DOUBLE_EQ(engine.HorizontalRatio(), c.horizontal) << c.softWidth;
        EXPECT_DOUBLE_EQ(engine.VerticalRatio(), 1.0);
        EXPECT_TRUE(engine.AdjustInk());
    }
}

TEST(PrintEngineSettingsTest, FileListHoldsFiveDistinctPathsAndTheKeyNamesTheProfiles) {
    PrintServices services;
    services.profile->WriteProfileString("ICCProfile", "InputRGBProfileName", "rgb.icc");
    CNullLayoutHost host;
    CLayoutModel layout(&host, nullptr, services.profile.get());
    for (const char* path :
         {"/a.tif", "/b.tif", "/a.tif", "/c.tif", "/d.tif", "/e.tif", "/f.tif"}) {
        auto b = std::make_unique<PrintBlock>();
        b->m_pszFile = std::make_shared<const std::string>(path);
        layout.m_pBlocks.PushFront(std::move(b));
    }
    CPrintEngine engine(services.context, std::make_unique<CIdentityCalibration>());
    engine.MakeProfileKey(layout.ReadView());
    EXPECT_EQ(engine.FileList(), "/f.tif_/e.tif_/d.tif_/c.tif_/a.tif_");
    EXPECT_EQ(engine.ProfileKey(),
              std::string("DirectOutput_") + CRecordingPrinter::kName +
                  "_144*144_RGBinputprofile:rgb.icc_CMYKinputprofile:default_Outputprofile:"
                  "default_OutputDensityFile:");
}

// Diffusion with three dot sizes carries a light tint's error past the
// block's edge; paper white outside every block, beside a shorter block and
// below it, gets no dot.
TEST(PrintPipelineTest, PaperWhiteOutsideTheBlocksGetsNoDot) {
    PrintServices services;
    services.profile->WriteProfileInt(CRecordingPrinter::kName, "BitsPerDot", 2);
    services.profile->WriteProfileInt(CRecordingPrinter::kName, "VariableDot", 1);
    const int levels[] = {550, 1173, 2550};
    for (int i = 0; i < 3; ++i) {
        services.profile->WriteProfileInt(CRecordingPrinter::kName,
                                          ("DotLevel" + std::to_string(i)).c_str(), levels[i]);
    }
    TempDir dir;
    CNullLayoutHost host;
    CLayoutModel layout(&host, nullptr, services.profile.get());
    for (const char* size : {"60x120", "60x30"}) {
        const std::string picture = (dir / (std::string(size) + ".tif")).string();
        const std::string command = std::string("convert -size ") + size +
                                    " xc:'rgb(252,252,252)' -type TrueColor -density 100 "
                                    "-units PixelsPerInch '" +
                                    picture + "'";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        layout.Files().AddImageFile(picture);
    }
    ASSERT_EQ(layout.m_pBlocks.size(), 2U);
    const std::string job = (dir / "two.pjf").string();
    ASSERT_TRUE(layout.Files().WriteJobFile(job));
    // In bands of a few rows the band slots are used again and again, and
    // the rows below the shorter block land where its dots were three bands
    // before: a slot must come back to the next band blank.
    for (const std::size_t budget : {std::size_t{0}, std::size_t{2000}}) {
        SCOPED_TRACE(budget);
        auto options = services.Options();
        options.toPrinter = false;
        options.bandBudgetBytes = budget;
        options.ripPath = (dir / "two.rip").string();
        ASSERT_EQ(orv::PrintJobFile(services.context, job, options), PrintOutcome::Completed);
        orv::test::system::RipDots dots;
        ASSERT_TRUE(dots.Read(options.ripPath));
        ASSERT_EQ(dots.header.m_nBitsPerDot, 2);
        // The blocks' places, two dots wider each way for the rounding of the
        // places into dots.
        std::vector<orv::test::system::DotRect> boxes;
        long long inside = 0;
        for (const auto& b : layout.m_pBlocks) {
            orv::test::system::JobBlock place;
            place.x = b->m_dX;
            place.y = b->m_dY;
            place.width = b->m_dWidth;
            place.height = b->m_dHeight;
            const orv::test::system::DotRect r = dots.Place(place);
            boxes.push_back({r.left - 2, r.top - 2, r.right + 2, r.bottom + 2});
            for (int ch = 0; ch < dots.header.m_nChannels; ++ch) {
                inside += dots.Count(ch, r);
            }
        }
        EXPECT_GT(inside, 1000);
        // The shorter block leaves paper white beside the taller one.
        ASSERT_EQ(boxes.size(), 2U);
        ASSERT_NE(boxes[0].bottom, boxes[1].bottom);
        const orv::test::system::DotRect both{
            std::max(boxes[0].left, boxes[1].left), std::max(boxes[0].top, boxes[1].top),
            std::min(boxes[0].right, boxes[1].right), std::min(boxes[0].bottom, boxes[1].bottom)};
        long long outside = 0;
        for (int ch = 0; ch < dots.header.m_nChannels; ++ch) {
            outside += dots.Count(ch, {0, 0, dots.columns, dots.header.m_nRows}) -
                       dots.Count(ch, boxes[0]) - dots.Count(ch, boxes[1]);
            if (both.left < both.right && both.top < both.bottom) {
                outside += dots.Count(ch, both);
            }
        }
        EXPECT_EQ(outside, 0);
    }
}

namespace {

// Counts the steps of the print's own progress and keeps its last position.
class PrintingSteps : public IProgressFactory {
public:
    std::unique_ptr<IProgressIndicator> Create(int rows, std::string_view caption) override {
        struct Indicator : IProgressIndicator {
            PrintingSteps* owner;
            bool printing;
            Indicator(PrintingSteps* o, bool p) : owner(o), printing(p) {}
            int Step(int position) override {
                if (printing) {
                    ++owner->steps;
                    owner->last = position;
                }
                return 0;
            }
        };
        const bool printing = caption == "Printing...";
        if (printing) {
            range = rows;
        }
        return std::make_unique<Indicator>(this, printing);
    }
    std::atomic<int> steps{0};
    std::atomic<int> last{0};
    int range = 0;
};

}  // namespace

// A tall job moves the print's progress in steps of many rows, not once a
// row, and still to its last row.
TEST(PrintPipelineTest, ProgressMovesInStepsAndReachesTheLastRow) {
    PrintServices services;
    SampleJob sample("40x1200");
    PrintingSteps progress;
    services.context.SetProgressFactory(&progress);
    auto options = services.Options();
    options.ripPath = (sample.dir / "tall.rip").string();
    EnginePrint print(services, sample.job, options);
    services.context.SetProgressFactory(&services.progress);
    ASSERT_EQ(print.outcome, PrintOutcome::Completed);
    const int rows = print.engine->JobRows();
    ASSERT_GT(rows, 1000);
    EXPECT_EQ(progress.range, rows);
    EXPECT_EQ(progress.last.load(), rows);
    // Waking the progress for every row gives it several hundred steps (the
    // event lets a few rows through at once); the waits' timeouts and the
    // bands add a few to the two hundred steps of the rows.
    EXPECT_LT(progress.steps.load(), rows / 4);
}

// Bands read, rendered and diffused by several workers, with bands in flight
// at every stage, give the printer the rows one worker gives with two bands
// in flight: one dot size and three, each row of each channel byte for byte.
// A RIP file written alone holds the same rows, from one worker with a single
// band in flight and from several. The blocks of three files start and end
// inside bands, so files are taken and let go between bands read ahead.
TEST(PrintPipelineTest, BandsInFlightOnManyWorkersGiveTheRowsOfOne) {
    PrintServices services;
    SampleJob sample("90x60");
    for (const int bits : {1, 2}) {
        SCOPED_TRACE(bits);
        services.profile->WriteProfileInt(CRecordingPrinter::kName, "BitsPerDot", bits);
        services.profile->WriteProfileInt(CRecordingPrinter::kName, "VariableDot",
                                          bits == 2 ? 1 : 0);
        std::vector<std::vector<CRecordingPrinter::Row>> runs;
        for (const unsigned workers : {1U, 4U}) {
            orv::Executor executor(workers);
            services.context.SetExecutor(&executor);
            {
                auto options = services.Options();
                options.ripPath = (sample.dir / "bands.rip").string();
                options.bandBudgetBytes = 2000;
                EnginePrint print(services, sample.job, options);
                EXPECT_EQ(print.outcome, PrintOutcome::Completed);
                EXPECT_GT(print.engine->BandsRendered(), 10);
                runs.push_back(print.Printer().Rows());
            }
            services.context.SetExecutor(nullptr);
        }
        ASSERT_FALSE(runs[0].empty());
        ASSERT_EQ(runs[0].size(), runs[1].size());
        std::size_t inked = 0;
        for (std::size_t i = 0; i < runs[0].size(); ++i) {
            const CRecordingPrinter::Row& one = runs[0][i];
            const CRecordingPrinter::Row& many = runs[1][i];
            ASSERT_EQ(one.row, many.row) << i;
            ASSERT_EQ(one.channel, many.channel) << i;
            ASSERT_EQ(one.bytes, many.bytes) << "row " << one.row << " channel " << one.channel;
            inked += static_cast<std::size_t>(
                std::count_if(one.bytes.begin(), one.bytes.end(), [](BYTE b) { return b != 0; }));
        }
        EXPECT_GT(inked, runs[0].size());
        for (const unsigned workers : {1U, 4U}) {
            SCOPED_TRACE(workers);
            orv::Executor executor(workers);
            services.context.SetExecutor(&executor);
            const std::string rip = (sample.dir / "alone.rip").string();
            {
                auto options = services.Options();
                options.toPrinter = false;
                options.ripPath = rip;
                options.bandBudgetBytes = 2000;
                EnginePrint print(services, sample.job, options);
                EXPECT_EQ(print.outcome, PrintOutcome::Completed);
                EXPECT_GT(print.engine->BandsRendered(), 10);
            }
            services.context.SetExecutor(nullptr);
            CRipFile file;
            ASSERT_EQ(file.Open(rip), 1);
            ASSERT_EQ(static_cast<std::size_t>(file.GetHeader()->m_nRows) * 4, runs[0].size());
            for (std::size_t i = 0; i < runs[0].size(); ++i) {
                const std::uint8_t* chunk =
                    file.ReadChunk(static_cast<int>(i / 4), static_cast<int>(i % 4));
                ASSERT_NE(chunk, nullptr);
                const auto& printed = runs[0][i].bytes;
                ASSERT_EQ(printed.size(), static_cast<std::size_t>(file.GetHeader()->RowBytes()));
                ASSERT_TRUE(std::equal(printed.begin(), printed.end(), chunk)) << "row " << i / 4;
            }
        }
    }
}
