#pragma once
// The signals that ask a program to end (a session ending, a terminal
// closing, kill's default, Ctrl+C) stop running work as a cancel does, so a
// print ends with its unfinished files removed and its record closed rather
// than the program dying halfway. A file-size limit fails the write that
// passes it, with the write's error, instead of killing the program.

#include <csignal>

namespace orv {

// Catches SIGTERM, SIGHUP and SIGINT and ignores SIGXFSZ. The handler marks
// the request and, when `wakeFd` is a descriptor, writes one byte to it (a
// pipe an event loop watches). Installing again replaces the descriptor.
void InstallStopSignals(int wakeFd = -1);
// Puts the default actions back (the request stays as it is).
void RemoveStopSignals();

// Whether one of the signals came since the start or the last clear.
bool StopRequested();
void ClearStopRequest();
// The request as a flag a signal-driven poll reads.
const volatile std::sig_atomic_t* StopRequestFlag();

// Whether the window program is ending: from a stop signal until its close
// is refused, and once its main loop has returned. Nothing new is begun
// then: what ends the window would otherwise make it again (a printer, with
// what its making says) while the program ends.
bool ProgramEnding();
void SetProgramEnding(bool ending);

}  // namespace orv
