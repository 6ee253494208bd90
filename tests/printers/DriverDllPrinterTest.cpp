// The driver-library printer on a scripted plug-in (rows, blank rows, gaps
// between copies, busy answers, refusals) and on the reference plug-in, whose
// images ImageMagick compares with the rows sent.
#include "printers/DriverDllPrinter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>

#include "FakeDriverLibrary.h"
#include "PrinterTestSupport.h"
#include "platform/Errors.h"
#include "platform/Messages.h"
#include "platform/Paths.h"
#include "support/RecordingMessageSink.h"
#include "support/TempDir.h"

namespace {

using orv::test::FakeDriverLibrary;
using orv::test::ScopedFakeDriver;
using orv::test::ScopedProfile;
using orv::test::TempDir;

// Binary mode keeps the "\r\n" of the model files as written. The stream is a temporary, so the
// file is closed and complete on return.
void WriteText(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Gives each test a program folder with a model file, a recorder for messages and a fake plug-in
// whose answers are set before or after Start. Members are destroyed in reverse order, so each
// scope ends before the object it was given.
class DriverDllPrinterTest : public ::testing::Test {
protected:
    DriverDllPrinterTest() : messagesScope(&messages) {
        orv::SetProgramFolder(dir.path());
        WriteProfileString("DigitalPrinter", "PrinterName", "Pkg");
        // The model file starts with the number of models, then gives model, library and channel
        // count separated by tabs. M1 names its library with the ending and M2 without it.
        WriteText(dir / "Pkg.pmg", "2\r\nM1\tFake.dll\t6\r\nM2\tFake\t5\r\n");
    }
    // The program folder is set outside the fixture and would otherwise still point to this test's
    // temporary folder in the next one.
    ~DriverDllPrinterTest() override { orv::SetProgramFolder({}); }

    // Builds the printer on the fake, takes the printer and opens it.
    std::unique_ptr<CDriverDllPrinter> Start(const std::string& model = "M1") {
        // The old scope has to end first. Assigning alone would construct the new scope while the
        // old one still exists and destroy the old one afterwards.
        scope.reset();
        scope = std::make_unique<ScopedFakeDriver>(fake);
        auto p = std::make_unique<CDriverDllPrinter>("Pkg", model);
        // Waits are recorded instead of slept, so busy answers cost no time and their number and
        // length can be compared.
        p->SetWaitFunction([this](std::chrono::milliseconds ms) { waits.push_back(ms.count()); });
        // The order of the tests matters: LockPrinter throws on an unbound printer, so such a
        // printer is returned neither taken nor opened.
        if (p->IsBound() && p->LockPrinter() == 1) {
            p->Open({"Pkg", "", p->ChannelCount(), 64, 100000}, 64, 1 << 16);
        }
        return p;
    }
    // Sends one row of one channel, one value per dot; the width is the length of the vector.
    static void Send(CDriverDllPrinter& p, int row, int channel, std::vector<std::uint16_t> v) {
        p.WriteLine({static_cast<int>(v.size()), row, static_cast<BYTE>(channel), -1}, v.data());
    }

    TempDir dir;
    ScopedProfile profile;
    orv::RecordingMessageSink messages;
    orv::ScopedMessageSink messagesScope;
    FakeDriverLibrary fake;
    std::unique_ptr<ScopedFakeDriver> scope;
    // Milliseconds of each requested wait, in the order of the requests.
    std::vector<long long> waits;
};

TEST_F(DriverDllPrinterTest, CopiesAreSeparatedByThePluginsGap) {
    auto p = Start();
    ASSERT_EQ(p->IsActive(), 1);
    EXPECT_EQ(p->ChannelCount(), 3);  // the plug-in's count wins over the model file's 6
    EXPECT_EQ(p->HorResolution(), 360);
    EXPECT_EQ(p->VerResolution(), 720);
    // 300 rows are three blocks of 100. Two gaps of 20 rows lie between them, so the plug-in is
    // told of 300 + 2 * 20 = 340 rows.
    p->SetCopies(3, 100);
    p->BeginJob(300, 16, 0, 0);
    EXPECT_EQ(fake.gapAskedFor, 100);
    EXPECT_EQ(fake.startWidth, 16);
    EXPECT_EQ(fake.startRows, 340);
    for (int row = 0; row < 300; ++row) {
        std::vector<std::uint16_t> dots(16, 0);
        dots[static_cast<std::size_t>(row % 16)] = 1;  // one dot, moving along
        Send(*p, row, 1, dots);
    }
    p->EndJob();
    p->Close();
    ASSERT_EQ(fake.rows.size(), 340u);
    EXPECT_EQ(fake.flushes, 1);
    EXPECT_EQ(fake.cancels, 0);
    // Printed row r lands at r + 20 per block before it; the gaps are blank.
    for (int i = 0; i < 340; ++i) {
        // Task rows 100 to 119 and 220 to 239 are gaps. Task row 125 is printed row 105, whose dot
        // is at 105 % 16 = 9, the second bit of the second byte, 0x40.
        const bool gap = (i >= 100 && i < 120) || (i >= 220 && i < 240);
        const int row = i - (i >= 240 ? 40 : i >= 120 ? 20 : 0);
        const auto& channels = fake.rows[static_cast<std::size_t>(i)];
        std::vector<unsigned char> expected(2, 0);
        if (!gap) {
            expected[static_cast<std::size_t>(row % 16 / 8)] =
                static_cast<unsigned char>(0x80 >> (row % 8));
        }
        EXPECT_EQ(channels[1], expected) << "task row " << i;
        EXPECT_EQ(channels[0], std::vector<unsigned char>(2, 0)) << "task row " << i;
    }
    // The three blocks have two boundaries, and the count stays at 2 after the last block.
    EXPECT_EQ(p->BlocksDone(), 2);
}

TEST_F(DriverDllPrinterTest, MissingRowsBecomeBlankAndTheTaskIsFilledToItsHeight) {
    fake.hasGap = false;
    auto p = Start();
    p->SetCopies(2, 4);
    p->BeginJob(10, 8, 0, 0);
    EXPECT_EQ(fake.startRows, 10);  // no gap function: no gap rows
    // Row 3 is the first to arrive, so rows 0 to 2 go out blank before it. After row 6, EndJob
    // adds rows 7 to 9 to reach the announced 10.
    Send(*p, 3, 0, std::vector<std::uint16_t>(8, 1));
    Send(*p, 2, 0, std::vector<std::uint16_t>(8, 1));   // behind the current row: dropped
    Send(*p, 12, 0, std::vector<std::uint16_t>(8, 1));  // past the job: dropped
    Send(*p, 6, 2, std::vector<std::uint16_t>(8, 1));
    p->EndJob();
    ASSERT_EQ(fake.rows.size(), 10u);
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(fake.rows[static_cast<std::size_t>(i)][0][0], i == 3 ? 0xFF : 0) << i;
        EXPECT_EQ(fake.rows[static_cast<std::size_t>(i)][2][0], i == 6 ? 0xFF : 0) << i;
    }
    // Eight dots from row 3 and eight from row 6. The two dropped lines would have made it 32, so
    // ink is counted for accepted lines alone.
    EXPECT_EQ(p->InkCounter().Count(0, 2) + p->InkCounter().Count(2, 2), 16);
    p->Close();
}

TEST_F(DriverDllPrinterTest, ChannelCountFromTheModelFileOrFour) {
    // Without a count from the plug-in the third column of the model file decides: 5 for M2, 6 for
    // M1.
    fake.hasChannels = false;
    EXPECT_EQ(Start("M2")->ChannelCount(), 5);
    EXPECT_EQ(Start("m1")->ChannelCount(), 6);  // models match without case
    // A model the file does not list has no library: unbound, with 4 channels.
    auto missing = Start("Unknown");
    EXPECT_FALSE(missing->IsBound());
    EXPECT_EQ(missing->ChannelCount(), 4);
}

TEST_F(DriverDllPrinterTest, BusyAnswersAreCountedWaits) {
    // Three busy answers before the single row is taken give three waits of 100 ms, and the row is
    // still written once.
    fake.canWriteAnswers = {0, 0, 0};
    auto p = Start();
    p->BeginJob(1, 8, 0, 0);
    Send(*p, 0, 0, std::vector<std::uint16_t>(8, 1));
    p->EndJob();
    EXPECT_EQ(waits, (std::vector<long long>{100, 100, 100}));
    ASSERT_EQ(fake.rows.size(), 1u);

    // Answers other than 0, 1 and -1 also wait before asking again; so does an
    // unfinished flush.
    waits.clear();
    fake.rows.clear();
    fake.canWriteAnswers = {7};
    fake.flushAnswers = {0, 5};
    // No row is sent, so EndJob supplies a blank one. It waits once for the answer 7, then twice
    // for the flush answers 0 and 5.
    p->BeginJob(1, 8, 0, 0);
    p->EndJob();
    EXPECT_EQ(waits, (std::vector<long long>{100, 100, 100}));
    // The fake was not reset, so the count holds one flush of the first job and three of the
    // second: 0, 5 and the one that finished.
    EXPECT_EQ(fake.flushes, 1 + 3);
    p->Close();
}

TEST_F(DriverDllPrinterTest, FailuresEndTheTaskWithACancel) {
    {
        // Each case has its own block, so its printer is gone before the fake is reset for the
        // next case.
        fake.writeResult = 0;
        auto p = Start();
        p->BeginJob(4, 8, 0, 0);
        Send(*p, 0, 0, std::vector<std::uint16_t>(8, 1));
        Send(*p, 1, 0, std::vector<std::uint16_t>(8, 1));  // hands row 0 over: refused
        EXPECT_EQ(p->IsActive(), 0);
        ASSERT_EQ(messages.Messages().size(), 1u);
        EXPECT_EQ(messages.Messages()[0].text, "Print error!");
        // The job is already inactive, so EndJob cancels the task and does not try to flush it.
        p->EndJob();
        EXPECT_EQ(fake.cancels, 1);
        EXPECT_EQ(fake.flushes, 0);
        p->Close();
    }
    {
        fake = FakeDriverLibrary{};
        // Here the rows are accepted and the flush itself fails, which must still lead to one
        // cancel.
        fake.flushAnswers = {-1};
        auto p = Start();
        p->BeginJob(1, 8, 0, 0);
        p->EndJob();
        EXPECT_EQ(p->IsActive(), 0);
        EXPECT_EQ(fake.cancels, 1);
        p->Close();
    }
    {
        fake = FakeDriverLibrary{};
        fake.startResult = 0;  // the plug-in refuses the task
        auto p = Start();
        // A refused start does not throw: the printer becomes inactive, later rows are ignored and
        // EndJob still cancels once.
        p->BeginJob(2, 8, 0, 0);
        EXPECT_EQ(p->IsActive(), 0);
        Send(*p, 0, 0, std::vector<std::uint16_t>(8, 1));
        p->EndJob();
        EXPECT_TRUE(fake.rows.empty());
        EXPECT_EQ(fake.cancels, 1);
        p->Close();
    }
}

TEST_F(DriverDllPrinterTest, AStopCancelsTheTaskEvenWhileFlushing) {
    auto p = Start();
    p->BeginJob(2, 8, 0, 0);
    // The stop comes before any row, so EndJob cancels without first filling the task with blank
    // rows.
    p->SetStopFlag(1);
    p->EndJob();
    EXPECT_EQ(fake.cancels, 1);
    EXPECT_TRUE(fake.rows.empty());

    // The fake is replaced in place under the same open printer. The next job gets as far as its
    // flush, so the earlier stop does not carry over.
    fake = FakeDriverLibrary{};
    fake.flushAnswers = {0, 0, 0, 0, 0, 0};
    // The stop is set from inside the first wait. Further busy answers are scripted, but the flush
    // must not be asked again.
    p->SetWaitFunction([&](std::chrono::milliseconds) { p->SetStopFlag(1); });
    p->BeginJob(1, 8, 0, 0);
    p->EndJob();
    EXPECT_EQ(fake.flushes, 1);
    EXPECT_EQ(fake.cancels, 1);
    p->Close();
}

TEST_F(DriverDllPrinterTest, AMissingRequiredFunctionLeavesThePrinterUnbound) {
    fake.dropRequired = true;
    auto p = Start();
    EXPECT_FALSE(p->IsBound());
    EXPECT_EQ(p->IsActive(), 0);
    // A try block is used because the number of the error is checked as well as its type.
    try {
        p->BeginJob(10, 8, 0, 0);
        FAIL() << "job started";
    } catch (const ErrorId& e) {
        EXPECT_EQ(e.id(), 61448);
    }
    EXPECT_THROW(p->UpdateResolution(), ErrorId);
    // Taking the printer fails with the same error and leaves it free.
    EXPECT_THROW(p->LockPrinter(), ErrorId);
    // A failed attempt must not leave the busy flag set, or the printer would look taken although
    // nobody holds it.
    EXPECT_EQ(g_printerBusy.load(), 0);
    // Unlike the calls above, DriverSet on an unbound printer does nothing and does not throw.
    p->DriverSet();
    EXPECT_EQ(fake.driverSets, 0);
}

TEST_F(DriverDllPrinterTest, TaskHeightsBeyondIntAreRefused) {
    // Four copies have three gaps, and 3 * 1073741824 + 100 = 3221225572 is more than an int can
    // hold (2147483647).
    fake.gap = 1 << 30;
    auto p = Start();
    p->SetCopies(4, 100);
    EXPECT_THROW(p->BeginJob(100, 8, 0, 0), ErrorId);
    // The start row count still has its initial -1, so the error came before the plug-in was asked
    // to start. The same printer can begin a job afterwards.
    EXPECT_EQ(fake.startRows, -1);
    // A negative gap is no gap; without a block height there is none either.
    fake.gap = -5;
    p->SetCopies(2, 100);
    p->BeginJob(100, 8, 0, 0);
    EXPECT_EQ(fake.startRows, 100);
    p->EndJob();
    fake.gap = 20;
    p->SetCopies(2, 0);
    p->BeginJob(100, 8, 0, 0);
    EXPECT_EQ(fake.startRows, 100);
    p->EndJob();
    p->Close();
}

TEST_F(DriverDllPrinterTest, ModeTextAndSetUp) {
    auto p = Start();
    std::string text;
    p->FormatResolution(text);
    // The mode text fills its buffer except for one character, the place of the terminating zero.
    EXPECT_EQ(text.size(), static_cast<std::size_t>(XJP_MODE_SPEC_SIZE - 1));
    EXPECT_EQ(text.rfind("mode 2 ", 0), 0u);
    p->DriverSet();
    EXPECT_EQ(fake.driverSets, 1);
}

// A name loses a ".dll" ending in either case and becomes "lib" + name + ".so". An empty result
// means refusal: path separators, blanks and further dots are not accepted, nor is a name with
// nothing before the ending.
TEST(DriverLibraryName, OnlyPlainWordsNameAPlugin) {
    struct Case {
        const char* name;
        const char* file;
    } cases[] = {
        {"RARAvododa.dll", "libRARAvododa.so"},
        {"RARAvododa.DLL", "libRARAvododa.so"},
        {"Ink_Jet-2", "libInk_Jet-2.so"},
        {"../x.dll", ""},
        {"/usr/lib/x", ""},
        {"a.b.dll", ""},
        {".dll", ""},
        {"", ""},
        {"x y", ""},
        {"x\\y.dll", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CDriverDllPrinter::PluginFileName(c.name), c.file) << c.name;
    }
}

// Runs the printer against a real shared library, which reads its settings from the file named in
// an environment variable and writes images and a call log to the output folder.
class ReferencePluginTest : public ::testing::Test {
protected:
    ReferencePluginTest() {
        orv::SetProgramFolder(dir.path());
        std::filesystem::create_directories(dir / "plugins");
        WriteProfileString("DigitalPrinter", "PrinterName", "RARAvododa");
        // The plug-in reports 3 channels while the model files of these tests say 4, so a test can
        // tell which count was used.
        WriteText(dir / "config.ini",
                  "Channels=3\nMode=1\nModeSpec1=720*1440 8 pass\nHorRes=720\nVerRes=1440\nGap=2\n"
                  "OutputFolder=" +
                      (dir / "out").string() + "\n");
        ::setenv("RARAVODODA_CONFIG", (dir / "config.ini").c_str(), 1);
    }
    ~ReferencePluginTest() override {
        ::unsetenv("RARAVODODA_CONFIG");
        orv::SetProgramFolder({});
    }
    // The target is a parameter so that a test can also put the plug-in where it must not be
    // found.
    void InstallPlugin(const std::filesystem::path& to) {
        std::filesystem::copy_file(ORV_DRIVER_PLUGIN, to,
                                   std::filesystem::copy_options::overwrite_existing);
    }

