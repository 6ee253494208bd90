// The interpreter binding's state machine, the display device and the job
// feed against a scripted interpreter: call order, arguments, messages, page
// selection and row placement, without the real library.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "imageio/postscript/PsImport.h"
#include "imageio/postscript/PsSession.h"
#include "support/RecordingMessageSink.h"
#include "support/TempDir.h"

namespace orv::ps {
namespace {

// The scripted interpreter. Its page bitmap is filled with 10 x the number
// of the last "%%Page:" comment it was sent, and each row's first byte
// holds the row's index in memory.
struct FakeGs {
    // 10000 is accepted by the binding; the load test sets 703 to be refused.
    long revision = 10000;
    int revisionResult = 0;
    int newInstanceResult = 0;
    int initResult = 0;
    int beginResult = 0;
    std::string failOn;  // a continue call whose text holds this fails
    // The interpreter's quit code; after it the binding must not call run_string_end.
    int failCode = -101;
    std::string failSays;  // what the interpreter prints when it fails so
    // The interpreter's resource folder, as a query for it is answered, and
    // a warning it prints first (as it does for a font map a system lacks).
    std::string resourceFolder = "/usr/share/gs-test/10.0/Resource/";
    std::string warning;
    // Filled in by FakeStdio. As long as it is null the fake prints nothing, and the binding
    // learns neither error words nor the resource folder.
    int (*out)(void*, const char*, int) = nullptr;
    void* outHandle = nullptr;
    int width = 8;
    int height = 100;
    // Names of the API calls in order, with a run of continue calls folded into one entry, so
    // tests can compare the sequence however the text is cut into pieces.
    std::vector<std::string> calls;
    std::vector<std::string> args;
    std::vector<std::string> permitted;
    // The text of the continue calls joined together, including one that was made to fail.
    std::string sent;
    display_callback_v1_s* callbacks = nullptr;
    // Read out of the device set-up text, not passed by a call, so the callbacks cannot be used
    // before that text has come.
    void* handle = nullptr;
    // The page bitmap, allocated through the device as the interpreter does.
    unsigned char* bitmap = nullptr;
    std::size_t bitmapSize = 0;
    int page = 0;
    int instance = 0;
    std::vector<std::pair<int, std::string>> controlPaths;
};
// The API is a table of plain C function pointers that can capture nothing, so the fakes reach
// their state through this pointer. It must be set before the first call and stay valid until the
// import is over.
FakeGs* g_fake = nullptr;

int FakeRevision(gsapi_revision_t* r, int) {
    g_fake->calls.push_back("revision");
    r->revision = g_fake->revision;
    return g_fake->revisionResult;
}
int FakeNewInstance(void** instance, void*) {
    g_fake->calls.push_back("new_instance");
    *instance = &g_fake->instance;
    return g_fake->newInstanceResult;
}
void FakeDelete(void*) {
    g_fake->calls.push_back("delete_instance");
}
int FakeSetDisplay(void*, display_callback* c) {
    g_fake->calls.push_back("set_display_callback");
    // The device hands over the general type, while the fake calls it through the version 1
    // layout. The call-order test checks the size and version fields that must agree with this.
    g_fake->callbacks = reinterpret_cast<display_callback_v1_s*>(c);
    return 0;
}
int FakeInit(void*, int argc, char** argv) {
    g_fake->calls.push_back("init_with_args");
    for (int i = 0; i < argc; ++i) {
        g_fake->args.emplace_back(argv[i]);
    }
    // As for main, the argument list must end with a null pointer behind the counted words.
    EXPECT_EQ(argv[argc], nullptr);
    return g_fake->initResult;
}
int FakeBegin(void*, int, int*) {
    g_fake->calls.push_back("run_string_begin");
    return g_fake->beginResult;
}
// Paints the page and announces it. With a page value of 10 x page and a row number in one byte,
// the marks stay unique for up to 25 pages and 256 rows. The announcement comes even without a
// bitmap, so the device has to cope with that itself.
void ShowPage() {
    FakeGs& f = *g_fake;
    const int raster = f.width * 3;
    for (int y = 0; y < f.height && raster > 0 && f.bitmap != nullptr; ++y) {
        unsigned char* row = f.bitmap + static_cast<std::size_t>(y) * raster;
        std::fill(row, row + raster, static_cast<unsigned char>(f.page * 10));
        row[0] = static_cast<unsigned char>(y);
    }
    f.callbacks->display_page(f.handle, nullptr, 1, 0);
}
// Acts on marker texts in the order a job sends them: a planned failure first, then the resource
// folder query, the device set-up, a lost bitmap, and last the pages. A failing text therefore has
// no other effect.
int FakeContinue(void*, const char* text, unsigned length, int, int*) {
    FakeGs& f = *g_fake;
    // back() needs an entry to look at, so something must have been logged before the first
    // continue call.
    if (f.calls.back() != "run_string_continue") {
        f.calls.push_back("run_string_continue");
    }
    const std::string t(text, length);
    f.sent += t;
    const auto say = [&f](const std::string& words) {
        if (f.out != nullptr) {
            f.out(f.outHandle, words.data(), static_cast<int>(words.size()));
        }
    };
    if (!f.failOn.empty() && t.find(f.failOn) != std::string::npos) {
        say(f.failSays);
        return f.failCode;
    }
    if (t.find("/GenericResourceDir get print") != std::string::npos) {
        // "(text) print" before the query prints its text.
        say(f.warning);
        if (t.front() == '(') {
            // For "(abc) print" the bracket closes at index 4, so 4 - 1 = 3 characters from index
            // 1 give "abc".
            say(t.substr(1, t.find(')') - 1));
        }
        say(f.resourceFolder);
        if (t.find("(\\n) print") != std::string::npos) {
            say("\n");
        }
    }
    const std::size_t h = t.find("/DisplayHandle (16#");
    if (h != std::string::npos) {
        // The handle travels as hexadecimal text behind a prefix of 19 characters and becomes a
        // pointer again here; the format follows a prefix of 15. A change to the set-up text has
        // to be matched by these two numbers.
        f.handle = reinterpret_cast<void*>(std::stoull(t.substr(h + 19), nullptr, 16));
        const std::size_t fmt = t.find("/DisplayFormat ");
        const auto format = static_cast<unsigned>(std::stoul(t.substr(fmt + 15)));
        f.bitmapSize = static_cast<std::size_t>(f.width) * 3 * f.height;
        f.bitmap = static_cast<unsigned char*>(
            f.callbacks->display_memalloc(f.handle, nullptr, f.bitmapSize));
        if (f.bitmap != nullptr) {
            std::fill(f.bitmap, f.bitmap + f.bitmapSize, 0xFF);
        }
        EXPECT_EQ(f.callbacks->display_open(f.handle, nullptr), 0);
        // A second open before the first has been completed must be refused and must not disturb
        // the first.
        EXPECT_EQ(f.callbacks->display_open(f.handle, nullptr), -15);  // already opening
        // The size is announced before the bitmap is handed over, with the same values both times;
        // the pointer comes only with the second call.
        f.callbacks->display_presize(f.handle, nullptr, f.width, f.height, f.width * 3, format);
        f.callbacks->display_size(f.handle, nullptr, f.width, f.height, f.width * 3, format,
                                  f.bitmap);
    }
    if (t.find("FREE_BITMAP") != std::string::npos && f.bitmap != nullptr) {
        // A page device the document changed: the old bitmap goes, no new
        // one comes, and the page is still shown.
        f.callbacks->display_memfree(f.handle, nullptr, f.bitmap);
        EXPECT_EQ(f.callbacks->display_memalloc(f.handle, nullptr, 0), nullptr);
        f.callbacks->display_page(f.handle, nullptr, 1, 0);
        // Forgotten here as well, or FakeExit would free the block a second time.
        f.bitmap = nullptr;
        return -25;
    }
    // "%%Pages: 3" does not match, since an s stands where the colon is expected. A page is shown
    // only if its showpage is in the same piece of text as its page comment.
    for (std::size_t at = t.find("%%Page: "); at != std::string::npos;
         at = t.find("%%Page: ", at + 1)) {
        f.page = std::atoi(t.c_str() + at + 8);
        if (t.find("showpage", at) != std::string::npos) {
            ShowPage();
        }
    }
    // The usual answer while a job is fed piece by piece: the text was taken and more may come.
    return kGsNeedInput;
}
int FakeEnd(void*, int, int*) {
    g_fake->calls.push_back("run_string_end");
    return 0;
}
int FakeExit(void*) {
    FakeGs& f = *g_fake;
    f.calls.push_back("exit");
    // A bitmap still held goes back in the interpreter's own order: preclose, free, close. After a
    // lost bitmap or a failed allocation there is nothing to return.
    if (f.bitmap != nullptr) {
        f.callbacks->display_preclose(f.handle, nullptr);
        f.callbacks->display_memfree(f.handle, nullptr, f.bitmap);
        f.callbacks->display_close(f.handle, nullptr);
        f.bitmap = nullptr;
    }
    return 0;
}
void FakePurge(void*, int list) {
    g_fake->calls.push_back("purge_control_paths " + std::to_string(list));
}
// Recorded twice: the bare path for tests that compare folders, and the pair with its list number
// for those that also care which access was granted.
int FakeAddPath(void*, int list, const char* path) {
    g_fake->calls.push_back("add_control_path " + std::to_string(list));
    g_fake->permitted.emplace_back(path);
    g_fake->controlPaths.emplace_back(list, path);
    return 0;
}

// Takes the output function and its handle; the input and error functions are ignored.
int FakeStdio(void*, int (*)(void*, char*, int), int (*out)(void*, const char*, int),
              int (*)(void*, const char*, int), void* handle) {
    g_fake->out = out;
    g_fake->outHandle = handle;
    return 0;
}

// set_stdio_with_handle is not filled in, so by default nothing the fake prints is heard. Tests
// about messages or the resource folder add it themselves.
GsApi FakeApi() {
    GsApi a;
    a.revision = &FakeRevision;
    a.new_instance = &FakeNewInstance;
    a.delete_instance = &FakeDelete;
    a.set_display_callback = &FakeSetDisplay;
    a.init_with_args = &FakeInit;
    a.run_string_begin = &FakeBegin;
    a.run_string_continue = &FakeContinue;
    a.run_string_end = &FakeEnd;
    a.exit = &FakeExit;
    a.purge_control_paths = &FakePurge;
    a.add_control_path = &FakeAddPath;
    return a;
}

// Answers the dialogs without a user. With its default scale of 0 the scale dialog is declined,
// which does not stop an import: it then goes on at 72 dpi.
class AnswerPrompt : public IPsImportPrompt {
public:
    bool askScale(ScaleDialogData& d) override {
        // The hook runs while an import is under way, after the document was scanned and before it
        // is sent, which lets tests interfere at that point.
        if (onScale) {
            onScale();
        }
        d.xResolution = d.yResolution = scale;
        return scale > 0;
    }
    bool askPages(PagesDialogData& d) override {
        d.choice = 1;
        d.pageText = pages;
        return true;
    }
    bool askLargeImage(std::uint64_t bytes) override {
        largeAsked = bytes;
        // The size is kept for the test and the large image is declined.
        return false;
    }
    std::string pages;
    float scale = 0;
    std::uint64_t largeAsked = 0;
    std::function<void()> onScale;
};

// Builds a structured PostScript document whose announced page count matches its pages, with one
// prolog that must not be sent twice.
std::string Pages(int n) {
    std::string t = "%!PS-Adobe-3.0\n%%Pages: " + std::to_string(n) +
                    "\n%%EndComments\n%%BeginProlog\n/x 1 def\n%%EndProlog\n";
    for (int p = 1; p <= n; ++p) {
        t += "%%Page: " + std::to_string(p) + " " + std::to_string(p) + "\nshowpage\n";
    }
    return t + "%%EOF\n";
}

// Drives real imports with the library replaced. The settings carry a pointer to the fake function
// table, Write puts the document on disk, and Import runs the job to its end. Afterwards a test
// reads the fake's log, the messages and the image.
class GsBindingTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_fake = &m_fake;
        SetMessageSink(&m_sink);
        m_api = FakeApi();
        m_settings.api = &m_api;
        // One tebibyte, so no test is asked about memory unless it lowers the budget itself.
        m_settings.memoryBudget = 1ULL << 40;
        m_settings.document.tempFolder = m_temp.path();
    }
    void TearDown() override {
        SetMessageSink(nullptr);
        g_fake = nullptr;
    }
    std::filesystem::path Write(const std::string& text) {
        const auto p = m_temp.path() / "doc.ps";
        // The stream is a temporary and closes at the end of this statement, so the text is on
        // disk before the path is returned. The name is fixed, so a second Write replaces the
        // document.
        std::ofstream(p, std::ios::binary) << text;
        return p;
    }
    bool Import(const std::string& text, CTiledImage& target, PsLayoutView* view = nullptr) {
        PsImportRequest r;
        r.path = Write(text);
        r.target = &target;
        // Passing a view is what selects layout mode; without one the pages are stacked into a
        // single image.
        r.layoutMode = view != nullptr;
        r.view = view;
        r.prompt = &m_prompt;
        // Taken when Import is called, so a test must change m_settings before that.
        r.settings = m_settings;
        r.rasterLoadLimit = 10;
        return RunPostScriptImport(r);
    }
    std::vector<std::string> Texts() const {
        std::vector<std::string> out;
        for (const auto& m : m_sink.Messages()) {
            out.push_back(m.text);
        }
        return out;
    }
    // Row y's first pixel: (row index in the interpreter's memory, page value).
    static std::pair<int, int> RowMark(const CTiledImage& image, int y) {
        std::vector<BYTE> row(static_cast<std::size_t>(image.m_nWidth) * 3);
        image.GetRow(row.data(), y);
        // Byte 0 was overwritten with the row index, so the page value is read from byte 3, the
        // start of the second pixel. The image must be at least two pixels wide; the fake's page
        // has eight.
        return {row[0], row[3]};
    }

