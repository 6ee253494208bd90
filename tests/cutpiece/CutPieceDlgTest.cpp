// The cut-piece dialog driven through its real widgets on the offscreen
// platform, with a recording owner and a scripted camera.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>
#include <functional>

#include "CutPieceTestSupport.h"
#include "cutpiece/CutPieceModel.h"
#include "cutpiece/PieceDetect.h"
#include "cutpiece/ui/CutPieceDlg.h"
#include "cutpiece/ui/CutPieceView.h"
#include "cutpiece/ui/PieceMaskJob.h"
#include "imageio/ImageFile.h"
#include "support/QtTestApp.h"

namespace {

using orv::test::CameraFactory;
using orv::test::CutPieceContext;
using orv::test::RecordingOwner;
using orv::test::ScriptedCamera;
using orv::test::Shell;

// Each test drives a real dialog through its widgets by control number and then reads the effects
// back from the model, the profile, the message sink and the recording owner. Open builds and
// shows the dialog and has to come first, since the other helpers go through its widgets or model.
// Click and Send deliver mouse events synchronously, while LoadPicture stands in for the file
// chooser so that a generated picture takes the normal loading path. The context and the owner
// belong to the fixture and are shared by every dialog a single test opens.
class CutPieceDlgTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { orv::RegisterImageFileCodec(); }

    void Open(orv::cutpiece::CutPieceCameraFactory camera = {}) {
        // On a second Open the new dialog is constructed while the old one still exists; the
        // assignment then destroys the old one, which writes its offsets to the profile before
        // OnInitDialog runs for the new one.
        dlg = std::make_unique<CCutPieceDlg>(env.context, owner);
        dlg->OnInitDialog(camera);
        dlg->show();
    }
    CCutPieceModel& Model() { return dlg->Model(); }
    // The assertions here leave only this helper, so after a failed check the test body still runs
    // on. Visibility is asserted because some controls are hidden depending on the processing
    // mode.
    void Click(int id, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        auto* button = dlg->ControlAs<QAbstractButton>(id);
        ASSERT_NE(button, nullptr) << id;
        ASSERT_TRUE(button->isVisible()) << id;
        // Near the left edge: a check box takes clicks on its box and text only.
        QTest::mouseClick(button, Qt::LeftButton, modifiers,
                          QPoint(std::min(10, button->width() / 2), button->height() / 2));
    }
    QLineEdit* Edit(int id) { return dlg->ControlAs<QLineEdit>(id); }
    // A point of the picture as the frame shows it.
    QPoint At(POINT image) {
        // The result depends on the current zoom and centre, so convert a point only after the
        // picture is loaded and any zooming is done.
        const POINT v = Model().ImageToView(image);
        return QPoint(v.x, v.y);
    }
    // Delivers one event directly to the view, which lets a test build gestures step by step. The
    // left button is named as the cause for every type, moves included; `buttons` is the state
    // after the event, hence NoButton for a release.
    void Send(QEvent::Type type, QPoint at, Qt::KeyboardModifiers modifiers,
              Qt::MouseButtons buttons) {
        QMouseEvent event(type, QPointF(at), dlg->View()->mapToGlobal(QPointF(at)), Qt::LeftButton,
                          buttons, modifiers);
        QApplication::sendEvent(dlg->View(), &event);
    }
    // Draws dark shapes on a light 800 x 600 ground with ImageMagick's convert, which must be on
    // the path. The extension of `name` selects the file format, and TrueColor keeps the grey
    // picture from being stored as greyscale or with a palette. A failed command is recorded but
    // the path is still returned.
    std::filesystem::path Picture(const std::string& name, const std::string& draw) {
        const auto file = env.scratch / name;
        EXPECT_EQ(Shell("convert -size 800x600 xc:'#e8e8e8' -fill '#202020' " + draw +
                        " -type TrueColor '" + file.string() + "'"),
                  0);
        return file;
    }
    // Shift + 拍摄 with the file dialog answered by `file`.
    void LoadPicture(const std::filesystem::path& file) {
        // The answer stays installed, so later Shift clicks in the same dialog get this file too
        // until it is replaced.
        dlg->m_choosePicture = [file] { return std::optional<std::filesystem::path>(file); };
        Click(1141, Qt::ShiftModifier);
    }

