/*
 * Puts a scripted fake behind the printer client's function table, so printer code can run against
 * it in process. The table holds plain function pointers with no context argument, so the lambdas
 * find their script through the single pointer g_fake, and one fake can be active at a time.
 * ScopedFakeLibrary sets that pointer, fills the table and installs it; its destructor undoes
 * both. Answers are read from the FakeClientLibrary object and counts and rows are written back to
 * it, so it has to outlive the scope.
 */
#include "FakeClientLibrary.h"

#include <cstring>
#include <mutex>

#include "printers/ClientDllPrinter.h"
#include "printers/PrinterBase.h"

namespace orv::test {

namespace {

FakeClientLibrary* g_fake = nullptr;

FakeClientLibrary& Fake() {
    // Every call checks that the printer lock is free: the printer must not
    // hold it while it talks to its library.
    if (g_printerLock.try_lock()) {
        g_printerLock.unlock();
    } else {
        g_fake->lockHeldDuringCall = true;
    }
    return *g_fake;
}

void CopyText(const std::string& s, char* out, std::size_t size) {
    // Fills the whole buffer, terminator left out, to show the printer terminates it.
    std::memset(out, 'x', size);
    std::memcpy(out, s.data(), std::min(s.size(), size));
    // A text as long as the buffer gets no terminator; one letter in a buffer of four gives that
    // letter, a zero and two x.
    if (s.size() < size) {
        out[s.size()] = '\0';
    }
}

int WriteOneRow(const unsigned char* const* rows) {
    FakeClientLibrary& f = Fake();
    ++f.writeCalls;
    // Each scripted answer uses up one call without storing the row, so the printer has to offer
    // the row again to get it kept.
    if (!f.writeAnswers.empty()) {
        const int answer = f.writeAnswers.front();
        f.writeAnswers.pop_front();
        return answer;
    }
    // With a height of 3 and two rows kept, 2 + 1 >= 3 refuses the third. Nothing is stored then,
    // so each retry is refused too.
    if (f.refuseLastRow && static_cast<int>(f.rows.size()) + 1 >= f.taskHeight) {
        return -1;
    }
    std::vector<std::vector<unsigned char>> row;
    for (int c = 0; c < f.channels; ++c) {
        // Copies the dots, as the caller may reuse its buffers. The length depends on startWidth,
        // so RequestStartPrint has to come first.
        row.emplace_back(rows[c], rows[c] + f.RowBytes());
    }
    f.rows.push_back(std::move(row));
    return 0;
}

}  // namespace

ScopedFakeLibrary::ScopedFakeLibrary(FakeClientLibrary& fake) {
    g_fake = &fake;
    XjmFunctionTable& t = m_table;
    t.RequestConnect = [] { return Fake().connect; };
    t.GetPrinterName = [](char*, int) { return 1; };
    t.GetPrintAreaWidthInMM = [] { return 1000.0; };
    t.GetColorChannels = [] { return Fake().channels; };
    t.GetModeCapicity = [] { return 1; };
    t.GetModeText = [](int mode, char* text) {
        CopyText(mode == Fake().mode ? Fake().modeText : "?", text, XJM_MODE_TEXT_SIZE);
        return 1;
    };
    t.GetWaveModeCapicity = [] { return 1; };
    t.GetWaveModeText = [](int, char*) { return 1; };
    t.DisConnect = [] { ++Fake().disconnects; };
    t.RequestPrePrint = [] { return Fake().prePrint; };
    t.SetPrintMode = [](int) { return 1; };
    t.SetWaveMode = [](int) { return 1; };
    t.SetBiPrinting = [](int) { return 1; };
    t.SetStartPosition = [](int x, int y) {
        Fake().startX = x;
        Fake().startY = y;
        return 1;
    };
    t.SetSkipEmpty = [](int) { return 1; };
    t.GetPrintMode = [] { return Fake().mode; };
    t.GetWavePrintMode = [] { return 0; };
    t.GetBiPrinting = [] { return 0; };
    t.GetSkipEmpty = [] { return 0; };
    t.GetModeRes = [](double* h, double* v) {
        *h = Fake().horRes;
        *v = Fake().verRes;
        return 1;
    };
    t.RequestStartPrint = [](int width) {
        Fake().startWidth = width;
        return 1;
    };
    t.SetTaskHeight = [](int rows) {
        Fake().taskHeight = rows;
        return 1;
    };
    t.WriteOneRow = WriteOneRow;
    t.RequestFlushing = [] {
        ++Fake().flushes;
        return Fake().flushAnswer;
    };
    t.RequestCancelTask = [] {
        ++Fake().cancels;
        return Fake().cancelResult;
    };
    t.CompleteLength = [] { return 0.0; };
    t.GetTaskStatus = [] {
        FakeClientLibrary& f = Fake();
        // With statusPollsBeforeDone at 2, the first two polls answer 0 and the third answers 1.
        return f.statusPolls++ >= f.statusPollsBeforeDone ? 1 : 0;
    };
    t.GetLastError = [](char* text) {
        CopyText(Fake().lastError, text, XJM_ERROR_TEXT_SIZE);
        return 1;
    };
    // This flag and the two below are read once, here, so changing them later does not alter the
    // table. Without hasDotCapacity or hasModeTag the entry stays null from the value-initialised
    // table.
    if (fake.hasDotCapacity) {
        t.GetVariableDotCapicity = [](int* bits, int* levels, int* codes) {
            FakeClientLibrary& f = Fake();
            *bits = f.bitsPerDot;
            for (int i = 1; i <= 3; ++i) {
                levels[i] = f.levels[i];
                codes[i] = f.codes[i];
            }
            return f.dotCapacity;
        };
    }
    if (fake.hasModeTag) {
        t.GetModeVariableTag = [](int, int* tag) {
            *tag = Fake().modeTag;
            return 1;
        };
    }
    if (fake.dropRequired) {
        t.GetTaskStatus = nullptr;
    }
    SetClientLibraryOverride(&m_table);
}

ScopedFakeLibrary::~ScopedFakeLibrary() {
    // Withdraws the table before the script pointer goes, since its functions have nothing to read
    // once g_fake is null.
    SetClientLibraryOverride(nullptr);
    g_fake = nullptr;
}

}  // namespace orv::test
