#include "printers/ClientDllPrinter.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <tiffio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>

#include "FakeClientLibrary.h"
#include "PrinterTestSupport.h"
#include "platform/CLocale.h"
#include "platform/Errors.h"
#include "platform/Messages.h"
#include "platform/Paths.h"
#include "platform/Strings.h"
#include "support/RecordingMessageSink.h"
#include "support/TempDir.h"
#include "support/WithoutOverridingFileModes.h"

namespace {

using orv::test::Bytes;
using orv::test::FakeClientLibrary;
using orv::test::ScopedFakeLibrary;
using orv::test::ScopedProfile;

class ClientDllPrinterTest : public ::testing::Test {
protected:
    ClientDllPrinterTest() : messagesScope(&messages) {
        WriteProfileString("DigitalPrinter", "PrinterName", "RARAvododa");
    }

    // Builds the printer on the fake, takes the printer and opens it.
    std::unique_ptr<CClientDllPrinter> Start() {
        library.reset();
        library = std::make_unique<ScopedFakeLibrary>(fake);
        auto p = std::make_unique<CClientDllPrinter>();
        p->SetWaitFunction([this](std::chrono::milliseconds ms) { waits.push_back(ms.count()); });
        if (p->LockPrinter() == 1) {
            p->Reopen();
        }
        return p;
    }
    static void Send(CClientDllPrinter& p, int row, int channel, std::vector<std::uint16_t> v) {
        p.WriteLine({static_cast<int>(v.size()), row, static_cast<BYTE>(channel), -1}, v.data());
    }

    ScopedProfile profile;
    orv::RecordingMessageSink messages;
    orv::ScopedMessageSink messagesScope;
    FakeClientLibrary fake;
    std::unique_ptr<ScopedFakeLibrary> library;
    std::vector<long long> waits;
};

TEST_F(ClientDllPrinterTest, HandsOverEveryRowOfThePageExactlyOnce) {
    auto p = Start();
    ASSERT_EQ(p->IsActive(), 1);
    ASSERT_TRUE(p->HoldsPrinter());
    // 20 rows from the top of the media, 8 of them above the job; 24 dots, 8 of them left.
    p->BeginJob(20, 24, 8, 8);
    EXPECT_EQ(fake.taskHeight, 12);
    EXPECT_EQ(fake.startWidth, 16);
    EXPECT_EQ(fake.startX, static_cast<int>(8 / 720.0 * 25.4));
    EXPECT_EQ(fake.startY, static_cast<int>(8 / 720.0 * 25.4));

    std::vector<std::uint16_t> dots(24, 0);
    dots[0] = 1;  // in the blank left part: never printed
    dots[8] = 1;
    dots[23] = 1;
    Send(*p, 5, 0, dots);  // above the job: ignored
    Send(*p, 8, 0, dots);
    Send(*p, 8, 1, dots);
    Send(*p, 8, 2, dots);
    Send(*p, 10, 0, dots);  // channel 1 sends nothing for row 10
    Send(*p, 10, 2, dots);
    EXPECT_EQ(fake.rows.size(), 2u);  // rows 8 and 9 went when row 10 began
    Send(*p, 14, 1, dots);
    ASSERT_EQ(fake.rows.size(), 6u);  // row 10, then blank rows 11, 12 and 13
    p->EndJob();
    p->Close();

    ASSERT_EQ(static_cast<int>(fake.rows.size()), fake.taskHeight);
    const Bytes data = {0x80, 0x01};
    const Bytes blank = {0x00, 0x00};
    auto row = [&](int n, int c) {
        return Bytes(fake.rows[static_cast<std::size_t>(n - 8)][static_cast<std::size_t>(c)]);
    };
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(row(8, c), data);
        EXPECT_EQ(row(9, c), blank);
        EXPECT_EQ(row(14, c), c == 1 ? data : blank);
        for (int r : {11, 12, 13, 15, 19}) {
            EXPECT_EQ(row(r, c), blank) << r;
        }
    }
    EXPECT_EQ(row(10, 0), data);
    EXPECT_EQ(row(10, 1), blank);
    EXPECT_EQ(row(10, 2), data);
    EXPECT_EQ(fake.flushes, 1);
    EXPECT_EQ(fake.cancels, 0);
    EXPECT_EQ(g_printerBusy.load(), 0);
    EXPECT_FALSE(fake.lockHeldDuringCall);
}