    // Members are destroyed in reverse order, so the dialog goes first. It must: it was given the
    // context and the owner, and it still writes to the profile when it closes.
    CutPieceContext env;
    RecordingOwner owner;
    std::unique_ptr<CCutPieceDlg> dlg;
};

TEST_F(CutPieceDlgTest, WithoutCameraLibraryTheSetUpSaysSoAndRunsNoTimer) {
    Open();
    EXPECT_EQ(env.Texts(), std::vector<std::string>{"初始化相机SDK不成功"});
    EXPECT_FALSE(dlg->TimerRunning());
    EXPECT_EQ(dlg->windowTitle(), QString("裁片打印"));
    EXPECT_EQ(Edit(1127)->text(), QString("180,180"));
    // Piece processing at the start: the wand is the tool, the grid strip hidden.
    EXPECT_TRUE(dlg->ControlAs<QPushButton>(1028)->isChecked());
    EXPECT_FALSE(dlg->Control(1143)->isVisible());
    EXPECT_TRUE(dlg->Control(1)->isVisible());
    // Without a camera a shot cannot be taken.
    Click(1141);
    EXPECT_EQ(env.Texts().back(), "不能打开相机");
}

// The picture chosen with Shift + 拍摄 is asked for in the interface's
// language: the chooser's title and the names of its file types.
TEST_F(CutPieceDlgTest, ThePictureChooserSpeaksTheInterfacesLanguage) {
    const struct {
        Language language;
        const char* title;
        QStringList types;
    } cases[] = {
        {Language::SimplifiedChinese,
         "载入图片",
         {"PCX 文件 (*.pcx)", "BMP 文件 (*.bmp)", "TIFF 文件 (*.tif)",
          "所有类型 (*.pcx *.bmp *.tif *.jpg)"}},
        {Language::TraditionalChinese,
         "載入圖片",
         {"PCX 檔案 (*.pcx)", "BMP 檔案 (*.bmp)", "TIFF 檔案 (*.tif)",
          "所有類型 (*.pcx *.bmp *.tif *.jpg)"}},
    };
    Open();
    for (const auto& c : cases) {
        // The language changes while the dialog is already open, so this also checks that the
        // chooser's texts are looked up when it is opened.
        env.context.SetLanguage(c.language);
        QString title;
        QStringList types;
        QString chosenType;
        // Looked at from the chooser's own event loop, then cancelled.
        std::function<void()> lookAtChooser = [&] {
            auto* chooser = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            // The cast gives null both when no modal window is up yet and when it is some other
            // kind, so the probe tries again after 10 ms.
            if (chooser == nullptr) {
                QTimer::singleShot(10, lookAtChooser);
                return;
            }
            title = chooser->windowTitle();
            types = chooser->nameFilters();
            chosenType = chooser->selectedNameFilter();
            chooser->reject();
        };
        // Has to be queued before the click, because the click does not return until the chooser
        // is closed.
        QTimer::singleShot(0, lookAtChooser);
        Click(1141, Qt::ShiftModifier);
        EXPECT_EQ(title, QString::fromUtf8(c.title));
        EXPECT_EQ(types, c.types);
        // The combined filter is listed last but is the one preselected.
        EXPECT_EQ(chosenType, c.types.value(3));
    }
}

