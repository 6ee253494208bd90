// The shared controls on the offscreen platform: the editable report list
// and its strips, the file dialog with preview, the preview windows, the
// curve editor and the compression dialog, driven as a user drives them.

#include <gtest/gtest.h>

#include <QDir>
#include <QFileSystemModel>
#include <QRegularExpression>

#include <QApplication>
#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <chrono>
#include <fstream>
#include <thread>

#include "core/ops/ImageToolkit.h"
#include "core/tiles/TiledImage.h"
#include "imageio/ImageFile.h"
#include "layout/LayoutDialogRules.h"
#include "platform/Profile.h"
#include "platform/Strings.h"
#include "support/ListedFolder.h"
#include "support/QtTestApp.h"
#include "support/TempDir.h"
#include "widgets/CompressRatioDlg.h"
#include "widgets/CurveCtrl.h"
#include "widgets/FileTypeNames.h"
#include "widgets/ListCtrlEx.h"
#include "widgets/MyFileDialog.h"
#include "widgets/PreviewWnd.h"
#include "widgets/QtPrinterPrompts.h"

namespace {

// Gives each test a new, empty profile and its own temporary folder, since googletest builds a new
// fixture object for every test. Tests can read through m_profile what a control has stored.
class SharedControlsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The profile in use is remembered before it is replaced. TearDown puts it back even after
        // a fatal assertion, so later tests do not see this one's settings.
        m_previousProfile = AppProfilePtr();
        SetAppProfile(m_profile);
        orv::RegisterImageFileCodec();
    }
    void TearDown() override { SetAppProfile(m_previousProfile); }
    std::shared_ptr<CProfile> m_profile = std::make_shared<CProfile>();
    std::shared_ptr<CProfile> m_previousProfile;
    orv::test::TempDir m_dir;
};

// ---- CListCtrlEx
// ----------------------------------------------------------------------------------

struct ListFixture {
    // Two rows under three columns, shown and laid out so that cell rectangles are real by the
    // time a test clicks on them. The checks in here are EXPECT and not ASSERT, because a fatal
    // assertion has to return and cannot be used in a constructor.
    ListFixture() {
        list.resize(400, 200);
        EXPECT_EQ(list.SetColumns("ID,0;Operator,80; Password,70"), 1);
        list.AddRow({"1", "Ann", "x1"});
        list.AddRow({"2", "Bob", "y2"});
        list.EnableEdit(true);
        list.show();
        QApplication::processEvents();
    }
    // Gives the middle of a cell as a point for mouse events sent to the list's viewport. If the
    // cell has no rectangle, the check fails and the point comes from an empty rectangle.
    QPoint CellCentre(int row, int column) {
        QRect r;
        EXPECT_TRUE(list.GetCellRect(row, column, r));
        return r.center();
    }
    CListCtrlEx list;
};

// The column text is a list of heading,width pairs parted by semicolons. A width of 0 hides the
// column but still counts it, and a space in front of a heading is kept.
TEST_F(SharedControlsTest, ListColumnsComeFromTheirColumnListText) {
    ListFixture f;
    EXPECT_EQ(f.list.ColumnCount(), 3);
    EXPECT_TRUE(f.list.isColumnHidden(0));
    EXPECT_EQ(f.list.model()->headerData(2, Qt::Horizontal).toString(), " Password");
    // A row outside the list reads as empty text.
    EXPECT_EQ(f.list.CellText(-1, 1), "");
    EXPECT_EQ(f.list.InsertColumn(3, "late", Qt::AlignLeft, 10), -1);  // rows exist
}

TEST_F(SharedControlsTest, AColumnInsertedAmongOthersMovesThemRightWithTheirWidths) {
    CListCtrlEx list;
    ASSERT_EQ(list.SetColumns("A,40;B,50;C,60"), 1);
    EXPECT_EQ(list.InsertColumn(1, "X", Qt::AlignRight, 70), 1);
    ASSERT_EQ(list.ColumnCount(), 4);
    std::vector<std::string> headings;
    std::vector<int> widths;
    for (int c = 0; c < list.ColumnCount(); ++c) {
        headings.push_back(list.model()->headerData(c, Qt::Horizontal).toString().toStdString());
        widths.push_back(list.columnWidth(c));
    }
    EXPECT_EQ(headings, (std::vector<std::string>{"A", "X", "B", "C"}));
    // The widths move along with their headings: B keeps its 50 at index 2 and C its 60 at index
    // 3, where a mere insertion of headings would leave the old widths in place.
    EXPECT_EQ(widths, (std::vector<int>{40, 70, 50, 60}));
    // Past the end the column takes its index and the count follows.
    EXPECT_EQ(list.InsertColumn(5, "Z", Qt::AlignLeft, 30), 5);
    // Inserting at 5 with four columns present gives a count of six. Index 4 becomes a column
    // without a heading, which is why the row added below has an empty fifth text.
    EXPECT_EQ(list.ColumnCount(), 6);
    EXPECT_EQ(list.model()->headerData(5, Qt::Horizontal).toString(), "Z");
    EXPECT_EQ(list.model()->headerData(3, Qt::Horizontal).toString(), "C");
    // The rows that follow have a place for every column.
    list.AddRow({"a", "x", "b", "c", "", "z"});
    EXPECT_EQ(list.CellText(0, 2), "b");
    EXPECT_EQ(list.CellText(0, 5), "z");
}