TEST_F(ClientDllPrinterTest, BusyAnswersAreWaitedOut) {
    auto p = Start();
    p->BeginJob(2, 8, 0, 0);
    Send(*p, 0, 0, {1, 0, 0, 0, 0, 0, 0, 0});
    fake.writeAnswers = {1, 2, 1, 7, 1};
    Send(*p, 1, 0, {0, 1, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(waits, (std::vector<long long>(5, 100)));
    EXPECT_EQ(fake.writeCalls, 6);
    ASSERT_EQ(fake.rows.size(), 1u);
    EXPECT_EQ(fake.rows[0][0], (Bytes{0x80}));
    p->EndJob();
    EXPECT_EQ(fake.rows.size(), 2u);
    p->Close();
}

TEST_F(ClientDllPrinterTest, AFailedRowStopsTheJobAndIsRecorded) {
    fake.lastError = std::string(70, 'e');
    auto p = Start();
    p->BeginJob(3, 8, 0, 0);
    Send(*p, 0, 0, {1});
    fake.writeAnswers = {-1};
    Send(*p, 1, 0, {1});
    EXPECT_EQ(p->IsActive(), 0);
    EXPECT_EQ(p->TakeRecordedError(), std::string(XJM_ERROR_TEXT_SIZE - 1, 'e'));
    EXPECT_TRUE(messages.Messages().empty());  // reported by the caller, not here
    p->EndJob();
    EXPECT_EQ(fake.flushes, 0);
    EXPECT_EQ(fake.cancels, 1);
    p->Close();
    EXPECT_EQ(g_printerBusy.load(), 0);
}

TEST_F(ClientDllPrinterTest, TwoBitRowsPackAndCountPerDotSize) {
    fake.hasDotCapacity = true;
    fake.dotCapacity = 3;
    fake.bitsPerDot = 2;
    fake.levels[1] = 400;
    fake.levels[2] = 800;
    fake.levels[3] = 1600;
    fake.codes[1] = 1;
    fake.codes[2] = 2;
    fake.codes[3] = 3;
    auto p = Start();
    ASSERT_EQ(p->BitsPerDot(), 2);
    EXPECT_EQ(p->VariableDot(), 1);
    const int ids[3] = {21, 22, 23};
    const double volumes[3] = {1e9, 2e9, 4e9};
    p->SetInkParams(ids, 3, volumes);
    p->BeginJob(1, 6, 0, 0);
    Send(*p, 0, 1, {1, 2, 3, 0, 3, 3});
    p->EndJob();
    ASSERT_EQ(fake.rows.size(), 1u);
    EXPECT_EQ(fake.rows[0][1], (Bytes{0x6C, 0xF0}));
    int id = 0;
    // One small, one medium, three large dots.
    EXPECT_DOUBLE_EQ(p->InkCounter().TakeChannelInk(1, id), 1 + 2 + 3 * 4);
    EXPECT_EQ(id, 22);
    p->Close();
}

// The RIP copy keeps the library's code of every dot, so a later print of the
// file gives the library the same rows (the blank left part aside).
TEST_F(ClientDllPrinterTest, RipCopyOfAThreeSizeJobKeepsEveryDotSize) {
    fake.hasDotCapacity = true;
    fake.dotCapacity = 3;
    fake.bitsPerDot = 2;
    fake.levels[1] = 400;
    fake.levels[2] = 800;
    fake.levels[3] = 1600;
    fake.codes[1] = 1;
    fake.codes[2] = 2;
    fake.codes[3] = 3;
    struct SharedSink : IRipChunkSink {
        explicit SharedSink(std::vector<Bytes>& out) : chunks(out) {}
        void WriteChunk(std::span<const std::uint8_t> row) override {
            chunks.emplace_back(row.begin(), row.end());
        }
        std::exception_ptr CloseWrite() override { return nullptr; }
        bool IsWriteOpen() const override { return true; }
        std::vector<Bytes>& chunks;
    };
    std::vector<Bytes> chunks;
    auto p = Start();
    ASSERT_EQ(p->BitsPerDot(), 2);
    p->StartRipFileOutput(std::make_unique<SharedSink>(chunks));
    // Four blank dots at the left, then every size and the empty code.
    p->BeginJob(2, 12, 0, 4);
    Send(*p, 0, 0, {0, 0, 0, 0, 1, 2, 3, 0, 3, 2, 1, 1});
    Send(*p, 1, 0, {0, 0, 0, 0, 3, 3, 3, 3, 0, 0, 0, 2});
    // The print engine's workers pack the RIP copy ahead in the same form.
    const std::vector<std::uint16_t> second = {0, 0, 0, 0, 3, 3, 3, 3, 0, 0, 0, 2};
    Bytes ahead(p->RipRowBytes(12));
    EXPECT_EQ(p->PackRipValues(second.data(), 12, ahead.data()), ahead.size());
    p->EndJob();
    p->Close();

    ASSERT_EQ(fake.rows.size(), 2u);
    ASSERT_EQ(chunks.size(), 2u);
    EXPECT_EQ(fake.rows[0][0], (Bytes{0x6C, 0xE5}));
    EXPECT_EQ(fake.rows[1][0], (Bytes{0xFF, 0x02}));
    for (std::size_t r = 0; r < 2; ++r) {
        // One byte holds the four left dots.
        ASSERT_EQ(chunks[r].size(), 3u);
        EXPECT_EQ(chunks[r][0], 0);
        EXPECT_EQ(Bytes(chunks[r].begin() + 1, chunks[r].end()), fake.rows[r][0]) << "row " << r;
    }
    EXPECT_EQ(ahead, chunks[1]);
}

TEST_F(ClientDllPrinterTest, ModeTagSelectsTheDotSizes) {
    fake.hasDotCapacity = true;
    fake.dotCapacity = 3;
    fake.bitsPerDot = 2;
    fake.hasModeTag = true;
    fake.modeTag = 5;  // small and large
    fake.levels[1] = 400;
    fake.levels[2] = 800;
    fake.levels[3] = 1600;
    fake.codes[1] = 0x10001;
    fake.codes[2] = 2;
    fake.codes[3] = 3;
    auto p = Start();
    ASSERT_TRUE(p->HoldsPrinter());
    EXPECT_EQ(p->VariableDot(), 1);
    EXPECT_EQ(p->SecondSelector(), 1);
    EXPECT_EQ(p->DotLevels(), (std::vector<int>{400 * 2550 / 1600, 2550, 2550}));
    EXPECT_EQ(p->DotCodes(), (std::vector<std::uint16_t>{1, 3, 3}));
    p->Close();
}

TEST_F(ClientDllPrinterTest, UnusableDotTablesAreRefused) {
    struct Case {
        const char* name;
        int capacity;
        int tag;
        int largest;
        bool hasTag;
    };
    const Case cases[] = {
        {"two sizes", 2, 7, 1600, true},
        {"tag selects nothing", 3, 0, 1600, true},
        {"largest level 0", 3, 3, 0, true},
    };
    for (const Case& c : cases) {
        fake = FakeClientLibrary{};
        fake.hasDotCapacity = true;
        fake.dotCapacity = c.capacity;
        fake.bitsPerDot = 2;
        fake.hasModeTag = c.hasTag;
        fake.modeTag = c.tag;
        fake.levels[1] = 400;
        fake.levels[2] = c.largest;
        fake.levels[3] = 1600;
        messages.Clear();
        auto p = Start();
        EXPECT_FALSE(p->HoldsPrinter()) << c.name;
        EXPECT_EQ(g_printerBusy.load(), 0) << c.name;
        ASSERT_EQ(messages.Messages().size(), 1u) << c.name;
        p->Close();
        EXPECT_EQ(fake.cancels, 0) << c.name;
    }
    EXPECT_EQ(messages.Messages()[0].text, LoadString(kIdsBadDotSizes));
}

TEST_F(ClientDllPrinterTest, LockingRespectsTheJobThatHoldsThePrinter) {
    fake.prePrint = 5;
    auto refused = Start();
    EXPECT_FALSE(refused->HoldsPrinter());
    ASSERT_EQ(messages.Messages().size(), 1u);
    EXPECT_EQ(messages.Messages()[0].text, fake.lastError);
    EXPECT_EQ(g_printerBusy.load(), 0);

    fake.prePrint = 0;
    auto first = Start();
    ASSERT_TRUE(first->HoldsPrinter());
    auto second = Start();
    EXPECT_FALSE(second->HoldsPrinter());
    second->Close();  // must neither cancel nor release the first job's task
    EXPECT_EQ(fake.cancels, 0);
    EXPECT_EQ(g_printerBusy.load(), 1);

    // Closing waits in 1000 ms steps until the library reports the task done.
    first->BeginJob(1, 8, 0, 0);
    first->EndJob();
    fake.statusPollsBeforeDone = 3;
    first->Close();
    EXPECT_EQ(waits, (std::vector<long long>{1000, 1000, 1000}));
    EXPECT_EQ(g_printerBusy.load(), 0);
    EXPECT_FALSE(fake.lockHeldDuringCall);
}

TEST_F(ClientDllPrinterTest, AStoppedJobIsCancelledNotPrinted) {
    auto p = Start();
    p->BeginJob(4, 8, 0, 0);
    Send(*p, 0, 0, {1});
    p->SetStopFlag(1);
    Send(*p, 1, 0, {1});
    p->EndJob();
    EXPECT_EQ(fake.flushes, 0);
    EXPECT_GE(fake.cancels, 1);
    EXPECT_TRUE(fake.rows.empty());
    p->Close();
    EXPECT_EQ(g_printerBusy.load(), 0);
    EXPECT_EQ(p->AbortIncomplete(), 1);
}

TEST_F(ClientDllPrinterTest, ConstructionWithoutServerOrLibrary) {
    fake.connect = 0;
    auto p = Start();
    EXPECT_EQ(p->IsActive(), 1);
    ASSERT_FALSE(messages.Messages().empty());
    EXPECT_EQ(messages.Messages()[0].text, LoadString(kIdsLoadServer));
    EXPECT_EQ(p->ResolutionText(), "Printer unloaded!");
    p->Close();
    p.reset();
    EXPECT_EQ(fake.disconnects, 1);

    fake = FakeClientLibrary{};
    fake.dropRequired = true;
    auto unbound = Start();
    EXPECT_EQ(unbound->IsActive(), 0);
    EXPECT_FALSE(unbound->HoldsPrinter());
    try {
        unbound->BeginJob(1, 8, 0, 0);
        FAIL() << "no error";
    } catch (const ErrorId& e) {
        EXPECT_EQ(e.id(), kIdsDllLoadError);
    }
    unbound.reset();
    EXPECT_EQ(fake.disconnects, 0);  // only a bound printer disconnects
}

// A printer object is made wherever its resolution or state is wanted (a
// mark that shows the resolution makes one each time a view paints it): a
// library refused for where it lies is told once, not once a printer.
TEST_F(ClientDllPrinterTest, ARefusedLibraryIsToldOnceHoweverManyPrintersAreMade) {
    const std::filesystem::path before = orv::ProgramFolder();
    orv::test::TempDir folder;
    const auto plugins = folder / "plugins";
    std::filesystem::create_directories(plugins);
    std::ofstream(plugins / XJM_LIBRARY_FILE) << "not a library";
    ASSERT_EQ(::chmod(plugins.c_str(), 0777), 0);
    orv::SetProgramFolder(folder.path());
    const auto refusals = [this] {
        int n = 0;
        for (const auto& m : messages.Messages()) {
            n += m.text.find(" was not loaded: other users can write ") != std::string::npos;
        }
        return n;
    };
    for (int i = 0; i < 3; ++i) {
        const CClientDllPrinter printer;
        EXPECT_EQ(printer.IsActive(), 0);
        try {
            printer.ThrowNotActive();
        } catch (const ErrorId& e) {
            // Whoever fails on the printer still hears why, every time.
            EXPECT_NE(std::string(e.what()).find(plugins.string()), std::string::npos);
        }
    }
    orv::SetProgramFolder(before);
    EXPECT_EQ(refusals(), 1);
}

TEST_F(ClientDllPrinterTest, ModeTextNamesTheResolution) {
    fake.modeText = std::string(40, 'm');
    auto p = Start();
    EXPECT_EQ(p->ResolutionText(), std::string(XJM_MODE_TEXT_SIZE - 1, 'm'));
    EXPECT_EQ(p->HorResolution(), 720);
    EXPECT_EQ(p->ChannelCount(), 3);
    EXPECT_EQ(p->InkName(3), "K");
    EXPECT_EQ(p->TextColorInk(), 3);
    p->Close();
}

// The reference plug-in, loaded from the program folder, with settings of
// the test's own and its output in the test's folder.
class ClientLibraryPlugin : public ::testing::Test {
protected:
    ~ClientLibraryPlugin() override { ::unsetenv("VEDEZOZERAVU_CONFIG"); }
    // The settings' lines; the output goes to <folder>/out.
    void UseSettings(const std::string& lines) {
        std::ofstream(dir / "lib.ini")
            << lines << "OutputFolder=" << (dir / "out").string() << "\n";
        ASSERT_EQ(::setenv("VEDEZOZERAVU_CONFIG", (dir / "lib.ini").c_str(), 1), 0);
        SetClientLibraryOverride(nullptr);
    }

    ScopedProfile profile;
    orv::RecordingMessageSink messages;
    orv::ScopedMessageSink scope{&messages};
    orv::test::TempDir dir;
};

// The reference plug-in, loaded from the program folder, driven through the
// printer with a 3-channel job: its per-channel images hold the rows sent.
TEST_F(ClientLibraryPlugin, WritesTheRowsItReceivedAsImages) {
    UseSettings("Channels=3\nHorRes=360\nVerRes=360\nModeText=360x360\n");
    {
        CClientDllPrinter p;
        ASSERT_TRUE(p.IsBound());
        ASSERT_EQ(p.LockPrinter(), 1);
        EXPECT_EQ(p.ResolutionText(), "360x360");
        p.Reopen();
        const int rows = 10;
        const int width = 40;
        p.BeginJob(rows + 2, width + 8, 2, 8);
        for (int r = 2; r < rows + 2; r += 2) {  // odd rows are left blank
            for (int c = 0; c < 3; ++c) {
                std::vector<std::uint16_t> v(width + 8, 0);
                for (int d = 0; d < width; ++d) {
                    v[static_cast<std::size_t>(8 + d)] = (d + r + c) % 3 == 0 ? 1 : 0;
                }
                p.WriteLine({width + 8, r, static_cast<BYTE>(c), -1}, v.data());
            }
        }
        p.EndJob();
        p.Close();
        EXPECT_EQ(p.TakeRecordedError(), std::nullopt);
    }
    ::unsetenv("VEDEZOZERAVU_CONFIG");
    EXPECT_TRUE(messages.Messages().empty());
    for (int c = 0; c < 3; ++c) {
        const auto path = dir / "out" / ("task001-ch" + std::to_string(c) + ".tif");
        TIFF* t = TIFFOpen(path.c_str(), "r");
        ASSERT_NE(t, nullptr) << path;
        std::uint32_t w = 0;
        std::uint32_t h = 0;
        TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w);
        TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h);
        EXPECT_EQ(w, 40u);
        EXPECT_EQ(h, 10u);
        Bytes line(static_cast<std::size_t>(TIFFScanlineSize(t)));
        for (std::uint32_t y = 0; y < h; ++y) {
            ASSERT_EQ(TIFFReadScanline(t, line.data(), y, 0), 1);
            const int r = static_cast<int>(y) + 2;
            for (int d = 0; d < 40; ++d) {
                const bool expected = r % 2 == 0 && (d + r + c) % 3 == 0;
                const bool set = (line[static_cast<std::size_t>(d / 8)] >> (7 - d % 8)) & 1;
                ASSERT_EQ(set, expected) << "channel " << c << " row " << r << " dot " << d;
            }
        }
        TIFFClose(t);
    }
    EXPECT_TRUE(std::filesystem::exists(dir / "out" / "calls.log"));
}

