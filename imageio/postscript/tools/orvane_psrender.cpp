// orvane-psrender: renders one PostScript, EPS or PDF document for the
// program's import, in a process of its own that the import can end at its
// time and memory limits or on Esc. Started by the import only: the job comes
// on standard input, messages and images go to standard output.
#include "imageio/postscript/PsRenderProcess.h"

int main() {
    return orv::ps::PsRenderMain();
}