// Return and Enter both store the text and emit cellCommitted with row and column. Escape and
// EndEdit(0) drop the text and emit nothing.
TEST_F(SharedControlsTest, EnterCommitsTheCellAndSendsItsPlaceEscAndClicksElsewhereDiscard) {
    ListFixture f;
    QSignalSpy committed(&f.list, &CListCtrlEx::cellCommitted);
    QTest::mouseDClick(f.list.viewport(), Qt::LeftButton, {}, f.CellCentre(1, 2));
    // Fatal on purpose: the lines below use EditCell, which is only meaningful while a cell is
    // being edited.
    ASSERT_TRUE(f.list.Editing());
    // Opening a cell selects its whole text, so typing replaces it.
    EXPECT_EQ(f.list.EditCell()->selectedText(), "y2");
    EXPECT_EQ(f.list.EditCell()->font().pixelSize(), 12);
    f.list.EditCell()->setText("new");
    QTest::keyClick(f.list.EditCell(), Qt::Key_Return);
    QApplication::processEvents();
    ASSERT_EQ(committed.count(), 1);
    EXPECT_EQ(committed[0][0].toInt(), 1);
    EXPECT_EQ(committed[0][1].toInt(), 2);
    EXPECT_EQ(f.list.CellText(1, 2), "new");
    EXPECT_EQ(f.list.m_bModified, 1);

    f.list.BeginEdit(0, 2);
    f.list.EditCell()->setText("");
    QTest::keyClick(f.list.EditCell(), Qt::Key_Enter);
    // An emptied cell is stored as "0", not as empty text, and it still counts as a commit.
    EXPECT_EQ(f.list.CellText(0, 2), "0");

    f.list.BeginEdit(0, 1);
    f.list.EditCell()->setText("gone");
    QTest::keyClick(f.list.EditCell(), Qt::Key_Escape);
    f.list.BeginEdit(1, 1);
    f.list.EditCell()->setText("gone too");
    f.list.EndEdit(0);  // what a click elsewhere does
    QApplication::processEvents();
    // Two commits in all: "new" and the emptied cell. The two discarded edits added none, and the
    // events were processed first so that a late signal would have been counted.
    EXPECT_EQ(committed.count(), 2);
    EXPECT_EQ(f.list.CellText(0, 1), "Ann");
    EXPECT_EQ(f.list.CellText(1, 1), "Bob");
    // Column 0 is never edited.
    QTest::mouseDClick(f.list.viewport(), Qt::LeftButton, {}, f.CellCentre(0, 1));
    f.list.EndEdit(0);
    // BeginEdit refuses the first column by returning false, so a caller can tell that no edit was
    // opened.
    EXPECT_FALSE(f.list.BeginEdit(0, 0));
}

// The values 10, 9.5 and an empty text tell a numeric sort from a text sort: as text, "10" would
// come before "9.5". Upwards the empty cell comes first and 10 last.
TEST_F(SharedControlsTest, HeaderClicksSortUpThenDownAndAnotherColumnUp) {
    CListCtrlEx list;
    list.SetColumns("N,60;T,60");
    for (const char* n : {"10", "9.5", ""}) {
        list.AddRow({n, "b"});
    }
    list.resize(200, 120);
    list.show();
    QApplication::processEvents();
    const auto click = [&list](int column) {
        // Five pixels into the section is inside the wanted heading whatever the widths of the
        // columns before it.
        const int x = list.Header()->sectionViewportPosition(column) + 5;
        QTest::mouseClick(list.Header()->viewport(), Qt::LeftButton, {}, QPoint(x, 5));
    };
    click(0);
    EXPECT_EQ(list.CellText(0, 0), "");
    EXPECT_EQ(list.CellText(2, 0), "10");
    // The mark in the header is 1 for upwards and 0 for downwards, the same values that Sort takes
    // as its second argument.
    EXPECT_EQ(list.Header()->MarkedDirection(), 1);
    click(0);
    EXPECT_EQ(list.CellText(0, 0), "10");
    EXPECT_EQ(list.Header()->MarkedDirection(), 0);
    click(1);
    // Changing to another column starts upwards again, although the last sort of the first column
    // went downwards.
    EXPECT_EQ(list.SortColumn(), 1);
    EXPECT_EQ(list.SortAscending(), 1);
    list.EnableSort(false);
    // With sorting turned off, Sort reports 0 and does nothing, even when called from code.
    EXPECT_EQ(list.Sort(0, 1), 0);
}