    FakeGs m_fake;
    // m_settings points at this member, so changing it between two imports changes what the next
    // one is given.
    GsApi m_api;
    PsImportSettings m_settings;
    RecordingMessageSink m_sink;
    AnswerPrompt m_prompt;
    orv::test::TempDir m_temp;
};

TEST_F(GsBindingTest, CallsComeInOrderWithALockedDownArgumentList) {
    CTiledImage image;
    ASSERT_TRUE(Import(Pages(3), image));
    // Every permission the start gave is taken back and only the document
    // may be read.
    EXPECT_EQ(m_fake.calls,
              (std::vector<std::string>{
                  "revision", "new_instance", "set_display_callback", "init_with_args",
                  "purge_control_paths 0", "purge_control_paths 1", "purge_control_paths 2",
                  "add_control_path 0", "run_string_begin", "run_string_continue", "run_string_end",
                  "exit", "delete_instance"}));
    EXPECT_EQ(m_fake.permitted, (std::vector<std::string>{(m_temp.path() / "doc.ps").string()}));
    const auto& a = m_fake.args;
    // -dSAFER holds from the start, and the opposite switch must not appear beside it.
    EXPECT_NE(std::find(a.begin(), a.end(), "-dSAFER"), a.end());
    EXPECT_EQ(std::find(a.begin(), a.end(), "-dNOSAFER"), a.end());
    EXPECT_EQ(m_fake.controlPaths,
              (std::vector<std::pair<int, std::string>>{
                  {GS_PERMIT_FILE_READING, (m_temp.path() / "doc.ps").string()}}));
    // With no folders in the settings, neither an include nor a font argument may turn up.
    EXPECT_TRUE(std::none_of(a.begin(), a.end(), [](const std::string& s) {
        return s.rfind("-I", 0) == 0 || s.rfind("-sFONTPATH", 0) == 0;
    }));
    EXPECT_EQ(m_fake.callbacks->size, static_cast<int>(sizeof(display_callback_v1_s)));
    EXPECT_EQ(m_fake.callbacks->version_major, 1);
    // The prolog goes once; the safety lock follows the device before any document byte.
    EXPECT_EQ(m_fake.sent.find("/x 1 def"), m_fake.sent.rfind("/x 1 def"));
    EXPECT_LT(m_fake.sent.find(".locksafe"), m_fake.sent.find("%!PS-Adobe"));
    EXPECT_TRUE(m_sink.Messages().empty());
}

