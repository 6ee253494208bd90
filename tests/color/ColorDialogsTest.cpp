// The picker and the colour books driven as a user does, offscreen: typed
// values, clicks in the field, typed catalogue numbers, paging, the way from
// the books to the picker and back, and what OK writes out.

#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <cstdlib>

#include "BookBytes.h"
#include "ColorTestSupport.h"
#include "color/MappingColors.h"
#include "color/ProfileDialogs.h"
#include "color/ui/ColorBooksDlg.h"
#include "color/ui/ColorUi.h"
#include "color/ui/MappedColorWindows.h"
#include "color/ui/PickColorDlg.h"
#include "platform/Paths.h"
#include "platform/Strings.h"
#include "support/QtTestApp.h"
#include "support/RecordingMessageSink.h"
#include "widgets/CommandRegistry.h"
#include "widgets/DialogCommands.h"

namespace {

using orv::test::BookColor;
using orv::test::MakeBook;
using orv::test::TempDir;

class ColorDialogs : public ::testing::Test {
protected:
    ColorDialogs() {
        // The user's win.ini and the books live in folders of the test.
        setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
        std::filesystem::create_directories(dir / "colorbooks");
        orv::SetProgramFolder(dir.path());
        SetMessageSink(&messages);
    }
    ~ColorDialogs() override {
        SetMessageSink(nullptr);
        orv::SetProgramFolder({});
    }
    void WriteLabBook() {
        orv::test::WriteBytes(dir / "colorbooks" / "199.acb",
                              MakeBook(u"$$$/t=Lab test", u"$$$/p=L ", u"", u"", 4, kBookSpaceLab,
                                       {{u"100", {200, 128, 128}},
                                        {u"185", {120, 180, 90}},
                                        {u"200", {60, 100, 160}},
                                        {u"250", {90, 140, 140}},
                                        {u"300", {30, 128, 128}},
                                        {u"350", {95, 140, 140}},
                                        {u"400", {250, 128, 128}}}));
    }

