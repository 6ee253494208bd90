// orvane-psrender: renders one PostScript, EPS or PDF document for the
// program's import, in a process of its own that the import can end at its
// time and memory limits or on Esc, and that ends with the program. Started
// by the import only: the job comes on standard input, messages and images go
// to standard output.
#include "imageio/postscript/PsRenderProcess.h"

int main(int argc, char** argv) {
    return orv::ps::PsRenderMain(argc, argv);
}
