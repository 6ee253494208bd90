// Field expansion of print marks at a fixed clock, stale stamps and the
// captions of ink recipes.
#include "layout/MarkText.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "layout/LayoutModel.h"
#include "platform/Profile.h"
#include "support/LayoutTestModel.h"

namespace {

// std::tm counts years from 1900 and months from 0, so December is 11. Seconds, weekday and day of
// the year stay 0, as nothing here normalises the value.
std::tm At(int year, int month, int day, int hour, int minute) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    return t;
}

// A block with its head and foot marks and a clock the test controls. The block points at sibling
// members and the lambdas capture this, so a fixture must stay where it was built and not be
// copied.
struct MarkFixture : orv::test::LayoutTestModel {
    MarkFixture() {
        block.m_pszFile = std::make_shared<const std::string>("D:\\img\\a.tif");
        block.m_dWidth = 10;
        block.m_dHeight = 5;
        block.m_pHeadMark = &head;
        block.m_pFootMark = &foot;
        // Both sources read the members when called, so a test can change clock or resolution
        // after construction and the next call sees it.
        sources.now = [this] { return clock; };
        sources.resolution = [this] { return resolution; };
    }
    // The kind selects the mark that receives the stamps; kind 2 is the foot mark.
    std::string Expand(std::string_view text, int kind = 1) {
        return ExpandMarkFields(*model, block, text, kind, sources);
    }

    PrintBlock block, head, foot;
    std::tm clock = At(2026, 12, 15, 14, 5);
    // The fraction is deliberate: the text shows 720, cut and not rounded, while the stamp keeps
    // 720.9.
    std::optional<PrinterResolution> resolution = PrinterResolution{720.9, 1440};
    MarkFieldSources sources;
};

TEST(MarkText, ExpandsFieldsInEveryUnit) {
    struct Case {
        int unit;
        double w, h;
        std::string text;
        std::string expected;
    };
    // Block sizes are in centimetres: 10 / 2.54 gives 3.94 inch, and 100 x 50 is 0.50 m2 or 5.38
    // square feet. Unknown or unclosed fields stay as typed, and {NL} passes through for the
    // renderer to split on. In "{{Date}" the first brace is plain text and the second opens the
    // field.
    const std::vector<Case> cases = {
        {2, 10, 5, "{FileName}{NL}{Size}", "a.tif{NL}10.00 x 5.00cm"},
        {3, 10, 5, "{Size}", "3.94 x 1.97inch"},
        {1, 10, 5, "{Size}", "100.00 x 50.00mm"},
        {0x12, 10, 5, "{Size}", "10.00 x 5.00cm"},  // only the low four bits count
        {2, 100, 50, "{Area}", "0.50m2"},
        {3, 100, 50, "{Area}", "5.38feet2"},
        {2, 10, 5, "{FilePath}", "D:\\img\\"},
        {2, 10, 5, "{Colour} x", "{Colour} x"},
        {2, 10, 5, "at {FileName", "at {FileName"},
        {2, 10, 5, "{{Date}", "{2026-12-15"},
        {2, 10, 5, "{Time}", "02:05 PM"},
        {2, 10, 5, "{Resolution}", "720 x 1440 Dpi"},
        {2, 10, 5, "", ""},
        {2, 10, 5, "{" + std::string(300, 'x') + "}", ""},  // filled below
    };
    for (const Case& c : cases) {
        // The long name with its two braces has 302 characters, so it alone passes the 300 test
        // and is expected back as it was.
        const std::string& text = c.text;
        // A name too long for a field is copied unchanged.
        const std::string expected = text.size() > 300 ? text : c.expected;
        SCOPED_TRACE(text.substr(0, 40));
        // A fresh fixture for each case keeps stamps and sizes from carrying over.
        MarkFixture f;
        f.sources.unit = [&c] { return c.unit; };
        f.block.m_dWidth = c.w;
        f.block.m_dHeight = c.h;
        EXPECT_EQ(f.Expand(text), expected);
    }
}

