// The group-file printer: one two-level TIFF per channel, judged by tiffinfo
// and libtiff, and a group file the layer document's reader takes back; the
// files of a job that does not end well never appear.
#include "printers/GroupFilePrinter.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>

#include "PrinterTestSupport.h"
#include "imageio/GroupFile.h"
#include "platform/Errors.h"
#include "support/ScriptedPrompts.h"
#include "support/TempDir.h"

namespace {

using orv::test::ScopedProfile;
using orv::test::TempDir;

std::string Output(const std::string& command) {
    // The unique_ptr runs pclose on each way out and skips it when popen gave null; the result is
    // then an empty string.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    std::string out;
    char buffer[512];
    while (pipe && std::fgets(buffer, sizeof buffer, pipe.get()) != nullptr) {
        out += buffer;
    }
    return out;
}

// The rows of a 1-bit TIFF as libtiff decodes them.
std::vector<std::vector<unsigned char>> DecodedRows(const std::filesystem::path& path) {
    std::vector<std::vector<unsigned char>> rows;
    TIFF* t = TIFFOpen(path.c_str(), "r");
    // A file that is absent or not a TIFF gives no rows, which a caller's size check catches.
    if (t == nullptr) {
        return rows;
    }
    std::uint32_t height = 0;
    TIFFGetField(t, TIFFTAG_IMAGELENGTH, &height);
    for (std::uint32_t y = 0; y < height; ++y) {
        std::vector<unsigned char> row(static_cast<std::size_t>(TIFFScanlineSize(t)));
        TIFFReadScanline(t, row.data(), y, 0);
        rows.push_back(row);
    }
    TIFFClose(t);
    return rows;
}

// Gives each test a directory, settings and a scripted file dialog. The constructor writes
// defaults of four channels with compression on, which a test may overwrite before it calls Start.
class GroupFilePrinterTest : public ::testing::Test {
protected:
    GroupFilePrinterTest() : promptsScope(&prompts) {
        WriteProfileString("DigitalPrinter", "PrinterName", "GroupFile");
        WriteProfileInt("GroupFile", "ColorCount", 4);
        WriteProfileInt("GroupFile", "HorResolution", 720);
        WriteProfileInt("GroupFile", "VerResolution", 360);
        WriteProfileInt("GroupFile", "Compression", 1);
    }
    // Builds the printer from the settings as they stand now, and asks it for its channel count so
    // that Open agrees with the ColorCount in force. Other settings have to be written before this
    // call.
    std::unique_ptr<CGroupFilePrinter> Start() {
        auto p = std::make_unique<CGroupFilePrinter>();
        p->Open({"GroupFile", "", p->ChannelCount(), 64, 1000}, 64, 1 << 16);
        return p;
    }
    static void Send(CGroupFilePrinter& p, int row, int channel, std::vector<std::uint16_t> v) {
        p.WriteLine({static_cast<int>(v.size()), row, static_cast<BYTE>(channel), -1}, v.data());
    }
    // Directory iteration has no fixed order, so the names are sorted before they are compared
    // with a list. By default dot files count too, so a working file left under a hidden name
    // fails the comparison; passing false asks only for what is visible during a job.
    std::vector<std::filesystem::path> Files(bool hidden = true) const {
        std::vector<std::filesystem::path> files;
        for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
            if (!hidden && e.path().filename().string()[0] == '.') {
                continue;
            }
            files.push_back(e.path().filename());
        }
        std::sort(files.begin(), files.end());
        return files;
    }

    // Declaration order matters: members are built top down, so the profile is in place before the
    // constructor body writes settings, and prompts exists before promptsScope uses it. They go in
    // reverse, so the scope ends before the prompts it points to.
    TempDir dir;
    ScopedProfile profile;
    orv::ScriptedPrompts prompts;
    orv::ScopedPrinterPrompts promptsScope;
};

