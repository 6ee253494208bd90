// Mark and colour-bar blocks on a layout: made from the templates, placed
// beside their owner (pushing it down, right or left where the media ends),
// moved with it off other blocks, rendered again when stale, deleted with
// their temporary files.
#include "layout/LayoutMarks.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "layout/LayoutModel.h"
#include "platform/Profile.h"
#include "support/LayoutTestModel.h"

namespace {

namespace fs = std::filesystem;

// Runs a shell command and returns what it wrote to standard output. fgets hands over at most 255
// characters at a time, and appending the pieces joins longer lines again. The exit status is
// dropped, and a pipe that cannot be opened gives an empty string, so a caller has to judge
// success by the text.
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

// Gives 14:05 on a day of December 2026: tm_mon counts from 0, so 11 is December, and tm_year
// counts from 1900. The weekday and day of the year stay 0, as nothing here normalises the value.
std::tm Day(int day) {
    std::tm t{};
    t.tm_year = 2026 - 1900;
    t.tm_mon = 11;
    t.tm_mday = day;
    t.tm_hour = 14;
    t.tm_min = 5;
    return t;
}

// Test model with fixed mark settings and a clock the test controls. Sizes and positions are in
// centimetres; with marks 1.5 high and a distance of 2, a head starts 3.5 above its block and a
// foot ends 3.5 below it.
struct MarksFixture : orv::test::LayoutTestModel {
    MarksFixture() {
        // Every mark page reads back 600 x 150 pixels at 254 dpi: 6 x 1.5 cm.
        loader.defaultPicture = {600, 150, 8, 254};
        auto& marks = model->Marks().Settings();
        marks.m_dMarkDistance = 2;
        marks.m_szHeadText = "{FileName}";
        marks.m_szFootText = "{Size}";
        LayoutMarkServices s;
        // The lambda reads the member at each call, so assigning to clock later changes the time
        // the marks see without setting the services again.
        s.fields.now = [this] { return clock; };
        SetLayoutMarkServices(s);
    }
    // The services are set by a free function and not on the model, and their clock lambda holds
    // this. Resetting them here keeps later code from calling into a destroyed fixture, and also
    // removes services a test put in their place.
    ~MarksFixture() { SetLayoutMarkServices({}); }