TEST_F(SharedControlsTest, ColumnWidthsSurviveInTheProfileOnlyForTheSameColumnCount) {
    CListCtrlEx list;
    // The control id becomes the entry's name under "ListCtrls", so two lists with the same id
    // share their stored widths. The second list relies on this to read what the first one saved.
    list.SetControlId(1013);
    list.SetColumns("A,100;B,80");
    list.SaveState();
    // Compares the stored text exactly, so a change in the encoding shows up here even if saving
    // and loading still agree with each other.
    EXPECT_EQ(m_profile->GetProfileString("ListCtrls", "1013"), "CAAAAAAAEGAAAAAAAFAAAAAA");
    CListCtrlEx again;
    again.SetControlId(1013);
    again.SetColumns("A,10;B,10");
    again.LoadState();
    EXPECT_EQ(again.columnWidth(0), 100);
    CListCtrlEx five;
    five.SetControlId(77);
    five.SetColumns("A,11;B,12;C,13;D,14;E,15");
    // State for four columns is stored under the id of a list with five. LoadState has to leave
    // that list alone, so its first column stays at 11 and does not become 1.
    const std::vector<BYTE> four = orv::EncodeColumnState(std::vector<int>{1, 2, 3, 4});
    m_profile->WriteProfileBinary("ListCtrls", "77", four);
    five.LoadState();
    EXPECT_EQ(five.columnWidth(0), 11);
}

// Stands in for the window that owns the strips and records the last call made to it. The two
// focus numbers differ, so a test can tell whether the columns' or the rows' edit was asked for.
class StripTarget : public ITileStripTarget {
public:
    void SetStripSelection(bool columns, const std::string& l, int v) override {
        kind = columns;
        label = l;
        value = v;
    }
    void FocusStripEdit(bool columns) override { focused = columns ? 1564 : 1567; }
    bool kind = false;
    std::string label;
    int value = 0;
    int focused = 0;
};

TEST_F(SharedControlsTest, StripRowThreeGivesColumnThreeAndItsNumber) {
    CColumnStrip strip;
    StripTarget target;
    strip.SetTarget(&target);
    for (const char* size : {"10.5", "22", "37 cm"}) {
        strip.Store().AddRow({"", size});
    }
    strip.resize(150, 80);
    strip.show();
    // Two full row heights plus four pixels lands just inside the third row, which is index 2.
    QTest::mouseClick(&strip, Qt::LeftButton, {}, QPoint(20, 2 * CLabelStrip::kRowHeight + 4));
    EXPECT_EQ(strip.SelectedRow(), 2);
    EXPECT_EQ(target.label, "Column 3:");
    // The value is the number at the start of the text: "37 cm" gives 37 and the unit is ignored.
    // The label counts from one, so index 2 reads "Column 3:".
    EXPECT_EQ(target.value, 37);
    EXPECT_EQ(target.focused, 1564);
    // At y 70 the click is still inside the strip, which is 80 high, but below its three rows, and
    // that clears the selection to -1.
    QTest::mouseClick(&strip, Qt::LeftButton, {}, QPoint(20, 70));
    EXPECT_EQ(strip.SelectedRow(), -1);
}

// ---- CMyFileDialog
// ---------------------------------------------------------------------------------

TEST_F(SharedControlsTest, FileDialogForcesTheTypesExtensionAndPreviewsTheFile) {
    CTiledImage image;
    image.CreateFilled(400, 300, 24, RGB(10, 200, 30));
    CImageFile codec;
    codec.SaveImage(m_dir / "pic.pcx", image, kFileTypePcx);
    CMyFileDialog dialog(false);
    dialog.setDirectory(QString::fromStdString(m_dir.path().string()));
    dialog.SetFilters({{"TIFF Files (*.tif)", "*.tif"},
                       {"PCX Files (*.pcx)", "*.pcx"},
                       {"All Type", "*.tif;*.pcx"}},
                      1);
    dialog.show();
    QApplication::processEvents();
    dialog.OnTypeChange("TIFF Files (*.tif *.TIF)");
    dialog.OnFileNameChange(QString::fromStdString((m_dir / "pic.pcx").string()));
    // The chosen type forces its extension on the name in the box, while the information and the
    // preview come from the file that was actually picked, pic.pcx.
    EXPECT_EQ(dialog.FileNameBoxText(), "pic.tif");
    EXPECT_EQ(dialog.m_info->text(), "400 X 300 24 bit");
    // The 400 by 300 picture is shrunk to a quarter, 100 by 75, keeping its proportions. Pixel
    // (60, 60) lies in it and has its colour, and (2, 2) lies outside and shows the grey ground.
    EXPECT_EQ(dialog.m_preview->PictureRect(), QRect(10, 22, 100, 75));
    const QImage square = dialog.m_preview->grab().toImage();
    EXPECT_EQ(square.pixelColor(60, 60), QColor(10, 200, 30));
    EXPECT_EQ(square.pixelColor(2, 2), QColor(188, 188, 188));
    dialog.OnTypeChange("All Type (*.tif *.TIF *.pcx *.PCX)");
    // A type with several patterns has no single extension to force, so the extension is empty and
    // the pattern becomes "*.*".
    EXPECT_TRUE(dialog.m_strExtension.empty());
    EXPECT_EQ(dialog.m_strPattern, "*.*");
    dialog.OnFileNameChange(QString::fromStdString((m_dir / "none.ps").string()));
    // A file that cannot be read clears the information left by the one before it.
    EXPECT_TRUE(dialog.m_info->text().isEmpty());
}

