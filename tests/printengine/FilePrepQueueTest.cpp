// The file-preparation queue: files prepared once in a private scratch
// folder, small pictures held whole, rectangles as ImageMagick crops them,
// failures handed to the reader, and nothing left behind.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "imageio/RasterImage.h"
#include "imageio/postscript/PsImport.h"
#include "platform/CLocale.h"
#include "platform/Context.h"
#include "platform/Errors.h"
#include "platform/Executor.h"
#include "platform/ProcessFolders.h"
#include "platform/Profile.h"
#include "printengine/CombineInks.h"
#include "printengine/FilePrepQueue.h"
#include "support/EndedProcess.h"
#include "support/OtherPidNamespace.h"
#include "support/RecordingMessageSink.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

int Run(const std::string& command) {
    return std::system((command + " 2>/dev/null").c_str());
}

Bytes Capture(const std::string& command) {
    Bytes out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return out;
    }
    std::uint8_t buf[65536];
    std::size_t n = 0;
    while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) {
        out.insert(out.end(), buf, buf + n);
    }
    ::pclose(pipe);
    return out;
}

// A noisy RGB picture in the format the name's extension gives.
fs::path MakeImage(const fs::path& path, int w, int h) {
    const std::string type = path.extension() == ".bmp"   ? "bmp3:"
                             : path.extension() == ".tif" ? "tiff:"
                                                          : "";
    // PCX files keep their run-length coding; the others are written plain.
    const char* compress = path.extension() == ".pcx" ? "" : "-compress None";
    const int rc =
        Run(orv::FormatC("convert -size %dx%d xc: +noise Random -depth 8 -type TrueColor "
                         "%s %s%s",
                         w, h, compress, type.c_str(), path.c_str()));
    EXPECT_EQ(rc, 0) << path;
    return path;
}

// The rectangle's pixels as red, green, blue, as ImageMagick crops them.
Bytes Crop(const fs::path& path, int left, int top, int right, int bottom) {
    return Capture(orv::FormatC("convert '%s' -crop %dx%d+%d+%d +repage -depth 8 rgb:-",
                                path.c_str(), right - left + 1, bottom - top + 1, left, top));
}

// The raster's pixels as red, green, blue.
Bytes AsRgb(const CRasterImage& r) {
    Bytes out;
    for (int y = 0; y < r.Height(); ++y) {
        const BYTE* row = r.Row(y);
        for (int x = 0; x < r.Width(); ++x) {
            const BYTE* p = row + 3 * static_cast<std::size_t>(x);
            out.insert(out.end(), {p[0], p[1], p[2]});
        }
    }
    return out;
}

std::size_t Entries(const fs::path& folder) {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : fs::recursive_directory_iterator(folder)) {
        ++n;
    }
    return n;
}

class FilePrepQueueTest : public ::testing::Test {
protected:
    orv::Context context;
    orv::test::TempDir images;
    orv::test::TempDir scratch;
};

