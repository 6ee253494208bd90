// orvane-print: prints a saved print job (.pjf) with no window, to the
// configured printer and/or a RIP file. Messages go to standard error; Ctrl+C
// is Esc answered Yes. The exit code is 0 only for a job that printed whole.
//
//   orvane-print <job.pjf> [--rip FILE] [--printer] [--copies N] [--distance MM]
//                [--identity-calibration] [--quiet]
//
// With --rip alone only the RIP file is written; --printer prints as well.
// --identity-calibration prints every ink unchanged, for a printer that has
// no measured colour data yet. A job that printed says where it went, and on
// a terminal the progress shows; --quiet leaves only the errors.
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>

#include "color/ColorManager.h"
#include "core/ops/ImageToolkit.h"
#include "core/tiles/MemoryManager.h"
#include "halftone/IdentityCalibration.h"
#include "halftone/InkCalibration.h"
#include "halftone/InkDefine.h"
#include "platform/CLocale.h"
#include "platform/Context.h"
#include "platform/Messages.h"
#include "platform/Paths.h"
#include "platform/Profile.h"
#include "platform/Progress.h"
#include "platform/Strings.h"
#include "printengine/PrintJobFile.h"
#include "printengine/PrintJobOptions.h"
#include "printengine/PrintMarkServices.h"
#include "printengine/TerminalProgress.h"

namespace {

constexpr int kIdsAppName = 57344;

volatile std::sig_atomic_t g_interrupted = 0;

extern "C" void OnInterrupt(int) {
    g_interrupted = 1;
}

// Messages on standard error; the cancel question is answered Yes once Ctrl+C came.
class StderrSink : public IMessageSink {
public:
    int Show(std::string_view text, std::string_view /*caption*/, unsigned type) override {
        if (!text.empty()) {
            std::cerr << "orvane-print: " << text << '\n';
            ++m_shown;
        }
        if ((type & MB_TYPEMASK) == MB_YESNO) {
            return g_interrupted ? IDYES : IDNO;
        }
        return orv::SafeAnswer(type);
    }
    int Shown() const { return m_shown; }

private:
    int m_shown = 0;
};

constexpr int kStrNothingPrinted = 62311;
constexpr int kStrJobCancelled = 62312;
constexpr int kStrJobNotPrinted = 62313;

// Every job that did not print says why: the reason already shown, or what
// became of it.
void SayWhyNotPrinted(const StderrSink& sink, int shownBefore, PrintOutcome outcome,
                      const std::string& job) {
    if (outcome == PrintOutcome::Completed) {
        return;
    }
    const int id = outcome == PrintOutcome::Nothing     ? kStrNothingPrinted
                   : outcome == PrintOutcome::Cancelled ? kStrJobCancelled
                                                        : kStrJobNotPrinted;
    if (outcome == PrintOutcome::Failed && sink.Shown() > shownBefore) {
        return;
    }
    std::cerr << "orvane-print: " << orv::FormatC(LoadString(id).c_str(), job.c_str()) << '\n';
}

constexpr const char* kUsage =
    "usage: orvane-print <job.pjf> [--rip FILE] [--printer] [--copies N] [--distance MM]\n"
    "                    [--identity-calibration] [--quiet]\n";

int Usage() {
    std::cerr << kUsage;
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
                 "Ctrl+C stops the job. The exit code is 0 only for a job printed whole.\n";
    return 0;
}

bool ParseNumber(const char* text, double& out) {
    char* end = nullptr;
    out = std::strtod(text, &end);
    return end != text && *end == '\0';
}

}  // namespace

int main(int argc, char** argv) {
    std::string job;
    orv::PrintJobFileOptions options;
    bool printer = false;
    bool quiet = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        const bool hasValue = i + 1 < argc;
        double number = 0;
        if (a == "--rip" && hasValue) {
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
        } else if (a == "--copies" && hasValue) {
            if (!ParseNumber(argv[++i], number) || number < 1 || number > 100 ||
                number != static_cast<int>(number)) {
                return Usage();
            }
            options.copies = static_cast<int>(number);
        } else if (a == "--distance" && hasValue) {
            if (!ParseNumber(argv[++i], number) || !(number >= 0) || number > 100000) {
                return Usage();
            }
            options.copyDistance = number;
        } else if (!a.empty() && a[0] != '-' && job.empty()) {
            job = a;
        } else {
            return Usage();
        }
    }
    if (job.empty()) {
        return Usage();
    }
    options.toPrinter = options.ripPath.empty() || printer;

    std::signal(SIGINT, OnInterrupt);
    StderrSink sink;
    orv::CTerminalProgress progress(stderr, !quiet && ::isatty(STDERR_FILENO) != 0, &g_interrupted);
    orv::Context& context = orv::Context::Default();
    context.SetMessageSink(&sink);
    context.SetProgressFactory(&progress);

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
    // A job's marks are made anew when it opens: their fields read the
    // printer and the unit as the window does.
    orv::InstallPrintMarkServices();

    const int shownBefore = sink.Shown();
    std::string printerName;
    std::string destination;
    options.printerName = &printerName;
    options.destination = &destination;
    const PrintOutcome outcome = orv::PrintJobFile(context, job, options);
    SayWhyNotPrinted(sink, shownBefore, outcome, job);
    context.SetMessageSink(nullptr);
    context.SetProgressFactory(nullptr);
    if (outcome != PrintOutcome::Completed) {
        return 1;
    }
    if (!quiet) {
        if (!options.ripPath.empty()) {
            std::error_code ec;
            const std::string named = orv::WithRipExtension(options.ripPath);
            const std::filesystem::path rip = std::filesystem::absolute(named, ec);
            std::cout << "RIP file: " << (ec ? named : rip.string()) << '\n';
        }
        if (options.toPrinter) {
            std::cout << "Printed on " << printerName;
            if (!destination.empty()) {
                std::cout << ": " << destination;
            }
            std::cout << '\n';
        }
    }
    return 0;
}