TEST_F(SharedControlsTest, OpenDialogStartsOnEveryReadableKindInBothCasesWithSingleLabels) {
    CMyFileDialog dialog(true);
    dialog.SetFilters(OpenDocumentFilters(), 1);
    const QStringList filters = dialog.nameFilters();
    ASSERT_FALSE(filters.isEmpty());
    EXPECT_EQ(dialog.selectedNameFilter(), filters[0]);
    for (const char* ext : {"xjf", "pcx", "bmp", "tif", "tiff", "jpg", "jpeg", "psd", "xjs", "c08",
                            "ps", "eps", "epi", "prn", "pdf", "group"}) {
        const QString lower = QStringLiteral("*.%1").arg(ext);
        // Splitting at spaces and brackets leaves each pattern as an item of its own, so "*.tif"
        // cannot be found by accident inside "*.tiff".
        EXPECT_TRUE(filters[0].split(QRegularExpression("[ ()]")).contains(lower)) << ext;
        EXPECT_TRUE(filters[0].split(QRegularExpression("[ ()]")).contains(lower.toUpper())) << ext;
    }
    for (const QString& f : filters) {
        // One opening bracket per filter means that a pattern already written in the label has
        // been dropped and not shown a second time.
        EXPECT_EQ(f.count('('), 1) << f.toStdString();
    }
    // A name in capitals is offered by its kind's own filter too.
    const int eps = static_cast<int>(filters.indexOf(QRegularExpression("^EPS Files.*")));
    ASSERT_GE(eps, 0);
    EXPECT_EQ(filters[eps], "EPS Files (*.eps *.EPS)");
    EXPECT_TRUE(QDir::match(filters[eps].section('(', 1).chopped(1).split(' '), "PICTURE.EPS"));
}

// The dialogs' type lists, text and pattern of every entry in order, as the
// screenshots of the dialogs show them: the lists are made from the
// formats' own entries, and a changed or moved entry changes a dialog.
TEST_F(SharedControlsTest, EveryDialogListKeepsItsEntriesInOrder) {
    using Entries = std::vector<std::pair<std::string, std::string>>;
    // The lists differ in what they offer, so each is written out in full: for example JPEG is in
    // the open list but not in the layer lists, and saving a layer offers no PostScript kinds. The
    // order inside a combined pattern counts too, because patterns are compared as text.
    const struct {
        const char* name;
        std::vector<orv::FileFilter> filters;
        Entries expected;
    } lists[] = {
        {"open",
         OpenDocumentFilters(),
         {{"All Pictures",
           "*.xjf;*.xjt;*.pcx;*.bmp;*.tif;*.tiff;*.jpg;*.jpeg;*.psd;*.xjs;*.C08;*.ps;"
           "*.eps;*.epi;*.prn;*.pdf;*.group"},
          {"Xjf Files", "*.xjf;*.xjt"},
          {"PCX Files", "*.pcx"},
          {"BMP Files", "*.bmp"},
          {"TIFF Files", "*.tif;*.tiff"},
          {"JPEG Files", "*.jpg;*.jpeg"},
          {"Photoshop Files", "*.psd"},
          {"XJS Files", "*.xjs"},
          {"C08 Files", "*.C08"},
          {"PS Files", "*.ps"},
          {"EPS Files", "*.eps"},
          {"EPI Files", "*.epi"},
          {"PRN Files", "*.prn"},
          {"PDF Files", "*.pdf"},
          {"Group Files", "*.group"}}},
        {"panel open",
         PanelOpenFilters(),
         {{"Xjf Files(*.xjf)", "*.xjf"},
          {"PCX Files (*.pcx)", "*.pcx"},
          {"BMP Files (*.bmp)", "*.bmp"},
          {"TIFF Files (*.tif)", "*.tif;*.tiff"},
          {"Group Files (*.group)", "*.group"},
          {"C08 Files (*.C08)", "*.C08"},
          {"PS Files (*.ps)", "*.ps"},
          {"EPS Files (*.eps)", "*.eps"},
          {"EPI Files (*.epi)", "*.epi"},
          {"PRN Files (*.prn)", "*.prn"},
          {"All Type", "*.xjf;*.pcx;*.bmp;*.ps;*.eps;*.epi;*.prn;*.tif;*.tiff;*.group;*.C08"}}},
        {"load layer",
         LoadLayerFilters(),
         {{"Xjf Files(*.xjf)", "*.xjf"},
          {"PCX Files (*.pcx)", "*.pcx"},
          {"BMP Files (*.bmp)", "*.bmp"},
          {"TIFF Files (*.tif)", "*.tif;*.tiff"},
          {"PS Files (*.ps)", "*.ps"},
          {"EPS Files (*.eps)", "*.eps"},
          {"EPI Files (*.epi)", "*.epi"},
          {"PRN Files (*.prn)", "*.prn"},
          {"All Type", "*.xjf;*.pcx;*.bmp;*.tif;*.tiff;*.ps;*.eps;*.epi;*.prn"}}},
        {"layer save",
         LayerSaveFilters(),
         {{"Xjf Files(*.xjf)", "*.xjf"},
          {"PCX Files (*.pcx)", "*.pcx"},
          {"BMP Files (*.bmp)", "*.bmp"},
          {"TIFF Files (*.tif)", "*.tif;*.tiff"},
          {"C08 Files (*.C08)", "*.C08"},
          {"All Type", "*.xjf;*.pcx;*.bmp;*.tif;*.tiff;*.C08"}}},
    };
    for (const auto& list : lists) {
        Entries got;
        for (const orv::FileFilter& f : list.filters) {
            got.emplace_back(f.text, f.pattern);
        }
        // Text and pattern are compared as whole lists, so a missing, extra or moved entry fails,
        // and the list's name tells which one it was.
        EXPECT_EQ(got, list.expected) << list.name;
    }
}

