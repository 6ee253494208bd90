/*
 * Lets printer code talk to a driver function table whose answers a test writes beforehand and
 * whose calls it reads afterwards. ScopedFakeDriver keeps a pointer to the test's
 * FakeDriverLibrary, fills its table with captureless lambdas that go through that pointer, and
 * installs the table until it is destroyed. StartTask has to run before WriteOne, because the
 * width it records decides how many bytes of each row are copied. One fake can be active at a
 * time, and the script object must outlive the scope.
 */
#pragma once
// A scripted driver plug-in in process: answers come from a script (busy
// answers, refusals, a flush that takes a while) and every row and call is
// kept for the test to inspect. Installed while a ScopedFakeDriver lives.

#include <deque>
#include <string>
#include <vector>

#include "printers/DriverDllPrinter.h"
#include "printers/XjpDriverApi.h"

namespace orv::test {

// hasChannels, hasGap and dropRequired are read once, when the table is built; the other script
// fields are read at call time, so a test can change them in the middle of a job.
struct FakeDriverLibrary {
    // Script.
    bool hasChannels = true;
    int channels = 3;
    double horRes = 360;
    double verRes = 720;
    bool hasGap = true;
    int gap = 20;
    int startResult = 1;
    std::deque<int> canWriteAnswers;  // before the default answer 1
    std::deque<int> flushAnswers;     // before the default answer 1
    int writeResult = 1;
    bool dropRequired = false;  // leaves out XJPTaskFlush

    // What the plug-in saw.
    int startWidth = -1;
    int startRows = -1;
    int gapAskedFor = -1;
    int cancels = 0;
    int flushes = 0;
    int driverSets = 0;
    // Holds start, cancel, flush and accepted rows in one sequence, so a test can check their
    // order; CanWriteNext and DriverSet leave no entry.
    std::vector<std::string> calls;
    std::vector<std::vector<std::vector<unsigned char>>> rows;  // rows[i][channel]

    // One bit per dot, rounded up to whole bytes: 20 dots give 27 / 8 = 3.
    std::size_t RowBytes() const { return (static_cast<std::size_t>(startWidth) + 7) / 8; }
};

class ScopedFakeDriver {
public:
    explicit ScopedFakeDriver(FakeDriverLibrary& fake) {
        Current() = &fake;
        XjpFunctionTable& t = m_table;
        if (fake.hasChannels) {
            t.GetColorChannels = [] { return Current()->channels; };
        }
        t.GetMode = [] { return 2; };
        t.GetModeSpec = [](int mode, char* text) {
            // Fills the whole buffer without a terminator: the printer ends the text.
            std::string s = "mode " + std::to_string(mode) + " ";
            for (int i = 0; i < XJP_MODE_SPEC_SIZE; ++i) {
                text[i] = s[static_cast<std::size_t>(i) % s.size()];
            }
            return 1;
        };
        t.GetRes = [](double* h, double* v) {
            *h = Current()->horRes;
            *v = Current()->verRes;
            return 1;
        };
        t.DriverSet = [] {
            ++Current()->driverSets;
            return 1;
        };
        t.StartTask = [](int width, int rows) {
            Current()->startWidth = width;
            Current()->startRows = rows;
            Current()->calls.push_back("start");
            return Current()->startResult;
        };
        t.CancelTask = [] {
            ++Current()->cancels;
            Current()->calls.push_back("cancel");
            return 1;
        };
        if (!fake.dropRequired) {
            t.TaskFlush = [] {
                FakeDriverLibrary& f = *Current();
                ++f.flushes;
                f.calls.push_back("flush");
                // Queued answers 0, 0 give two busy calls and then 1 while the queue stays empty;
                // flushes counts the busy calls too.
                if (!f.flushAnswers.empty()) {
                    const int a = f.flushAnswers.front();
                    f.flushAnswers.pop_front();
                    return a;
                }
                return 1;
            };
        }
        t.WriteOne = [](const unsigned char* const* rows) {
            FakeDriverLibrary& f = *Current();
            // A refused row returns before anything is stored, so rows and calls show accepted
            // rows alone.
            if (f.writeResult != 1) {
                return f.writeResult;
            }
            std::vector<std::vector<unsigned char>> row;
            for (int c = 0; c < f.channels; ++c) {
                row.emplace_back(rows[c], rows[c] + f.RowBytes());
            }
            f.rows.push_back(std::move(row));
            f.calls.push_back("row");
            return 1;
        };
        t.CanWriteNext = [] {
            FakeDriverLibrary& f = *Current();
            if (!f.canWriteAnswers.empty()) {
                const int a = f.canWriteAnswers.front();
                f.canWriteAnswers.pop_front();
                return a;
            }
            return 1;
        };
        if (fake.hasGap) {
            t.GetBlockPrintGap = [](int height, int* gap) {
                Current()->gapAskedFor = height;
                *gap = Current()->gap;
                return 1;
            };
        }
        SetDriverLibraryOverride(&m_table);
    }
    ~ScopedFakeDriver() {
        // The table goes before the pointer, since its lambdas would dereference null once
        // Current() is cleared.
        SetDriverLibraryOverride(nullptr);
        Current() = nullptr;
    }
    ScopedFakeDriver(const ScopedFakeDriver&) = delete;
    ScopedFakeDriver& operator=(const ScopedFakeDriver&) = delete;

private:
    static FakeDriverLibrary*& Current() {
        // A static inside an in-class function is one object for all source files that include
        // this header, and the returned reference lets the constructor and destructor assign it.
        static FakeDriverLibrary* fake = nullptr;
        return fake;
    }
    XjpFunctionTable m_table{};
};

}  // namespace orv::test
