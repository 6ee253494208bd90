#pragma once
// What the user is told when a job ends: where its rows went (the printer and
// its output folder or host, the RIP file), or that it did not print and what
// to do. The window's status bar, the shell's print and orvane-print say it
// in the same words.
#include <string>
#include <vector>

#include "printengine/PrintEngine.h"

namespace orv {

struct PrintEnd {
    PrintOutcome outcome = PrintOutcome::Nothing;
    std::string job;          // the job's file or window title
    std::string printer;      // empty: nothing went to a printer
    std::string destination;  // the printer's output folder, host or port
    std::string ripPath;      // empty: no RIP file was written
};

// One line per place for a job that printed; one line for any other end.
std::vector<std::string> PrintEndLines(const PrintEnd& end);

// The end of a job the engine ran: its printer, where that printer's rows
// go, and the RIP file the Print Job dialog chose.
PrintEnd PrintEndOf(const CPrintEngine& engine, PrintOutcome outcome, std::string job);

}  // namespace orv