TEST_F(GroupFilePrinterTest, FourChannelsGiveFourImagesAndAGroupFile) {
    auto p = Start();
    EXPECT_EQ(p->ChannelCount(), 4);
    // BeginJob asks for the file name, so the answer has to be queued before it. The job is 8 rows
    // of 20 dots.
    prompts.QueueAnswer((dir / "job.group").string());
    p->BeginJob(8, 20, 0, 0);
    const auto request = prompts.LastRequest();
    EXPECT_EQ(request.title, "Save Group As");
    EXPECT_EQ(request.defaultExtension, "group");
    EXPECT_EQ(request.initialPath, "GroupFilePrint.group");
    EXPECT_EQ(request.filter, "Group Files (*.group)|*.group||");
    EXPECT_TRUE(request.promptOverwrite);
    EXPECT_EQ(Files(false), std::vector<std::filesystem::path>{})
        << "nothing visible before EndJob";

    std::vector<std::uint16_t> dots(20, 0);
    dots[0] = dots[9] = dots[19] = 1;
    for (int row = 0; row < 8; ++row) {
        for (int c : {0, 2, 3}) {
            Send(*p, row, c, dots);
        }
    }
    Send(*p, 5, 1, dots);  // channel 2 gets only row 5
    Send(*p, 8, 1, dots);  // past the job: ignored
    Send(*p, 2, 1, dots);  // behind the rows written: ignored
    p->EndJob();
    p->Close();

    EXPECT_EQ(Files(), (std::vector<std::filesystem::path>{"job.group", "job1.tif", "job2.tif",
                                                           "job3.tif", "job4.tif"}));
    const orv::GroupFileData group = orv::ReadGroupFile(dir / "job.group");
    EXPECT_EQ(group.layerCount, 4);
    EXPECT_EQ(group.activeLayer, 0);
    ASSERT_EQ(group.layers.size(), 4u);
    for (int i = 0; i < 4; ++i) {
        const auto& layer = group.layers[static_cast<std::size_t>(i)];
        EXPECT_EQ(layer.file, (dir / ("job" + std::to_string(i + 1) + ".tif")).string());
        EXPECT_TRUE(layer.IsLoadable());
        EXPECT_EQ(layer.IsDisplayed(), i == 0);
        EXPECT_EQ(layer.opacity, 100);
    }

    const std::string info = Output("tiffinfo " + (dir / "job2.tif").string() + " 2>&1");
    EXPECT_NE(info.find("Image Width: 20 Image Length: 8"), std::string::npos) << info;
    EXPECT_NE(info.find("Bits/Sample: 1"), std::string::npos) << info;
    EXPECT_NE(info.find("min-is-white"), std::string::npos) << info;
    EXPECT_NE(info.find("PackBits"), std::string::npos) << info;
    // The fixture sets VerResolution to 360, yet the image is expected to carry 720 on both axes.
    EXPECT_NE(info.find("Resolution: 720, 720 pixels/inch"), std::string::npos) << info;

    // Dot 0 is the top bit of byte 0 (0x80), dot 9 the second bit of byte 1 (0x40), dot 19 the
    // fourth bit of byte 2 (0x10). Min-is-white makes zero bits white, so a row that job2.tif was
    // not sent reads back as zeros.
    const std::vector<unsigned char> printed{0x80, 0x40, 0x10};
    const std::vector<unsigned char> blank{0, 0, 0};
    const auto second = DecodedRows(dir / "job2.tif");
    ASSERT_EQ(second.size(), 8u);
    for (int y = 0; y < 8; ++y) {
        EXPECT_EQ(second[static_cast<std::size_t>(y)], y == 5 ? printed : blank) << "row " << y;
    }
    for (const auto& row : DecodedRows(dir / "job4.tif")) {
        EXPECT_EQ(row, printed);
    }
}

TEST_F(GroupFilePrinterTest, WithoutCompressionTheImagesArePlain) {
    WriteProfileInt("GroupFile", "Compression", 0);
    WriteProfileInt("GroupFile", "ColorCount", 40);  // at most 10 channels
    auto p = Start();
    EXPECT_EQ(p->ChannelCount(), 10);
    EXPECT_EQ(p->InkName(8), "U");
    EXPECT_EQ(p->InkUsed(8), 0);
    EXPECT_EQ(p->InkUsed(7), 1);
    prompts.QueueAnswer((dir / "plain.group").string());
    p->BeginJob(2, 9, 0, 0);
    p->EndJob();
    // No line was sent, yet the tenth channel still has to have an image, numbered from 1.
    const std::string info = Output("tiffinfo " + (dir / "plain10.tif").string() + " 2>&1");
    EXPECT_NE(info.find("Compression Scheme: None"), std::string::npos) << info;
}

