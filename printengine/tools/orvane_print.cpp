// orvane-print: prints a saved print job (.pjf) with no window, to the
// configured printer and/or a RIP file. Messages go to standard error; Ctrl+C,
// SIGTERM and SIGHUP are Esc answered Yes. The exit code is 0 only for a job
// that printed whole.
//
//   orvane-print <job.pjf> [--rip FILE] [--printer] [--copies N] [--distance MM]
//                [--identity-calibration] [--quiet]
//
// With --rip alone only the RIP file is written; --printer prints as well.
// --identity-calibration prints every ink unchanged, for a printer that has
// no measured colour data yet. A job that printed says where it went, and on
// a terminal the progress shows; --quiet leaves only the errors.
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "color/ColorManager.h"
#include "core/ops/ImageToolkit.h"
#include "core/tiles/MemoryManager.h"
#include "halftone/IdentityCalibration.h"
#include "halftone/InkCalibration.h"
#include "halftone/InkDefine.h"
#include "layout/TempBlockFiles.h"
#include "platform/CLocale.h"
#include "platform/Context.h"
#include "platform/InterfaceLanguage.h"
#include "platform/Messages.h"
#include "platform/Paths.h"
#include "platform/Profile.h"
#include "platform/Progress.h"
#include "platform/StopSignals.h"
#include "platform/Strings.h"
#include "printengine/PrintEndNotice.h"
#include "printengine/PrintJobFile.h"
#include "printengine/PrintJobOptions.h"
#include "printengine/PrintMarkServices.h"
#include "printengine/TerminalProgress.h"
#include "proddb/ProduceDB.h"

namespace {

constexpr int kIdsAppName = 57344;

// The production-logging switch, read from the database on a thread of its
// own while the job opens: opening the database (with its journal and its
// check) is slow, and the job needs the switch only once it prints. What
// the database has to say is kept and shown at Settle, so it comes before
// anything said after the read began, as when the read came first.
class LoggingSwitchRead {
public:
    LoggingSwitchRead() {
        try {
            m_thread = std::thread([this] { Read(); });
        } catch (const std::system_error&) {
            Read();
        }
    }
    ~LoggingSwitchRead() { Settle(); }
    LoggingSwitchRead(const LoggingSwitchRead&) = delete;
    LoggingSwitchRead& operator=(const LoggingSwitchRead&) = delete;

    // Waits for the read, sets the switch and shows what the database said
    // (from any thread; the first call does it).
    void Settle() {
        std::vector<Said> said;
        {
            std::lock_guard lock(m_settleMutex);
            if (m_settled) {
                return;
            }
            if (m_thread.joinable()) {
                m_thread.join();
            }
            g_produceManageOn = m_on;
            said = m_said.Take();
            for (const Said& m : said) {
                m_shown += m.text.empty() ? 0 : 1;
            }
            m_settled = true;
        }
        for (const Said& m : said) {
            ShowMessageBox(m.text, m.type, m.caption);
        }
    }
    // Messages of the database that Settle shows.
    int Shown() const {
        std::lock_guard lock(m_settleMutex);
        return m_shown;
    }

private:
    struct Said {
        std::string text;
        std::string caption;
        unsigned type;
    };
    class Recorder : public IMessageSink {
    public:
        int Show(std::string_view text, std::string_view caption, unsigned type) override {
            std::lock_guard lock(m_mutex);
            m_said.push_back({std::string(text), std::string(caption), type});
            return orv::SafeAnswer(type);
        }
        std::vector<Said> Take() {
            std::lock_guard lock(m_mutex);
            return std::exchange(m_said, {});
        }

    private:
        std::mutex m_mutex;
        std::vector<Said> m_said;
    };

    void Read() {
        CProduceDB database(*AppProfile(), &m_said, {});
        m_on = database.IsProduceManageOn();
    }

    Recorder m_said;
    int m_on = 0;
    mutable std::mutex m_settleMutex;
    bool m_settled = false;
    int m_shown = 0;
    std::thread m_thread;
};

// Messages on standard error; the cancel question is answered Yes once a stop
// signal (Ctrl+C, SIGTERM, SIGHUP) came.
class StderrSink : public IMessageSink {
public:
    // What the database read says goes before the next message.
    void SettleFirst(LoggingSwitchRead* read) { m_settleFirst = read; }