// The file types' names show in the interface's language and their
// patterns as they are; in English every name stays as the program has it.
TEST_F(SharedControlsTest, FileTypeNamesShowInTheInterfacesLanguage) {
    // Filters joined by ";;" are translated one by one. "Spots" has no translation and stays as it
    // is. In "ICC Files (*.icc,*.icm) (*.icc *.icm)" the first bracket is dropped in English as
    // well, since the second already gives the patterns.
    const struct {
        Language language;
        const char* filters;
        const char* shown;
    } cases[] = {
        {Language::SimplifiedChinese, "XJS ColorCard(*.CCI *.cci)", "XJS 色卡(*.CCI *.cci)"},
        {Language::TraditionalChinese, "XJS ColorCard(*.CCI *.cci)", "XJS 色卡(*.CCI *.cci)"},
        {Language::SimplifiedChinese, "ICM File(*.icm);;ICC File(*.icc)",
         "ICM 文件(*.icm);;ICC 文件(*.icc)"},
        {Language::SimplifiedChinese,
         "ICC Files (*.icc,*.icm) (*.icc *.icm);;All Type (*.icc *.icm *.clr)",
         "ICC 文件 (*.icc *.icm);;所有类型 (*.icc *.icm *.clr)"},
        {Language::TraditionalChinese, "Group Files (*.group)", "群組檔案 (*.group)"},
        {Language::SimplifiedChinese, "Color Combine (*.tif;*.bmp;*.pcx)",
         "颜色组合 (*.tif;*.bmp;*.pcx)"},
        {Language::SimplifiedChinese, "Spots (*.spt)", "Spots (*.spt)"},
        {Language::English, "XJS ColorCard(*.CCI *.cci)", "XJS ColorCard(*.CCI *.cci)"},
        {Language::English, "ICC Files (*.icc,*.icm) (*.icc *.icm);;All Type (*.icc *.icm *.clr)",
         "ICC Files (*.icc *.icm);;All Type (*.icc *.icm *.clr)"},
    };
    for (const auto& c : cases) {
        SetLanguage(c.language);
        EXPECT_EQ(ShownFileTypes(QString::fromUtf8(c.filters)).toStdString(), c.shown);
    }

    SetLanguage(Language::SimplifiedChinese);
    // The printer prompts take filters in the Windows form, text and pattern in turn parted by
    // bars with two bars at the end. They come out as Qt filters with the name translated.
    EXPECT_EQ(CQtPrinterPrompts::NameFilters("Color Data(*.clr)|*.clr|All Files(*.*)|*.*||")
                  .join(";;")
                  .toStdString(),
              "颜色数据 (*.clr);;所有文件 (*.*)");
    CMyFileDialog dialog(true);
    // Counting from one, 6 is the JPEG entry, which is filters[5]. The dialog has to find it again
    // although the shown name no longer equals the English one it was given.
    dialog.SetFilters(OpenDocumentFilters(), 6);
    const QStringList filters = dialog.nameFilters();
    ASSERT_GE(filters.size(), 6);
    EXPECT_EQ(filters[0].section(" (", 0, 0).toStdString(), "所有图片");
    EXPECT_EQ(filters[5].toStdString(), "JPEG 文件 (*.jpg *.JPG *.jpeg *.JPEG)");
    // The chosen type is still found among the shown ones.
    EXPECT_EQ(dialog.selectedNameFilter(), filters[5]);
    EXPECT_EQ(dialog.FilterIndex(), 6);

    // The language is a global setting, so it goes back to English for the tests that follow as
    // well as for the check below.
    SetLanguage(Language::English);
    for (const auto& list :
         {OpenDocumentFilters(), PanelOpenFilters(), LoadLayerFilters(), LayerSaveFilters()}) {
        for (const orv::FileFilter& f : list) {
            const QString text = QString::fromStdString(f.text);
            EXPECT_EQ(ShownFileTypeName(text), text);
        }
    }
}