TEST_F(GroupFilePrinterTest, JobsThatDoNotEndWellLeaveNoNewFiles) {
    std::ofstream(dir / "job1.tif") << "older";
    auto p = Start();
    // Cancel in the file dialog ends the job as a user break.
    try {
        p->BeginJob(4, 16, 0, 0);
        FAIL() << "job started";
    } catch (const ErrorId& e) {
        EXPECT_EQ(e.id(), kErrUserBreak);
    }
    // A stopped job, an aborted one and one whose printer goes away.
    for (int way = 0; way < 3; ++way) {
        prompts.QueueAnswer((dir / "job.group").string());
        p->BeginJob(4, 16, 0, 0);
        Send(*p, 1, 0, std::vector<std::uint16_t>(16, 1));
        if (way == 0) {
            p->SetStopFlag(1);
            p->EndJob();
        } else if (way == 1) {
            p->Abort();
            p = Start();
        } else {
            p.reset();
            p = Start();
        }
        EXPECT_EQ(Files(), std::vector<std::filesystem::path>{"job1.tif"}) << "way " << way;
    }
    std::ifstream in(dir / "job1.tif");
    std::string text;
    in >> text;
    EXPECT_EQ(text, "older");
}

TEST_F(GroupFilePrinterTest, AFailedCommitLeavesTheOldFilesAsTheyWere) {
    // job3.tif (a channel) or the group file itself cannot take a file.
    for (const std::string blocked : {"job3.tif", "job.group"}) {
        for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
            std::filesystem::remove_all(e.path());
        }
        const std::vector<std::string> old = {"job.group", "job1.tif", "job2.tif", "job3.tif",
                                              "job4.tif"};
        for (const std::string& name : old) {
            if (name == blocked) {
                // A file cannot be renamed over a directory, and the entry inside keeps a plain
                // remove from clearing it away, so committing this name has to fail.
                std::filesystem::create_directories(dir / name / "inside");
            } else {
                std::ofstream(dir / name, std::ios::binary) << "old " << name;
            }
        }
        auto p = Start();
        prompts.QueueAnswer((dir / "job.group").string());
        p->BeginJob(2, 8, 0, 0);
        Send(*p, 0, 0, std::vector<std::uint16_t>(8, 1));
        EXPECT_THROW(p->EndJob(), CFileException) << blocked;
        // Destroying the printer first brings its cleanup into the listing: the same five names
        // must remain, with no working or backup file beside them.
        p.reset();
        EXPECT_EQ(Files(), (std::vector<std::filesystem::path>{"job.group", "job1.tif", "job2.tif",
                                                               "job3.tif", "job4.tif"}))
            << blocked;
        for (const std::string& name : old) {
            if (name != blocked) {
                std::ifstream in(dir / name, std::ios::binary);
                // Reads the file whole, as >> would stop at the space in the text. The extra
                // parentheses keep the line from being parsed as a function declaration.
                const std::string text((std::istreambuf_iterator<char>(in)),
                                       std::istreambuf_iterator<char>());
                EXPECT_EQ(text, "old " + name) << blocked;
            }
        }
    }
}

TEST_F(GroupFilePrinterTest, AFinishedJobReplacesTheOldSetAndLeavesNothingElse) {
    // job5.tif fits the set's name pattern but lies beyond the four channels, so the new job has
    // to leave it in place.
    for (const char* name : {"job.group", "job1.tif", "job5.tif"}) {
        std::ofstream(dir / name) << "old";
    }
    auto p = Start();
    prompts.QueueAnswer((dir / "job.group").string());
    p->BeginJob(2, 8, 0, 0);
    p->EndJob();
    p.reset();
    EXPECT_EQ(Files(), (std::vector<std::filesystem::path>{"job.group", "job1.tif", "job2.tif",
                                                           "job3.tif", "job4.tif", "job5.tif"}));
    EXPECT_EQ(orv::ReadGroupFile(dir / "job.group").layerCount, 4);
    // The text old is no TIFF and would give 0 rows, so 2 rows show that job1.tif was replaced,
    // even though the job sent no lines.
    EXPECT_EQ(DecodedRows(dir / "job1.tif").size(), 2u);
}

}  // namespace