    PrintBlock* Block(double x, double y, double w, double h) {
        PrintBlock* b = Add(x, y, w, h);
        b->m_pImage = std::make_shared<CTiledImage>();
        return b;
    }
    // A colour-combined block with three recipes and a bar wanted on a side.
    void WantBar(PrintBlock& b, int side) {
        // Only fills in what the block wants; the bar itself appears when RebuildColorBar is
        // called. Inks are indexed C, M, Y, K with 255 as full strength, so 128 is about half.
        // Sides as the tests use them: 1 below, 2 left, 3 right. Patch sizes are in millimetres,
        // while the bar distance is in centimetres.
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
    f.model->Editing().SelectBlock(b);
    f.model->Marks().OnPrintMarks();
    ASSERT_NE(b->m_pHeadMark, nullptr);
    ASSERT_NE(b->m_pFootMark, nullptr);
    EXPECT_EQ(b->m_bMarks, 1);
    // Head 1.5 cm high, 2 cm away: it would start at y -2.5, so it goes to 0
    // and the block to 3.5.
    EXPECT_DOUBLE_EQ(b->m_pHeadMark->m_dY, 0);
    EXPECT_NEAR(b->m_dY, 3.5, 1e-9);
    EXPECT_NEAR(b->m_pFootMark->m_dY, 3.5 + 10 + 2, 1e-9);
    EXPECT_DOUBLE_EQ(b->m_pHeadMark->m_dX, 5);
    // The foot mark ends at 15.5 + 1.5 = 17, so the layout must have grown to at least that length
    // after the push.
    EXPECT_GE(f.model->Placement().LayoutLengthCm(), b->m_pFootMark->m_dY + 1.5);
    EXPECT_EQ(b->m_pHeadMark->m_bIsMark, 1);
    // Marks are blocks of the same list as their owner: one block, one head and one foot.
    EXPECT_EQ(f.model->m_pBlocks.size(), 3u);
    // The path is copied now, because the mark block that holds it is gone after the second use.
    const fs::path head = *b->m_pHeadMark->m_pszFile;
    EXPECT_TRUE(fs::exists(head));
    EXPECT_EQ(head.extension(), ".xjs");

    // A second use takes them away with their files; each use is one step.
    f.model->Marks().OnPrintMarks();
    EXPECT_EQ(b->m_pHeadMark, nullptr);
    EXPECT_EQ(f.model->m_pBlocks.size(), 1u);
    EXPECT_FALSE(fs::exists(head));
    // The first undo brings back the marks that the second use removed, and the next one takes
    // back their making. The owner stays the same object through both, so b can still be used.
    f.model->Undo().OnEditUndo();
    EXPECT_NE(b->m_pHeadMark, nullptr);
    f.model->Undo().OnEditUndo();
    EXPECT_EQ(b->m_pHeadMark, nullptr);
    EXPECT_EQ(f.model->m_pBlocks.size(), 1u);
}

TEST(LayoutMarksTest, AnEmptyTemplateMakesNoMarkOfItsKind) {
    MarksFixture f;
    // Only the foot text is emptied. The block starts at y 20, so its head fits at 16.5 and
    // nothing has to be pushed.
    f.model->Marks().Settings().m_szFootText.clear();
    PrintBlock* b = f.Block(5, 20, 20, 10);
    f.model->Editing().SelectBlock(b);
    f.model->Marks().OnPrintMarks();
    EXPECT_NE(b->m_pHeadMark, nullptr);
    EXPECT_EQ(b->m_pFootMark, nullptr);
}

TEST(LayoutMarksTest, BarsBesideTheBlockFitTheMediaOrGo) {
    {
        // As wide as the printable width: a right-side bar cannot fit.
        MarksFixture f;
        // The block already fills the printable width, so there is no room to its right, and
        // moving it cannot make any.
        PrintBlock* b = f.Block(1, 5, f.model->Placement().PrintableWidth(), 10);
        f.WantBar(*b, 3);
        f.model->Marks().RebuildColorBar(*b);
        EXPECT_EQ(b->m_pColorBar, nullptr);
        EXPECT_EQ(f.model->m_pBlocks.size(), 1u);
        EXPECT_EQ(b->m_nBarPatchWidth, 10);  // the settings stay
    }
    {
        // A left-side bar at the media margin pushes the block right.
        MarksFixture f;
        PrintBlock* b = f.Block(1, 5, 20, 10);
        f.WantBar(*b, 2);
        f.model->Marks().RebuildColorBar(*b);
        ASSERT_NE(b->m_pColorBar, nullptr);
        const PrintBlock& bar = *b->m_pColorBar;
        // The bar takes the margin position, and the block then starts after the bar's width plus
        // the 0.5 distance.
        EXPECT_DOUBLE_EQ(bar.m_dX, f.model->Media().m_dMediaLeftMargin);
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
            // The marks have to exist before the bar is built, since the bar takes its lower end
            // from the foot mark when there is one. With the block at y 10, that end is 10 + 10 +
            // 2 + 1.5 = 23.5 with marks and 20 without.
            f.model->Editing().SelectBlock(b);
            f.model->Marks().OnPrintMarks();
        }
        f.model->Marks().RebuildColorBar(*b);
        ASSERT_NE(b->m_pColorBar, nullptr);
        const PrintBlock& bar = *b->m_pColorBar;
        const double bottom =
            marks ? b->m_pFootMark->m_dY + b->m_pFootMark->m_dHeight : b->m_dY + b->m_dHeight;
        EXPECT_NEAR(bar.m_dY + bar.m_dHeight, bottom, 1e-9);
        EXPECT_EQ(bar.m_bIsColorBar, 1);
        EXPECT_EQ(bar.m_nCombineMode, 1);
        // The bar carries the block's three recipes under indexes 0 to 2, and one more item for
        // its labels.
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
    f.model->Marks().RebuildColorBar(*b);
    ASSERT_NE(b->m_pColorBar, nullptr);
    const std::string path = *b->m_pColorBar->m_pszFile;
    EXPECT_EQ(fs::path(path).extension(), ".pcx");
    // 10 mm patches and 2 mm spaces at 144 dpi: 57 and 11 pixels.
    const std::string info = Capture("identify -format '%w %x %m' '" + path + "' 2>&1");
    // The width is the text before the first space. Each size is rounded to whole pixels: 10 mm is
    // 56.7 and becomes 57, 2 mm is 11.3 and becomes 11, so three patches with two spaces between
    // them give 193. Error text from the command is captured too and shows up in the failure
    // message.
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
    f.model->Editing().SelectBlock(b);
    f.model->Marks().OnPrintMarks();
    ASSERT_NE(b->m_pFootMark, nullptr);
    // Move the block onto the other one; placing its marks moves all three off it.
    f.model->Marks().OffsetBlock(*b, -35, 0, false);
    f.model->Marks().PlaceBlockMarks(*b);
    // The comparisons are strict, so blocks that only share an edge do not overlap. After the
    // offset the block spans y 20 to 30 and merely touches the other one at 30; it is the foot
    // mark, at 32 to 33.5, that lies on it. The marks therefore have to count in the search for a
    // free place, not just the block.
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
    auto& marks = f.model->Marks().Settings();
    marks.m_szHeadText = "{Date}";
    // The templates were assigned directly, so their field masks must be worked out by hand here;
    // ReadPrintMarkSettings does this itself for texts from a profile.
    marks.m_nHeadFields = MarkTemplateFields(marks.m_szHeadText);
    marks.m_nFootFields = MarkTemplateFields(marks.m_szFootText);
    PrintBlock* b = f.Block(5, 20, 20, 10);
    f.model->Editing().SelectBlock(b);
    f.model->Marks().OnPrintMarks();
    ASSERT_NE(b->m_pHeadMark, nullptr);
    EXPECT_EQ(b->m_pHeadMark->m_nStampDay, 15);
    // RefreshMarkBlock returns 1 when it rendered the mark again and 0 when it left it alone. The
    // clock still shows day 15, the day stamped on the mark.
    EXPECT_EQ(f.model->Marks().RefreshMarkBlock(*b->m_pHeadMark), 0);
    f.clock = Day(16);
    // The foot text is "{Size}", which does not depend on the date, so the new day leaves it
    // current.
    EXPECT_EQ(f.model->Marks().RefreshMarkBlock(*b->m_pFootMark), 0);
    EXPECT_EQ(f.model->Marks().RefreshMarkBlock(*b->m_pHeadMark), 1);
    EXPECT_EQ(b->m_pHeadMark->m_nStampDay, 16);
    // Rendering moved the stamp to day 16, so a second call on the same day finds nothing to do.
    EXPECT_EQ(f.model->Marks().RefreshMarkBlock(*b->m_pHeadMark), 0);

    // While a print holds the printer nothing is rendered again.
    LayoutMarkServices busy;
    // Day 17 makes the head stale against its stamp of 16, so the 0 below can only come from the
    // busy printer.
    busy.fields.now = [] { return Day(17); };
    busy.printerBusy = [] { return true; };
    SetLayoutMarkServices(busy);
    EXPECT_EQ(f.model->Marks().RefreshMarkBlock(*b->m_pHeadMark), 0);
}

TEST(LayoutMarksTest, ProfileTemplatesAreCutAndTheirFieldsNoted) {
    orv::test::LayoutTestModel t;
    CProfile profile;
    // The date field starts at character 5000, well past the cut at 4095, so it must not be
    // counted among the fields of the head.
    profile.WriteProfileString("PrintMarkSet", "MarkHeadText", std::string(5000, 'h') + "{Date}");
    profile.WriteProfileString("PrintMarkSet", "MarkFootText", "{Time}{Resolution}");
    profile.WriteProfileString("PrintMarkSet", "FontSize", "abc");
    profile.WriteProfileString("PrintMarkSet", "Print", "1");
    auto& marks = t.model->Marks().Settings();
    // A value set beforehand shows that the unreadable "abc" leaves the setting as it was instead
    // of turning it into 0.
    marks.m_dMarkFontSize = 0.7;
    t.model->Marks().ReadPrintMarkSettings(profile);
    EXPECT_EQ(marks.m_szHeadText.size(), 4095u);
    EXPECT_EQ(marks.m_nHeadFields, 0);  // its "{Date}" was cut off
    EXPECT_EQ(marks.m_nFootFields, kMarkFieldTime | kMarkFieldResolution);
    EXPECT_DOUBLE_EQ(marks.m_dMarkFontSize, 0.7);  // unreadable: unchanged
    EXPECT_DOUBLE_EQ(marks.m_dMarkDistance, 2);
    EXPECT_EQ(marks.m_bMarksForNew, 1);
}

// Counts marks and colour bars together and leaves out the blocks that own them; a block with both
// marks and a bar adds 3.
int CountAttached(const CLayoutModel& m) {
    int n = 0;
    for (const auto& b : m.m_pBlocks) {
        n += b->IsAttachment() ? 1 : 0;
    }
    return n;
}

TEST(LayoutMarksTest, ACopyGetsMarksAndABarOfItsOwnOnlyWhenAsked) {
    MarksFixture f;
    PrintBlock* b = f.Block(5, 20, 20, 10);
    f.WantBar(*b, 1);
    b->m_bMarks = 1;
    // The marks are made directly from the m_bMarks flag, without the selection and the toggling
    // that OnPrintMarks brings.
    f.model->Marks().RebuildMarkText(*b);
    f.model->Marks().RebuildColorBar(*b);
    ASSERT_EQ(CountAttached(*f.model), 3);

    // The last argument decides whether the copy gets attached blocks; the clone below passes
    // false and adds none to the count.
    PrintBlock* copy = f.model->Editing().CloneBlock(*b, nullptr, true);
    ASSERT_NE(copy->m_pHeadMark, nullptr);
    ASSERT_NE(copy->m_pFootMark, nullptr);
    ASSERT_NE(copy->m_pColorBar, nullptr);
    EXPECT_EQ(CountAttached(*f.model), 6);
    // Files of its own, beside the copy, not the source's.
    EXPECT_NE(*copy->m_pHeadMark->m_pszFile, *b->m_pHeadMark->m_pszFile);
    EXPECT_NE(*copy->m_pColorBar->m_pszFile, *b->m_pColorBar->m_pszFile);
    EXPECT_DOUBLE_EQ(copy->m_pHeadMark->m_dX, copy->m_dX);
    EXPECT_NEAR(copy->m_pFootMark->m_dY, copy->m_dY + copy->m_dHeight + 2, 1e-9);
    // A bar below a block goes under the foot mark, not over it. For a block at y 20 and 10 high,
    // the foot is at 32 and ends at 33.5, and the bar starts at 34.
    EXPECT_NEAR(copy->m_pColorBar->m_dY, copy->m_pFootMark->m_dY + 1.5 + 0.5, 1e-9);

    PrintBlock* bare = f.model->Editing().CloneBlock(*b, nullptr, false);
    EXPECT_EQ(bare->m_pHeadMark, nullptr);
    EXPECT_EQ(bare->m_pColorBar, nullptr);
    EXPECT_EQ(CountAttached(*f.model), 6);
}

TEST(LayoutMarksTest, UntilingAPlainBlockDeletesItsAttachedBlocksAndTheirFiles) {
    MarksFixture f;
    PrintBlock* b = f.Block(5, 20, 20, 10);
    f.WantBar(*b, 3);
    b->m_bMarks = 1;
    f.model->Marks().RebuildMarkText(*b);
    f.model->Marks().RebuildColorBar(*b);
    // Both paths are copied before untiling, because the attached blocks that hold them are
    // deleted by it.
    const fs::path head = *b->m_pHeadMark->m_pszFile;
    const fs::path bar = *b->m_pColorBar->m_pszFile;
    f.model->Editing().SelectBlock(b);
    f.model->RepeatCrop().UntileGroup(nullptr);
    EXPECT_EQ(b->m_pHeadMark, nullptr);
    EXPECT_EQ(b->m_pColorBar, nullptr);
    EXPECT_EQ(f.model->m_pBlocks.size(), 1u);
    EXPECT_FALSE(fs::exists(head));
    EXPECT_FALSE(fs::exists(bar));
    EXPECT_EQ(b->m_nBarPatchWidth, 10);  // what it wants stays

    // Sizing the block makes them again: one head, one foot, one bar.
    PrintBlock* c = f.Block(5, 60, 20, 10);
    f.WantBar(*c, 3);
    c->m_bMarks = 1;
    f.model->Marks().RebuildMarkText(*c);
    f.model->Marks().RebuildColorBar(*c);
    f.model->Editing().SelectBlock(c);
    // The size applies to the selected block. The count of 3 after it shows that the attached
    // blocks were replaced and not added to, as those of b are already gone, and the foot follows
    // the new height of 12.
    ASSERT_TRUE(f.model->Placement().SetBlockSize(30, 12));
    EXPECT_EQ(CountAttached(*f.model), 3);
    ASSERT_NE(c->m_pHeadMark, nullptr);
    EXPECT_NEAR(c->m_pFootMark->m_dY, c->m_dY + 12 + 2, 1e-9);
}

TEST(LayoutMarksTest, AStripAutoTiledWithAttachedBlocksMovesWithThemOffOthers) {
    MarksFixture f;
    PrintBlock* other = f.Block(5, 30, 40, 10);
    PrintBlock* b = f.Block(60, 20, 20, 10);
    b->m_bMarks = 1;
    f.model->Marks().RebuildMarkText(*b);
    // The block now spans y 20 to 30 and only touches the other one, but its foot mark at 32 to
    // 33.5 lies on it, so auto-tiling has to look at the marks as well.
    f.model->Marks().OffsetBlock(*b, -50, 0, false);  // onto the other block
    f.model->RepeatCrop().AutoTileBlock(*b);
    // The opposite of an overlap: the two are apart as soon as one lies fully to a side of the
    // other, and shared edges are allowed.
    const auto clear = [&](const PrintBlock& p) {
        return p.m_dX >= other->m_dX + other->m_dWidth || p.m_dX + p.m_dWidth <= other->m_dX ||
               p.m_dY >= other->m_dY + other->m_dHeight || p.m_dY + p.m_dHeight <= other->m_dY;
    };
    EXPECT_TRUE(clear(*b));
    EXPECT_TRUE(clear(*b->m_pHeadMark));
    EXPECT_TRUE(clear(*b->m_pFootMark));
    EXPECT_NEAR(b->m_pFootMark->m_dY, b->m_dY + 10 + 2, 1e-9);
}

// The print-mark setting "Print" gives a new block its marks once, whatever
// way the block comes back later.
TEST(LayoutMarksTest, ANewBlockGetsItsMarksOnceAndKeepsOneSetThroughUndoAndAJob) {
    MarksFixture f;
    f.loader.pictures["wide.tif"] = {4724, 60, 8, 30};  // 400 cm: strips
    // Must be set before the file is added, since marks are given at that moment.
    f.model->Marks().Settings().m_bMarksForNew = 1;
    f.model->Files().AddImageFile("/pictures/new.tif");
    PrintBlock* b = f.model->m_pSel;
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->m_bMarks, 1);
    ASSERT_NE(b->m_pHeadMark, nullptr);
    EXPECT_EQ(CountAttached(*f.model), 2);
    f.model->Undo().OnEditUndo();
    // Undoing the addition takes the marks away with their owner, in one step.
    EXPECT_EQ(f.model->m_pBlocks.size(), 0u);
    f.model->Undo().OnEditRedo();
    EXPECT_EQ(CountAttached(*f.model), 2);
    EXPECT_EQ(f.model->m_pBlocks.size(), 3u);
    b = f.model->m_pSel;  // made again
    ASSERT_NE(b, nullptr);
    ASSERT_NE(b->m_pHeadMark, nullptr);