TEST_F(GsBindingTest, ASecondImportWhileOneRunsIsRefused) {
    std::string refused;
    m_prompt.onScale = [&] {
        EXPECT_TRUE(PsImportBusy());
        CTiledImage other;
        PsImportRequest r;
        r.path = m_temp.path() / "other.ps";
        r.target = &other;
        try {
            // The second call ends in an exception and does not wait. It is caught inside the
            // hook, so the outer import carries on and succeeds.
            RunPostScriptImport(r);
        } catch (const std::exception& e) {
            refused = e.what();
        }
    };
    CTiledImage image;
    EXPECT_TRUE(Import(Pages(1), image));
    EXPECT_EQ(refused, kOpenFileFailed);
    // The busy mark has to go when the job ends, or no later import could start.
    EXPECT_FALSE(PsImportBusy());
}

TEST_F(GsBindingTest, ADocumentChangedAfterItsScanIsNotSent) {
    // Replaces the file between scan and sending. The page positions found by the scan would no
    // longer fit the new text, so the import fails before a byte of the document goes out.
    m_prompt.onScale = [&] { Write(Pages(2)); };
    CTiledImage image;
    EXPECT_FALSE(Import(Pages(1), image));
    EXPECT_EQ(m_fake.sent.find("%!PS-Adobe"), std::string::npos);
    EXPECT_FALSE(PsImportBusy());
}

TEST_F(GsBindingTest, EditorResolutionBeyondTheMemoryBudgetAsksFirst) {
    m_settings.memoryBudget = 100ULL << 20;
    m_prompt.scale = 2400;  // 612 x 792 points at 2400 dpi: about 836 MB
    CTiledImage image;
    try {
        Import(Pages(1), image);
        // Reached only if the import returned. Declining the large image has to come out as an
        // exception with the cancel text, not as a plain false.
        FAIL() << "imported without asking";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), kUserCancelImport);
    }
    EXPECT_GT(m_prompt.largeAsked, 800ULL << 20);
    EXPECT_TRUE(m_fake.calls.empty());  // the interpreter was never started
    // At 144 dpi, 612 x 792 points are 1224 x 1584 pixels, under 6 MB at three bytes each, so the
    // same budget lets the page through.
    m_prompt.scale = 144;
    EXPECT_TRUE(Import(Pages(1), image));
    EXPECT_EQ(image.m_nDpi, 144);
}