TEST_F(CutPieceDlgTest, StoredOffsetsAreReadInTenthsAndLimited) {
    // Stored in tenths of a millimetre: -125 reads as -12.5, while 20010 would be 2001.0 and is
    // out of range.
    env.context.Profile()->WriteProfileInt("QDVRIP", "XOffset", -125);
    env.context.Profile()->WriteProfileInt("QDVRIP", "YOffset", 20010);
    Open();
    EXPECT_EQ(Edit(1128)->text(), QString("-12.5"));
    // An out-of-range value becomes zero; it is not pulled to the nearest limit.
    EXPECT_EQ(Edit(1129)->text(), QString("0.0"));
    // Steps of the hidden up-down: 10 mm on the edit's left half, 0.5 mm on its right half.
    auto wheel = [&](QLineEdit* edit, int x) {
        QWheelEvent event(QPointF(x, 5), edit->mapToGlobal(QPointF(x, 5)), QPoint(), QPoint(0, 120),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(edit, &event);
    };
    wheel(Edit(1128), 2);
    EXPECT_EQ(Edit(1128)->text(), QString("-2.5"));
    wheel(Edit(1128), Edit(1128)->width() - 2);
    EXPECT_EQ(Edit(1128)->text(), QString("-2.0"));
    Edit(1129)->setText("7.25");
    Click(1);  // taken with the dialog's data and written back, rounded
    EXPECT_EQ(env.context.Profile()->GetProfileInt("QDVRIP", "XOffset", 0), -20);
    // 7.25 mm is 72.5 tenths, rounded up to 73.
    EXPECT_EQ(env.context.Profile()->GetProfileInt("QDVRIP", "YOffset", 0), 73);
    // Overwritten so that the -20 found after closing can only come from the closing itself.
    env.context.Profile()->WriteProfileInt("QDVRIP", "XOffset", 0);
    dlg.reset();  // closing writes them too
    EXPECT_EQ(env.context.Profile()->GetProfileInt("QDVRIP", "XOffset", 0), -20);
}

TEST_F(CutPieceDlgTest, AutomaticRecognitionWithoutSeedsSwitchesItselfOff) {
    Open();
    Click(1145);
    EXPECT_EQ(env.Texts().back(), "没有指定衣片位置，请用魔棒指定衣片");
    EXPECT_FALSE(dlg->ControlAs<QCheckBox>(1145)->isChecked());
    // Also after a picture when it was on from the start.
    env.context.Profile()->WriteProfileInt("QDVDY", "AutoPrint", 1);
    Open();
    EXPECT_TRUE(dlg->ControlAs<QCheckBox>(1145)->isChecked());
    LoadPicture(Picture("table.tif", "-draw 'rectangle 100,100 300,250'"));
    EXPECT_EQ(env.Texts().back(), "没有指定衣片位置，请用魔棒指定衣片")
        << ::testing::PrintToString(env.Texts());
    EXPECT_FALSE(dlg->ControlAs<QCheckBox>(1145)->isChecked());
}

TEST_F(CutPieceDlgTest, QueueButtonsSendTheirRequests) {
    Open();
    auto* pause = dlg->ControlAs<QPushButton>(1147);
    Click(1147);
    EXPECT_EQ(pause->text(), QString("继续"));
    Click(1147);
    EXPECT_EQ(pause->text(), QString("暂停"));
    Click(1146);
    Click(1725);
    Click(1724);
    // The pause button sends 22 when it pauses and 21 when it continues; the other three follow in
    // the order clicked.
    EXPECT_EQ(owner.requests, (std::vector<int>{22, 21, 23, 24, 25}));
}

TEST_F(CutPieceDlgTest, WandPieceIsSentWithItsOffsetsAndTheDialogStaysOpen) {
    Open();
    // Nothing picked yet: the settings are written, nothing is sent.
    Edit(1128)->setText("4.5");
    Click(1);
    EXPECT_TRUE(owner.requests.empty());
    EXPECT_EQ(env.context.Profile()->GetProfileInt("QDVRIP", "XOffset", 0), 45);

    LoadPicture(Picture("piece.tif", "-draw 'rectangle 200,150 500,400'"));
    ASSERT_EQ(Model().m_pCameraImage->width, 800);
    // The grid is set directly instead of being calibrated. Nodes go in row by row, at x = 200,
    // 400, 600 and y = 150, 300, 450, so the piece from (200, 150) to (500, 400) lies within them.
    StdGrid grid;
    grid.columns = 3;
    grid.rows = 3;
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            grid.nodes.push_back(DPoint{200.0 * (c + 1), 150.0 * (r + 1)});
        }
    }
    Model().m_grid = grid;
    QTest::mouseClick(dlg->View(), Qt::LeftButton, Qt::NoModifier, At(POINT{350, 300}));
    ASSERT_TRUE(Model().m_pPieceMap);
    EXPECT_EQ(Model().m_pPieceMap->rows[300][350], kPieceValue);
    EXPECT_EQ(Model().m_seeds.size(), 1u);
    Click(1);
    // The recording owner notes this code itself when AddPieceJob is called.
    ASSERT_EQ(owner.requests, std::vector<int>{20});
    ASSERT_EQ(owner.jobs.size(), 1u);
    EXPECT_DOUBLE_EQ(owner.jobs[0].xMm, 4.5);
    EXPECT_TRUE(dlg->isVisible());
    // Sending uses up the piece map, so another piece has to be picked before the next job.
    EXPECT_FALSE(Model().m_pPieceMap);
    // The job holds the mask from now on.
    CPieceMaskJob job(std::move(owner.jobs[0].mask));
    EXPECT_GT(job.Right(), job.Left());
    // A grid size outside 10 .. 100 is refused with the range message.
    Edit(1102)->setText("5");
    // A fresh map is needed since the last one was sent; without it the click would send nothing
    // whatever the grid size.
    Model().m_pPieceMap = orv::test::Filled(800, 600, kPieceValue);
    Click(1);
    EXPECT_EQ(env.Texts().back(), "Please enter a number between 10 and 100.");
    EXPECT_EQ(owner.jobs.size(), 1u);
}