// A job whose rows are all left margin: the plug-in still takes every row.
TEST_F(ClientLibraryPlugin, AJobWithNoPrintedDotsIsTaken) {
    UseSettings("Channels=2\n");
    {
        CClientDllPrinter p;
        ASSERT_TRUE(p.IsBound());
        ASSERT_EQ(p.LockPrinter(), 1);
        p.Reopen();
        p.BeginJob(3, 8, 0, 8);
        const std::vector<std::uint16_t> v(8, 1);
        p.WriteLine({8, 0, 0, -1}, v.data());
        p.EndJob();
        EXPECT_EQ(p.IsActive(), 1);
        p.Close();
        EXPECT_EQ(p.TakeRecordedError(), std::nullopt);
    }
    ::unsetenv("VEDEZOZERAVU_CONFIG");
    EXPECT_TRUE(messages.Messages().empty());
    std::ifstream log(dir / "out" / "calls.log");
    const std::string calls((std::istreambuf_iterator<char>(log)), {});
    EXPECT_NE(calls.find("XJMWriteOneRow 2\n"), std::string::npos) << calls;
    EXPECT_NE(calls.find("XJMRequestFlushing rows 3 of 3"), std::string::npos) << calls;
}

// Prints rows of ink on every channel of a job of `rows` rows of 16 dots, 8
// of them left margin; false when the printer was not taken.
bool PrintJob(CClientDllPrinter& p, int channels, int rows,
              const std::function<void()>& begun = {}) {
    if (p.LockPrinter() != 1) {
        return false;
    }
    p.Reopen();
    p.BeginJob(rows, 16, 0, 8);
    if (begun) {
        begun();
    }
    const std::vector<std::uint16_t> v(16, 1);
    for (int row = 0; row < rows; ++row) {
        for (int c = 0; c < channels; ++c) {
            p.WriteLine({16, row, static_cast<BYTE>(c), -1}, v.data());
        }
    }
    p.EndJob();
    p.Close();
    return true;
}