TEST_F(GsBindingTest, IncludeAndFontFoldersComeFromTheSettings) {
    // The blank in the name is deliberate: the folder must arrive as one argument.
    const auto lib = m_temp.path() / "gs lib";
    const auto fonts = m_temp.path() / "fonts";
    std::filesystem::create_directories(lib);
    std::filesystem::create_directories(fonts);
    // The binding ignores start-up folders that others may write to. Setting the rights outright
    // keeps the test independent of the umask it runs under.
    std::filesystem::permissions(lib, std::filesystem::perms::owner_all);
    std::filesystem::permissions(fonts, std::filesystem::perms::owner_all);
    m_settings.gsLib = lib.string();
    m_settings.fontPath = fonts.string();
    CTiledImage image;
    ASSERT_TRUE(Import(Pages(1), image));
    const auto& a = m_fake.args;
    // Entry 0 is the program name, so the include folder is the first real argument.
    EXPECT_EQ(a[1], "-I" + lib.string());
    EXPECT_NE(std::find(a.begin(), a.end(), "-sFONTPATH=" + fonts.string()), a.end());
    // The folders are readable, and the prolog names the same list.
    EXPECT_EQ(m_fake.permitted,
              (std::vector<std::string>{(m_temp.path() / "doc.ps").string(), fonts.string() + "/*",
                                        lib.string() + "/*"}));
    // Folder names go into the PostScript text as hexadecimal strings, in which brackets or
    // backslashes in a name cannot end the string early.
    EXPECT_NE(m_fake.sent.find(PsHexString(fonts.string() + "/*")), std::string::npos);
    EXPECT_NE(m_fake.sent.find(PsHexString(lib.string() + "/*")), std::string::npos);
    EXPECT_TRUE(m_sink.Messages().empty());
}

TEST_F(GsBindingTest, StartUpFoldersOthersCanWriteAreIgnoredWithAMessage) {
    // The interpreter runs start-up files from these folders before any
    // restriction holds, so a folder another user can plant files in would
    // run that user's PostScript with the program's rights.
    const auto open = m_temp.path() / "open";
    const auto mine = m_temp.path() / "mine";
    std::filesystem::create_directories(open);
    std::filesystem::create_directories(mine);
    std::filesystem::permissions(open, std::filesystem::perms::all);
    std::filesystem::permissions(mine, std::filesystem::perms::owner_all);
    // keptLib is the part of gsLib that must survive. In the fourth row one folder of a list is
    // dropped and the other stays; in the last only the font folder is refused, so the include
    // folder is kept.
    const struct {
        std::string gsLib;
        std::string fontPath;
        std::string keptLib;
        std::size_t messages;
    } cases[] = {
        {"relative/lib", "", "", 1},
        {open.string(), "", "", 1},
        {(m_temp.path() / "missing").string(), "", "", 1},
        {open.string() + ":" + mine.string(), "", mine.string(), 1},
        {mine.string(), open.string(), mine.string(), 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.gsLib + " | " + c.fontPath);
        m_sink.Clear();
        // Assigning in place gives a fresh log while g_fake keeps pointing at the same object.
        // Without it the arguments of earlier cases would still be found.
        m_fake = FakeGs{};
        m_settings.gsLib = c.gsLib;
        m_settings.fontPath = c.fontPath;
        CTiledImage image;
        ASSERT_TRUE(Import(Pages(1), image));
        const auto& a = m_fake.args;
        const bool hasLib = std::any_of(a.begin(), a.end(),
                                        [](const std::string& w) { return w.rfind("-I", 0) == 0; });
        EXPECT_EQ(hasLib, !c.keptLib.empty());
        if (!c.keptLib.empty()) {
            EXPECT_EQ(a[1], "-I" + c.keptLib);
        }
        // The font path is either empty or refused in these rows, so it must never be passed on.
        EXPECT_TRUE(std::none_of(a.begin(), a.end(), [](const std::string& w) {
            return w.rfind("-sFONTPATH", 0) == 0;
        }));
        ASSERT_EQ(m_sink.Messages().size(), c.messages);
        // The message names the settings section, so the user can tell which entry was ignored.
        EXPECT_NE(m_sink.Messages()[0].text.find("PostScript/"), std::string::npos);
    }
}

TEST_F(GsBindingTest, TheDocumentIsPermittedAsOnePathWhateverItHolds) {
    // The folder must exist, because the system walks through sub before it follows "..", even
    // though the permitted path no longer mentions it.
    std::filesystem::create_directories(m_temp.path() / "sub");
    const struct {
        std::filesystem::path given;
        std::filesystem::path permitted;
    } cases[] = {
        {m_temp.path() / "a:b,c d.ps", m_temp.path() / "a:b,c d.ps"},
        // The interpreter compares the path it is asked for reduced.
        {m_temp.path() / "sub" / ".." / "up.ps", m_temp.path() / "up.ps"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given.string());
        m_fake = FakeGs{};
        std::ofstream(c.given, std::ios::binary) << Pages(1);
        PsImportRequest r;
        r.path = c.given;
        CTiledImage image;
        r.target = &image;
        r.prompt = &m_prompt;
        r.settings = m_settings;
        // The -K switch counts in KiB: 300 MiB become 300 x 1024 = 307200.
        r.settings.maxMemoryBytes = 300ULL << 20;
        ASSERT_TRUE(RunPostScriptImport(r));
        EXPECT_EQ(m_fake.controlPaths, (std::vector<std::pair<int, std::string>>{
                                           {GS_PERMIT_FILE_READING, c.permitted.string()}}));
        const auto& a = m_fake.args;
        // The document is permitted through add_control_path, which takes one path. As an argument
        // it would be part of a list, where the colon in "a:b" could split it.
        EXPECT_TRUE(std::none_of(a.begin(), a.end(),
                                 [](const std::string& w) { return w.rfind("--permit", 0) == 0; }));
        // The interpreter's own memory stops at the limit.
        EXPECT_NE(std::find(a.begin(), a.end(), "-K" + std::to_string(300 * 1024)), a.end());
    }
}

TEST_F(GsBindingTest, ABitmapTheInterpreterFreedIsNeverCopied) {
    // The page is shown after the bitmap went and no new one came: copying
    // it would read freed memory.
    CTiledImage image;
    // FREE_BITMAP makes the fake give its bitmap back, ask for an empty new one and still show the
    // page. The device has to have dropped its pointer by then.
    EXPECT_FALSE(
        Import("%!PS-Adobe-3.0\n%%Pages: 1\n%%EndComments\n%%Page: 1 1\n"
               "FREE_BITMAP\nshowpage\n%%EOF\n",
               image));
    // The target was never given a size, so a failed import leaves no half-filled image.
    EXPECT_EQ(image.m_nWidth, 0);
    EXPECT_FALSE(PsImportBusy());
    EXPECT_FALSE(m_sink.Messages().empty());
}

