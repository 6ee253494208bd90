#pragma once
// The interpreter runs in a process of its own (orvane-psrender beside the
// program): the interpreter library cannot be interrupted from outside, so a
// document that loops, or grows without end, is ended by ending its process.
// The import's side starts it with the decided page size, resolution and
// pages, shows the messages it sends, watches Esc, the time limit and the
// process's resident memory, and takes the rendered images back.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "imageio/postscript/PsSession.h"

namespace orv::ps {

// Where the helper program belongs: beside the running one.
std::filesystem::path PsRenderHelperPath();
// The helper program beside the running one; empty when there is none.
std::filesystem::path PsRenderHelper();

// Renders the session's pending document in the helper into the session's
// target (and the layout view's page images). False when the helper could
// not be started; the session's success flag says how the rendering went.
// The interpreter's temporary files go to a private folder, bounded like
// its memory and removed when the rendering ends, however it ended.
bool RunGhostscriptInHelper(PsSession& s, const std::filesystem::path& helper);

// The helper's main: reads the job from standard input, renders it, writes
// messages and the images to standard output. Its argument is the number of
// the process that started it, which it ends with.
int PsRenderMain(int argc, char** argv);

}  // namespace orv::ps
