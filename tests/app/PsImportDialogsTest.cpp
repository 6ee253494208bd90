// The PostScript import's dialogs driven as a user does: the Scale dialog's
// size text and number check, the Pages dialog's radio buttons and edit, and
// both inside real imports (File > Open at 144 dpi and a layout's page
// choice) judged against gs rendering the same pages.

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <fstream>
#include <string>

#include "imageio/ImageIoTestSupport.h"
#include "imageio/postscript/PsImport.h"
#include "imageio/ui/PsImportDialogs.h"
#include "support/FrameFixture.h"
#include "support/QtTestApp.h"
#include "support/TempDir.h"

namespace {

using orv::test::ClickIndicator;
using orv::test::Quote;
using orv::test::Shell;
using orv::test::WhenModal;

// Enters text key by key, so the dialog reacts to each state on the way: "144" passes through "1"
// and "14". Backspace on the selection empties the field first, which also makes an empty text
// work.
void Type(QLineEdit* field, const QString& text) {
    field->setFocus();
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Backspace);
    QTest::keyClicks(field, text);
}

// Finds the button by its exact label, so "&OK" would not match; null means the dialog has no such
// button.
QPushButton* OkButton(QDialog& dialog) {
    for (QPushButton* b : dialog.findChildren<QPushButton*>()) {
        if (b->text() == "OK") {
            return b;
        }
    }
    return nullptr;
}

// A DSC document of three letter-size pages, each with its own mark.
std::string ThreePages() {
    std::string text =
        "%!PS-Adobe-3.0\n%%BoundingBox: 0 0 612 792\n%%Pages: 3\n%%EndComments\n"
        "%%BeginProlog\n/mark { setrgbcolor 150 mul 40 exch 120 90 rectfill } def\n"
        "%%EndProlog\n";
    const char* colours[] = {"1 0 0", "0 0.6 0", "0 0 1"};
    for (int p = 1; p <= 3; ++p) {
        // Page 2 gets "2 0 0.6 0 mark". setrgbcolor takes the three colours, 150 mul turns the
        // remaining 2 into 300, and a 120 by 90 point block is filled at x 40, y 300. Height and
        // colour thus both tell the pages apart.
        text += "%%Page: " + std::to_string(p) + " " + std::to_string(p) + "\n" +
                std::to_string(p) + " " + colours[p - 1] + " mark\n" +
                "0 0 0 setrgbcolor 400 600 30 30 rectfill\nshowpage\n";
    }
    return text + "%%Trailer\n%%EOF\n";
}

