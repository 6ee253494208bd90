// The colour books' rules without a window, on books the tests write into a
// program folder of their own: nearest colours, typed numbers, paging, the
// bands of a page, colour-name strings and the link to a picker.

#include <gtest/gtest.h>

#include "BookBytes.h"
#include "ColorTestSupport.h"
#include "color/ColorBooksModel.h"
#include "color/PickColorModel.h"
#include "platform/Paths.h"

namespace {

using orv::test::BookColor;
using orv::test::MakeBook;
using orv::test::TempDir;

class ColorBooksModelTest : public ::testing::Test {
protected:
    // The members are built in the order they are declared, and each needs the one before: the
    // profile lives in the folder and the set-up reads the profile.
    ColorBooksModelTest() : ini(std::make_shared<CProfile>(dir / "win.ini")), setup(ini) {
        // The set-up has opened the built-in profiles; the books come from here.
        setup.BuildAllTransforms();
        std::filesystem::create_directories(dir / "colorbooks");
        orv::SetProgramFolder(dir.path());
    }
    ~ColorBooksModelTest() override { orv::SetProgramFolder({}); }

    // A book for table index 0 (resource 199) has to be written before the model is created,
    // because the model already has that book's colours after construction.
    void Write(int resourceId, const std::vector<std::uint8_t>& bytes) {
        orv::test::WriteBytes(dir / "colorbooks" / (std::to_string(resourceId) + ".acb"), bytes);
    }