TEST(GsDisplayDevice, BlocksAreRefusedWhenEmptyOrLargerThanThePage) {
    PsSession s;
    display_callback_v1_s* c = reinterpret_cast<display_callback_v1_s*>(GsDisplayCallbacks());
    // The callbacks receive the address of this member and find their way back to the session from
    // it, just as they do with the handle sent as text.
    void* handle = &s.handle;
    // Exactly 4096 bytes are allowed and 4097 are not. The size turned down is remembered, while a
    // request for 0 bytes simply gets null.
    s.display.blockBudget = 4096;
    EXPECT_EQ(c->display_memalloc(handle, nullptr, 0), nullptr);
    EXPECT_EQ(c->display_memalloc(handle, nullptr, 4097), nullptr);
    EXPECT_EQ(s.display.refusedBlock, 4097u);
    void* block = c->display_memalloc(handle, nullptr, 4096);
    ASSERT_NE(block, nullptr);
    auto* bytes = static_cast<unsigned char*>(block);
    // display_size expects an open that is still in progress, so the flag is set by hand here and
    // again before the second call.
    s.display.opening = true;
    // Ten pixels of three bytes are 30, padded to 32 per row; ten such rows need 320 bytes and fit
    // the block.
    c->display_size(handle, nullptr, 10, 10, 32, 0x30804, bytes);
    EXPECT_TRUE(s.display.valid);
    // Preclose and free both forget the bitmap.
    c->display_preclose(handle, nullptr);
    EXPECT_FALSE(s.display.valid);
    EXPECT_EQ(s.display.bitmap, nullptr);
    s.display.opening = true;
    c->display_size(handle, nullptr, 10, 10, 32, 0x30804, bytes);
    // Preclose left the block allocated, so it could be used again above. Freeing it must clear
    // the block as well as the bitmap inside it.
    c->display_memfree(handle, nullptr, block);
    EXPECT_FALSE(s.display.valid);
    EXPECT_EQ(s.display.bitmap, nullptr);
    EXPECT_EQ(s.display.block, nullptr);
}

TEST_F(GsBindingTest, AnInterpreterThatCannotBeLockedDownRendersNothing) {
    // Without this function the permissions given at start-up cannot be taken back, so the job has
    // to end before run_string_begin, the first step towards running a document.
    m_api.purge_control_paths = nullptr;
    CTiledImage image;
    EXPECT_FALSE(Import(Pages(1), image));
    EXPECT_EQ(std::find(m_fake.calls.begin(), m_fake.calls.end(), "run_string_begin"),
              m_fake.calls.end());
    EXPECT_FALSE(PsImportBusy());
}

TEST(PdfProbeTest, BoxesAndRotationGiveThePageSize) {
    struct Case {
        const char* output;
        double width;
        double height;
    };
    // The numbers are the media box, the crop box or four dashes, and the rotation. A crop of 50
    // 60 400 700 is 350 x 640; 90 and -270 degrees swap the sides to 640 x 350, 180 does not. A
    // crop of -100 -100 300 900 on a 500 x 500 page is clipped to 300 x 500. Text before the
    // marker is skipped.
    const Case cases[] = {
        {"%ORVPDF: 0 0 595 842 - - - - 0\n", 595, 842},
        {"junk\n%ORVPDF: 0 0 595.5 842 - - - - 0\n", 595.5, 842},
        {"%ORVPDF: 0 0 595 842 50 60 400 700 90\n", 640, 350},
        {"%ORVPDF: 0 0 595 842 50 60 400 700 -270\n", 640, 350},
        {"%ORVPDF: 0 0 595 842 50 60 400 700 180\n", 350, 640},
        {"%ORVPDF: 595 842 0 0 - - - - 0\n", 595, 842},            // corners swapped
        {"%ORVPDF: 0 0 500 500 -100 -100 300 900 0\n", 300, 500},  // crop clipped by media
        {"%ORVPDF: 0 0 2000 1400 - - - - 0\n", 2000, 1400},
    };
    for (const Case& c : cases) {
        const std::optional<PsPageSize> size = ParsePdfProbe(c.output);
        ASSERT_TRUE(size) << c.output;
        EXPECT_DOUBLE_EQ(size->width, c.width) << c.output;
        EXPECT_DOUBLE_EQ(size->height, c.height) << c.output;
        // The size is given from 0 even where the crop box starts at 50.
        EXPECT_EQ(size->llx, 0);
    }
    // Refused in turn: no output, too few numbers, a page without area, a value that is not a
    // number, a side of 99999, and a crop box given only in part.
    for (const char* bad : {"", "%ORVPDF: 0 0 595\n", "%ORVPDF: 0 0 0 0 - - - - 0\n",
                            "%ORVPDF: 0 0 nan 842 - - - - 0\n", "%ORVPDF: 0 0 99999 5 - - - - 0\n",
                            "%ORVPDF: 0 0 595 842 1 2 3 - 0\n"}) {
        EXPECT_FALSE(ParsePdfProbe(bad)) << bad;
    }
}

TEST_F(GsBindingTest, EditorPagesStackTopDownWithTheBottomRowFirstInMemory) {
    CTiledImage image;
    ASSERT_TRUE(Import(Pages(3), image));
    ASSERT_EQ(image.m_nHeight, 300);
    // Page 1 fills rows 0 to 99. The bottom row comes first in memory, so image row 0 is memory
    // row 99, and row 199, the last of page 2, is memory row 0.
    EXPECT_EQ(RowMark(image, 0), std::make_pair(99, 10));
    EXPECT_EQ(RowMark(image, 100), std::make_pair(99, 20));  // last row in memory first
    EXPECT_EQ(RowMark(image, 199), std::make_pair(0, 20));
    EXPECT_EQ(RowMark(image, 299), std::make_pair(0, 30));
    EXPECT_EQ(image.m_nDpi, 72);
    // 72 dots per inch divided by 0.0254 m is 2834.6 per metre, rounded to 2835.
    EXPECT_EQ(image.m_pBitmapInfo->bmiHeader.biXPelsPerMeter, 2835);
}

TEST_F(GsBindingTest, LayoutListSkipsToTheFirstChosenPageAndStepsBack) {
    CTiledImage image;
    PsLayoutView view;
    // Page 2 after page 5 forces a step backwards in the document, so pages cannot simply be taken
    // as they stream past. The first choice fills the target image and the other two go to
    // pageImages.
    m_prompt.pages = "3, 5, 2";
    ASSERT_TRUE(Import(Pages(5), image, &view));
    EXPECT_EQ(view.selectedPages, 3);
    ASSERT_EQ(view.pageImages.size(), 2u);
    EXPECT_EQ(RowMark(image, 0).second, 30);
    EXPECT_EQ(RowMark(*view.pageImages[0], 0).second, 50);
    EXPECT_EQ(RowMark(*view.pageImages[1], 0).second, 20);
}

