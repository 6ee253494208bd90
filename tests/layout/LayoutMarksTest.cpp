// Mark and colour-bar blocks on a layout: made from the templates, placed
// beside their owner (pushing it down, right or left where the media ends),
// moved with it off other blocks, rendered again when stale, deleted with
// their temporary files.
#include "layout/LayoutMarks.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "layout/LayoutModel.h"
#include "layout/TempBlockFiles.h"
#include "platform/Profile.h"
#include "support/LayoutTestModel.h"

namespace {

namespace fs = std::filesystem;

std::string Capture(const std::string& command) {
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
            out += buffer;
        }
        pclose(pipe);
    }
    return out;
}

std::tm Day(int day) {
    std::tm t{};
    t.tm_year = 2026 - 1900;
    t.tm_mon = 11;
    t.tm_mday = day;
    t.tm_hour = 14;
    t.tm_min = 5;
    return t;
}

struct MarksFixture : orv::test::LayoutTestModel {
    MarksFixture() {
        // Every mark page reads back 600 x 150 pixels at 254 dpi: 6 x 1.5 cm.
        loader.defaultPicture = {600, 150, 8, 254};
        model->m_dMarkDistance = 2;
        model->m_szHeadText = "{FileName}";
        model->m_szFootText = "{Size}";
        LayoutMarkServices s;
        s.fields.now = [this] { return clock; };
        SetLayoutMarkServices(s);
    }
    ~MarksFixture() { SetLayoutMarkServices({}); }

    PrintBlock* Block(double x, double y, double w, double h) {
        PrintBlock* b = Add(x, y, w, h);
        b->m_pImage = std::make_shared<CTiledImage>();
        return b;
    }
    // A colour-combined block with three recipes and a bar wanted on a side.
    void WantBar(PrintBlock& b, int side) {
        b.m_pInks = {1, 2, 3, 4};
        b.m_pCombineItems.resize(3);
        b.m_pCombineItems[0].m_nInks[0] = 255;                                    // C100
        b.m_pCombineItems[1].m_nInks[1] = b.m_pCombineItems[1].m_nInks[2] = 128;  // M50Y50
        b.m_pCombineItems[2].m_nInks[3] = 255;                                    // K100
        b.m_nCombineMode = 1;
        b.m_nBarPatchWidth = 10;
        b.m_nBarPatchHeight = 8;
        b.m_nBarFontSize = 3;
        b.m_nBarPatchSpace = 2;
        b.m_nBarLabelSpace = 1;
        b.m_nBarSide = side;
        b.m_dBarDistance = 0.5;
    }

    std::tm clock = Day(15);
};

TEST(LayoutMarksTest, PrintMarksMakesHeadAndFootAndTheHeadPushesTheBlockDown) {
    MarksFixture f;
    PrintBlock* b = f.Block(5, 1, 20, 10);
    f.model->SelectBlock(b);
    f.model->OnPrintMarks();
    ASSERT_NE(b->m_pHeadMark, nullptr);
    ASSERT_NE(b->m_pFootMark, nullptr);
    EXPECT_EQ(b->m_bMarks, 1);
    // Head 1.5 cm high, 2 cm away: it would start at y -2.5, so it goes to 0
    // and the block to 3.5.
    EXPECT_DOUBLE_EQ(b->m_pHeadMark->m_dY, 0);
    EXPECT_NEAR(b->m_dY, 3.5, 1e-9);
    EXPECT_NEAR(b->m_pFootMark->m_dY, 3.5 + 10 + 2, 1e-9);
    EXPECT_DOUBLE_EQ(b->m_pHeadMark->m_dX, 5);
    EXPECT_GE(f.model->LayoutLengthCm(), b->m_pFootMark->m_dY + 1.5);
    EXPECT_EQ(b->m_pHeadMark->m_bIsMark, 1);
    EXPECT_EQ(f.model->m_pBlocks.size(), 3u);
    const fs::path head = *b->m_pHeadMark->m_pszFile;
    EXPECT_TRUE(fs::exists(head));
    EXPECT_EQ(head.extension(), ".xjs");

    // A second use takes them away with their files; each use is one step.
    f.model->OnPrintMarks();
    EXPECT_EQ(b->m_pHeadMark, nullptr);
    EXPECT_EQ(f.model->m_pBlocks.size(), 1u);
    EXPECT_FALSE(fs::exists(head));
    f.model->OnEditUndo();
    EXPECT_NE(b->m_pHeadMark, nullptr);
    f.model->OnEditUndo();
    EXPECT_EQ(b->m_pHeadMark, nullptr);
    EXPECT_EQ(f.model->m_pBlocks.size(), 1u);
}