    // The same file again (its image shared) and an import: marks once each.
    f.model->Files().AddImageFile("/pictures/new.tif");
    f.model->Files().OnImport({"/pictures/other.tif"});
    // Three pictures now have a head and a foot each. The undo and redo of the import that follow
    // must not add a second set.
    EXPECT_EQ(CountAttached(*f.model), 6);
    f.model->Undo().OnEditUndo();
    f.model->Undo().OnEditRedo();
    EXPECT_EQ(CountAttached(*f.model), 6);
    // Strips of a wide image get none.
    f.model->Files().AddImageFile("wide.tif");
    EXPECT_EQ(CountAttached(*f.model), 6);

    // Deleting a block and taking it back brings one set back.
    f.model->Editing().SelectBlock(b);
    f.model->Editing().OnDelete();
    // The deleted block takes its own two marks along, leaving those of the other two pictures.
    EXPECT_EQ(CountAttached(*f.model), 4);
    f.model->Undo().OnEditUndo();
    EXPECT_EQ(CountAttached(*f.model), 6);

    // The process id in the name keeps test processes running at the same time from sharing one
    // job file.
    const fs::path job = fs::temp_directory_path() / ("marks-" + std::to_string(getpid()) + ".pjf");
    ASSERT_TRUE(f.model->Files().WriteJobFile(job.string()));
    // The second fixture replaces the services while the first is still alive. It is destroyed
    // first, and from then on neither clock is in use.
    MarksFixture g;
    // Each model has its own loader, so the wide picture has to be described again before the job
    // that uses it is opened.
    g.loader.pictures["wide.tif"] = {4724, 60, 8, 30};
    g.model->Files().OpenJobFile(job, false);
    fs::remove(job);
    // This fixture never turned the setting on, so the value comes from the job file. It is also
    // why the count matters: opening must not treat the loaded blocks as new and give them a
    // second set.
    EXPECT_EQ(g.model->Marks().Settings().m_bMarksForNew, 1);
    EXPECT_EQ(CountAttached(*g.model), 6);
    for (const auto& p : g.model->m_pBlocks) {
        // Attached blocks have no marks of their own, and strips, which have a tile head, get none
        // either; the remaining blocks must have both.
        if (!p->IsAttachment() && p->m_pTileHead == nullptr) {
            EXPECT_NE(p->m_pHeadMark, nullptr);
            EXPECT_NE(p->m_pFootMark, nullptr);
        }
    }
}

TEST(LayoutMarksTest, WithoutPrintANewBlockHasNoMarks) {
    MarksFixture f;
    // The setting for new blocks is left at its default here, so this also checks that the default
    // is off.
    f.model->Files().AddImageFile("/pictures/new.tif");
    ASSERT_NE(f.model->m_pSel, nullptr);
    EXPECT_EQ(f.model->m_pSel->m_bMarks, 0);
    EXPECT_EQ(CountAttached(*f.model), 0);
}

}  // namespace