// A task whose files cannot take their names when it is flushed (a folder
// stands where a channel's file goes) is not printed: the plug-in keeps none
// of its files and fails the flush, and the printer's job fails with the
// file's path and the reason, as a RIP file that could not be written says
// them. The refusal ends that job, not the printer: its next job prints.
TEST_F(ClientLibraryPlugin, ATaskWhoseFilesCannotTakeTheirNamesFailsItsJobAndTheNextPrints) {
    UseSettings("Channels=2\n");
    const auto out = dir / "out";
    const auto obstacle = out / "task001-ch1.tif";
    {
        CClientDllPrinter p;
        ASSERT_TRUE(p.IsBound());
        ASSERT_TRUE(
            PrintJob(p, 2, 3, [&] { std::filesystem::create_directories(obstacle / "kept"); }));
        EXPECT_EQ(p.IsActive(), 0);
        EXPECT_EQ(p.TakeRecordedError(),
                  CFileException::FromErrno(EISDIR, obstacle.string()).Text());

        ASSERT_TRUE(PrintJob(p, 2, 3));
        EXPECT_EQ(p.IsActive(), 1);
        EXPECT_EQ(p.TakeRecordedError(), std::nullopt);
    }
    EXPECT_TRUE(messages.Messages().empty());
    EXPECT_FALSE(std::filesystem::exists(out / "task001-ch0.tif"));
    EXPECT_TRUE(std::filesystem::exists(obstacle / "kept"));
    for (const char* name : {"task002-ch0.tif", "task002-ch1.tif"}) {
        const auto made = out / name;
        TIFF* t = TIFFOpen(made.c_str(), "r");
        ASSERT_NE(t, nullptr) << made;
        std::uint32_t h = 0;
        TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h);
        EXPECT_EQ(h, 3u) << made;
        TIFFClose(t);
    }
}

