/*
 * Scans the arguments for a request for help or the version, writes the text to the given stream
 * and returns exit code 0.
 */
#include "app/CommandLineHelp.h"

#include <string_view>

std::optional<int> AnswerHelpOrVersion(int argc, const char* const* argv, std::ostream& out) {
    // Argument 0 is the program's own name. The first match decides, wherever it stands: "a.bmp
    // --version --help" prints the version only.
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        if (a == "--version") {
            out << "orvane " << ORV_VERSION << '\n';
            return 0;
        }
        if (a == "--help" || a == "-h") {
            out << "usage: orvane [/nologo] [file ...]\n"
                   "       orvane /p file\n"
                   "       orvane /pt file printer [driver port]\n"
                   "\n"
                   "Opens the files given (pictures, layer documents, print jobs and\n"
                   "templates) in the running Orvane, or starts it with them.\n"
                   "\n"
                   "  /p file       print a saved print job on the configured printer and end\n"
                   "  /pt file printer [driver port]\n"
                   "                print it on that printer and end\n"
                   "  /nologo       start without the splash picture\n"
                   "  --help        show this text and exit\n"
                   "  --version     show the version and exit\n"
                   "\n"
                   "Flags are read without case. A print needs no display. The program\n"
                   "folder is $ORVANE_HOME when set, else $XDG_DATA_HOME/orvane.\n";
            return 0;
        }
    }
    // Since 0 is a real exit code, an empty optional is what tells the caller to go on starting.
    return std::nullopt;
}