// Registers the real dialogs as the import's prompt for the length of a test, and supplies the
// files, requests and gs pictures the import tests compare.
class PsDialogsTest : public orv::test::FrameFixture {
protected:
    void SetUp() override {
        FrameFixture::SetUp();
        orv::ps::SetPsImportPrompt(&m_prompt);
    }
    void TearDown() override {
        // The registered pointer refers to a member of this fixture, so it is taken back before
        // the fixture is destroyed.
        orv::ps::SetPsImportPrompt(nullptr);
        FrameFixture::TearDown();
    }
    std::filesystem::path Write(const std::string& name, const std::string& text) {
        const auto path = m_dir / name;
        // The temporary stream closes at the end of this statement, so the file is complete when
        // the path is returned.
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    // An import of the print layout, with the dialogs above.
    orv::ps::PsImportRequest LayoutRequest(const std::filesystem::path& path, CTiledImage& image,
                                           orv::ps::PsLayoutView& view) {
        // The request only points at the image, the view and m_prompt, so all three must outlive
        // the import that uses it.
        orv::ps::PsImportRequest r;
        r.path = path;
        r.target = &image;
        r.layoutMode = true;
        r.view = &view;
        r.prompt = &m_prompt;
        r.settings = orv::ps::LoadPsImportSettings();
        r.rasterLoadLimit = 10;
        return r;
    }
    // gs's own rendering of one page at a resolution, as PPM.
    std::filesystem::path GsPage(const std::filesystem::path& file, int page, int dpi) {
        // The name holds the page but not the resolution, so a second call for the same page
        // replaces the first picture.
        const auto out = m_dir / ("gs" + std::to_string(page) + ".ppm");
        Shell("gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=ppmraw -r" + std::to_string(dpi) +
              " -dTextAlphaBits=4 -dGraphicsAlphaBits=4 -dDEVICEWIDTHPOINTS=612 "
              "-dDEVICEHEIGHTPOINTS=792 -dFIXEDMEDIA -dFirstPage=" +
              std::to_string(page) + " -dLastPage=" + std::to_string(page) +
              " -sOutputFile=" + Quote(out) + " " + Quote(file));
        return out;
    }
    // Differing pixels between rows of an image and a picture.
    long Differences(const CTiledImage& image, int firstRow, int rows,
                     const std::filesystem::path& reference) {
        CTiledImage part;
        part.Create(image.m_nWidth, rows, 24, 4);
        // Three bytes a pixel, which takes the image to be 24-bit like the part it is copied into.
        std::vector<BYTE> row(static_cast<std::size_t>(image.m_nWidth) * 3);
        for (int y = 0; y < rows; ++y) {
            image.GetRow(row.data(), firstRow + y);
            part.PutRow(row.data(), y);
        }
        const auto ours = m_dir / "ours.ppm";
        orv::test::WritePpm(ours, part);
        // compare prints its count of differing pixels on stderr, so 2>&1 is needed to catch it.
        // The 2 % fuzz lets small colour differences pass, and null: discards the difference
        // picture.
        const std::string out = Shell("compare -metric AE -fuzz 2% " + Quote(ours) + " " +
                                      Quote(reference) + " null: 2>&1");
        return out.empty() ? -1 : std::atol(out.c_str());
    }

    // The parent window is looked up when the lambda is called, because this member is built
    // before SetUp has run.
    CQtPsImportPrompt m_prompt{[this] { return static_cast<QWidget*>(m_frame.get()); }};
    orv::test::TempDir m_dir;
};

TEST_F(PsDialogsTest, ScaleSizeTextFollowsTheResolutions) {
    struct Case {
        int pages;
        QString dpi;
        QString before;
        QString after;
    };
    // Sizes scale by dpi / 72 and pages stack in height: 595 * 144 / 72 = 1190, and 3 * 842 =
    // 2526. At 36.5 dpi, 301.6 and 426.8 round to 302 and 427, so cutting off the fraction would
    // fail.
    for (const Case& c :
         {Case{1, "144", "595 X 842 ", "1190 X 1684 "}, Case{3, "72", "595 X 2526 ", "595 X 2526 "},
          Case{1, "36.5", "595 X 842 ", "302 X 427 "}}) {
        CScaleDlg dlg(72, 72, c.pages);
        dlg.m_data.pageWidth = 595;
        dlg.m_data.pageHeight = 842;
        QString shown;
        QString typed;
        // The handler is set before DoModal, which returns only once the dialog closes. What it
        // reads is kept in locals and judged afterwards.
        WhenModal<CScaleDlg>([&](CScaleDlg& d) {
            shown = d.m_size->text();
            Type(d.m_dpiX, c.dpi);
            Type(d.m_dpiY, c.dpi);
            typed = d.m_size->text();
            OkButton(d)->click();
        });
        ASSERT_EQ(dlg.DoModal(), QDialog::Accepted);
        EXPECT_EQ(shown, c.before);
        EXPECT_EQ(typed, c.after);
        EXPECT_EQ(dlg.m_data.xResolution, c.dpi.toFloat());
    }
    // Typing passes through an empty field and "36.", and neither may bring up the question.
    EXPECT_TRUE(m_sink.Messages().empty());
}

TEST_F(PsDialogsTest, AFieldThatIsNoNumberAsksForOne) {
    CScaleDlg dlg(72, 72, 1);
    dlg.m_data.pageWidth = 100;
    dlg.m_data.pageHeight = 100;
    bool stayedOpen = false;
    QString size;
    WhenModal<CScaleDlg>([&](CScaleDlg& d) {
        Type(d.m_dpiX, "");  // on its way to a number: no question yet
        EXPECT_TRUE(m_sink.Messages().empty());
        // The "1" is a number and updates the size; the "x" then makes the field invalid and
        // brings the first of the two questions.
        QTest::keyClicks(d.m_dpiX, "1x");
        size = d.m_size->text();
        d.m_dpiX->clear();
        OkButton(d)->click();  // an empty field is no number either
        stayedOpen = d.isVisible();
        Type(d.m_dpiX, "144");
        OkButton(d)->click();
    });
    ASSERT_EQ(dlg.DoModal(), QDialog::Accepted);
    EXPECT_TRUE(stayedOpen);
    // 100 * 1 / 72 is 1.4, shown as 1; the height still uses 72 dpi.
    EXPECT_EQ(size, "1 X 100 ");  // the last number the field held
    EXPECT_EQ(Texts(),
              (std::vector<std::string>{"Please enter a number.", "Please enter a number."}));
    EXPECT_EQ(dlg.m_data.xResolution, 144.0f);
}

TEST_F(PsDialogsTest, PagesRadioButtonsEnableTheListAndKeepItsText) {
    CPagesDlg dlg;
    dlg.m_data.pageCount = 7;
    std::vector<bool> enabled;
    QString prompt;
    WhenModal<CPagesDlg>([&](CPagesDlg& d) {
        prompt = d.m_prompt->text();
        enabled.push_back(d.m_pages->isEnabled());
        EXPECT_TRUE(d.m_all->isChecked());
        // The list starts disabled because all pages are preselected, so this choice has to come
        // before any typing.
        ClickIndicator(d.m_following);
        enabled.push_back(d.m_pages->isEnabled());
        QTest::keyClicks(d.m_pages, "2,5");
        ClickIndicator(d.m_all);
        enabled.push_back(d.m_pages->isEnabled());
        // Nothing is typed after this second switch, so the "2,5" found at the end must have
        // survived the time the list was disabled.
        ClickIndicator(d.m_following);
        enabled.push_back(d.m_pages->isEnabled());
        OkButton(d)->click();
    });
    ASSERT_EQ(dlg.DoModal(), QDialog::Accepted);
    EXPECT_EQ(prompt, "This document contains 7 pages,which of them do you want to be imported?");
    EXPECT_EQ(enabled, (std::vector<bool>{false, true, false, true}));
    EXPECT_EQ(dlg.m_data.choice, 1);
    EXPECT_EQ(dlg.m_data.pageText, "2,5");
}

TEST_F(PsDialogsTest, OpeningAThreePageDocumentAt144DpiMatchesGs) {
    const auto ps = Write("three.ps", ThreePages());
    // Takes the place of the file dialog. It and the Scale dialog's handler must be ready before
    // the command, which runs the whole import.
    m_frame->m_askOpenFile = [&](int&) { return ps.string(); };
    WhenModal<CScaleDlg>([](CScaleDlg& d) {
        Type(d.m_dpiX, "144");
        Type(d.m_dpiY, "144");
        OkButton(d)->click();
    });
    ASSERT_TRUE(m_frame->ExecuteCommand(57601));
    ASSERT_EQ(LayerDocuments().size(), 1u);
    const CTiledImage& image = *LayerDocuments()[0]->GetLayer(0);
    EXPECT_EQ(image.m_nWidth, 1224);
    // A letter page at 144 dpi is 1224 by 1584, and three stacked pages make 4752 rows. This is an
    // ASSERT because the loop reads rows up to that height; page 2, for example, starts at row
    // 1584.
    ASSERT_EQ(image.m_nHeight, 4752);
    for (int page = 1; page <= 3; ++page) {
        // At most 100 of a page's 1.9 million pixels may differ.
        EXPECT_LE(Differences(image, (page - 1) * 1584, 1584, GsPage(ps, page, 144)), 100)
            << "page " << page;
    }
    EXPECT_FALSE(orv::ps::PsImportBusy());
}

TEST_F(PsDialogsTest, LayoutModeTakesThePagesTypedInThePagesDialog) {
    const auto ps = Write("three.ps", ThreePages());
    WhenModal<CPagesDlg>([](CPagesDlg& d) {
        ClickIndicator(d.m_following);
        QTest::keyClicks(d.m_pages, "2");
        OkButton(d)->click();
    });
    CTiledImage image;
    orv::ps::PsLayoutView view;
    ASSERT_TRUE(orv::ps::RunPostScriptImport(LayoutRequest(ps, image, view)));
    EXPECT_EQ(view.selectedPages, 1);
    // The list holds page numbers counted from 1, as typed.
    EXPECT_EQ(view.pageList[0], 2);
    // One page at 72 dpi, so only the chosen page was drawn; matching it against gs's page 2 shows
    // that it is the right one.
    ASSERT_EQ(image.m_nHeight, 792);
    EXPECT_LE(Differences(image, 0, 792, GsPage(ps, 2, 72)), 100);
}

TEST_F(PsDialogsTest, CancellingThePagesDialogCancelsTheImport) {
    const auto ps = Write("three.ps", ThreePages());
    WhenModal<CPagesDlg>([](CPagesDlg& d) { d.reject(); });
    CTiledImage image;
    orv::ps::PsLayoutView view;
    try {
        orv::ps::RunPostScriptImport(LayoutRequest(ps, image, view));
        // FAIL returns from the test and throws nothing, so the catch below cannot hide it.
        FAIL() << "imported";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), orv::ps::kUserCancelImport);
    }
    // The busy mark must also be cleared when the import leaves by an exception, not just after a
    // finished one.
    EXPECT_FALSE(orv::ps::PsImportBusy());
}