    int Show(std::string_view text, std::string_view /*caption*/, unsigned type) override {
        if (LoggingSwitchRead* read = m_settleFirst.load()) {
            read->Settle();
        }
        if (!text.empty()) {
            std::lock_guard lock(m_mutex);
            // What was said last is not said again: a printer library refused
            // where it lies is told as the printer is made, and again by the
            // print that fails on it.
            if (text != m_last) {
                std::cerr << "orvane-print: " << text << '\n';
                m_last = text;
            }
            ++m_shown;
        }
        if ((type & MB_TYPEMASK) == MB_YESNO) {
            return orv::StopRequested() ? IDYES : IDNO;
        }
        return orv::SafeAnswer(type);
    }
    int Shown() const {
        std::lock_guard lock(m_mutex);
        return m_shown;
    }

private:
    std::atomic<LoggingSwitchRead*> m_settleFirst{nullptr};
    mutable std::mutex m_mutex;
    std::string m_last;
    int m_shown = 0;
};

// Every job that did not print says why: the reason already shown, or what
// became of it.
void SayWhyNotPrinted(const StderrSink& sink, int shownBefore, PrintOutcome outcome,
                      const std::string& job) {
    if (outcome == PrintOutcome::Completed ||
        (outcome == PrintOutcome::Failed && sink.Shown() > shownBefore)) {
        return;
    }
    orv::PrintEnd end;
    end.outcome = outcome;
    end.job = job;
    for (const std::string& line : orv::PrintEndLines(end)) {
        std::cerr << "orvane-print: " << line << '\n';
    }
}

constexpr const char* kUsage =
    "usage: orvane-print <job.pjf> [--rip FILE] [--printer] [--copies N] [--distance MM]\n"
    "                    [--identity-calibration] [--quiet]\n";

constexpr int kStrUnknownOption = 66040;  // "unknown option \"%s\"; ..."
constexpr int kStrOptionValue = 66041;    // "option \"%s\" needs a value: ..."
constexpr int kStrBadCopies = 66042;      // "\"%s\" is not a number of copies: ..."
constexpr int kStrBadDistance = 66043;    // "\"%s\" is not a distance: ..."
constexpr int kStrSecondJob = 66044;      // "one print job at a time: ..."
constexpr int kStrNoJob = 66045;          // "no print job given: ..."

// The usage, after the line that names what was wrong with the command line.
int Usage(int id, const std::string& named = {}, const std::string& value = {}) {
    std::cerr << "orvane-print: "
              << orv::FormatC(LoadString(id).c_str(), named.c_str(), value.c_str()) << '\n'
              << kUsage;
    return 2;
}

int Help() {
    std::cout << kUsage
              << "Prints a saved print job with no window: to the configured printer, and\n"
                 "into a RIP file with --rip (only there unless --printer is given too).\n"
                 "\n"
                 "  --rip FILE              also write the dots into this RIP file\n"
                 "  --printer               print on the printer as well as into the RIP file\n"
                 "  --copies N              copies, 1 to 100\n"
                 "  --distance MM           distance between copies\n"
                 "  --identity-calibration  print every ink unchanged (no colour data needed)\n"
                 "  --quiet                 print only errors\n"
                 "  --help, --version       show this text or the version and exit\n"
                 "\n"
                 "Ctrl+C, SIGTERM or SIGHUP stops the job as a cancel does. The exit code\n"
                 "is 0 only for a job printed whole.\n";
    return 0;
}

bool ParseNumber(const char* text, double& out) {
    char* end = nullptr;
    out = std::strtod(text, &end);
    return end != text && *end == '\0';
}

}  // namespace