TEST(MarkText, StampsTheMarkOfItsKind) {
    MarkFixture f;
    EXPECT_EQ(f.Expand("{Date} {Time} {Resolution}", 2), "2026-12-15 02:05 PM 720 x 1440 Dpi");
    EXPECT_EQ(f.foot.m_nStampYear, 2026);
    EXPECT_EQ(f.foot.m_nStampMonth, 12);
    EXPECT_EQ(f.foot.m_nStampDay, 15);
    EXPECT_EQ(f.foot.m_nStampHour, 14);
    EXPECT_EQ(f.foot.m_nStampMinute, 5);
    EXPECT_DOUBLE_EQ(f.foot.m_dStampResX, 720.9);
    // Expanding the foot mark must leave the head mark's stamp at its initial 0.
    EXPECT_EQ(f.head.m_nStampYear, 0);
    // A stale date is seen the next day, the time a minute later; a mark
    // without fields never goes stale.
    const int fields = MarkTemplateFields("{Date} {Time}");
    EXPECT_EQ(fields, kMarkFieldDate | kMarkFieldTime);
    // The clock has not moved since the stamp, so neither field is stale.
    EXPECT_FALSE(IsMarkStale(f.foot, fields, f.sources));
    f.clock = At(2026, 12, 15, 14, 6);
    EXPECT_TRUE(IsMarkStale(f.foot, kMarkFieldTime, f.sources));
    // The mask limits the comparison: the minute has changed, but a mark that shows just the date
    // is still current.
    EXPECT_FALSE(IsMarkStale(f.foot, kMarkFieldDate, f.sources));
    // Same time on the next day, so the day alone makes the date stale.
    f.clock = At(2026, 12, 16, 14, 5);
    EXPECT_TRUE(IsMarkStale(f.foot, kMarkFieldDate, f.sources));
    EXPECT_FALSE(IsMarkStale(f.foot, 0, f.sources));
    f.resolution = PrinterResolution{360, 360};
    EXPECT_TRUE(IsMarkStale(f.foot, kMarkFieldResolution, f.sources));
}

TEST(MarkText, MissingPrinterSettingsStopTheExpansion) {
    MarkFixture f;
    f.resolution.reset();
    // Expansion ends at the field that cannot be filled. The text before it is kept, including the
    // space, and " tail" is dropped.
    EXPECT_EQ(f.Expand("{FileName} {Resolution} tail"), "a.tif ");
}

TEST(MarkText, LengthLimitIs4095Characters) {
    MarkFixture f;
    f.block.m_pszFile = std::make_shared<const std::string>(std::string(95, 'n'));
    // The limit applies to the expanded text: 4000 + 95 = 4095 still fits, while one more letter
    // gives 4096 and returns kMarkTextTooLong in place of the text. The template itself is far
    // shorter than the limit in neither case exceeded, at 4010 and 4011 characters.
    EXPECT_EQ(f.Expand(std::string(4000, 'a') + "{FileName}").size(), 4095u);
    EXPECT_EQ(f.Expand(std::string(4001, 'a') + "{FileName}"), kMarkTextTooLong);
    EXPECT_EQ(f.Expand(std::string(4096, 'a')), kMarkTextTooLong);
}

TEST(MarkText, GroupedBlockReportsItsRepeatSet) {
    MarkFixture f;
    // Adds a 10 x 5 block to group 1 with repeat set. The model's list takes ownership, and the
    // returned pointer is for access.
    auto add = [&](double x, double y) {
        auto b = std::make_unique<PrintBlock>();
        b->m_dX = x;
        b->m_dY = y;
        b->m_dWidth = 10;
        b->m_dHeight = 5;
        b->m_nGroup = 1;
        b->m_bRepeat = 1;
        return f.model->m_pBlocks.PushFront(std::move(b));
    };
    PrintBlock* a = add(0, 0);
    add(10, 0);
    add(0, 5);
    a->m_pszFile = f.block.m_pszFile;
    // The blocks reach from 0 to 20 across and from 0 to 10 down. The size is that of the whole
    // set, though the corner at (10, 5) is empty.
    EXPECT_EQ(ExpandMarkFields(*f.model, *a, "{Size}", 1, f.sources), "20.00 x 10.00cm");
}

TEST(MarkText, InkCombinationCaptions) {
    const auto names = [](int id) -> const char* {
        switch (id) {
            case 1:
                return "C";
            case 2:
                return "M";
            case 3:
                return "Y";
            case 4:
                return "K";
            default:
                return nullptr;
        }
    };
    struct Case {
        std::vector<short> values, inks;
        std::string expected;
    };
    // Captions run by ascending ink id and keep zero amounts, as in M0. In the second case id 5
    // has no name, so its 50 follows K100 directly and reads "K10050". Two entries of the same ink
    // stay separate.
    for (const Case& c : {Case{{10, 0, 5, 100}, {1, 2, 3, 4}, "C10M0Y5K100"},
                          Case{{100, 10, 50}, {4, 1, 5}, "C10K10050"}, Case{{1, 2}, {2, 2}, "M1M2"},
                          Case{{}, {}, ""}}) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(FormatInkCombination(c.values, c.inks, names), c.expected);
    }
    // An empty name function gives an empty caption, not bare values.
    EXPECT_EQ(FormatInkCombination(std::vector<short>{1}, std::vector<short>{1}, {}), "");
    // Values move together with their ink ids. Ink 1 occurs twice, with 1 and then 9, and the
    // result keeps that order, so the sort must be stable.
    std::vector<short> v{3, 1, 2, 9}, k{3, 1, 2, 1};
    SortInkCombination(v, k);
    EXPECT_EQ(k, (std::vector<short>{1, 1, 2, 3}));
    EXPECT_EQ(v, (std::vector<short>{1, 9, 2, 3}));
}

}  // namespace