TEST_F(PsDialogsTest, ALargeImageIsImportedOnlyWhenTheUserSaysYes) {
    const auto ps = Write("three.ps", ThreePages());
    WhenModal<CScaleDlg>([](CScaleDlg& d) {
        Type(d.m_dpiX, "600");
        Type(d.m_dpiY, "600");
        OkButton(d)->click();
    });
    CTiledImage image;
    orv::ps::PsImportRequest r;
    r.path = ps;
    r.target = &image;
    r.prompt = &m_prompt;
    // 64 MB, well below what the 600 dpi typed above needs, so the import has to ask.
    r.settings.memoryBudget = 64ULL << 20;
    try {
        orv::ps::RunPostScriptImport(r);
        FAIL() << "imported";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), orv::ps::kUserCancelImport);
    }
    ASSERT_EQ(m_sink.Messages().size(), 1u);
    // At 600 dpi a page is 5100 by 6600, so three take 5100 * 19800 * 3 = 302940000 bytes, or 289
    // MB of 1048576 bytes each. The test sets no answer and relies on the one from m_sink not
    // being yes.
    EXPECT_EQ(m_sink.Messages()[0].text,
              "The image needs 289 MB of memory, more than is set aside for images. Import it "
              "anyway?");
    // The mask drops the icon bits and leaves the set of buttons.
    EXPECT_EQ(m_sink.Messages()[0].type & MB_TYPEMASK, MB_YESNO);
    // The question comes before the target is created, so a refusal leaves the image empty.
    EXPECT_EQ(image.m_nWidth, 0);
    EXPECT_FALSE(orv::ps::PsImportBusy());
}

}  // namespace