TEST_F(CutPieceDlgTest, ShiftDragLassoClosedByDoubleClickAddsToThePiece) {
    Open();
    LoadPicture(Picture("piece.tif", "-draw 'rectangle 200,150 500,400'"));
    QTest::mouseClick(dlg->View(), Qt::LeftButton, Qt::NoModifier, At(POINT{350, 300}));
    // Counts the piece pixels of the whole picture; despite its name it is called again after the
    // lasso closes.
    const auto pieceBefore = [&] {
        int n = 0;
        for (int y = 0; y < 600; ++y) {
            for (int x = 0; x < 800; ++x) {
                n += Model().m_pPieceMap->rows[y][x] == kPieceValue ? 1 : 0;
            }
        }
        return n;
    };
    const int before = pieceBefore();
    // A triangle to the right of the piece.
    const QPoint a = At(POINT{600, 100});
    const QPoint b = At(POINT{750, 100});
    const QPoint c = At(POINT{750, 300});
    Send(QEvent::MouseButtonPress, a, Qt::ShiftModifier, Qt::LeftButton);
    Send(QEvent::MouseMove, b, Qt::ShiftModifier, Qt::LeftButton);
    Send(QEvent::MouseMove, c, Qt::ShiftModifier, Qt::LeftButton);
    Send(QEvent::MouseButtonRelease, c, Qt::ShiftModifier, Qt::NoButton);
    // Releasing the button leaves the lasso open; only the double click below fills and clears it.
    EXPECT_EQ(Model().m_lasso.size(), 4u);
    Send(QEvent::MouseButtonDblClick, c, Qt::ShiftModifier, Qt::LeftButton);
    Send(QEvent::MouseButtonRelease, c, Qt::ShiftModifier, Qt::NoButton);
    EXPECT_TRUE(Model().m_lasso.empty());
    // The triangle covers 150 x 200 / 2 = 15000 pixels and does not touch the piece, which ends at
    // x = 500. The lower bound leaves room for rounding to view pixels and for the edges.
    EXPECT_GT(pieceBefore(), before + 10000);
    // At x = 720 the triangle spans y = 100 to 260, so this point is well inside.
    EXPECT_EQ(Model().m_pPieceMap->rows[150][720], kPieceValue);
    // The frame's cursor with Shift held: the lasso that adds.
    QMouseEvent move(QEvent::MouseMove, QPointF(At(POINT{100, 500})), QPointF(), Qt::NoButton,
                     Qt::NoButton, Qt::ShiftModifier);
    QApplication::sendEvent(dlg->View(), &move);
    EXPECT_EQ(dlg->View()->cursor().shape(), Qt::BitmapCursor);
    Click(1144);  // 重设魔棒位置
    EXPECT_FALSE(Model().m_pPieceMap);
    EXPECT_TRUE(Model().m_seeds.empty());
}