TEST_F(GsBindingTest, LayoutSelectionFromAJobSkipsThePagesDialog) {
    CTiledImage image;
    PsLayoutView view;
    // A view that arrives with pages already chosen counts as answered; pageList then holds the
    // page numbers in the order wanted.
    view.selectedPages = 2;
    view.pageList[0] = 2;
    view.pageList[1] = 4;
    m_prompt.pages = "1";  // would be taken if the dialog were asked
    ASSERT_TRUE(Import(Pages(5), image, &view));
    EXPECT_EQ(RowMark(image, 0).second, 20);
    ASSERT_EQ(view.pageImages.size(), 1u);
    EXPECT_EQ(RowMark(*view.pageImages[0], 0).second, 40);
}

// One way in which loading goes wrong. The two drop flags take a function out of the table, as if
// the library did not export it.
struct LoadCase {
    const char* name;
    long revision;
    int revisionResult;
    bool dropRevision;
    bool dropExit;
    const char* message;
};

TEST_F(GsBindingTest, LoadFailuresSayWhyAndFailTheImport) {
    const LoadCase cases[] = {
        {"no revision", 10000, 0, true, false,
         "Can't find gsapi_revision. Need Ghostscript 7.03 or later."},
        {"revision fails", 10000, -1, false, false,
         "Unable to identify Ghostscript DLL revision - it must be newer than needed."},
        {"too old", 703, 0, false, false, "Wrong version of DLL found.Need version  703 - 899"},
        {"no exit", 10000, 0, false, true, "Can't find gsapi_exit"},
    };
    for (const LoadCase& c : cases) {
        m_sink.Clear();
        // The fake and the table are both renewed, because the case before may have removed a
        // function or changed the revision.
        m_fake = FakeGs{};
        m_fake.revision = c.revision;
        m_fake.revisionResult = c.revisionResult;
        m_api = FakeApi();
        if (c.dropRevision) {
            m_api.revision = nullptr;
        }
        if (c.dropExit) {
            m_api.exit = nullptr;
        }
        CTiledImage image;
        EXPECT_FALSE(Import(Pages(1), image)) << c.name;
        // Two messages in this order: the particular reason, then the general failure.
        EXPECT_EQ(Texts(), (std::vector<std::string>{c.message, "Load GhostScript DLL Failed!"}))
            << c.name;
        EXPECT_FALSE(PsImportBusy());
        // The checks come before an instance is created, so there is nothing to delete afterwards.
        EXPECT_EQ(std::count(m_fake.calls.begin(), m_fake.calls.end(), "new_instance"), 0);
    }
}

TEST_F(GsBindingTest, FailedStartEndsTheInstance) {
    m_fake.initResult = -100;
    CTiledImage image;
    EXPECT_FALSE(Import(Pages(1), image));
    EXPECT_EQ(Texts(), std::vector<std::string>{"gsapi_init_with_args returns -100\n"});
    // An instance whose start failed still has to be deleted, and nothing may be called after
    // that.
    EXPECT_EQ(m_fake.calls.back(), "delete_instance");

    m_sink.Clear();
    m_fake = FakeGs{};
    // Here the start succeeds and the first step of the run fails. The sink was cleared, so the
    // one text expected belongs to this second import alone.
    m_fake.beginResult = -1;
    EXPECT_FALSE(Import(Pages(1), image));
    EXPECT_EQ(Texts(), std::vector<std::string>{"Error:gsdll.run_string_begin"});
    EXPECT_EQ(m_fake.calls.back(), "delete_instance");
}

TEST_F(GsBindingTest, InterpreterErrorWhileSendingFailsTheImport) {
    // Page 1 goes through and the interpreter stops at page 2. Its output is not connected in this
    // test, so the message has only the code to quote.
    m_fake.failOn = "%%Page: 2";
    CTiledImage image;
    EXPECT_FALSE(Import(Pages(3), image));
    // Naming the document, and the code where the interpreter said nothing.
    const std::vector<std::string> said = Texts();
    ASSERT_EQ(said.size(), 1u);
    EXPECT_NE(said[0].find((m_temp.path() / "doc.ps").string()), std::string::npos) << said[0];
    EXPECT_NE(said[0].find("\"-101\""), std::string::npos) << said[0];
    EXPECT_FALSE(PsImportBusy());
    // An interpreter that quit is not asked to end its run.
    EXPECT_EQ(std::count(m_fake.calls.begin(), m_fake.calls.end(), "run_string_end"), 0);
    EXPECT_EQ(m_fake.calls.back(), "delete_instance");
}

// The interpreter warns on the way (a system without the interpreter
// program's font maps): its own folder is still read from the answer and
// permitted, or no resource of its own could be read once locked down.
TEST_F(GsBindingTest, TheInterpretersOwnFolderIsPermittedPastItsWarnings) {
    m_api.set_stdio_with_handle = &FakeStdio;
    // The empty warning is the plain answer, the other puts a line in front of it; both must lead
    // to the same folder.
    for (const std::string warning : {"", "Warning: the map file cidfmap was not found.\n"}) {
        SCOPED_TRACE(warning);
        m_fake = FakeGs{};
        m_fake.warning = warning;
        CTiledImage image;
        ASSERT_TRUE(Import(Pages(1), image));
        EXPECT_EQ(m_fake.controlPaths,
                  (std::vector<std::pair<int, std::string>>{
                      {GS_PERMIT_FILE_READING, (m_temp.path() / "doc.ps").string()},
                      {GS_PERMIT_FILE_READING, "/usr/share/gs-test/10.0/*"}}));
    }
}

