// Mark and colour-card bar pages judged as files: tiffinfo and tiffdump read
// the pages, the codec reads their recipes and pixels back.
#include "layout/MarkRender.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/ops/ColorPlates.h"
#include "imageio/ImageFile.h"
#include "support/TempDir.h"

namespace {

// Runs the command through the shell and returns what it printed. fgets hands back at most 511
// characters at a time, so a longer line arrives in pieces that the appends join again. If the
// pipe cannot be opened the result is empty, and the callers' searches then fail.
std::string Capture(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return out;
    }
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
        out += buffer;
    }
    pclose(pipe);
    return out;
}

// Ids outside 1 to 4 give nullptr, which the caption code takes as an ink without a name.
const char* InkName(int id) {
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
}

CardInkNames Names() {
    return CardInkNames{InkName, [] { return std::string("CMYK"); }};
}

// Returned by value so that a test can hold several layouts: RenderMarkText writes the rendered
// size back through the pointer it is given.
MarkTextLayout TextLayout() {
    MarkTextLayout l;
    l.fontSize = 6;
    l.lineGap = 2;
    l.wrapWidth = 100;
    return l;
}

TEST(MarkRenderTest, AMarkIsAPaletteColourCardPageAt300Dpi) {
    orv::test::TempDir dir;
    const auto path = dir / "vud1.xjs";
    MarkTextLayout l = TextLayout();
    ASSERT_EQ(RenderMarkText(path, "a.tif{NL}10.00 x 5.00cm", "{NL}", &l), 1);
    EXPECT_GT(l.renderedWidth, 0u);
    EXPECT_GT(l.renderedHeight, 0u);

    // The quotes keep the path one shell word, and 2>&1 brings the tool's error output into the
    // failure message.
    const std::string info = Capture("tiffinfo '" + path.string() + "' 2>&1");
    EXPECT_NE(info.find("Bits/Sample: 8"), std::string::npos) << info;
    EXPECT_NE(info.find("palette color"), std::string::npos) << info;
    EXPECT_NE(info.find("Resolution: 300, 300"), std::string::npos) << info;
    const std::string dump = Capture("tiffdump '" + path.string() + "' 2>&1");
    // The entry for 40016 pins more than the tag's presence: its type is LONG, its count 1 and its
    // value 2.
    for (const char* tag :
         {"40013 (0x9c4d)", "40014 (0x9c4e)", "40016 (0x9c50) LONG (4) 1<2>", "40017 (0x9c51)"}) {
        EXPECT_NE(dump.find(tag), std::string::npos) << tag << "\n" << dump;
    }

    CImageFile codec;
    codec.m_bShowProgress = 0;
    codec.ReadXjsInfo(path);
    EXPECT_EQ(codec.m_card.inkList[0], 4);
    EXPECT_EQ(codec.m_card.Amount(254, 3), 100);  // text in black ink
    EXPECT_EQ(codec.m_card.Amount(255, 3), 0);

    CTiledImage page;
    codec.LoadXjs(path, page);
    // Every pixel must be 254 (text) or 255 (ground), so no blended edge shades are allowed. The
    // ASSERT stops at the first other value instead of reporting thousands, and the count shows
    // that glyphs were really drawn.
    int text = 0;
    for (int y = 0; y < page.m_nHeight; ++y) {
        for (int x = 0; x < page.m_nWidth; ++x) {
            int v = 0;
            page.GetPixelValue(x, y, v);
            ASSERT_TRUE(v == 254 || v == 255) << v;
            text += v == 254 ? 1 : 0;
        }
    }
    EXPECT_GT(text, 50);
}

TEST(MarkRenderTest, EmptySeparatorRunsGiveNoLinesAndATextWithoutLinesNoFile) {
    orv::test::TempDir dir;
    MarkTextLayout one = TextLayout();
    MarkTextLayout three = TextLayout();
    ASSERT_EQ(RenderMarkText(dir / "one.xjs", "word", "{NL}", &one), 1);
    // Splitting gives two empty pieces, "word" and another empty piece. Empty pieces take no line
    // height, so the size must equal that of "word" alone.
    ASSERT_EQ(RenderMarkText(dir / "three.xjs", "{NL}{NL}word{NL}", "{NL}", &three), 1);
    EXPECT_EQ(one.renderedHeight, three.renderedHeight);
    EXPECT_EQ(one.renderedWidth, three.renderedWidth);

    MarkTextLayout none = TextLayout();
    EXPECT_EQ(RenderMarkText(dir / "none.xjs", "{NL}{NL}", "{NL}", &none), 0);
    EXPECT_FALSE(std::filesystem::exists(dir / "none.xjs"));
    // Null text and a null layout return 0 just like a text without lines.
    EXPECT_EQ(RenderMarkText(dir / "none.xjs", nullptr, "{NL}", &none), 0);
    EXPECT_EQ(RenderMarkText(dir / "none.xjs", "x", "{NL}", nullptr), 0);
}

// Input for the colour-card calls. The patch and ink lists hold their count in element 0 and their
// items from element 1, hence 257 for up to 256 patches and 21 for up to 20 inks.
struct Chart {
    std::array<BYTE, 256 * kXjsColourEntryBytes> records{};
    std::array<BYTE, 257> patches{};
    std::array<BYTE, 21> inks{};
};