    TempDir dir;
    std::shared_ptr<CProfile> ini;
    CColorSetup setup;
};

// A Lab book: 4 colours a page; colour 3 and 5 are the same.
std::vector<std::uint8_t> LabBook(int pageSize = 4) {
    return MakeBook(u"$$$/t=Lab test", u"$$$/p=L ", u"", u"", pageSize, kBookSpaceLab,
                    {{u"100", {200, 128, 128}},
                     {u"185", {120, 180, 90}},
                     {u"200", {60, 100, 160}},
                     {u"250", {90, 140, 140}},
                     {u"300", {30, 128, 128}},
                     {u"350", {90, 140, 140}},
                     {u"1-a", {10, 10, 10}},
                     {u"400", {250, 128, 128}}});
}

TEST_F(ColorBooksModelTest, AnExactLabColourSelectsTheFirstOfItsEquals) {
    Write(199, LabBook());
    CColorBooksModel model(&setup, ini);
    ASSERT_EQ(model.ColorCount(), 8);
    model.m_lab = {90, 140, 140};
    // With 2 as its first argument SetColor takes the colour from m_lab; a later test passes 6 to
    // take it from m_strColorName.
    model.SetColor(2, 0);
    EXPECT_EQ(model.m_nSel, 3);
    EXPECT_EQ(model.m_nPage, 0);
    EXPECT_EQ(model.m_strName, "250");
    // The number before '*' is the book index plus one, so index 0 is written as 1.
    EXPECT_EQ(model.m_strColorName, "1*250");
    // Stored bytes are shown in Lab units: 90 * 100 / 255 is about 35, and 140 - 128 is 12.
    EXPECT_EQ(model.m_strData[0], "L:      35");
    EXPECT_EQ(model.m_strData[1], "a:      12");
    EXPECT_EQ(model.m_strData[3], "");
}

TEST_F(ColorBooksModelTest, TypedNumbersFindNamesOrTheirNeighbour) {
    Write(185, LabBook());
    CColorBooksModel model(&setup, ini);
    // Table index 13 is resource 185. No file exists for index 0 in this test, so the colours can
    // only come from this change of book.
    model.ChangeBook(13);
    ASSERT_EQ(model.ColorCount(), 8);
    for (char c : std::string("185")) {
        model.TypeChar(c);
    }
    EXPECT_EQ(model.m_strTyped, "185");
    // Ends the typing: it looks up the collected digits, selects the colour found and clears the
    // typed text for the next number.
    model.TypedNumberDone();
    EXPECT_EQ(model.m_nSel, 1);
    EXPECT_EQ(model.m_strTyped, "");
    EXPECT_EQ(model.m_lab, (PickerLab{120, 180, 90}));

    // No "260": a colour next to it in name order.
    for (char c : std::string("260")) {
        model.TypeChar(c);
    }
    model.TypedNumberDone();
    const std::string found = model.Book().GetColors()[std::size_t(model.m_nSel)].name;
    EXPECT_TRUE(found == "250" || found == "300") << found;
    EXPECT_EQ(model.FindName("1-a"), 6);
}

TEST_F(ColorBooksModelTest, PagesBandsAndKeys) {
    Write(199, LabBook());
    CColorBooksModel model(&setup, ini);
    model.m_nSel = 0;
    model.ApplySelection();
    EXPECT_EQ(model.PageBands().size(), 4u);
    model.KeyUp();
    EXPECT_EQ(model.m_nSel, 0) << "up on the first colour stays";
    for (int i = 0; i < 4; ++i) {
        model.KeyDown();
    }
    // Four steps from colour 0 lead to colour 4, and 4 / 4 puts it on page 1, so the page follows
    // the selection.
    EXPECT_EQ(model.m_nSel, 4);
    EXPECT_EQ(model.m_nPage, 1);

    // Eight colours, four a page: a third page repeats the last colour.
    model.PageDown();
    EXPECT_EQ(model.m_nPage, 2);
    const auto bands = model.PageBands();
    ASSERT_EQ(bands.size(), 4u);
    for (const auto& band : bands) {
        EXPECT_EQ(band.colorIndex, 7);
        EXPECT_EQ(band.label, "L 400");
    }
    model.PageDown();
    EXPECT_EQ(model.m_nPage, 2);
    // Four bands share a height of 100, so each is 25 high and a click 75 below the top falls in
    // band 3, which holds colour 7 like the others.
    model.ListClick(20 + 3 * 25, 20, 100);
    EXPECT_EQ(model.m_nSel, 7);
}

TEST_F(ColorBooksModelTest, APageOfNamelessColoursShowsAPageOfBands) {
    Write(199, MakeBook(u"t", u"", u"", u"", 3, kBookSpaceLab,
                        {{u"", {100, 128, 128}},
                         {u"", {90, 128, 128}},
                         {u"", {80, 128, 128}},
                         {u"A", {200, 128, 128}},
                         {u"", {10, 128, 128}},
                         {u"B", {20, 128, 128}}}));
    CColorBooksModel model(&setup, ini);
    model.m_nPage = 0;
    EXPECT_EQ(model.PageBands().size(), 3u) << "no named colour on the page";
    model.m_nPage = 1;
    EXPECT_EQ(model.PageBands().size(), 2u) << "two named colours, two bands";
    // This equals the nameless colour 0 exactly. Among the named ones B is 80 away in L and A is
    // 100 away, so colour 5 wins.
    model.m_lab = {100, 128, 128};
    model.SetColor(2, 0);
    EXPECT_EQ(model.m_nSel, 5) << "nameless colours are never the nearest";
}

TEST_F(ColorBooksModelTest, BooksWithoutColoursAndBooksThatDoNotLoad) {
    Write(199, LabBook());
    Write(1004, MakeBook(u"empty", u"", u"", u"", 4, kBookSpaceLab, {}));
    CColorBooksModel model(&setup, ini);
    model.ChangeBook(1);
    EXPECT_EQ(model.ColorCount(), 0);
    EXPECT_EQ(model.m_nSel, -1);
    EXPECT_TRUE(model.PageBands().empty());
    // With no colours, paging, keys and clicks must change nothing; the height of 100 has no page
    // to be divided among.
    model.PageDown();
    model.KeyDown();
    model.StripClick(50, 0, 100);
    model.ListClick(10, 0, 100);
    EXPECT_EQ(model.StripColorIndex(5, 100), -1);
    EXPECT_EQ(model.m_nPage, 0);

    model.ChangeBook(0);
    EXPECT_EQ(model.ColorCount(), 8);
    model.ChangeBook(2);  // no file for it
    EXPECT_EQ(model.ColorCount(), 0) << "nothing of the previous book stays";
    // The index moves to the chosen book even though its file is missing.
    EXPECT_EQ(model.m_nBookIndex, 2);
}

TEST_F(ColorBooksModelTest, ThePageStripAndItsMarker) {
    std::vector<BookColor> colors;
    for (int i = 0; i < 40; ++i) {
        // The letter repeats after 26 colours and the digit then goes up, so names stay distinct:
        // colour 0 is CA0 and colour 26 is CA1.
        colors.push_back({u"C" + std::u16string(1, char16_t(u'A' + i % 26)) +
                              std::u16string(1, char16_t(u'0' + i / 26)),
                          {unsigned(i * 6), 128, 128}});
    }
    Write(199, MakeBook(u"strip", u"", u"", u"", 5, kBookSpaceLab, colors));
    CColorBooksModel model(&setup, ini);
    ASSERT_EQ(model.Book().GetPageCount(), 8);
    // 161 does not divide evenly among 8 pages, so the marker position and the click must round in
    // ways that agree.
    const int top = 30, height = 161;
    for (int page = 0; page < 8; ++page) {
        model.m_nPage = page;
        const int y = model.PageMarkerY(top, height);
        // An impossible page is set first, so the check passes only if the click itself puts the
        // page back.
        model.m_nPage = -1;
        model.StripClick(y, top, height);
        EXPECT_EQ(model.m_nPage, page);
        EXPECT_EQ(model.StripColorIndex(y - top, height) / 5, page);
    }
}

TEST_F(ColorBooksModelTest, ColourNameStrings) {
    Write(199, LabBook());
    Write(185, MakeBook(u"t", u"", u"", u"", 4, kBookSpaceLab, {{u"77", {11, 22, 33}}}));
    CColorBooksModel model(&setup, ini);
    PickerLab lab{};
    ASSERT_TRUE(model.LabOfName("-1*50-0-0", lab));
    EXPECT_EQ(lab, (PickerLab{128, 128, 128}));
    // A minus sign directly after the separating dash belongs to the number: a is -5 and b is 3,
    // stored as 128 - 5 = 123 and 128 + 3 = 131. L 50 becomes 128.
    ASSERT_TRUE(model.LabOfName("-1*50--5-3", lab));
    EXPECT_EQ(lab, (PickerLab{128, 123, 131}));
    // After -2 the three numbers are the stored bytes themselves, without scaling or offset.
    ASSERT_TRUE(model.LabOfName("-2*1-2-3", lab));
    EXPECT_EQ(lab, (PickerLab{1, 2, 3}));
    ASSERT_TRUE(model.LabOfName("#FFFFFF", lab));
    EXPECT_GE(lab[0], 254);
    // Looking up a name also switches the model to that book, here number 14, index 13.
    ASSERT_TRUE(model.LabOfName("14*77", lab));
    EXPECT_EQ(lab, (PickerLab{11, 22, 33}));
    EXPECT_EQ(model.m_nBookIndex, 13);
    ASSERT_TRUE(model.LabOfName("185", lab)) << "a name alone is book 1's";
    EXPECT_EQ(model.m_nBookIndex, 0);
    EXPECT_EQ(lab, (PickerLab{120, 180, 90}));

    EXPECT_EQ(model.BookTextOfName("14*77"), "PANTONE solid coated");
    EXPECT_EQ(model.BookTextOfName("-1*5-0-0"), "Lab");
    EXPECT_FALSE(model.BookTextOfName("77"));
    // The nearest colour, 400, is 5 away in L and is not used, so the name falls back to the
    // numeric form.
    EXPECT_EQ(model.NameOfLab({255, 129, 127}), "-1*100-1--1");
    // Each component is 2 away from colour 185, which is still close enough to get its name.
    EXPECT_EQ(model.NameOfLab({118, 182, 92}), "1*185");

    model.m_strColorName = "-2*10-128-128";
    model.SetColor(6, 0);
    // The typed colour is kept as given, while the selection moves to 300, the nearest at 20 away
    // in L.
    EXPECT_EQ(model.m_lab, (PickerLab{10, 128, 128}));
    EXPECT_EQ(model.Book().GetColors()[std::size_t(model.m_nSel)].name, "300");
}

TEST_F(ColorBooksModelTest, PickerAndBooksKeepEachOthersColour) {
    Write(199, LabBook());
    CColorBooksModel books(&setup, ini);
    CPickColorModel picker(&setup);
    books.m_bWindowExists = true;
    picker.m_bWindowExists = true;

    // The books dialog opened a picker: the picker's changes reach it.
    books.m_pChildPicker = &picker;
    // The link is set on both sides because the test sends changes in both directions: first from
    // the picker to the books, then back.
    picker.m_pParentBooks = &books;
    picker.m_newRgb = {40, 80, 200};
    picker.UpdateColor(kModelRgb, 0);
    // Each hands the other its colour, which converts back within a unit.
    for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(books.m_lab[c], picker.m_newLab[c], 1);
    }

    // And a colour chosen in the books reaches the picker.
    books.m_nSel = 0;
    books.ApplySelection();
    for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(picker.m_newLab[c], books.m_lab[c], 1);
    }
    EXPECT_EQ(books.m_target, (PickerLab{200, 128, 128}));
}

TEST_F(ColorBooksModelTest, TheBookIndexIsWrittenWhenTheDialogGoes) {
    Write(199, LabBook());
    {
        CColorBooksModel model(&setup, ini);
        // Book 5 has no file in this test, yet its index is still the one stored.
        model.ChangeBook(5);
    }
    EXPECT_EQ(ini->GetProfileString("ICCProfile", "m_nBookIndex"), "5");
}

}  // namespace