// A device that does not open says so in the words the interpreter gives,
// naming the document.
TEST_F(GsBindingTest, ADeviceThatDoesNotOpenNamesTheDocumentAndTheReason) {
    m_api.set_stdio_with_handle = &FakeStdio;
    m_fake.failOn = "setpagedevice";
    m_fake.failCode = -21;
    // Two lines, of which the message below quotes the first.
    m_fake.failSays = "Unrecoverable error: undefined in setpagedevice\nOperand stack:\n";
    CTiledImage image;
    EXPECT_FALSE(Import(Pages(1), image));
    const std::vector<std::string> said = Texts();
    ASSERT_EQ(said.size(), 1u);
    // rfind with position 0 tests whether the message begins with this text; the document and the
    // reason follow it.
    EXPECT_EQ(
        said[0].rfind("Failed to open device or install ViewerPreProcess hook: returns -21\n", 0),
        0u)
        << said[0];
    EXPECT_NE(said[0].find((m_temp.path() / "doc.ps").string()), std::string::npos) << said[0];
    EXPECT_NE(said[0].find("\"Unrecoverable error: undefined in setpagedevice\""),
              std::string::npos)
        << said[0];
    EXPECT_FALSE(PsImportBusy());
}

// A PDF the interpreter does not open says so in the interpreter's words,
// naming the document, besides failing the import.
TEST_F(GsBindingTest, APdfTheInterpreterDoesNotOpenNamesTheDocumentAndTheReason) {
    m_api.set_stdio_with_handle = &FakeStdio;
    m_fake.failOn = "runpdfbegin";
    m_fake.failSays = "Error: /invalidfileaccess in --file--\nOperand stack:\n";
    CTiledImage image;
    // Import still names the file doc.ps, so the PDF has to be recognised by its first bytes and
    // not by its extension.
    EXPECT_FALSE(Import("%PDF-1.4\n%%EOF\n", image));
    const std::vector<std::string> said = Texts();
    ASSERT_EQ(said.size(), 1u);
    EXPECT_NE(said[0].find((m_temp.path() / "doc.ps").string()), std::string::npos) << said[0];
    EXPECT_NE(said[0].find("\"Error: /invalidfileaccess in --file--\""), std::string::npos)
        << said[0];
    EXPECT_FALSE(PsImportBusy());
}

TEST_F(GsBindingTest, ADeviceWithoutABitmapEndsTheJob) {
    // No page can be copied from it: the job ends, failed, instead of
    // sending the same page again and again.
    m_fake.width = 0;
    CTiledImage image;
    EXPECT_FALSE(Import(Pages(1), image));
    EXPECT_FALSE(PsImportBusy());
}

TEST(GsPrintf, RefusesATextLongerThanItsBufferAndSendsNothing) {
    RecordingMessageSink sink;
    SetMessageSink(&sink);
    FakeGs fake;
    g_fake = &fake;
    // FakeContinue looks at the last call logged, and no import has logged one here.
    fake.calls.push_back("");
    const GsApi api = FakeApi();
    PsSession s;
    s.gs.api = &api;
    s.gs.instance = &fake.instance;
    // A text too long for the buffer is dropped whole, not cut, as half a PostScript command could
    // mean something else. The result is still 0, so the message is the sign of it.
    EXPECT_EQ(GsPrintf(s, "%s", std::string(3000, 'a').c_str()), 0);
    EXPECT_TRUE(fake.sent.empty());
    EXPECT_EQ(GsPrintf(s, "%d X\n", 42), 0);
    EXPECT_EQ(fake.sent, "42 X\n");
    ASSERT_EQ(sink.Messages().size(), 1u);
    EXPECT_EQ(sink.Messages()[0].text, "gs_printf buffer overrun");
    PsSession unloaded;
    // With no interpreter in the session, sending reports 255 and calls nothing.
    EXPECT_EQ(SendGsString(unloaded, "x", 1), 255);
    // Both globals point at locals of this test and there is no fixture to reset them.
    SetMessageSink(nullptr);
    g_fake = nullptr;
}