TEST_F(CutPieceDlgTest, FourMarksBuildTheGridAndARightClickTakesOneBack) {
    Open();
    Click(1118);  // standard grid processing
    EXPECT_EQ(env.Texts().back(),
              "用鼠标左键从左上角开始顺时针方向设置标记，鼠标右键可以取消标记。");
    EXPECT_TRUE(dlg->ControlAs<QPushButton>(1120)->isChecked());
    EXPECT_TRUE(dlg->Control(1143)->isVisible());
    EXPECT_FALSE(dlg->Control(1)->isVisible());
    // A board of 100 px squares, 6 x 4 of them from (100, 100).
    std::string draw;
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 6; ++c) {
            if ((r + c) % 2 == 0) {
                draw += " -draw 'rectangle " + std::to_string(100 + 100 * c) + "," +
                        std::to_string(100 + 100 * r) + " " + std::to_string(199 + 100 * c) + "," +
                        std::to_string(199 + 100 * r) + "'";
            }
        }
    }
    LoadPicture(Picture("board.tif", draw));
    // Marks are clicked in whole view pixels, so the view is enlarged first to keep them within
    // one picture pixel of their targets.
    for (int i = 0; i < 4; ++i) {
        QWheelEvent zoomIn(QPointF(10, 10), QPointF(), QPoint(), QPoint(0, 120), Qt::NoButton,
                           Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(dlg->View(), &zoomIn);
    }
    // One mark in each corner square, clockwise from the top left. Between them lie the square
    // borders at x = 200 to 600 and y = 200 to 400, which gives the 5 x 3 nodes expected below.
    const POINT marks[4] = {{125, 125}, {675, 125}, {675, 475}, {125, 475}};
    for (const POINT& m : marks) {
        QTest::mouseClick(dlg->View(), Qt::LeftButton, Qt::NoModifier, At(m));
    }
    EXPECT_EQ(env.context.Profile()->GetProfileInt("QDVRuler", "nWG", 0), 4);
    // Marks are numbered from 0 in the profile, so 1x belongs to the second mark and 3y to the
    // fourth.
    EXPECT_NEAR(env.context.Profile()->GetProfileInt("QDVRuler", "WGKZ1x", 0), 675, 1);
    EXPECT_NEAR(env.context.Profile()->GetProfileInt("QDVRuler", "WGKZ3y", 0), 475, 1);
    ASSERT_TRUE(Model().m_grid);
    EXPECT_EQ(Model().m_grid->columns, 5);
    EXPECT_EQ(Model().m_grid->rows, 3);
    // The border runs between pixels 199 and 200, hence the half.
    EXPECT_NEAR(Model().m_grid->Node(0, 0).x, 199.5, 1);
    // The click is on none of the marks: the last one set is taken back wherever the pointer is.
    QTest::mouseClick(dlg->View(), Qt::RightButton, Qt::NoModifier, At(POINT{300, 300}));
    EXPECT_EQ(Model().m_nMarks, 3);
    // 记住网格 keeps it for the next dialog.
    Click(1143);
    EXPECT_EQ(env.Texts().back(), "存好了。");
    EXPECT_TRUE(std::filesystem::exists(env.Folder() / "1StdGrid.dat"));
}