// Patch f of the page is palette entry 10 + f with f % 101 percent of cyan
// and 100 - that of black.
Chart TenPatches() {
    Chart c;
    c.inks[0] = 2;
    c.inks[1] = 1;
    c.inks[2] = 4;
    c.patches[0] = 10;
    for (int f = 0; f < 10; ++f) {
        const int entry = 10 + f;
        c.patches[static_cast<std::size_t>(f) + 1] = static_cast<BYTE>(entry);
        BYTE* r = c.records.data() + entry * kXjsColourEntryBytes;
        // Amounts follow the order of the ink list, here C then K, in steps of ten. Patch 3 is
        // entry 13 with 30 of cyan and 70 of black.
        r[4] = 2;
        r[5] = static_cast<BYTE>(f * 10);
        r[6] = static_cast<BYTE>(100 - f * 10);
    }
    return c;
}

TEST(MarkRenderTest, BarRowsShortenToTheLengthAndEachPatchCarriesItsRecipe) {
    orv::test::TempDir dir;
    const Chart c = TenPatches();
    const CardInkNames names = Names();
    ColorBarLayout rows;
    rows.patchWidth = 10;
    rows.patchHeight = 8;
    rows.fontSize = 2;
    rows.patchSpace = 2;
    rows.labelSpace = 1;
    rows.length = 50;
    rows.numbered = 1;
    const auto path = dir / "bar.xjs";
    ASSERT_EQ(RenderColorCardLabels(path, &rows, &names, c.records, c.patches, c.inks), 1);
    // Four patches and three gaps take 4 * 10 + 3 * 2 = 46, within the length of 50; a fifth would
    // need 58.
    EXPECT_EQ(rows.width, 46u);  // four patches a row
    ASSERT_GT(rows.height, 0u);
    // Three cells and two gaps make the height, so adding one gap and dividing by three gives cell
    // plus gap. The ASSERT above matters because a height of 0 would wrap round in unsigned
    // arithmetic. The next check fails if the division left a remainder.
    const std::uint32_t cell = (rows.height + 2) / 3 - 2;  // three rows of cells
    EXPECT_EQ(rows.height, 3 * (cell + 2) - 2);

    CImageFile codec;
    codec.m_bShowProgress = 0;
    codec.ReadXjsInfo(path);
    EXPECT_EQ(codec.m_card.inkList[0], 2);
    // The written page renumbers the palette: source entry 10 + f is found at index f, with cyan
    // in slot 0 and black in slot 1.
    for (int f = 0; f < 10; ++f) {
        EXPECT_EQ(codec.m_card.Amount(f, 0), f * 10) << f;
        EXPECT_EQ(codec.m_card.Amount(f, 1), 100 - f * 10) << f;
    }
    EXPECT_EQ(codec.m_card.Amount(254, 1), 100);

    CTiledImage page;
    codec.LoadXjs(path, page);
    EXPECT_EQ(page.m_nWidth, static_cast<int>(46 * kMarkPixelsPerMm));
    // Patch and gap are converted to pixels separately and then added, since converting their sum
    // at once could come out a pixel different.
    const int pitch = MarkMmToPixels(10) + MarkMmToPixels(2);
    const int rowPitch = MarkMmToPixels(cell) + MarkMmToPixels(2);
    for (int f = 0; f < 10; ++f) {
        // Starts at -1, which matches no patch, so a read that leaves v untouched fails.
        int v = -1;
        // Samples 5 pixels inside the patch's top left corner. Patch 6 lies in column 6 % 4 = 2
        // and row 6 / 4 = 1.
        page.GetPixelValue(f % 4 * pitch + 5, f / 4 * rowPitch + 5, v);
        EXPECT_EQ(v, f) << f;
    }

    // The copy still carries the size computed for the rows, so the checks below also show that
    // rendering overwrites it.
    ColorBarLayout columns = rows;
    columns.vertical = 1;
    columns.length = 1000;
    ASSERT_EQ(
        RenderColorCardLabels(dir / "col.xjs", &columns, &names, c.records, c.patches, c.inks), 1);
    EXPECT_EQ(columns.width, 10u);  // one column
    EXPECT_EQ(columns.height, 10 * (cell + 2) - 2);
}

TEST(MarkRenderTest, CaptionsNameInksInOrderAndMissingPartsGiveNothing) {
    const Chart c = TenPatches();
    const CardInkNames names = Names();
    EXPECT_EQ(GetCardEntryInkText(c.records, 13, &names, c.inks), "C30K70");
    std::array<BYTE, 21> unknown = c.inks;
    // The list now reads 5, 4, yet K70 comes first: the caption goes by ascending ink id, not by
    // list order. Id 5 has no name, so its 30 stands bare.
    unknown[1] = 5;  // no listed row: the value alone
    EXPECT_EQ(GetCardEntryInkText(c.records, 13, &names, unknown), "K7030");
    EXPECT_EQ(GetCardEntryInkText(c.records, 13, nullptr, c.inks), "");

    ColorBarLayout l;
    l.patchWidth = 10;
    EXPECT_EQ(RenderColorCardLabels("unused.xjs", &l, nullptr, c.records, c.patches, c.inks), 0);
    EXPECT_EQ(RenderColorCardBlock("unused.xjs", &l, &names, nullptr), 0);
    Chart empty = c;
    // A patch count of zero is refused even though the entries behind it are still filled in.
    empty.patches[0] = 0;
    EXPECT_EQ(
        RenderColorCardLabels("unused.xjs", &l, &names, empty.records, empty.patches, empty.inks),
        0);
    // The relative path is harmless while the calls above refuse their input; this check proves
    // that none of them created the file.
    EXPECT_FALSE(std::filesystem::exists("unused.xjs"));
}

}  // namespace