TEST(LayoutMarksTest, AnEmptyTemplateMakesNoMarkOfItsKind) {
    MarksFixture f;
    f.model->m_szFootText.clear();
    PrintBlock* b = f.Block(5, 20, 20, 10);
    f.model->SelectBlock(b);
    f.model->OnPrintMarks();
    EXPECT_NE(b->m_pHeadMark, nullptr);
    EXPECT_EQ(b->m_pFootMark, nullptr);
}

TEST(LayoutMarksTest, BarsBesideTheBlockFitTheMediaOrGo) {
    {
        // As wide as the printable width: a right-side bar cannot fit.
        MarksFixture f;
        PrintBlock* b = f.Block(1, 5, f.model->PrintableWidth(), 10);
        f.WantBar(*b, 3);
        f.model->RebuildColorBar(*b);
        EXPECT_EQ(b->m_pColorBar, nullptr);
        EXPECT_EQ(f.model->m_pBlocks.size(), 1u);
        EXPECT_EQ(b->m_nBarPatchWidth, 10);  // the settings stay
    }
    {
        // A left-side bar at the media margin pushes the block right.
        MarksFixture f;
        PrintBlock* b = f.Block(1, 5, 20, 10);
        f.WantBar(*b, 2);
        f.model->RebuildColorBar(*b);
        ASSERT_NE(b->m_pColorBar, nullptr);
        const PrintBlock& bar = *b->m_pColorBar;
        EXPECT_DOUBLE_EQ(bar.m_dX, f.model->m_dMediaLeftMargin);
        EXPECT_NEAR(b->m_dX, bar.m_dX + bar.m_dWidth + 0.5, 1e-9);
        EXPECT_DOUBLE_EQ(bar.m_dY, b->m_dY);
        EXPECT_GT(bar.m_dHeight, bar.m_dWidth);  // turned for the side
    }
}

TEST(LayoutMarksTest, ARightBarEndsLevelWithTheFootMarkOrTheBlock) {
    for (const bool marks : {false, true}) {
        SCOPED_TRACE(marks);
        MarksFixture f;
        PrintBlock* b = f.Block(5, 10, 20, 10);
        f.WantBar(*b, 3);
        if (marks) {
            f.model->SelectBlock(b);
            f.model->OnPrintMarks();
        }
        f.model->RebuildColorBar(*b);
        ASSERT_NE(b->m_pColorBar, nullptr);
        const PrintBlock& bar = *b->m_pColorBar;
        const double bottom =
            marks ? b->m_pFootMark->m_dY + b->m_pFootMark->m_dHeight : b->m_dY + b->m_dHeight;
        EXPECT_NEAR(bar.m_dY + bar.m_dHeight, bottom, 1e-9);
        EXPECT_EQ(bar.m_bIsColorBar, 1);
        EXPECT_EQ(bar.m_nCombineMode, 1);
        ASSERT_EQ(bar.m_pCombineItems.size(), 4u);
        EXPECT_EQ(bar.m_pCombineItems[2].m_nIndex, 2);
        EXPECT_EQ(bar.m_pCombineItems[2].m_nInks[3], 255);
        EXPECT_EQ(bar.m_pCombineItems[3].m_nIndex, 254);  // the labels, in K alone
        EXPECT_EQ(bar.m_pCombineItems[3].m_nInks[3], 255);
    }
}

TEST(LayoutMarksTest, ABarFileIsAPcxOfItsPatchesAt144Dpi) {
    MarksFixture f;
    PrintBlock* b = f.Block(5, 10, 20, 10);
    f.WantBar(*b, 1);
    f.model->RebuildColorBar(*b);
    ASSERT_NE(b->m_pColorBar, nullptr);
    const std::string path = *b->m_pColorBar->m_pszFile;
    EXPECT_EQ(fs::path(path).extension(), ".pcx");
    // 10 mm patches and 2 mm spaces at 144 dpi: 57 and 11 pixels.
    const std::string info = Capture("identify -format '%w %x %m' '" + path + "' 2>&1");
    EXPECT_EQ(info.substr(0, info.find(' ')), std::to_string(3 * 57 + 2 * 11)) << info;
    EXPECT_NE(info.find("144"), std::string::npos) << info;
    EXPECT_NE(info.find("PCX"), std::string::npos) << info;
    // Below the block, at the bar distance.
    EXPECT_NEAR(b->m_pColorBar->m_dY, b->m_dY + b->m_dHeight + 0.5, 1e-9);
}