TEST(NextGsArgument, SplitsWordsAndQuotedRuns) {
    struct Case {
        const char* text;
        bool keep;
        std::vector<std::string> words;
    };
    // A quoted run may be a whole word or part of one, and blanks inside it do not split the word.
    // The quotes are dropped unless keep is set.
    const Case cases[] = {
        {"-dNOPLATFONTS \"-sFONTPATH=c:\\psfonts\"",
         false,
         {"-dNOPLATFONTS", "-sFONTPATH=c:\\psfonts"}},
        {"-dNOPLATFONTS -sFONTPATH=\"c:\\ps fonts\"",
         false,
         {"-dNOPLATFONTS", "-sFONTPATH=c:\\ps fonts"}},
        {"  a  \"b c\"  ", true, {"a", "\"b c\""}},
        {"   ", false, {}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> words;
        std::string word;
        // The function returns where to go on, and null once no word is left, so a text of blanks
        // ends the loop before the first push.
        for (const char* rest = NextGsArgument(c.text, word, c.keep); rest != nullptr;
             rest = NextGsArgument(rest, word, c.keep)) {
            words.push_back(word);
        }
        EXPECT_EQ(words, c.words) << c.text;
    }
}

// ---- Display device tables ------------------------------------------------------------

TEST(ConvertGsRow, FormatsBecomeBlueGreenRed) {
    struct Case {
        unsigned format;
        std::vector<BYTE> source;
        std::vector<BYTE> bgr;
        int mask;
    };
    // In the 5-5-5 rows the same red, 0x7C00, comes low byte first and then high byte first. The 9
    // marks an unused byte that must be skipped, in front or behind. Four-ink pixels lose ink from
    // white: full cyan removes red, giving 255, 255, 0, and black 51 leaves 255 - 51 = 204.
    const Case cases[] = {
        {0x40000 | 0x10000 | 0x2000 | 1, {0xFF, 0xFF}, {255, 255, 255}, 0},
        {0x40000 | 0x10000 | 0x2000 | 1, {0x1F, 0x00}, {255, 0, 0}, 0},
        {0x10000 | 0x2000 | 1, {0x00, 0x7C}, {0, 0, 255}, 0},  // 5-5-5 red
        {0x2000 | 1, {0x7C, 0x00}, {0, 0, 255}, 0},            // big-endian
        {0x10000 | 0x800 | 4, {1, 2, 3}, {1, 2, 3}, 0},
        {0x800 | 4, {1, 2, 3}, {3, 2, 1}, 0},
        {0x10 | 0x10000 | 0x800 | 4, {9, 1, 2, 3}, {1, 2, 3}, 0},
        {0x80 | 0x800 | 4, {1, 2, 3, 9}, {3, 2, 1}, 0},
        {0x800 | 8, {255, 0, 0, 0}, {255, 255, 0}, 15},
        {0x800 | 8, {255, 0, 0, 0}, {255, 255, 255}, 0},  // cyan masked off
        {0x800 | 8, {0, 0, 0, 51}, {204, 204, 204}, 15},
    };
    for (const Case& c : cases) {
        GsDisplayState d;
        d.format = c.format;
        d.width = 1;
        // Mask 15 lets the four inks through. With 0 the cyan is left out and the pixel stays
        // white.
        d.separationMask = c.mask;
        std::vector<BYTE> out(3);
        ConvertGsRow(d, out.data(), c.source.data());
        EXPECT_EQ(out, c.bgr) << std::hex << c.format;
    }
}

TEST(GetGsPaletteEntry, TablesOfTheNativeAndGreyFormats) {
    struct Case {
        unsigned format;
        int index;
        BYTE r, g, b;
    };
    // Index 0x39 is 11 10 01 in binary, two bits per colour in steps of 85: 3, 2 and 1 give 255,
    // 170 and 85. Indices 64 to 95 run from black to white. Sixteen greys go in steps of 17, so 3
    // gives 51.
    const Case cases[] = {
        {0x30101, 0, 255, 255, 255},   {0x30101, 1, 0, 0, 0},
        {0x30801, 95, 255, 255, 255},  {0x30801, 64, 0, 0, 0},
        {0x30801, 0x39, 255, 170, 85}, {0x400 | 1, 12, 255, 0, 0},
        {0x400 | 1, 6, 128, 128, 0},   {0x100 | 2, 0, 0, 0, 0},
        {0x400 | 2, 3, 51, 51, 51},    {0x800 | 2, 200, 200, 200, 200},
    };
    for (const Case& c : cases) {
        // Starting at 1, a value that no row expects, shows an entry the function failed to set.
        BYTE r = 1, g = 1, b = 1;
        GetGsPaletteEntry(c.format, c.index, r, g, b);
        EXPECT_EQ(std::vector<int>({r, g, b}), std::vector<int>({c.r, c.g, c.b}))
            << std::hex << c.format << " " << std::dec << c.index;
    }
}

TEST(SetupGsDib, BitCountsAndPalettesByFormat) {
    struct Case {
        unsigned format;
        int result, bits, palette;
    };
    // Palette sizes go with the depth: 2 entries at 1 bit, 96 or 256 at 8 bits, none at 24. The
    // last format cannot be shown and is turned down with -15.
    const Case cases[] = {
        {0x30101, 0, 1, 2},     {0x30801, 0, 8, 96},   {0x2000 | 1, 0, 24, 0},  {0x30804, 0, 24, 0},
        {0x800 | 2, 0, 8, 256}, {0x800 | 8, 0, 24, 0}, {0x2000 | 4, -15, 0, 0},
    };
    for (const Case& c : cases) {
        GsDisplayState d;
        d.format = c.format;
        d.width = 10;
        d.height = 2;
        d.raster = 32;
        EXPECT_EQ(SetupGsDib(d), c.result) << std::hex << c.format;
        // After a refusal the header is not looked at, since its content means nothing then.
        if (c.result == 0) {
            EXPECT_EQ(d.header.biBitCount, c.bits);
            EXPECT_EQ(static_cast<int>(d.header.biClrUsed), c.palette);
        }
    }
}

// ---- Dialog logic and page choice ---------------------------------------------------------

TEST(ScaleDialog, SizeTextFollowsTheResolution) {
    ScaleDialogData d;
    d.pageWidth = 595;
    d.pageHeight = 842;
    EXPECT_EQ(d.SizeText(), "595 X 842 ");
    d.xResolution = d.yResolution = 144;
    // 595 points x 144 / 72 = 1190 pixels. The blank at the end belongs to the text.
    EXPECT_EQ(d.SizeText(), "1190 X 1684 ");
    d.xResolution = d.yResolution = 72;
    d.pageCount = 3;
    // Pages are stacked, so three of them give 3 x 842 = 2526 rows at the same width.
    EXPECT_EQ(d.SizeText(), "595 X 2526 ");
    d.pageCount = 1;
    // Only the horizontal value changes, so the width becomes 826 and the height stays 842: the
    // axes are scaled separately.
    d.xResolution = 100;  // 826.39 and halves away from zero
    EXPECT_EQ(d.SizeText(), "826 X 842 ");
}

TEST(PagesDialog, PromptNamesThePageCount) {
    PagesDialogData d;
    d.pageCount = 5;
    EXPECT_EQ(d.Prompt(),
              "This document contains 5 pages,which of them do you want to be imported?");
}

TEST(ParsePageList, AcceptsPagesInRangeAsTyped) {
    struct Case {
        const char* text;
        std::vector<int> pages;
    };
    // Order and repeats are kept as typed. Numbers outside 1 to 5, empty items and words are
    // passed over, and if nothing is left page 1 is taken. There are no ranges: "2-5" reads as 2.
    const Case cases[] = {
        {"4, 2", {4, 2}},     {"0,9", {1}}, {"3,1,3", {3, 1, 3}}, {"2-5", {2}}, {",,3,", {3}},
        {" +2 ,x,5", {2, 5}}, {"", {1}},
    };
    for (const Case& c : cases) {
        PsLayoutView view;
        const int n = ParsePageList(c.text, 5, view);
        EXPECT_EQ(n, static_cast<int>(c.pages.size())) << c.text;
        EXPECT_EQ(view.selectedPages, n);
        EXPECT_EQ(std::vector<int>(view.pageList.begin(), view.pageList.begin() + n), c.pages)
            << c.text;
        // The first chosen page goes into the target image, so one slot fewer than pages is
        // needed.
        EXPECT_EQ(view.pageImages.size(), c.pages.size() - 1) << c.text;
    }
    PsLayoutView many;
    std::string text;
    for (int i = 0; i < 600; ++i) {
        text += "1,";
    }
    // The 600 entries are cut at the limit, so the fixed list in the view is not overrun.
    EXPECT_EQ(ParsePageList(text, 5, many), PsLayoutView::kMaxPages);
}

TEST(LayoutResolution, LargePagesAreRenderedBelow72Dpi) {
    // An ordinary 612 x 792 page keeps the full 72 dpi and 2000 points a side drop it to 30. A
    // side a hundred times longer does not divide that by a hundred: the resolution stops at 4.
    EXPECT_FLOAT_EQ(LayoutResolution(2000, 2000, 2), 30.0f);
    EXPECT_FLOAT_EQ(LayoutResolution(612, 792, 2), 72.0f);
    EXPECT_FLOAT_EQ(LayoutResolution(200000, 200000, 2), 4.0f);
}

}  // namespace
}  // namespace orv::ps