TEST_F(CutPieceDlgTest, GridProcessingTurnsTheRipViewOffAndShootsTheGridPicture) {
    // Shared with the camera the factory makes, so the test can still read the recorded targets
    // once the dialog owns that camera.
    auto script = std::make_shared<ScriptedCamera::Script>();
    script->picture = Picture("shot.jpg", "-draw 'rectangle 10,10 50,50'");
    Open(CameraFactory(script));
    EXPECT_TRUE(env.Texts().empty());
    EXPECT_TRUE(dlg->TimerRunning());
    auto* showRip = dlg->ControlAs<QPushButton>(1126);
    Click(1126);
    EXPECT_EQ(showRip->text(), QString("显示Rip图1"));
    EXPECT_TRUE(showRip->isChecked());
    Click(1126);
    EXPECT_EQ(showRip->text(), QString("显示Rip图2"));
    Click(1141);
    ASSERT_EQ(script->files.size(), 1u);
    // In piece processing, the mode at the start, a shot goes to this file; after the switch to
    // grid processing below it goes to 1Camera.jpg.
    EXPECT_EQ(script->files[0].filename(), "1Grids.jpg");
    Click(1118);
    EXPECT_EQ(Model().m_nRipViewMode, 0);
    EXPECT_FALSE(showRip->isChecked());
    Click(1141);
    ASSERT_EQ(script->files.size(), 2u);
    EXPECT_EQ(script->files[1].filename(), "1Camera.jpg");
    EXPECT_EQ(script->files[1].parent_path(), env.Folder());
    EXPECT_EQ(Model().m_pCameraImage->width, 800);
}

TEST_F(CutPieceDlgTest, FailedShotLeavesNoCameraForTheNext) {
    auto script = std::make_shared<ScriptedCamera::Script>();
    script->picture = Picture("shot.jpg", "-draw 'rectangle 10,10 50,50'");
    // Only the first shot is scripted to fail; later ones would succeed, so the message below
    // shows that the camera was dropped.
    script->shots = {false};
    Open(CameraFactory(script));
    Click(1141);
    EXPECT_TRUE(env.Texts().empty());
    Click(1141);
    EXPECT_EQ(env.Texts(), std::vector<std::string>{"不能打开相机"});
    // The second click never reached a camera, otherwise its target would be recorded as well.
    EXPECT_EQ(script->files.size(), 1u);
}

TEST_F(CutPieceDlgTest, CameraThatDoesNotConnectIsDroppedButTheTimerRuns) {
    auto script = std::make_shared<ScriptedCamera::Script>();
    script->connectOk = false;
    Open(CameraFactory(script));
    EXPECT_EQ(env.Texts(), std::vector<std::string>{"不能打开相机"});
    // Unlike the case without a camera library, where no timer is started.
    EXPECT_TRUE(dlg->TimerRunning());
}

TEST_F(CutPieceDlgTest, TimerReadsTheOffsetsAndMovesTheOutline) {
    auto script = std::make_shared<ScriptedCamera::Script>();
    Open(CameraFactory(script));
    LoadPicture(Picture("piece.tif", "-draw 'rectangle 200,150 500,400'"));
    QTest::mouseClick(dlg->View(), Qt::LeftButton, Qt::NoModifier, At(POINT{350, 300}));
    Click(1126);
    Edit(1128)->setText("12.5");
    const int version = Model().m_nFrameVersion;
    // Called directly so the test need not wait for a tick. Setting the edit's text alone does not
    // reach the model; the tick reads it, moves the outline and advances its phase.
    dlg->OnTimer();
    EXPECT_FLOAT_EQ(Model().m_fOffsetX, 12.5F);
    EXPECT_GT(Model().m_nFrameVersion, version);
    EXPECT_FALSE(Model().m_outline.empty());
    EXPECT_EQ(Model().m_nOutlinePhase, 1);
}

}  // namespace