TEST(LayoutMarksTest, BlockAndMarksOverlappingAnotherBlockMoveTogether) {
    MarksFixture f;
    PrintBlock* other = f.Block(5, 30, 20, 10);
    PrintBlock* b = f.Block(40, 20, 20, 10);
    f.model->SelectBlock(b);
    f.model->OnPrintMarks();
    ASSERT_NE(b->m_pFootMark, nullptr);
    // Move the block onto the other one; placing its marks moves all three off it.
    f.model->OffsetBlock(*b, -35, 0, false);
    f.model->PlaceBlockMarks(*b);
    auto overlaps = [&](const PrintBlock& p) {
        return p.m_dX < other->m_dX + other->m_dWidth && other->m_dX < p.m_dX + p.m_dWidth &&
               p.m_dY < other->m_dY + other->m_dHeight && other->m_dY < p.m_dY + p.m_dHeight;
    };
    EXPECT_FALSE(overlaps(*b));
    EXPECT_FALSE(overlaps(*b->m_pHeadMark));
    EXPECT_FALSE(overlaps(*b->m_pFootMark));
    EXPECT_NEAR(b->m_pFootMark->m_dY, b->m_dY + b->m_dHeight + 2, 1e-9);
    EXPECT_DOUBLE_EQ(b->m_pHeadMark->m_dX, b->m_dX);
    EXPECT_EQ(b->m_pHeadMark->m_nGroup, 0);
}

TEST(LayoutMarksTest, ADateMarkIsRenderedAgainTheNextDayAFieldlessOneNever) {
    MarksFixture f;
    f.model->m_szHeadText = "{Date}";
    f.model->m_nHeadFields = MarkTemplateFields(f.model->m_szHeadText);
    f.model->m_nFootFields = MarkTemplateFields(f.model->m_szFootText);
    PrintBlock* b = f.Block(5, 20, 20, 10);
    f.model->SelectBlock(b);
    f.model->OnPrintMarks();
    ASSERT_NE(b->m_pHeadMark, nullptr);
    EXPECT_EQ(b->m_pHeadMark->m_nStampDay, 15);
    EXPECT_EQ(f.model->RefreshMarkBlock(*b->m_pHeadMark), 0);
    f.clock = Day(16);
    EXPECT_EQ(f.model->RefreshMarkBlock(*b->m_pFootMark), 0);
    EXPECT_EQ(f.model->RefreshMarkBlock(*b->m_pHeadMark), 1);
    EXPECT_EQ(b->m_pHeadMark->m_nStampDay, 16);
    EXPECT_EQ(f.model->RefreshMarkBlock(*b->m_pHeadMark), 0);

    // While a print holds the printer nothing is rendered again.
    LayoutMarkServices busy;
    busy.fields.now = [] { return Day(17); };
    busy.printerBusy = [] { return true; };
    SetLayoutMarkServices(busy);
    EXPECT_EQ(f.model->RefreshMarkBlock(*b->m_pHeadMark), 0);
}

TEST(LayoutMarksTest, ProfileTemplatesAreCutAndTheirFieldsNoted) {
    orv::test::LayoutTestModel t;
    CProfile profile;
    profile.WriteProfileString("PrintMarkSet", "MarkHeadText", std::string(5000, 'h') + "{Date}");
    profile.WriteProfileString("PrintMarkSet", "MarkFootText", "{Time}{Resolution}");
    profile.WriteProfileString("PrintMarkSet", "FontSize", "abc");
    profile.WriteProfileString("PrintMarkSet", "Print", "1");
    t.model->m_dMarkFontSize = 0.7;
    t.model->ReadPrintMarkSettings(profile);
    EXPECT_EQ(t.model->m_szHeadText.size(), 4095u);
    EXPECT_EQ(t.model->m_nHeadFields, 0);  // its "{Date}" was cut off
    EXPECT_EQ(t.model->m_nFootFields, kMarkFieldTime | kMarkFieldResolution);
    EXPECT_DOUBLE_EQ(t.model->m_dMarkFontSize, 0.7);  // unreadable: unchanged
    EXPECT_DOUBLE_EQ(t.model->m_dMarkDistance, 2);
    EXPECT_EQ(t.model->m_bMarksForNew, 1);
}

TEST(TempBlockFilesTest, FilesAreTheOwnersAndEndedProcessesFoldersGo) {
    const auto file = CreateTempBlockFile(false);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->extension(), ".pcx");
    EXPECT_EQ(file->filename().string().rfind("vud", 0), 0u);
    struct stat st {};
    ASSERT_EQ(::stat(file->c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(file->parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    const auto card = CreateTempBlockFile(true);
    ASSERT_TRUE(card);
    EXPECT_EQ(card->extension(), ".xjs");
    EXPECT_NE(*card, *file);

    // A folder of a process that no longer runs goes; this process's stays.
    const fs::path ended = file->parent_path().parent_path() / "2147480000";
    fs::create_directories(ended);
    std::FILE* left = std::fopen((ended / "vud1.pcx").c_str(), "w");
    ASSERT_NE(left, nullptr);
    std::fclose(left);
    EXPECT_GE(DeleteTempFiles(), 1);
    EXPECT_FALSE(fs::exists(ended));
    EXPECT_TRUE(fs::exists(*file));
    fs::remove(*file);
    fs::remove(*card);
}

}  // namespace