    TempDir dir;
    orv::RecordingMessageSink messages;
};

// The profile dialogs' type lists, as the real dialogs show them in each
// language: every type named in it, each pattern shown once ("ICM文件
// (*.icm)", not "ICM文件(*.icm) (*.icm)"), and the picker's all-types entry
// in the language too.
TEST_F(ColorDialogs, TheProfileDialogsNameTheirTypesOnceInTheLanguage) {
    CCommandRegistry registry;
    RegisterColorUi(registry, [] { return nullptr; });
    CDialogRegistryScope scope(&registry);
    const struct {
        Language language;
        QStringList listed;
        QStringList picker;
    } cases[] = {
        {Language::English,
         {"ICM File (*.icm)", "ICC File (*.icc)"},
         {"Color profile (*.icc)", "icm device color profile (*.icm)", "All Type (*.icc *.icm)"}},
        {Language::SimplifiedChinese,
         {"ICM文件 (*.icm)", "ICC文件 (*.icc)"},
         {"颜色描述文件 (*.icc)", "icm设备颜色描述文件 (*.icm)", "所有类型 (*.icc *.icm)"}},
        {Language::TraditionalChinese,
         {"ICM檔案 (*.icm)", "ICC檔案 (*.icc)"},
         {"色彩描述檔 (*.icc)", "icm裝置色彩描述檔 (*.icm)", "所有類型 (*.icc *.icm)"}},
    };
    for (const auto& c : cases) {
        SetLanguage(c.language);
        // The types the next file dialog offers; it is cancelled.
        const auto typesOf = [](const std::function<void()>& open) {
            QStringList types;
            QTimer looking;
            QObject::connect(&looking, &QTimer::timeout, [&types] {
                if (auto* files = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
                    types = files->nameFilters();
                    files->reject();
                }
            });
            looking.start(10);
            open();
            return types;
        };
        EXPECT_EQ(typesOf([] { AskListedProfile(); }), c.listed);
        EXPECT_EQ(typesOf([this] { AskPickerProfile(dir.path()); }), c.picker);
        EXPECT_EQ(typesOf([] { AskProfileSaveAs(); }), c.picker.mid(0, 2));
    }
    SetLanguage(Language::English);
}

TEST_F(ColorDialogs, PickerTakesTypedValuesAndFieldClicks) {
    CPickColorDlg dialog;
    dialog.show();
    using M = CPickColorModel;
    for (auto [field, text] : {std::pair{M::kEditR, "255"}, {M::kEditG, "0"}, {M::kEditB, "0"}}) {
        QLineEdit* edit = dialog.m_edits[static_cast<std::size_t>(field)];
        edit->selectAll();
        QTest::keyClicks(edit, text);
    }
    EXPECT_EQ(dialog.m_model.m_newRgb, (PickerBgr{0, 0, 255}));
    EXPECT_EQ(dialog.m_edits[M::kEditHue]->text(), "0");
    EXPECT_EQ(dialog.m_edits[M::kEditSat]->text(), "100");

    // Letters in a number edit: the message, and the colour stays.
    dialog.m_edits[M::kEditG]->selectAll();
    QTest::keyClicks(dialog.m_edits[M::kEditG], "x");
    ASSERT_EQ(messages.Messages().size(), 1u);
    EXPECT_EQ(messages.Messages()[0].text, LoadString(kStrEnterPositiveInteger));
    EXPECT_EQ(dialog.m_model.m_newRgb, (PickerBgr{0, 0, 255}));

    // A click in the field puts the marker where it was clicked.
    const PickerRect f = dialog.FieldRect();
    const QPoint at(f.left + 100, f.top + 60);
    QTest::mouseClick(&dialog, Qt::LeftButton, {}, at);
    int x = 0, y = 0;
    dialog.m_model.FieldMarker(f, x, y);
    EXPECT_LE(std::abs(x - at.x()), 1);
    EXPECT_LE(std::abs(y - at.y()), 1);
}

TEST_F(ColorDialogs, PickColorWritesOnlyOnOk) {
    const std::uint32_t red = 0x000000FF;
    std::uint32_t out = 0xDEADBEEF;
    QTimer::singleShot(0, [] {
        auto* dialog = qobject_cast<CPickColorDlg*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        QTest::mouseClick(dialog->m_cancel, Qt::LeftButton);
    });
    EXPECT_EQ(PickColor(&red, kLayoutColorRef, &out, kLayoutColorRef), IDCANCEL);
    EXPECT_EQ(out, 0xDEADBEEFu);
    QTimer::singleShot(0, [] {
        auto* dialog = qobject_cast<CPickColorDlg*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        QTest::mouseClick(dialog->m_ok, Qt::LeftButton);
    });
    BYTE rgb[3] = {};
    EXPECT_EQ(PickColor(&red, kLayoutColorRef, rgb, kLayoutRgb), IDOK);
    EXPECT_EQ(std::vector<BYTE>(rgb, rgb + 3), (std::vector<BYTE>{0, 0, 255}));
}

TEST_F(ColorDialogs, BooksFollowTypedNumbersPagesAndClicks) {
    WriteLabBook();
    CColorBooksDlg dialog;
    dialog.show();
    ASSERT_EQ(dialog.m_model.ColorCount(), 7);
    QTest::keyClicks(&dialog, "185");
    EXPECT_EQ(dialog.m_typed->text(), "185");
    EXPECT_TRUE(dialog.m_typedTimer.isActive());
    dialog.m_typedTimer.stop();
    dialog.m_model.TypedNumberDone();
    EXPECT_EQ(dialog.m_model.m_nSel, 1);
    EXPECT_EQ(dialog.m_name->text(), "185");

    QTest::keyClick(&dialog, Qt::Key_PageDown);
    EXPECT_EQ(dialog.m_model.m_nPage, 1);
    // The second band of page 1 is colour 5.
    const int band = (dialog.m_list->height() - 2) / dialog.m_model.m_nRows;
    QTest::mouseClick(dialog.m_list, Qt::LeftButton, {}, QPoint(40, 1 + band + band / 2));
    EXPECT_EQ(dialog.m_model.m_nSel, 5);
    QTest::keyClick(&dialog, Qt::Key_Up);
    EXPECT_EQ(dialog.m_model.m_nSel, 4);
    QTest::keyClick(&dialog, Qt::Key_Up);
    EXPECT_EQ(dialog.m_model.m_nSel, 3);
    EXPECT_EQ(dialog.m_model.m_nPage, 0);
}

TEST_F(ColorDialogs, BooksShowTheChosenNameHeavyRedAndTwentyPixelsHigh) {
    WriteLabBook();
    CColorBooksDlg dialog;
    dialog.m_model.m_lab = {120, 180, 90};
    dialog.m_model.SetColor(kModelLab, 1);
    dialog.show();
    QApplication::processEvents();
    ASSERT_EQ(dialog.m_name->text(), "185");
    EXPECT_EQ(dialog.m_name->font().weight(), QFont::Black);
    EXPECT_EQ(dialog.m_name->font().pixelSize(), 20);
    // What is drawn: the glyphs' solid parts in the red, and as tall as the
    // font's digits are at that size.
    const QImage shot = dialog.m_name->grab().toImage();
    int top = shot.height();
    int bottom = -1;
    for (int y = 0; y < shot.height(); ++y) {
        for (int x = 0; x < shot.width(); ++x) {
            if (shot.pixelColor(x, y) == QColor(192, 0, 0)) {
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    }
    ASSERT_GE(bottom, top) << "no red pixel";
    EXPECT_GE(bottom - top + 1, 12);
}

TEST_F(ColorDialogs, BooksToPickerAndBack) {
    WriteLabBook();
    const PickerLab lab{60, 100, 160};
    PickerLab out{};
    // The books open on the colour; Pick opens the picker, whose OK ends both.
    QTimer::singleShot(0, [] {
        auto* books = qobject_cast<CColorBooksDlg*>(QApplication::activeModalWidget());
        ASSERT_NE(books, nullptr);
        EXPECT_EQ(books->m_model.m_nSel, 2);
        QTimer::singleShot(0, [] {
            auto* picker = qobject_cast<CPickColorDlg*>(QApplication::activeModalWidget());
            ASSERT_NE(picker, nullptr);
            EXPECT_EQ(picker->m_model.m_newLab, (PickerLab{60, 100, 160}));
            QTest::mouseClick(picker->m_ok, Qt::LeftButton);
        });
        QTest::mouseClick(books->m_pick, Qt::LeftButton);
    });
    EXPECT_EQ(OpenColorBooks(lab.data(), kLayoutLab, out.data(), kLayoutLab), IDOK);
    EXPECT_EQ(out, lab);

    std::string name = "1*300";
    std::string chosen;
    QTimer::singleShot(0, [] {
        auto* books = qobject_cast<CColorBooksDlg*>(QApplication::activeModalWidget());
        ASSERT_NE(books, nullptr);
        QTest::keyClick(books, Qt::Key_Down);
        QTest::mouseClick(books->m_ok, Qt::LeftButton);
    });
    EXPECT_EQ(OpenColorBooks(&name, kLayoutName, &chosen, kLayoutName), IDOK);
    EXPECT_EQ(chosen, "1*350");
}

// The mapped-colour list divides its width among its columns: the
// tolerance column stays inside the list at every width.
TEST_F(ColorDialogs, MappedColourColumnsShareTheListsWidth) {
    QWidget host;
    CMappedColorListCtrl list(&host);
    host.show();
    for (const int width : {360, 480, 800}) {
        SCOPED_TRACE(width);
        list.resize(width, 200);
        QApplication::processEvents();
        const int client = list.viewport()->width();
        EXPECT_EQ(list.columnWidth(0), client * 3 / 8);
        EXPECT_EQ(list.columnWidth(1), client / 2);
        EXPECT_GE(list.columnWidth(2), client / 8);
        EXPECT_LE(list.columnViewportPosition(2) + list.columnWidth(2), client);
    }
}

TEST_F(ColorDialogs, PreviewClicksAddTheColourUnderThemToTheList) {
    QWidget host;
    CMappedColorListCtrl list(&host);
    CMappingColorPreview preview(&host);
    preview.m_pList = &list;
    preview.setGeometry(0, 0, 200, 100);
    // A 20 x 10 picture: left half orange, right half blue.
    QImage image(20, 10, QImage::Format_RGB888);
    image.fill(QColor(255, 128, 0));
    for (int y = 0; y < 10; ++y) {
        for (int x = 10; x < 20; ++x) {
            image.setPixelColor(x, y, QColor(0, 0, 255));
        }
    }
    preview.SetImage(image);
    host.show();

    QTest::mouseClick(&preview, Qt::LeftButton, {}, QPoint(2, 50));  // column 0: nothing
    EXPECT_EQ(g_mappedColors.Count(), 0);
    QTest::mouseClick(&preview, Qt::LeftButton, {}, QPoint(50, 50));
    QTest::mouseClick(&preview, Qt::LeftButton, {}, QPoint(150, 50));
    ASSERT_EQ(list.model()->rowCount(), 2);
    EXPECT_EQ(list.model()->index(0, 0).data().toString(), "255,128,0");
    EXPECT_EQ(list.model()->index(1, 0).data().toString(), "0,0,255");
    EXPECT_EQ(g_mappedColors.m_nSel, 1);
    // The same colour again: the message, no row.
    QTest::mouseClick(&preview, Qt::LeftButton, {}, QPoint(60, 40));
    EXPECT_EQ(list.model()->rowCount(), 2);
    ASSERT_EQ(messages.Messages().size(), 1u);

    // A click on a row selects it (red text); outside the rows clears it.
    const QRect first = list.visualRect(list.model()->index(0, 0));
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, first.center());
    EXPECT_EQ(g_mappedColors.m_nSel, 0);
    EXPECT_EQ(list.model()->index(0, 1).data(Qt::ForegroundRole).value<QColor>(), QColor(Qt::red));
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {},
                      QPoint(5, list.viewport()->height() - 2));
    EXPECT_EQ(g_mappedColors.m_nSel, -1);

    // The selected block's raster gives the colour, in its own channels.
    SetMappingBlockSource([] {
        // Made in place: GCC 12 takes a copy into the optional for one that
        // may read uninitialised members.
        std::optional<MappingBlock> block(std::in_place);
        block->rasterChannels = 4;
        block->rasterWidth = 20;
        block->rasterHeight = 10;
        block->getRasterPixel = [](int x, int y, BYTE* out) {
            const BYTE cmyk[4] = {static_cast<BYTE>(x), static_cast<BYTE>(y), 7, 9};
            std::copy(cmyk, cmyk + 4, out);
        };
        return block;
    });
    list.SetImageMode(4);
    QTest::mouseClick(&preview, Qt::LeftButton, {}, QPoint(30, 30));  // pixel (3, 3)
    SetMappingBlockSource({});
    ASSERT_EQ(list.model()->rowCount(), 3);
    EXPECT_EQ(list.model()->index(2, 0).data().toString(), "3,3,7,9");
}

}  // namespace