// An output folder the plug-in cannot make (a plain file stands in its
// place, or in the place of a folder above it) or cannot write in fails the
// job naming the folder, the system's reason and what to do.
TEST_F(ClientLibraryPlugin, AnOutputFolderThatCannotBeMadeOrWrittenIsNamedWithTheReason) {
    namespace fs = std::filesystem;
    const struct {
        const char* name;
        const char* folder;  // in the test's folder
        std::function<void(const fs::path& root)> spoil;
        int error;
    } cases[] = {
        {"a plain file in its place", "out",
         [](const fs::path& root) { std::ofstream(root / "out") << "not a folder"; }, ENOTDIR},
        {"a plain file in the place of a folder above it", "above/out",
         [](const fs::path& root) { std::ofstream(root / "above") << "not a folder"; }, ENOTDIR},
        {"no right to write in it", "out",
         [](const fs::path& root) {
             fs::create_directories(root / "out");
             fs::permissions(root / "out", fs::perms::owner_read | fs::perms::owner_exec);
         },
         EACCES},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const orv::test::TempDir root;
        c.spoil(root.path());
        const fs::path folder = root / c.folder;
        std::ofstream(dir / "lib.ini") << "Channels=2\nOutputFolder=" << folder.string() << "\n";
        ASSERT_EQ(::setenv("VEDEZOZERAVU_CONFIG", (dir / "lib.ini").c_str(), 1), 0);
        std::optional<std::string> said;
        {
            const orv::test::WithoutOverridingFileModes operatorsRights;
            CClientDllPrinter p;
            ASSERT_TRUE(p.IsBound());
            ASSERT_TRUE(PrintJob(p, 2, 3));
            EXPECT_EQ(p.IsActive(), 0);
            said = p.TakeRecordedError();
        }
        EXPECT_EQ(said, orv::FormatC(LoadString(kIdsOutputFolderUnusable).c_str(), folder.c_str(),
                                     orv::ErrnoText(c.error).c_str()));
        fs::permissions(root.path(), fs::perms::owner_all, fs::perm_options::add);
        if (fs::is_directory(folder)) {
            fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add);
            EXPECT_TRUE(fs::is_empty(folder));
        }
    }
    EXPECT_TRUE(messages.Messages().empty());
}

}  // namespace