// The type column of a file list names folders and files in the interface's
// language, from the names alone: no file is opened to tell its type.
TEST_F(SharedControlsTest, TheFileListsTypesShowInTheInterfacesLanguage) {
    std::filesystem::create_directory(m_dir / "sub");
    // The content is no picture at all, so a type told from the content could not come out as "TIF
    // File".
    std::ofstream(m_dir / "a.tif") << "not read";
    std::ofstream(m_dir / "notes") << "not read";
    const struct {
        Language language;
        std::vector<std::string> types;  // sub, a.tif, notes
    } cases[] = {
        {Language::English, {"Folder", "TIF File", "File"}},
        {Language::SimplifiedChinese, {"文件夹", "TIF 文件", "文件"}},
        {Language::TraditionalChinese, {"資料夾", "TIF 檔案", "檔案"}},
    };
    for (const auto& c : cases) {
        // Set before the dialog is made, so that the dialog and its file model start out in this
        // language.
        SetLanguage(c.language);
        CMyFileDialog dialog(true);
        const QModelIndex root =
            orv::test::ShowListed(dialog, QString::fromStdString(m_dir.path().string()));
        ASSERT_TRUE(root.isValid());
        // The index comes straight from the file system model, so other paths in the folder can be
        // looked up in it without mapping through a proxy.
        const auto* model = qobject_cast<const QFileSystemModel*>(root.model());
        std::vector<std::string> types;
        for (const char* name : {"sub", "a.tif", "notes"}) {
            const QModelIndex file = model->index(QString::fromStdString((m_dir / name).string()));
            // Column 2 of Qt's file system model is the type, after name and size. The file
            // "notes" has no extension and gets the plain word for a file.
            types.push_back(file.siblingAtColumn(2).data().toString().toStdString());
        }
        EXPECT_EQ(types, c.types);
    }
    SetLanguage(Language::English);
}

// Every list of picture types offers a picture by any of its format's names
// and in any case: the TIFF entry and the all-types entry of each list (and
// the colour combine's entry of the import) show ".tiff" and "X2.TIFF" files
// as they show ".tif" ones, the JPEG entries ".jpeg" as ".jpg".
TEST_F(SharedControlsTest, EveryPictureListOffersEachNameOfAFormat) {
    const struct {
        const char* name;
        std::vector<orv::FileFilter> filters;
    } lists[] = {
        {"open", OpenDocumentFilters()},
        {"panel open", PanelOpenFilters()},
        {"load layer", LoadLayerFilters()},
        {"layer save", LayerSaveFilters()},
        {"import",
         [] {
             // The import rules keep text and pattern as pairs, so they are copied into the filter
             // type that the other lists use.
             std::vector<orv::FileFilter> out;
             for (const auto& [text, pattern] : LayoutDialogRules::ImportFilters()) {
                 out.push_back({text, pattern});
             }
             return out;
         }()},
    };
    // The first name decides whether a type covers the format at all, and the others then have to
    // be offered by that same type.
    const std::vector<std::pair<QString, QStringList>> kinds = {
        {"x.tif", {"x.tiff", "X2.TIFF", "U.TIF", "v.Tiff"}},
        {"y.jpg", {"y.jpeg", "Y2.JPEG", "Y3.JPG"}},
    };
    for (const auto& list : lists) {
        CMyFileDialog dialog(true);
        dialog.SetFilters(list.filters, 1);
        int offering = 0;
        for (const QString& type : dialog.nameFilters()) {
            // Takes what follows the last opening bracket, drops the closing one and splits at
            // spaces: "TIFF Files (*.tif *.TIF)" gives "*.tif" and "*.TIF".
            const QStringList patterns =
                type.section('(', -1).chopped(1).split(' ', Qt::SkipEmptyParts);
            for (const auto& [known, others] : kinds) {
                if (!QDir::match(patterns, known)) {
                    continue;
                }
                ++offering;
                for (const QString& other : others) {
                    EXPECT_TRUE(QDir::match(patterns, other))
                        << list.name << " | " << type.toStdString() << " | " << other.toStdString();
                }
            }
        }
        // Without this count a list whose filters matched nothing would pass. Two is the least
        // that fits: the TIFF entry and the all-types entry. The open list reaches four, since it
        // also offers JPEG in two entries.
        EXPECT_GE(offering, 2) << list.name;
    }
}