int main(int argc, char** argv) {
    // The language the window would speak in this environment, from the
    // first word on.
    SetLanguage(EnvironmentLanguage());
    std::string job;
    orv::PrintJobFileOptions options;
    bool printer = false;
    bool quiet = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const bool takesValue = a == "--rip" || a == "--copies" || a == "--distance";
        if (takesValue && i + 1 >= argc) {
            return Usage(kStrOptionValue, a);
        }
        double number = 0;
        if (a == "--rip") {
            options.ripPath = argv[++i];
        } else if (a == "--identity-calibration") {
            options.makeCalibration = [] { return std::make_unique<CIdentityCalibration>(); };
        } else if (a == "--help" || a == "-h") {
            return Help();
        } else if (a == "--version") {
            std::cout << "orvane-print " << ORV_VERSION << '\n';
            return 0;
        } else if (a == "--quiet" || a == "-q") {
            quiet = true;
        } else if (a == "--printer") {
            printer = true;
        } else if (a == "--copies") {
            const std::string value = argv[++i];
            if (!ParseNumber(value.c_str(), number) || number < 1 || number > 100 ||
                number != static_cast<int>(number)) {
                return Usage(kStrBadCopies, value);
            }
            options.copies = static_cast<int>(number);
        } else if (a == "--distance") {
            const std::string value = argv[++i];
            if (!ParseNumber(value.c_str(), number) || !(number >= 0) || number > 100000) {
                return Usage(kStrBadDistance, value);
            }
            options.copyDistance = number;
        } else if (!a.empty() && a[0] == '-') {
            return Usage(kStrUnknownOption, a);
        } else if (!job.empty()) {
            return Usage(kStrSecondJob, job, a);
        } else {
            job = a;
        }
    }
    if (job.empty()) {
        return Usage(kStrNoJob);
    }
    // Mark and colour-bar files live in a folder of this process: folders
    // that ended processes left go now, this one's when the tool ends.
    DeleteTempFiles();
    struct TempFolderGuard {
        ~TempFolderGuard() { RemoveTempBlockFolder(); }
    } tempFolder;
    options.toPrinter = options.ripPath.empty() || printer;

    // Ctrl+C, a closed terminal or kill stop the job as a cancel does; a
    // file-size limit fails the write that passes it.
    orv::InstallStopSignals();
    StderrSink sink;
    orv::CTerminalProgress progress(stderr, !quiet && ::isatty(STDERR_FILENO) != 0,
                                    orv::StopRequestFlag());
    orv::Context& context = orv::Context::Default();
    context.SetMessageSink(&sink);
    context.SetProgressFactory(&progress);

    // Settings and plug-ins come only from a program folder of the user's own.
    if (const std::string refused = orv::ProgramFolderProblemText(); !refused.empty()) {
        std::fprintf(stderr, "%s\n", refused.c_str());
        return 1;
    }
    auto inks = std::make_shared<CInkDefine>();
    if (!inks->Load()) {
        return 1;
    }
    SetProcessInkDefine(inks);
    std::string title = LoadString(kIdsAppName);
    if (title.empty()) {
        title = "orvane";
    }
    SetAppProfile(std::make_shared<CProfile>(orv::ProgramFolder() / (title + ".ini")));
    CMemoryManager memory;
    orv::ScopedMemoryManager installMemory{memory};
    memory.Init();
    CImageToolkit toolkit;
    orv::ScopedImageToolkit installToolkit{toolkit};
    CurrentColorManager().LoadSettings();
    // With production logging on, the job is recorded as the window's prints
    // are: the switch is in place before the engine is made.
    LoggingSwitchRead logging;
    sink.SettleFirst(&logging);
    options.jobOpened = [&logging] { logging.Settle(); };
    // A job's marks and colour-card bars are made anew when it opens: their
    // fields and captions read the printer, the unit and the inks as the
    // window does.
    orv::InstallPrintMarkServices();

    const int shownBefore = sink.Shown();
    std::string printerName;
    std::string destination;
    options.printerName = &printerName;
    options.destination = &destination;
    const PrintOutcome outcome = orv::PrintJobFile(context, job, options);
    logging.Settle();
    // The database's messages were the program's before the job's own.
    SayWhyNotPrinted(sink, shownBefore + logging.Shown(), outcome, job);
    context.SetMessageSink(nullptr);
    context.SetProgressFactory(nullptr);
    if (outcome != PrintOutcome::Completed) {
        return 1;
    }
    if (!quiet) {
        orv::PrintEnd end;
        end.outcome = outcome;
        end.job = job;
        end.ripPath =
            options.ripPath.empty() ? std::string() : orv::WithRipExtension(options.ripPath);
        end.printer = options.toPrinter ? printerName : std::string();
        end.destination = destination;
        for (const std::string& line : orv::PrintEndLines(end)) {
            std::cout << line << '\n';
        }
    }
    return 0;
}
