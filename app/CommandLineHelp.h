#pragma once
// The program's answers to "--help" and "--version": they print and end the
// program before anything needs a display.
#include <optional>
#include <ostream>

// The exit code when the arguments ask for help or the version (the text is
// written to out), else nothing and the program starts as usual.
std::optional<int> AnswerHelpOrVersion(int argc, const char* const* argv, std::ostream& out);