// A name without the type's extension saves under it on a save dialog; the
// rule a save names its file by runs in the dialog, so the overwrite
// question names the file that would be replaced.
TEST_F(SharedControlsTest, ASaveDialogAsksAboutTheNameItsRuleWrites) {
    // The suffix is added only when the file name itself has none. "foo.x" is left alone, and the
    // dot in the folder "/a.b" does not count as an extension.
    const CFileDialog::SaveName sam = CFileDialog::WithSuffix("sam");
    EXPECT_EQ(sam("/a/foo"), "/a/foo.sam");
    EXPECT_EQ(sam("/a/foo.x"), "/a/foo.x");
    EXPECT_EQ(sam("/a.b/foo"), "/a.b/foo.sam");
    // The file already exists under the name the rule makes, not under the typed one, so a
    // question can only appear if the rule runs before the check for an existing file.
    std::ofstream(m_dir / "out.ri.rip") << "kept";
    const QString folder = QString::fromStdString(m_dir.path().string());
    for (const auto answer : {QMessageBox::No, QMessageBox::Yes}) {
        CFileDialog dialog(nullptr, QString(), folder + "/");
        dialog.setAcceptMode(CFileDialog::AcceptSave);
        dialog.setFileMode(CFileDialog::AnyFile);
        // As the RIP file's name is made: ".rip" after any other extension.
        dialog.SetSaveName([](const QString& chosen) {
            // "out.ri" becomes "out.ri.rip", while a name already ending in ".rip", in any case,
            // is returned unchanged and does not get a second one.
            return chosen.endsWith(".rip", Qt::CaseInsensitive) ? chosen : chosen + ".rip";
        });
        dialog.show();
        dialog.findChild<QLineEdit*>("fileNameEdit")->setText("out.ri");
        QStringList questions;
        QTimer answering;
        // accept blocks in the question box's own event loop, so the answer has to come from a
        // timer that fires inside that loop. Until the box is up the cast gives null and the tick
        // does nothing; once it is up, the text is noted and the button clicked, which lets accept
        // return.
        QObject::connect(&answering, &QTimer::timeout, [&questions, answer] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                questions << box->text();
                box->button(answer)->click();
            }
        });
        answering.start(10);
        dialog.accept();
        answering.stop();
        // Exactly one question: neither the dialog nor Qt underneath asks a second time about the
        // typed name. The file is still there for the second round, as the dialog only chooses a
        // name and writes nothing.
        ASSERT_EQ(questions.size(), 1);
        EXPECT_TRUE(questions[0].contains("out.ri.rip")) << questions[0].toStdString();
        EXPECT_EQ(dialog.result() == QDialog::Accepted, answer == QMessageBox::Yes);
        if (answer == QMessageBox::Yes) {
            // The caller receives the name with its extension, the same one the question showed.
            EXPECT_EQ(dialog.selectedFiles(), QStringList{folder + "/out.ri.rip"});
        }
    }
}

// The time column of a file list: the date as the language writes it and
// the time on the 24-hour clock, never the day-period letter that Qt's
// Traditional Chinese short format prints as "B".
TEST_F(SharedControlsTest, TheFileListsTimesShowOnTheTwentyFourHourClock) {
    const QDateTime evening(QDate(2026, 12, 18), QTime(19, 33, 20));
    // An evening hour is used because 19:33 would read 7:33 on a twelve-hour clock. The seconds
    // are left out, and only the date part changes with the language.
    EXPECT_EQ(CFileDialog::TimeText(evening, QLocale("zh_TW")).toStdString(), "2026/12/18 19:33");
    EXPECT_EQ(CFileDialog::TimeText(evening, QLocale("zh_CN")).toStdString(), "2026/12/18 19:33");
    EXPECT_EQ(CFileDialog::TimeText(evening, QLocale("en_US")).toStdString(), "12/18/26 19:33");

    std::ofstream(m_dir / "late.tif") << "not read";
    // Moves the file's time 30 hours back, so the column has to show the file's own time and not
    // the present one.
    std::filesystem::last_write_time(
        m_dir / "late.tif", std::filesystem::file_time_type::clock::now() - std::chrono::hours(30));
    CMyFileDialog dialog(true);
    dialog.setViewMode(CFileDialog::Detail);
    const QString folder = QString::fromStdString(m_dir.path().string());
    ASSERT_TRUE(orv::test::ShowListed(dialog, folder).isValid());
    const auto* files = dialog.findChild<QFileSystemModel*>();
    const QDateTime modified = files->lastModified(files->index(folder + "/late.tif"));
    ASSERT_TRUE(modified.isValid());
    // What the detail view shows, read from the model it draws.
    const auto* view = dialog.findChild<QTreeView*>("treeView");
    ASSERT_NE(view, nullptr);
    const QModelIndex root = view->rootIndex();
    QString shown;
    for (int row = 0; row < view->model()->rowCount(root); ++row) {
        // Rows are found by the name in column 0 and the time is read from column 3. If the file
        // were not listed, shown would stay empty and the comparison below would fail.
        if (view->model()->index(row, 0, root).data().toString() == "late.tif") {
            shown = view->model()->index(row, 3, root).data().toString();
        }
    }
    EXPECT_EQ(shown.toStdString(), CFileDialog::TimeText(modified).toStdString());
    // Checks the clock part without TimeText, so an error in that method cannot hide behind the
    // same error in the expected text.
    EXPECT_EQ(shown.right(5).toStdString(), modified.time().toString("HH:mm").toStdString());
}

// ---- Preview windows
// ---------------------------------------------------------------------------------

