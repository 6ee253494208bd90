// The Film Catalogue, Browse and bitmap drawing on the offscreen platform:
// the film dialog's fields, offset controls, path rule and Ok; Browse's
// cells, thumbnails and double click; DrawDib's stretch; and the
// application's terminate handler with its save question.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <cstdio>
#include <exception>
#include <string>

#include "imageio/ImageIoTestSupport.h"
#include "imageio/ui/BrowseDlg.h"
#include "platform/CrashReporter.h"
#include "support/FrameFixture.h"
#include "support/QtTestApp.h"
#include "support/TempDir.h"
#include "widgets/BrowseHook.h"
#include "widgets/DibDraw.h"
#include "widgets/FilmCatalogDlg.h"

namespace {

using orv::test::ClickIndicator;
using orv::test::Quote;
using orv::test::Shell;
using orv::test::WhenModal;

class FilmDialogTest : public orv::test::FrameFixture {
protected:
    // Has ImageMagick write a 40 x 30 bilevel, uncompressed 300 dpi film into the test's temporary
    // folder: white, with the black shapes given by draw. Returns its full path, ready for a
    // profile entry or an edit field.
    std::string Film(const std::string& name, const std::string& draw) {
        const auto path = m_dir / name;
        Shell("convert -size 40x30 xc:white -fill black " + draw +
              " -alpha off -type bilevel -depth 1 -compress None -density 300 -units "
              "PixelsPerInch " +
              Quote(path));
        return path.string();
    }
    orv::test::TempDir m_dir;
};

TEST_F(FilmDialogTest, OffsetControlsFollowTheCentreBoxes) {
    // Only X is set as not centred. Y's centre box is left at its default, which the first check
    // below expects to be on.
    WriteProfileInt("PLTADD", "CenterX", 0);
    WriteProfileInt("PLTADD", "OffsetX", -12);
    CFilmCatalogDlg dlg;
    dlg.OnInitDialog();
    dlg.show();
    EXPECT_EQ(dlg.m_offsetX->text(), "-12");
    struct State {
        bool label;
        bool x;
        bool y;
    };
    // Takes a snapshot of the enabled flags, so it has to be called again after each click. The
    // label stays enabled as long as at least one axis is not centred.
    auto state = [&] {
        return State{dlg.m_offsetLabel->isEnabled(), dlg.m_offsetX->isEnabled(),
                     dlg.m_offsetY->isEnabled()};
    };
    State s = state();
    EXPECT_TRUE(s.label && s.x && !s.y);
    ClickIndicator(dlg.m_centerX);  // both centred now
    s = state();
    EXPECT_TRUE(!s.label && !s.x && !s.y);
    ClickIndicator(dlg.m_centerY);
    s = state();
    EXPECT_TRUE(s.label && !s.x && s.y);
}

TEST_F(FilmDialogTest, TypedAndChosenPathsTakeTheTiffExtension) {
    CFilmCatalogDlg dlg;
    dlg.OnInitDialog();
    dlg.show();
    // A widget gets real keyboard focus only in the active window, and the path rule is tried here
    // by Enter moving on from the field.
    QApplication::setActiveWindow(&dlg);
    dlg.m_dest->setFocus();
    QTest::keyClicks(dlg.m_dest, "/films/out.bmp");
    // Enter goes to the next control and does not close the dialog.
    QTest::keyClick(dlg.m_dest, Qt::Key_Return);
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_EQ(dlg.m_dest->text(), "/films/out.tif");
    std::string asked;
    // Replaces the file chooser, so no second dialog opens. It records the title and whether the
    // file must exist, and hands back a .pcx path to show that a chosen name gets the .tif
    // extension just as a typed one does.
    dlg.m_askFile = [&](const std::string& title, const std::string&, bool mustExist) {
        asked = title + (mustExist ? " (existing)" : "");
        return std::string("/films/source.pcx");
    };
    QTest::mouseClick(dlg.m_browse[1], Qt::LeftButton);
    EXPECT_EQ(asked, "Select Source File 2 (existing)");
    EXPECT_EQ(dlg.m_source2->text(), "/films/source.tif");
}

TEST_F(FilmDialogTest, OkWritesTheDestinationAndClosesOrStaysWithTheMessage) {
    const std::string s1 = Film("a.tif", "-draw 'rectangle 2,2 20,20'");
    const std::string s2 = Film("b.tif", "-draw 'rectangle 10,5 35,25'");
    const std::string dest = (m_dir / "merged.tif").string();
    WriteProfileString("PLTADD", "Source1", s1);
    // The empty second source is what makes the first Ok be refused.
    WriteProfileString("PLTADD", "Source2", "");
    WriteProfileString("PLTADD", "DestFile", dest);
    CFilmCatalogDlg dlg;
    bool openAfterRefusal = false;
    // Set up before DoModal, because DoModal blocks until the dialog closes. The handler presses
    // Ok twice: once with a source missing, then again after filling it in and choosing the other
    // operator.
    WhenModal<CFilmCatalogDlg>([&](CFilmCatalogDlg& d) {
        QTest::mouseClick(d.m_ok, Qt::LeftButton);
        // Has to be noted inside the handler, since the dialog is closed by the time DoModal
        // returns.
        openAfterRefusal = d.isVisible();
        d.m_source2->setText(QString::fromStdString(s2));
        ClickIndicator(d.m_andNot);
        QTest::mouseClick(d.m_ok, Qt::LeftButton);
    });
    EXPECT_EQ(dlg.DoModal(), QDialog::Accepted);
    EXPECT_TRUE(openAfterRefusal);
    EXPECT_EQ(Texts(), (std::vector<std::string>{"Source File  must be specified"}));
    EXPECT_EQ(Shell("identify -format '%w %h' " + Quote(dest)), "40 30");
    // The fallback is 0, so reading 1 proves that Ok stored the operator.
    EXPECT_EQ(GetProfileInt("PLTADD", "Operator", 0), 1);
    EXPECT_EQ(GetProfileString("PLTADD", "Source2", ""), s2);
}

TEST_F(FilmDialogTest, TheCommandOpensTheDialog) {
    bool opened = false;
    WhenModal<CFilmCatalogDlg>([&](CFilmCatalogDlg& d) {
        opened = d.windowTitle() == "Film Catalogue";
        // Without this the modal dialog would stay up and ExecuteCommand would not return.
        d.reject();
    });
    EXPECT_TRUE(m_frame->ExecuteCommand(32951));
    EXPECT_TRUE(opened);
}

// A double click as a user makes it: a click, then the second press.
void DoubleClick(QWidget* widget, QPoint at) {
    QTest::mouseClick(widget, Qt::LeftButton, {}, at);
    QTest::mouseDClick(widget, Qt::LeftButton, {}, at);
}

// Browse: three thumbnails of solid colours in cells of the largest one.
std::vector<BrowseEntry> Entries() {
    std::vector<BrowseEntry> entries;
    const struct {
        const char* name;
        int w;
        int h;
        BYTE b, g, r;
    } recipes[] = {{"first.tif", 60, 40, 0, 0, 255},
                   {"a-rather-long-file-name-of-a-picture.pcx", 20, 50, 255, 0, 0},
                   {"third.bmp", 30, 30, 0, 255, 0}};
    for (const auto& s : recipes) {
        BrowseEntry e;
        e.name = s.name;
        // The text claims a picture ten times the thumbnail's size, such as 600 x 400 for the
        // first entry.
        e.info = BrowseInfoText(s.w * 10, s.h * 10, 24);
        e.thumbnail.width = s.w;
        e.thumbnail.height = s.h;
        // Rows of 24-bit pixels are padded to a multiple of four bytes: a width of 30 needs 90
        // bytes and gets 92, while 20 needs exactly 60.
        const int stride = (3 * s.w + 3) / 4 * 4;
        e.thumbnail.pixels.assign(static_cast<std::size_t>(stride * s.h), 0);
        for (int y = 0; y < s.h; ++y) {
            for (int x = 0; x < s.w; ++x) {
                BYTE* p = e.thumbnail.pixels.data() + y * stride + 3 * x;
                // Bytes are stored in the order blue, green, red, so the recipe 0, 0, 255 is red.
                p[0] = s.b;
                p[1] = s.g;
                p[2] = s.r;
            }
        }
        entries.push_back(std::move(e));
    }
    return entries;
}

TEST(BrowseDialogTest, ThumbnailsSitCentredInTheirCellsAndADoubleClickChooses) {
    CBrowseDlg dlg;
    dlg.m_entries = Entries();
    // Starts on the first entry, so a result of 1 can only come from the double click on the
    // second.
    dlg.m_nSelection = 0;
    QImage shot;
    QRect second;
    WhenModal<CBrowseDlg>([&](CBrowseDlg& d) {
        QApplication::processEvents();
        // The picture has to be taken before the double click, which closes the dialog.
        shot = d.m_list->viewport()->grab().toImage();
        // Lays the items out at once, so that visualRect gives final positions to click on.
        d.m_list->doItemsLayout();
        second = d.m_list->visualRect(d.m_list->model()->index(1, 0));
        DoubleClick(d.m_list->viewport(), second.center());
        // If the double click did not choose, this ends the modal loop, and the test fails on
        // Accepted instead of hanging.
        if (d.isVisible()) {
            d.reject();
        }
    });
    ASSERT_EQ(dlg.DoModal(), QDialog::Accepted);
    EXPECT_EQ(dlg.m_nSelection, 1);
    // Cells of 60 x 50 thumbnails: items of 80 x 100.
    EXPECT_EQ(dlg.m_cell.width, 60);
    EXPECT_EQ(dlg.m_cell.height, 50);
    EXPECT_EQ(second.size(), QSize(80, 100));
    // The second thumbnail (20 x 50, blue) is centred: its left edge 20 + 5 into the cell.
    const QPoint origin = second.topLeft();
    const QColor blue(0, 0, 255);
    // The cell starts 5 pixels into the item, and a 20-wide thumbnail in a 60-wide cell leaves (60
    // - 20) / 2 = 20 on each side. Blue therefore covers columns 25 to 44 and rows 5 to 54; the
    // checks take two opposite corners and then the pixels just outside.
    EXPECT_EQ(shot.pixelColor(origin + QPoint(25, 5)), blue);
    EXPECT_EQ(shot.pixelColor(origin + QPoint(44, 54)), blue);
    EXPECT_NE(shot.pixelColor(origin + QPoint(24, 20)), blue);
    EXPECT_NE(shot.pixelColor(origin + QPoint(45, 20)), blue);
    EXPECT_NE(shot.pixelColor(origin + QPoint(44, 55)), blue);
}

TEST(BrowseDialogTest, TheShellsHookReachesTheDialog) {
    EXPECT_EQ(RunBrowse(Entries(), 0, nullptr), -1);  // no runner yet
    // The runner is shared by the whole test program, so it is removed again at the end; a later
    // test would otherwise open a real dialog.
    SetBrowseRunner(&RunBrowseDlg);
    WhenModal<CBrowseDlg>([](CBrowseDlg& d) {
        d.m_list->doItemsLayout();
        const QRect third = d.m_list->visualRect(d.m_list->model()->index(2, 0));
        DoubleClick(d.m_list->viewport(), third.center());
        if (d.isVisible()) {
            d.reject();
        }
    });
    EXPECT_EQ(RunBrowse(Entries(), 0, nullptr), 2);
    SetBrowseRunner({});
}

TEST(DrawDibTest, TheBitmapIsStretchedByNearestPixelsFromItsTop) {
    CDib dib;
    ASSERT_EQ(dib.Create(4, 2, 24), 1);
    // Bitmap row 1 is the picture's top row.
    for (int x = 0; x < 4; ++x) {
        dib.SetPixel(x, 1, RGB(255, 0, 0));
        dib.SetPixel(x, 0, RGB(0, 0, 255));
    }
    // Has to follow the loop, which would paint this pixel red. The top row now reads red, red,
    // red, green above a blue bottom row.
    dib.SetPixel(3, 1, RGB(0, 255, 0));
    QImage target(20, 10, QImage::Format_RGB32);
    target.fill(Qt::white);
    {
        // The inner scope ends the painter, so drawing is finished before the pixels are read.
        QPainter painter(&target);
        DrawDib(painter, dib, 0, 0, 8, 4, 0, 0, 0, 0);   // the whole bitmap, twice its size
        // A zero target size stands for the bitmap's own 4 x 2, so the 2 x 1 part is doubled and
        // fills columns 10 to 13. The source row is counted from the picture's top, which makes
        // row 1 the blue one.
        DrawDib(painter, dib, 10, 0, 0, 0, 2, 1, 2, 1);  // the bottom row's right half
    }
    EXPECT_EQ(target.pixel(0, 0), qRgb(255, 0, 0)) << "(0, 0)";
    EXPECT_EQ(target.pixel(7, 1), qRgb(0, 255, 0)) << "(7, 1)";
    // Target columns 6 and 7 both come from bitmap column 3; blending would have mixed red into
    // column 6.
    EXPECT_EQ(target.pixel(6, 1), qRgb(0, 255, 0)) << "(6, 1)";
    EXPECT_EQ(target.pixel(0, 3), qRgb(0, 0, 255)) << "(0, 3)";
    EXPECT_EQ(target.pixel(8, 0), qRgb(255, 255, 255)) << "(8, 0)";
    EXPECT_EQ(target.pixel(10, 0), qRgb(0, 0, 255)) << "(10, 0)";
    EXPECT_EQ(target.pixel(11, 0), qRgb(0, 0, 255)) << "(11, 0)";
    EXPECT_EQ(target.pixel(13, 1), qRgb(0, 0, 255)) << "(13, 1)";
    EXPECT_EQ(target.pixel(14, 0), qRgb(255, 255, 255)) << "(14, 0)";
}

// The save question's answer, scripted in the child a death test runs.
class StderrSink : public IMessageSink {
public:
    explicit StderrSink(int answer) : m_answer(answer) {}
    int Show(std::string_view text, std::string_view, unsigned) override {
        // Standard error is what a death test matches its pattern against. The length is passed
        // along because a string_view need not end in a null character.
        std::fprintf(stderr, "[%.*s]\n", static_cast<int>(text.size()), text.data());
        return m_answer;
    }

private:
    int m_answer;
};

class TerminateTest : public orv::test::FrameFixture {
protected:
    // Runs in the death test's child process. The sink can be a local variable because the
    // function never returns.
    [[noreturn]] void TerminateWithModifiedDocument(int answer) {
        StderrSink sink(answer);
        SetMessageSink(&sink);
        auto* doc = dynamic_cast<CTumbexDoc*>(m_app.Templates().front()->OpenDocumentFile({}));
        // Marks the new document as changed, so that closing it raises the save question.
        doc->GetLayer(0)->m_bModified = 1;
        orv::InstallCrashReporter({(m_dir / "t.DBG").string(), "illegal"});
        orv::SetUserInterfaceTerminateHandler(&FatalErrorHandler);
        std::terminate();
    }
    orv::test::TempDir m_dir;
};

TEST_F(TerminateTest, OnTheInterfaceThreadTheSaveQuestionComesFirst) {
    // This style runs the test program afresh for each child instead of only forking, which is
    // more dependable when threads may exist. An exit status keeps eight bits, so -1 is expected
    // as 255 below.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Cancel keeps the document: the process ends with 3, without a report.
    EXPECT_EXIT(TerminateWithModifiedDocument(IDCANCEL), ::testing::ExitedWithCode(3),
                "This program has performed an illegal operation.*\n.*Document will be closed, "
                "Save document");
    // No: every document is closed and the process ends with -1.
    EXPECT_EXIT(TerminateWithModifiedDocument(IDNO), ::testing::ExitedWithCode(255),
                "Document will be closed, Save document");
    EXPECT_FALSE(std::filesystem::exists(m_dir / "t.DBG"));
}

}  // namespace