    TempDir dir;
    ScopedProfile profile;
};

TEST_F(ReferencePluginTest, WritesTheRowsItReceivedAsImages) {
    InstallPlugin(dir / "plugins" / "libRARAvododa.so");
    WriteText(dir / "RARAvododa.pmg", "1\r\nRARAvododa\tRARAvododa.dll\t4\r\n");
    CDriverDllPrinter p("RARAvododa", "RARAvododa");
    ASSERT_TRUE(p.IsBound());
    ASSERT_EQ(p.IsActive(), 1);
    EXPECT_EQ(p.ChannelCount(), 3);
    EXPECT_EQ(p.VerResolution(), 1440);
    std::string mode;
    p.FormatResolution(mode);
    EXPECT_EQ(mode, "720*1440 8 pass");
    p.DriverSet();

    // 37 is not a multiple of 8: a packed row takes (37 + 7) / 8 = 5 bytes, and the last 3 bits
    // are padding.
    constexpr int kWidth = 37;
    constexpr int kRows = 12;
    ASSERT_EQ(p.LockPrinter(), 1);
    p.Open({"RARAvododa", "", 3, kWidth, 1000}, kWidth, 1 << 16);
    p.BeginJob(kRows, kWidth, 0, 0);
    // The fixed seed gives the same dots on every run, so a failure can be repeated.
    std::mt19937 rng(5);
    std::vector<std::string> pbm(3);
    for (auto& image : pbm) {
        // P4 is the binary PBM format: one bit per pixel, highest bit first, with each row filled
        // up to whole bytes. Dot 10 is therefore 0x20 in the second byte.
        image = "P4\n" + std::to_string(kWidth) + " " + std::to_string(kRows) + "\n";
    }
    for (int row = 0; row < kRows; ++row) {
        for (int c = 0; c < 3; ++c) {
            std::vector<std::uint16_t> dots(kWidth, 0);
            std::string packed((kWidth + 7) / 8, '\0');
            // The line is not sent, but its empty bytes still go into the expected image, because
            // the plug-in must receive a blank row there.
            if (!(c == 1 && row == 4)) {  // channel 1 leaves row 4 out: blank
                for (int x = 0; x < kWidth; ++x) {
                    dots[static_cast<std::size_t>(x)] = rng() % 3 == 0 ? 1 : 0;
                    if (dots[static_cast<std::size_t>(x)] != 0) {
                        packed[static_cast<std::size_t>(x / 8)] |=
                            static_cast<char>(0x80 >> (x % 8));
                    }
                }
                p.WriteLine({kWidth, row, static_cast<BYTE>(c), -1}, dots.data());
            }
            pbm[static_cast<std::size_t>(c)] += packed;
        }
    }
    p.EndJob();
    p.Close();

    for (int c = 0; c < 3; ++c) {
        const auto expected = dir / ("expected" + std::to_string(c) + ".pbm");
        WriteText(expected, pbm[static_cast<std::size_t>(c)]);
        const auto tif = dir / "out" / ("task001-ch" + std::to_string(c) + ".tif");
        ASSERT_TRUE(std::filesystem::exists(tif)) << tif;
        // The AE metric is the number of differing pixels. ImageMagick prints it to the error
        // output, hence the redirection, and "null:" discards the difference image.
        const std::string command = "compare -metric AE " + tif.string() + " " + expected.string() +
                                    " null: 2>" + (dir / "ae.txt").string();
        EXPECT_EQ(std::system(command.c_str()), 0) << "channel " << c;
        std::ifstream ae(dir / "ae.txt");
        std::string pixels;
        ae >> pixels;
        EXPECT_EQ(pixels, "0") << "channel " << c;
    }
    std::ifstream log(dir / "out" / "calls.log");
    std::stringstream calls;
    calls << log.rdbuf();
    EXPECT_NE(calls.str().find("XJPDriverSet"), std::string::npos);
    EXPECT_NE(calls.str().find("XJPStartTask 37 12"), std::string::npos);
    EXPECT_NE(calls.str().find("XJPTaskFlush rows 12 of 12 -> 1"), std::string::npos);
}

// A task whose files cannot take their names when it is flushed (a folder
// stands where a channel's file goes) is not printed: the plug-in keeps none
// of its files and fails the flush, and the printer's job fails with it. The
// failure ends that job, not the printer: its next job prints.
TEST_F(ReferencePluginTest, ATaskWhoseFilesCannotTakeTheirNamesFailsItsJobAndTheNextPrints) {
    InstallPlugin(dir / "plugins" / "libRARAvododa.so");
    WriteText(dir / "RARAvododa.pmg", "1\r\nRARAvododa\tRARAvododa.dll\t4\r\n");
    CDriverDllPrinter p("RARAvododa", "RARAvododa");
    ASSERT_TRUE(p.IsBound());
    constexpr int kWidth = 16;
    constexpr int kRows = 3;
    const auto obstacle = dir / "out" / "task001-ch1.tif";
    // Runs one job up to EndJob and leaves Close to the caller, so that IsActive can be read in
    // between. A failed ASSERT here leaves the lambda, not the test.
    const auto print = [&](const std::function<void()>& begun) {
        ASSERT_EQ(p.LockPrinter(), 1);
        p.Open({"RARAvododa", "", 3, kWidth, 1000}, kWidth, 1 << 16);
        p.BeginJob(kRows, kWidth, 0, 0);
        // The hook runs after the task has started and before its rows, so that an obstacle is met
        // at the flush and not at the start.
        if (begun) {
            begun();
        }
        const std::vector<std::uint16_t> dots(kWidth, 1);
        for (int row = 0; row < kRows; ++row) {
            // Rows go to channel 0 alone; the other channels stay blank but must still get their
            // files.
            p.WriteLine({kWidth, row, 0, -1}, dots.data());
        }
        p.EndJob();
    };
    print([&] { std::filesystem::create_directories(obstacle / "kept"); });
    EXPECT_EQ(p.IsActive(), 0);
    p.Close();
    // Channel 0 had no obstacle, yet its file must be missing too: a task keeps all of its files
    // or none. The folder in the way stays untouched.
    EXPECT_FALSE(std::filesystem::exists(dir / "out" / "task001-ch0.tif"));
    EXPECT_TRUE(std::filesystem::exists(obstacle / "kept"));

    print({});
    EXPECT_EQ(p.IsActive(), 1);
    p.Close();
    // The failed task has used up its number, so the files of the second job begin with task002.
    for (int c = 0; c < 3; ++c) {
        const auto made = dir / "out" / ("task002-ch" + std::to_string(c) + ".tif");
        EXPECT_TRUE(std::filesystem::is_regular_file(made)) << made;
    }
    std::ifstream log(dir / "out" / "calls.log");
    std::stringstream calls;
    calls << log.rdbuf();
    EXPECT_NE(calls.str().find("XJPTaskFlush rows 3 of 3 -> -1"), std::string::npos) << calls.str();
    EXPECT_NE(calls.str().find("XJPTaskFlush rows 3 of 3 -> 1"), std::string::npos) << calls.str();
}

TEST_F(ReferencePluginTest, ALibraryNameWithAPathLoadsNothing) {
    // A plug-in put where "../x.dll" could lead must never run.
    for (const char* place : {"x.dll", "libx.so", "x", "plugins/x.dll", "plugins/libx.dll.so"}) {
        InstallPlugin(dir / place);
    }
    WriteText(dir / "Pkg.pmg", "1\r\nM\t../x.dll\t4\r\n");
    CDriverDllPrinter p("Pkg", "M");
    EXPECT_FALSE(p.IsBound());
    EXPECT_EQ(p.IsActive(), 0);
    EXPECT_EQ(p.ChannelCount(), 4);
    // A loaded plug-in would log this call in the output folder, so the missing folder shows that
    // no plug-in code ran.
    p.DriverSet();
    EXPECT_FALSE(std::filesystem::exists(dir / "out"));
}

}  // namespace