TEST_F(SharedControlsTest, PreviewWindowShowsThePictureAndRowsFromAPrintThreadInverted) {
    CImagePreviewWnd wnd;
    wnd.resize(100, 100);
    wnd.show();
    std::vector<BYTE> pixels(50 * 100 * 3, 0);  // black, twice as wide as high
    for (std::size_t i = 0; i < pixels.size(); i += 3) {
        // The bytes of a pixel run blue, green, red, so setting the third one to 200 gives the red
        // that is expected in the grab.
        pixels[i + 2] = 200;
    }
    wnd.SetImage(pixels.data(), 100, 50, true);
    QApplication::processEvents();
    QImage shot = wnd.grab().toImage();
    EXPECT_EQ(shot.pixelColor(50, 10), QColor(212, 208, 200));  // above the picture
    EXPECT_EQ(shot.pixelColor(50, 50), QColor(200, 0, 0));
    // The calling thread waits in join and handles no events meanwhile, so SetProgressRow must not
    // wait for the interface thread, or both would hang. The repaint it asks for happens in the
    // processEvents call after the join.
    std::thread printer([&wnd] {
        for (int row : {10, 40, 25}) {
            wnd.SetProgressRow(row);
        }
    });
    printer.join();
    QApplication::processEvents();
    shot = wnd.grab().toImage();
    // The picture keeps its 100 by 50 size and sits centred, at y 25 to 74. Window row 30 is
    // picture row 5, which is already printed, so 200, 0, 0 turns into 55, 255, 255. Window row 70
    // is picture row 45, beyond each of the rows reported.
    EXPECT_EQ(shot.pixelColor(50, 30), QColor(55, 255, 255));  // the first rows inverted
    EXPECT_EQ(shot.pixelColor(50, 70), QColor(200, 0, 0));
}

TEST_F(SharedControlsTest, PictureWindowFitsTheImageCentredOnGrey) {
    CPictureWnd wnd;
    wnd.resize(120, 120);
    auto image = std::make_unique<CTiledImage>();
    // Four times as wide as high: fitted into 120 pixels of width it is at most 30 rows high
    // around the middle, so y 60 hits the picture and y 30 the grey above it.
    image->CreateFilled(240, 60, 24, RGB(0, 0, 255));
    wnd.SetImage(std::move(image));
    wnd.show();
    const QImage shot = wnd.grab().toImage();
    EXPECT_EQ(shot.pixelColor(60, 60), QColor(0, 0, 255));
    EXPECT_EQ(shot.pixelColor(60, 30), QColor(188, 188, 188));
}

// ---- CCurveCtrl and the compression dialog
// -------------------------------------------------------------

TEST_F(SharedControlsTest, CurveControlReportsMovesAndChangesPoints) {
    CImageToolkit toolkit;
    // Installed only for this scope. It is declared after the toolkit and so is removed before the
    // toolkit itself is destroyed.
    orv::ScopedImageToolkit install(toolkit);
    CCurveCtrl curve;
    curve.resize(102, 102);
    const POINT points[3] = {{0, 100}, {50, 50}, {100, 0}};
    curve.SetPoints(points, 3);
    curve.show();
    QApplication::processEvents();
    QSignalSpy moved(&curve, &CCurveCtrl::mouseMoved);
    QSignalSpy changed(&curve, &CCurveCtrl::curveChanged);
    QTest::mouseMove(&curve, QPoint(30, 40));
    ASSERT_GE(moved.count(), 1);
    // The move signal gives the mouse position in the widget as it is, without taking off the
    // frame.
    EXPECT_EQ(moved.last()[0].toInt(), 30);
    EXPECT_EQ(moved.last()[1].toInt(), 40);
    // The click falls near the middle point at 50, 50 and moves that point instead of adding one,
    // so there are still three. The one-pixel frame is taken off here: 52, 31 in the widget
    // becomes 51, 30 on the curve.
    QTest::mouseClick(&curve, Qt::LeftButton, {}, QPoint(52, 31));
    EXPECT_GE(changed.count(), 1);
    // GetPoints fills the caller's array and reports the count in n, so the array is made larger
    // than the three points expected.
    POINT out[10];
    int n = 0;
    curve.GetPoints(out, n);
    EXPECT_EQ(n, 3);
    EXPECT_EQ(out[1].x, 51);
    EXPECT_EQ(out[1].y, 30);
    const QImage shot = curve.grab().toImage();
    EXPECT_EQ(shot.pixelColor(0, 0), QColor(0, 0, 0));  // the frame
}

TEST_F(SharedControlsTest, CompressionDialogStartsAt75AndShowsTheSlidersPercent) {
    CCompressRatioDlg dialog;
    EXPECT_EQ(dialog.m_value->text(), "75%");
    dialog.m_slider->setValue(40);
    EXPECT_EQ(dialog.m_value->text(), "40%");
    // OnOK copies the slider's value into m_nRatio, which is where a caller reads the choice after
    // the dialog has closed.
    dialog.OnOK();
    EXPECT_EQ(dialog.m_nRatio, 40);
    EXPECT_FALSE(dialog.m_noPreview->isChecked());
}

}  // namespace