TEST_F(FilePrepQueueTest, PrivateFolderIsOwnerOnlyAndGoesWithTheQueue) {
    fs::path folder;
    {
        CFilePrepQueue queue(context, scratch.path());
        folder = queue.Folder();
        EXPECT_EQ(folder.parent_path(), scratch.path());
        struct stat st {};
        ASSERT_EQ(::stat(folder.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
    }
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_EQ(Entries(scratch.path()), 0u);
}

// The folders are named after their process as every private folder in a
// shared place is: one of an ended process goes at the next start; this
// process's own stays, and so does one named by a number alone, which may
// be a running print's in another container sharing the scratch folder.
TEST_F(FilePrepQueueTest, FoldersOfEndedProcessesAreRemovedAtStart) {
    const auto [ended, child] = orv::test::EndedProcess(true);
    const std::string live = orv::ProcessFolderOwner(::getpid());
    ASSERT_FALSE(ended.empty());
    ASSERT_FALSE(live.empty());
    const std::string prefix = CFilePrepQueue::kFolderPrefix;
    const fs::path dead = scratch / (prefix + ended + "-abc123");
    const fs::path alive = scratch / (prefix + live + "-def456");
    const fs::path numberOnly = scratch / (prefix + std::to_string(child) + "-ghi789");
    const fs::path other = scratch / "someone-elses";
    for (const fs::path& p : {dead, alive, numberOnly, other}) {
        fs::create_directory(p);
        std::ofstream(p / "temp0.XJT") << "x";
    }
    CFilePrepQueue queue(context, scratch.path());
    EXPECT_FALSE(fs::exists(dead));
    EXPECT_TRUE(fs::exists(alive / "temp0.XJT"));
    EXPECT_TRUE(fs::exists(numberOnly / "temp0.XJT"));
    EXPECT_TRUE(fs::exists(other / "temp0.XJT"));
    EXPECT_EQ(queue.Folder().filename().string().rfind(prefix + live + "-", 0), 0u)
        << queue.Folder();
}

// A print that runs in another view of the process numbers (a container
// sharing the scratch folder), under a number no process has here: a print
// started here leaves its folder alone. The test program plays that print
// itself, in a pid namespace of its own, holding its queue until its input
// ends.
TEST_F(FilePrepQueueTest, AStartLeavesTheFolderOfAPrintInAnotherPidNamespace) {
    if (const char* shared = std::getenv("ORV_PREP_QUEUE_HELD_IN")) {
        CFilePrepQueue held(context, shared);
        orv::test::HoldUntilTold(held.Folder().string());
        return;
    }
    if (!orv::test::PidNamespacesPossible()) {
        GTEST_SKIP() << "this system makes no pid namespace for this user";
    }
    orv::test::InOtherPidNamespace print(
        "FilePrepQueueTest.AStartLeavesTheFolderOfAPrintInAnotherPidNamespace",
        "ORV_PREP_QUEUE_HELD_IN=" + scratch.path().string());
    const auto held = print.WaitUntilHeld();
    ASSERT_TRUE(held) << "the print in the other namespace did not start";
    const std::string heldFolder = held->what;
    ASSERT_EQ(held->number, print.Number());
    ASSERT_TRUE(fs::is_directory(heldFolder));

    {
        CFilePrepQueue here(context, scratch.path());
        EXPECT_TRUE(fs::is_directory(heldFolder));
    }
    EXPECT_TRUE(print.End());
    EXPECT_FALSE(fs::exists(heldFolder));
}

// A print in a pid namespace that was given the host's /proc (a container
// started without a /proc of its own) finds there a process of the host's
// under its own number. Here that process ends while the print runs: the
// print's next queue leaves the running print's folder.
TEST_F(FilePrepQueueTest, APrintSeeingTheHostsProcessesKeepsItsFolderWhenItsNamesakeEnds) {
    if (const char* shared = std::getenv("ORV_PREP_QUEUE_HOST_PROC_IN")) {
        CFilePrepQueue held(context, shared);
        orv::test::HoldUntilTold(held.Folder().string());
        // Told to go on once the host's process of this number has ended.
        CFilePrepQueue next(context, shared);
        EXPECT_TRUE(fs::is_directory(held.Folder()));
        return;
    }
    if (!orv::test::PidNamespacesPossible()) {
        GTEST_SKIP() << "this system makes no pid namespace for this user";
    }
    orv::test::WaitingProcess namesake;
    orv::test::InOtherPidNamespace print(
        "FilePrepQueueTest.APrintSeeingTheHostsProcessesKeepsItsFolderWhenItsNamesakeEnds",
        "ORV_PREP_QUEUE_HOST_PROC_IN=" + scratch.path().string(), orv::test::ProcView::Host,
        namesake.Number());
    const auto held = print.WaitUntilHeld();
    ASSERT_TRUE(held) << "the print in the other namespace did not start";
    ASSERT_EQ(held->number, namesake.Number());
    ASSERT_TRUE(fs::is_directory(held->what));
    namesake.End();
    EXPECT_TRUE(print.End()) << "the print's next queue removed the folder of its first";
    EXPECT_EQ(Entries(scratch.path()), 0u);
}

TEST_F(FilePrepQueueTest, BmpIsReadInPlaceAndKept) {
    const fs::path bmp = MakeImage(images / "pic.bmp", 40, 30);
    CFilePrepQueue queue(context, scratch.path());
    queue.Add(bmp.string());
    auto part = queue.GetImage(bmp.string(), 5, 7, 24, 19);
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(part->Width(), 20);
    EXPECT_EQ(part->Height(), 13);
    EXPECT_EQ(AsRgb(*part), Crop(bmp, 5, 7, 24, 19));
    const auto state = queue.State(bmp.string());
    ASSERT_TRUE(state);
    EXPECT_EQ(state->preparedPath, bmp.string());
    EXPECT_TRUE(state->inMemory);
    EXPECT_EQ(Entries(queue.Folder()), 0u);
    queue.Release(bmp.string());
    EXPECT_TRUE(fs::exists(bmp));
    EXPECT_FALSE(queue.State(bmp.string())->ready);
}

// A wanted file is prepared by a task handed to the executor of the queue's
// context, so a print held to a few workers prepares its files on them.
TEST_F(FilePrepQueueTest, FilesArePreparedOnTheExecutorOfTheContext) {
    const fs::path bmp = MakeImage(images / "pic.bmp", 40, 30);
    orv::Executor own(2);
    context.SetExecutor(&own);
    {
        CFilePrepQueue queue(context, scratch.path());
        queue.Add(bmp.string());
        queue.Request(bmp.string());
        EXPECT_EQ(own.TasksQueued(), 1u);
        auto part = queue.GetImage(bmp.string(), 0, 0, 9, 9);
        ASSERT_NE(part, nullptr);
        EXPECT_EQ(part->Width(), 10);
    }
    context.SetExecutor(nullptr);
}

TEST_F(FilePrepQueueTest, RectanglesEqualImageMagickCrops) {
    struct Case {
        const char* name;
        int w, h;
        bool inMemory;
    };
    // 1500 x 1500 x 3 bytes is above the 6 MB held in memory.
    const Case cases[] = {
        {"small.tif", 61, 47, true},
        {"large.tif", 1500, 1500, false},
        {"small.pcx", 33, 29, true},
        {"large.bmp", 1500, 1500, false},
    };
    CFilePrepQueue queue(context, scratch.path());
    for (const Case& c : cases) {
        const fs::path file = MakeImage(images / c.name, c.w, c.h);
        queue.Add(file.string());
        queue.Request(file.string());
        const int rects[][4] = {
            {0, 0, c.w - 1, c.h - 1}, {3, 2, 17, 11}, {c.w - 5, c.h - 4, c.w - 1, c.h - 1}};
        for (const auto& r : rects) {
            auto part = queue.GetImage(file.string(), r[0], r[1], r[2], r[3]);
            ASSERT_NE(part, nullptr) << c.name;
            ASSERT_EQ(part->Channels(), 3) << c.name;
            EXPECT_EQ(AsRgb(*part), Crop(file, r[0], r[1], r[2], r[3]))
                << c.name << " " << r[0] << "," << r[1];
        }
        EXPECT_EQ(queue.State(file.string())->inMemory, c.inMemory) << c.name;
        queue.Release(file.string());
    }
    // Every prepared file went with its last release.
    EXPECT_EQ(Entries(queue.Folder()), 0u);
}

TEST_F(FilePrepQueueTest, ShareOfAFileDecidesWhetherItIsHeldInMemory) {
    // 1024 x 2731 x 3 bytes: 8 MB, between the two limits.
    const fs::path bmp = MakeImage(images / "eight.bmp", 1024, 2731);
    for (int users : {10, 11}) {
        CFilePrepQueue queue(context, scratch.path());
        for (int i = 0; i < users; ++i) {
            queue.Add(bmp.string());
        }
        auto part = queue.GetImage(bmp.string(), 0, 0, 9, 9);
        ASSERT_NE(part, nullptr);
        EXPECT_EQ(queue.State(bmp.string())->inMemory, users == 11) << users;
    }
}

TEST_F(FilePrepQueueTest, PathsCompareExactlyAndTheLastReleaseUnprepares) {
    const fs::path pcx = MakeImage(images / "a.pcx", 20, 20);
    fs::copy_file(pcx, images / "A.PCX");
    CFilePrepQueue queue(context, scratch.path());
    queue.Add(pcx.string());
    queue.Add(pcx.string());
    queue.Add((images / "A.PCX").string());
    EXPECT_EQ(queue.State(pcx.string())->references, 2);
    EXPECT_EQ(queue.State((images / "A.PCX").string())->references, 1);
    // Extensions count without regard to case: the capital name is a PCX too.
    ASSERT_NE(queue.GetImage((images / "A.PCX").string(), 0, 0, 3, 3), nullptr);
    ASSERT_NE(queue.GetImage(pcx.string(), 0, 0, 3, 3), nullptr);
    const std::string prepared = queue.State(pcx.string())->preparedPath;
    EXPECT_EQ(fs::path(prepared).parent_path(), queue.Folder());
    EXPECT_TRUE(fs::exists(prepared));
    queue.Release(pcx.string());
    EXPECT_TRUE(queue.State(pcx.string())->ready);
    EXPECT_TRUE(fs::exists(prepared));
    queue.Release(pcx.string());
    EXPECT_FALSE(queue.State(pcx.string())->ready);
    EXPECT_FALSE(fs::exists(prepared));
    EXPECT_TRUE(fs::exists(pcx));
    // A later request prepares it again.
    ASSERT_NE(queue.GetImage(pcx.string(), 0, 0, 3, 3), nullptr);
}

TEST_F(FilePrepQueueTest, FailuresReachGetImage) {
    const fs::path bad = images / "bad.tif";
    std::ofstream(bad, std::ios::binary) << "II*\0garbage that is no directory";
    const fs::path jpeg = images / "photo.JPG";
    std::ofstream(jpeg, std::ios::binary) << "\xFF\xD8\xFF";
    const fs::path missing = images / "gone.pcx";
    CFilePrepQueue queue(context, scratch.path());
    for (const fs::path& p : {bad, jpeg, missing}) {
        queue.Add(p.string());
        EXPECT_ANY_THROW(queue.GetImage(p.string(), 0, 0, 0, 0)) << p;
        EXPECT_TRUE(queue.State(p.string())->failed) << p;
        // The failure stays on the entry: asking again gives it again.
        EXPECT_ANY_THROW(queue.GetImage(p.string(), 0, 0, 0, 0)) << p;
    }
    // A PostScript page is not prepared: its import asks on the screen.
    const fs::path page = images / "page.ps";
    std::ofstream(page, std::ios::binary) << "%!PS\nshowpage\n";
    try {
        queue.GetImage(page.string(), 0, 0, 0, 0);
        ADD_FAILURE() << "no error";
    } catch (const ErrorId& e) {
        EXPECT_EQ(e.id(), kErrFileType);
    }
    EXPECT_EQ(Entries(queue.Folder()), 0u);
}

TEST_F(FilePrepQueueTest, ACropOutsideTheImageIsBadData) {
    const fs::path bmp = MakeImage(images / "pic.bmp", 10, 10);
    CFilePrepQueue queue(context, scratch.path());
    try {
        queue.GetImage(bmp.string(), 0, 0, 10, 9);
        ADD_FAILURE() << "no error";
    } catch (const ErrorId& e) {
        EXPECT_EQ(e.id(), 57368);
    }
}

TEST_F(FilePrepQueueTest, StoppingDuringAConversionLeavesTheScratchFolderEmpty) {
    const fs::path tif = MakeImage(images / "big.tif", 1800, 1800);
    {
        CFilePrepQueue queue(context, scratch.path());
        queue.Add(tif.string());
        queue.Request(tif.string());
        // Until the conversion has begun writing (or is already done).
        while (Entries(queue.Folder()) == 0 && !queue.State(tif.string())->ready) {
            std::this_thread::yield();
        }
    }
    EXPECT_EQ(Entries(scratch.path()), 0u);
    EXPECT_TRUE(fs::exists(tif));
}

}  // namespace

namespace {

// A raster composed from two grey separations: one black, one mid grey,
// large enough to wait in a file of its own.
TEST_F(FilePrepQueueTest, SeparationsAreComposedUnderTheirKeyAndTheFileGoesWithTheLastUser) {
    const fs::path dark = images / "dark.tif";
    const fs::path grey = images / "grey.tif";
    ASSERT_EQ(::Run("convert -size 1500x1100 xc:black -depth 8 -type Grayscale " + dark.string()),
              0);
    ASSERT_EQ(
        ::Run("convert -size 750x550 xc:'gray(128)' -depth 8 -type Grayscale " + grey.string()), 0);
    auto recipe = std::make_shared<orv::CombineInks>();
    recipe->mode = 2;
    recipe->separations = {{dark.string(), {255, 0, 0, 0, 0}},
                           {grey.string(), {200, 100, 0, 0, 0}}};
    const std::string key = orv::CombineKey(*recipe);
    CFilePrepQueue queue(context, scratch.path());
    queue.AddCombined(key, recipe);
    queue.Add(key);
    const auto part = queue.GetImage(key, 1490, 1090, 1499, 1099);
    ASSERT_EQ(part->Width(), 10);
    ASSERT_EQ(part->Channels(), 4);
    EXPECT_EQ(part->m_header.colourFlag, 0);
    // Cyan is capped at 255; the half-size grey is scaled over the whole
    // block and adds its recipe at (255 - 128) / 255.
    BYTE px[4] = {};
    part->GetPixel(9, 9, px);
    EXPECT_EQ(px[0], 255);
    EXPECT_EQ(px[1], (100 * 127 + 127) / 255);
    EXPECT_EQ(px[2], 0);
    EXPECT_EQ(px[3], 0);
    const auto state = queue.State(key);
    ASSERT_TRUE(state.has_value());
    EXPECT_FALSE(state->inMemory);
    ASSERT_FALSE(state->preparedPath.empty());
    EXPECT_TRUE(fs::exists(state->preparedPath));
    queue.Release(key);
    EXPECT_FALSE(fs::exists(state->preparedPath));
}

// A PDF of two pages of 5 x 3 inches, each a rectangle of its own colour at
// its own place, written by gs.
fs::path MakeTwoPagePdf(const fs::path& folder) {
    const fs::path ps = folder / "pages.ps";
    std::ofstream(ps) << "%!\n<< /PageSize [360 216] >> setpagedevice\n"
                         "1 0 0 setrgbcolor 20 20 100 60 rectfill showpage\n"
                         "0 0 1 setrgbcolor 200 100 140 90 rectfill showpage\n";
    const fs::path pdf = folder / "pages.pdf";
    EXPECT_EQ(Run("gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -o '" + pdf.string() + "' '" +
                  ps.string() + "'"),
              0);
    return pdf;
}

// A document's page is rendered under its key as its block prints it, with
// no message shown, inside the queue's task on the executor of its context,
// never on the thread that reads it; a document that cannot render names
// itself, its page and why, to the reader of its rectangles.
TEST_F(FilePrepQueueTest, APageOfADocumentIsRenderedUnderItsKeyAndItsFailureNamesIt) {
    orv::RecordingMessageSink sink;
    orv::ScopedMessageSink showNothing(&sink);
    const fs::path pdf = MakeTwoPagePdf(images.path());
    auto page = std::make_shared<orv::ps::PsPrintPage>();
    page->path = pdf.string();
    page->page = 2;
    page->resolution = 50;
    page->width = 250;
    page->height = 150;
    const std::string key = "*page*\npages.pdf 2";
    orv::Executor own(2);
    context.SetExecutor(&own);
    struct Restore {
        orv::Context& context;
        ~Restore() { context.SetExecutor(nullptr); }
    } restore{context};
    // The job's stop is asked on the thread that renders.
    std::mutex polledLock;
    std::vector<std::thread::id> polledOn;
    CFilePrepQueue queue(context, scratch.path());
    queue.SetStopCheck([&] {
        std::lock_guard lock(polledLock);
        polledOn.push_back(std::this_thread::get_id());
        return false;
    });
    queue.AddPostScriptPage(key, page);
    queue.Add(key);
    queue.Request(key);
    EXPECT_EQ(own.TasksQueued(), 1u);
    const auto whole = queue.GetImage(key, 0, 0, 249, 149);
    {
        std::lock_guard lock(polledLock);
        ASSERT_FALSE(polledOn.empty());
        for (const std::thread::id id : polledOn) {
            EXPECT_NE(id, std::this_thread::get_id());
        }
    }
    ASSERT_EQ(whole->Width(), 250);
    ASSERT_EQ(whole->Height(), 150);
    const fs::path gs = images / "page2.ppm";
    ASSERT_EQ(::Run("gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=ppmraw -r50 -dTextAlphaBits=4 "
                    "-dGraphicsAlphaBits=4 -dFirstPage=2 -dLastPage=2 -o '" +
                    gs.string() + "' '" + pdf.string() + "'"),
              0);
    EXPECT_EQ(AsRgb(*whole), Crop(gs, 0, 0, 249, 149));
    EXPECT_TRUE(queue.State(key)->inMemory);
    queue.Release(key);

    // A document that reads another file stops at its first page.
    const fs::path steal = images / "steal.eps";
    std::ofstream(steal) << "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 100 100\n"
                            "(/etc/passwd) (r) file 100 string readstring pop pop\n"
                            "0 0 100 100 rectfill\n";
    auto bad = std::make_shared<orv::ps::PsPrintPage>();
    bad->path = steal.string();
    bad->resolution = 72;
    queue.AddPostScriptPage(steal.string() + "#1", bad);
    try {
        queue.GetImage(steal.string() + "#1", 0, 0, 9, 9);
        ADD_FAILURE() << "no error";
    } catch (const ErrorId& e) {
        const std::string text = e.Text();
        EXPECT_NE(text.find(steal.string()), std::string::npos) << text;
        EXPECT_NE(text.find("\"Error: /invalidfileaccess in --file--\""), std::string::npos)
            << text;
    }
    EXPECT_TRUE(sink.Messages().empty()) << sink.Messages().front().text;
    EXPECT_EQ(Entries(queue.Folder()), 0u);
}

// A queue that stops while a page renders ends the rendering: a document
// that never ends is not waited for until its time limit.
TEST_F(FilePrepQueueTest, StoppingWhileAPageRendersEndsTheRendering) {
    // The renderer's private folder shows that the rendering has begun.
    const fs::path temp = images / "tmp";
    fs::create_directory(temp);
    const char* previous = std::getenv("TMPDIR");
    const std::string kept = previous != nullptr ? previous : "";
    ::setenv("TMPDIR", temp.c_str(), 1);
    const fs::path loop = images / "loop.ps";
    std::ofstream(loop) << "%!\n{ } loop\n";
    auto page = std::make_shared<orv::ps::PsPrintPage>();
    page->path = loop.string();
    // Far beyond the test's own time limit: only the stop can end it.
    context.Profile()->WriteProfileInt("PostScript", "MaxSeconds", 3600);
    {
        CFilePrepQueue queue(context, scratch.path());
        queue.AddPostScriptPage("loop", page);
        queue.Add("loop");
        queue.Request("loop");
        while (fs::is_empty(temp) && !queue.State("loop")->failed) {
            std::this_thread::yield();
        }
        EXPECT_FALSE(queue.State("loop")->failed);
    }
    if (previous != nullptr) {
        ::setenv("TMPDIR", kept.c_str(), 1);
    } else {
        ::unsetenv("TMPDIR");
    }
    EXPECT_TRUE(fs::is_empty(temp));
    EXPECT_EQ(Entries(scratch.path()), 0u);
}

}  // namespace
